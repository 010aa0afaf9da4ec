// Where serve's bearer token comes from. A token on the command line can be read by every local
// user (ps, /proc/PID/cmdline); a private file or the environment keeps it to its owner.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Serve {

// The variable serve reads its token from when no option gives one.
inline constexpr const char* TokenVariable = "HARVORA_TOKEN";

// A token file holds one short line; anything longer is not one (and is not read into memory).
inline constexpr std::size_t MaxTokenFileBytes = 4096;

// The token on the file's first line (its line end and surrounding blanks dropped). A message
// instead when the file cannot be read, holds no token, or other users may read or write it
// (what a token file is for would be lost; chmod 600 makes it private).
[[nodiscard]] std::optional<std::string> ReadTokenFile(const std::filesystem::path& file, std::string& token);

// The token serve uses: --token's, else the --token-file's, else the environment's (nullptr when
// the variable is unset), else none. A message when the file is refused.
[[nodiscard]] std::optional<std::string> ChooseToken(const std::string& option,
                                                     const std::optional<std::filesystem::path>& file,
                                                     const char* environment, std::string& token);

}  // namespace Serve
