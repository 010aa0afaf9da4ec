// Sites 30 to 54: tables read one row at a time with the page cut behind each row; site 37 joins
// an ip cell and a port cell.
#include "parse/table_row_recipes_late.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Every character as a lower-case percent escape, as the scripted tables are written.
std::string Escaped(const std::string& text) {
    // Lower-case hex digits, so each byte becomes '%' plus two lower-case digits: '<' (60) gives
    // high nibble 3 and low nibble 12, so "%3c". The site 47 case below expects upper-case escapes
    // to yield nothing, so the case of these digits matters.
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    // The byte is taken as unsigned char, so a byte above 127 shifts to a high nibble from 8 to 15
    // instead of a negative index into Hex.
    for (unsigned char c : text) {
        out += '%';
        out += Hex[c >> 4];
        out += Hex[c & 15];
    }
    return out;
}

// A site 33 row puts the item in a <b> inside the first cell. The optional lead text goes before
// the <b>, so a case can lengthen the row without changing the item; the long-row case puts 120
// 'x' there.
std::string Site33Row(const std::string& item, const std::string& lead = "") {
    return "<tr class=\"r\"><td>" + lead + "<b>" + item + "</b></td><td>HTTP</td></tr>\n";
}

// A site 37 data row is marked by id "tr" plus n. Its first cell repeats n, then come the ip, port
// and protocol cells. The "no row marker" case drops the id and expects nothing.
std::string Site37Row(int n, const std::string& ip, const std::string& port) {
    const std::string id = std::to_string(n);
    return "<tr class=\"cells\" id=\"tr" + id + "\"><td>" + id + "</td><td>" + ip + "</td><td>" + port +
           "</td><td>HTTP</td></tr>\n";
}

// A bare two-cell row with no attributes and no line end. Sites 41, 46 and 47 share it, and their
// recipes join its ip and port with a colon.
std::string PairRow(const std::string& ip, const std::string& port) {
    return "<tr><td>" + ip + "</td><td>" + port + "</td></tr>";
}

