// Where the narrowing text operations leave a text, as the range of it they keep. PageText
// moves its window to that range and the in-place std::string forms erase around it, so both
// follow one rule. Internal to the parse module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Parse::Cuts {

// The part [begin, end) of the old text that an operation keeps; begin <= end <= size.
struct Kept {
    std::size_t begin;
    std::size_t end;
};

Kept SkipPast(std::string_view text, std::string_view marker);
Kept SkipTo(std::string_view text, std::string_view marker);
Kept SkipAt(std::string_view text, std::string_view marker, long n);
Kept CutBefore(std::string_view text, std::string_view marker);
Kept CutAt(std::string_view text, std::string_view marker, long n);
Kept Mid(std::string_view text, long p);
Kept Left(std::string_view text, long n);
Kept TrimLeft(std::string_view text);
Kept TrimRight(std::string_view text);
Kept Trim(std::string_view text);

// The text with every a replaced by b, or nothing when a does not occur (no copy made).
std::optional<std::string> ReplacedAll(std::string_view text, std::string_view a, std::string_view b);
// ReplacedAll repeated while a still occurs; nothing when a does not occur at all.
std::optional<std::string> Collapsed(std::string_view text, std::string_view a, std::string_view b);

}  // namespace Parse::Cuts
