// Sites 3 to 28 whose lists are lines of text or runs between line breaks. Four loops serve
// them all: the shared LineLoop, BreakLoop, and two rules of SpanLoop: BreakSpanLoop (runs
// between "<br />" markers) and TabColumnLoop (rows from a line feed to the next TAB).
#include "parse/line_recipes.h"

#include <string>

#include "parse/acceptance.h"
#include "parse/page.h"
#include "parse/primitives.h"

namespace Parse {
namespace {

// CR or LF ends a line; the rest of the page is trimmed at both ends after each line.
constexpr LineRule Lines{};

RowStep DecodedStep(Page& page) {
    return [&page](std::string& item) {
        Trim(item);
        item = DecodeDigitEntities(item);
        return AcceptItem(page, item);
    };
}

// SpanLoop reads a row only when its close marker follows; a list whose last row runs to the
// end of the text gets the marker appended, so that row is read too.
void CloseLastRow(PageText& text, std::string_view close) {
    if (!text.View().ends_with(close)) {
        text.Assign(text.Str() + std::string(close));
    }
}

// Rows lie between two "<br />" markers, or end earlier at a space searched from four
// characters into the row. A row without such a space runs to its break (it is not dropped).
// AfterClose passes over the run that follows a row closed by its break.
void BreakSpanLoop(Page& page, SpanNext next) {
    constexpr std::string_view Break = "<br />";
    CloseLastRow(page.PageText, Break);
    const SpanRule rule{.open = Break,
                        .close = Break,
                        .closeFrom = static_cast<long>(Break.size()),
                        .guard = SpaceGuardRule{10},
                        .next = next};
    SpanLoop(page, rule, [&page](std::string& item) {
        Trim(item);
        return item.empty() || AcceptItem(page, item);
    });
}

// Rows run from a line feed (kept in the row, trimmed off later) to the next TAB searched from
// six characters after it, or to an earlier space searched from ten characters after it.
void TabColumnLoop(Page& page) {
    CloseLastRow(page.PageText, "\t");
    const SpanRule rule{.open = "\n",
                        .close = "\t",
                        .closeFrom = 6,
                        .itemFrom = 0,
                        .guard = SpaceGuardRule{10},
                        .next = SpanNext::AfterClose};
    SpanLoop(page, rule, DecodedStep(page));
}

}  // namespace

void BreakLoop(Page& page, std::string_view breakMarker, const RowStep& step) {
    PageText& text = page.PageText;
    for (text.TrimLeft(); !text.Empty(); text.TrimLeft()) {
        const long g = text.Find(breakMarker);
        const long end = g < 0 ? text.Length() : g;
        std::string item = text.Left(end);
        text.KeepMid(g < 0 ? end : end + static_cast<long>(breakMarker.size()));
        Trim(item);
        if (!item.empty() && !step(item)) {
            return;
        }
    }
}

void RecipeSite28(Page& page) {
    LineLoop(page, Lines, AcceptStep(page));
}

void RecipeSite22(Page& page) {
    RecipeSite28(page);
}

void RecipeSite16(Page& page) {
    LineLoop(page, Lines, DecodedStep(page));
}

// A line ends at CR or LF, whichever comes first, as on site 16.
void RecipeSite12(Page& page) {
    RecipeSite16(page);
}

void RecipeSite18(Page& page) {
    page.PageText.SkipAt("<pre>", 11);  // the marker and the six characters after it
    page.PageText.CutBefore("</pre>");
    RecipeSite16(page);
}

void RecipeSite27(Page& page) {
    page.PageText.SkipPast("<TD id=\"address\">");
    page.PageText.CutBefore("</TD>");
    BreakLoop(page, "<BR>", AcceptStep(page));
}

void RecipeSite25(Page& page) {
    page.PageText.SkipPast("<BR><BR><BR>");
    page.PageText.CutBefore("</p>");
    page.PageText.ReplaceAll("</font>", "<br>");
    BreakLoop(page, "<br>", AcceptStep(page));
}

void RecipeSite24(Page& page) {
    constexpr std::string_view Block = " valign=\"top\"><div align=\"center\">";
    page.PageText.SkipPast(Block);
    page.PageText.SkipPast(Block);  // the list is in the second such cell
    page.PageText.CutBefore("</table>");
    BreakLoop(page, "<br>", [&page](std::string& item) {
        for (const std::string_view tag : {"@SOCKS5", "@SOCKS4", "@SOCKS"}) {
            ReplaceAll(item, tag, "");
        }
        Trim(item);
        return AcceptItem(page, item);
    });
}

void RecipeSite10(Page& page) {
    page.PageText.SkipPast("<font size=\"5\">");
    page.PageText.CutBefore("&nbsp;<hr>");
    BreakLoop(page, "<br>", [&page](std::string& item) { return AcceptItemLoose(page, item, '.'); });
}

void RecipeSite21(Page& page) {
    page.PageText.SkipPast("lastupdatedate");
    page.PageText.ReplaceAll("-", "");
    TabColumnLoop(page);
}

void RecipeSite3(Page& page) {
    page.PageText.SkipPast("<pre>");
    page.PageText.CutBefore("</pre>");
    TabColumnLoop(page);
}

void RecipeSite4(Page& page) {
    page.PageText.SkipPast("Last update on ");
    page.PageText.SkipPast("<br />");
    page.PageText.CutBefore("</p><!--list--></div>");
    BreakSpanLoop(page, SpanNext::AfterClose);
}

void RecipeSite20(Page& page) {
    page.PageText.SkipPast("<div>");
    page.PageText.SkipTo("<div>");
    page.PageText.CutAt("</div>", 6);  // the closing tag stays and closes the last row
    page.PageText.ReplaceAll("<div>", "<br />");
    page.PageText.ReplaceAll("</div>", "<br />");
    BreakSpanLoop(page, SpanNext::AtClose);
}

}  // namespace Parse
