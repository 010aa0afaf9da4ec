// sources.toml: a list of [[source]] tables. Each entry is checked on its own; a bad one is
// skipped with its file and line, so one typo never loses the other lists.
#include "sources/source_list.h"

#include <toml++/toml.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

namespace Sources {
namespace {

// More lists than anyone keeps by hand; a generated file of millions of entries would otherwise
// queue millions of pages.
constexpr std::size_t MaxSources = 1000;
// A source's max_items may not exceed this: the harvest keeps every item in memory.
constexpr std::int64_t MaxItemsLimit = 1000000;
// A sources file larger than this is not a hand-kept list.
constexpr std::uintmax_t MaxFileBytes = 4u << 20;

// One table serves both directions of lookup; matching is exact and case-sensitive, so "HTTP" or
// "Socks5" is rejected.
constexpr std::array<std::pair<std::string_view, Protocol>, 4> ProtocolNames{{
    {"http", Protocol::Http},
    {"https", Protocol::Https},
    {"socks4", Protocol::Socks4},
    {"socks5", Protocol::Socks5},
}};

// The file:line prefix shared by every message; it uses the line where the offending region
// begins.
std::string Where(const std::filesystem::path& file, const toml::source_region& region) {
    return file.string() + ":" + std::to_string(region.begin.line);
}

// A list with no sources and one error, for failures of the whole file rather than of one entry.
SourceList FileError(const std::filesystem::path& file, const std::string& what) {
    SourceList list;
    list.errors.push_back(file.string() + ": " + what);
    return list;
}

bool HasListScheme(std::string_view url) {
    std::string lower(url.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
    for (const std::string_view scheme : {"http://", "https://", "file://"}) {
        if (lower.starts_with(scheme) && url.size() > scheme.size()) {
            return true;
        }
    }
    return false;
}

// One [[source]] table; the first fault found is the entry's error.
class EntryReader {
public:
    // Holds only references, so a reader must not outlive the file path or the table;
    // ParseSourceList uses it as a temporary for exactly one entry.
    EntryReader(const std::filesystem::path& file, const toml::table& table) : m_file(file), m_table(table) {}

    // The source, or nothing with error set; enabled = false gives nothing without error.
    std::optional<Source> Read(std::string& error, bool& disabled) {
        Source source;
        source.line = static_cast<int>(m_table.source().begin.line);
        // Every key is checked before any value, so an unknown key is reported even when the url
        // is also missing; the first unknown key in the table's iteration order is the one named.
        for (const auto& [key, node] : m_table) {
            if (!IsKnownKey(key.str())) {
                return Fail(error, node, "unknown key \"" + std::string(key.str()) + "\"");
            }
        }
        // With no url node to point at, the message carries the line where the table itself
        // starts.
        const toml::node* url = m_table.get("url");
        if (url == nullptr) {
            error = Where(m_file, m_table.source()) + ": a source needs a url";
            return std::nullopt;
        }
        // A url that is not a string and one with a wrong scheme get the same message.
        if (!url->is_string() || !HasListScheme(**url->as_string())) {
            return Fail(error, *url, "url must be an http://, https:// or file:// address");
        }
        source.url = **url->as_string();
        if (const toml::node* name = m_table.get("name")) {
            if (!name->is_string()) {
                return Fail(error, *name, "name must be a string");
            }
            source.name = **name->as_string();
        }
        // An absent name and name = "" both fall back to the url.
        if (source.name.empty()) {
            source.name = source.url;
        }
        if (const toml::node* protocol = m_table.get("protocol")) {
            // A protocol that is not a string becomes nothing, so it fails with the same message
            // as an unknown name.
            const auto value = protocol->is_string() ? ProtocolFromName(**protocol->as_string()) : std::nullopt;
            if (!value) {
                return Fail(error, *protocol, "protocol must be http, https, socks4 or socks5");
            }
            source.protocol = *value;
        }
        if (const toml::node* format = m_table.get("format")) {
            const auto value = format->is_string() ? Parse::ListFormatFromName(**format->as_string()) : std::nullopt;
            if (!value) {
                return Fail(error, *format, "format must be auto, lines, table or json");
            }
            source.format = *value;
        }
        if (const toml::node* maxItems = m_table.get("max_items")) {
            const toml::value<std::int64_t>* value = maxItems->as_integer();
            // as_integer is null for a float or a string, so 5.0 and "5" are rejected along with
            // values outside 1 to 1000000; the limit fits in an int, so the cast at the next step
            // cannot overflow.
            if (value == nullptr || **value < 1 || **value > MaxItemsLimit) {
                return Fail(error, *maxItems,
                            "max_items must be a whole number from 1 to " + std::to_string(MaxItemsLimit));
            }
            source.maxItems = static_cast<int>(**value);
        }
        // enabled is checked last: an entry with enabled = false but a bad url is still reported
        // as an error, not counted as disabled.
        if (const toml::node* enabled = m_table.get("enabled")) {
            if (!enabled->is_boolean()) {
                return Fail(error, *enabled, "enabled must be true or false");
            }
            if (!**enabled->as_boolean()) {
                disabled = true;
                return std::nullopt;
            }
        }
        return source;
    }

private:
    static bool IsKnownKey(std::string_view key) {
        for (const std::string_view known : {"url", "name", "protocol", "format", "max_items", "enabled"}) {
            if (key == known) {
                return true;
            }
        }
        return false;
    }

    // Points the message at the line of the faulty value rather than the table's first line.
    std::optional<Source> Fail(std::string& error, const toml::node& node, const std::string& what) {
        error = Where(m_file, node.source()) + ": " + what;
        return std::nullopt;
    }

    const std::filesystem::path& m_file;
    const toml::table& m_table;
};

}  // namespace

std::optional<Protocol> ProtocolFromName(std::string_view name) {
    for (const auto& [text, protocol] : ProtocolNames) {
        if (text == name) {
            return protocol;
        }
    }
    return std::nullopt;
}

// The view is built from a string literal, so data() is null-terminated; a Protocol value missing
// from the table falls back to "http".
const char* ProtocolName(Protocol protocol) {
    for (const auto& [text, value] : ProtocolNames) {
        if (value == protocol) {
            return text.data();
        }
    }
    return "http";
}

SourceList ParseSourceList(std::string_view text, const std::filesystem::path& file) {
    SourceList list;
    toml::table root;
    // A TOML syntax error yields a single error and no sources, since no entry can be trusted.
    try {
        root = toml::parse(text, file.string());
    } catch (const toml::parse_error& error) {
        list.errors.push_back(Where(file, error.source()) + ": " + std::string(error.description()));
        return list;
    }
    // Other top-level keys are reported but do not stop the [[source]] entries from being read.
    for (const auto& [key, node] : root) {
        if (key.str() != "source") {
            list.errors.push_back(Where(file, node.source()) + ": unknown key \"" + std::string(key.str()) +
                                  "\" (a sources file holds [[source]] tables)");
        }
    }
    const toml::node* entries = root.get("source");
    if (entries == nullptr) {
        return list;
    }
    // A plain [source] table or source = "..." is not an array and is refused as a whole.
    const toml::array* array = entries->as_array();
    if (array == nullptr) {
        list.errors.push_back(Where(file, entries->source()) + ": source must be written [[source]]");
        return list;
    }
    for (const toml::node& entry : *array) {
        const toml::table* table = entry.as_table();
        if (table == nullptr) {
            list.errors.push_back(Where(file, entry.source()) + ": a source must be a table");
            continue;
        }
        // Only accepted sources count toward the cap; bad and disabled entries do not. Reaching it
        // adds one message and ends the loop.
        if (list.sources.size() >= MaxSources) {
            list.errors.push_back(Where(file, entry.source()) + ": more than " + std::to_string(MaxSources) +
                                  " sources; the rest are ignored");
            break;
        }
        std::string error;
        bool disabled = false;
        if (std::optional<Source> source = EntryReader(file, *table).Read(error, disabled)) {
            list.sources.push_back(std::move(*source));
        } else if (disabled) {
            ++list.disabled;
        } else {
            list.errors.push_back(std::move(error));
        }
    }
    return list;
}

SourceList ReadSourceList(const std::filesystem::path& file, bool mustExist) {
    std::error_code code;
    const bool exists = std::filesystem::exists(file, code);
    // A missing optional file is an empty list with no error; a missing required one falls to the
    // read error below.
    if (!exists && !mustExist) {
        return {};
    }
    // A file_size failure sets code, which the check below turns into the same read error.
    const std::uintmax_t size = exists ? std::filesystem::file_size(file, code) : 0;
    std::ifstream in(file, std::ios::binary);
    if (!exists || code || !in) {
        return FileError(file, "cannot read the sources file");
    }
    // MaxFileBytes is 4 << 20 bytes, so the message shifts it back to say "4 MB".
    if (size > MaxFileBytes) {
        return FileError(file, "the sources file is larger than " + std::to_string(MaxFileBytes >> 20) + " MB");
    }
    std::ostringstream text;
    text << in.rdbuf();
    // bad() after copying the stream buffer catches a read that failed partway, for example on a
    // folder that opened.
    if (in.bad()) {
        return FileError(file, "cannot read the sources file");
    }
    return ParseSourceList(text.str(), file);
}

}  // namespace Sources
