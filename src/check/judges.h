// The judges a check may use, from judges.toml:
//   [[judge]]
//   url = "http://judge.example:8080/"   # http:// or https://
//   ca = "/path/to/ca.pem"                # optional: trust this certificate for an https judge
//   max_checks = 64                       # optional: checks at it at once (default PublicJudgeChecks)
// A judge is only used after it answered a direct request with our token (see Checker).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Check {

// Checks a judge of judges.toml takes at once unless it says otherwise: the listed judges are
// public services shared with everyone, and 64 requests at once from one address is about what
// such a site takes before it starts refusing (429) or blocking the address.
inline constexpr std::size_t PublicJudgeChecks = 64;

struct Judge {
    std::string url;
    std::string caFile;         // empty: the system's certificate store
    std::size_t maxChecks = 0;  // checks at it at once; 0: no cap (a judge of the user's own)
    [[nodiscard]] bool Https() const { return url.starts_with("https://"); }
};

struct JudgeList {
    std::vector<Judge> judges;
    std::string error;  // empty when the file read cleanly
};

// A judges.toml longer than this is not a list of judges.
inline constexpr std::size_t MaxJudges = 256;

[[nodiscard]] JudgeList ReadJudges(const std::filesystem::path& file);
[[nodiscard]] JudgeList ParseJudges(std::string_view toml, std::string_view sourceName);

// Whether `url` is one a judge can have: http or https, a host, nothing that libcurl would read
// as options (spaces, control bytes).
[[nodiscard]] bool ValidJudgeUrl(std::string_view url);

}  // namespace Check
