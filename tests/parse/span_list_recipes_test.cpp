// The recipes of sites 34, 35, 36, 38, 40, 42, 45, 51 and 52: each site's main path, its
// narrowing markers missing, its quirks (long spans, merged breaks), the rows the loops used to
// lose (last rows with nothing after them, rows of one rank image only, rows after a long cut),
// and each loop of its own stopping at the page's item cap.
#include "parse/span_list_recipes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/recipes.h"
#include "recipe_demo_pages.h"
#include "support/fake_sink.h"
#include "support/recipe_cases.h"

namespace Parse {
namespace {

using Items = std::vector<std::string>;

// A break-list span whose text, padded with spaces, is `length` characters long.
std::string Padded(const std::string& item, std::size_t length) {
    return " " + item + std::string(length - item.size() - 1, ' ');
}

const std::vector<TestSupport::RecipeCase> Cases = {
    // Site 34: the first paragraph of the first post.
    {"34: the first paragraph of the post",
     34,
     "<p>8.8.8.8:80</p><div class=\"postmsg\"><p>1.2.3.4:80<br />\r\n5.6.7.8:8080\r\nfree: 7.7.7.7:80<br />"
     "9.9.9.9:81</p><p>4.4.4.4:80</p></div>",
     {"1.2.3.4:80", "5.6.7.8:8080", "9.9.9.9:81"}},
    {"34: CR alone ends lines",
     34,
     "<div class=\"postmsg\"><p>1.2.3.4:80\r5.6.7.8:81\r</p>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"34: without the post marker, the page's first paragraph",
     34,
     "<p>1.2.3.4:80</p>x<p>5.6.7.8:80</p>",
     {"1.2.3.4:80"}},

    // Site 35: from the first break to "Previous Entries"; long spans are page text.
    {"35: the lines up to Previous Entries",
     35,
     "checked at 06:00:<br />1.2.3.4:80<br />\r\n5.6.7.8:81<br />\n\n\n<br />9.9.9.9:82<br />"
     "&laquo; Previous Entries<br />4.4.4.4:80<br />",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82"}},
    {"35: a span of 22 characters is read, one of 23 is not",
     35,
     "<br />" + Padded("1.2.3.4:80", 22) + "<br />" + Padded("5.6.7.8:81", 23) + "<br />9.9.9.9:82<br />",
     {"1.2.3.4:80", "9.9.9.9:82"}},
    {"35: the last line without a break after it",
     35,
     "<br />1.2.3.4:80<br />5.6.7.8:81",
     {"1.2.3.4:80", "5.6.7.8:81"}},

    // Site 36: <ip> and <port> elements of a feed.
    {"36: ip and port elements",
     36,
     "<channel><ip>1.2.3.4</ip>\n<port>8080</port><ip> 5.6.7.8 </ip>\t<port> 81 </port>"
     "<ip>1.2.3.4.5</ip><port>80</port><ip>9.9.9.9</ip><port>82</port>",
     {"1.2.3.4:8080", "5.6.7.8:81", "9.9.9.9:82"}},
    {"36: an entry without its port end is not read", 36, "<ip>1.2.3.4</ip><port>80", {}},

    // Site 38: links to the check script.
    {"38: check links",
     38,
     "<a href=\"sprawdz.php?host=1.2.3.4&port=3128\">x</a><a href=\"sprawdz.php?host=5.6.7.8&amp;port=80\">y</a>"
     "<a href=\"sprawdz.php?host=9.9.9.9&port=81\">z</a>",
     {"1.2.3.4:3128", "9.9.9.9:81"}},

    // Site 40: "number address:port" or "number address port" lines.
    {"40: the space form", 40, "<br />1 123.123.123.123 8080 ", {"123.123.123.123:8080"}},
    {"40: the colon form", 40, "<br />1 1.2.3.4:80 x", {"1.2.3.4:80"}},
    {"40: the news cell, up to its paragraph's end",
     40,
     "<br />1 9.9.9.9:80 x<td class=\"theme-news-home-text\"><p>1 1.2.3.4:80 x<br />\r\n"
     "2 123.123.123.123 8080 y<br />3 1.2.3.4.5:80 z<br />4 45.45.45.45:3128 w</p>5 5.5.5.5:80 v",
     {"1.2.3.4:80", "123.123.123.123:8080", "45.45.45.45:3128"}},
    {"40: after the HTTP proxy heading",
     40,
     "menu 7.7.7.7:80 HTTP proxy<br />1 1.2.3.4:80 x<br />2 5.6.7.8:81 y</p>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"40: a long first row does not end the list",
     40,
     "<br />1 123.123.123.123:8080 x<br />2 5.6.7.8:81 y",
     {"123.123.123.123:8080", "5.6.7.8:81"}},
    {"40: the last row, space form, at the end of the text",
     40,
     "<br />1 1.2.3.4:80 x<br />2 123.123.123.123 8080",
     {"1.2.3.4:80", "123.123.123.123:8080"}},
    {"40: the last row, colon form, at the end of the text", 40, "<br />1 1.2.3.4:80", {"1.2.3.4:80"}},

    // Site 42: the first paragraph of the main block.
    {"42: the paragraph's lines",
     42,
     "<p>8.8.8.8:80</p><div class=\"main\">\r\n<p>1.2.3.4:80<br />\r\n\r\n"
     "This list is updated every Monday<br />5.6.7.8:81</p><p>9.9.9.9:80</p>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"42: long spans",
     42,
     "<div class=\"main\"><br />" + Padded("1.2.3.4:80", 22) + "<br />" + Padded("5.6.7.8:81", 23) + "</p>",
     {"1.2.3.4:80"}},

    // Site 45: the lines of the proxyserver table.
    {"45: the table's lines",
     45,
     "1.1.1.1:80\n<table class=\"proxyserver\">\n1.2.3.4:80\n\n\n\n\n5.6.7.8:81\r\n9.9.9.9:82</table>\n4.4.4.4:80\n",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82"}},

    // Site 51: cells after a rank image.
    {"51: rank images of every kind",
     51,
     "<img src=/img/an2.gif>1.2.3.4:80</td><img src=/img/an1.gif>&nbsp;5.6.7.8:81&nbsp;</td>"
     "<img src=/img/an4.gif>7.7.7.7:80</td><img src=/img/an3.gif>9.9.9.9:82</td></table>"
     "<img src=/img/an1.gif>4.4.4.4:80</td>",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:82"}},
    {"51: rows of the second and third rank only",
     51,
     "<img src=/img/an2.gif>1.2.3.4:80</td><img src=/img/an3.gif>5.6.7.8:81</td>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"51: the last cell cut where the table ends",
     51,
     "<img src=/img/an1.gif>1.2.3.4:80</td><img src=/img/an1.gif>5.6.7.8:81</table>",
     {"1.2.3.4:80", "5.6.7.8:81"}},

    // Site 52: the lines after the HTTP Proxy heading.
    {"52: breaks", 52, "<br />1.2.3.4:80<br />5.6.7.8:81<br />", {"1.2.3.4:80", "5.6.7.8:81"}},
    {"52: font blocks up to the table's end",
     52,
     "9.9.9.9:80<br /><b>HTTP Proxy</b><br />\r\n1.2.3.4:80</font><br><br>\r\n\r\n\r\n5.6.7.8:81</font><br><br>"
     "</table>4.4.4.4:80<br />",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"52: the last line without a break after it",
     52,
     "<br />1.2.3.4:80<br />5.6.7.8:81",
     {"1.2.3.4:80", "5.6.7.8:81"}},
};

TEST(SpanListRecipesTest, ReadsTheRowsOfEachSite) {
    TestSupport::ExpectRecipeCases(Cases);
}

// The loops of their own stop as soon as the page reaches its item cap.
TEST(SpanListRecipesTest, OwnLoopsStopAtThePageCap) {
    ExpectStopsAtCap(40, "<br />1 1.2.3.4:80 x<br />2 5.6.7.8:81 y", "1.2.3.4:80");
    ExpectStopsAtCap(51, "<img src=/img/an1.gif>1.2.3.4:80</td><img src=/img/an2.gif>5.6.7.8:81</td>", "1.2.3.4:80");
}

TEST(SpanListRecipesTest, DemoPagesYieldTheirItems) {
    // Site 34's forum index links to the topic that the worker parses instead.
    const std::vector<DemoPage> pages = {
        {34, "site34.harvora.test", "/viewtopic.php?id=4711", 6, 7, "91.214.62.121:8080"},
        {35, "site35.harvora.test", "/?cat=3", 8, 9, "5.135.164.72:3128"},
        {36, "site36.harvora.test", "/rss", 7, 8, "110.77.239.184:52335"},
        {38, "site38.harvora.test", "/proxy1.html", 5, 5, "213.77.46.66:80"},
        {38, "site38.harvora.test", "/proxy2.html", 4, 5, "178.216.6.1:3128"},
        {38, "site38.harvora.test", "/proxy3.html", 5, 5, "194.181.20.1:8118"},
        {40, "site40.harvora.test", "/view/8/", 6, 7, "200.35.56.161:80"},
        {42, "site42.harvora.test", "/?page_id=5", 5, 6, "186.225.45.146:3128"},
        {45, "site45.harvora.test", "/free-proxy-list.shtml", 7, 8, "103.78.213.147:80"},
        {51, "site51.harvora.test", "/list/1/", 6, 7, "176.215.1.108:8080"},
        {52, "site52.harvora.test", "/", 7, 8, "103.15.140.177:44759"},
    };
    for (const DemoPage& page : pages) {
        ExpectDemoYield(page);
    }
}

}  // namespace
}  // namespace Parse
