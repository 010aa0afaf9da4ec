// The text operations on plain strings, the decoders and the address test.
#include "parse/primitives.h"

#include <gtest/gtest.h>

#include <string>

namespace Parse {
namespace {

// The cases pin down the shape that is accepted. It must have exactly three dots, only digits,
// dots and colons, and at most 22 characters. Number ranges, the number of colons and empty groups
// are not checked.
TEST(IsProxyAddressTest, JudgesTheShapeOnly) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"1.2.3.4:8080", true},
        {"1.2.3.4", true},  // no port: the callers' colon test rejects it
        {"1.2.3.4.5:80", false},
        {"1.2.3:80", false},
        {"1.2.3.4: 80", false},
        {"...:", true},
        {"999.999.999.999:80", true},
        {"1.2.3.4:800000", true},
        {"1.2.3.4:80:81", true},
        {"255.255.255.255:65535", true},     // 21 characters
        {"123.123.123.123:123456", true},    // 22 characters
        {"123.123.123.123:1234567", false},  // 23 characters
        {"1.2.3.4:8a", false},
        {"", false},
    };
    // The quotes make the empty text visible in a failure message.
    for (const auto& c : cases) {
        EXPECT_EQ(IsProxyAddress(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The cases expect "&#" followed by two decimal digits to decode without any semicolon. A
// following semicolon is left in place, and one-digit and hex forms stay as they are.
TEST(DecoderTest, DigitEntities) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"&#49&#50&#55&#46&#48&#46&#48&#46&#49&#58&#56&#48", "127.0.0.1:80"},
        {"&#49;&#50;", "1;2;"},
        {"&#51&#52&#53&#54&#57", "34569"},
        {"&#4", "&#4"},
        {"&#x31", "&#x31"},
        {"plain 1.2.3.4:80", "plain 1.2.3.4:80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeDigitEntities(c.text), c.expected) << c.text;
    }
}

// Only lower-case hex escapes of codes 9 to 126 are decoded, as if each code were replaced in turn
// from the lowest to the highest. For example, "%25" is 37 and yields '%', which joins "41" into
// "%41". Since 65 is above 37, that escape is decoded later, while "%20" (32) is not.
TEST(DecoderTest, PercentEscapesInAscendingCodeOrder) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%31%32%33%2e%34", "123.4"},
        {"1%2E2", "1%2E2"},  // upper-case hex digits are not decoded
        {"%3a", ":"},
        {"%3A", "%3A"},
        {"%2541", "A"},    // "%25" gives '%', which forms "%41" of a higher code
        {"%2520", "%20"},  // ...but never an escape of a lower code
        {"%09%20%7e", "\t ~"},
        {"%08%7f%00", "%08%7f%00"},  // codes below 9 and from 127 up stay
        {"%%31", "%1"},
        {"%", "%"},
        {"100%", "100%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentDecode(c.text), c.expected) << c.text;
    }
}

// Decoding only the escapes that occur must give what trying every code in turn gives, also
// when decoding makes new escapes ("%7%30": '0' then completes "%70").
TEST(DecoderTest, PercentDecodeMatchesTryingEveryCode) {
    // The reference model applies one ReplaceAll per code, from 9 to 126, on "%" plus two
    // lower-case hex digits. code >> 4 gives the high digit and code & 15 the low one.
    const auto everyCode = [](std::string text) {
        static constexpr char hex[] = "0123456789abcdef";
        for (int code = 9; code <= 126; ++code) {
            ReplaceAll(text, std::string{'%', hex[code >> 4], hex[code & 15]}, std::string(1, static_cast<char>(code)));
        }
        return text;
    };
    // Decoding "%30" (48) gives '0' and forms "%70". Because 0x70 = 112 is above 48, that escape
    // is still decoded later, into 'p'.
    EXPECT_EQ(PercentDecode("%7%30"), "p");
    // The three '%' signs make escapes frequent. The upper-case letters and 'x' supply near-misses
    // that must stay undecoded.
    const std::string alphabet = "%%%0123456789abcdefABx";
    // A fixed-seed linear congruential generator makes every run produce the same 5000 texts. The
    // higher bits are taken by >> 16, and lengths fall in 0 to 23.
    std::uint32_t state = 7;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int length = static_cast<int>((state = state * 1103515245u + 12345u) >> 16) % 24;
        for (int i = 0; i < length; ++i) {
            text += alphabet[((state = state * 1103515245u + 12345u) >> 16) % alphabet.size()];
        }
        // ASSERT ends the test at the first mismatch, which is printed, instead of reporting
        // thousands of failures.
        ASSERT_EQ(PercentDecode(text), everyCode(text)) << text;
    }
}

