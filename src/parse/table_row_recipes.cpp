// Table rows of sites 1 to 23. Sites 2, 6, 7 and 8 share one loop that joins an address cell
// and a port cell (the rows of CellPairLoop differ only in where a row starts and how its cells
// open); site 1 reads one cell per row without cutting the page, site 9 one cell per row between
// two kinds of row, and site 23 reads its cells in pairs with no row marker at all.
#include "parse/table_row_recipes.h"

#include <array>
#include <optional>
#include <utility>

#include "parse/acceptance.h"
#include "parse/page.h"
#include "parse/primitives.h"

namespace Parse {
namespace {

constexpr std::string_view CellEnd = "</td>";

// The first space in [from, close): a space after the close cannot end the field, so the search
// stops there and a row never scans the rest of the page.
long SpaceBefore(std::string_view text, long from, long close) {
    if (from < 0 || close < 0 || from >= close) {
        return -1;
    }
    const std::size_t at = text.substr(0, static_cast<std::size_t>(close)).find(' ', static_cast<std::size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

// The row starts just after the earliest of its markers that occurs; the loop ends only when
// none does, so a page with rows of one kind only is read as well. Each marker's last hit is
// remembered (the loop only cuts the front of the text, on one buffer), so a marker missing
// from the rest of the page is not searched for again row after row.
template <std::size_t N>
RowStart AfterEarliestOf(const std::array<std::string_view, N>& markers) {
    struct Hit {
        const char* at = nullptr;  // where the marker was last found; null before the first search
        bool absent = false;       // not in the rest of the text
    };
    return [&markers, hits = std::array<Hit, N>{}](const PageText& text) mutable {
        const std::string_view view = text.View();
        long start = -1;
        long length = 0;
        for (std::size_t i = 0; i < N; ++i) {
            Hit& hit = hits[i];
            if (!hit.absent && (hit.at == nullptr || hit.at < view.data())) {
                const long at = text.Find(markers[i]);
                hit.absent = at < 0;
                hit.at = at < 0 ? nullptr : view.data() + at;
            }
            if (hit.absent) {
                continue;
            }
            const long at = hit.at - view.data();
            if (start < 0 || at < start) {
                start = at;
                length = static_cast<long>(markers[i].size());
            }
        }
        return start < 0 ? -1 : start + length;
    };
}

// ---- site 1 ----

constexpr SpanRule Site1Cells{
    .open = "<tr><td>", .close = CellEnd, .guard = SpaceGuardRule{10}, .next = SpanNext::AfterClose};

// The colon is written as an entity; the text from any other entity up to the colon is noise.
bool AcceptSite1Cell(Page& page, std::string& item) {
    ReplaceAll(item, "&#28:", ":");
    ReplaceAll(item, "&#30:", ":");
    const long entity = Find(item, "&#");
    const long colon = Find(item, ":");
    if (entity >= 0 && colon >= 0) {
        item = Left(item, entity) + Mid(item, colon);
    }
    return AcceptItem(page, item);
}

// ---- site 2 ----

constexpr std::array<std::string_view, 2> Site2Rows{
    "<tr bgcolor=\"#ffffff\" class=\"proxy_text\" height=10>",
    "<tr bgcolor=\"#ffffff\" class=\"text\" height=10>",
};

// ---- sites 6 and 7 ----

constexpr std::string_view FixedHeightCell = "<td align=\"left\" height=17>";

// The row is entered on the last character of its marker, the ">" that opens the address.
long AtFixedHeightCell(const PageText& text) {
    const long x = text.Find(FixedHeightCell);
    return x < 0 ? -1 : x + static_cast<long>(FixedHeightCell.size()) - 1;
}

// ---- site 8 ----

constexpr std::string_view ClassCellsRow = "<tr class=\"cells\"";

// ---- site 9 ----

constexpr std::array<std::string_view, 2> Site9Rows{
    "<tr bgcolor=\"#F5F5F5\">",
    "<tr bgcolor=\"#FFFFFF\">",
};

std::optional<RowRead> ReadSite9Row(PageText& text) {
    Cell cell = CellField(text, "\">", "<", 0);
    if (!cell.Valid()) {
        return std::nullopt;
    }
    return RowRead{std::move(cell.text)};
}

// ---- site 23 ----

constexpr std::string_view TableEnd = "</table>";
constexpr std::string_view Site23Table = "</table><table cellspacing=";

// The text of the next "<td ...>" cell and the page cut behind it; nothing when there is none.
std::optional<std::string> TakeSite23Cell(PageText& text) {
    const long g = text.FindFrom(">", text.Find("<td"));
    const long v = text.FindFrom(CellEnd, g);
    if (!IsField(g, v)) {
        return std::nullopt;
    }
    std::string cell = text.Substring(g + 1, v - g - 1);
    text.KeepMid(v + static_cast<long>(CellEnd.size()));
    text.TrimLeft();
    return cell;
}

std::optional<RowRead> ReadSite23Row(PageText& text) {
    std::optional<std::string> address = TakeSite23Cell(text);
    if (!address) {
        return std::nullopt;
    }
    std::optional<std::string> port = TakeSite23Cell(text);
    if (!port) {
        return std::nullopt;
    }
    return RowRead{JoinIpPort(*address, *port)};
}

}  // namespace

Cell CellField(const PageText& text, std::string_view open, std::string_view close, long s0) {
    Cell cell;
    cell.p = text.FindFrom(open, s0);
    const long closeAt = text.FindFrom(close, cell.p);
    cell.q = GuardedEnd(SpaceBefore(text.View(), cell.p + 10, closeAt), closeAt);
    if (cell.Valid()) {
        const long from = cell.p + static_cast<long>(open.size());
        cell.text = text.Substring(from, cell.q - from);
    }
    return cell;
}

void CellPairLoop(Page& page, const CellPairRule& rule) {
    const RowReader read = [&rule](PageText& text) -> std::optional<RowRead> {
        const Cell address = CellField(text, rule.addressOpen, rule.addressClose, 0);
        if (!address.Valid()) {
            return std::nullopt;
        }
        const Cell port = CellField(text, rule.portOpen, CellEnd, address.q);
        return RowRead{JoinIpPort(address.text, port.text)};
    };
    // The join always holds a colon, so the acceptance starts at the address test.
    RowLoop(page, rule.start, read, [&page](std::string& item) { return AcceptJoinedItem(page, item); });
}

RowStart AfterFirstCell(std::string_view rowMarker) {
    return [rowMarker](const PageText& text) {
        const long c = text.Find(rowMarker);
        if (c < 0) {
            return -1L;
        }
        const long y = text.FindFrom(CellEnd, c);
        return (y > c ? y : c) + static_cast<long>(CellEnd.size());
    };
}

void RecipeSite1(Page& page) {
    page.PageText.SkipTo(":Port</td>");
    page.PageText.CutBefore(TableEnd);
    SpanLoop(page, Site1Cells, [&page](std::string& item) { return AcceptSite1Cell(page, item); });
}

void RecipeSite2(Page& page) {
    page.PageText.SkipTo("<td>Last Test</td");
    CellPairLoop(page, {AfterEarliestOf(Site2Rows), "<td>", CellEnd, "<td>"});
}

void RecipeSite6(Page& page) {
    page.PageText.SkipTo(FixedHeightCell);
    CellPairLoop(page, {AtFixedHeightCell, ">", "<", "=17>"});
}

// The same pages as site 6.
void RecipeSite7(Page& page) {
    RecipeSite6(page);
}

void RecipeSite8(Page& page) {
    page.PageText.SkipTo(ClassCellsRow);
    CellPairLoop(page, {AfterFirstCell(ClassCellsRow), ">", "<", "<td>"});
}

void RecipeSite9(Page& page) {
    page.PageText.SkipTo(Site9Rows[0]);
    RowLoop(page, AfterEarliestOf(Site9Rows), ReadSite9Row, AcceptStep(page));
}

// The list is the table that opens right after another one closes; it ends at the next
// "</table>" after the one of its marker, however much text came before it.
void RecipeSite23(Page& page) {
    PageText& text = page.PageText;
    const long c = text.Find(Site23Table);
    if (c >= 0) {
        text.KeepMid(c);
        const long r = text.FindFrom(TableEnd, static_cast<long>(TableEnd.size()));
        if (r >= 0) {
            text.KeepLeft(r);
        }
    }
    RowLoop(
        page, [](const PageText& rest) { return rest.Find("<td"); }, ReadSite23Row,
        [&page](std::string& item) { return AcceptJoinedItem(page, item); });
}

}  // namespace Parse
