// The folder of the running executable, found through the kernel's /proc/self/exe link.
#include "store/program_dir.h"

#include <system_error>

namespace Store {

std::filesystem::path ProgramDir() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && exe.has_parent_path()) {
        return exe.parent_path();
    }
    std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : current;
}

}  // namespace Store
