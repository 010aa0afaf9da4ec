// The checker against our judge and the fake proxies of the test web, all on loopback: every
// part a proxy can play comes out as the outcome and anonymity it stands for.
#include "check/checker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sstream>

#include "check/judge_server.h"
#include "check/result_writer.h"
#include "proxy_process.h"
#include "testweb/fake_proxy.h"
#include "testweb/test_authority.h"

namespace {

using Check::Anonymity;
using Check::Outcome;
using TestWeb::ProxyPart;

constexpr const char* ClientAddress = "127.0.0.2";
constexpr const char* ProxyAddress = "127.0.0.3";

Check::CheckOptions LoopbackOptions(const std::string& judgeUrl) {
    Check::CheckOptions options;
    options.judges = {{judgeUrl, {}}};
    options.allowPrivate = true;
    options.bindAddress = ClientAddress;
    options.defaultProtocols = Check::Bit(Check::Protocol::Http);
    options.connectTimeout = std::chrono::milliseconds(1000);
    options.totalTimeout = std::chrono::milliseconds(1500);
    return options;
}

std::vector<Check::CheckResult> CheckAll(const Check::CheckOptions& options,
                                         const std::vector<Check::ProxyTarget>& targets,
                                         Check::RunSummary* summaryOut = nullptr) {
    std::vector<Check::CheckResult> results;
    std::atomic<bool> stop{false};
    const auto summary = Check::RunChecks(
        options, targets, [&](Check::CheckResult result) { results.push_back(std::move(result)); }, stop);
    EXPECT_EQ(summary.error, "");
    if (summaryOut != nullptr) {
        *summaryOut = summary;
    }
    return results;
}

// A port whose SYNs go unanswered, as when a packet is lost on the way: a listening socket with
// no room in its accept queue, filled by one connection of our own. The kernel drops further SYNs.
class FullListenQueue {
public:
    FullListenQueue() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, ProxyAddress, &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    FullListenQueue(const FullListenQueue&) = delete;
    FullListenQueue& operator=(const FullListenQueue&) = delete;
    ~FullListenQueue() {
        ::close(m_filler);
        ::close(m_listener);
    }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    std::uint16_t m_port = 0;
};

class CheckerTest : public testing::Test {
protected:
    Check::JudgeServer judge{Check::JudgeServerOptions{}};
};

TEST_F(CheckerTest, EveryFakePartComesOutAsWhatItPlays) {
    ASSERT_TRUE(judge.Running()) << judge.Error();
    struct Case {
        ProxyPart part;
        Outcome outcome;
        Anonymity anonymity;
        const char* header;
    };
    const Case cases[] = {
        {ProxyPart::Elite, Outcome::Working, Anonymity::Elite, ""},
        {ProxyPart::Anonymous, Outcome::Working, Anonymity::Anonymous, "Via"},
        {ProxyPart::Transparent, Outcome::Working, Anonymity::Transparent, "X-Forwarded-For"},
        {ProxyPart::BodyRewriter, Outcome::Tampered, Anonymity::Unknown, ""},
        {ProxyPart::TokenDropper, Outcome::Tampered, Anonymity::Unknown, ""},
        {ProxyPart::BlackHole, Outcome::TimedOut, Anonymity::Unknown, ""},
        {ProxyPart::SlowDrip, Outcome::TimedOut, Anonymity::Unknown, ""},
        {ProxyPart::HugeBody, Outcome::BadAnswer, Anonymity::Unknown, ""},
        {ProxyPart::GarbageStatus, Outcome::BadAnswer, Anonymity::Unknown, ""},
        {ProxyPart::AuthRequired, Outcome::AuthRequired, Anonymity::Unknown, ""},
        {ProxyPart::Redirect, Outcome::BadAnswer, Anonymity::Unknown, ""},
    };
    std::vector<std::unique_ptr<TestWeb::FakeProxy>> proxies;
    std::vector<Check::ProxyTarget> targets;
    for (const auto& c : cases) {
        proxies.push_back(
            std::make_unique<TestWeb::FakeProxy>(TestWeb::FakeProxyOptions{c.part, ProxyAddress, 0, ProxyAddress}));
        ASSERT_TRUE(proxies.back()->Running());
        targets.push_back({ProxyAddress, proxies.back()->Port(), 0});
    }
    Check::RunSummary summary;
    const auto results = CheckAll(LoopbackOptions(judge.Url()), targets, &summary);
    ASSERT_EQ(results.size(), std::size(cases));
    EXPECT_NE(std::find(summary.ownAddresses.begin(), summary.ownAddresses.end(), ClientAddress),
              summary.ownAddresses.end());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto result =
            std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.port == targets[i].port; });
        ASSERT_NE(result, results.end());
        SCOPED_TRACE(std::string(TestWeb::ProxyPartName(c.part)) + ": " + result->detail);
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->anonymity, c.anonymity);
        EXPECT_EQ(result->revealingHeader, c.header);
        if (c.outcome == Outcome::Working) {
            EXPECT_EQ(result->exitAddress, ProxyAddress);
            EXPECT_FALSE(result->exitDiffers);
            EXPECT_GT(result->timings.totalMs, 0);
            EXPECT_EQ(result->protocols, Check::Bit(Check::Protocol::Http));
        }
    }
}

