// A whole harvest through the scheduler and real worker threads, against the loopback web
// serving the demo pages: it finishes, every item appears once, no seed, nothing excluded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <set>

#include "cli/headless_window.h"
#include "engine/catalogue.h"
#include "engine/engine.h"
#include "setup/harvest_setup.h"
#include "store/exclusion_table.h"
#include "testweb/server.h"

namespace {

std::set<std::string> Items(const Cli::HeadlessWindow& window) {
    std::set<std::string> items;
    for (const Store::RowView row : window.Rows()) {
        EXPECT_TRUE(items.insert(std::string(row.address) + ":" + std::string(row.port)).second)
            << row.address << ":" << row.port;
    }
    return items;
}

// The demo web's catalogue on loopback, as `find --demo --no-sources` serves it, with the shipped
// exclusion list (the demo's sources have tests of their own).
class DemoHarvest : public ::testing::Test {
protected:
    void SetUp() override {
        Setup::SetupRequest request;
        request.demo = true;
        request.noSources = true;
        request.exclusionFile = std::filesystem::path(HARVORA_DATA_DIR) / "exclude.txt";
        ASSERT_FALSE(Setup::PrepareHarvest(request, setup));
        setup.options.retryPause = std::chrono::milliseconds(20);
    }

    // One harvest from Find to "Finished" with real threads and timers.
    void Run(Engine::HarvestEngine& engine) {
        ASSERT_EQ(engine.StartExclusionLoader(setup.exclusionFile).get(), 1);
        engine.OnFind();
        const std::atomic<bool> never{false};
        ASSERT_EQ(window.Run(engine, never), Cli::HeadlessWindow::RunEnd::Finished);
    }

