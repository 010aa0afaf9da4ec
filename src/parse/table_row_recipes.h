// The recipes of the sites whose lists are rows of an HTML table with the address in one cell, or
// the address and the port in two cells that are joined (sites 1, 2, 6, 7, 8, 9 and 23), and the
// cell rules they share with the later table sites.
#pragma once

#include <string>
#include <string_view>

#include "parse/row_loops.h"

namespace Parse {

struct Page;

void RecipeSite1(Page& page);
void RecipeSite2(Page& page);
void RecipeSite6(Page& page);
void RecipeSite7(Page& page);
void RecipeSite8(Page& page);
void RecipeSite9(Page& page);
void RecipeSite23(Page& page);

// A cell read by CellField: from the open marker at p to its end q.
struct Cell {
    long p = -1;
    long q = -1;  // the close marker, or an earlier space
    std::string text;

    [[nodiscard]] bool Valid() const { return IsField(p, q); }
};

// The field rule of the table rows: p = FindFrom(open, s0), q = FindFrom(close, p), ended early
// by a space found from p + 10 (SpaceGuard). A row whose cell has no space after it keeps its
// close marker, so the last row of a table is read like the others. The text is the cell
// between the open marker and q; empty when the cell is not valid.
[[nodiscard]] Cell CellField(const PageText& text, std::string_view open, std::string_view close, long s0);

// Two cells joined by JoinIpPort: the address cell at the front of the row, then the port cell
// that opens after it. A missing port cell gives the address followed by ":".
struct CellPairRule {
    RowStart start;  // where a row's address cell begins; -1 when no row follows
    std::string_view addressOpen;
    std::string_view addressClose;
    std::string_view portOpen;  // the port cell closes at "</td>"
};
void CellPairLoop(Page& page, const CellPairRule& rule);

// Where the row begins after its first cell: the "</td>" that follows the row marker (just after
// the marker when no "</td>" follows), plus the length of "</td>".
[[nodiscard]] RowStart AfterFirstCell(std::string_view rowMarker);

}  // namespace Parse
