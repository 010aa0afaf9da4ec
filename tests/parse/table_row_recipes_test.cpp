// Sites 1, 2, 6, 7, 8, 9 and 23: table rows with the address in one cell or in an address cell and
// a port cell.
#include "parse/table_row_recipes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/recipes.h"
#include "support/fake_sink.h"
#include "support/recipe_cases.h"

namespace Parse {
namespace {

using Items = std::vector<std::string>;
using TestSupport::ExpectRecipeCases;
using TestSupport::PageBench;
using TestSupport::RecipeCase;

// The site 2 header. Rows before it are skipped; when it is missing, every row on the page is
// read.
const std::string Site2Head = "<tr><td>IP</td><td>Port</td><td>Last Test</td></tr>\n";
// The two site 2 row markers differ only in class. Pages with either kind alone, or both mixed,
// are read in page order.
const std::string KindA = "<tr bgcolor=\"#ffffff\" class=\"proxy_text\" height=10>";
const std::string KindB = "<tr bgcolor=\"#ffffff\" class=\"text\" height=10>";

// An address cell, a port cell, and a third cell whose text holds a space and a colon. No item
// comes from that third cell.
std::string Site2Row(const std::string& kind, const std::string& ip, const std::string& port) {
    return kind + "<td>" + ip + "</td><td>" + port + "</td><td>12:40 today</td></tr>\n";
}

// For sites 6 and 7, the address cell is found by its align="left" height=17 opening; a plain <td>
// yields nothing. The port comes from the following cell, whose attributes may differ.
std::string FixedRow(const std::string& ip, const std::string& port) {
    return "<tr><td align=\"left\" height=17>" + ip + "</td><td align=\"center\" height=17>" + port +
           "</td><td align=\"center\" height=17>HTTP</td></tr>\n";
}

// The two site 9 row colours. Reading starts at the first row of either colour, and rows before it
// are skipped.
const std::string Row9A = "<tr bgcolor=\"#F5F5F5\">";
const std::string Row9B = "<tr bgcolor=\"#FFFFFF\">";

// The item sits alone in a class="ip" cell. In the link case, the text between the first "> and
// the next < is empty, so nothing is found.
std::string Site9Row(const std::string& marker, const std::string& item) {
    return marker + "<td class=\"ip\">" + item + "</td><td>HTTP</td></tr>\n";
}

// Site 23 joins the class="ip" cell with the cell after it. A port with a leading space is
// refused, not trimmed.
std::string Site23Row(const std::string& ip, const std::string& port) {
    return "<tr><td class=\"ip\">" + ip + "</td><td>" + port + "</td></tr>\n";
}

TEST(TableRowRecipesTest, Site1OneCellPerRow) {
    // Site 1 reads from this header to the next </table>; with neither marker on the page, it
    // reads the whole page. An &# entity right before the colon is cut out of the cell, with or
    // without its semicolon.
    const std::string head = "<table><tr><td>IP:Port</td><td>Type</td></tr>\n";
    // Cells that fail as an address, such as "n/a" or "1.2.3:80", are skipped and the rows after
    // them are still read. Text after a space in a cell is dropped.
    const RecipeCase cases[] = {
        {"entity colons",
         1,
         head + "<tr><td>1.2.3.4&#30:80</td><td>anon ymous</td></tr>\n<tr><td>5.6.7.8&#28:81</td><td>x "
                "y</td></tr>\n</table>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"an entity before the colon is cut out",
         1,
         head + "<tr><td>1.2.3.4&#12;:80</td></tr> </table>",
         {"1.2.3.4:80"}},
        {"a plain colon", 1, head + "<tr><td>1.2.3.4:80</td></tr> </table>", {"1.2.3.4:80"}},
        {"a space inside the cell ends it",
         1,
         head + "<tr><td>1.2.3.4:8080 new</td></tr><tr><td>5.6.7.8:81</td></tr> </table>",
         {"1.2.3.4:8080", "5.6.7.8:81"}},
        {"cells that are no address are passed over",
         1,
         head + "<tr><td>n/a</td></tr><tr><td>1.2.3:80</td></tr><tr><td>5.6.7.8:81</td></tr> </table>",
         {"5.6.7.8:81"}},
        {"rows after the table are not read",
         1,
         head + "<tr><td>1.2.3.4:80</td></tr> </table><tr><td>5.6.7.8:81</td></tr> ",
         {"1.2.3.4:80"}},
        {"rows before the header are not read",
         1,
         "<tr><td>9.9.9.9:80</td></tr> " + head + "<tr><td>1.2.3.4:80</td></tr> ",
         {"1.2.3.4:80"}},
        {"without the narrowing markers the whole page is read",
         1,
         "<tr><td>1.2.3.4:80</td></tr> <tr><td>5.6.7.8:81</td></tr> ",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        // Once: no space after the last cell made its end -1 and lost it.
        {"the last row is read with no space after it",
         1,
         "<table><tr><td>IP:Port</td></tr><tr><td>1.2.3.4:80</td></tr><tr><td>5.6.7.8:81</td></tr></table>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"empty page", 1, "", {}},
    };
    ExpectRecipeCases(cases);
}

// Site 2 joins the first cell after a row marker (the address) with the next cell (the port). A
// missing port cell yields the address and a bare colon. A port that is not a number drops the
// row.
TEST(TableRowRecipesTest, Site2AddressAndPortCellsInTwoKindsOfRow) {
    const RecipeCase cases[] = {
        {"both kinds of row",
         2,
         Site2Head + Site2Row(KindB, "1.2.3.4", "80") + Site2Row(KindA, "5.6.7.8", "81") +
             Site2Row(KindB, "9.8.7.6", "3128"),
         {"1.2.3.4:80", "5.6.7.8:81", "9.8.7.6:3128"}},
        // Once: a page without rows of the "text" kind yielded nothing.
        {"rows of the proxy_text kind only",
         2,
         Site2Head + Site2Row(KindA, "1.2.3.4", "80") + Site2Row(KindA, "5.6.7.8", "81"),
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"rows of the text kind only", 2, Site2Head + Site2Row(KindB, "1.2.3.4", "80"), {"1.2.3.4:80"}},
        {"rows before the header are not read",
         2,
         Site2Row(KindB, "9.9.9.9", "80") + Site2Head + Site2Row(KindB, "1.2.3.4", "80"),
         {"1.2.3.4:80"}},
        {"without the header every row is read",
         2,
         Site2Row(KindB, "9.9.9.9", "80") + Site2Row(KindA, "1.2.3.4", "80"),
         {"9.9.9.9:80", "1.2.3.4:80"}},
        {"a row without its port cell gives the address and a colon",
         2,
         Site2Head + KindB + "<td>1.2.3.4</td></tr>",
         {"1.2.3.4:"}},
        {"a bad port is passed over",
         2,
         Site2Head + Site2Row(KindB, "1.2.3.4", "n/a") + Site2Row(KindA, "5.6.7.8", "81"),
         {"5.6.7.8:81"}},
        {"no space after the last row",
         2,
         Site2Head + KindB + "<td>1.2.3.4</td><td>80</td></tr>" + KindA + "<td>5.6.7.8</td><td>81</td></tr>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
    };
    ExpectRecipeCases(cases);
}

// Sites 6 to 8 each join an address cell with the port cell after it.
TEST(TableRowRecipesTest, Sites6To8JoinAnAddressCellAndAPortCell) {
    const std::string cellsHead = "<tr class=\"head\"><td>#</td><td>IP</td><td>Port</td></tr>\n";
    // The site 8 row marker. The "no space after the last row" case omits onmouseover, so the
    // marker need not carry that attribute.
    const std::string cells = "<tr class=\"cells\" onmouseover=\"hi()\">";
    // A vector, since the cases are built in a loop instead of listed.
    std::vector<RecipeCase> cases;
    // Sites 6 and 7 get the same four cases, so both recipes are held to one format.
    for (int site : {6, 7}) {
        cases.push_back({"address and port",
                         site,
                         FixedRow("1.2.3.4", "80") + FixedRow("5.6.7.8", "8080"),
                         {"1.2.3.4:80", "5.6.7.8:8080"}});
        cases.push_back({"a missing port cell gives the address and a colon",
                         site,
                         "<tr><td align=\"left\" height=17>1.2.3.4</td></tr></table>",
                         {"1.2.3.4:"}});
        // Once: a cell with no space anywhere after it lost its end (the port, or the row).
        cases.push_back({"no space after the last port cell",
                         site,
                         "<td align=\"left\" height=17>1.2.3.4</td><td height=17>80</td>"
                         "<td align=\"left\" height=17>5.6.7.8</td><td height=17>81</td>",
                         {"1.2.3.4:80", "5.6.7.8:81"}});
        // Cells without the height=17 attributes are not taken as address cells.
        cases.push_back({"no row marker", site, "<td>1.2.3.4</td><td>80</td>", {}});
    }
    // Site 8 passes over the first (row number) cell and reads the second and third as address and
    // port.
    cases.push_back({"the first cell is passed over",
                     8,
                     cellsHead + cells + "<td>1</td><td>1.2.3.4</td><td>80</td><td>HTTP</td></tr>\n" + cells +
                         "<td>2</td><td>5.6.7.8</td><td>8080</td><td>HTTP</td></tr>\n",
                     {"1.2.3.4:80", "5.6.7.8:8080"}});
    cases.push_back({"a missing port cell gives the address and a colon",
                     8,
                     cells + "<td>1</td><td>1.2.3.4</td></tr>",
                     {"1.2.3.4:"}});
    cases.push_back({"no space after the last row",
                     8,
                     "<tr class=\"cells\"><td>1</td><td>1.2.3.4</td><td>80</td></tr>"
                     "<tr class=\"cells\"><td>2</td><td>5.6.7.8</td><td>81</td></tr>",
                     {"1.2.3.4:80", "5.6.7.8:81"}});
    // An address with three parts fails the check, and only its row is dropped.
    cases.push_back(
        {"a bad address cell is passed over",
         8,
         cells + "<td>1</td><td>1.2.3</td><td>80</td></tr>" + cells + "<td>2</td><td>5.6.7.8</td><td>81</td></tr>",
         {"5.6.7.8:81"}});
    ExpectRecipeCases(cases);
}

// Site 9 takes one address:port cell from rows of either colour, in any order or count.
TEST(TableRowRecipesTest, Site9OneCellInRowsOfTwoColours) {
    const RecipeCase cases[] = {
        {"alternating rows",
         9,
         Site9Row(Row9A, "1.2.3.4:80") + Site9Row(Row9B, "5.6.7.8:81") + Site9Row(Row9A, "9.8.7.6:3128") +
             Site9Row(Row9B, "6.5.4.3:8080"),
         {"1.2.3.4:80", "5.6.7.8:81", "9.8.7.6:3128", "6.5.4.3:8080"}},
        // Once: the last row of a page with an odd number of rows was lost, and a page of one
        // colour yielded at most its first row.
        {"an odd number of rows",
         9,
         Site9Row(Row9A, "1.2.3.4:80") + Site9Row(Row9B, "5.6.7.8:81") + Site9Row(Row9A, "9.8.7.6:3128"),
         {"1.2.3.4:80", "5.6.7.8:81", "9.8.7.6:3128"}},
        {"rows of one colour",
         9,
         Site9Row(Row9A, "1.2.3.4:80") + Site9Row(Row9A, "5.6.7.8:81"),
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"without the first colour the rows of the other are read",
         9,
         Site9Row(Row9B, "1.2.3.4:80") + Site9Row(Row9B, "5.6.7.8:81"),
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"the candidate runs from the first quote and > to the next <",
         9,
         Row9A + "<td class=\"ip\"><a href=\"/ip\">1.2.3.4:80</a></td></tr>",
         {}},
        {"a space ends the candidate", 9, Site9Row(Row9A, "1.2.3.4:80 (new)"), {"1.2.3.4:80"}},
        {"rows before the first coloured row are not read",
         9,
         "<tr class=\"x\"><td class=\"ip\">9.9.9.9:80</td></tr>" + Site9Row(Row9A, "1.2.3.4:80"),
         {"1.2.3.4:80"}},
    };
    ExpectRecipeCases(cases);
}

TEST(TableRowRecipesTest, Site23CellPairsOfTheListTable) {
    // A menu table before the list. Its cells are not read, since reading starts at the list
    // table.
    const std::string before = "<table width=\"760\"><tr><th>menu</th></tr><tr><td>home</td></tr>";
    // This opening closes the menu table and starts the list table, whose head has IP and Port
    // cells. Reading runs from here to this table's own </table>.
    const std::string open = "</table><table cellspacing=\"1\"><tr><th>IP</th><th>Port</th></tr>\n";
    const std::string after = "</table><table><tr><td>9.9.9.9</td><td>80</td></tr></table>";
    const RecipeCase cases[] = {
        {"the list table only",
         23,
         before + open + Site23Row("1.2.3.4", "80") + Site23Row("5.6.7.8", "8080") + after,
         {"1.2.3.4:80", "5.6.7.8:8080"}},
        // Once: the table's end was searched from the list's position in the whole page, so a
        // page that starts with the list table lost every row.
        {"a page that starts with the list table", 23, open + Site23Row("1.2.3.4", "80") + after, {"1.2.3.4:80"}},
        {"a short table after a long head ends at its own end",
         23,
         std::string(400, ' ') + before + open + Site23Row("1.2.3.4", "80") + after,
         {"1.2.3.4:80"}},
        {"without the marker the page is not narrowed",
         23,
         Site23Row("1.2.3.4", "80") + Site23Row("5.6.7.8", "81"),
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"without its port cell the last address is not read",
         23,
         open + Site23Row("1.2.3.4", "80") + "<tr><td>5.6.7.8</td></tr></table>",
         {"1.2.3.4:80"}},
        {"a bad port is passed over",
         23,
         open + Site23Row("1.2.3.4", "-") + Site23Row("5.6.7.8", "81"),
         {"5.6.7.8:81"}},
        {"spaces do not end cells", 23, open + Site23Row("1.2.3.4", " 80") + "</table>", {}},
    };
    ExpectRecipeCases(cases);
}

TEST(TableRowRecipesTest, DuplicatesAndExclusionsAreCountedNotListed) {
    PageBench bench(Site2Head + Site2Row(KindB, "1.2.3.4", "80") + Site2Row(KindA, "1.2.3.4", "80") +
                    Site2Row(KindB, "6.1.2.3", "80") + Site2Row(KindA, "1.2.3", "80"));
    bench.Exclude("6.[0-255].[0-255].[0-255] excluded\n");
    FindRecipe(2)(bench.page);
    EXPECT_EQ(bench.sink.NewItems(), Items{"1.2.3.4:80"});
    // PageCount counts only the one item passed on as new.
    EXPECT_EQ(bench.page.PageCount, 1);
    EXPECT_EQ(bench.page.ValidCount, 3);
}

TEST(TableRowRecipesTest, ThePageCapEndsTheRows) {
    // A header row, then site 8 rows whose first cell holds i, so the address is in the second
    // cell.
    std::string site8 = "<tr class=\"head\"><td>IP</td></tr>";
    std::string site9;
    for (int i = 0; i < PageItemCap + 50; ++i) {
        const std::string ip = "1.2." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        site8 += "<tr class=\"cells\"><td>" + std::to_string(i) + "</td><td>" + ip + "</td><td>80</td></tr>\n";
        // The two colours alternate, so both site 9 row markers are exercised across all
        // PageItemCap + 50 rows.
        site9 += Site9Row(i % 2 == 0 ? Row9A : Row9B, ip + ":80");
    }
    for (const auto& [site, text] : {std::pair{8, site8}, std::pair{9, site9}}) {
        PageBench bench(text);
        FindRecipe(site)(bench.page);
        EXPECT_EQ(bench.page.PageCount, PageItemCap) << site;
        // ValidCount also stops at the cap, so no row past it is checked.
        EXPECT_EQ(bench.page.ValidCount, PageItemCap) << site;
        EXPECT_EQ(bench.sink.NewItems().back(), "1.2.7.207:80") << site;  // the 2000th
    }
}

TEST(TableRowRecipesTest, TheRecipeTableHoldsTheSites) {
    // Checks that each site in this file is registered in FindRecipe's table under its own number.
    const std::pair<int, Recipe> sites[] = {{1, RecipeSite1}, {2, RecipeSite2}, {6, RecipeSite6},  {7, RecipeSite7},
                                            {8, RecipeSite8}, {9, RecipeSite9}, {23, RecipeSite23}};
    for (const auto& [site, recipe] : sites) {
        EXPECT_EQ(FindRecipe(site), recipe) << site;
    }
}

}  // namespace
}  // namespace Parse
