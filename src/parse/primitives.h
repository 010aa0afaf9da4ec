// The text operations on plain strings (ItemText and copies), the two decoders of obfuscated
// digits and the address test. Same rules as PageText's: positions are byte indexes, a search
// that finds nothing gives -1 (so does an empty marker or a start outside [0, length]),
// substrings and cuts clamp their positions into the text.
#pragma once

#include <string>
#include <string_view>

namespace Parse {

// White space as the recipes trim it: space, TAB, LF, VT, FF and CR.
bool IsTrimSpace(char c);

long FindFrom(std::string_view text, std::string_view marker, long start);
inline long Find(std::string_view text, std::string_view marker) {
    return FindFrom(text, marker, 0);
}
long ReverseFind(std::string_view text, std::string_view marker);
std::string Substring(std::string_view text, long p, long n);
std::string Left(std::string_view text, long n);
std::string Mid(std::string_view text, long p);

// In-place forms, as the recipes apply them to ItemText.
void SkipPast(std::string& text, std::string_view marker);
void SkipTo(std::string& text, std::string_view marker);
void SkipAt(std::string& text, std::string_view marker, long n);
void CutBefore(std::string& text, std::string_view marker);
void CutAt(std::string& text, std::string_view marker, long n);
// Left to right without overlap; text inserted by b is not searched again. An empty a changes
// nothing.
void ReplaceAll(std::string& text, std::string_view a, std::string_view b);
// ReplaceAll repeated while a occurs. A pass that does not shorten the text is not repeated, so
// the call always ends (b containing a would otherwise replace for ever).
void CollapseRepeats(std::string& text, std::string_view a, std::string_view b);
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
void Trim(std::string& text);

// "&#48".."&#57", "&#58" and "&#46" to their characters, in that order; a ";" after an entity
// stays.
std::string DecodeDigitEntities(std::string_view text);
// Lower-case "%xx" escapes of codes 9 to 126, code by code in ascending order: "%3a" decodes,
// "%3A" does not, "%2541" gives "A".
std::string PercentDecode(std::string_view text);
// True when every character is a decimal digit (the empty text too).
bool IsAllDigits(std::string_view text);
// True when nothing but digits, dots and colons occurs (the empty text too).
bool IsDigitsDotsColons(std::string_view text);
// ip, ":", port; nothing trimmed or inserted.
std::string JoinIpPort(std::string_view ip, std::string_view port);

// At most 22 characters, exactly three dots, nothing but digits besides dots and colons.
bool IsProxyAddress(std::string_view text);

}  // namespace Parse
