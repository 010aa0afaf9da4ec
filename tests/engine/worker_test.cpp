// The harvest worker against the loopback test web: each kind of page, each pre-step, and the
// counters balanced on every way out. Workers run on the test's thread, one page each.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sched.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/engine.h"
#include "engine/limits.h"
#include "recording_window.h"
#include "testweb/server.h"

namespace {

using namespace std::chrono_literals;

// Raw bytes placed verbatim in test pages: Gbk23 as the site 23 link text, GbkPages just before
// the site 5 page count.
const std::string Gbk23 = "\xCF\xEA\xCF\xB8\xC4\xDA\xC8\xDD";
const std::string GbkPages = "\xB7\xD6\xD2\xB3";

// Each test gets a fresh temporary directory as TMPDIR, the loopback web as proxy, short retry
// pauses, and engine state wired to a recording window.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "harvora-worker-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, hence the mutable string; setting TMPDIR to the
        // result puts any temporary file the worker makes where TearDown can inspect it.
        m_temp = ::mkdtemp(pattern.data());
        ::setenv("TMPDIR", m_temp.c_str(), 1);
        ASSERT_TRUE(web.Running()) << web.Error();
        options.fetch.proxy = web.ProxyUrl();
        // Retry pauses cut to 10 ms keep the tests that fail twice fast.
        options.retryPause = 10ms;
        options.longRetryPause = 10ms;
        options.pagerWait = 10s;
        state = std::make_shared<Engine::EngineState>(options);
        state->AttachWindow(&window);
    }

    void TearDown() override {
        // Checked before remove_all, so a temporary file the worker forgets fails the test instead
        // of being cleaned up silently.
        EXPECT_TRUE(std::filesystem::is_empty(m_temp)) << "a temporary file was left behind";
        ::unsetenv("TMPDIR");
        std::filesystem::remove_all(m_temp);
    }

    // Queues the entry and runs one worker.
    void RunPage(const std::string& entry) {
        state->QueuePages({entry});
        RunWorker();
    }

    // On a thread of its own, as the dispatcher starts it: a worker lowers its own priority.
    void RunWorker() {
        auto started = std::make_shared<Engine::Event>();
        // Joining at once makes the worker's effects visible on return; WaitFor(0ms) does not
        // wait, so started must already be signalled by then.
        std::thread(Engine::HarvestWorker, state, started).join();
        EXPECT_TRUE(started->WaitFor(0ms)) << "the worker did not signal";
    }

    // Host plus target of each request the web saw, in order, such as
    // "site28.harvora.test/http.txt".
    std::vector<std::string> Targets() {
        std::vector<std::string> targets;
        for (const TestWeb::Request& request : web.Requests()) {
            targets.push_back(request.host + request.target);
        }
        return targets;
    }

    std::vector<std::string> NewItems() {
        // The views are copied into strings so the comparisons hold owned values.
        const std::vector<std::string_view> items = state->TakeNewItems();
        return {items.begin(), items.end()};
    }

    TestWeb::Server web;
    Engine::EngineOptions options;
    std::shared_ptr<Engine::EngineState> state;
    EngineTest::RecordingWindow window;

private:
    std::filesystem::path m_temp;
};

TEST_F(WorkerTest, EmptyQueueSignalsAndChangesNothing) {
    // Nothing is queued: the worker must still signal, leave the counters at zero and make no
    // request.
    RunWorker();
    const Engine::HarvestCounters counters = state->Counters();
    EXPECT_EQ(counters.RunningWorkers, 0);
    EXPECT_EQ(counters.ProgressPos, 0);
    EXPECT_TRUE(web.Requests().empty());
}

TEST_F(WorkerTest, FailedDownloadIsTriedTwiceAndEndsThePage) {
    web.AddRoute("site28.harvora.test", "/http.txt", {.status = 404});
    RunPage("3##http://site28.harvora.test/http.txt");
    // Two identical requests mean one retry after the 404; the page then ends with ProgressPos 1
    // and nothing found.
    EXPECT_EQ(Targets(), (std::vector<std::string>{"site28.harvora.test/http.txt", "site28.harvora.test/http.txt"}));
    const Engine::HarvestCounters counters = state->Counters();
    EXPECT_EQ(counters.RunningWorkers, 0);
    EXPECT_EQ(counters.ProgressPos, 1);
    EXPECT_EQ(counters.AllFoundCount, 0);
}

TEST_F(WorkerTest, EntryWithoutMarksIsDownloadedWhole) {
    web.AddRoute("site56.harvora.test", "/plain.txt", {.body = "x"});
    // An entry without the "n##" prefix is requested exactly as written.
    RunPage("http://site56.harvora.test/plain.txt");
    EXPECT_EQ(Targets(), std::vector<std::string>{"site56.harvora.test/plain.txt"});
    EXPECT_EQ(state->Counters().ProgressPos, 1);
}

