// Whole harvests against a loopback web that misbehaves on purpose: bad statuses, refused and
// broken connections, slow and silent servers, oversized, empty and zero-filled bodies, broken
// and bombing compressed lists, redirect loops and redirects away from HTTP, a site-5 pager that
// never gets its list page. Each harvest must show "Finished" once, balance its counters, show
// every item of the pages that stayed healthy, stay within bounded memory and leave no
// temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "fault_harvest.h"

namespace {

using namespace std::chrono_literals;
using FaultTest::DemoPage;
using FaultTest::HarvestOutcome;

// The sanitizers' shadow memory grows with the memory a harvest touches.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long MemoryOverhead = 3;
#else
constexpr long MemoryOverhead = 1;
#endif
// Far above what a harvest within its limits needs, far below reading a 1 GB body or an 8 GB
// list into memory.
constexpr long MemoryBoundKb = (1L << 20) * MemoryOverhead;
// Not an address any demo page holds; only the file a redirect points at has it.
const std::string LureItem = "203.0.113.66:8080";

void ReportPeak(const char* what, long peakKb) {
    ::testing::Test::RecordProperty("peak_rss_kb", std::to_string(peakKb));
    std::printf("[ peak RSS ] %s: %ld KiB\n", what, peakKb);
}

class HarvestFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.Running()) << web.Error();
        options = FaultTest::FastRetryOptions(web.ProxyUrl());
        options.pagerWait = 2s;
        std::string pattern = (temp.Path().parent_path() / "harvora-scratch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
    }

    void TearDown() override { std::filesystem::remove_all(scratch); }

    void Serve(const DemoPage& page) {
        web.AddRoute(page.address.host, page.address.target, {.contentType = "text/html", .body = page.body});
    }

    void ExpectCleanEnd(const HarvestOutcome& outcome, const std::vector<DemoPage>& healthy) {
        EXPECT_TRUE(outcome.finished) << "no \"Finished\" before the hang limit";
        EXPECT_EQ(outcome.finishedBoxes, 1);
        EXPECT_EQ(outcome.barPos, outcome.barUpper) << "the bar ends full";
        EXPECT_TRUE(outcome.threadsEnded) << "a thread of the harvest still holds its state";
        EXPECT_EQ(outcome.afterThreads.ProgressPos, outcome.afterThreads.ProgressMax);
        EXPECT_EQ(outcome.afterThreads.queuedPages, 0);

        const std::set<std::string> shown(outcome.rows.begin(), outcome.rows.end());
        EXPECT_EQ(shown.size(), outcome.rows.size()) << "an item was shown twice";
        for (const DemoPage& page : healthy) {
            for (const std::string& item : page.items) {
                EXPECT_EQ(shown.count(item), 1u) << item << " of " << page.url;
            }
        }

        EXPECT_LT(outcome.peakRssKb, MemoryBoundKb);
        EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{}) << "temporary files left behind";
    }

    FaultTest::PrivateTemp temp;
    TestWeb::Server web{{.root = FaultTest::DemoRoot()}};
    Engine::EngineOptions options;
    std::filesystem::path scratch;  // files a redirect may point at
};

// Where a fault is injected: every page but a few healthy demo pages, or the compressed lists
// only (the rest served from the demo web).
enum class Scope { EveryOtherPage, Lists };

