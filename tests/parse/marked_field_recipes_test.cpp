// The recipes of sites 5, 11, 13, 14, 15, 17, 19 and 26: each site's main path, its narrowing
// markers missing, its obfuscations and quirks, and the last rows that used to get lost when
// nothing followed them.
#include "parse/marked_field_recipes.h"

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

const std::string SmallFont = "<font face=\"Verdana\" size=\"1\">";
const std::string Grey = "<span style=\"color:#808080\">";

const std::vector<TestSupport::RecipeCase> Cases = {
    // Site 5: "ip:port@type" rows end at the "@", "ip port type" rows at their second space.
    {"5: both row forms inside the zoom font",
     5,
     "<TD>7.7.7.7:80@X<BR></TD><TD><font id=\"zoom\"><FONT size=2>1.2.3.4:80@HTTP;\xB1\xB1\xBE\xA9 "
     "\xC1\xAA\xCD\xA8<BR>5.6.7.8 81 HTTP \xB9\xE3\xB6\xAB<BR>9.9.9.9:8080@HTTP;x</TD><BR>4.4.4.4:80@X",
     {"1.2.3.4:80", "5.6.7.8:81", "9.9.9.9:8080"}},
    {"5: the row ends at the at-sign", 5, "<BR>1.2.3.4:80@X;x y<BR>", {"1.2.3.4:80"}},
    {"5: the space form", 5, "<BR>1.2.3.4 80 X<BR>", {"1.2.3.4:80"}},
    {"5: <FONT size=2> starts rows too",
     5,
     "<font id=\"zoom\"><FONT size=2>1.2.3.4:80@A<FONT size=2>5.6.7.8:81@B</TD>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"5: an at-sign after the tag does not end the row", 5, "<BR>1.2.3.4:80<i>@</i>", {"1.2.3.4:80"}},
    {"5: the loose test lets a short address through", 5, "<BR>1.2:80@x<BR>", {"1.2:80"}},
    {"5: a malformed row is passed over", 5, "<BR>1.2.3.4:8O80@x<BR>5.6.7.8:81@y<BR>", {"5.6.7.8:81"}},
    {"5: the last row without a tag after it, at-sign form",
     5,
     "<BR>1.2.3.4:80@x<BR>5.6.7.8:81@y",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"5: the last row without a tag after it, plain", 5, "<BR>1.2.3.4:80", {"1.2.3.4:80"}},
    {"5: the last row without a tag after it, space form", 5, "<BR>1.2.3.4 80 HTTP", {"1.2.3.4:80"}},
    {"5: a last row without spaces after rows with spaces",
     5,
     "<BR>1.2.3.4 80 HTTP<BR>5.6.7.8:81",
     {"1.2.3.4:80", "5.6.7.8:81"}},

    // Site 11: small Verdana font texts after "IP:PORT", up to the table's end.
    {"11: the address cells; type cells fail the test",
     11,
     "<td>" + SmallFont + "7.7.7.7:80</font></td><b>IP:PORT</b><table><tr><td>" + SmallFont +
         "1.2.3.4:80</font></td><td>" + SmallFont + "anonymous</font></td></tr><tr><td>" + SmallFont +
         " 5.6.7.8:8080 </font></td></tr></table><td>" + SmallFont + "9.9.9.9:80</font>",
     {"1.2.3.4:80", "5.6.7.8:8080"}},
    {"11: the loose test", 11, "IP:PORT<td>" + SmallFont + "1.2:80</font>", {"1.2:80"}},
    {"11: without IP:PORT the whole page is read",
     11,
     "<td>" + SmallFont + "1.2.3.4:80</font><td>" + SmallFont + "5.6.7.8:81</font>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"11: a font text without its end is not read",
     11,
     "IP:PORT<td>" + SmallFont + "1.2.3.4:80</font><td>" + SmallFont + "5.6.7.8:81",
     {"1.2.3.4:80"}},

    // Site 13: element texts after the last grey span, up to its end; the full address test.
    {"13: only the last grey span",
     13,
     "<p>8.8.8.8:80</p>" + Grey + "note 7.7.7.7:80</span>" + Grey +
         "1.2.3.4:80<br>5.6.7.8:8080 fast<br><b>9.9.9.9:3128</b><br>4.4.4.4:81</span><p>3.3.3.3:80</p>",
     {"1.2.3.4:80", "5.6.7.8:8080", "9.9.9.9:3128", "4.4.4.4:81"}},
    {"13: the full address test", 13, Grey + "1.2:80<br>1.2.3.4:80x<br>1.2.3.4:80</span>", {"1.2.3.4:80"}},
    {"13: without a grey span, up to the first span end",
     13,
     "<p>1.2.3.4:80</p><span>x</span><p>5.6.7.8:80</p>",
     {"1.2.3.4:80"}},

    // Site 14: element texts of the paragraph after the first one; the loose test.
    {"14: the second paragraph",
     14,
     "<p>intro 8.8.8.8:80</p>\r\n<p class=list><span>1.2.3.4:80</span><br>\r\n<span>Port check: ok</span><br>"
     "5.6.7.8:3128 (slow)<br>1.2:80<br>9.9.9.9:81</p><p>4.4.4.4:80</p>",
     {"1.2.3.4:80", "5.6.7.8:3128", "1.2:80", "9.9.9.9:81"}},
    {"14: without paragraphs the whole page", 14, "<b>1.2.3.4:80</b><i>5.6.7.8:81</i>", {"1.2.3.4:80", "5.6.7.8:81"}},

    // Site 15: details.asp link parameters; the first link is never read.
    {"15: link parameters up to the table's end",
     15,
     "<a href=\"details.asp?ip=7.7.7.7:80\">first</a><a href=\"details.asp?ip=1.2.3.4:80\">x</a>"
     "<a href=\"details.asp?ip=5.6.7.8:8080 x\">y</a><a href=\"details.asp?ip=9.9.9.9\">z</a>"
     "<a href=\"details.asp?ip=1.2:80\">w</a></table><a href=\"details.asp?ip=4.4.4.4:80\">",
     {"1.2.3.4:80", "5.6.7.8:8080", "1.2:80"}},
    {"15: a page of one link gives nothing", 15, "<a href=\"details.asp?ip=1.2.3.4:80\">x</a>", {}},

    // Site 17: "number port address" columns of a pre-formatted block.
    {"17: the columns as normalised",
     17,
     "<PRE><CODE>IP IPa 1 80 1.2.3.4 b 81 5.6.7.8 </CODE></PRE>",
     {"1.2.3.4:80", "5.6.7.8:81"}},
    {"17: a table with bars, dashes and CR LF",
     17,
     "<p>IP</p><PRE><CODE>Proxy IP list\r\n No | Port | IP\r\n-------------------\r\n  1 |   80 | 1.2.3.4\r\n"
     " 12 | 3128 | 5.6.7.8\r\n</CODE></PRE>\r\n 13 | 81 | 9.9.9.9\r\n",
     {"1.2.3.4:80", "5.6.7.8:3128"}},
    {"17: a malformed port is passed over",
     17,
     "<PRE><CODE>IP IPa 1 8O80 1.2.3.4 b 81 5.6.7.8 </CODE></PRE>",
     {"5.6.7.8:81"}},
    {"17: the last address right at the block's end",
     17,
     "<PRE><CODE>IP IPa 1 80 1.2.3.4 b 81 5.6.7.8</CODE></PRE>",
     {"1.2.3.4:80", "5.6.7.8:81"}},

    // Site 19: copy_ip('ip','port') calls; the first call is never read.
    {"19: call arguments",
     19,
     "<a onclick=\"copy_ip('9.9.9.9','80')\"></a><a onclick=\"copy_ip('1.2.3.4','80')\"></a>"
     "<a onclick=\"copy_ip('5.6.7.8','8080 x')\"></a><a onclick=\"copy_ip('4.4.4.4','80','x')\"></a>"
     "<a onclick=\"copy_ip('1.2','81')\"></a>",
     {"1.2.3.4:80", "5.6.7.8:8080", "1.2:81"}},
    {"19: a page of one call gives nothing", 19, "copy_ip('1.2.3.4','80')", {}},

    // Site 26: "address port word" lines, digits possibly written as entities.
    {"26: address and port; the word after them is left",
     26,
     "123.123.123.123 80 x\n45.45.45.45    8080    HTTP DE\n",
     {"123.123.123.123:80", "45.45.45.45:8080"}},
    {"26: a short address takes the next word too and fails", 26, "1.2.3.4 80 x y z\n", {}},
    {"26: digits written as entities",
     26,
     "&#49&#50&#51.&#49&#50&#51.&#49&#50&#51.&#49&#50&#51 &#56&#48 HTTP\n"
     "&#49;&#50;&#51;.45.45.45 80 HTTP\n",
     {"123.123.123.123:80"}},
    {"26: the full address test", 26, "123.123.123.123.4 80 x\n123.123.123.123 80x x\n", {}},
    {"26: a last line without the word after the port",
     26,
     "123.123.123.123 80 x\n45.45.45.45 8080",
     {"123.123.123.123:80", "45.45.45.45:8080"}},
};

TEST(MarkedFieldRecipesTest, ReadsTheRowsOfEachSite) {
    TestSupport::ExpectRecipeCases(Cases);
}

// The loops of their own stop as soon as the page reaches its item cap.
TEST(MarkedFieldRecipesTest, OwnLoopsStopAtThePageCap) {
    const struct {
        int site;
        std::string text;
        std::string first;
    } cases[] = {
        {5, "<BR>1.2.3.4:80@x<BR>5.6.7.8:81@y<BR>", "1.2.3.4:80"},
        {11, "IP:PORT>" + SmallFont + "1.2.3.4:80</font>>" + SmallFont + "5.6.7.8:81</font>", "1.2.3.4:80"},
        {17, "<PRE><CODE>IP IPa 1 80 1.2.3.4 b 81 5.6.7.8 </CODE></PRE>", "1.2.3.4:80"},
        {26, "123.123.123.123 80 x\n45.45.45.45 8080 y\n", "123.123.123.123:80"},
    };
    for (const auto& c : cases) {
        ExpectStopsAtCap(c.site, c.text, c.first);
    }
}

TEST(MarkedFieldRecipesTest, DemoPagesYieldTheirItems) {
    // Site 5's start page runs no recipe (the pager reads it); its list pages do. Site 11's
    // first page links to the full list, which the worker parses instead.
    const std::vector<DemoPage> pages = {
        {5, "site05.harvora.test", "/mfzy/daili/n/20240612.html", 10, 11, "222.88.236.236:83"},
        {5, "site05.harvora.test", "/mfzy/daili/n/20240612_2.html", 7, 8, "59.44.16.6:9000"},
        {5, "site05.harvora.test", "/mfzy/daili/n/20240612_3.html", 7, 7, "121.14.138.56:81"},
        {11, "site11.harvora.test", "/proxy-list-full.php?sort=speed", 12, 13, "203.176.146.4:8080"},
        {11, "site11.harvora.test", "/proxy-list.php", 2, 2, "80.78.72.13:8080"},
        {13, "site13.harvora.test", "/index.php?menu=anonproxys&page=1", 7, 7, "213.180.204.3:80"},
        {13, "site13.harvora.test", "/index.php?menu=anonproxys&page=2", 5, 6, "86.57.217.10:3128"},
        {13, "site13.harvora.test", "/index.php?menu=anonproxys&page=3", 5, 5, "217.12.201.9:8088"},
        {13, "site13.harvora.test", "/index.php?menu=anonproxys&page=4", 5, 5, "151.80.130.40:3128"},
        {13, "site13.harvora.test", "/index.php?menu=anonproxys&page=5", 5, 6, "188.165.141.151:80"},
        {14, "site14.harvora.test", "/ip3.htm", 8, 9, "88.87.215.46:80"},
        {15, "site15.harvora.test", "/default.asp?page=1", 6, 7, "170.79.12.5:80"},
        {17, "site17.harvora.test", "/proxy/?start=0", 6, 6, "190.96.64.234:3128"},
        {17, "site17.harvora.test", "/proxy/?start=200", 5, 6, "109.74.202.8:8118"},
        {17, "site17.harvora.test", "/proxy/?start=400", 5, 6, "37.187.56.2:80"},
        {17, "site17.harvora.test", "/proxy/?start=600", 5, 5, "213.136.89.121:8080"},
        {17, "site17.harvora.test", "/proxy/?start=800", 5, 5, "31.7.232.17:8080"},
        {17, "site17.harvora.test", "/proxy/?start=1000", 6, 6, "176.9.58.70:3128"},
        {17, "site17.harvora.test", "/proxy/?start=1200", 6, 6, "200.29.191.149:3128"},
        {17, "site17.harvora.test", "/proxy/?start=1400", 6, 6, "125.209.74.82:8080"},
        {17, "site17.harvora.test", "/proxy/?start=1600", 6, 6, "79.137.83.5:8080"},
        {17, "site17.harvora.test", "/proxy/?start=1800", 6, 6, "195.46.163.139:3128"},
        {19, "site19.harvora.test", "/proxy-server/anonymous-proxy-1-1.html", 7, 8, "94.177.232.56:8080"},
        {26, "site26.harvora.test", "/cpt/proxy.lst", 7, 8, "193.19.118.230:3128"},
    };
    for (const DemoPage& page : pages) {
        ExpectDemoYield(page);
    }
}

// The worker reaches some list pages through a link on another page: the site-5 pager takes
// the first list link of the start page, sites 11 and 34 follow the first matching link. The
// demo pages above are the ones these links name.
TEST(MarkedFieldRecipesTest, DemoStartPagesLinkTheirListPages) {
    const struct {
        std::string host;
        std::string target;
        std::string after;   // the link is searched after this text
        std::string prefix;  // the first text of this kind is the link
        std::string link;
    } cases[] = {
        {"site05.harvora.test", "/mfzy/daili/", "", "a href='/mfzy/daili/n/", "a href='/mfzy/daili/n/20240612.html'>"},
        {"site11.harvora.test", "/proxy-list.php", "IP:PORT", "<a href=\"",
         "<a href=\"proxy-list-full.php?sort=speed\">"},
        {"site34.harvora.test", "/viewforum.php?id=21", "", "viewtopic.php?", "viewtopic.php?id=4711\""},
    };
    for (const auto& c : cases) {
        const std::string text = ReadDemoPage(c.host, c.target);
        const std::size_t at = text.find(c.prefix, text.find(c.after));
        ASSERT_NE(at, std::string::npos) << c.host;
        EXPECT_EQ(text.substr(at, c.link.size()), c.link) << c.host;
    }
    // The pager reads the page count after the GBK word for "pages" on the first list page: 4,
    // so it queues the pages _2 and _3.
    const std::string first = ReadDemoPage("site05.harvora.test", "/mfzy/daili/n/20240612.html");
    EXPECT_NE(first.find("\xB7\xD6\xD2\xB3\xA3\xBA<b>1</b>/<b>4</b> \r\n</TD>"), std::string::npos);
}

}  // namespace
}  // namespace Parse
