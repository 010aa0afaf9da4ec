// Table rows of sites 30 to 54. All but site 37 read one field per row with RowLoop and differ
// only in data: where the field opens, the one or two searches that find its end, how far the
// page is cut behind it and how two cells become one item. Site 37 joins an address cell and a
// port cell with the loop it shares with site 8.
#include "parse/table_row_recipes_late.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "parse/acceptance.h"
#include "parse/page.h"
#include "parse/primitives.h"
#include "parse/row_loops.h"
#include "parse/table_row_recipes.h"

namespace Parse {
namespace {

// One search of the field end: marker found from the previous position plus `from`.
struct EndSearch {
    std::string_view marker;
    long from = 0;
};

struct RowField {
    std::string_view rowMarker;
    // When set, the field's open marker is searched from Find(lead) + length(lead).
    std::string_view lead;
    std::string_view open;
    long itemFrom = 0;                        // ItemText = Substring(p + itemFrom, q - p - itemFrom)
    std::array<EndSearch, 2> end;             // q from p, then (when a second marker is given) from q
    long cutAfter = 0;                        // PageText = Mid(q + cutAfter) behind the field
    std::array<std::string_view, 2> replace;  // ReplaceAll(replace[0], replace[1]) on ItemText
};

// Two cells joined by the colon that replaces the cell boundary.
constexpr std::array<std::string_view, 2> CellsToColon{"</td><td>", ":"};

constexpr RowField Site30Row{"<tr ", "</td>", ">", 1, {{{"<", 0}}}, 1, {}};
constexpr RowField Site33Row{"<tr ", {}, "<b>", 3, {{{"</b>", 0}}}, 4, {}};
constexpr RowField Site39Row{"<tr", {}, "<td>", 4, {{{"</td>", 0}}}, 4, {}};
constexpr RowField Site41Row{"<tr", {}, "<tr><td>", 8, {{{"</td></tr>", 0}}}, 10, CellsToColon};
constexpr RowField Site43Row{"<td nowrap>", {}, "<td nowrap>", 11, {{{"</td>", 18}, {"</td>", 8}}}, 2, CellsToColon};
constexpr RowField Site46Row{"<td>", {}, "<td>", 4, {{{"</td>", 11}, {"</td>", 11}}}, 2, CellsToColon};
constexpr RowField Site47Row{"<tr>", {}, "<td>", 4, {{{"</td>", 11}, {"</td>", 11}}}, 2, CellsToColon};
constexpr RowField Site49Row{"<tr>", {}, "<td>", 4, {{{"<td>", 11}}}, 2, {}};
constexpr RowField Site50Row{"<tr>", "<td>", ">", 1, {{{"<", 10}}}, 2, {}};
constexpr RowField Site54Row{"<tr>", {}, "<td>", 4, {{{"</td>", 11}}}, 2, {"&#30", ""}};

// Reads the row's field at the front of the text and cuts the text behind it. The loop goes on
// while text remains after the cut (not while the field's end, a position in the uncut text, is
// below the cut text's length, which ended long rows' tables early).
std::optional<RowRead> ReadField(const RowField& field, PageText& text) {
    const long from = field.lead.empty() ? 0 : text.Find(field.lead) + static_cast<long>(field.lead.size());
    const long p = text.FindFrom(field.open, from);
    long q = text.FindFrom(field.end[0].marker, p + field.end[0].from);
    if (!field.end[1].marker.empty()) {
        q = text.FindFrom(field.end[1].marker, q + field.end[1].from);
    }
    if (!IsField(p, q)) {
        return std::nullopt;
    }
    RowRead row{text.Substring(p + field.itemFrom, q - p - field.itemFrom)};
    if (!field.replace[0].empty()) {
        ReplaceAll(row.item, field.replace[0], field.replace[1]);
    }
    text.KeepMid(q + field.cutAfter);
    return row;
}

void TableRows(Page& page, const RowField& field) {
    RowLoop(
        page, field.rowMarker, 0, [&field](PageText& text) { return ReadField(field, text); }, AcceptStep(page));
}

void PercentDecodePage(Page& page) {
    page.PageText.Assign(PercentDecode(page.PageText.View()));
}

void DropLineEnds(Page& page) {
    page.PageText.ReplaceAll("\r", "");
    page.PageText.ReplaceAll("\n", "");
}

constexpr std::string_view ScriptedTable = "eval(unescape('";
constexpr std::string_view TableEnd = "</table>";
constexpr std::string_view Site37Row = "<tr class=\"cells\" id=\"tr";

}  // namespace

void RecipeSite30(Page& page) {
    page.PageText.SkipTo("Last Update");
    page.PageText.CutBefore(TableEnd);
    TableRows(page, Site30Row);
}

void RecipeSite33(Page& page) {
    page.PageText.SkipTo("Proxy IP:Port");
    page.PageText.CutBefore(TableEnd);
    TableRows(page, Site33Row);
}

// The row's ip and port cells follow its first cell; the next row is searched from the front of
// the text, as on site 8's pages.
void RecipeSite37(Page& page) {
    page.PageText.SkipTo(Site37Row);
    CellPairLoop(page, {AfterFirstCell(Site37Row), ">", "<", "<td>"});
}

void RecipeSite39(Page& page) {
    page.PageText.SkipTo("Whois");
    page.PageText.CutBefore(TableEnd);
    TableRows(page, Site39Row);
}

void RecipeSite41(Page& page) {
    page.PageText.SkipTo(ScriptedTable);
    page.PageText.CutBefore(TableEnd);
    DropLineEnds(page);
    TableRows(page, Site41Row);
}

void RecipeSite43(Page& page) {
    page.PageText.SkipTo("<td nowrap>");
    page.PageText.CutBefore(TableEnd);
    DropLineEnds(page);
    TableRows(page, Site43Row);
}

void RecipeSite46(Page& page) {
    page.PageText.SkipTo("<table ");
    page.PageText.SkipTo("</tr>");
    page.PageText.CutBefore(TableEnd);
    TableRows(page, Site46Row);
}

void RecipeSite47(Page& page) {
    page.PageText.SkipTo(ScriptedTable);
    PercentDecodePage(page);
    page.PageText.CutBefore(TableEnd);
    TableRows(page, Site47Row);
}

void RecipeSite49(Page& page) {
    page.PageText.SkipTo("</thead>");
    PercentDecodePage(page);
    page.PageText.CutBefore(TableEnd);
    TableRows(page, Site49Row);
}

void RecipeSite50(Page& page) {
    page.PageText.SkipTo("Organization");
    page.PageText.SkipPast("<tr");
    PercentDecodePage(page);
    page.PageText.CutBefore("</TABLE>");
    TableRows(page, Site50Row);
}

// The cells are escaped twice; the header row goes between the two decodings.
void RecipeSite54(Page& page) {
    page.PageText.SkipTo("<table>");
    PercentDecodePage(page);
    page.PageText.SkipPast("<tr>");
    PercentDecodePage(page);
    page.PageText.CutBefore(TableEnd);
    TableRows(page, Site54Row);
}

}  // namespace Parse