// A negative start is moved to 0 without shortening the count, so (-1, 3) still gives "abc". A
// negative count gives nothing, and so does a start at or past the end.
TEST(SubstringTest, ClampsEveryRange) {
    const std::string text = "abcdef";
    const struct {
        long p;
        long n;
        const char* expected;
    } cases[] = {
        {0, 3, "abc"}, {-1, 3, "abc"}, {-5, 100, "abcdef"}, {2, -1, ""}, {4, 10, "ef"},
        {6, 1, ""},    {10, 2, ""},    {-1 + 2, 2, "bc"},   {3, 0, ""},  {0, 6, "abcdef"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Substring(text, c.p, c.n), c.expected) << c.p << ", " << c.n;
    }
    EXPECT_EQ(Left(text, -1), "");
    EXPECT_EQ(Left(text, 99), "abcdef");
    EXPECT_EQ(Mid(text, -5), "abcdef");
    EXPECT_EQ(Mid(text, 4), "ef");
    EXPECT_EQ(Mid(text, 99), "");
}

// Every failed search gives -1. This includes a negative start, which is not moved to 0, an empty
// marker, and a start past the end.
TEST(FindTest, FailedSearchesGiveMinusOne) {
    const std::string text = "a<b>c<b>";
    const struct {
        const char* marker;
        long start;
        long expected;
    } cases[] = {
        {"<b>", 0, 1}, {"<b>", 2, 5}, {"<b>", 6, -1}, {"<b>", -1, -1},     {"<b>", -1 + 3, 5},
        {"a", 8, -1},  {"a", 9, -1},  {"", 0, -1},    {"<b>c<b>x", 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindFrom(text, c.marker, c.start), c.expected) << c.marker << " from " << c.start;
    }
    EXPECT_EQ(ReverseFind(text, "<b>"), 5);
    EXPECT_EQ(ReverseFind(text, "<i>"), -1);
}

// Matches are replaced from left to right without overlap. Scanning resumes after the inserted
// text, so "aaa" becomes "ba", and an empty search text changes nothing.
TEST(ReplaceTest, LeftToRightWithoutOverlap) {
    const struct {
        const char* text;
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"ab", "a", "aa", "aab"},  // inserted text is not searched again
        {"1.2.3.4@SOCKS5", "@SOCKS5", "", "1.2.3.4"},
        {"x", "y", "z", "x"},
        {"x", "", "z", "x"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.a, c.b);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

// Replacement repeats until no match remains. When the replacement itself contains the search
// text, only one pass is made, so the loop always ends.
TEST(ReplaceTest, CollapseRepeatsAlwaysEnds) {
    const struct {
        const char* text;
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {
        {"a      b  c d", "  ", " ", "a b c d"},
        {"<br /><br /><br /><br />", "<br /><br />", "<br />", "<br />"},
        {"x", "x", "xx", "xx"},  // would grow for ever: done once
        {"abc", "  ", " ", "abc"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        CollapseRepeats(text, c.a, c.b);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

// Only space, tab, LF, VT, FF and CR are trimmed. NUL and byte 0xA0 stay, so the size remains 3.
TEST(TrimTest, TrimsTheSixSpaceCharactersOnly) {
    std::string text = " \t\n\v\f\r1.2.3.4:80\r\n ";
    Trim(text);
    EXPECT_EQ(text, "1.2.3.4:80");

    std::string other = std::string("\0", 1) + "x\xa0";
    Trim(other);
    EXPECT_EQ(other.size(), 3u);

    std::string blank = " \r\n";
    Trim(blank);
    EXPECT_EQ(blank, "");
}

// An empty text counts as all digits, so callers must check for emptiness themselves. JoinIpPort
// neither trims nor checks its parts.
TEST(SmallHelpersTest, DigitsAndJoin) {
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123456789"));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_FALSE(IsAllDigits("1.2"));
    EXPECT_EQ(JoinIpPort("1.2.3.4", "80"), "1.2.3.4:80");
    EXPECT_EQ(JoinIpPort(" 1.2.3.4", ""), " 1.2.3.4:");
}

}  // namespace
}  // namespace Parse
