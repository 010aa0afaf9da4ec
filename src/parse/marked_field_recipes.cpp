// Sites 5, 11, 13, 14, 15, 17, 19 and 26. Sites 13, 14, 15 and 19 read fields between an open
// and a close marker with SpanLoop (a space after the field start also ends the field); site 11
// cuts its page row by row with RowLoop; sites 5, 17 and 26 have loops of their own: a row of
// theirs ends at the first of several marks (an at-sign, a tag or a space) or is found by a chain
// of space searches.
//
// A row never gets lost because the text ends right after it: the narrowing cuts often remove
// the markup that would have closed the last row, so the end of the text closes it instead.
#include "parse/marked_field_recipes.h"

#include <optional>
#include <string>
#include <string_view>

#include "parse/acceptance.h"
#include "parse/page.h"
#include "parse/primitives.h"
#include "parse/row_loops.h"

namespace Parse {
namespace {

constexpr SpaceGuardRule PlainGuard{.offset = 10};

// A link parameter: details.asp?ip=ADDRESS followed by a double quote.
constexpr SpanRule DetailsLink{
    .open = "details.asp?ip=", .close = "\"", .closeFrom = 1, .guard = PlainGuard, .next = SpanNext::AfterClose};
// The two arguments of a call: copy_ip('IP','PORT').
constexpr SpanRule CopyCall{
    .open = "copy_ip('", .close = "')", .closeFrom = 1, .guard = PlainGuard, .next = SpanNext::AfterClose};
// The text of an element: from a ">" to the next "<".
constexpr SpanRule ElementText{
    .open = ">", .close = "<", .closeFrom = 1, .guard = PlainGuard, .next = SpanNext::AfterClose};

// Site 11's row: the text of a small Verdana font element, up to its "</font>".
constexpr std::string_view SmallFont = "><font face=\"Verdana\" size=\"1\">";
constexpr std::string_view FontEnd = "</font>";
// Site 13 reads what follows the last of these spans; 27 keeps its closing ">" at the front.
constexpr std::string_view GreySpan = "<span style=\"color:#808080\">";
constexpr long GreySpanKeep = 27;

RowStep TrimThenLoose(Page& page, char mark) {
    return [&page, mark](std::string& item) {
        Trim(item);
        return AcceptItemLoose(page, item, mark);
    };
}

// Element texts: the block's last text may stand right where the narrowing cut the block, with
// no "<" after it; the end of the text closes it.
void ReadElementTexts(Page& page, const RowStep& step) {
    if (!page.PageText.View().ends_with('<')) {
        page.PageText.Assign(page.PageText.Str() + '<');
    }
    SpanLoop(page, ElementText, step);
}

// Position of needle in text[from, to); -1 when it does not occur there.
long FindBefore(std::string_view text, std::string_view needle, long from, long to) {
    return FindFrom(text.substr(0, static_cast<std::size_t>(to)), needle, from);
}

}  // namespace

void RecipeSite5(Page& page) {
    PageText& text = page.PageText;
    text.SkipAt("font id=\"zoom\"", 5);
    text.SkipTo("<");
    text.CutBefore("</TD>");
    text.ReplaceAll("<FONT size=2>", "<BR>");

    const PageText rows = text;
    const std::string_view view = rows.View();
    const long length = rows.Length();
    for (long pos = 0; pos < length;) {
        const long c = FindFrom(view, "<BR>", pos);
        if (c < 0) {
            return;
        }
        // The row's first two spaces (the second at least two characters after the first).
        const long s1 = FindFrom(view, " ", c);
        const long s2 = s1 < 0 ? -1 : FindFrom(view, " ", s1 + 2);
        // The next tag closes the row, or the end of the text after the last row; an "@" before
        // it ends the address.
        long mark = FindFrom(view, "<", c + 10);
        if (mark < 0) {
            mark = length;
        }
        if (const long at = FindBefore(view, "@", c + 10, mark); at >= 0) {
            mark = at;
        }
        const bool spaceForm = s2 >= 0 && s2 <= mark;
        const long end = spaceForm ? s2 : mark;
        std::string item = Substring(view, c + 4, end - c - 4);
        Trim(item);
        if (spaceForm) {
            ReplaceAll(item, " ", ":");
        }
        if (!AcceptItemLoose(page, item, '.')) {
            return;
        }
        pos = end + 1;
    }
}

void RecipeSite11(Page& page) {
    page.PageText.SkipPast("IP:PORT");
    page.PageText.CutBefore("</table>");
    RowLoop(
        page, SmallFont, 0,
        [](PageText& text) -> std::optional<RowRead> {
            const long v = text.Find(FontEnd);
            if (!IsField(0, v)) {
                return std::nullopt;
            }
            RowRead row{
                .item = text.Substring(static_cast<long>(SmallFont.size()), v - static_cast<long>(SmallFont.size()))};
            text.KeepMid(v + static_cast<long>(FontEnd.size()));
            return row;
        },
        TrimThenLoose(page, '.'));
}

void RecipeSite13(Page& page) {
    if (const long last = page.PageText.ReverseFind(GreySpan); last >= 0) {
        page.PageText.KeepMid(last + GreySpanKeep);
    }
    page.PageText.CutBefore("</span>");
    ReadElementTexts(page, [&page](std::string& item) {
        Trim(item);
        return AcceptItem(page, item);
    });
}

void RecipeSite14(Page& page) {
    page.PageText.SkipPast("</p>");
    page.PageText.CutBefore("</p>");
    ReadElementTexts(page, TrimThenLoose(page, '.'));
}

void RecipeSite15(Page& page) {
    // Cut inside its own marker, the first link is never read.
    page.PageText.SkipAt("details.asp?ip", 4);
    page.PageText.CutBefore("</table>");
    SpanLoop(page, DetailsLink, TrimThenLoose(page, ':'));
}

void RecipeSite17(Page& page) {
    PageText& text = page.PageText;
    text.SkipPast("<PRE><CODE>");
    text.SkipPast("IP");  // two header words
    text.SkipPast("IP");
    text.CutBefore("</CODE></PRE>");
    text.ReplaceAll("|", "");
    text.ReplaceAll("-", "");
    text.ReplaceAll("\r", " ");
    text.ReplaceAll("\n", " ");
    text.CollapseRepeats("  ", " ");

    const PageText columns = text;
    const std::string_view view = columns.View();
    const long length = columns.Length();
    // g is a space from the second pass on, so every pass moves forward.
    for (long g = 0; g < length;) {
        const long v = FindFrom(view, " ", g);
        const long w = FindFrom(view, " ", v + 2);  // after the skipped word
        const long c = FindFrom(view, " ", w + 2);  // after the port
        if (!IsField(w, c)) {
            return;
        }
        std::string port = Substring(view, w + 1, c - w - 1);
        Trim(port);
        long x = FindFrom(view, " ", c + 2);  // after the address, or the end of the block
        if (x < 0) {
            x = length;
        }
        std::string address = Substring(view, c + 1, x - c - 1);
        Trim(address);
        if (!AcceptItemLoose(page, JoinIpPort(address, port), ':')) {
            return;
        }
        g = x;
    }
}

void RecipeSite19(Page& page) {
    // Cut inside its own marker, the first call is never read.
    page.PageText.SkipAt("copy_ip('", 4);
    SpanLoop(page, CopyCall, [&page](std::string& item) {
        ReplaceAll(item, "','", ":");
        Trim(item);
        return AcceptItemLoose(page, item, '.');
    });
}

void RecipeSite26(Page& page) {
    PageText& text = page.PageText;
    text.CollapseRepeats("  ", " ");
    text.Assign("\n" + text.Str());

    const PageText lines = text;
    const std::string_view view = lines.View();
    const long length = lines.Length();
    for (long c = 0; c < length;) {
        // A row runs from its LF to the first space at least 3 characters after the first space
        // found 10 or more characters after the LF: the address and the port when the address
        // has 9 characters or more and the port 2 digits or more.
        const long e = FindFrom(view, "\n", c);
        const long f = FindFrom(view, " ", e + 10);
        long g = FindFrom(view, " ", f + 3);
        if (e >= 0 && g < 0) {
            g = length;
        }
        if (!IsField(e, g)) {
            return;
        }
        std::string item = Substring(view, e, g - e);
        Trim(item);
        ReplaceAll(item, " ", ":");
        if (!AcceptItem(page, DecodeDigitEntities(item))) {
            return;
        }
        c = g + 1;
    }
}

}  // namespace Parse
