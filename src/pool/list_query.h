// What `pool list` and `GET /proxies` ask for: filters, order, limit and output format, read
// from name/value pairs (command-line options or a request's query) by one checked reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pool {

enum class SortKey { Latency, LastSeen, FirstSeen };
enum class OutputFormat { Txt, Csv, Json };

struct ListQuery {
    bool alive = false;                              // in the working set only
    std::optional<std::string> anonymity;            // elite, anonymous or transparent
    std::optional<std::string> protocol;             // http, https, socks4 or socks5
    std::optional<std::string> country;              // two upper-case letters
    std::optional<std::int64_t> maxMs;               // latest working check no slower than this
    std::optional<std::chrono::seconds> seenWithin;  // harvested or checked this recently
    bool newOnly = false;                            // first listed by the latest harvest
    bool gone = false;                               // not listed by the latest harvest
    SortKey sort = SortKey::Latency;
    std::size_t limit = 0;  // 0: no limit
    OutputFormat format = OutputFormat::Txt;
};

// A limit asked for beyond this is refused rather than clamped silently: more than a million rows
// in one answer is a mistake, not a request.
constexpr std::size_t MaxListLimit = 1'000'000;
// The longest value a filter takes ("transparent", "first-seen", a duration); anything longer is
// refused before it is looked at.
constexpr std::size_t MaxFilterValue = 32;

// Applies one named filter ("alive", "anonymity", "protocol", "country", "max-ms", "seen-within",
// "new", "gone", "sort", "limit", "format") to the query; the message says what is wrong with an
// unknown name or a bad value, and the query is left as it was.
[[nodiscard]] std::optional<std::string> ApplyFilter(std::string_view name, std::string_view value, ListQuery& query);

// "90s", "30m", "6h", "7d" (a bare number is seconds); nothing for anything else, zero, or past a year.
[[nodiscard]] std::optional<std::chrono::seconds> ParseDuration(std::string_view text);

}  // namespace Pool
