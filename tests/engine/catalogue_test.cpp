// The catalogue's expansion and Find: the page queue's entries, their dispatch order, and what
// Find shows and arms.
#include "engine/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/engine.h"
#include "recording_window.h"

namespace {

using Engine::DefaultSiteConfig;
using Engine::ExpandCatalogue;

std::vector<std::string> AddressesOfSite(const std::vector<std::string>& entries, int site) {
    char host[32];
    std::snprintf(host, sizeof host, "site%02d.harvora.test/", site);
    std::vector<std::string> paths;
    for (const std::string& entry : entries) {
        const std::string address = Engine::EntryAddress(entry);
        if (const std::size_t at = address.find(host); at != std::string::npos) {
            paths.push_back(address.substr(at + std::strlen(host) - 1));
        }
    }
    return paths;
}

TEST(Catalogue, HasTheHeadEntriesFirstInTheirOrder) {
    const std::vector<std::string> entries = ExpandCatalogue(DefaultSiteConfig());
    // The default configuration expands to 145 entries; later tests rely on this count.
    ASSERT_EQ(entries.size(), 145u);
    const std::vector<std::string> head = {
        "2##http://site05.harvora.test/mfzy/daili/",
        "1##http://site18.harvora.test/proxy.php?id=latest",
        "1##http://site20.harvora.test/",
        "3##http://site28.harvora.test/http.txt",
        "3##http://www2.site28.harvora.test/http_highanon.txt",
        "3##http://site29.harvora.test/proxylist.html",
        "3##http://site29.harvora.test/proxylist2.html",
        "1##http://site03.harvora.test/proxy/fresh-proxy-list.htm",
        "1##http://site55.harvora.test/168.txt.gz",
        "1##http://site56.harvora.test/proxylists/all.gz",
    };
    // The head keeps its order, unlike the rest of the queue, which Find shuffles (see
    // FillsTheQueueAndPreparesTheWindow).
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 10), head);
}

TEST(Catalogue, FollowsThePassOrder) {
    const std::vector<std::string> entries = ExpandCatalogue(DefaultSiteConfig());
    const std::vector<std::string> afterHead = {
        "3##http://site52.harvora.test/",
        "3##site45.harvora.test/free-proxy-list.shtml",
        "1##http://site09.harvora.test/index.php?start=1",
        "2##http://site53.harvora.test/proxylist.txt",
        "3##site45.harvora.test/free-proxy-list.shtml",
        "3##http://site17.harvora.test/proxy/?start=0",
        "1##http://site03.harvora.test/proxy/proxy-12.htm",
        "2##http://site09.harvora.test/index.php?start=601",
        "1##http://site01.harvora.test/proxy1.html",
        "3##http://site02.harvora.test/page1.html",
        "3##http://site13.harvora.test/index.php?menu=anonproxys&page=1",
        "3##http://site25.harvora.test/page1.html",
        "3##http://site27.harvora.test/e-proxy.htm?pages=1",
        "3##http://site33.harvora.test/proxybyPerformance.php?offset=0",
        "3##http://site37.harvora.test/proxy/index.php?lphydo=list&port=&type=&country=&page=1",
        "3##http://site49.harvora.test/index.php?p=1",
        "1##http://site16.harvora.test/proxylist.txt",
    };
    // Entries 10 to 26 are the first part of pass 1. Site 45's page appears twice here, once at
    // index 11 and once at index 14.
    EXPECT_EQ(std::vector<std::string>(entries.begin() + 10, entries.begin() + 27), afterHead);
    // Pass 1 ends with site 11, site 38's first page and site 46's index; pass 2 opens with
    // site 3's "%02d" page and site 9's 50 * i + 1 page; pass 8 ends with its three singles.
    const auto at = [&](const std::string& entry) {
        // Gives the index of the first matching entry.
        return std::find(entries.begin(), entries.end(), entry) - entries.begin();
    };
    const long site11 = at("2##http://site11.harvora.test/proxy-list.php");
    EXPECT_EQ(entries[site11 + 1], "3##http://site38.harvora.test/proxy1.html");
    EXPECT_EQ(entries[site11 + 2], "3##http://site46.harvora.test/proxy/index.shtml");
    EXPECT_EQ(entries[site11 + 3], "1##http://site03.harvora.test/proxy/proxy-03.htm");
    // The start value follows the 50 * i + 1 rule: 50 * 2 + 1 = 101.
    EXPECT_EQ(entries[site11 + 4], "2##http://site09.harvora.test/index.php?start=101");
    EXPECT_EQ(entries[site11 + 5], "3##http://site17.harvora.test/proxy/?start=200");
    const long site31 = at("3##http://site31.harvora.test/index.php?p=proxy");
    // Site 31's entry follows site 46's last paged entry in this stretch, and the three singles
    // end the expansion's passes.
    EXPECT_EQ(entries[site31 - 1], "3##http://site46.harvora.test/proxy/http_8.shtml");
    EXPECT_EQ(entries[site31 + 1], "3##http://site32.harvora.test/download/lists/goodproxy.txt");
    EXPECT_EQ(entries[site31 + 2], "3##http://site48.harvora.test/?id=united_states_of_america");
}