// The one retry is for a connection that was never made; a proxy that took the connection and then
// stayed silent, or answered too slowly, is not asked twice, and neither is a refusing one.
TEST_F(CheckerTest, OnlyAnUnansweredConnectIsTriedTwice) {
    ASSERT_TRUE(judge.Running()) << judge.Error();
    TestWeb::FakeProxy blackHole({ProxyPart::BlackHole, ProxyAddress, 0, ProxyAddress});
    TestWeb::FakeProxy slowDrip({ProxyPart::SlowDrip, ProxyAddress, 0, ProxyAddress});
    FullListenQueue lostSyn;
    ASSERT_TRUE(blackHole.Running() && slowDrip.Running());
    ASSERT_NE(lostSyn.Port(), 0);
    const std::uint16_t closedPort = CheckTest::FreePort(ProxyAddress);
    TestWeb::FakeProxy silentSocks({ProxyPart::BlackHole, ProxyAddress, 0, ProxyAddress});
    ASSERT_TRUE(silentSocks.Running());
    struct Case {
        const char* name;
        std::uint16_t port;
        Check::ProtocolSet protocols;
        Outcome outcome;
        int sockets;
    };
    const auto http = Check::Bit(Check::Protocol::Http);
    const Case cases[] = {
        {"black hole", blackHole.Port(), http, Outcome::TimedOut, 1},
        {"slow drip", slowDrip.Port(), http, Outcome::TimedOut, 1},
        // Silent before its handshake: libcurl counts the connection as not made yet.
        {"silent socks5", silentSocks.Port(), Check::Bit(Check::Protocol::Socks5), Outcome::TimedOut, 1},
        {"lost SYN", lostSyn.Port(), http, Outcome::TimedOut, 2},
        {"closed port", closedPort, http, Outcome::Refused, 1},
    };
    std::map<std::uint16_t, int> socketsTo;  // by port; only the checker's thread writes it
    auto options = LoopbackOptions(judge.Url());
    options.connectTimeout = std::chrono::milliseconds(300);
    options.totalTimeout = std::chrono::milliseconds(600);
    options.redirect = [&socketsTo](sockaddr_storage& address, socklen_t&) {
        ++socketsTo[ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port)];
        return true;
    };
    std::vector<Check::ProxyTarget> targets;
    for (const auto& c : cases) {
        targets.push_back({ProxyAddress, c.port, c.protocols});
    }
    const auto results = CheckAll(options, targets);
    ASSERT_EQ(results.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.port == c.port; });
        ASSERT_NE(result, results.end());
        EXPECT_EQ(result->outcome, c.outcome) << result->detail;
        EXPECT_EQ(socketsTo[c.port], c.sockets);
    }
}

