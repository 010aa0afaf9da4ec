// The scheduler tick by tick: the test plays the window's timers by calling OnTimer, and fake
// workers stand in for the real ones so no page is downloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "engine/engine.h"
#include "engine/limits.h"
#include "recording_window.h"
#include "report/summary.h"

namespace {

using Engine::DispatchTimer;
using Engine::FinishTimer;
using Engine::RefreshTimer;
using Engine::StallTimer;

// Fake workers that take their page and then hold it until the test releases them.
class HeldWorkers {
public:
    Engine::WorkerProcedure Procedure() {
        return [this](std::shared_ptr<Engine::EngineState> state, std::shared_ptr<Engine::Event> started) {
            const bool took = state->TakePage().has_value();
            started->Signal();
            if (!took) {
                return;
            }
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return m_release; });
            lock.unlock();
            state->EndPage(0);
            std::lock_guard done(m_mutex);
            ++m_ended;
            m_released.notify_all();
        };
    }

    void ReleaseAndWait(int workers) {
        std::unique_lock lock(m_mutex);
        m_release = true;
        m_released.notify_all();
        m_released.wait(lock, [&] { return m_ended == workers; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    int m_ended = 0;
};

// A worker that finds the given items on its page and ends it before it signals, so that each
// dispatch tick leaves a finished page behind.
Engine::WorkerProcedure FindingWorker(std::vector<std::string> items) {
    return [items](std::shared_ptr<Engine::EngineState> state, std::shared_ptr<Engine::Event> started) {
        if (state->TakePage()) {
            int valid = 0;
            for (const std::string& item : items) {
                valid += state->AcceptNew(item) ? 1 : 1;
            }
            state->EndPage(valid);
        }
        started->Signal();
    };
}

class SchedulerTest : public ::testing::Test {
protected:
    // The catalogue's pages given up, and a queue of `pages` pages in their place.
    void SetQueue(Engine::HarvestEngine& engine, int pages) {
        auto& state = engine.State();
        while (state.TakePage()) {
            state.EndPage(0);
        }
        Engine::RandomGenerator random;
        state.StartQueue(std::vector<std::string>(pages, "1##http://site01.harvora.test/proxy1.html"), random);
    }

    // Find without the catalogue: the state Find leaves, with a queue of the given length.
    void StartHarvest(Engine::HarvestEngine& engine, int pages) {
        engine.OnFind();
        SetQueue(engine, pages);
    }

    void Show(Engine::HarvestEngine& engine, const std::vector<std::string>& items) {
        for (const std::string& item : items) {
            ASSERT_TRUE(engine.State().AcceptNew(item)) << item;
        }
        engine.OnTimer(RefreshTimer);
    }

    EngineTest::RecordingWindow window;
};

// A pager still running from a harvest the stall tick ended may queue its pages at any moment,
// also while Find exchanges the queue: a racing pager that strikes as soon as the queue looks
// emptied (or when Find is over) must find its pages in the queue afterwards. Many leftover
// pages make the exchange long enough for the racer to strike inside it, if it can.
TEST_F(SchedulerTest, FindLosesNoPageQueuedWhileItExchangesTheQueue) {
    const std::string lateEntry = "2##http://site05.harvora.test/mfzy/daili/n/late.html";
    for (int round = 0; round < 40; ++round) {
        Engine::HarvestEngine engine(window);
        Engine::EngineState& state = engine.State();
        for (int list = 0; list < 20; ++list) {
            state.QueueSite5Pages("2##http://site05.harvora.test/mfzy/daili/n/" + std::to_string(list) + ".html",
                                  Engine::MaxSite5Pages);
        }
        std::atomic<bool> findOver = false;
        std::thread pager([&] {
            while (!findOver && state.Counters().queuedPages > 0) {
            }
            state.QueueSite5Pages(lateEntry, 0);
        });
        engine.OnFind();
        findOver = true;
        pager.join();
        const std::vector<std::string> queue = state.QueuedPages();
        ASSERT_EQ(std::count(queue.begin(), queue.end(), lateEntry), 1) << "round " << round;
        ASSERT_EQ(static_cast<int>(queue.size()), state.Counters().ProgressMax) << "round " << round;
    }
}

TEST_F(SchedulerTest, OtherTimerIdsAreNotTheEngines) {
    Engine::HarvestEngine engine(window);
    EXPECT_FALSE(engine.OnTimer(0));
    EXPECT_FALSE(engine.OnTimer(5));
}

TEST_F(SchedulerTest, EmptyQueueFinishesWithoutRows) {
    Engine::HarvestEngine engine(window, {}, FindingWorker({}));
    StartHarvest(engine, 0);
    engine.OnTimer(DispatchTimer);
    EXPECT_FALSE(window.Armed(DispatchTimer));
    ASSERT_TRUE(window.Armed(FinishTimer));
    EXPECT_EQ(window.Period(FinishTimer), 20);

    engine.OnTimer(FinishTimer);
    EXPECT_EQ(window.finishedBoxes, 1);
    EXPECT_TRUE(window.findEnabled);
    EXPECT_FALSE(engine.HarvestRunning());
    EXPECT_TRUE(window.rows.empty());
    EXPECT_EQ(window.progressPos, 0);  // ProgressMax of an empty queue
    EXPECT_FALSE(window.Armed(FinishTimer));

    engine.OnTimer(RefreshTimer);
    EXPECT_FALSE(window.Armed(RefreshTimer)) << "no refresh after the finish";
}

TEST_F(SchedulerTest, DispatchStartsOneWorkerPerTickUpToTen) {
    HeldWorkers workers;
    Engine::HarvestEngine engine(window, {}, workers.Procedure());
    StartHarvest(engine, 12);
    for (int tick = 1; tick <= 11; ++tick) {
        engine.OnTimer(DispatchTimer);
        const Engine::HarvestCounters counters = engine.State().Counters();
        EXPECT_EQ(counters.RunningWorkers, std::min(tick, 10));
        EXPECT_EQ(counters.queuedPages, 12 - std::min(tick, 10));
        EXPECT_EQ(window.Period(DispatchTimer), 20);
    }
    workers.ReleaseAndWait(10);
    const Engine::HarvestCounters counters = engine.State().Counters();
    EXPECT_EQ(counters.RunningWorkers, 0);
    EXPECT_EQ(counters.ProgressPos, 11);
}

TEST_F(SchedulerTest, RefreshShowsItemsInThePortWindowNumberedFromZero) {
    Engine::HarvestEngine engine(window);
    StartHarvest(engine, 1);
    struct Case {
        std::string item;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"10.0.0.1:10", false},    {"10.0.0.1:11", true},     {"10.0.0.1:69999", true},
        {"10.0.0.1:70000", false}, {"10.0.0.2: 8080 ", true}, {"10.0.0.3:abc", false},
        {"10.0.0.4", false},       {"10.0.0.5:-80", false},   {"10.0.0.6:99999999999999999999", false},
    };
    std::vector<std::string> items;
    for (const Case& c : cases) {
        items.push_back(c.item);
    }
    Show(engine, items);

    std::multiset<std::string> shown, expected;
    for (const EngineTest::Row& row : window.rows) {
        shown.insert(row.address + ":" + row.port);
    }
    for (const Case& c : cases) {
        if (c.shown) {
            expected.insert(c.item == "10.0.0.2: 8080 " ? "10.0.0.2:8080" : c.item);
        }
    }
    EXPECT_EQ(shown, expected);
    for (std::size_t row = 0; row < window.rows.size(); ++row) {
        EXPECT_EQ(window.rows[row].number, std::to_string(row));
    }
    // Every item is counted, shown or not.
    EXPECT_EQ(window.shownProxyNumber, static_cast<int>(cases.size()));
    EXPECT_EQ(window.shownAllProxyNumber, static_cast<int>(cases.size()));
    EXPECT_EQ(window.Period(RefreshTimer), 688);
}

TEST_F(SchedulerTest, ItemsAreCountedOnceWithTheirPageAndOnceWhenShown) {
    Engine::HarvestEngine engine(window, {}, FindingWorker({"1.1.1.1:80", "2.2.2.2:80", "127.0.0.1:80"}));
    StartHarvest(engine, 1);
    engine.OnTimer(DispatchTimer);
    const Engine::HarvestCounters afterPage = engine.State().Counters();
    EXPECT_EQ(afterPage.AllFoundCount, 3);  // two new items and one seed duplicate
    EXPECT_EQ(afterPage.ProgressPos, 1) << "ProgressPos stops at ProgressMax";
    engine.OnTimer(RefreshTimer);
    EXPECT_EQ(window.shownProxyNumber, 2);
    EXPECT_EQ(window.shownAllProxyNumber, 5);
    EXPECT_EQ(window.rows.size(), 2u);
}

TEST_F(SchedulerTest, RefreshMovesTheProgressBarWhileBelowItsMaximum) {
    Engine::HarvestEngine engine(window);
    StartHarvest(engine, 5);
    engine.State().EndPage(0);
    engine.OnTimer(RefreshTimer);
    EXPECT_EQ(window.progressPos, 2);
}

TEST_F(SchedulerTest, StallEndsADraggingHarvest) {
    HeldWorkers workers;
    Engine::HarvestEngine engine(window, {}, workers.Procedure());
    StartHarvest(engine, 2);
    engine.State().AddFound(2001);
    engine.OnTimer(DispatchTimer);  // one worker running, one page left
    ASSERT_TRUE(window.Armed(StallTimer));
    EXPECT_EQ(window.Period(StallTimer), 10000);

    engine.OnTimer(StallTimer);
    EXPECT_EQ(engine.State().Counters().RunningWorkers, 0);
    EXPECT_EQ(window.Period(FinishTimer), 3000);
    engine.OnTimer(FinishTimer);
    EXPECT_EQ(window.finishedBoxes, 1);

    // The held worker ends after the stall: the count goes below zero, as it may.
    workers.ReleaseAndWait(1);
    EXPECT_EQ(engine.State().Counters().RunningWorkers, -1);
    engine.OnTimer(FinishTimer);
    EXPECT_EQ(window.finishedBoxes, 1) << "a second finish tick does nothing";
}

// Sources still queued or downloading when the stall timer ends the harvest are marked "not
// finished" in the page log (the summary would otherwise leave them out, as if never asked for);
// a source whose worker ends later replaces its mark with what it found.
TEST_F(SchedulerTest, SourcesTheStallCutShortAreRecordedAsNotFinished) {
    HeldWorkers workers;
    Engine::EngineOptions options;
    options.sources = {{.name = "a", .url = "http://127.0.0.1:9/a.txt"},
                       {.name = "b", .url = "http://127.0.0.1:9/b.txt"}};
    Engine::HarvestEngine engine(window, options, workers.Procedure());
    StartHarvest(engine, 2);
    engine.State().AddFound(2001);
    engine.OnTimer(DispatchTimer);
    engine.OnTimer(StallTimer);
    engine.OnTimer(FinishTimer);

    std::vector<Report::PageRecord> records = engine.State().Pages().Snapshot();
    ASSERT_EQ(records.size(), 2U);
    for (const Report::PageRecord& record : records) {
        EXPECT_EQ(record.kind, Report::PageKind::Source);
        EXPECT_EQ(record.outcome, Report::Outcome::NotFinished) << record.source;
    }
    EXPECT_EQ(Report::ClosingLine(records),
              "no catalogue pages; 2 sources: 0 ok, 0 failed, 2 not finished when the harvest ended");

    Report::PageRecord late = records[1];
    late.outcome = Report::Outcome::Ok;
    late.accepted = 7;
    engine.State().Pages().Add(late);
    records = engine.State().Pages().Snapshot();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].outcome, Report::Outcome::NotFinished);
    EXPECT_EQ(records[1].outcome, Report::Outcome::Ok);
    EXPECT_EQ(records[1].accepted, 7);
    workers.ReleaseAndWait(1);
}

