// Where the programs find the files they read (sites.toml, exclude.txt, the demo web, and every
// data file added later): one search order for all of them, so that the user's own copy wins over
// the shipped one and an installed program finds its data with no file beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Setup {

// What the search order is made of; DataSearchPath() fills it from the environment.
struct SearchEnvironment {
    std::optional<std::string> xdgConfigHome;  // $XDG_CONFIG_HOME
    std::optional<std::string> xdgConfigDirs;  // $XDG_CONFIG_DIRS, folders separated by ':'
    std::optional<std::string> home;           // $HOME
    std::filesystem::path programDir;          // the folder of the running executable
};

// The folders searched, in order: $XDG_CONFIG_HOME/harvora (default ~/.config/harvora), harvora
// in each folder of $XDG_CONFIG_DIRS (default /etc/xdg), the program's folder, and the installed
// data folder (share/harvora beside the program's bin folder). As the XDG base directory rules
// ask, relative folders in the variables are ignored and an empty variable takes the default.
[[nodiscard]] std::vector<std::filesystem::path> DataSearchPath(const SearchEnvironment& environment);
[[nodiscard]] std::vector<std::filesystem::path> DataSearchPath();

// The first folder's `name` that exists (a file, or a folder such as the demo web); nothing when
// no folder has it.
[[nodiscard]] std::optional<std::filesystem::path> FindDataFile(std::string_view name,
                                                                const std::vector<std::filesystem::path>& folders);
[[nodiscard]] std::optional<std::filesystem::path> FindDataFile(std::string_view name);

// "no NAME in a, b, c": what to tell the user about a file that none of the folders has.
[[nodiscard]] std::string NotFoundText(std::string_view name, const std::vector<std::filesystem::path>& folders);
[[nodiscard]] std::string NotFoundText(std::string_view name);

}  // namespace Setup
