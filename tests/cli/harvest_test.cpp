// A whole harvest through the scheduler and real worker threads, against the loopback web
// serving the demo pages: it finishes, every item appears once, no seed, nothing excluded.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "cli/harvest_setup.h"
#include "cli/headless_window.h"
#include "engine/engine.h"
#include "store/exclusion_table.h"
#include "testweb/server.h"

namespace {

std::set<std::string> Items(const Cli::HeadlessWindow& window) {
    std::set<std::string> items;
    for (const Store::SavedRow& row : window.Rows())
        EXPECT_TRUE(items.insert(row.address + ":" + row.port).second) << row.address << ":" << row.port;
    return items;
}

TEST(Harvest, DemoWebHarvestFinishesWithUniqueAllowedItems) {
    Cli::HarvestSetup setup;
    Cli::SetupRequest request;
    request.demo = true;
    request.exclusionFile = std::filesystem::path(HARVORA_DATA_DIR) / "exclude.txt";
    ASSERT_FALSE(Cli::PrepareHarvest(request, setup));
    setup.options.retryPause = std::chrono::milliseconds(20);

    Cli::HeadlessWindow window(nullptr);
    Engine::HarvestEngine engine(window, setup.options);
    ASSERT_EQ(engine.StartExclusionLoader(setup.exclusionFile).get(), 1);
    engine.OnFind();
    const std::atomic<bool> never{false};
    ASSERT_EQ(window.Run(engine, never), Cli::HeadlessWindow::RunEnd::Finished);

    const Engine::HarvestCounters counters = engine.State().Counters();
    EXPECT_EQ(counters.RunningWorkers, 0);
    EXPECT_EQ(counters.ProgressPos, counters.ProgressMax);
    EXPECT_TRUE(counters.queuedPages == 0);
    EXPECT_FALSE(engine.HarvestRunning());
    EXPECT_TRUE(engine.State().NewItemList.empty()) << "the last pages' items are shown after the finish";

    const std::set<std::string> items = Items(window);
    EXPECT_GE(items.size(), 2000u) << "the compressed lists alone give thousands";
    for (const char* seed : Engine::SeedItems)
        EXPECT_EQ(items.count(seed), 0u) << seed;
    for (const std::string& item : items)
        EXPECT_FALSE(engine.State().Exclusions().IsExcluded(item)) << item;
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

}  // namespace
