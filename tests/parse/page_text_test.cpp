// PageText's cuts and rewrites, checked against the in-place std::string forms that follow the
// same rules, and the buffer sharing that keeps a page's cost linear.
#include "parse/page_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "parse/primitives.h"

namespace Parse {
namespace {

// Lists every operation a case can apply. Each value maps to one PageText method and to one free
// function on std::string that follows the same rule, so a new value needs a case in both Apply
// overloads below.
enum class Op { SkipPast, SkipTo, SkipAt, CutBefore, CutAt, KeepMid, KeepLeft, TrimLeft, TrimRight, Trim, Replace };

// One step of a case. marker is the searched text of the skip and cut steps and the text to find
// for Replace. n is the offset of SkipAt and CutAt or the count of KeepMid and KeepLeft.
// replacement is read by Replace only. The defaults let a brace list give just op and marker, or
// op, marker and n.
struct Cut {
    Op op;
    std::string marker = {};
    long n = 0;
    std::string replacement = {};
};

// Builds {Replace, a, 0, b}, so a case need not spell out the unused n that sits between the two
// texts.
Cut Replace(std::string a, std::string b) {
    return {Op::Replace, std::move(a), 0, std::move(b)};
}

// Sends the step to the PageText member of the same name. Every enum value has its own case, so
// control never falls off the switch.
void Apply(PageText& text, const Cut& cut) {
    switch (cut.op) {
        case Op::SkipPast:
            return text.SkipPast(cut.marker);
        case Op::SkipTo:
            return text.SkipTo(cut.marker);
        case Op::SkipAt:
            return text.SkipAt(cut.marker, cut.n);
        case Op::CutBefore:
            return text.CutBefore(cut.marker);
        case Op::CutAt:
            return text.CutAt(cut.marker, cut.n);
        case Op::KeepMid:
            return text.KeepMid(cut.n);
        case Op::KeepLeft:
            return text.KeepLeft(cut.n);
        case Op::TrimLeft:
            return text.TrimLeft();
        case Op::TrimRight:
            return text.TrimRight();
        case Op::Trim:
            return text.Trim();
        case Op::Replace:
            return text.ReplaceAll(cut.marker, cut.replacement);
    }
}

// The string form of the same dispatch. KeepMid and KeepLeft have no in-place free function, so
// the text is reassigned from Mid and Left.
void Apply(std::string& text, const Cut& cut) {
    switch (cut.op) {
        case Op::SkipPast:
            return SkipPast(text, cut.marker);
        case Op::SkipTo:
            return SkipTo(text, cut.marker);
        case Op::SkipAt:
            return SkipAt(text, cut.marker, cut.n);
        case Op::CutBefore:
            return CutBefore(text, cut.marker);
        case Op::CutAt:
            return CutAt(text, cut.marker, cut.n);
        case Op::KeepMid:
            text = Mid(text, cut.n);
            return;
        case Op::KeepLeft:
            text = Left(text, cut.n);
            return;
        case Op::TrimLeft:
            return TrimLeft(text);
        case Op::TrimRight:
            return TrimRight(text);
        case Op::Trim:
            return Trim(text);
        case Op::Replace:
            return ReplaceAll(text, cut.marker, cut.replacement);
    }
}

// Every case runs its steps on a PageText and on a plain std::string, and both must end at the
// same text. For example, "skip at cuts inside a marker" finds "copy_ip('" at 2 and starts at 2 +
// 4 = 6, giving "_ip('1')". The LONG_MAX and LONG_MIN cases require that adding the offset to the
// marker position does not overflow. Such a start lands past the end (empty text) or before the
// start (whole text).
TEST(PageTextTest, CutsMatchTheStringForms) {
    const struct {
        const char* name;
        const char* text;
        std::vector<Cut> cuts;
        const char* expected;
    } cases[] = {
        {"skip past", "head<pre>body", {{Op::SkipPast, "<pre>"}}, "body"},
        {"skip to keeps the marker", "head<pre>body", {{Op::SkipTo, "<pre>"}}, "<pre>body"},
        {"skip at cuts inside a marker", "xxcopy_ip('1')", {{Op::SkipAt, "copy_ip('", 4}}, "_ip('1')"},
        {"skip at past the end", "ab<pre>", {{Op::SkipAt, "<pre>", 11}}, ""},
        {"cut before", "body</pre>tail", {{Op::CutBefore, "</pre>"}}, "body"},
        {"cut at keeps the marker", "a</div>b</div>", {{Op::CutAt, "</div>", 6}}, "a</div>"},
        {"skip at the largest offset", "ab<pre>cd", {{Op::SkipAt, "<pre>", LONG_MAX}}, ""},
        {"cut at the largest offset", "ab<pre>cd", {{Op::CutAt, "<pre>", LONG_MAX}}, "ab<pre>cd"},
        {"skip at the smallest offset", "ab<pre>cd", {{Op::SkipAt, "<pre>", LONG_MIN}}, "ab<pre>cd"},
        {"cut at the smallest offset", "ab<pre>cd", {{Op::CutAt, "<pre>", LONG_MIN}}, ""},
        {"absent markers change nothing",
         "text",
         {{Op::SkipPast, "<x>"},
          {Op::SkipTo, "<x>"},
          {Op::SkipAt, "<x>", 3},
          {Op::CutBefore, "<x>"},
          {Op::CutAt, "<x>", 3}},
         "text"},
        {"narrowings compose",
         "<p>x</p><p>1.2.3.4:80</p>rest",
         {{Op::SkipPast, "</p>"}, {Op::SkipPast, "<p>"}, {Op::CutBefore, "</p>"}},
         "1.2.3.4:80"},
        {"mid and left clamp", "abcdef", {{Op::KeepMid, "", -3}, {Op::KeepLeft, "", 99}, {Op::KeepMid, "", 2}}, "cdef"},
        {"mid past the end", "abc", {{Op::KeepMid, "", 7}}, ""},
        {"left of a negative count", "abc", {{Op::KeepLeft, "", -1}}, ""},
        {"trims", " \r\n a b \t", {{Op::TrimLeft}}, "a b \t"},
        {"trim right", " a b \t", {{Op::TrimRight}}, " a b"},
        {"trim of blanks", " \r\n ", {{Op::Trim}}, ""},
        {"rewrite after cuts",
         "xx1&#30.2<td>",
         {{Op::SkipPast, "xx"}, {Op::CutBefore, "<td>"}, Replace("&#30", "")},
         "1.2"},
        {"cut after a rewrite",
         "a<br>b<br>c",
         {Replace("<br>", "\n"), {Op::SkipPast, "\n"}, {Op::CutBefore, "\n"}},
         "b"},
    };
    // Each case starts from a fresh PageText and a fresh string, so earlier cases cannot leak
    // state into later ones.
    for (const auto& c : cases) {
        PageText page(c.text);
        std::string plain = c.text;
        for (const Cut& cut : c.cuts) {
            Apply(page, cut);
            Apply(plain, cut);
        }
        EXPECT_EQ(page.View(), c.expected) << c.name;
        EXPECT_EQ(plain, c.expected) << c.name;
        // Length counts only the window, not the whole buffer, and it must agree with the view's
        // size.
        EXPECT_EQ(page.Length(), static_cast<long>(std::string(c.expected).size())) << c.name;
    }
}

// After the two cuts the window is "a<b>c<b>d", and every position is counted from its start.
// "</x>" still lies in the buffer right after the window, yet it is not found. This shows that
// searches stop at the window's end.
TEST(PageTextTest, SearchesAndSubstringsWorkOnTheWindow) {
    PageText text("<x>a<b>c<b>d</x>");
    text.SkipPast("<x>");
    text.CutBefore("</x>");
    EXPECT_EQ(text.Find("<b>"), 1);
    EXPECT_EQ(text.FindFrom("<b>", 2), 5);
    EXPECT_EQ(text.FindFrom("</x>", 0), -1);  // cut off, though still in the buffer
    EXPECT_EQ(text.FindFrom("d", text.Length()), -1);
    EXPECT_EQ(text.ReverseFind("<b>"), 5);
    EXPECT_EQ(text.ReverseFind("<x>"), -1);
    // Substring at position 0 gives the first window character, not the "<" that the skip cut
    // away.
    EXPECT_EQ(text.Substring(-1 + 1, 1), "a");
    EXPECT_EQ(text.Left(4), "a<b>");
    EXPECT_EQ(text.Mid(8), "d");
    EXPECT_EQ(text.Substring(8, 100), "d");
}

// The body starts at 1000 + 5 = 1005 in the buffer. Both cuts only move the window, so View still
// points into the same storage rather than into a copy.
TEST(PageTextTest, CutsMoveTheWindowWithoutCopying) {
    PageText text(std::string(1000, 'x') + "<pre>" + std::string(1000, 'y'));
    const char* const buffer = text.View().data();
    text.SkipPast("<pre>");
    text.KeepLeft(10);
    text.TrimLeft();
    EXPECT_EQ(text.View().data(), buffer + 1005);
    EXPECT_EQ(text.View(), std::string(10, 'y'));
}

// ReplaceAll on the original must not change the text that its copy shows. A default PageText is
// empty, and searches, trims and skips on it have no effect.
TEST(PageTextTest, CopiesStayWhateverTheOriginalDoes) {
    PageText original("one two three");
    const PageText copy = original;
    original.SkipPast(" ");
    original.ReplaceAll("t", "T");
    EXPECT_EQ(original.View(), "Two Three");
    EXPECT_EQ(copy.View(), "one two three");

    PageText empty;
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.Find("x"), -1);
    empty.Trim();
    empty.SkipPast("x");
    EXPECT_EQ(empty.Str(), "");
}

// CollapseRepeats shrinks any run of spaces to one. Assign replaces the text with the decoded
// digits 49, 46 and 50, that is "1.2".
TEST(PageTextTest, RewritesDecodeAndCollapse) {
    PageText text("a    b  c");
    text.CollapseRepeats("  ", " ");
    EXPECT_EQ(text.View(), "a b c");
    text.Assign(DecodeDigitEntities("&#49&#46&#50"));
    EXPECT_EQ(text.View(), "1.2");
}

}  // namespace
}  // namespace Parse
