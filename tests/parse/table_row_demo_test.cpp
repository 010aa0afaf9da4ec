// The demo pages of the table-row sites, read the way a worker reads them: the page as served
// (percent-decoded first where the worker decodes the follow-up page), the site's recipe from the
// recipe table, the shipped exclusion list, a fresh address tree. Keeps the pages in the shape
// their recipes read. The table is printed by scripts/make-demo-table-pages.py, which writes the
// pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "parse/primitives.h"
#include "parse/recipes.h"
#include "support/fake_sink.h"
#include "testweb/server.h"

namespace Parse {
namespace {

namespace fs = std::filesystem;

// Every demo page and the exclusion list are read from under the data directory named by the build
// macro.
const fs::path DemoRoot = fs::path(HARVORA_DATA_DIR) / "demo";

// One served page and what the site's recipe must yield from it. `valid` is never below
// `accepted`; on the first page, 12 of 13 valid candidates are accepted.
struct DemoPage {
    int site;
    const char* host;
    const char* target;
    bool decodedFirst;  // the worker percent-decodes the page before the recipe
    int accepted;       // PageCount
    int valid;          // ValidCount: accepted, repeated on the page, excluded
    const char* firstItem;
};

// Rows of the same site share one recipe. Only the site 41 row is percent-decoded first, because
// the worker decodes that follow-up page before parsing it.
const DemoPage DemoPages[] = {
    {1, "site01.harvora.test", "/proxy1.html", false, 12, 13, "5.233.217.55:8080"},
    {1, "site01.harvora.test", "/proxy2.html", false, 20, 20, "213.52.20.138:6588"},
    {1, "site01.harvora.test", "/proxy3.html", false, 14, 15, "158.161.116.22:9090"},
    {1, "site01.harvora.test", "/proxy4.html", false, 22, 23, "217.46.32.94:8080"},
    {1, "site01.harvora.test", "/proxy5.html", false, 17, 18, "37.63.168.96:81"},
    {1, "site01.harvora.test", "/proxy6.html", false, 20, 20, "31.128.68.93:9090"},
    {1, "site01.harvora.test", "/proxy7.html", false, 12, 13, "91.214.6.118:9090"},
    {1, "site01.harvora.test", "/proxy8.html", false, 15, 16, "158.222.210.141:9090"},
    {1, "site01.harvora.test", "/proxy9.html", false, 15, 16, "141.166.15.85:6588"},
    {1, "site01.harvora.test", "/proxy10.html", false, 13, 13, "180.205.45.98:1080"},
    {2, "site02.harvora.test", "/page1.html", false, 20, 20, "210.87.15.199:3128"},
    {2, "site02.harvora.test", "/page2.html", false, 15, 16, "95.191.60.184:8000"},
    {2, "site02.harvora.test", "/page3.html", false, 19, 20, "91.98.128.79:8081"},
    {2, "site02.harvora.test", "/page4.html", false, 14, 15, "178.5.82.43:80"},
    {2, "site02.harvora.test", "/page5.html", false, 19, 19, "112.137.101.96:1080"},
    {6, "site06.harvora.test", "/page1.html", false, 17, 17, "95.73.154.56:8090"},
    {7, "site07.harvora.test", "/page1.html", false, 18, 19, "180.209.172.25:9090"},
    {8, "site08.harvora.test", "/proxy/index.php?act=list&port=&type=&country=&page=1", false, 15, 16,
     "118.175.6.140:81"},
    {9, "site09.harvora.test", "/index.php?start=1", false, 21, 22, "158.108.45.117:8090"},
    {9, "site09.harvora.test", "/index.php?start=101", false, 19, 19, "112.229.142.250:80"},
    {9, "site09.harvora.test", "/index.php?start=151", false, 20, 21, "186.223.255.62:1080"},
    {9, "site09.harvora.test", "/index.php?start=201", false, 21, 22, "212.227.183.233:8081"},
    {9, "site09.harvora.test", "/index.php?start=251", false, 12, 13, "87.38.160.249:8888"},
    {9, "site09.harvora.test", "/index.php?start=301", false, 19, 19, "221.212.156.141:8081"},
    {9, "site09.harvora.test", "/index.php?start=351", false, 13, 14, "212.75.96.135:8090"},
    {9, "site09.harvora.test", "/index.php?start=401", false, 22, 23, "200.95.116.229:8090"},
    {9, "site09.harvora.test", "/index.php?start=451", false, 18, 19, "212.215.134.72:8118"},
    {9, "site09.harvora.test", "/index.php?start=501", false, 22, 22, "195.112.222.133:8090"},
    {9, "site09.harvora.test", "/index.php?start=601", false, 18, 19, "200.97.79.127:8081"},
    {9, "site09.harvora.test", "/index.php?start=651", false, 16, 17, "219.209.39.56:8080"},
    {9, "site09.harvora.test", "/index.php?start=701", false, 19, 20, "201.128.99.156:8090"},
    {9, "site09.harvora.test", "/index.php?start=751", false, 21, 21, "146.16.12.73:8090"},
    {23, "site23.harvora.test", "/index.php?mod=proxy&act=view&id=2817", false, 16, 17, "82.179.47.130:81"},
    {30, "site30.harvora.test", "/proxy/index.htm", false, 13, 13, "201.222.121.208:80"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=0", false, 19, 20, "31.123.66.115:1080"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=25", false, 15, 15, "210.88.204.226:8090"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=50", false, 16, 17, "37.76.13.48:6588"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=75", false, 20, 21, "193.27.134.215:1080"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=100", false, 18, 19, "151.159.82.218:3128"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=125", false, 15, 15, "202.213.16.250:8080"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=150", false, 20, 21, "151.39.101.232:6588"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=175", false, 20, 21, "78.187.129.228:3128"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=200", false, 22, 23, "201.210.5.11:80"},
    {33, "site33.harvora.test", "/proxybyPerformance.php?offset=225", false, 20, 20, "94.63.227.211:9090"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=1", false, 13, 14,
     "109.78.226.123:80"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=2", false, 14, 14,
     "89.60.83.145:1080"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=3", false, 14, 15,
     "139.238.197.39:9090"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=4", false, 21, 22,
     "89.231.51.124:8090"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=5", false, 15, 16,
     "77.49.187.98:8090"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=6", false, 13, 13,
     "146.63.144.99:6588"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=7", false, 13, 14,
     "91.172.98.166:1080"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=8", false, 15, 16,
     "80.25.182.37:6588"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=9", false, 14, 15,
     "176.35.124.162:9090"},
    {37, "site37.harvora.test", "/proxy/index.php?lphydo=list&port=&type=&country=&page=10", false, 21, 21,
     "163.24.179.74:8081"},
    {39, "site39.harvora.test", "/fresh-proxy-list/index.php?num=1", false, 18, 19, "195.17.220.178:1080"},
    {41, "site41.harvora.test", "/proxy-list/all.html", true, 18, 19, "78.195.196.34:8000"},
    {43, "site43.harvora.test", "/proxysearch.php?seed=669638256&page=1&prt=80&m=100&maxres=100", false, 20, 21,
     "87.138.186.136:8090"},
    {46, "site46.harvora.test", "/proxy/index.shtml", false, 17, 17, "141.13.18.187:8888"},
    {46, "site46.harvora.test", "/proxy/http_2.shtml", false, 14, 15, "210.84.227.21:8080"},
    {46, "site46.harvora.test", "/proxy/http_3.shtml", false, 13, 14, "193.234.239.234:8888"},
    {46, "site46.harvora.test", "/proxy/http_4.shtml", false, 14, 15, "188.102.119.134:8888"},
    {46, "site46.harvora.test", "/proxy/http_5.shtml", false, 14, 14, "109.124.166.16:8080"},
    {46, "site46.harvora.test", "/proxy/http_6.shtml", false, 19, 20, "103.2.49.94:9090"},
    {46, "site46.harvora.test", "/proxy/http_7.shtml", false, 20, 21, "82.54.238.191:8118"},
    {46, "site46.harvora.test", "/proxy/http_8.shtml", false, 16, 17, "78.232.6.94:8888"},
    {46, "site46.harvora.test", "/proxy/http_9.shtml", false, 19, 19, "62.4.181.44:8000"},
    {46, "site46.harvora.test", "/proxy/http_10.shtml", false, 15, 16, "80.229.60.20:8081"},
    {47, "site47.harvora.test", "/proxy_list_high_anonymous_0.html", false, 20, 21, "103.22.75.205:80"},
    {49, "site49.harvora.test", "/index.php?p=1", false, 14, 15, "103.18.80.107:81"},
    {49, "site49.harvora.test", "/index.php?p=2", false, 15, 15, "124.197.63.36:1080"},
    {49, "site49.harvora.test", "/index.php?p=3", false, 18, 19, "77.243.64.194:8081"},
    {49, "site49.harvora.test", "/index.php?p=4", false, 20, 21, "146.3.254.52:8090"},
    {49, "site49.harvora.test", "/index.php?p=5", false, 16, 17, "139.175.151.172:81"},
    {49, "site49.harvora.test", "/index.php?p=6", false, 21, 21, "221.162.77.77:8081"},
    {49, "site49.harvora.test", "/index.php?p=7", false, 16, 17, "124.134.143.249:8118"},
    {49, "site49.harvora.test", "/index.php?p=8", false, 23, 24, "141.165.225.102:6588"},
    {49, "site49.harvora.test", "/index.php?p=9", false, 19, 20, "118.104.2.75:8090"},
    {49, "site49.harvora.test", "/index.php?p=10", false, 21, 21, "195.17.174.76:1080"},
    {50, "site50.harvora.test", "/modules.php?name=Proxy&list=1", false, 17, 17, "91.85.78.240:8090"},
    {54, "site54.harvora.test", "/page1.html", false, 15, 15, "151.149.241.224:8000"},
};

// Start pages whose link the worker follows; the recipe reads the follow-up page.
struct StartPage {
    const char* host;
    const char* target;
    // The link is held exactly as the page writes it, so "&amp;" stays escaped, while `followUp`
    // uses the plain "&" of the target.
    std::string link;  // as the page writes it
    const char* followUp;
};

// The follow-up targets of both start pages are also rows of DemoPages, so the page reached
// through each link is checked for its yield.
const StartPage StartPages[] = {
    {"site23.harvora.test", "/index.php",
     "href=\"index.php?mod=proxy&amp;act=view&amp;id=2817\"><b>\xCF\xEA\xCF\xB8\xC4\xDA\xC8\xDD",
     "/index.php?mod=proxy&act=view&id=2817"},
    {"site41.harvora.test", "/", "href='proxy-list/all.html'>full proxy list</a>", "/proxy-list/all.html"},
};

std::string ReadFile(const fs::path& file) {
    // The file is read in binary mode so that CR and LF bytes reach the recipes exactly as they
    // were served. A file that cannot be opened gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path PageFile(const char* host, const char* target) {
    // When no file maps to the host and target, an empty path is returned. `is_regular_file` then
    // fails, and the assertion reports which page was missing.
    const auto file = TestWeb::MapToFile(DemoRoot, host, target);
    return file ? *file : fs::path();
}

TEST(TableRowDemoTest, EachPageYieldsWhatItHolds) {
    const std::string exclusions = ReadFile(fs::path(HARVORA_DATA_DIR) / "exclude.txt");
    // An empty list would hide the excluded candidates that make ValidCount larger than PageCount.
    ASSERT_FALSE(exclusions.empty());
    for (const DemoPage& demo : DemoPages) {
        const std::string where = std::string(demo.host) + demo.target;
        const fs::path file = PageFile(demo.host, demo.target);
        ASSERT_TRUE(fs::is_regular_file(file)) << where;
        std::string text = ReadFile(file);
        if (demo.decodedFirst) {
            text = PercentDecode(text);
        }
        TestSupport::PageBench bench(text);
        // The exclusion list is applied before the recipe runs, so excluded candidates count as
        // valid but not as accepted.
        bench.Exclude(exclusions);
        FindRecipe(demo.site)(bench.page);
        EXPECT_EQ(bench.page.PageCount, demo.accepted) << where;
        EXPECT_EQ(bench.page.ValidCount, demo.valid) << where;
        const auto items = bench.sink.NewItems();
        // The check that the list is not empty comes first because it guards the `front()` call
        // below.
        ASSERT_FALSE(items.empty()) << where;
        EXPECT_EQ(items.front(), demo.firstItem) << where;
    }
}

TEST(TableRowDemoTest, StartPagesLinkToTheirListPages) {
    for (const StartPage& start : StartPages) {
        const fs::path file = PageFile(start.host, start.target);
        ASSERT_TRUE(fs::is_regular_file(file)) << start.host << start.target;
        EXPECT_NE(ReadFile(file).find(start.link), std::string::npos) << start.host << start.target;
        EXPECT_TRUE(fs::is_regular_file(PageFile(start.host, start.followUp))) << start.host << start.followUp;
    }
}

// Every file of these sites is a page of the table above or a start page, so no page is left
// unchecked.
TEST(TableRowDemoTest, EveryFileOfTheSitesIsChecked) {
    // Paths are compared as written, which works because both the set and the directory walk build
    // their paths from DemoRoot. The set also absorbs pages that are listed twice.
    std::set<fs::path> known;
    // Only hosts of DemoPages are walked; both start-page hosts appear among them.
    std::set<std::string> hosts;
    for (const DemoPage& demo : DemoPages) {
        known.insert(PageFile(demo.host, demo.target));
        hosts.insert(demo.host);
    }
    for (const StartPage& start : StartPages) {
        known.insert(PageFile(start.host, start.target));
    }
    for (const std::string& host : hosts) {
        for (const auto& entry : fs::recursive_directory_iterator(DemoRoot / host)) {
            if (entry.is_regular_file()) {
                // Any file under these hosts that is neither a table page nor a start page fails
                // here, so a new demo page cannot go unchecked.
                EXPECT_TRUE(known.count(entry.path()) == 1) << entry.path();
            }
        }
    }
}

}  // namespace
}  // namespace Parse