struct FaultCase {
    const char* name;
    Scope scope;
    // The faulty answer; original is the list's demo file (Scope::Lists).
    std::function<TestWeb::Page(const std::string& original, const std::filesystem::path& scratch)> answer;
    std::size_t maxBodyBytes = 0;  // 0: the fetcher's default
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

TestWeb::Page Status(int status) {
    return {.status = status, .body = "<html><body>no</body></html>"};
}

std::string Corrupted(std::string gzip) {
    for (std::size_t at = 20; at < gzip.size(); at += 7) {
        gzip[at] = static_cast<char>(gzip[at] ^ 0x5a);
    }
    return gzip;
}

const FaultCase FaultCases[] = {
    {"Status404", Scope::EveryOtherPage, [](auto&, auto&) { return Status(404); }},
    {"Status403", Scope::EveryOtherPage, [](auto&, auto&) { return Status(403); }},
    {"Status407", Scope::EveryOtherPage, [](auto&, auto&) { return Status(407); }},
    {"Status500", Scope::EveryOtherPage, [](auto&, auto&) { return Status(500); }},
    {"ResetMidBody", Scope::EveryOtherPage,
     [](auto&, auto&) { return TestWeb::Page{.body = std::string(64 * 1024, 'a'), .resetAfter = 20000}; }},
    {"EmptyBody", Scope::EveryOtherPage, [](auto&, auto&) { return TestWeb::Page{.body = ""}; }},
    {"ZeroBytes", Scope::EveryOtherPage,
     [](auto&, auto&) { return TestWeb::Page{.body = std::string(256 * 1024, '\0')}; }},
    // A gigabyte of filler against a 4 MB body limit: every fetch must stop at its limit.
    {"BodyOverLimit", Scope::EveryOtherPage, [](auto&, auto&) { return TestWeb::Page{.fillerBytes = 1ull << 30}; },
     4u << 20},
    {"RedirectLoop", Scope::EveryOtherPage,
     [](auto&, auto&) { return TestWeb::Page{.status = 302, .location = "http://loop.harvora.test/again"}; }},
    {"RedirectToFile", Scope::EveryOtherPage,
     [](auto&, const std::filesystem::path& scratch) {
         const std::filesystem::path lure = scratch / "lure.txt";
         std::ofstream(lure) << LureItem << "\r\n" << LureItem << "\n";
         return TestWeb::Page{.status = 302, .location = "file://" + lure.string()};
     }},
    {"RedirectToFtp", Scope::EveryOtherPage,
     [](auto&, auto&) { return TestWeb::Page{.status = 301, .location = "ftp://127.0.0.1:9/list.txt"}; }},
    {"CorruptGzipList", Scope::Lists,
     [](const std::string& original, auto&) {
         return TestWeb::Page{.contentType = "application/x-gzip", .body = Corrupted(FaultTest::Gzip(original))};
     }},
    {"TruncatedGzipList", Scope::Lists,
     [](const std::string& original, auto&) {
         const std::string gzip = FaultTest::Gzip(original);
         return TestWeb::Page{.contentType = "application/x-gzip", .body = gzip.substr(0, gzip.size() / 2)};
     }},
    // 8 MB of gzip that expand to 8 GB.
    {"GzipBombList", Scope::Lists,
     [](auto&, auto&) {
         static const std::string bomb = FaultTest::GzipBomb(64u << 20, 128);
         return TestWeb::Page{.contentType = "application/x-gzip", .body = bomb};
     }},
};

class FaultClasses : public HarvestFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultClasses, HarvestFinishesCleanly) {
    const FaultCase& fault = GetParam();
    if (fault.maxBodyBytes != 0) {
        options.fetch.maxBodyBytes = fault.maxBodyBytes;
    }
    const std::vector<DemoPage> healthy = FaultTest::PlainDemoPages(options.sites, 0, 8);
    ASSERT_FALSE(healthy.empty());
    const std::vector<std::string> lists = FaultTest::ListUrls(options.sites);
    if (fault.scope == Scope::EveryOtherPage) {
        for (const DemoPage& page : healthy) {
            Serve(page);
        }
        web.AddRoute("*", "*", fault.answer({}, scratch));
    } else {
        for (const std::string& url : lists) {
            const FaultTest::Address address = FaultTest::SplitUrl(url);
            const auto file = TestWeb::MapToFile(FaultTest::DemoRoot(), address.host, address.target);
            std::ifstream in(file.value_or(""), std::ios::binary);
            const std::string original{std::istreambuf_iterator<char>(in), {}};
            web.AddRoute(address.host, address.target, fault.answer(original, scratch));
        }
    }

    const HarvestOutcome outcome = FaultTest::RunHarvest(options, web);
    ReportPeak(fault.name, outcome.peakRssKb);
    ExpectCleanEnd(outcome, healthy);
    EXPECT_EQ(outcome.atFinish.RunningWorkers, 0);
    EXPECT_EQ(outcome.afterThreads.RunningWorkers, 0);
    EXPECT_EQ(std::count(outcome.rows.begin(), outcome.rows.end(), LureItem), 0) << "a redirect left HTTP";

