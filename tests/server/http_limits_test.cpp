// The HTTP layer's limits and its ordinary paths, one request each on a real loopback socket:
// what status each request gets, keep-alive and its idle end, streamed answers, the stop.
#include <gtest/gtest.h>

#include <thread>

#include "raw_client.h"
#include "test_service.h"

namespace {

using ServerTest::TestServer;
using TestSupport::RawClient;

// One request per row: the raw bytes sent, the status expected, and optionally what the answer
// must end with.
struct LimitCase {
    const char* name;
    std::string request;
    int status;
    const char* body;  // the answer ends with it; nullptr: not checked
};

// Connection: close makes the server close after its answer, so ReadAll returns. Each extra header
// must end in CRLF; the last CRLF ends the head.
std::string Get(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n" + headers + "\r\n";
}

// Each line gets its own header name: ManyLines(2) is "X-Line-0: v\r\nX-Line-1: v\r\n".
std::string ManyLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "X-Line-" + std::to_string(i) + ": v\r\n";
    }
    return lines;
}

class HttpLimitCases : public testing::TestWithParam<LimitCase> {};

// Every case starts its own server, so counters and connections do not carry over between cases.
TEST_P(HttpLimitCases, AnswersWithTheStatusOfTheLimit) {
    const LimitCase& c = GetParam();
    TestServer server;
    RawClient client("127.0.0.1", server.Port());
    ASSERT_TRUE(client.Send(c.request));
    const std::string answer = client.ReadAll();
    EXPECT_EQ(RawClient::Status(answer), c.status) << answer.substr(0, 200);
    if (c.body != nullptr) {
        EXPECT_TRUE(answer.ends_with(c.body)) << answer;
    }
}