// Each case gives a behaviour name, the site number that picks the recipe, the page text, and the
// items expected in page order.
TEST(TableRowRecipesLateTest, OneFieldPerRow) {
    // Site 30 takes the second cell of each row after this head, up to the first </table>. The
    // cell's class attribute makes no difference: both rows of the first case are read.
    const std::string site30Head = "<table><tr class=\"h\"><th>No</th><th>Proxy</th><th>Last Update</th></tr>\n";
    // Site 46 reads the first two cells of each row after this head as ip and port; any further
    // cells, as in "four cells a row", are ignored.
    const std::string site46Head = "<div><table class=\"list\"><tr><th>IP</th><th>Port</th></tr>\n";
    // The opening of an eval(unescape(...)) script. Site 41 reads the table written inside it;
    // without it, site 41 reads the whole page. Site 47 decodes the lower-case escapes found after
    // it.
    const std::string scripted = "<script>eval(unescape('";
    const RecipeCase cases[] = {
        {"the second cell",
         30,
         site30Head + "<tr class=\"a\"><td>1</td><td class=\"ip\">1.2.3.4:80</td><td>x</td></tr>\n"
                      "<tr class=\"b\"><td>2</td><td>5.6.7.8:81</td><td>y</td></tr>\n</table>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"rows after the table are not read",
         30,
         site30Head +
             "<tr class=\"a\"><td>1</td><td>1.2.3.4:80</td></tr></table><tr class=\"b\"><td>2</td><td>5.6.7.8:81</td>",
         {"1.2.3.4:80"}},
        {"the bold text of each row",
         33,
         "<h2>Proxy IP:Port</h2><table>" + Site33Row("1.2.3.4:80") + Site33Row("5.6.7.8:81") + "</table>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"rows as short as they come",
         33,
         "<tr class=a><td><b>1.2.3.4:80</b></td></tr><tr class=a><td><b>5.6.7.8:81</b></td></tr>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"rows before the heading are not read",
         33,
         Site33Row("9.9.9.9:80") + "Proxy IP:Port" + Site33Row("1.2.3.4:80"),
         {"1.2.3.4:80"}},
        // Once: the loop compared the field's end in the uncut row with the length of the text
        // left after the cut, so a long row followed by a short one ended it.
        {"a long row followed by a short one",
         33,
         "Proxy IP:Port<table>" + Site33Row("1.2.3.4:80", std::string(120, 'x')) + Site33Row("5.6.7.8:81") + "</table>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a cell with spaces around the address is not trimmed",
         33,
         "Proxy IP:Port" + Site33Row(" 1.2.3.4:80") + Site33Row("5.6.7.8:81"),
         {"5.6.7.8:81"}},
        {"the first cell after the Whois head",
         39,
         "<tr><th>Proxy</th><th>Whois</th></tr><tr><td>1.2.3.4:80</td><td>Whois</td></tr>"
         "<tr><td>5.6.7.8:81</td><td>Whois</td></tr></table><tr><td>9.9.9.9:80</td></tr>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a written table with line ends inside its rows",
         41,
         scripted + "<table><tr><th>IP</th><th>Port</th></tr>\r\n<tr><td>1.2.3.4</td>\r\n<td>80</td></tr>\r\n" +
             PairRow("5.6.7.8", "81") + "</table>'))",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"without the script the whole page is read",
         41,
         PairRow("1.2.3.4", "80") + PairRow("5.6.7.8", "81"),
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"an ip cell and a port cell", 43, "<tr><td nowrap>1.2.3.4</td><td>8080</td></tr>", {"1.2.3.4:8080"}},
        {"rows over several lines",
         43,
         "<table><tr><td nowrap>1.2.3.4</td>\r\n<td>8080</td><td>HTTP</td></tr>\n"
         "<tr><td nowrap>5.6.7.8</td>\n<td>80</td><td>HTTP</td></tr></table><td nowrap>9.9.9.9</td><td>80</td>",
         {"1.2.3.4:8080", "5.6.7.8:80"}},
        {"two cells after the header row",
         46,
         site46Head + PairRow("1.2.3.4", "80") + "\n" + PairRow("5.6.7.8", "8080") + "\n</table>",
         {"1.2.3.4:80", "5.6.7.8:8080"}},
        {"four cells a row",
         46,
         site46Head + "<tr><td>1.2.3.4</td><td>80</td><td>anonymous</td><td>Germany</td></tr>"
                      "<tr><td>5.6.7.8</td><td>3128</td><td>transparent</td><td>DE</td></tr></table>",
         {"1.2.3.4:80", "5.6.7.8:3128"}},
        {"an escaped table",
         47,
         scripted +
             Escaped("<table><tr><th>IP</th></tr>" + PairRow("1.2.3.4", "80") + PairRow("5.6.7.8", "81") + "</table>") +
             "'))",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"upper-case escapes are not decoded",
         47,
         scripted + "%3Ctr%3E%3Ctd%3E1.2.3.4%3C/td%3E%3Ctd%3E80%3C/td%3E%3C/tr%3E'))",
         {}},
        {"the first cell up to the next cell",
         49,
         "<thead><tr><th>IP</th></tr></thead><tr><td>1.2.3.4%3a80<td>HTTP</tr><tr><td>%35.6.7.8:81<td>HTTP</tr></"
         "table>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a closed first cell is no address", 49, "</thead><tr><td>1.2.3.4:80</td><td>HTTP</td></tr>", {}},
        {"the text of the tag in the first cell",
         50,
         "<tr><td>Organization</td></tr><tr class=\"line\"><td></td></tr>"
         "<tr><td><a href=\"/info?ip=1\">1.2.3.4:80</a></td><td>x</td></tr>"
         "<tr><td><a href=\"/info?ip=5\">%35.6.7.8%3a81</a></td><td>x</td></tr></TABLE>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        // The row right after the head is taken as the rest of the head.
        {"the first row after the head is passed over",
         50,
         "<tr><td>Organization</td></tr><tr><td><a href=x>1.2.3.4:80</a></td></tr>"
         "<tr><td><a href=x>5.6.7.8:81</a></td></tr></TABLE>",
         {"5.6.7.8:81"}},
        {"decoy entities and two decodings",
         54,
         "<p>list</p><table>" + Escaped("<tr><th>IP:Port</th></tr><tr><td>1&#30.2.3.4:80</td><td>") +
             "high%2520anonymous" + Escaped("</td></tr><tr><td>5.6.7.8&#30:81</td></tr></table>"),
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a plain table", 54, "<table><tr><th>IP</th></tr><tr><td>1.2.3.4:8080</td></tr></table>", {"1.2.3.4:8080"}},
    };
    // Every case runs through the shared helper, which compares the recipe's new items with the
    // expected list.
    ExpectRecipeCases(cases);
}

// Site 37 takes the ip from the second cell and the port from the next cell, and joins them with a
// colon.
TEST(TableRowRecipesLateTest, Site37JoinsTheIpAndPortCells) {
    // The head row's id is "head", not "tr" plus a number, and no item comes from it in the first
    // case.
    const std::string head = "<tr class=\"cells\" id=\"head\"><td>#</td><td>IP</td><td>Port</td></tr>\n";
    const RecipeCase cases[] = {
        {"two rows",
         37,
         head + Site37Row(1, "1.2.3.4", "80") + Site37Row(2, "5.6.7.8", "8080"),
         {"1.2.3.4:80", "5.6.7.8:8080"}},
        // Once: with no space 10 characters past the ip cell's start the last row was lost.
        {"the last row with no space after it",
         37,
         Site37Row(1, "1.2.3.4", "80") + "<tr class=\"cells\" id=\"tr2\"><td>2</td><td>5.6.7.8</td><td>81</td></tr>",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a last row without its port cell gives the ip and a colon",
         37,
         Site37Row(1, "1.2.3.4", "80") + "<tr class=\"cells\" id=\"tr2\"><td>2</td><td>5.6.7.8</td></tr>",
         {"1.2.3.4:80", "5.6.7.8:"}},
        // Once: the next row was searched from where the port was found, so a row that took its
        // port from the next row's first cell also lost that row.
        {"a row without its port cell does not cost the next row",
         37,
         "<tr class=\"cells\" id=\"tr1\"><td>1</td><td>1.2.3.4</td></tr>\n" + Site37Row(2, "5.6.7.8", "81"),
         {"1.2.3.4:2", "5.6.7.8:81"}},
        {"a space ends the ip", 37, Site37Row(1, "11.22.33.44 x", "80"), {"11.22.33.44:80"}},
        {"a space within 10 of the cell start does not", 37, Site37Row(1, "1.2.3.4 x", "80"), {}},
        {"no row marker", 37, "<tr class=\"cells\"><td>1</td><td>1.2.3.4</td><td>80</td></tr>", {}},
    };
    ExpectRecipeCases(cases);
}

// Each recipe is fed PageItemCap + 50 distinct rows, and both must stop at the cap.
TEST(TableRowRecipesLateTest, ThePageCapEndsTheRows) {
    std::string site33 = "Proxy IP:Port<table>";
    std::string site37;
    // Row i gets the address 1.2.(i/256).(i%256), so the addresses stay distinct. Index 1999 gives
    // 1.2.7.207.
    for (int i = 0; i < PageItemCap + 50; ++i) {
        const std::string ip = "1.2." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        site33 += Site33Row(ip + ":80");
        site37 += Site37Row(i, ip, "80");
    }
    site33 += "</table>";
    // The same checks run for both recipes. The site number is streamed into each failure message
    // so it is clear which recipe failed.
    for (const auto& [site, text] : {std::pair{33, site33}, std::pair{37, site37}}) {
        PageBench bench(text);
        FindRecipe(site)(bench.page);
        // PageCount stops at the cap even though 50 more good rows follow.
        EXPECT_EQ(bench.page.PageCount, PageItemCap) << site;
        EXPECT_EQ(bench.sink.NewItems().back(), "1.2.7.207:80") << site;  // the 2000th
    }
}

TEST(TableRowRecipesLateTest, TheRecipeTableHoldsTheSites) {
    // FindRecipe maps a site number to its function. Comparing the function values checks that
    // every site in this file is registered under the right number.
    const std::pair<int, Recipe> sites[] = {{30, RecipeSite30}, {33, RecipeSite33}, {37, RecipeSite37},
                                            {39, RecipeSite39}, {41, RecipeSite41}, {43, RecipeSite43},
                                            {46, RecipeSite46}, {47, RecipeSite47}, {49, RecipeSite49},
                                            {50, RecipeSite50}, {54, RecipeSite54}};
    for (const auto& [site, recipe] : sites) {
        EXPECT_EQ(FindRecipe(site), recipe) << site;
    }
}

}  // namespace
}  // namespace Parse
