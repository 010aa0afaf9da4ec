// The orders in which the result list sorts a column: dotted addresses, numbers,
// day/month/year dates and text. Free of Qt so that the benchmark and the tests use them bare.
#pragma once

#include <string>
#include <string_view>

namespace Controls {

// True when every character is a decimal digit; the empty text counts as digits.
[[nodiscard]] bool IsDigitText(std::string_view text);

// True for exactly "dd/mm/yyyy": ten characters, digits everywhere but the two slashes.
[[nodiscard]] bool IsDayMonthYear(std::string_view text);

// The text cut at its first three dots into four parts, each padded on the left with "0" to at
// least three characters and joined: "9.1.1.10" gives "009001001010". Parts longer than three
// characters stay whole; a missing part becomes "000".
[[nodiscard]] std::string IpSortKey(std::string_view text);

// Kinds in the order in which they follow one another when a column mixes them.
enum class SortKind { Address, Number, Date, Text };

[[nodiscard]] SortKind ClassifyText(std::string_view text);

// A cell text converted once for sorting, so that a sort of many rows does not convert it again
// at every comparison.
struct SortKey {
    SortKind kind = SortKind::Text;
    std::string key;  // address key, number without leading zeros, or the text itself
    int date = 0;     // yyyymmdd for dates
};

[[nodiscard]] SortKey MakeSortKey(std::string_view text);

// Negative, zero or positive. A strict weak ordering over all texts: kinds first, then the order
// of the kind, so a sort of a column of mixed texts is well defined.
[[nodiscard]] int CompareKeys(const SortKey& a, const SortKey& b);

// CompareKeys of the two texts' keys.
[[nodiscard]] int CompareRows(std::string_view a, std::string_view b);

}  // namespace Controls