    std::set<std::string> asked;
    for (const TestWeb::Request& request : web.Requests()) {
        asked.insert("http://" + request.host + request.target);
    }
    if (fault.scope == Scope::Lists) {
        EXPECT_EQ(asked.count(lists.front()), 1u) << "the faulty list was never asked for";
    } else {
        EXPECT_GT(asked.size(), healthy.size() + 100) << "the faulty pages were never asked for";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultClasses, ::testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HarvestFaults, ConnectionRefusedByTheProxy) {
    std::string closedProxy;
    {
        TestWeb::Server gone;
        closedProxy = gone.ProxyUrl();
    }
    options.fetch.proxy = closedProxy;
    const HarvestOutcome outcome = FaultTest::RunHarvest(options, web);
    ReportPeak("ConnectionRefused", outcome.peakRssKb);
    ExpectCleanEnd(outcome, {});
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(outcome.afterThreads.RunningWorkers, 0);
    EXPECT_EQ(outcome.afterThreads.AllFoundCount, 0);
}

// The site-5 worker waits for its pager only as long as the setting says; the pager, still
// stuck on the list page, ends later on its own and finds the window gone.
TEST_F(HarvestFaults, PagerWhoseListPageNeverAnswers) {
    options.pagerWait = 300ms;
    const std::string firstListPage = "/mfzy/daili/n/20240612.html";
    const std::string site5 = options.sites.hosts[5];
    web.AddRoute(site5, firstListPage, {.noAnswer = true});
    const std::vector<DemoPage> healthy = FaultTest::PlainDemoPages(options.sites, 0, 8);

    const HarvestOutcome outcome = FaultTest::RunHarvest(options, web);
    ReportPeak("PagerListNeverAnswers", outcome.peakRssKb);
    ExpectCleanEnd(outcome, healthy);
    EXPECT_EQ(outcome.atFinish.RunningWorkers, 0);
    EXPECT_EQ(outcome.afterThreads.RunningWorkers, 0);
    EXPECT_EQ(outcome.afterThreads.ProgressMax, outcome.atFinish.ProgressMax) << "the pager queued nothing";

    bool askedForList = false;
    for (const TestWeb::Request& request : web.Requests()) {
        askedForList = askedForList || (request.host == site5 && request.target == firstListPage);
        EXPECT_EQ(request.target.find("20240612_"), std::string::npos) << "a page the pager never read queued";
    }
    EXPECT_TRUE(askedForList);
}

// One page that drips a byte a second without end, after thousands of items were found: the
// dispatch tick re-arms the stall timer on every tick while that one worker runs, so only the
// fetcher's limit on a whole transfer ends the page, and with it the harvest.
TEST_F(HarvestFaults, EndlessDripIsCutByTheTransferLimit) {
    const std::vector<DemoPage> pages = FaultTest::PlainDemoPages(options.sites, 0, 9);
    ASSERT_EQ(pages.size(), 9u);
    const std::vector<DemoPage> healthy(pages.begin(), pages.begin() + 8);
    const DemoPage& dripping = pages[8];
    web.AddRoute(dripping.address.host, dripping.address.target, {.fillerBytes = 1ull << 30, .bytesPerSecond = 1});
    options.fetch.transferLimitMs = 2000;

    const HarvestOutcome outcome = FaultTest::RunHarvest(options, web, 60s);
    ReportPeak("EndlessDrip", outcome.peakRssKb);
    ExpectCleanEnd(outcome, healthy);
    EXPECT_EQ(outcome.atFinish.RunningWorkers, 0);
    EXPECT_EQ(outcome.atFinish.ProgressPos, outcome.atFinish.ProgressMax) << "the dripping page ended, as failed";
    EXPECT_EQ(outcome.afterThreads.RunningWorkers, 0);
}

// Pages that hold their workers: one never answers, one drips a byte a second without end, one
// answers a healthy page long after the rest. With thousands of items found the stall timer
// ends the harvest (10 s after the queue ran dry, then 3 s) while the three still run; the late
// page is parsed after "Finished" and its new items stay unshown; each late worker still counts itself
// out, so RunningWorkers ends below zero, as the scheduler allows after a stall.
TEST_F(HarvestFaults, SilentDrippingAndLateServersEndedByTheStallTimer) {
    const std::vector<DemoPage> pages = FaultTest::PlainDemoPages(options.sites, 0, 11);
    ASSERT_EQ(pages.size(), 11u);
    const std::vector<DemoPage> healthy(pages.begin(), pages.begin() + 8);
    const DemoPage& silent = pages[8];
    const DemoPage& dripping = pages[9];
    const DemoPage& late = pages[10];
    web.AddRoute(silent.address.host, silent.address.target, {.noAnswer = true});
    web.AddRoute(dripping.address.host, dripping.address.target, {.fillerBytes = 1ull << 30, .bytesPerSecond = 1});
    web.AddRoute(late.address.host, late.address.target, {.body = late.body, .delay = 22s});

    const HarvestOutcome outcome = FaultTest::RunHarvest(options, web, 90s, [](Engine::EngineState& state) {
        // The late page ends on its own; then the web stops and the other two fail.
        for (int wait = 0; wait < 4000 && state.Counters().RunningWorkers == 0; ++wait) {
            std::this_thread::sleep_for(10ms);
        }
    });
    ReportPeak("SilentDrippingLate", outcome.peakRssKb);
    ExpectCleanEnd(outcome, healthy);
    EXPECT_GT(outcome.atFinish.AllFoundCount, 2000);
    EXPECT_EQ(outcome.atFinish.RunningWorkers, 0) << "the stall tick clears the count";
    EXPECT_LT(outcome.atFinish.ProgressPos, outcome.atFinish.ProgressMax) << "finished before the three ended";
    EXPECT_EQ(outcome.afterThreads.RunningWorkers, -3);

    EXPECT_GT(outcome.afterThreads.AllFoundCount, outcome.atFinish.AllFoundCount)
        << "the late page was parsed after the finish";
    const std::set<std::string> shown(outcome.rows.begin(), outcome.rows.end());
    const std::set<std::string> unshown(outcome.unshownItems.begin(), outcome.unshownItems.end());
    for (const std::string& item : late.items) {
        EXPECT_EQ(shown.count(item) + unshown.count(item), 1u) << item << " shown or waiting for the next Find";
    }
}

}  // namespace
