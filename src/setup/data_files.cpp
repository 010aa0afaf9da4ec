// The search order for the programs' data files, from the XDG base directory variables and the
// executable's own place.
#include "setup/data_files.h"

#include <cstdlib>
#include <system_error>

#include "store/program_dir.h"

namespace Setup {
namespace {

constexpr std::string_view FolderName = "harvora";

// An unset or empty variable gives nothing; so does a relative folder, which the XDG rules
// declare invalid (it would depend on wherever the program was started).
std::optional<std::filesystem::path> AbsoluteFolder(const std::optional<std::string>& value) {
    if (!value || value->empty()) {
        return std::nullopt;
    }
    std::filesystem::path folder(*value);
    if (!folder.is_absolute()) {
        return std::nullopt;
    }
    return folder;
}

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> DataSearchPath(const SearchEnvironment& environment) {
    std::vector<std::filesystem::path> folders;
    if (const auto configHome = AbsoluteFolder(environment.xdgConfigHome)) {
        folders.push_back(*configHome / FolderName);
    } else if (const auto home = AbsoluteFolder(environment.home)) {
        folders.push_back(*home / ".config" / FolderName);
    }

    const std::string configDirs =
        environment.xdgConfigDirs && !environment.xdgConfigDirs->empty() ? *environment.xdgConfigDirs : "/etc/xdg";
    std::size_t start = 0;
    while (start <= configDirs.size()) {
        std::size_t end = configDirs.find(':', start);
        if (end == std::string::npos) {
            end = configDirs.size();
        }
        if (const auto folder = AbsoluteFolder(configDirs.substr(start, end - start))) {
            folders.push_back(*folder / FolderName);
        }
        start = end + 1;
    }

    folders.push_back(environment.programDir);
    // Where the install rules put the data, relative to where they put the programs, so that an
    // installed tree works wherever its prefix is.
    folders.push_back((environment.programDir / HARVORA_DATA_FROM_BIN).lexically_normal());
    return folders;
}

std::vector<std::filesystem::path> DataSearchPath() {
    return DataSearchPath({.xdgConfigHome = Variable("XDG_CONFIG_HOME"),
                           .xdgConfigDirs = Variable("XDG_CONFIG_DIRS"),
                           .home = Variable("HOME"),
                           .programDir = Store::ProgramDir()});
}

std::optional<std::filesystem::path> FindDataFile(std::string_view name,
                                                  const std::vector<std::filesystem::path>& folders) {
    for (const std::filesystem::path& folder : folders) {
        std::filesystem::path candidate = folder / name;
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> FindDataFile(std::string_view name) {
    return FindDataFile(name, DataSearchPath());
}

std::string NotFoundText(std::string_view name, const std::vector<std::filesystem::path>& folders) {
    std::string text = "no " + std::string(name) + " in ";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        text += (i == 0 ? "" : ", ") + folders[i].string();
    }
    return text;
}

std::string NotFoundText(std::string_view name) {
    return NotFoundText(name, DataSearchPath());
}

}  // namespace Setup
