// The demo pages of the line and break-list sites, read as the worker reads them: each catalogue
// address mapped to its file the way the test web serves it, run through FindRecipe(site) with
// the shipped exclusion list. Keeps the pages in their recipes' shape.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parse/primitives.h"
#include "parse/recipes.h"
#include "support/fake_sink.h"
#include "testweb/server.h"

namespace Parse {
namespace {

// One demo page: the site number that picks its recipe, its catalogue address, and the two counts
// it must give.
struct DemoPage {
    int site;
    const char* address;
    int accepted;                 // PageCount over a fresh address tree
    int valid;                    // ValidCount: accepted, excluded and repeated in the page
    // Defaults to false, so most rows give only three values.
    bool percentDecoded = false;  // the worker decodes this follow-up page before the recipe
};

// Rows for the same site differ only by page. The gap between the two counts is what the page
// repeats or the exclusion list removes: site 53 gives 31 valid but 28 accepted, so 3. The site 44
// index page gives 0 and 0 because it only links to the list page, as the last test checks.
const std::vector<DemoPage> DemoPages = {
    {3, "http://site03.harvora.test/proxy/fresh-proxy-list.htm", 13, 14},
    {3, "http://site03.harvora.test/proxy/proxy-03.htm", 8, 9},
    {3, "http://site03.harvora.test/proxy/proxy-04.htm", 9, 10},
    {3, "http://site03.harvora.test/proxy/proxy-05.htm", 10, 11},
    {3, "http://site03.harvora.test/proxy/proxy-06.htm", 6, 7},
    {3, "http://site03.harvora.test/proxy/proxy-07.htm", 9, 9},
    {3, "http://site03.harvora.test/proxy/proxy-08.htm", 7, 7},
    {3, "http://site03.harvora.test/proxy/proxy-09.htm", 9, 9},
    {3, "http://site03.harvora.test/proxy/proxy-10.htm", 8, 10},
    {3, "http://site03.harvora.test/proxy/proxy-11.htm", 8, 9},
    {3, "http://site03.harvora.test/proxy/proxy-12.htm", 9, 10},
    {3, "http://site03.harvora.test/proxy/proxy-13.htm", 8, 8},
    {3, "http://site03.harvora.test/proxy/proxy-14.htm", 8, 8},
    {3, "http://site03.harvora.test/proxy/proxy-15.htm", 9, 9},
    {4, "http://site04.harvora.test/list/proxy.php?list=1", 15, 16},
    {4, "http://site04.harvora.test/list/proxy.php?list=2", 11, 12},
    {10, "http://site10.harvora.test/proxy/", 19, 20},
    {12, "http://site11.harvora.test/proxylist/", 17, 18},
    {12, "http://site11.harvora.test/proxylist/anonymous.html", 10, 11},
    {16, "http://site16.harvora.test/proxylist.txt", 24, 26},
    {18, "http://site18.harvora.test/proxy.php?id=latest", 21, 22},
    {20, "http://site20.harvora.test/", 22, 23},
    {21, "http://site21.harvora.test/proxy.txt", 26, 29},
    {22, "http://site22.harvora.test/proxy/", 21, 22},
    {24, "http://site24.harvora.test/", 19, 20},
    {24, "http://site24.harvora.test/proxy-1.html", 15, 16},
    {25, "http://site25.harvora.test/page1.html", 9, 9},
    {25, "http://site25.harvora.test/page2.html", 11, 12},
    {25, "http://site25.harvora.test/page3.html", 10, 10},
    {25, "http://site25.harvora.test/page4.html", 9, 9},
    {25, "http://site25.harvora.test/page5.html", 12, 13},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=1", 9, 9},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=2", 9, 10},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=3", 10, 10},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=4", 8, 8},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=5", 9, 10},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=6", 10, 10},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=7", 10, 11},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=8", 7, 7},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=9", 8, 8},
    {27, "http://site27.harvora.test/e-proxy.htm?pages=10", 8, 9},
    {28, "http://site28.harvora.test/http.txt", 27, 30},
    {28, "http://www2.site28.harvora.test/http_highanon.txt", 16, 17},
    {29, "http://site29.harvora.test/proxylist.html", 25, 26},
    {29, "http://site29.harvora.test/proxylist2.html", 17, 18},
    {31, "http://site31.harvora.test/index.php?p=proxy", 21, 22},
    {32, "http://site32.harvora.test/download/lists/goodproxy.txt", 23, 25},
    {44, "http://site44.harvora.test/v4/index.php?haxt=proxy", 0, 0},
    {44, "http://site44.harvora.test/v4/proxy/fresh-http.html", 21, 22, true},
    {48, "http://site48.harvora.test/?id=united_states_of_america", 19, 20},
    {53, "http://site53.harvora.test/proxylist.txt", 28, 31},
};