TEST_F(WorkerTest, CompressedListsFallBackOrRetry) {
    // Site 55: the list host fails, the fallback answers; its items go to the reserve list.
    web.AddRoute("site55.harvora.test", "/168.txt.gz", {.status = 500});
    web.AddRoute("mirror.site55.harvora.test", "/getproxylist.php?action=ok",
                 {.body = "title line\n1.2.3.4:80\n5.6.7.8:8080\n127.0.0.1:80\n"});
    // The primary .gz answers 500, so the worker asks the site 55 fallback address, which holds
    // the whole list.
    RunPage("1##http://site55.harvora.test/168.txt.gz");
    EXPECT_EQ(state->ReserveItems(), (std::vector<std::string>{"1.2.3.4:80", "5.6.7.8:8080", "127.0.0.1:80"}));
    EXPECT_EQ(state->Counters().AllFoundCount, 3);

    // Site 56: the same address twice, at once; two failures end the page.
    web.ClearRequests();
    web.AddRoute("site56.harvora.test", "/proxylists/all.gz", {.status = 403});
    RunPage("1##http://site56.harvora.test/proxylists/all.gz");
    EXPECT_EQ(Targets(), (std::vector<std::string>{"site56.harvora.test/proxylists/all.gz",
                                                   "site56.harvora.test/proxylists/all.gz"}));
    const Engine::HarvestCounters counters = state->Counters();
    EXPECT_EQ(counters.RunningWorkers, 0);
    EXPECT_EQ(counters.ProgressPos, 2);
    EXPECT_EQ(counters.AllFoundCount, 3);
}

TEST_F(WorkerTest, SiteFiftySixAcceptsItsItems) {
    // A tab-separated extra column and a last line without a newline are both parsed; the
    // exclusions come from the data directory's exclude.txt.
    web.AddRoute("site56.harvora.test", "/proxylists/all.gz",
                 {.body = "1.2.3.4:80\tanon\n0.0.0.0:80\n6.1.1.1:80\n9.9.9.9:81"});
    ASSERT_TRUE(state->Exclusions().Load(std::filesystem::path(HARVORA_DATA_DIR) / "exclude.txt"));
    RunPage("1##http://site56.harvora.test/proxylists/all.gz");
    EXPECT_EQ(NewItems(), (std::vector<std::string>{"1.2.3.4:80", "0.0.0.0:80", "9.9.9.9:81"}));
    EXPECT_EQ(state->Counters().AllFoundCount, 4) << "three accepted and one excluded";
}

// One follow-up scenario: the first request and page body, plus the request the link must lead to.
struct FollowUpCase {
    const char* name;
    std::string entry;
    std::string firstHost, firstTarget, firstPage;
    std::string followHost, followTarget;  // empty: no follow-up expected
};

class FollowUp : public WorkerTest, public ::testing::WithParamInterface<FollowUpCase> {};

TEST_P(FollowUp, FetchesTheLinkedPageOrParsesTheFirst) {
    const FollowUpCase& c = GetParam();
    web.AddRoute(c.firstHost, c.firstTarget, {.body = c.firstPage});
    if (!c.followHost.empty()) {
        web.AddRoute(c.followHost, c.followTarget, {.body = "follow-up"});
    }
    RunPage(c.entry);
    // The exact request sequence is compared, so an extra or missing fetch fails the case.
    std::vector<std::string> expected = {c.firstHost + c.firstTarget};
    if (!c.followHost.empty()) {
        expected.push_back(c.followHost + c.followTarget);
    }
    EXPECT_EQ(Targets(), expected);
    EXPECT_EQ(state->Counters().ProgressPos, 1);
    EXPECT_EQ(state->Counters().RunningWorkers, 0);
}

class FailingFollowUp : public FollowUp {};

TEST_P(FailingFollowUp, IsTriedTwiceAndEndsThePage) {
    const FollowUpCase& c = GetParam();
    web.AddRoute(c.firstHost, c.firstTarget, {.body = c.firstPage});
    web.AddRoute(c.followHost, c.followTarget, {.status = 404});
    RunPage(c.entry);
    // Three requests: the first page once and the failing follow-up twice; the page still ends
    // once with nothing found.
    EXPECT_EQ(Targets().size(), 3u);
    EXPECT_EQ(state->Counters().ProgressPos, 1);
    EXPECT_EQ(state->Counters().AllFoundCount, 0);
}

