// Closing during a harvest: the command line stopped by Ctrl-C at moments spread over the demo
// harvest, and an engine whose window goes away while its workers and the site-5 pager are
// still downloading. Both must end promptly, and the threads left behind must touch nothing
// that was freed (run these under the address and thread sanitizers).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "cli/run_process.h"
#include "fault_harvest.h"

namespace {

using namespace std::chrono_literals;

// Only catches a hang: a prompt exit takes a few tens of milliseconds.
constexpr auto ExitLimit = 20s;

bool HasSanitizerReport(const std::string& err) {
    for (const char* mark : {"Sanitizer", "runtime error:", "LeakSanitizer"}) {
        if (err.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(Closing, CtrlCAtRandomMomentsOfTheDemoHarvest) {
    constexpr int Runs = 20;
    // The demo harvest takes about 145 dispatch ticks of 20 ms; the moments stay inside that.
    constexpr int SpreadMs = 2800;
    std::mt19937 random(20240612);
    std::uniform_int_distribution<int> jitter(0, SpreadMs / Runs - 1);
    std::chrono::milliseconds worst{0};
    for (int run = 0; run < Runs; ++run) {
        const std::chrono::milliseconds moment(run * SpreadMs / Runs + jitter(random));
        SCOPED_TRACE("interrupted after " + std::to_string(moment.count()) + " ms");
        FaultTest::PrivateTemp temp;
        const CliTest::ProcessResult result =
            CliTest::RunProcess({HARVORA_CLI, "find", "--demo", "--quiet"}, {}, moment);
        EXPECT_EQ(result.status, 130) << result.err;
        EXPECT_LT(result.afterInterrupt, ExitLimit);
        EXPECT_FALSE(HasSanitizerReport(result.err)) << result.err;
        EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{}) << "temporary files left behind";
        worst = std::max(worst, result.afterInterrupt);
    }
    ::testing::Test::RecordProperty("worst_exit_ms", std::to_string(worst.count()));
    std::printf("[ worst exit after Ctrl-C ] %lld ms\n", static_cast<long long>(worst.count()));
}

// A worker that still downloads a compressed list when the command line ends owns a temporary
// file that its thread never gets to remove: the program removes it on its way out. While it
// lives the file is the user's alone.
TEST(Closing, CtrlCDuringAListDownloadRemovesItsPrivateFile) {
    FaultTest::PrivateTemp temp;
    TestWeb::Server web;
    ASSERT_TRUE(web.Running()) << web.Error();
    const Engine::SiteConfig sites = Engine::DefaultSiteConfig();
    for (const std::string& url : FaultTest::ListUrls(sites)) {
        const FaultTest::Address address = FaultTest::SplitUrl(url);
        web.AddRoute(address.host, address.target, {.fillerBytes = 1u << 20, .bytesPerSecond = 10});
    }

    struct stat seen {};
    bool found = false;
    std::thread watcher([&] {
        for (int wait = 0; wait < 400 && !found; ++wait) {
            std::this_thread::sleep_for(10ms);
            for (const std::string& name : temp.Leftovers()) {
                if (name.rfind("tmp", 0) == 0 && ::lstat((temp.Path() / name).c_str(), &seen) == 0) {
                    found = true;
                }
            }
        }
    });
    const CliTest::ProcessResult result =
        CliTest::RunProcess({HARVORA_CLI, "find", "--quiet", "--proxy", web.ProxyUrl()}, {}, 2000ms);
    watcher.join();
    EXPECT_EQ(result.status, 130) << result.err;
    ASSERT_TRUE(found) << "no list download was under way";
    EXPECT_TRUE(S_ISREG(seen.st_mode));
    EXPECT_EQ(seen.st_mode & 0777, 0600u);
    EXPECT_EQ(seen.st_uid, ::getuid());
    EXPECT_EQ(seen.st_nlink, 1u);
    EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{}) << "temporary files left behind";
}

// The window and its engine go away mid-harvest. The workers, the pager (whose call to widen
// the bar then finds no window) and the events they share end later on their own.
TEST(Closing, EngineDestroyedWhileWorkersDownload) {
    FaultTest::PrivateTemp temp;
    TestWeb::Server web({.root = FaultTest::DemoRoot()});
    ASSERT_TRUE(web.Running()) << web.Error();
    web.SetLatency(300ms);
    Engine::EngineOptions options = FaultTest::FastRetryOptions(web.ProxyUrl());
    options.pagerWait = 5s;

    std::weak_ptr<Engine::EngineState> state;
    std::size_t requestsAtClose = 0;
    {
        FaultTest::WatchedWindow window;
        Engine::HarvestEngine engine(window, options);
        state = engine.State().shared_from_this();
        engine.OnFind();
        std::atomic<bool> close{false};
        std::thread closer([&close] {
            std::this_thread::sleep_for(600ms);
            close.store(true);
        });
        EXPECT_EQ(window.Inner().Run(engine, close), Cli::HeadlessWindow::RunEnd::Interrupted);
        closer.join();
        EXPECT_GT(engine.State().Counters().RunningWorkers, 0) << "no worker was left downloading";
        requestsAtClose = web.Requests().size();
    }
    ASSERT_TRUE(FaultTest::WaitForThreadsToLetGo(state, 0, 60s));
    EXPECT_GT(web.Requests().size(), requestsAtClose) << "the workers went on after the window closed";
    EXPECT_EQ(temp.Leftovers(), std::vector<std::string>{});
}

}  // namespace
