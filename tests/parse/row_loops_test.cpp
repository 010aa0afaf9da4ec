// The shared row loops: which rows each reads, where each ends, and that none can spin.
#include "parse/row_loops.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parse/acceptance.h"
#include "parse/primitives.h"
#include "support/fake_sink.h"

namespace Parse {
namespace {

using TestSupport::PageBench;
using Rows = std::vector<std::string>;

// A step that records each row and goes on until `limit` rows were seen.
RowStep Record(Rows& rows, std::size_t limit = 1000) {
    // The step keeps `rows` by reference, so the vector must outlive the loop call. It returns
    // false once `limit` rows are stored; with a limit of 2 it returns true after "a" (size 1) and
    // false after "b" (size 2), and the loop stops there.
    return [&rows, limit](std::string& item) {
        rows.push_back(item);
        return rows.size() < limit;
    };
}

TEST(LineLoopTest, ReadsEveryLineWithOrWithoutALastLineEnd) {
    const LineRule crBoth{.delimiter = LineDelimiter::CR, .trim = RemainderTrim::Both};
    const LineRule tabLeft{.delimiter = LineDelimiter::Tab, .trim = RemainderTrim::Left};
    // Later passes search from position 1 instead of 0, so a rest of a single character can no
    // longer form a row.
    const LineRule crFromOne{.delimiter = LineDelimiter::CR, .trim = RemainderTrim::Both, .laterPassesFromOne = true};
    const struct {
        const char* name;
        LineRule rule;
        std::string text;
        Rows expected;
    } cases[] = {
        {"last line without line end", crBoth, "a\r\nb\r\nc", {"a", "b", "c"}},
        {"remainder trim both keeps the last line", crBoth, "a\r\nb\r\n", {"a", "b"}},
        {"one line, no line end", crBoth, "1.2.3.4:80", {"1.2.3.4:80"}},
        {"LF line ends", crBoth, "a\nb\nc\n", {"a", "b", "c"}},
        {"CR line ends", crBoth, "a\rb\rc", {"a", "b", "c"}},
        {"the delimiter before LF ends the row", tabLeft, "a\tx\tyy\nb\tz", {"a", "x", "yy", "b", "z"}},
        {"CR stays in the row of a tab loop, then trimmed", tabLeft, "a\r\nb\r\n", {"a", "b"}},
        {"a tab line without LF", tabLeft, "a\tb", {"a", "b"}},
        {"blank lines are skipped by the trim", tabLeft, "a\n\n\n  b", {"a", "b"}},
        {"leading line end gives one empty row", tabLeft, "\na", {"", "a"}},
        {"empty text", crBoth, "", {}},
        {"white space only", crBoth, " \r\n ", {""}},
        {"from 1", crFromOne, "ab\r\ncd\r\nef", {"ab", "cd", "ef"}},
        {"from 1 leaves a one-character rest", crFromOne, "ab\r\nc", {"ab"}},
    };
    // Each case gets a fresh bench, so no case sees the text or counters left by another.
    for (const auto& c : cases) {
        PageBench bench(c.text);
        Rows rows;
        LineLoop(bench.page, c.rule, Record(rows));
        EXPECT_EQ(rows, c.expected) << c.name;
        // A full run consumes the whole page text. The exception is the from-1 rule, where
        // "ab\r\nc" leaves "c": the next pass would start at 1, which is not inside a
        // one-character rest.
        EXPECT_TRUE(bench.page.PageText.Empty() || c.rule.laterPassesFromOne) << c.name;
    }
}

TEST(LineLoopTest, StopsWhenTheStepSaysSoOrAtTheRowCap) {
    PageBench bench("a\nb\nc\nd");
    Rows rows;
    // A default LineRule with a step that refuses after two rows. The unread part stays in the
    // page text, which shows that the loop cuts the page as it reads.
    LineLoop(bench.page, {}, Record(rows, 2));
    EXPECT_EQ(rows, (Rows{"a", "b"}));
    // The LF after "b" went with the second row and its trim, so the rest starts at "c".
    EXPECT_EQ(bench.page.PageText.View(), "c\nd");

    PageBench capped("1.1.1.1:1\n1.1.1.2:1\n1.1.1.3:1\n");
    // AcceptStep would take all three lines, so only `rowCap` stops the loop after two. ValidCount
    // of 2 shows that the third line never reached acceptance.
    LineLoop(capped.page, {.rowCap = 2}, AcceptStep(capped.page));
    EXPECT_EQ(capped.sink.NewItems(), (Rows{"1.1.1.1:1", "1.1.1.2:1"}));
    EXPECT_EQ(capped.page.ValidCount, 2);
}

// The field reader of a table-row site: the bold text of a row, the page cut behind it.
std::optional<RowRead> BoldCell(PageText& text) {
    // The close is searched from the open's position. IsField decides whether the pair forms a
    // field; when it does not, the reader returns nullopt, which ends the row loop.
    const long p = text.Find("<b>");
    const long q = text.FindFrom("</b>", p);
    if (!IsField(p, q)) {
        return std::nullopt;
    }
    // 3 and 4 are the lengths of "<b>" and "</b>". For "<b>1</b>", p = 0 and q = 4, so the item is
    // Substring(3, 1) = "1" and the text is kept from 8 on.
    RowRead row{text.Substring(p + 3, q - p - 3)};
    text.KeepMid(q + 4);
    return row;
}

TEST(RowLoopTest, ReadsRowsUntilTheMarkerOrFieldIsMissing) {
    const struct {
        const char* name;
        std::string text;
        Rows expected;
    } cases[] = {
        {"two rows",
         "<tr class=a><td><b>1.2.3.4:80</b></td></tr><tr class=a><td><b>5.6.7.8:81</b></td></tr>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a missing field end ends the loop", "<tr ><b>1</b><tr ><b>2", {"1"}},
        {"no row marker", "<b>1</b>", {}},
        {"empty page", "", {}},
        // Once the loop compared a position in the uncut text with the length of the cut text,
        // so a long row followed by a short rest ended it early.
        {"a long row does not end the loop", "<tr " + std::string(40, ' ') + "<b>1</b><tr <b>2</b>", {"1", "2"}},
    };
    for (const auto& c : cases) {
        PageBench bench(c.text);
        Rows rows;
        // Each row begins at the marker "<tr ". In "<tr ><b>1</b><tr ><b>2", the second row has no
        // "</b>", so BoldCell returns nullopt and only "1" is read.
        RowLoop(bench.page, "<tr ", 0, BoldCell, Record(rows));
        EXPECT_EQ(rows, c.expected) << c.name;
    }
}

TEST(RowLoopTest, ARowThatConsumesNothingEndsTheLoop) {
    PageBench bench("<tr>1.2.3.4:80<tr>5.6.7.8:80");
    Rows rows;
    // The reader returns the first four characters without cutting the text, so the loop makes no
    // progress. Recording a single "<tr>" shows that the loop ends on that instead of reading the
    // same place forever.
    const RowReader readsInPlace = [](PageText& text) { return std::optional<RowRead>(RowRead{text.Left(4)}); };
    RowLoop(bench.page, "<tr>", 0, readsInPlace, Record(rows));
    EXPECT_EQ(rows, (Rows{"<tr>"}));
}

TEST(RowLoopTest, RowStartsMayBeChosenByTheRecipe) {
    PageBench bench("<a>1<b>2<a>3");
    Rows rows;
    const RowStart earliest = [](const PageText& text) {
        const long a = text.Find("<a>");
        const long b = text.Find("<b>");
        // A negative result means that search failed, so the other result is taken; if both
        // succeeded, the earlier one is taken. The function returns the position just past the
        // three-character marker, or -1 when neither marker is found.
        const long start = a < 0 ? b : (b < 0 ? a : std::min(a, b));
        return start < 0 ? -1 : start + 3;
    };
    const RowReader digit = [](PageText& text) {
        RowRead row{text.Left(1)};
        text.KeepMid(1);
        return std::optional<RowRead>(row);
    };
    // In "<a>1<b>2<a>3", the starts fall at 3, 7 and 11. Each `digit` call takes one character and
    // cuts it, so the rows are "1", "2" and "3".
    RowLoop(bench.page, earliest, digit, Record(rows));
    EXPECT_EQ(rows, (Rows{"1", "2", "3"}));
}

TEST(SpaceGuardTest, TheEarlierOfSpaceAndClose) {
    // SpaceGuard gives the first space at or after `from` if it comes before `close`, and `close`
    // otherwise. A `close` of -1 stays -1.
    const std::string text = "<td>1.2.3.4:80 x</td>";  // space at 14, close at 16
    const struct {
        long from;
        long close;
        long expected;
    } cases[] = {
        {10, 16, 14},       // the space comes first
        {15, 16, 16},       // no space from 15 on: the close stays (a strict form once made it -1)
        {0, 3, 3},          // the space comes after the close
        {10, -1, -1},       // no close
        {-1 + 10, 16, 14},  // a position from a failed search
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpaceGuard(text, c.from, c.close), c.expected) << c.from << ", " << c.close;
    }
}

// The break-list rule of several sites: rows between "<br />" markers, strict guard from 10.
RowStep BreakItem(Rows& rows) {
    // Every "<br />" inside the item is removed before trimming, so merged breaks leave no marker
    // text in a row. The step always returns true, so only the loop's own checks end the loop.
    return [&rows](std::string& item) {
        ReplaceAll(item, "<br />", "");
        Trim(item);
        rows.push_back(item);
        return true;
    };
}

TEST(SpanLoopTest, ReadsSpansBetweenMarkers) {
    // The close is searched from 6 past the open, which is the length of "<br />", so the open
    // marker is not found again as its own close.
    const SpanRule breaks{.open = "<br />", .close = "<br />", .closeFrom = 6};
    // A span is read only while q - p < 29. With 25 x's, q - p is 6 + 25 = 31, so nothing is read;
    // with 22 x's it is 28, so the span is read.
    const SpanRule longSpans{.open = "<br />", .close = "<br />", .closeFrom = 6, .longSpan = 29};
    // The item starts 6 past the open. The close becomes the first space counted from 10 past the
    // open, when that space comes before the next "<br />".
    const SpanRule guarded{.open = "<br />",
                           .close = "<br />",
                           .closeFrom = 6,
                           .itemFrom = 6,
                           .guard = SpaceGuardRule{10},
                           .next = SpanNext::AfterClose};
    const SpanRule cells{.open = "<td>", .close = "</td>", .guard = SpaceGuardRule{}, .next = SpanNext::AfterClose};
    // With `itemFrom` 0, the row includes its LF, which BreakItem then trims. Because the close
    // search starts 6 past the LF, the tab inside "1.2\t3.4:80" is passed over.
    const SpanRule lineToTab{.open = "\n",
                             .close = "\t",
                             .closeFrom = 6,
                             .itemFrom = 0,
                             .guard = SpaceGuardRule{},
                             .next = SpanNext::AfterClose};
    const SpanRule plainGuard{
        .open = ">", .close = "<", .closeFrom = 1, .guard = SpaceGuardRule{10}, .next = SpanNext::AfterClose};
    const struct {
        const char* name;
        SpanRule rule;
        std::string text;
        Rows expected;
    } cases[] = {
        {"the close of one span opens the next",
         breaks,
         "<br />1.2.3.4:80<br />5.6.7.8:81<br />tail",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a long span yields nothing and the next is read",
         longSpans,
         "<br />" + std::string(25, 'x') + "<br />1.2.3.4:80<br />",
         {"1.2.3.4:80"}},
        {"a span of 28 is still read", longSpans, "<br />" + std::string(22, 'x') + "<br />", {std::string(22, 'x')}},
        {"the guard ends rows at their space",
         guarded,
         "x<br />1.2.3.4:80 <br />5.6.7.8:80 <br /> ",
         {"1.2.3.4:80", "5.6.7.8:80"}},
        {"a row ended by its break passes over the next run",
         guarded,
         "x<br />1.2.3.4:80<br /> a<br />5.6.7.8:80<br /> b<br /> ",
         {"1.2.3.4:80", "5.6.7.8:80"}},
        {"a last row with no space after its start is read",
         cells,
         "<td>1.2.3.4:80</td> <td>5.6.7.8:81</td>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"row from its LF to a tab at least 6 on", lineToTab, "h\n1.2\t3.4:80\t \n", {"1.2\t3.4:80"}},
        {"a missing space changes nothing",
         plainGuard,
         "<i>1.2.3.4:80</i><i>5.6.7.8:81</i>",
         {"1.2.3.4:80", "", "5.6.7.8:81"}},
        {"no open marker", breaks, "1.2.3.4:80", {}},
        {"empty page", breaks, "", {}},
    };
    for (const auto& c : cases) {
        PageBench bench(c.text);
        Rows rows;
        SpanLoop(bench.page, c.rule, BreakItem(rows));
        EXPECT_EQ(rows, c.expected) << c.name;
        // SpanLoop only reads positions, so the page text must come out unchanged; LineLoop, by
        // contrast, cuts the page.
        EXPECT_EQ(bench.page.PageText.View(), c.text) << c.name;
    }
}

TEST(SpanLoopTest, TheAcceptanceEndsTheLoop) {
    std::string text;
    // With 2100 spans, more than the cap are offered. The item for i = 1999 is 1.2.(1999 / 256 =
    // 7).(1999 % 256 = 207), which matches the last item expected.
    for (int i = 0; i < 2100; ++i) {
        text += "<br />1.2." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":80";
    }
    text += "<br />";
    PageBench bench(text);
    SpanLoop(bench.page, {.open = "<br />", .close = "<br />", .closeFrom = 6}, AcceptStep(bench.page));
    EXPECT_EQ(bench.page.PageCount, PageItemCap);
    EXPECT_EQ(bench.sink.NewItems().back(), "1.2.7.207:80");  // the 2000th
}

// The loops remember their searches between rows. These reference readings search afresh every
// time, straight from the rules; both must agree on any text.
Rows ReferenceLines(std::string text, const LineRule& rule) {
    // The delimiter's enum value is used directly as the character searched for.
    const std::string delimiter(1, static_cast<char>(rule.delimiter));
    Rows rows;
    for (long start = 0; start < static_cast<long>(text.size());) {
        const long a = FindFrom(text, delimiter, start);
        const long b = FindFrom(text, "\n", start);
        // A row ends at the earlier of the delimiter and LF, or at the end of the text if neither
        // is found. For "a\tb\nc" with the tab rule, a = 1 and b = 3, so the row ends at 1.
        const long end = a >= 0 && (b < 0 || a < b) ? a : (b >= 0 ? b : static_cast<long>(text.size()));
        std::string item = Left(text, end);
        text = Mid(text, end);
        // Trimming the rest removes the delimiter or LF that now leads it, and it also removes any
        // blank lines that follow.
        rule.trim == RemainderTrim::Left ? TrimLeft(text) : Trim(text);
        Trim(item);
        rows.push_back(item);
        // When `laterPassesFromOne` is set, every pass after the first searches from 1. The loop
        // condition then also leaves a one-character rest unread.
        start = rule.laterPassesFromOne ? 1 : 0;
    }
    return rows;
}

Rows ReferenceSpans(const std::string& text, const SpanRule& rule) {
    // Unless the rule says otherwise, the item starts right after the open marker.
    const long itemFrom = rule.itemFrom.value_or(static_cast<long>(rule.open.size()));
    Rows rows;
    for (long pos = 0; pos < static_cast<long>(text.size());) {
        const long p = FindFrom(text, rule.open, pos);
        // `p` may be -1 here; the IsField check below decides whether the pair still forms a
        // field.
        long q = FindFrom(text, rule.close, p + rule.closeFrom);
        if (rule.guard) {
            q = SpaceGuard(text, p + rule.guard->offset, q);
        }
        if (!IsField(p, q)) {
            break;
        }
        // A `longSpan` of 0 or less turns off the length limit. A long span still moves the
        // position on; it only adds no row.
        if (rule.longSpan <= 0 || q - p < rule.longSpan) {
            rows.push_back(Substring(text, p + itemFrom, q - p - itemFrom));
        }
        // AtClose starts the next search at the close itself, so one marker can both close a span
        // and open the next one. AfterClose starts one character later.
        pos = rule.next == SpanNext::AtClose ? q : q + 1;
    }
    return rows;
}

std::string RandomText(std::mt19937& random, std::string_view alphabet) {
    std::uniform_int_distribution<std::size_t> length(0, 60);
    // The alphabet must not be empty, since the pick range ends at size - 1. Texts are 0 to 60
    // characters long, so empty pages are drawn too.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length(random), ' ');
    for (char& c : text) {
        c = alphabet[pick(random)];
    }
    return text;
}

TEST(RowLoopsTest, RememberedSearchesAgreeWithFreshOnes) {
    std::mt19937 random(20240601);
    const LineRule lineRules[] = {
        {.delimiter = LineDelimiter::CR, .trim = RemainderTrim::Both},
        {.delimiter = LineDelimiter::Tab, .trim = RemainderTrim::Left},
        {.delimiter = LineDelimiter::CR, .trim = RemainderTrim::Both, .laterPassesFromOne = true},
    };
    const SpanRule spanRules[] = {
        {.open = "<", .close = "<", .closeFrom = 1},
        {.open = "<", .close = ">", .guard = SpaceGuardRule{2}, .next = SpanNext::AfterClose},
        {.open = "<>", .close = ">", .closeFrom = 1, .guard = SpaceGuardRule{3}, .longSpan = 6},
    };
    // The loops and the reference readers must agree on 3000 random texts for each rule. ASSERT
    // stops at the first mismatch and prints the offending text in quotes.
    for (int round = 0; round < 3000; ++round) {
        // LF appears twice in this alphabet, and "<" and ">" twice in the span alphabet, so
        // markers come up often enough to form many rows.
        const std::string lines = RandomText(random, "ab \t\r\n\n");
        for (const LineRule& rule : lineRules) {
            PageBench bench(lines);
            Rows rows;
            LineLoop(bench.page, rule, Record(rows));
            ASSERT_EQ(rows, ReferenceLines(lines, rule)) << '"' << lines << '"';
        }
        const std::string spans = RandomText(random, "ab <<>> ");
        for (const SpanRule& rule : spanRules) {
            PageBench bench(spans);
            Rows rows;
            SpanLoop(bench.page, rule, Record(rows));
            ASSERT_EQ(rows, ReferenceSpans(spans, rule)) << '"' << spans << '"';
        }
    }
}

}  // namespace
}  // namespace Parse