// A proxy that forwards plain http cleanly but answers CONNECT with a tunnel to a server of
// another certificate works over http only; its tampered https shows beside that, in the result and
// in the outputs that list failures, and a check that asks for https alone finds it tampered.
TEST_F(CheckerTest, InterceptedHttpsShowsBesideWorkingHttp) {
    ASSERT_TRUE(judge.Running()) << judge.Error();
    TestWeb::TestAuthority judgeAuthority({"127.0.0.1"});
    TestWeb::TestAuthority otherAuthority({"127.0.0.1"});
    ASSERT_TRUE(judgeAuthority.Ok() && otherAuthority.Ok());
    Check::JudgeServer tlsJudge(
        {"127.0.0.1", 0, judgeAuthority.CertFile().string(), judgeAuthority.KeyFile().string(), {}});
    Check::JudgeServer impostor(
        {"127.0.0.1", 0, otherAuthority.CertFile().string(), otherAuthority.KeyFile().string(), {}});
    ASSERT_TRUE(tlsJudge.Running() && impostor.Running());
    TestWeb::FakeProxy interceptor({ProxyPart::Interceptor, ProxyAddress, 0, ProxyAddress, impostor.Port()});
    ASSERT_TRUE(interceptor.Running());
    auto options = LoopbackOptions(judge.Url());
    options.judges.push_back({tlsJudge.Url(), judgeAuthority.CaFile().string()});
    const auto http = Check::Bit(Check::Protocol::Http);
    const auto https = Check::Bit(Check::Protocol::Https);
    auto results = CheckAll(options, {{ProxyAddress, interceptor.Port(), http | https}});
    auto httpsOnly = CheckAll(options, {{ProxyAddress, interceptor.Port(), https}});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(httpsOnly.size(), 1u);

    const auto& both = results[0];
    EXPECT_EQ(both.outcome, Outcome::Working);
    EXPECT_EQ(both.protocols, http);
    EXPECT_EQ(both.tampered, https);
    EXPECT_NE(both.detail.find("https tampered"), std::string::npos) << both.detail;
    EXPECT_EQ(httpsOnly[0].outcome, Outcome::Tampered);
    EXPECT_EQ(httpsOnly[0].protocols, 0);
    EXPECT_EQ(httpsOnly[0].tampered, https);

    std::ostringstream csv;
    ASSERT_TRUE(Check::WriteResults(csv, Check::OutputFormat::Csv, results));
    EXPECT_NE(csv.str().find("detail,tampered\r\n"), std::string::npos) << csv.str();
    EXPECT_TRUE(csv.str().ends_with(",https\r\n")) << csv.str();
    std::ostringstream json;
    ASSERT_TRUE(Check::WriteResults(json, Check::OutputFormat::Json, results));
    EXPECT_NE(json.str().find("\"tampered\": \"https\""), std::string::npos) << json.str();
}

// Elite fake proxies on the proxy address, and the targets naming them.
struct ElitePool {
    explicit ElitePool(int count) {
        for (int i = 0; i < count; ++i) {
            proxies.push_back(std::make_unique<TestWeb::FakeProxy>(
                TestWeb::FakeProxyOptions{ProxyPart::Elite, ProxyAddress, 0, ProxyAddress}));
            targets.push_back({ProxyAddress, proxies.back()->Port(), 0});
        }
    }
    [[nodiscard]] bool Running() const {
        return std::all_of(proxies.begin(), proxies.end(), [](const auto& proxy) { return proxy->Running(); });
    }
    std::vector<std::unique_ptr<TestWeb::FakeProxy>> proxies;
    std::vector<Check::ProxyTarget> targets;
};

