// The text operations on plain strings, the narrowing rules shared with PageText, the two
// digit decoders and the address tests.
#include "parse/primitives.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <limits>
#include <utility>

#include "parse/text_cuts.h"

namespace Parse {
namespace {

long Length(std::string_view text) {
    return static_cast<long>(text.size());
}

// A position clamped into [0, size].
std::size_t Clamp(std::string_view text, long p) {
    if (p <= 0) {
        return 0;
    }
    return std::min(static_cast<std::size_t>(p), text.size());
}

std::string KeptText(std::string_view text, Cuts::Kept kept) {
    return std::string(text.substr(kept.begin, kept.end - kept.begin));
}

void Keep(std::string& text, Cuts::Kept kept) {
    text.erase(kept.end);
    text.erase(0, kept.begin);
}

// p + n for a found position p (never negative); saturates where the sum would overflow, as
// the result is clamped into the text anyway.
long Offset(long p, long n) {
    return n > std::numeric_limits<long>::max() - p ? std::numeric_limits<long>::max() : p + n;
}

void Replace(std::string& text, std::optional<std::string> replaced) {
    if (replaced) {
        text = std::move(*replaced);
    }
}

}  // namespace

namespace Cuts {

Kept Mid(std::string_view text, long p) {
    return {Clamp(text, p), text.size()};
}

Kept Left(std::string_view text, long n) {
    return {0, Clamp(text, n)};
}

Kept SkipAt(std::string_view text, std::string_view marker, long n) {
    const long p = Find(text, marker);
    return p < 0 ? Kept{0, text.size()} : Mid(text, Offset(p, n));
}

Kept SkipPast(std::string_view text, std::string_view marker) {
    return SkipAt(text, marker, static_cast<long>(marker.size()));
}

Kept SkipTo(std::string_view text, std::string_view marker) {
    return SkipAt(text, marker, 0);
}

Kept CutAt(std::string_view text, std::string_view marker, long n) {
    const long p = Find(text, marker);
    return p < 0 ? Kept{0, text.size()} : Left(text, Offset(p, n));
}

Kept CutBefore(std::string_view text, std::string_view marker) {
    return CutAt(text, marker, 0);
}

Kept TrimLeft(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsTrimSpace(text[begin])) {
        ++begin;
    }
    return {begin, text.size()};
}

Kept TrimRight(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && IsTrimSpace(text[end - 1])) {
        --end;
    }
    return {0, end};
}

Kept Trim(std::string_view text) {
    const std::size_t begin = TrimLeft(text).begin;
    return {begin, std::max(begin, TrimRight(text).end)};
}

std::optional<std::string> ReplacedAll(std::string_view text, std::string_view a, std::string_view b) {
    if (a.empty()) {
        return std::nullopt;
    }
    std::size_t hit = text.find(a);
    if (hit == std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (; hit != std::string_view::npos; hit = text.find(a, from)) {
        out.append(text.substr(from, hit - from));
        out.append(b);
        from = hit + a.size();
    }
    out.append(text.substr(from));
    return out;
}

std::optional<std::string> Collapsed(std::string_view text, std::string_view a, std::string_view b) {
    std::optional<std::string> out = ReplacedAll(text, a, b);
    // Only a pass that shortens the text is repeated: one that does not could go on for ever
    // (b containing a), so it is done once.
    while (out) {
        std::optional<std::string> next = ReplacedAll(*out, a, b);
        if (!next || next->size() >= out->size()) {
            break;
        }
        out = std::move(next);
    }
    return out;
}

}  // namespace Cuts

bool IsTrimSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

long FindFrom(std::string_view text, std::string_view marker, long start) {
    if (marker.empty() || start < 0 || start > Length(text)) {
        return -1;
    }
    const std::size_t p = text.find(marker, static_cast<std::size_t>(start));
    return p == std::string_view::npos ? -1 : static_cast<long>(p);
}

long ReverseFind(std::string_view text, std::string_view marker) {
    if (marker.empty()) {
        return -1;
    }
    const std::size_t p = text.rfind(marker);
    return p == std::string_view::npos ? -1 : static_cast<long>(p);
}

std::string Substring(std::string_view text, long p, long n) {
    const std::size_t begin = Clamp(text, p);
    const std::size_t count = n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), text.size() - begin);
    return std::string(text.substr(begin, count));
}

std::string Left(std::string_view text, long n) {
    return KeptText(text, Cuts::Left(text, n));
}
std::string Mid(std::string_view text, long p) {
    return KeptText(text, Cuts::Mid(text, p));
}