TEST(Catalogue, ExpandsThePagedEntries) {
    const std::vector<std::string> entries = ExpandCatalogue(DefaultSiteConfig());
    std::vector<std::string> site3 = AddressesOfSite(entries, 3);
    // Sorting removes the dispatch order, because site 3's pages are spread across the passes.
    std::sort(site3.begin(), site3.end());
    std::vector<std::string> expected3 = {"/proxy/fresh-proxy-list.htm"};
    for (int page = 3; page <= 15; ++page) {
        char path[64];
        // "%02d" gives "proxy-03", not "proxy-3", so the generated paths match the catalogue's
        // text and sort the same way.
        std::snprintf(path, sizeof path, "/proxy/proxy-%02d.htm", page);
        expected3.push_back(path);
    }
    std::sort(expected3.begin(), expected3.end());
    EXPECT_EQ(site3, expected3);

    // A set ignores order and duplicates, so only which start values occur is checked. For
    // example, 551 is not among them.
    std::set<int> starts;
    for (const std::string& path : AddressesOfSite(entries, 9)) {
        // Parses the number after the first '=', so "/index.php?start=601" gives 601.
        starts.insert(std::stoi(path.substr(path.find('=') + 1)));
    }
    EXPECT_EQ(starts, (std::set<int>{1, 101, 151, 201, 251, 301, 351, 401, 451, 501, 601, 651, 701, 751}));

    const std::vector<std::pair<int, std::vector<std::string>>> sites = {
        {38, {"/proxy1.html", "/proxy2.html", "/proxy3.html"}},
        {17,
         {"/proxy/?start=0", "/proxy/?start=200", "/proxy/?start=400", "/proxy/?start=600", "/proxy/?start=800",
          "/proxy/?start=1000", "/proxy/?start=1200", "/proxy/?start=1400", "/proxy/?start=1600",
          "/proxy/?start=1800"}},
        {46,
         {"/proxy/index.shtml", "/proxy/http_2.shtml", "/proxy/http_3.shtml", "/proxy/http_4.shtml",
          "/proxy/http_5.shtml", "/proxy/http_6.shtml", "/proxy/http_7.shtml", "/proxy/http_8.shtml",
          "/proxy/http_9.shtml", "/proxy/http_10.shtml"}},
        {24, {"/", "/proxy-1.html"}},
    };
    // These sites are compared without sorting, so their entries must appear in exactly this
    // order.
    for (const auto& [site, paths] : sites) {
        EXPECT_EQ(AddressesOfSite(entries, site), paths) << "site " << site;
    }
    // Site 45 has two entries with the same path (see the two identical entries after the head).
    EXPECT_EQ(AddressesOfSite(entries, 45).size(), 2u);
    // These site numbers must match no entry at all.
    for (int unqueued : {4, 6, 7, 8, 12, 15, 19, 26, 30, 34, 39, 40, 42, 43, 47, 50, 51, 54}) {
        EXPECT_TRUE(AddressesOfSite(entries, unqueued).empty()) << "site " << unqueued;
    }
}

TEST(Catalogue, ReplacesMarkersInThePathOnly) {
    Engine::SiteConfig sites = DefaultSiteConfig();
    // The replacement host contains "html", so the check below shows that the host text is kept
    // exactly as given.
    sites.hosts[1] = "lists.html.example.test";
    sites.extraPages = {"3##http://site19.harvora.test/proxy-server/anonymous-proxy-1-1.html"};
    const std::vector<std::string> entries = ExpandCatalogue(sites);
    // The one extra page brings the total to 145 + 1 = 146.
    EXPECT_EQ(entries.size(), 146u);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "1##http://lists.html.example.test/proxy7.html"),
              entries.end());
    // Extra pages come after every catalogue entry, unchanged.
    EXPECT_EQ(entries.back(), sites.extraPages.front());
}

TEST(Catalogue, EntryAddressIsTheTextAfterTheFirstMarks) {
    // Only the first "##" separates the prefix; a later "##" stays in the address.
    EXPECT_EQ(Engine::EntryAddress("1##http://a.test/x##y"), "http://a.test/x##y");
    // Text without marks is returned whole as its address.
    EXPECT_EQ(Engine::EntryAddress("http://a.test/"), "http://a.test/");
}

