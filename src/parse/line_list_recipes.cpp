// Sites 29 to 53 whose lists are lines: the shared LineLoop (site 29 and 44 in its form whose
// later passes search from position 1), BreakLoop for site 31's paragraph, and site 32's loop
// that reads each line from its first space.
#include "parse/line_list_recipes.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "parse/acceptance.h"
#include "parse/line_recipes.h"
#include "parse/page.h"
#include "parse/primitives.h"
#include "parse/row_loops.h"

namespace Parse {
namespace {

constexpr LineRule Lines{};
constexpr LineRule LinesFromOne{.laterPassesFromOne = true};

// "Update time" in the site's GBK code page, matched byte for byte.
constexpr std::string_view Site29UpdateMarker = "\xB8\xFC\xD0\xC2\xCA\xB1\xBC\xE4";

// Each pass reads from the first space of the remaining text to the end of that space's line
// (CR or LF, whichever comes first, or the end of the text), so a line without a space is
// passed over together with the line after it up to that line's first space. Later passes run
// only while more than one character remains.
void FirstSpaceLoop(Page& page) {
    PageText& text = page.PageText;
    for (long minLength = 0; text.Length() > minLength; minLength = 1) {
        const std::string_view view = text.View();
        const std::size_t space = view.find(' ');
        if (space == std::string_view::npos) {
            return;
        }
        const std::size_t end = std::min(view.find_first_of("\r\n", space), view.size());
        std::string item(view.substr(space + 1, end - space - 1));
        text.KeepMid(static_cast<long>(end) + 1);
        text.Trim();
        Trim(item);
        if (!AcceptItem(page, item)) {
            return;
        }
    }
}

}  // namespace

void RecipeSite29(Page& page) {
    page.PageText.SkipPast("<pre>");
    page.PageText.SkipPast(Site29UpdateMarker);
    page.PageText.CutBefore("</pre>");
    LineLoop(page, LinesFromOne, AcceptStep(page));
}

void RecipeSite31(Page& page) {
    page.PageText.SkipPast("</font></b></i></p>");
    page.PageText.SkipPast("<p>");
    page.PageText.CutAt("</p>", 4);
    page.PageText.ReplaceAll("</p>", "<br>");  // the last item ends with a break too
    BreakLoop(page, "<br>", AcceptStep(page));
}

void RecipeSite32(Page& page) {
    page.PageText.SkipPast("proxy_port_number");
    page.PageText.ReplaceAll("&gt", "");
    page.PageText.Trim();
    FirstSpaceLoop(page);
}

void RecipeSite44(Page& page) {
    // The list follows the last "#"; a "#" at the front of what is left ("##") ends the search.
    for (long p = page.PageText.Find("#"); p >= 0; p = page.PageText.Find("#")) {
        page.PageText.KeepMid(p + 1);
        if (p == 0) {
            break;
        }
    }
    LineLoop(page, LinesFromOne, AcceptStep(page));
}

void RecipeSite48(Page& page) {
    page.PageText.SkipPast("<h1>USA");
    page.PageText.SkipPast("<table>");
    page.PageText.SkipPast("<tr>");
    page.PageText.SkipPast(">");  // the end of the first cell's tag
    page.PageText.CutBefore("<td");
    page.PageText.CutBefore("Elite");
    LineLoop(page, Lines, AcceptStep(page));
}

void RecipeSite53(Page& page) {
    LineLoop(page, Lines, AcceptStep(page));
}

}  // namespace Parse