void SkipPast(std::string& text, std::string_view marker) {
    Keep(text, Cuts::SkipPast(text, marker));
}
void SkipTo(std::string& text, std::string_view marker) {
    Keep(text, Cuts::SkipTo(text, marker));
}
void SkipAt(std::string& text, std::string_view marker, long n) {
    Keep(text, Cuts::SkipAt(text, marker, n));
}
void CutBefore(std::string& text, std::string_view marker) {
    Keep(text, Cuts::CutBefore(text, marker));
}
void CutAt(std::string& text, std::string_view marker, long n) {
    Keep(text, Cuts::CutAt(text, marker, n));
}
void TrimLeft(std::string& text) {
    Keep(text, Cuts::TrimLeft(text));
}
void TrimRight(std::string& text) {
    Keep(text, Cuts::TrimRight(text));
}
void Trim(std::string& text) {
    Keep(text, Cuts::Trim(text));
}

void ReplaceAll(std::string& text, std::string_view a, std::string_view b) {
    Replace(text, Cuts::ReplacedAll(text, a, b));
}

void CollapseRepeats(std::string& text, std::string_view a, std::string_view b) {
    Replace(text, Cuts::Collapsed(text, a, b));
}

std::string DecodeDigitEntities(std::string_view text) {
    // The order matters: each replacement sees the output of the ones before it.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kEntities{{
        {"&#48", "0"},
        {"&#49", "1"},
        {"&#50", "2"},
        {"&#51", "3"},
        {"&#52", "4"},
        {"&#53", "5"},
        {"&#54", "6"},
        {"&#55", "7"},
        {"&#56", "8"},
        {"&#57", "9"},
        {"&#58", ":"},
        {"&#46", "."},
    }};
    std::string out(text);
    for (const auto& [entity, digit] : kEntities) {
        ReplaceAll(out, entity, digit);
    }
    return out;
}

namespace {

int LowerHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The codes 9..126 whose lower-case escape occurs in text.
std::bitset<127> EscapesIn(std::string_view text) {
    std::bitset<127> present;
    for (std::size_t at = text.find('%'); at != std::string_view::npos && at + 2 < text.size();
         at = text.find('%', at + 1)) {
        const int high = LowerHexDigit(text[at + 1]);
        const int low = LowerHexDigit(text[at + 2]);
        const int code = high * 16 + low;
        if (high >= 0 && low >= 0 && code >= 9 && code <= 126) {
            present.set(static_cast<std::size_t>(code));
        }
    }
    return present;
}

// Replaces every escape "%" high low, found left to right without overlap, by code, in place:
// the text only shrinks, so one pass compacts it without a new buffer.
void ReplaceEscape(std::string& text, char high, char low, char code) {
    char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t read = 0;
    std::size_t write = 0;
    for (const void* found; (found = std::memchr(data + read, '%', size - read)) != nullptr;) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        const bool escape = at + 2 < size && data[at + 1] == high && data[at + 2] == low;
        const std::size_t keep = escape ? at - read : at + 1 - read;
        std::memmove(data + write, data + read, keep);
        write += keep;
        if (escape) {
            data[write++] = code;
        }
        read = escape ? at + 3 : at + 1;
    }
    std::memmove(data + write, data + read, size - read);
    text.resize(write + size - read);
}

}  // namespace

std::string PercentDecode(std::string_view text) {
    // Codes in ascending order, escapes in lower case only: a character produced by decoding
    // (a '%', or a hex digit next to one) can still form an escape of a higher code. Only the
    // codes whose escape occurs are replaced, and what occurs is looked at again after every
    // change, so the result is that of trying all 118 codes in turn at a fraction of the cost.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(text);
    std::bitset<127> present = EscapesIn(out);
    for (int code = 9; code <= 126 && present.any(); ++code) {
        if (!present.test(static_cast<std::size_t>(code))) {
            continue;
        }
        ReplaceEscape(out, kHex[code >> 4], kHex[code & 15], static_cast<char>(code));
        present = EscapesIn(out);
    }
    return out;
}

bool IsAllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string JoinIpPort(std::string_view ip, std::string_view port) {
    std::string item;
    item.reserve(ip.size() + 1 + port.size());
    item.append(ip).append(1, ':').append(port);
    return item;
}

bool IsDigitsDotsColons(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; });
}

bool IsProxyAddress(std::string_view text) {
    constexpr std::size_t kMaxLength = 22;
    return text.size() <= kMaxLength && std::count(text.begin(), text.end(), '.') == 3 && IsDigitsDotsColons(text);
}

}  // namespace Parse