// A failing follow-up needs a link to follow, so withFollowUpOnly drops the two cases without one,
// leaving five of seven.
std::vector<FollowUpCase> FollowUpCases(bool withFollowUpOnly) {
    // The link forms covered: relative, &amp; decoded to & for site 23, percent-encoded and
    // single-quoted for site 41, absolute for site 44, and an absolute link to another host that
    // must not be followed.
    const std::vector<FollowUpCase> cases = {
        FollowUpCase{"Site11", "2##http://site11.harvora.test/proxy-list.php", "site11.harvora.test", "/proxy-list.php",
                     "<p>IP:PORT</p><a href=\"proxy-list-2.php\">next</a>", "site11.harvora.test", "/proxy-list-2.php"},
        FollowUpCase{"Site11WithoutLink", "2##http://site11.harvora.test/proxy-list.php", "site11.harvora.test",
                     "/proxy-list.php", "<p>IP:PORT</p> no link", "", ""},
        FollowUpCase{"Site23", "3##http://site23.harvora.test/index.php", "site23.harvora.test", "/index.php",
                     "<a href=\"list.php?id=7&amp;page=1\"><b>" + Gbk23 + "</b></a>", "site23.harvora.test",
                     "/list.php?id=7&page=1"},
        FollowUpCase{"Site34", "1##http://site34.harvora.test/viewforum.php?id=21", "site34.harvora.test",
                     "/viewforum.php?id=21", "<a href=\"viewtopic.php?id=99\">list</a>", "site34.harvora.test",
                     "/viewtopic.php?id=99"},
        FollowUpCase{"Site41", "3##http://site41.harvora.test/", "site41.harvora.test", "/",
                     "<a href='full%2dlist.php%3fday=1'>full proxy list</a>", "site41.harvora.test",
                     "/full-list.php?day=1"},
        FollowUpCase{"Site44", "3##http://site44.harvora.test/v4/index.php?haxt=proxy", "site44.harvora.test",
                     "/v4/index.php?haxt=proxy", "<a href=\"http://site44.harvora.test/v4/proxy/today.html\">x</a>",
                     "site44.harvora.test", "/v4/proxy/today.html"},
        FollowUpCase{"Site44ElsewhereIsNotFollowed", "3##http://site44.harvora.test/v4/index.php?haxt=proxy",
                     "site44.harvora.test", "/v4/index.php?haxt=proxy",
                     "<a href=\"http://elsewhere.harvora.test/v4/proxy/today.html\">x</a>", "", ""}};
    std::vector<FollowUpCase> chosen;
    for (const FollowUpCase& c : cases) {
        if (!withFollowUpOnly || !c.followHost.empty()) {
            chosen.push_back(c);
        }
    }
    return chosen;
}

// Test names come from each case's name, such as Sites/FollowUp.Site41.
INSTANTIATE_TEST_SUITE_P(Sites, FollowUp, ::testing::ValuesIn(FollowUpCases(false)),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Sites, FailingFollowUp, ::testing::ValuesIn(FollowUpCases(true)),
                         [](const auto& info) { return std::string(info.param.name); });

// The start page links to the day's list page, whose count is 3; the pager queues page 2 ahead of
// the waiting site 18 entry and the day's page itself behind it.
TEST_F(WorkerTest, SiteFivePagerQueuesTheListPages) {
    web.AddRoute("site05.harvora.test", "/mfzy/daili/",
                 {.body = "<html><a href='/mfzy/daili/n/2026.html'>today</a></html>"});
    web.AddRoute("site05.harvora.test", "/mfzy/daili/n/2026.html",
                 {.body = "<table><TD>" + GbkPages + "<b>3</b> x</TD></table>"});
    state->QueuePages(
        {"2##http://site05.harvora.test/mfzy/daili/", "1##http://site18.harvora.test/proxy.php?id=latest"});
    RunWorker();

    const std::vector<std::string> queue = state->QueuedPages();
    EXPECT_EQ(queue, (std::vector<std::string>{"2##http://site05.harvora.test/mfzy/daili/n/2026_2.html",
                                               "1##http://site18.harvora.test/proxy.php?id=latest",
                                               "2##http://site05.harvora.test/mfzy/daili/n/2026.html"}));
    const Engine::HarvestCounters counters = state->Counters();
    // ProgressMax 4 is the start page, the site 18 entry and the two pages the pager added; only
    // the start page has ended.
    EXPECT_EQ(counters.ProgressMax, 4);
    EXPECT_EQ(counters.ProgressPos, 1);
    EXPECT_EQ(counters.RunningWorkers, 0);
    EXPECT_TRUE(state->TakeNewItems().empty()) << "the start page yields nothing";

    // One run is posted to the window, which also records the new progress range and the two timer
    // periods.
    EXPECT_EQ(window.RunPosted(), 1);
    EXPECT_EQ(window.rangeUpper, 4);
    EXPECT_EQ(window.Period(Engine::DispatchTimer), 100);
    EXPECT_EQ(window.Period(Engine::RefreshTimer), 300);
}

