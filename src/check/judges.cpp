// judges.toml read with toml++.
#include "check/judges.h"

#include <toml++/toml.h>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace Check {

bool ValidJudgeUrl(std::string_view url) {
    const bool scheme = url.starts_with("http://") || url.starts_with("https://");
    const auto rest = url.substr(url.find("://") + 3);
    return scheme && !rest.empty() && rest.front() != '/' && url.size() < 2048 &&
           std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// A bad entry sets the error and is skipped, so one call can return both judges and an error, and
// the error keeps only the last problem found. A toml parse failure returns no judges at all.
JudgeList ParseJudges(std::string_view toml, std::string_view sourceName) {
    JudgeList list;
    toml::table root;
    try {
        root = toml::parse(toml, sourceName);
    } catch (const toml::parse_error& error) {
        list.error = std::string(sourceName) + ": " + std::string(error.description());
        return list;
    }
    const toml::array* entries = root["judge"].as_array();
    if (entries == nullptr) {
        list.error = std::string(sourceName) + ": no [[judge]] entries";
        return list;
    }
    for (const toml::node& entry : *entries) {
        const toml::table* table = entry.as_table();
        const auto url = table ? (*table)["url"].value<std::string>() : std::nullopt;
        if (!url || !ValidJudgeUrl(*url)) {
            list.error = std::string(sourceName) + ": a judge without a valid http:// or https:// url";
            continue;
        }
        // The cap is checked only after the url passes, so invalid entries never count toward
        // MaxJudges. The first valid entry beyond it ends the loop.
        if (list.judges.size() == MaxJudges) {
            list.error = std::string(sourceName) + ": more than " + std::to_string(MaxJudges) + " judges";
            break;
        }
        // An absent max_checks becomes PublicJudgeChecks (64). Zero and negative values are
        // refused, so a judge from this file never gets 0, the no-cap value.
        const auto maxChecks = (*table)["max_checks"].value_or(static_cast<std::int64_t>(PublicJudgeChecks));
        if (maxChecks < 1) {
            list.error = std::string(sourceName) + ": max_checks of " + *url + " is below 1";
            continue;
        }
        // An absent ca becomes empty, which means the system certificate store.
        list.judges.push_back({*url, (*table)["ca"].value_or(std::string{}), static_cast<std::size_t>(maxChecks)});
    }
    return list;
}

// Reads the whole file into memory, then parses it with the path as source name, so every error
// message starts with the file.
JudgeList ReadJudges(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {{}, file.string() + ": cannot be read"};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseJudges(text.str(), file.string());
}

}  // namespace Check
