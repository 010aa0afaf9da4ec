// The filter reader shared by the command line and the API.
#include "pool/list_query.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace Pool {
namespace {

// No schedule or window here needs a duration beyond a year; it also keeps the product in range.
constexpr std::int64_t MaxDurationSeconds = 366LL * 24 * 3600;
// Slower than an hour is no latency a user would filter by.
constexpr std::int64_t MaxLatencyMs = 3'600'000;

// Accepts only a whole decimal number from 1 to max. from_chars must consume every character, so
// "12x", "" and "+5" fail. "-5" and "0" fail the range check, and a number too large for int64
// comes back as an error rather than wrapping.
std::optional<std::int64_t> ParseCount(std::string_view text, std::int64_t max) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > max) {
        return std::nullopt;
    }
    return value;
}

// An empty value counts as on, so a filter given with no value switches it on. Matching is exact
// and case-sensitive, so "True" is refused.
std::optional<bool> ParseSwitch(std::string_view text) {
    if (text.empty() || text == "1" || text == "true" || text == "yes") {
        return true;
    }
    if (text == "0" || text == "false" || text == "no") {
        return false;
    }
    return std::nullopt;
}

// A linear, exact, case-sensitive search of the fixed table. The first matching name wins and its
// paired value is returned.
template <typename T, std::size_t N>
std::optional<T> Pick(std::string_view text, const std::array<std::pair<std::string_view, T>, N>& choices) {
    for (const auto& [name, value] : choices) {
        if (text == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Builds the refusal message that ApplyFilter returns; expected lists the accepted values in
// words.
std::string Bad(std::string_view name, std::string_view expected) {
    return "bad value for " + std::string(name) + ": expected " + std::string(expected);
}

}  // namespace

std::optional<std::chrono::seconds> ParseDuration(std::string_view text) {
    std::int64_t unit = 1;
    // The unit comes from the last character. Any other last character leaves the text whole at
    // unit 1, so "90" is 90 seconds while "90x" reaches ParseCount and fails there. A lone "s" or
    // an empty text leaves nothing to parse and fails too.
    if (!text.empty()) {
        switch (text.back()) {
            case 's':
                unit = 1;
                break;
            case 'm':
                unit = 60;
                break;
            case 'h':
                unit = 3600;
                break;
            case 'd':
                unit = 86400;
                break;
            default:
                unit = 0;
        }
        if (unit != 0) {
            text.remove_suffix(1);
        } else {
            unit = 1;
        }
    }
    const auto count = ParseCount(text, MaxDurationSeconds);
    // Comparing count with the maximum divided by the unit keeps count * unit within a year
    // without overflow. "366d" gives 366 <= 31622400 / 86400 = 366 and passes as 31622400 seconds,
    // while "367d" is refused.
    if (!count || *count > MaxDurationSeconds / unit) {
        return std::nullopt;
    }
    return std::chrono::seconds(*count * unit);
}

std::optional<std::string> ApplyFilter(std::string_view name, std::string_view value, ListQuery& query) {
    // The length check comes first, and the message quotes the name, cut to MaxFilterValue
    // characters, rather than the overlong value.
    if (value.size() > MaxFilterValue) {
        return "value of " + std::string(name.substr(0, MaxFilterValue)) + " is too long";
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> Anonymities{
        {{"elite", "elite"}, {"anonymous", "anonymous"}, {"transparent", "transparent"}}};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> Protocols{
        {{"http", "http"}, {"https", "https"}, {"socks4", "socks4"}, {"socks5", "socks5"}}};
    static constexpr std::array<std::pair<std::string_view, SortKey>, 3> Sorts{
        {{"latency", SortKey::Latency}, {"last-seen", SortKey::LastSeen}, {"first-seen", SortKey::FirstSeen}}};
    static constexpr std::array<std::pair<std::string_view, OutputFormat>, 3> Formats{
        {{"txt", OutputFormat::Txt}, {"csv", OutputFormat::Csv}, {"json", OutputFormat::Json}}};

    // Each branch parses and checks its value before it touches the query, so a refused value
    // returns with the query unchanged. The filters alive, new and gone share the switch rule.
    if (name == "alive" || name == "new" || name == "gone") {
        const auto on = ParseSwitch(value);
        if (!on) {
            return Bad(name, "nothing, 1, true, yes, 0, false or no");
        }
        (name == "alive" ? query.alive : name == "new" ? query.newOnly : query.gone) = *on;
    } else if (name == "anonymity") {
        const auto picked = Pick(value, Anonymities);
        if (!picked) {
            return Bad(name, "elite, anonymous or transparent");
        }
        query.anonymity = std::string(*picked);
    } else if (name == "protocol") {
        const auto picked = Pick(value, Protocols);
        if (!picked) {
            return Bad(name, "http, https, socks4 or socks5");
        }
        query.protocol = std::string(*picked);
    } else if (name == "country") {
        // The cast to unsigned char keeps isalpha and toupper defined for bytes above 127. The
        // code is stored upper-case, so "de" is kept as "DE".
        if (value.size() != 2 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
            !std::isalpha(static_cast<unsigned char>(value[1]))) {
            return Bad(name, "a two-letter country code");
        }
        std::string code(value);
        for (char& c : code) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        query.country = std::move(code);
    } else if (name == "max-ms") {
        const auto ms = ParseCount(value, MaxLatencyMs);
        if (!ms) {
            return Bad(name, "milliseconds from 1 to 3600000");
        }
        query.maxMs = *ms;
    } else if (name == "seen-within") {
        const auto duration = ParseDuration(value);
        if (!duration) {
            return Bad(name, "a duration such as 90s, 30m, 24h or 7d");
        }
        query.seenWithin = *duration;
    } else if (name == "sort") {
        const auto picked = Pick(value, Sorts);
        if (!picked) {
            return Bad(name, "latency, last-seen or first-seen");
        }
        query.sort = *picked;
    } else if (name == "limit") {
        // The range ends at MaxListLimit, which the message's 1000000 mirrors. The value 0, which
        // ListQuery reads as no limit, cannot be asked for here.
        const auto limit = ParseCount(value, static_cast<std::int64_t>(MaxListLimit));
        if (!limit) {
            return Bad(name, "a count from 1 to 1000000");
        }
        query.limit = static_cast<std::size_t>(*limit);
    } else if (name == "format") {
        const auto picked = Pick(value, Formats);
        if (!picked) {
            return Bad(name, "txt, csv or json");
        }
        query.format = *picked;
    } else {
        // The name matched none of the branches; it is cut to MaxFilterValue characters before it
        // is quoted back.
        return "unknown filter: " + std::string(name.substr(0, MaxFilterValue));
    }
    // No message means the filter was applied.
    return std::nullopt;
}

}  // namespace Pool
