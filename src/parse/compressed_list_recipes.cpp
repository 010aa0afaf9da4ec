// Sites 55 and 56: every tab-separated column of every line is a row of its own; columns that
// are not addresses fail the tests and are not counted.
#include "parse/compressed_list_recipes.h"

#include "parse/acceptance.h"
#include "parse/page.h"
#include "parse/row_loops.h"

namespace Parse {
namespace {

// The reserve list is worked on in full up to this length (a text of 8001 to 100000 characters
// stays whole too); a longer one is cut there, which bounds the work spent on it.
constexpr long ReserveCutLength = 100000;
constexpr int ReserveCap = 5000;

constexpr LineRule ListLines{.delimiter = LineDelimiter::Tab, .trim = RemainderTrim::Left};

// Keeps the first `length` characters of a longer text, then only the whole lines among them:
// the line that the cut runs through would give a shortened address (a port of "8" from "8080").
// A line whose line end comes right at the cut is whole and stays.
void CutToWholeLines(PageText& text, long length) {
    const char atCut = text.View()[static_cast<std::size_t>(length)];
    text.KeepLeft(length);
    if (atCut != '\n' && atCut != '\r') {
        text.KeepLeft(text.ReverseFind("\n") + 1);
    }
}

// Drops the first line with its LF; a text without LF is all first line.
void DropFirstLine(PageText& text) {
    const long lineFeed = text.Find("\n");
    text.KeepMid(lineFeed < 0 ? text.Length() : lineFeed + 1);
}

}  // namespace

void RecipeSite55(Page& page) {
    if (page.PageText.Length() > ReserveCutLength) {
        CutToWholeLines(page.PageText, ReserveCutLength);
    }
    DropFirstLine(page.PageText);
    LineRule rule = ListLines;
    rule.rowCap = ReserveCap;
    LineLoop(page, rule, [&page](std::string& item) {
        AcceptReserve(page, item);
        return true;
    });
}

void RecipeSite56(Page& page) {
    LineLoop(page, ListLines, AcceptStep(page));
}

}  // namespace Parse
