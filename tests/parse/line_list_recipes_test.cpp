// The recipes of the line-list sites (29 to 53), and for every line and break-list loop the
// page's item cap.
#include "parse/line_list_recipes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "parse/primitives.h"
#include "parse/recipes.h"
#include "support/fake_sink.h"
#include "support/recipe_cases.h"

namespace Parse {
namespace {

using Items = std::vector<std::string>;

// "Update time" in GBK, and the same words in UTF-8, which must not match.
const std::string Gbk = "\xB8\xFC\xD0\xC2\xCA\xB1\xBC\xE4";
const std::string Utf8 = "\xE6\x9B\xB4\xE6\x96\xB0\xE6\x97\xB6\xE9\x97\xB4";

// Each row's name begins with its site number, and ExpectRecipeCases runs each one through that
// site's recipe. The second site-29 case expects the whole page because its marker is not matched.
const std::vector<TestSupport::RecipeCase> Cases = {
    {"53: every line, the last one too",
     53,
     "1.2.3.4:80\r\n5.6.7.8:81\r\n9.9.9.9:82\r\n",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82"}},
    {"53: no line end after the last line", 53, "1.2.3.4:80\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"53: a single line", 53, "1.2.3.4:80", {"1.2.3.4:80"}},
    {"29: the block after the GBK update time",
     29,
     "<html><pre>9.9.9.9:80\r\n" + Gbk + ": 2024-05-01 10:00\r\n1.2.3.4:80\r\n5.6.7.8:81\r\n</pre>7.7.7.7:80\r\n",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"29: the words in another code page do not match",
     29,
     "<pre>9.9.9.9:80\r\n" + Utf8 + ": 2024-05-01\r\n1.2.3.4:80\r\n</pre>",
     {"9.9.9.9:80", "1.2.3.4:80"}},
    {"29: no block: the whole page", 29, "1.2.3.4:80\r\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"31: the paragraph's last item ends at its close",
     31,
     "<p><i><b><font>Proxies</font></b></i></p>\n<p>1.2.3.4:80<br>5.6.7.8:81</p><p>9.9.9.9:80</p>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"31: an empty row does not hide the row after it",
     31,
     "</font></b></i></p><p>1.2.3.4:80<br><br>5.6.7.8:81<br>\n9.9.9.9:82</p>",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82"}},
    {"32: the text after each line's first space, the last line too",
     32,
     "# proxy_port_number\r\n12&gt 1.2.3.4:80\r\n34&gt 5.6.7.8:81\r\n",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"32: a line without a space is passed over",
     32,
     "proxy_port_number\r\nnospace\r\n12 1.2.3.4:80\r\n34 5.6.7.8:81",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"32: LF line ends", 32, "proxy_port_number\n1 1.2.3.4:80\n2 5.6.7.8:81\n", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"32: no header: from the page's start", 32, "1 1.2.3.4:80\r\n2 5.6.7.8:81 elite\r\n", {"1.2.3.4:80"}},
    {"44: the lines after the last #", 44, "x#y#\r\n1.2.3.4:80\r\n5.6.7.8:81\r\n", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"44: without ## the search runs to the last #", 44, "a#1.2.3.4:80\r\n#5.6.7.8:81\r\n", {"5.6.7.8:81"}},
    {"44: ## ends the search", 44, "a##1.2.3.4:80\r\n#5.6.7.8:81\r\n", {"1.2.3.4:80"}},
    {"44: no #: the whole page", 44, "1.2.3.4:80\r\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"48: the first cell under the USA heading",
     48,
     "9.9.9.9:80\r\n<h1>USA proxies</h1>\r\n<table><tr><td class=\"l\">1.2.3.4:80\r\n5.6.7.8:81\r\n</td>"
     "<td>Elite</td></tr></table>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"48: Elite in the cell ends the list",
     48,
     "<h1>USA</h1><table><tr><td>1.2.3.4:80\r\nElite list\r\n5.6.7.8:81</td></tr></table>",
     {"1.2.3.4:80"}},
};

TEST(LineListRecipes, YieldTheListedItems) {
    TestSupport::ExpectRecipeCases(Cases);
}

// A page in the shape of each loop, with 2100 new addresses.
struct CapCase {
    int site;
    // Text placed before the first row, such as the marker that the recipe narrows to, with `tail`
    // after the last row.
    const char* head;
    const char* tail;
    // Builds one row in the site's shape around an address. Sites 21 and 4 put their separator
    // before the address, as their loops read from it.
    std::function<std::string(const std::string& item)> row;
};

std::string Address(int i) {
    return "1.2." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ":80";
}

// Each page holds 2100 rows in one loop's shape. Every recipe has to stop at exactly PageItemCap,
// whatever the loop.
TEST(LineRecipeCapTest, APageContributesAtMostItsCap) {
    const std::vector<CapCase> cases = {
        {28, "", "", [](const std::string& a) { return a + "\r\n"; }},
        {12, "", "", [](const std::string& a) { return a + "\n"; }},
        {27, "<TD id=\"address\">", "</TD>", [](const std::string& a) { return a + "<BR>"; }},
        {10, "<font size=\"5\">", "&nbsp;<hr>", [](const std::string& a) { return a + "<br>"; }},
        {21, "lastupdatedate", "", [](const std::string& a) { return "\n" + a + "\tUS"; }},
        {4, "Last update on x<br />", "", [](const std::string& a) { return "<br />" + a + " HTTP"; }},
        {20, "<div><div>", "</div>", [](const std::string& a) { return a + "<br />"; }},
        {29, "<pre>", "</pre>", [](const std::string& a) { return a + "\r\n"; }},
        {31, "<p>", "</p>", [](const std::string& a) { return a + "<br>"; }},
        {32, "proxy_port_number\r\n", "", [](const std::string& a) { return "n " + a + "\r\n"; }},
    };
    for (const CapCase& c : cases) {
        std::string text = c.head;
        for (int i = 0; i < 2100; ++i) {
            text += c.row(Address(i));
        }
        text += c.tail;
        TestSupport::PageBench bench(text);
        FindRecipe(c.site)(bench.page);
        // Both the page's count and the sink's items must equal the cap.
        EXPECT_EQ(bench.page.PageCount, PageItemCap) << "site " << c.site;
        const Items items = bench.sink.NewItems();
        ASSERT_EQ(items.size(), static_cast<std::size_t>(PageItemCap)) << "site " << c.site;
        // The last item being address PageItemCap-1 shows that the first rows were taken in page
        // order, with none skipped.
        EXPECT_EQ(items.back(), Address(PageItemCap - 1)) << "site " << c.site;
    }
}

}  // namespace
}  // namespace Parse