class FindTest : public ::testing::Test {
protected:
    // Reads the pages waiting in the engine state's queue.
    std::vector<std::string> Queue(Engine::HarvestEngine& engine) { return engine.State().QueuedPages(); }

    EngineTest::RecordingWindow window;
};

TEST_F(FindTest, FillsTheQueueAndPreparesTheWindow) {
    Engine::HarvestEngine engine(window);
    engine.OnFind();
    const std::vector<std::string> queue = Queue(engine);
    const std::vector<std::string> passOrder = ExpandCatalogue(DefaultSiteConfig());
    ASSERT_EQ(queue.size(), 145u);
    // After Find, the queue starts with the same ten head entries as the expansion.
    EXPECT_TRUE(std::equal(passOrder.begin(), passOrder.begin() + 10, queue.begin()));
    EXPECT_TRUE(std::is_permutation(queue.begin(), queue.end(), passOrder.begin()));
    // The queue has the same entries as the expansion, but the entries after the head are in a
    // different order.
    EXPECT_FALSE(std::equal(queue.begin() + 10, queue.end(), passOrder.begin() + 10));

    const Engine::HarvestCounters counters = engine.State().Counters();
    EXPECT_EQ(counters.ProgressMax, 145);
    // The state's ProgressPos starts at 1, while the window's bar is set to 0.
    EXPECT_EQ(counters.ProgressPos, 1);
    EXPECT_EQ(window.rangeLower, 0);
    EXPECT_EQ(window.rangeUpper, 145);
    EXPECT_EQ(window.progressPos, 0);
    EXPECT_EQ(window.progressStep, 1);
    EXPECT_EQ(window.barColour, (Engine::Rgb{211, 1, 102}));
    EXPECT_FALSE(window.findEnabled);
    EXPECT_EQ(window.removeAllCalls, 1);
    // Find arms exactly three timers, with periods of 100, 300 and 360000 ms.
    EXPECT_EQ(window.timers, (std::map<int, int>{{1, 100}, {2, 300}, {4, 360000}}));
    EXPECT_TRUE(engine.HarvestRunning());
}

TEST_F(FindTest, FirstOrderRepeatsAfterEveryStartAndTheSecondDiffers) {
    Engine::HarvestEngine first(window);
    first.OnFind();
    const std::vector<std::string> firstOrder = Queue(first);

    EngineTest::RecordingWindow otherWindow;
    Engine::HarvestEngine restarted(otherWindow);
    restarted.OnFind();
    // A fresh engine's first Find gives the same order, so the first shuffle can be repeated.
    EXPECT_EQ(Queue(restarted), firstOrder);

    // Ends every page so that the second Find finds no leftover pages to put at the head. This way
    // any difference in order comes from the shuffle alone.
    while (first.State().TakePage()) {  // no leftovers
        first.State().EndPage(0);
    }
    first.OnFind();
    EXPECT_NE(Queue(first), firstOrder);
}

TEST_F(FindTest, SeedsTheAddressTreeAndKeepsLeftoverPagesAtTheHead) {
    Engine::HarvestEngine engine(window);
    auto& state = engine.State();
    // These calls run before Find: a leftover page, a reserved item and an accepted item from an
    // earlier harvest.
    state.QueuePages({"1##http://left.over.test/a"});
    state.ReserveNew("9.9.9.9:80");
    state.AcceptNew("8.8.8.8:80");
    engine.OnFind();
    const std::vector<std::string> queue = Queue(engine);
    // The leftover page is added to the 145 entries and kept first, so the queue and ProgressMax
    // are both 146.
    EXPECT_EQ(queue.size(), 146u);
    EXPECT_EQ(queue.front(), "1##http://left.over.test/a");
    EXPECT_EQ(state.Counters().ProgressMax, 146);
    // Find empties the reserve list.
    EXPECT_TRUE(state.ReserveItems().empty());
    for (const char* seed : Engine::SeedItems) {
        EXPECT_FALSE(state.AcceptNew(seed)) << seed;
    }
    // Find resets the address tree, so an item accepted before it is new again.
    EXPECT_TRUE(state.AcceptNew("8.8.8.8:80")) << "the tree forgot the last harvest";
    EXPECT_FALSE(state.AcceptNew("127.0.0.1:80"));
    // The port is part of the item, so the same address with another port is a different key.
    EXPECT_TRUE(state.AcceptNew("127.0.0.1:8080"));
}

}  // namespace
