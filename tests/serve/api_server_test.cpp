// The API on a loopback port over a pool prepared by the test: every route, the token, the
// bounds of a request, and the weighting of /proxy/random.
#include "serve/api_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "pool/pool_store.h"
#include "pool_fixture.h"
#include "serve/weighted_pick.h"

namespace {

using PoolTest::Items;

TEST(WeightedPick, FastProxiesArePickedMoreOften) {
    const Serve::WeightedPick pick({{"fast:1", 0}, {"slow:1", 380}, {"unmeasured:1", -1}});
    // Weights 1/20, 1/400, 1/1020 of a total 0.053480...: the fast one owns ~93.5% of [0, 1).
    const std::pair<double, const char*> cases[] = {
        {0.0, "fast:1"},        {0.93, "fast:1"},      {0.94, "slow:1"}, {0.98, "slow:1"},
        {0.99, "unmeasured:1"}, {1.0, "unmeasured:1"}, {-3.0, "fast:1"}, {7.0, "unmeasured:1"},
    };
    for (const auto& [unit, expected] : cases) {
        EXPECT_EQ(pick.Pick(unit).address, expected) << unit;
    }
}

constexpr Pool::UnixTime Checked = 1'800'000'000;

Pool::CheckRecord Working(const std::string& address, double ms) {
    Pool::CheckRecord check;
    EXPECT_TRUE(Pool::SplitAddress(address, check.result));
    check.checkedAt = Checked;
    check.result.outcome = Check::Outcome::Working;
    check.result.protocols = Check::Bit(Check::Protocol::Http);
    check.result.anonymity = Check::Anonymity::Elite;
    check.result.timings.totalMs = ms;
    return check;
}

class ApiServerTest : public PoolTest::PoolFolder {
protected:
    void SetUp() override {
        PoolFolder::SetUp();
        auto store = OpenPool(File());
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->RecordHarvest(Items(5, "list"), Checked).error.empty());
        ASSERT_TRUE(store->RecordChecks({Working("10.0.0.1:8080", 15), Working("10.0.0.2:8080", 700)}).Ok());
    }

    void Start(const std::string& token = {}) {
        Serve::ServeOptions options;
        options.listen.port = 0;
        options.token = token;
        options.pool = File();
        std::string error;
        server = Serve::ApiServer::Start(options, error);
        ASSERT_TRUE(server) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
        client->set_read_timeout(5, 0);
        client->set_connection_timeout(5, 0);
    }