// With Host and Connection, ManyLines(99) makes 101 lines and ManyLines(98) exactly 100. Both body
// cases exceed EchoLimit: a length of 2000, and chunk size 800 hex, which is 2048 bytes. /health
// takes no body, so even 5 bytes get 413. The HEAD answer ends right after its head, which still
// gives the 3-byte length of "ok\n".
INSTANTIATE_TEST_SUITE_P(
    Requests, HttpLimitCases,
    testing::Values(
        LimitCase{"Plain", Get("/health"), 200, "\r\n\r\nok\n"},
        LimitCase{"UnknownPath", Get("/nothing"), 404, "not found\n"},
        LimitCase{"TargetOverItsLimit", Get("/" + std::string(9'000, 'a')), 414, "request target too long\n"},
        LimitCase{"TargetLongerThanAWholeHeader", Get("/" + std::string(20'000, 'a')), 414, nullptr},
        LimitCase{"HeaderBytesOverTheLimit",
                  Get("/health", "X-A: " + std::string(9'000, 'a') + "\r\nX-B: " + std::string(9'000, 'b') + "\r\n"),
                  431, "request header too large\n"},
        // Host and Connection are two of the 100 lines.
        LimitCase{"HeaderLinesOverTheLimit", Get("/health", ManyLines(99)), 431, "too many header lines\n"},
        LimitCase{"HundredHeaderLinesPass", Get("/health", ManyLines(98)), 200, nullptr},
        LimitCase{"BodyOnARouteThatTakesNone", Get("/health", "Content-Length: 5\r\n") + "hello", 413,
                  "request body too large\n"},
        LimitCase{"BodyLengthOverTheRoutesLimit",
                  "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x'), 413,
                  nullptr},
        LimitCase{"ChunkedBodyOverTheRoutesLimit",
                  "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n" +
                      std::string(0x800, 'x') + "\r\n0\r\n\r\n",
                  413, nullptr},
        LimitCase{"BodyWithinTheLimit",
                  "POST /echo HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello", 200,
                  "\r\n\r\n5\n"},
        LimitCase{"ChunkedBodyWithinTheLimit",
                  "POST /echo HTTP/1.1\r\nHost: t\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
                  200, "\r\n\r\n5\n"},
        // Neither a length nor chunks: the request has no body, and is taken as it is.
        LimitCase{"PostWithoutALengthHasNoBody", "POST /echo HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", 200,
                  "\r\n\r\n0\n"},
        LimitCase{"MalformedRequestLine", "GET\r\n\r\n", 400, "malformed request\n"},
        LimitCase{"HeadHasNoBody", "HEAD /health HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", 200,
                  "Content-Length: 3\r\n\r\n"}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A client that sends a byte at a time, each well within any per-read time-out, is still cut when
// the whole request's deadline passes.
TEST(HttpDeadline, TricklingClientIsCutAtTheRequestDeadline) {
    TestServer server;
    RawClient client("127.0.0.1", server.Port());
    const std::string request = Get("/health", ManyLines(50));
    std::size_t sent = 0;
    // One byte every 50 ms. The request is about 740 bytes, roughly 37 seconds at this pace, far
    // past the one-second request deadline of ShortLimits. The loop ends when a send fails or the
    // server has counted a cut.
    for (; sent < request.size() && client.Send(request.substr(sent, 1)); ++sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (server.Counts().cutByDeadline > 0) {
            break;
        }
    }
    // Proves the server cut the request before it was complete.
    EXPECT_LT(sent, request.size());
    const std::string answer = client.ReadAll();
    EXPECT_EQ(RawClient::Status(answer), 408) << answer;
    EXPECT_TRUE(answer.ends_with("request not received in time\n"));
    EXPECT_EQ(server.Counts().cutByDeadline, 1u);
}

TEST(HttpKeepAlive, ServesRequestsInTurnAndPipelined) {
    TestServer server;
    RawClient client("127.0.0.1", server.Port());
    // No Connection: close, so the connection stays open after the answer.
    const std::string keep = "GET /health HTTP/1.1\r\nHost: t\r\n\r\n";
    ASSERT_TRUE(client.Send(keep));
    // ReadSome takes the first answer without waiting for a close that would not come.
    EXPECT_EQ(RawClient::Status(client.ReadSome(4096)), 200);
    // Three requests in one send; only the last asks for close. That makes ReadAll end, and its
    // 404 is why three answers of 200 are expected: two for /health and one for /echo.
    ASSERT_TRUE(client.Send(keep + "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nab" + Get("/nothing")));
    const std::string answers = client.ReadAll();
    EXPECT_NE(answers.find("\r\n\r\nok\n"), std::string::npos) << answers;
    EXPECT_NE(answers.find("\r\n\r\n2\n"), std::string::npos) << answers;
    EXPECT_TRUE(answers.ends_with("not found\n")) << answers;
    EXPECT_EQ(server.Answered(200), 3u);
}

TEST(HttpKeepAlive, IdleConnectionIsClosedAfterItsIdleTime) {
    TestServer server;
    RawClient client("127.0.0.1", server.Port());
    ASSERT_TRUE(client.Send("GET /health HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(RawClient::Status(client.ReadSome(4096)), 200);
    // The client keeps its end open and silent; the server's end goes (no 408: no request began).
    EXPECT_EQ(client.ReadAll(), "");
    // The server counts the connection closed just after its end went.
    for (int i = 0; i < 200 && server.Counts().open > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.Counts().open, 0u);
    EXPECT_EQ(server.Counts().cutByDeadline, 0u);
}

TEST(HttpStream, LargeAnswerIsChunked) {
    TestServer server;
    RawClient client("127.0.0.1", server.Port());
    ASSERT_TRUE(client.Send(Get("/big")));
    std::string start;
    // Reads only the first three pieces, 192 KiB. The whole /big answer is 4 GiB and is never read
    // to its end.
    while (start.size() < 3 * ServerTest::BigPiece) {
        const std::string more = client.ReadSome(1 << 16);
        if (more.empty()) {
            break;
        }
        start += more;
    }
    EXPECT_EQ(RawClient::Status(start), 200);
    // Chunk size 10000 hex is 65536, one BigPiece. The first piece is all 'a' and the second all
    // 'b'.
    EXPECT_NE(start.find("Transfer-Encoding: chunked\r\n\r\n10000\r\naaaa"), std::string::npos) << start.substr(0, 300);
    EXPECT_NE(start.find("\r\n10000\r\nbbbb"), std::string::npos);
}

TEST(HttpListen, ServesIpv4AndIpv6OnOnePort) {
    TestServer server(ServerTest::SmallCaps(), ServerTest::ShortLimits(), {"127.0.0.1", "::1"});
    for (const char* host : {"127.0.0.1", "::1"}) {
        EXPECT_EQ(RawClient::Status(TestSupport::Fetch(host, server.Port(), "/health")), 200) << host;
    }
}

TEST(HttpListen, AddressInUseIsAnError) {
    TestServer first;
    std::string error;
    // Aims a second listener at the port the first one already holds.
    const auto endpoint = Server::ListenEndpoint("127.0.0.1", first.Port(), error);
    ASSERT_TRUE(endpoint);
    const auto second = Server::Listener::Start(
        {*endpoint}, ServerTest::SmallCaps(),
        [](std::shared_ptr<Server::Connection>) -> boost::asio::awaitable<void> { co_return; }, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(first.Port()) + ": Address already in use");
    // Only a literal IP address is taken; a host name is refused before any lookup.
    EXPECT_FALSE(Server::ListenEndpoint("example.org", 80, error));
    EXPECT_EQ(error, "not an IP address: example.org");
}

// A stop lets a request in progress finish, closes idle connections at once and ends the loops.
TEST(HttpStop, FinishesBusyRequestsAndClosesIdleOnes) {
    TestServer server;
    RawClient idle("127.0.0.1", server.Port());
    ASSERT_TRUE(idle.Send("GET /health HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(RawClient::Status(idle.ReadSome(4096)), 200);
    RawClient busy("127.0.0.1", server.Port());
    ASSERT_TRUE(busy.Send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n"));
    // Waits up to one second until both connections are counted open, so the stop meets one idle
    // and one busy connection. /slow pauses 300 ms, well within the 1 s grace of SmallCaps.
    for (int i = 0; i < 100 && server.Counts().open < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.Listener().Stop();
    const std::string answer = busy.ReadAll();
    EXPECT_EQ(RawClient::Status(answer), 200);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_EQ(idle.ReadAll(), "");
    server.Listener().Wait();
    EXPECT_EQ(server.Counts().open, 0u);
    // After Wait the port no longer accepts connections.
    EXPECT_FALSE(RawClient("127.0.0.1", server.Port()).Connected());
}

// A request that does not finish within the grace time is cut, so a stop always ends.
TEST(HttpStop, CutsWhatOutlastsTheGraceTime) {
    Server::ListenerLimits caps = ServerTest::SmallCaps();
    // A 100 ms grace, while /big's 4 GiB answer to a client that stops reading can never finish,
    // so Stop must cut it for Wait to return.
    caps.stopGrace = std::chrono::milliseconds(100);
    TestServer server(caps);
    RawClient busy("127.0.0.1", server.Port());
    ASSERT_TRUE(busy.Send("GET /big HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_FALSE(busy.ReadSome(4096).empty());  // the answer has begun; the client reads no more
    server.Listener().Stop();
    server.Listener().Wait();
    EXPECT_EQ(server.Counts().open, 0u);
}

}  // namespace
