// Sites 34, 35, 36, 38, 40, 42, 45, 51 and 52. The break lists (34, 35, 42, 45, 52) rewrite
// every kind of line break of their list into "<br />" and read the spans between consecutive
// breaks; they differ only in where the list is and which breaks they rewrite. Sites 36 and 38
// read spans between two different markers; sites 40 and 51 have loops of their own.
#include "parse/span_list_recipes.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "parse/acceptance.h"
#include "parse/page.h"
#include "parse/primitives.h"
#include "parse/row_loops.h"

namespace Parse {
namespace {

constexpr std::string_view Break = "<br />";
constexpr long BreakLength = static_cast<long>(Break.size());
// Sites 35 and 42: a span this long or longer is page text, not an address.
constexpr long ShortSpans = 29;

// Rewrites each kind of break into Break, then merges doubled breaks that many times.
void UnifyBreaks(PageText& text, std::initializer_list<std::string_view> breaks, int mergePasses) {
    for (const std::string_view kind : breaks) {
        text.ReplaceAll(kind, Break);
    }
    for (int pass = 0; pass < mergePasses; ++pass) {
        text.ReplaceAll("<br /><br />", Break);
    }
}

// Reads the span between each two consecutive breaks. The lists end where the narrowing cut
// them, often right after the last address with no break behind it; the end of the text closes
// that last span.
void ReadBreakList(Page& page, long longSpan) {
    if (!page.PageText.View().ends_with(Break)) {
        page.PageText.Assign(page.PageText.Str() + std::string(Break));
    }
    const SpanRule rule{.open = Break, .close = Break, .closeFrom = BreakLength, .longSpan = longSpan};
    SpanLoop(page, rule, [&page](std::string& item) {
        ReplaceAll(item, Break, "");
        Trim(item);
        return AcceptItem(page, item);
    });
}

// Site 40's list, when it is not in the news cell, follows this heading.
constexpr std::string_view NewsCell = "<td class=\"theme-news-home-text\">";

// Site 51: the rank images in front of the addresses; all three start with RankImage.
constexpr std::string_view RankImage = "/img/an";
constexpr std::array<std::string_view, 3> RankImages{"/img/an1.gif>", "/img/an2.gif>", "/img/an3.gif>"};
constexpr long RankImageLength = 13;

// The earliest of the three rank images at or after pos; -1 when none follows.
long NextRankImage(std::string_view text, long pos) {
    for (long at = FindFrom(text, RankImage, pos); at >= 0; at = FindFrom(text, RankImage, at + 1)) {
        for (const std::string_view image : RankImages) {
            if (text.substr(static_cast<std::size_t>(at)).starts_with(image)) {
                return at;
            }
        }
    }
    return -1;
}

}  // namespace

void RecipeSite34(Page& page) {
    page.PageText.SkipPast("<div class=\"postmsg\">");
    page.PageText.CutAt("</p>", 4);
    UnifyBreaks(page.PageText, {"<p>", "</p>", "\r", "\n"}, 0);
    ReadBreakList(page, 0);
}

void RecipeSite35(Page& page) {
    page.PageText.SkipTo(Break);
    page.PageText.CutBefore("Previous Entries");
    UnifyBreaks(page.PageText, {"\r", "\n"}, 2);
    ReadBreakList(page, ShortSpans);
}

void RecipeSite36(Page& page) {
    page.PageText.SkipTo("<ip>");
    const SpanRule entry{.open = "<ip>", .close = "</port>", .closeFrom = 4};
    SpanLoop(page, entry, [&page](std::string& item) {
        ReplaceAll(item, "</ip>", "");
        ReplaceAll(item, "<port>", ":");
        for (const std::string_view blank : {"\t", "\r", "\n", " "}) {
            ReplaceAll(item, blank, "");
        }
        Trim(item);
        return AcceptItem(page, item);
    });
}

void RecipeSite38(Page& page) {
    page.PageText.SkipTo("sprawdz.php?host=");
    const SpanRule link{.open = "sprawdz.php?host=", .close = "\"", .closeFrom = 1};
    SpanLoop(page, link, [&page](std::string& item) {
        ReplaceAll(item, "&port=", ":");
        Trim(item);
        return AcceptItem(page, item);
    });
}

void RecipeSite40(Page& page) {
    PageText& text = page.PageText;
    if (text.Find(NewsCell) >= 0) {
        text.SkipTo(NewsCell);
    } else {
        text.SkipAt("HTTP proxy<br />", 10);  // leaves the heading's break at the front
    }
    text.CutBefore("</p>");
    text.ReplaceAll("<p>", Break);

    // Each pass cuts the text behind its row; the end of the text closes the last row.
    while (!text.Empty()) {
        const long b = text.Find(Break) + BreakLength;
        const long p = text.FindFrom(" ", b);  // after the row's number
        if (p < 0) {
            return;
        }
        const auto spaceOrEnd = [&text](long from) {
            const long at = text.FindFrom(" ", from);
            return at < 0 ? text.Length() : at;
        };
        long q = spaceOrEnd(p + 10);
        std::string item = text.Substring(p + 1, q - p - 1);
        Trim(item);
        if (item.find(':') == std::string::npos) {
            // "ip port": the port ends at the next space.
            q = spaceOrEnd(q + 1);
            item = text.Substring(p + 1, q - p - 1);
            Trim(item);
            ReplaceAll(item, " ", ":");
        }
        text.KeepMid(q);
        if (!AcceptItem(page, item)) {
            return;
        }
    }
}

void RecipeSite42(Page& page) {
    page.PageText.SkipTo("<div class=\"main\">");
    page.PageText.CutBefore("</p>");
    UnifyBreaks(page.PageText, {"<p>", "\r", "\n"}, 2);
    ReadBreakList(page, ShortSpans);
}

void RecipeSite45(Page& page) {
    page.PageText.SkipTo("class=\"proxyserver\"");
    page.PageText.CutBefore("</table>");
    UnifyBreaks(page.PageText, {"\r", "\n"}, 3);
    ReadBreakList(page, 0);
}

void RecipeSite51(Page& page) {
    page.PageText.SkipTo(RankImage);
    page.PageText.CutBefore("</table>");

    const PageText rows = page.PageText;
    const std::string_view view = rows.View();
    const long length = rows.Length();
    for (long pos = 0; pos < length;) {
        const long a = NextRankImage(view, pos);
        if (a < 0) {
            return;
        }
        long e = FindFrom(view, "<", a + 1);
        if (e < 0) {
            e = length;  // the last cell, cut where the table ends
        }
        std::string item = Substring(view, a + RankImageLength, e - a - RankImageLength);
        ReplaceAll(item, "&nbsp;", "");
        Trim(item);
        if (!AcceptItem(page, item)) {
            return;
        }
        pos = e;
    }
}

void RecipeSite52(Page& page) {
    page.PageText.SkipTo(">HTTP Proxy<");
    page.PageText.CutBefore("</table>");
    UnifyBreaks(page.PageText, {"</font><br><br>", "\r", "\n"}, 4);
    ReadBreakList(page, 0);
}

}  // namespace Parse
