// The checker against our judge and the fake proxies of the test web, all on loopback: every
// part a proxy can play comes out as the outcome and anonymity it stands for.
#include "check/checker.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <memory>
#include <mutex>

#include "check/judge_server.h"
#include "testweb/fake_proxy.h"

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

}  // namespace