// A harvest that ends normally has a record of every page already: nothing is marked.
TEST_F(SchedulerTest, ANormalEndMarksNothingNotFinished) {
    Engine::EngineOptions options;
    options.sources = {{.name = "a", .url = "http://127.0.0.1:9/a.txt"}};
    Engine::HarvestEngine engine(window, options, FindingWorker({}));
    StartHarvest(engine, 0);
    Report::PageRecord done;
    done.kind = Report::PageKind::Source;
    done.source = "a";
    done.url = "http://127.0.0.1:9/a.txt";
    engine.State().Pages().Add(done);
    engine.OnTimer(DispatchTimer);
    engine.OnTimer(FinishTimer);
    ASSERT_EQ(window.finishedBoxes, 1);
    const std::vector<Report::PageRecord> records = engine.State().Pages().Snapshot();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].outcome, Report::Outcome::Ok);
}

TEST_F(SchedulerTest, NoStallBelowTheThreshold) {
    HeldWorkers workers;
    Engine::HarvestEngine engine(window, {}, workers.Procedure());
    StartHarvest(engine, 2);
    engine.State().AddFound(2000);
    engine.OnTimer(DispatchTimer);
    EXPECT_EQ(window.Period(StallTimer), 360000) << "still Find's stall timer";
    workers.ReleaseAndWait(1);
}