    Setup::HarvestSetup setup;
    Cli::HeadlessWindow window{nullptr};
};

TEST_F(DemoHarvest, FinishesWithUniqueAllowedItems) {
    Engine::HarvestEngine engine(window, setup.options);
    Run(engine);

    const Engine::HarvestCounters counters = engine.State().Counters();
    EXPECT_EQ(counters.RunningWorkers, 0);
    EXPECT_EQ(counters.ProgressPos, counters.ProgressMax);
    EXPECT_TRUE(counters.queuedPages == 0);
    EXPECT_FALSE(engine.HarvestRunning());
    EXPECT_TRUE(engine.State().TakeNewItems().empty()) << "the last pages' items are shown after the finish";

    const std::set<std::string> items = Items(window);
    EXPECT_GE(items.size(), 2000u) << "the compressed lists alone give thousands";
    for (const char* seed : Engine::SeedItems) {
        EXPECT_EQ(items.count(seed), 0u) << seed;
    }
    for (const std::string& item : items) {
        EXPECT_FALSE(engine.State().Exclusions().IsExcluded(item)) << item;
    }
    EXPECT_EQ(window.ProxyNumber(), static_cast<int>(window.Rows().size()))
        << "every item the demo web yields has a port in the list's window";
}

TEST(Harvest, EveryPageMissingStillFinishes) {
    TestWeb::Server web;
    ASSERT_TRUE(web.Running());
    Engine::EngineOptions options;
    options.fetch.proxy = web.ProxyUrl();
    options.retryPause = std::chrono::milliseconds(1);
    options.longRetryPause = std::chrono::milliseconds(1);

    Cli::HeadlessWindow window(nullptr);
    Engine::HarvestEngine engine(window, options);
    engine.OnFind();
    const std::atomic<bool> never{false};
    ASSERT_EQ(window.Run(engine, never), Cli::HeadlessWindow::RunEnd::Finished);
    EXPECT_TRUE(window.Rows().empty());
    const Engine::HarvestCounters counters = engine.State().Counters();
    EXPECT_EQ(counters.RunningWorkers, 0);
    EXPECT_EQ(counters.ProgressPos, 145);
    EXPECT_EQ(counters.AllFoundCount, 0);
    EXPECT_EQ(web.Requests().size(), 145u * 2) << "every page tried twice";
}

struct PageYield {
    std::set<std::string> items;    // accepted into the new-item list
    std::set<std::string> reserve;  // held back (site 55)
};

// What every page of the demo web yields on its own: each catalogue entry (and each page the
// site-5 pager queues) through a real worker, over a fresh state with the exclusions loaded.
std::map<int, PageYield> YieldPerSite(const Setup::HarvestSetup& setup) {
    const Engine::SiteConfig& sites = setup.options.sites;
    std::deque<std::string> entries;
    for (const std::string& entry : Engine::ExpandCatalogue(sites)) {
        entries.push_back(entry);
    }
    std::map<int, PageYield> yield;
    while (!entries.empty()) {
        auto state = std::make_shared<Engine::EngineState>(setup.options);
        EXPECT_TRUE(state->Exclusions().Load(setup.exclusionFile));
        const std::string entry = entries.front();
        entries.pop_front();
        state->QueuePages({entry});
        Engine::HarvestWorker(state, std::make_shared<Engine::Event>());
        PageYield& site = yield[sites.SiteOf(Engine::EntryAddress(entry))];
        for (const std::string_view item : state->TakeNewItems()) {
            site.items.emplace(item);
        }
        for (const std::string& item : state->ReserveItems()) {
            site.reserve.insert(item);
        }
        for (const std::string& queued : state->QueuedPages()) {
            entries.push_back(queued);
        }
    }
    return yield;
}

int PortOf(const std::string& item) {
    return std::atoi(item.c_str() + item.find(':') + 1);
}

// The finish step's share of the reserve list.
int ReserveShown(int shown, int taken) {
    int added = 0;
    if (shown <= 15000) {
        added = std::min(taken, 15000 - shown);
        if (added > 3000) {
            added = static_cast<int>(added * 0.8);
        }
        if (added > 2500) {
            added = static_cast<int>(added * 0.7);
        }
    }
    if (shown + added < 10000) {
        added = static_cast<int>(added * 1.25);
    }
    if (added > taken) {
        added = taken - 5;
    }
    return std::max(added, 0);
}

TEST_F(DemoHarvest, EveryQueuedSiteContributesAndTheTotalsAddUp) {
    const std::map<int, PageYield> yield = YieldPerSite(setup);
    Engine::HarvestEngine engine(window, setup.options);
    Run(engine);
    const std::set<std::string> shown = Items(window);

    // Each queued site: its items, and those found on no other site's pages, in the list.
    std::set<std::string> regular, reserve;
    std::map<std::string, int> sitesOf;
    for (const auto& [site, pages] : yield) {
        regular.insert(pages.items.begin(), pages.items.end());
        reserve.insert(pages.reserve.begin(), pages.reserve.end());
        for (const std::string& item : pages.items) {
            ++sitesOf[item];
        }
    }
    std::printf("site  items  own  listed\n");
    for (const auto& [site, pages] : yield) {
        int own = 0, listed = 0;
        for (const std::string& item : pages.items) {
            own += sitesOf[item] == 1;
            listed += shown.count(item) != 0;
        }
        const std::size_t found = site == 55 ? pages.reserve.size() : pages.items.size();
        std::printf("%4d  %5zu  %4d  %6d\n", site, found, own, site == 55 ? -1 : listed);
        if (site != 55) {
            EXPECT_GT(listed, 0) << "site " << site << " contributed nothing";
        }
        EXPECT_GT(found, 0u) << "site " << site << "'s demo pages yield nothing";
    }
    EXPECT_EQ(yield.count(0), 0u) << "every catalogue page belongs to a site";

    // Every item of a healthy page in the port window is listed; the rest come from the
    // reserve list, as many as the finish step's arithmetic allows.
    std::set<std::string> inWindow;
    for (const std::string& item : regular) {
        if (PortOf(item) > 10 && PortOf(item) < 70000) {
            inWindow.insert(item);
        }
    }
    for (const std::string& item : inWindow) {
        EXPECT_EQ(shown.count(item), 1u) << item;
    }
    std::set<std::string> unknownReserve;
    for (const std::string& item : reserve) {
        if (!regular.count(item)) {
            unknownReserve.insert(item);
        }
    }
    int fromReserve = 0;
    for (const std::string& item : shown) {
        if (inWindow.count(item)) {
            continue;
        }
        EXPECT_EQ(unknownReserve.count(item), 1u) << item << " comes from no page";
        ++fromReserve;
    }
    EXPECT_EQ(window.ProxyNumber(), static_cast<int>(regular.size()) + fromReserve);
    EXPECT_EQ(fromReserve, ReserveShown(static_cast<int>(regular.size()), static_cast<int>(unknownReserve.size())));
    std::printf("listed %zu: %zu from the pages, %d of %zu new reserve items\n", shown.size(), inWindow.size(),
                fromReserve, unknownReserve.size());
}

}  // namespace