// Trouble at the judge is the judge's, never the proxies': a judge that rate-limits proxied
// requests (429) rests while another takes its checks, and no judge gets more than its share.
TEST(CheckerJudges, BusyJudgeRestsAndAnotherTakesItsChecks) {
    std::atomic<int> refused{0};
    Check::JudgeServerOptions busyOptions;
    // It answers us directly, and 429 to every request a proxy brings.
    busyOptions.statusFor = [&refused](const std::string& caller) {
        if (caller == ClientAddress) {
            return 0;
        }
        ++refused;
        return 429;
    };
    Check::JudgeServer busy(busyOptions);
    // The other judge counts the checks it holds at once.
    std::atomic<int> atOnce{0}, most{0};
    Check::JudgeServerOptions countingOptions;
    countingOptions.statusFor = [&](const std::string&) {
        const int now = ++atOnce;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --atOnce;
        return 0;
    };
    Check::JudgeServer counting(countingOptions);
    ASSERT_TRUE(busy.Running() && counting.Running());
    ElitePool proxies(8);
    ASSERT_TRUE(proxies.Running());
    const auto& targets = proxies.targets;
    auto options = LoopbackOptions(busy.Url());
    options.judges = {{busy.Url(), {}, 3}, {counting.Url(), {}, 3}};
    options.judgeRest = std::chrono::milliseconds(200);
    Check::RunSummary summary;
    const auto results = CheckAll(options, targets, &summary);
    ASSERT_EQ(results.size(), targets.size());
    for (const auto& result : results) {
        EXPECT_EQ(result.outcome, Outcome::Working) << result.port << ": " << result.detail;
        EXPECT_EQ(result.judge, counting.Url());
    }
    EXPECT_GT(refused.load(), 0) << "the busy judge was asked and said 429";
    EXPECT_LE(most.load(), 3) << "no judge holds more than its max_checks";
    EXPECT_EQ(summary.notChecked, 0u);
}

// A judge that dies mid-run turns no proxy into a failure: its checks wait while it rests and is
// asked again, and go on when it comes back. One that never comes back leaves the remaining
// proxies listed as not checked (never timed out), every one of them.
TEST(CheckerJudges, JudgeThatDiesMidRunIsWaitedForOrLeavesTheRestUnchecked) {
    for (const bool comesBack : {true, false}) {
        SCOPED_TRACE(comesBack ? "comes back" : "stays dead");
        std::atomic<int> answered{0};
        Check::JudgeServerOptions judgeOptions;
        judgeOptions.statusFor = [&answered](const std::string& caller) {
            answered += caller == ProxyAddress ? 1 : 0;                   // checks, not our own probes
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the run outlasts the judge
            return 0;
        };
        auto judge = std::make_unique<Check::JudgeServer>(judgeOptions);
        ASSERT_TRUE(judge->Running());
        const std::string url = judge->Url();
        judgeOptions.port = judge->Port();
        ElitePool proxies(6);
        ASSERT_TRUE(proxies.Running());
        const auto& targets = proxies.targets;
        auto options = LoopbackOptions(url);
        options.concurrency = 1;  // one check after another, so that some come after the judge died
        options.judgeRest = std::chrono::milliseconds(100);
        options.judgeGiveUpAfter = std::chrono::milliseconds(comesBack ? 60000 : 400);
        std::vector<Check::CheckResult> results;
        std::mutex lock;
        std::atomic<bool> stop{false};
        Check::RunSummary summary;
        std::thread run([&] {
            summary = Check::RunChecks(
                options, targets,
                [&](Check::CheckResult result) {
                    const std::lock_guard hold(lock);
                    results.push_back(std::move(result));
                },
                stop);
        });
        // Two checks answered, then the judge goes away.
        for (int i = 0; i < 500 && answered.load() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        judge.reset();
        if (comesBack) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            judge = std::make_unique<Check::JudgeServer>(judgeOptions);
            ASSERT_TRUE(judge->Running()) << judge->Error();
        }
        run.join();
        EXPECT_EQ(summary.error, "");
        ASSERT_EQ(results.size(), targets.size()) << "every proxy is listed";
        std::size_t working = 0, unchecked = 0;
        for (const auto& result : results) {
            working += result.outcome == Outcome::Working;
            unchecked += result.outcome == Outcome::NotChecked;
            EXPECT_TRUE(result.outcome == Outcome::Working || result.outcome == Outcome::NotChecked)
                << result.port << ": " << Check::OutcomeName(result.outcome) << " " << result.detail;
        }
        EXPECT_GE(working, 2u);
        EXPECT_EQ(summary.notChecked, unchecked);
        if (comesBack) {
            EXPECT_EQ(working, targets.size());
        } else {
            EXPECT_GT(unchecked, 0u);
        }
        const auto said = [&](const char* words) {
            return std::any_of(summary.notes.begin(), summary.notes.end(),
                               [&](const std::string& note) { return note.find(words) != std::string::npos; });
        };
        EXPECT_TRUE(said("stopped answering"));
        EXPECT_TRUE(said(comesBack ? "answers again" : "given up"));
    }
}

}  // namespace
