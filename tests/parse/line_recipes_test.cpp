// The recipes of the line and break-list sites (3 to 28): each site's main path, its narrowing
// markers missing, its obfuscations, and the rows that the loops used to lose (last rows with
// nothing after them, empty rows, rows without a space after them).
#include "parse/line_recipes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_sink.h"
#include "support/recipe_cases.h"

namespace Parse {
namespace {

using Items = std::vector<std::string>;

const std::vector<TestSupport::RecipeCase> Cases = {
    // Plain lines.
    {"28: CR LF lines, the last one too", 28, "1.2.3.4:80\r\n5.6.7.8:81\r\n", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"28: a last line without a line end", 28, "1.2.3.4:80\r\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"28: LF and CR alone end lines",
     28,
     "1.2.3.4:80\n5.6.7.8:81\r9.9.9.9:82",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82"}},
    {"28: blank, padded and malformed lines; duplicates once",
     28,
     "\r\n  1.2.3.4:80  \r\n\r\nfree list\r\n1.2.3.4 80\r\n1.2.3:80\r\n1.2.3.4.5:80\r\n1.2.3.4:80\r\n5.6.7.8:3128\r\n",
     {"1.2.3.4:80", "5.6.7.8:3128"}},
    {"22: the same plain lines", 22, "1.2.3.4:80\r\n5.6.7.8:81\r\n", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"16: digits written as entities",
     16,
     "&#49&#46&#50.&#51.4&#58&#56&#48\r\n5.6.7.8:81\r\n",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"16: an entity's semicolon stays and spoils the row", 16, "&#49;.2.3.4:80\r\n5.6.7.8:81", {"5.6.7.8:81"}},
    {"18: eleven characters from the block's start are dropped",
     18,
     "<p>9.9.9.9:80</p>\r\n<pre>latest\r\n1.2.3.4:80\r\n&#53.6.7.8:81\r\n</pre>\r\n7.7.7.7:80\r\n",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"18: the drop cuts into a row that starts right after the marker",
     18,
     "<pre>9.9.9.9:80\r\n1.2.3.4:80</pre>",
     {"1.2.3.4:80"}},
    {"18: no block: the whole page", 18, "1.2.3.4:80\r\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"12: LF line ends", 12, "1.2.3.4:80\n&#53.6.7.8:81\n", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"12: CR line ends", 12, "1.2.3.4:80\r5.6.7.8:81\r", {"1.2.3.4:80", "5.6.7.8:81"}},

    // Break lists.
    {"27: an empty row does not hide the row after it",
     27,
     "<TD id=\"address\">1.2.3.4:80<BR><BR>5.6.7.8:80<BR>9.9.9.9:80<BR></TD>",
     {"1.2.3.4:80", "5.6.7.8:80", "9.9.9.9:80"}},
    {"27: no cell markers: the whole page",
     27,
     "1.2.3.4:80<BR><BR>5.6.7.8:80<BR>9.9.9.9:80<BR>",
     {"1.2.3.4:80", "5.6.7.8:80", "9.9.9.9:80"}},
    {"27: the last row needs no break after it",
     27,
     "<TD id=\"address\">\r\n1.2.3.4:80<BR>\r\n5.6.7.8:80\r\n</TD>",
     {"1.2.3.4:80", "5.6.7.8:80"}},
    {"27: only the cell is read",
     27,
     "1.1.1.1:80<BR><TD id=\"address\">2.2.2.2:80<BR></TD><BR>3.3.3.3:80<BR>",
     {"2.2.2.2:80"}},
    {"27: a lower-case break is no break", 27, "<TD id=\"address\">1.2.3.4:80<br>5.6.7.8:80<BR></TD>", {}},
    {"25: the closing font tag ends the last row",
     25,
     "<p><font face=\"Courier\">hourly<BR><BR><BR>1.2.3.4:80<br>\n5.6.7.8:81</font></p><br>9.9.9.9:80<br>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"25: no heading breaks: rows from the page's start",
     25,
     "1.2.3.4:80<br>5.6.7.8:81<br>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"24: the second centred cell, protocol tags deleted",
     24,
     "<table><tr><td valign=\"top\"><div align=\"center\">menu<br>8.8.8.8:80<br></div></td>"
     "<td valign=\"top\"><div align=\"center\">1.2.3.4:80<br>5.6.7.8:1080@SOCKS5<br>9.9.9.9:1080@SOCKS4<br>"
     "7.7.7.7:80 @SOCKS<br>3.3.3.3:80@HTTP<br></div></td></tr></table>4.4.4.4:80<br>",
     {"1.2.3.4:80", "5.6.7.8:1080", "9.9.9.9:1080", "7.7.7.7:80"}},
    {"24: one centred cell: read from there",
     24,
     "8.8.8.8:80<br><td valign=\"top\"><div align=\"center\">1.2.3.4:80<br>5.6.7.8:81</div></table>",
     {"1.2.3.4:80"}},
    {"10: the looser test takes two-dot rows",
     10,
     "<font size=\"5\">Proxies</font><br>1.2.3.4:80<br>1.2:80<br>1.2.3.4 80<br>host:80<br>5.6.7.8:8080&nbsp;<hr>"
     "9.9.9.9:80<br>",
     {"1.2.3.4:80", "1.2:80", "5.6.7.8:8080"}},

    // Tab columns: a row from a line feed to the TAB after it.
    {"21: rows up to their first column, dates' dashes deleted",
     21,
     "9.9.9.9:80\tXX\nlastupdatedate 2024-05-01\n1.2.3.4:80\tUS\tHTTP\n&#53.6.7.8:3128\tDE\n1.2.3.4:8-1\tFR\n",
     {"1.2.3.4:80", "5.6.7.8:3128", "1.2.3.4:81"}},
    {"21: a space ends a row before its TAB",
     21,
     "lastupdatedate\n1.2.3.4:80 HTTP\tUS\n5.6.7.8:81\tDE\n",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"21: rows without any space after them are read",
     21,
     "lastupdatedate\n1.2.3.4:80\tUS\n5.6.7.8:81\tDE",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"21: a last row without columns",
     21,
     "lastupdatedate\n1.2.3.4:80\tUS\n5.6.7.8:81\n",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"21: a TAB too close to the line feed is passed over",
     21,
     "lastupdatedate\nx\t1.2.3.4:80\tUS\n5.6.7.8:81\tDE\n",
     {"5.6.7.8:81"}},
    {"3: the pre-formatted block only",
     3,
     "<html>\n1.1.1.1:80\tX\n<pre>\n1.2.3.4:80\tHTTP\tUS\n&#53.6.7.8:3128\tHTTP\tDE\n</pre>\n9.9.9.9:80\tX\n",
     {"1.2.3.4:80", "5.6.7.8:3128"}},
    {"3: no block: the whole page", 3, "head\n1.2.3.4:80\tHTTP\n5.6.7.8:81\tHTTP\n", {"1.2.3.4:80", "5.6.7.8:81"}},

    // Runs between "<br />" markers.
    {"4: rows end at the space before their break",
     4,
     "Last update on 1 May<br />x<br />1.2.3.4:80 <br />5.6.7.8:80 <br /> ",
     {"1.2.3.4:80", "5.6.7.8:80"}},
    {"4: the run after a row closed by its break is passed over",
     4,
     "Last update on 1 May<br />x<br />1.2.3.4:80<br /> a<br />5.6.7.8:80<br /> b<br /> ",
     {"1.2.3.4:80", "5.6.7.8:80"}},
    {"4: rows without any space after them are read",
     4,
     "Last update on 1 May<br />x<br />1.2.3.4:80<br />note<br />5.6.7.8:80<br />",
     {"1.2.3.4:80", "5.6.7.8:80"}},
    {"4: the whole list, its last row without a break",
     4,
     "<p>Last update on 2024-05-01<br />\nHTTP<br />1.2.3.4:80<br />Germany<br />5.6.7.8:3128 Anonymous<br />"
     "9.9.9.9:80<br />France<br />4.4.4.4:8080</p><!--list--></div><br />7.7.7.7:80<br />",
     {"1.2.3.4:80", "5.6.7.8:3128", "9.9.9.9:80", "4.4.4.4:8080"}},
    {"20: every division is a row",
     20,
     "<body><div>\n<h2>Proxy list</h2>\n<div>1.2.3.4:80<br />5.6.7.8:8080 HTTP<br />9.9.9.9:3128</div>\n</div>"
     "<div>7.7.7.7:80</div>",
     {"1.2.3.4:80", "5.6.7.8:8080", "9.9.9.9:3128"}},
    {"20: rows without any space after them are read",
     20,
     "<div><div>1.2.3.4:80<br />5.6.7.8:81</div>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
};

// Runs every row of Cases through its site's recipe and compares the items.
TEST(LineRecipes, YieldTheListedItems) {
    TestSupport::ExpectRecipeCases(Cases);
}

// BreakLoop on its own: the step sees each row trimmed, empty rows never.
TEST(BreakLoopTest, HandsEveryNonEmptyRowTrimmed) {
    // The rows between breaks are "  a ", "", " b", "\n" and "c ". The empty row and the
    // whitespace-only row never reach the step, and the last row arrives even though no break
    // follows it.
    TestSupport::PageBench bench("  a <br><br> b<br>\n<br>c ");
    std::vector<std::string> rows;
    // The step gets the trimmed row by non-const reference and returns whether the loop goes on.
    BreakLoop(bench.page, "<br>", [&rows](std::string& row) {
        rows.push_back(row);
        return true;
    });
    EXPECT_EQ(rows, (Items{"a", "b", "c"}));
}

TEST(BreakLoopTest, AFalseStepEndsTheLoop) {
    TestSupport::PageBench bench("a<br>b<br>c");
    int calls = 0;
    // The first call returns true (1 < 2) and the second false, so the third row "c" is never
    // handed over and calls stays at 2.
    BreakLoop(bench.page, "<br>", [&calls](std::string&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace Parse