    // The raw answer to raw request bytes, for what no well-behaved client sends.
    std::string Raw(const std::string& request) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server->Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Longer than the server's own 5 s read time-out, which is what answers a request whose
        // body never comes: with equal times the test raced the server and sometimes read nothing.
        timeval timeout{15, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            ssize_t got = 0;
            while (answer.size() < (1u << 20) && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(fd);
        return answer;
    }

    std::unique_ptr<Serve::ApiServer> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ApiServerTest, Routes) {
    Start();
    struct Case {
        const char* path;
        int status;
        const char* body;  // a part of it
    };
    const Case cases[] = {
        {"/health", 200, "\"working\":2"},
        {"/proxies", 200, "10.0.0.1:8080\n10.0.0.2:8080\n10.0.0.0:8080\n"},
        {"/proxies?alive=1&max-ms=100", 200, "10.0.0.1:8080\n"},
        {"/proxies?alive&format=csv&limit=1", 200, "\n10.0.0.1:8080,working,15,elite,"},
        {"/proxies?anonymity=secret", 400, "bad value for anonymity"},
        {"/proxies?limit=100001", 400, "at most 100000"},
        {"/proxies?colour=red", 400, "unknown filter: colour"},
        {"/proxies?country=%27%20OR%201%3D1", 400, "two-letter"},
        {"/proxy/random?format=yaml", 400, "format=txt or format=json"},
        {"/stats", 200, "\"working\": 2"},
        {"/stats?format=txt", 200, "5 proxies from 1 harvests"},
        {"/stats?x=1", 400, "only format"},
        {"/elsewhere", 404, "no such resource"},
    };
    for (const Case& c : cases) {
        const auto res = client->Get(c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        EXPECT_NE(res->body.find(c.body), std::string::npos) << c.path << ": " << res->body;
    }
    const auto json = client->Get("/proxies?alive=yes&format=json");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(json->body).size(), 2u);
    EXPECT_EQ(client->Get("/health")->body, "{\"status\":\"ok\",\"working\":2}\n") << "no file path in it";
}

TEST_F(ApiServerTest, WithoutATokenOnlyLocalSitesPass) {
    Start();
    struct Case {
        httplib::Headers headers;
        bool post;  // a report of 10.0.0.1:8080, else GET /proxies
        int status;
    };
    // Two reports would drop 10.0.0.1:8080 from the working set: the refused ones must not count.
    const Case cases[] = {
        {{}, false, 200},  // the client's own Host, 127.0.0.1:port
        {{{"Host", "localhost"}}, false, 200},
        {{{"Host", "rebind.example:8899"}}, false, 403},
        {{{"Host", "rebind.example:8899"}}, true, 403},
        {{{"Origin", "https://evil.example"}}, false, 403},
        {{{"Origin", "https://evil.example"}}, true, 403},
        {{{"Origin", "null"}}, true, 403},
        {{{"Origin", "http://localhost:8899"}}, false, 200},
    };
    for (const Case& c : cases) {
        const auto res = c.post ? client->Post("/proxies/10.0.0.1:8080/bad", c.headers, "", "text/plain")
                                : client->Get("/proxies", c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << (c.post ? "POST" : "GET") << ": " << res->body;
        if (c.status == 403) {
            EXPECT_NE(res->body.find("cross-site request refused"), std::string::npos) << res->body;
            EXPECT_EQ(res->body.find("10.0.0"), std::string::npos) << "nothing of the pool";
        }
    }
    EXPECT_EQ(client->Get("/health")->body, "{\"status\":\"ok\",\"working\":2}\n");
    EXPECT_EQ(
        client->Post("/proxies/10.0.0.1:8080/bad", {{"Origin", "http://127.0.0.1:8899"}}, "", "text/plain")->status,
        200);
}

TEST_F(ApiServerTest, RandomFavoursTheFastAndAReportedProxyLeavesTheWorkingSet) {
    Start();
    std::map<std::string, int> picks;
    for (int i = 0; i < 400; ++i) {
        const auto res = client->Get("/proxy/random");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        ++picks[res->body];
    }
    // Weights 1/35 against 1/720: the fast one is ~95% of picks; 300 of 400 is far below that.
    EXPECT_GT(picks["10.0.0.1:8080\n"], 300);
    EXPECT_GT(picks["10.0.0.2:8080\n"], 0);
    const auto json = client->Get("/proxy/random?format=json");
    ASSERT_TRUE(json);
    EXPECT_TRUE(nlohmann::json::parse(json->body).contains("latency_ms"));

    // One report: one failure of two checks keeps it; the second report drops it.
    for (int report = 0; report < 2; ++report) {
        const auto res = client->Post("/proxies/10.0.0.1:8080/bad", "", "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << res->body;
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(client->Get("/proxy/random")->body, "10.0.0.2:8080\n");
    }
    EXPECT_EQ(client->Post("/proxies/10.0.0.2:8080/bad", "", "text/plain")->status, 200);
    EXPECT_EQ(client->Post("/proxies/10.0.0.2:8080/bad", "", "text/plain")->status, 200);
    const auto none = client->Get("/proxy/random");
    EXPECT_EQ(none->status, 404);
    EXPECT_NE(none->body.find("no working proxy"), std::string::npos);

    const std::pair<const char*, int> reports[] = {
        {"/proxies/9.9.9.9:80/bad", 404},
        {"/proxies/not-a-proxy/bad", 400},
        {"/proxies/%5B2001:db8::1%5D:80/bad", 404},
        {"/proxies/1.2.3.4:80%27);DROP%20TABLE%20proxy;--/bad", 400},
    };
    for (const auto& [path, status] : reports) {
        const auto res = client->Post(path, "", "text/plain");
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, status) << path << ": " << res->body;
    }
    EXPECT_EQ(client->Get("/stats")->status, 200);
}

TEST_F(ApiServerTest, TokenIsRequiredWhenGiven) {
    Start("correct horse");
    const std::pair<httplib::Headers, int> cases[] = {
        {{}, 401},
        {{{"Authorization", "Bearer wrong"}}, 401},
        {{{"Authorization", "Bearer correct hors"}}, 401},
        {{{"Authorization", "Basic Y29ycmVjdCBob3JzZQ=="}}, 401},
        {{{"Authorization", "Bearer correct horse"}}, 200},
        {{{"Authorization", "bearer correct horse"}}, 200},
        // With a token, any host name may reach the server (it listens off loopback).
        {{{"Authorization", "BEARER correct horse"}, {"Host", "pool.example:8899"}}, 200},
    };
    for (const auto& [headers, status] : cases) {
        const auto res = client->Get("/health", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, status);
        if (status == 401) {
            EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Bearer realm=\"harvora\"");
            EXPECT_EQ(res->body.find("working"), std::string::npos) << "nothing of the pool without the token";
        }
    }
    const auto post = client->Post("/proxies/10.0.0.1:8080/bad", "", "text/plain");
    EXPECT_EQ(post->status, 401);
    EXPECT_NE(client->Get("/proxy/random", {{"Authorization", "Bearer correct horse"}})->status, 401);
}

TEST_F(ApiServerTest, OffLoopbackNeedsAToken) {
    Serve::ServeOptions options;
    options.listen = {"0.0.0.0", 0};
    options.pool = File();
    std::string error;
    EXPECT_FALSE(Serve::ApiServer::Start(options, error));
    EXPECT_NE(error.find("--token"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(File("other.sqlite")));
}

TEST_F(ApiServerTest, OversizedAndMalformedRequestsGetAReason) {
    Start();
    struct Case {
        std::string request;
        const char* status;
        const char* reason;
    };
    const Case cases[] = {
        {"GET /proxies?country=" + std::string(20000, 'x') +
             " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
         "414", "too long"},
        {"POST /proxies/10.0.0.3:8080/bad HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Length: "
         "100000\r\n\r\n" +
             std::string(100000, 'x'),
         "413", "too large"},
        {"GARBAGE\r\n\r\n", "400", "malformed request"},
        {"POST /proxies/10.0.0.3:8080/bad HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", "400",
         "Content-Length"},
        {"GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nX-Long: " + std::string(10000, 'y') +
             "\r\n\r\n",
         "400", ""},
        {"GET /proxies?limit=2 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", "200", "10.0.0.1:8080"},
    };
    for (const Case& c : cases) {
        const std::string answer = Raw(c.request);
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.request.substr(0, 60);
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer.substr(0, 300);
    }
    EXPECT_EQ(client->Get("/health")->status, 200) << "the server still answers";
}

TEST_F(ApiServerTest, AFileThatIsNotAPoolIsRefused) {
    std::ofstream(File("notes.sqlite")) << "not a database";
    Serve::ServeOptions options;
    options.listen.port = 0;
    options.pool = File("notes.sqlite");
    std::string error;
    EXPECT_FALSE(Serve::ApiServer::Start(options, error));
    EXPECT_NE(error.find("not a Harvora pool"), std::string::npos) << error;
}

}  // namespace