struct FinishCase {
    int shown;     // items shown before the finish (u)
    int reserve;   // unknown items in the reserve list
    int expected;  // reserve items the finish shows
};

class FinishArithmetic : public SchedulerTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(FinishArithmetic, ShowsPartOfTheReserve) {
    const FinishCase& c = GetParam();
    Engine::HarvestEngine engine(window);
    StartHarvest(engine, 0);
    std::vector<std::string> items;
    for (int i = 0; i < c.shown; ++i) {
        items.push_back("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                        std::to_string(i % 256) + ":80");
    }
    for (const std::string& item : items) {
        ASSERT_TRUE(engine.State().AcceptNew(item));
    }
    engine.OnTimer(RefreshTimer);
    ASSERT_EQ(static_cast<int>(window.rows.size()), c.shown);
    engine.State().ReserveNew("99.0.0.1:80");
    for (int i = 0; i < c.reserve; ++i) {
        engine.State().ReserveNew("20." + std::to_string(i / 256) + ".0." + std::to_string(i % 256) +
                                  ":1");  // port 1: shown without the port test
    }
    engine.State().AcceptNew("99.0.0.1:80");  // found meanwhile: dropped from the reserve, not counted
    engine.OnTimer(FinishTimer);
    EXPECT_EQ(static_cast<int>(window.rows.size()) - c.shown, c.expected);
    EXPECT_EQ(window.shownProxyNumber, c.shown + c.expected);
    EXPECT_EQ(window.progressPos, 0);
    EXPECT_EQ(window.finishedBoxes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishArithmetic,
                         ::testing::Values(FinishCase{15001, 100, 0},  // over the budget: not looked at
                                           FinishCase{3, 3, 3},        // 3 * 1.25 truncates to 3
                                           FinishCase{3, 4, 0},        // 5 > 4 taken: 4 - 5 = -1, none
                                           FinishCase{4000, 5000, 3500}, FinishCase{0, 0, 0},
                                           FinishCase{14990, 100, 10}),  // the budget of 10 bounds the merge
                         [](const auto& info) {
                             return "Shown" + std::to_string(info.param.shown) + "Reserve" +
                                    std::to_string(info.param.reserve);
                         });

}  // namespace
