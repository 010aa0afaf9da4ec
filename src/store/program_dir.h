// Where the running program lives: the folder of its executable, for the files that ship
// beside it (exclude.txt, sites.toml).
#pragma once

#include <filesystem>

namespace Store {

// The folder of /proc/self/exe; the current folder when that cannot be read.
std::filesystem::path ProgramDir();

}  // namespace Store
