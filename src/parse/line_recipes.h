// The recipes of the sites whose pages carry their list as lines of text or as runs of text
// between HTML line breaks (sites 3, 4, 10, 12, 16, 18, 20, 21, 22, 24, 25, 27 and 28), and
// the break-marker row loop that other line lists use as well.
#pragma once

#include <string_view>

#include "parse/row_loops.h"

namespace Parse {

struct Page;

// Rows end at the break marker, which is dropped; PageText is trimmed at the left before each
// row and the step gets the row trimmed. The text after the last marker is the last row, and
// an empty row (two markers in a row) is passed over without being a candidate.
void BreakLoop(Page& page, std::string_view breakMarker, const RowStep& step);

void RecipeSite3(Page& page);
void RecipeSite4(Page& page);
void RecipeSite10(Page& page);
void RecipeSite12(Page& page);
void RecipeSite16(Page& page);
void RecipeSite18(Page& page);
void RecipeSite20(Page& page);
void RecipeSite21(Page& page);
void RecipeSite22(Page& page);
void RecipeSite24(Page& page);
void RecipeSite25(Page& page);
void RecipeSite27(Page& page);
void RecipeSite28(Page& page);

}  // namespace Parse
