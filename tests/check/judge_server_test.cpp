// The judge on its loopback port: what it echoes, and the limits it serves under. Hostile clients
// are held open while a check-like GET must still be echoed.
#include "check/judge_server.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "check/judge_answer.h"
#include "raw_client.h"

namespace {

using TestSupport::RawClient;

std::string Body(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST(JudgeServer, EchoesTheCallerTargetAndHeadersSigned) {
    Check::JudgeServer judge{Check::JudgeServerOptions{}};
    ASSERT_TRUE(judge.Running()) << judge.Error();
    RawClient client("127.0.0.1", judge.Port());
    ASSERT_TRUE(client.Send("GET /x?harvora_token=t1 HTTP/1.1\r\nHost: judge\r\nX-Harvora-Token: t1\r\n\r\n"));
    const std::string answer = client.ReadAll();  // one answer, then the judge closes
    EXPECT_EQ(RawClient::Status(answer), 200);
    const auto echo = Check::ReadJudgeAnswer(Body(answer));
    ASSERT_TRUE(echo) << answer;
    EXPECT_EQ(echo->remoteAddress, "127.0.0.1");
    EXPECT_EQ(echo->target, "/x?harvora_token=t1");
    EXPECT_TRUE(echo->digestPresent && echo->digestMatches);
    EXPECT_EQ(Check::JudgeVerdict(echo, "t1"), Check::EchoVerdict::Echoed);
}

struct JudgeRefusal {
    const char* name;
    std::string request;
    int status;
};

class JudgeRefusals : public testing::TestWithParam<JudgeRefusal> {};

TEST_P(JudgeRefusals, AnswerWithTheLimitsStatus) {
    Check::JudgeServer judge{Check::JudgeServerOptions{}};
    ASSERT_TRUE(judge.Running()) << judge.Error();
    RawClient client("127.0.0.1", judge.Port());
    client.Send(GetParam().request);
    EXPECT_EQ(RawClient::Status(client.ReadAll()), GetParam().status);
}

std::string Headers(int count, std::size_t size) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "X-H" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, JudgeRefusals,
    testing::Values(JudgeRefusal{"HeadersOf8KB", "GET / HTTP/1.1\r\n" + Headers(5, 8 * 1024) + "\r\n", 431},
                    JudgeRefusal{"ManyHeaderLines", "GET / HTTP/1.1\r\n" + Headers(500, 4) + "\r\n", 431},
                    JudgeRefusal{"Body", "GET / HTTP/1.1\r\nContent-Length: 400000000\r\n\r\nxxxx", 413},
                    JudgeRefusal{"NotAGet", "DELETE / HTTP/1.1\r\nHost: j\r\n\r\n", 405}),
    [](const testing::TestParamInfo<JudgeRefusal>& info) { return std::string(info.param.name); });

// Silent connections from one address fill that address's places, not the judge: the ones over
// the cap are closed at once, and a check from another address is still echoed.
TEST(JudgeServer, PerClientCapLeavesOthersTheirPlaces) {
    Check::JudgeServerOptions options;
    options.maxPerClient = 20;
    Check::JudgeServer judge{options};
    ASSERT_TRUE(judge.Running()) << judge.Error();
    std::vector<RawClient> silent;
    for (int i = 0; i < 40; ++i) {
        silent.emplace_back("127.0.0.1", judge.Port());
    }
    int closed = 0;
    for (RawClient& client : silent) {
        client.Send("G");
    }
    // The refused ones' resets come back meanwhile; their next send fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (RawClient& client : silent) {
        closed += client.Send("ET / HTTP/1.1\r\n") ? 0 : 1;
    }
    EXPECT_GT(closed, 0);
    const std::string answer = TestSupport::Fetch("127.0.0.1", judge.Port(), "/check", "127.0.0.2");
    EXPECT_EQ(RawClient::Status(answer), 200) << answer;
    EXPECT_TRUE(Check::ReadJudgeAnswer(Body(answer)));
}

}  // namespace