// Root of the data files, taken from a macro set at build time.
const std::filesystem::path DataDir = HARVORA_DATA_DIR;

std::string ReadDemoPage(const std::string& address) {
    const std::string rest = address.substr(std::string("http://").size());
    const std::size_t slash = rest.find('/');
    const auto file = TestWeb::MapToFile(DataDir / "demo", rest.substr(0, slash), rest.substr(slash));
    // A page that can't be found is a non-fatal failure with an empty text, so the count checks
    // that follow fail as well instead of the run stopping.
    if (!file) {
        ADD_FAILURE() << address << " names no file";
        return {};
    }
    // Binary mode hands every byte, CR LF line ends included, to the recipes unchanged.
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << address << ": " << *file << " is missing";
        return {};
    }
    std::ostringstream text;
    // Streaming rdbuf copies the whole file in one step.
    text << in.rdbuf();
    return text.str();
}

// gtest calls this to print the parameter in failure messages, which shows the page's address
// instead of a dump of the struct's bytes.
void PrintTo(const DemoPage& page, std::ostream* os) {
    *os << page.address;
}

class LineDemoPageTest : public testing::TestWithParam<DemoPage> {};

TEST_P(LineDemoPageTest, YieldsWhatThePageHolds) {
    const DemoPage& demo = GetParam();
    std::string text = ReadDemoPage(demo.address);
    // Only the pages that the worker decodes before the recipe are decoded here.
    if (demo.percentDecoded) {
        text = PercentDecode(text);
    }
    TestSupport::PageBench bench(text);
    // The shipped exclusion list has to load, or the expected counts mean nothing, so a failure
    // ends the test here.
    ASSERT_TRUE(bench.exclusions.Load(DataDir / "exclude.txt"));
    // FindRecipe gives nullptr for an unknown site, so every site in DemoPages has to be one with
    // a recipe.
    FindRecipe(demo.site)(bench.page);
    EXPECT_EQ(bench.page.PageCount, demo.accepted);
    EXPECT_EQ(bench.page.ValidCount, demo.valid);
}

// Sites repeat across rows, so the row index keeps each name unique; row 16, for example, is named
// "16_site10".
INSTANTIATE_TEST_SUITE_P(Pages, LineDemoPageTest, testing::ValuesIn(DemoPages), [](const auto& info) {
    return std::to_string(info.index) + "_site" + std::to_string(info.param.site);
});

// The index page of site 44 leads the worker to the list page: its first link into the site's
// proxy pages.
TEST(LineDemoPageTest, Site44IndexLinksToTheListPage) {
    const std::string index = ReadDemoPage("http://site44.harvora.test/v4/index.php?haxt=proxy");
    // Find gives a negative position when the text is absent, which the next check turns into a
    // failure.
    const long link = Find(index, "href=\"http://site44.harvora.test/v4/proxy/");
    ASSERT_GE(link, 0);
    // link+6 skips the six characters of href=" to reach the address. The search for the closing
    // quote starts at link+11, past the opening quote at link+5, and the length runs from there to
    // the closing quote.
    EXPECT_EQ(Substring(index, link + 6, FindFrom(index, "\"", link + 11) - link - 6),
              "http://site44.harvora.test/v4/proxy/fresh-http.html");
}

}  // namespace
}  // namespace Parse
