// The user's own proxy lists: the [[source]] tables of sources.toml, read with every bad entry
// named by file and line while the good entries stay usable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/generic_recipes.h"

namespace Sources {

// What the listed proxies speak; carried with every item a source gives.
enum class Protocol { Http, Https, Socks4, Socks5 };

[[nodiscard]] std::optional<Protocol> ProtocolFromName(std::string_view name);
[[nodiscard]] const char* ProtocolName(Protocol protocol);

struct Source {
    std::string name;  // the url when the file gives none
    std::string url;   // http, https or file
    Protocol protocol = Protocol::Http;
    Parse::ListFormat format = Parse::ListFormat::Auto;
    int maxItems = Parse::DefaultListItemCap;
    int line = 0;  // where the entry starts in its file
};

struct SourceList {
    std::vector<Source> sources;      // enabled and valid, in file order
    std::vector<std::string> errors;  // "file:line: what", one per skipped entry or the unreadable file
    int disabled = 0;                 // entries with enabled = false
};

// A file that does not exist is an empty list without error only when mustExist is false (the
// default file found by the programs' lookup is optional; a file the user named is not).
[[nodiscard]] SourceList ReadSourceList(const std::filesystem::path& file, bool mustExist);
// The same from text, file naming it in the messages (tests and fuzzing).
[[nodiscard]] SourceList ParseSourceList(std::string_view text, const std::filesystem::path& file);

}  // namespace Sources