// The count comes from the page: read with a check and held to a limit, however large or odd.
TEST_F(WorkerTest, SiteFivePageCountIsCheckedAndClamped) {
    // Non-numeric, zero and negative counts queue only the first page, 999 queues 998, and any
    // count past the limit, even one beyond int range, is clamped to MaxSite5Pages - 1.
    const struct {
        const char* count;
        int queued;  // entries the pager adds: the first page and pages 2 .. n - 1
    } cases[] = {
        {"3", 2},
        {"1", 1},
        {"0", 1},
        {"-7", 1},
        {"none", 1},
        {"999", 998},
        {"100000", Engine::MaxSite5Pages - 1},
        {"2147483648", Engine::MaxSite5Pages - 1},
        {"99999999999999999999999999", Engine::MaxSite5Pages - 1},
    };
    web.AddRoute("site05.harvora.test", "/mfzy/daili/",
                 {.body = "<html><a href='/mfzy/daili/n/2026.html'>today</a></html>"});
    for (const auto& c : cases) {
        web.AddRoute("site05.harvora.test", "/mfzy/daili/n/2026.html",
                     {.body = "<table><TD>" + GbkPages + "<b>" + c.count + "</b> x</TD></table>"});
        // A fresh state for each case keeps the queue and counters from adding up across cases.
        state = std::make_shared<Engine::EngineState>(options);
        RunPage("2##http://site05.harvora.test/mfzy/daili/");
        const Engine::HarvestCounters counters = state->Counters();
        EXPECT_EQ(counters.queuedPages, c.queued) << c.count;
        EXPECT_EQ(counters.ProgressMax, 1 + c.queued) << c.count;  // with the start page
    }
}

// The scheduling policy and nice value of this process's thread with the given name, once it
// shows up (bounded wait).
struct ThreadPriority {
    // -1 stands for not yet read; sched_getscheduler returns a real policy for a thread that
    // exists.
    int policy = -1;
    int nice = 0;
};
std::optional<ThreadPriority> FindThread(const std::string& name) {
    // Up to 500 scans 10 ms apart, about five seconds, because the thread may not be named yet.
    for (int attempt = 0; attempt < 500; ++attempt) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm;
            // comm holds the thread's name; getline drops its trailing newline so it can equal the
            // name.
            std::getline(std::ifstream(task.path() / "comm"), comm);
            if (comm == name) {
                // Each entry under /proc/self/task is named by thread id; on Linux both calls take
                // a thread id and report that thread alone.
                const pid_t tid = std::stoi(task.path().filename().string());
                return ThreadPriority{sched_getscheduler(tid), getpriority(PRIO_PROCESS, static_cast<id_t>(tid))};
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Threads inherit their creator's scheduling: the pager must still start at normal priority
// beside its idle worker, or on a busy machine it starves past the worker's wait.
TEST_F(WorkerTest, SiteFivePagerRunsAtNormalPriorityBesideItsIdleWorker) {
    web.AddRoute("site05.harvora.test", "/mfzy/daili/",
                 {.body = "<html><a href='/mfzy/daili/n/2026.html'>today</a></html>"});
    // The pager waits here for its list page until the web stops.
    web.AddRoute("site05.harvora.test", "/mfzy/daili/n/2026.html", {.noAnswer = true});
    state->QueuePages({"2##http://site05.harvora.test/mfzy/daili/"});
    auto started = std::make_shared<Engine::Event>();
    std::thread worker(Engine::HarvestWorker, state, started);
    // Both threads are looked up only after the web has seen three requests, bounded by ten
    // seconds.
    ASSERT_TRUE(web.WaitForRequests(3, 10s));

    const std::optional<ThreadPriority> pager = FindThread("harvora-pager");
    const std::optional<ThreadPriority> waiting = FindThread("harvora-worker");
    // Stopping the web ends the pager's pending request so the worker can finish and be joined.
    web.Stop();
    worker.join();
    ASSERT_TRUE(pager && waiting);
    EXPECT_EQ(pager->policy, SCHED_OTHER);
    EXPECT_EQ(pager->nice, 0);
    // Either an idle scheduling policy or nice 19 counts as the worker staying at idle priority.
    EXPECT_TRUE(waiting->policy == SCHED_IDLE || waiting->nice == 19) << "the waiting worker stays idle";
}

TEST_F(WorkerTest, SiteFivePagerWithoutLinkQueuesNothing) {
    // Without the day's link nothing is queued, ProgressMax stays at the start page's 1 and no run
    // is posted.
    web.AddRoute("site05.harvora.test", "/mfzy/daili/", {.body = "<html>no list today</html>"});
    RunPage("2##http://site05.harvora.test/mfzy/daili/");
    EXPECT_TRUE(state->QueuedPages().empty());
    EXPECT_EQ(state->Counters().ProgressMax, 1);
    EXPECT_EQ(window.RunPosted(), 0);
}

}  // namespace
