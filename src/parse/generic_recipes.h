// The generic recipes of the user's own sources: a list format instead of a known site's markup.
// They cut a page into candidates and hand each to the same acceptance sequence as the site
// recipes, up to the page's item cap (a source's max_items).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Parse {

struct Page;

// A source's item cap unless its max_items says otherwise: the largest public lists hold some
// tens of thousands of addresses, and a list of millions is a mistake or an attack that must not
// fill the harvest's memory.
constexpr int DefaultListItemCap = 100000;

enum class ListFormat {
    Auto,   // JSON when the page parses as JSON, else Table and the plain ip:port scan together
    Lines,  // one address a line
    Table,  // an HTML table: the address in one cell, the port in the next
    Json,   // any JSON value holding address objects or "ip:port" strings
};

// "auto", "lines", "table", "json"; nothing for another name.
[[nodiscard]] std::optional<ListFormat> ListFormatFromName(std::string_view name);
[[nodiscard]] const char* ListFormatName(ListFormat format);

// What a generic recipe made of a page beyond its items: a page that must be JSON and is not is a
// failed page, with the parser's reason.
struct GenericOutcome {
    bool parsed = true;
    std::string error;  // the JSON parser's reason when parsed is false
};

[[nodiscard]] GenericOutcome RunGenericRecipe(ListFormat format, Page& page);

// The single passes, exposed for tests and benchmarks. Each returns false once the page reached
// its item cap.
bool ScanLines(Page& page);
bool ScanTableCells(Page& page);
bool ScanIpPorts(Page& page);
[[nodiscard]] GenericOutcome ScanJson(Page& page);

}  // namespace Parse
