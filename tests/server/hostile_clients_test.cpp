// Hostile clients against the server foundation, one table: while each runs (on a thread of its
// own, bounded in count and time), a well-behaved client from another loopback address must
// still get its answers, and the process's resident memory must stay within HostileMemoryBound
// of what it was before. Afterwards the server's counters must show the hostile side was refused.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "test_service.h"

namespace {

using ServerTest::TestServer;
using TestSupport::RawClient;

// What a hostile case may add to the resident memory (server, clients and test together): a
// server that buffered what it was sent or what it answers would take hundreds of MB here.
constexpr std::size_t HostileMemoryBound = 48u << 20;
// The well-behaved client's tries while a case runs.
constexpr int Probes = 5;

// The hostile side comes from 127.0.0.1, the well-behaved one from 127.0.0.2: a per-client cap
// that the hostile side fills leaves the other client its places.
const std::string Hostile = "127.0.0.1";
const std::string Friendly = "127.0.0.2";

struct HostileCase {
    const char* name;
    std::function<void(std::uint16_t port)> attack;
    std::function<void(const TestServer& server)> check;
};

void SlowHeaders(std::uint16_t port) {
    std::vector<RawClient> clients;
    for (int i = 0; i < 200; ++i) {
        clients.emplace_back(Hostile, port);
        clients.back().Send("GET /health HTTP/1.1\r\n");
    }
    for (int round = 0; round < 15; ++round) {
        for (RawClient& client : clients) {
            client.Send("X-Slow: " + std::to_string(round) + "\r\n");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (RawClient& client : clients) {
        EXPECT_EQ(RawClient::Status(client.ReadAll()), 408);
    }
}

void SilentClients(std::uint16_t port) {
    std::vector<RawClient> clients;
    for (int i = 0; i < 100; ++i) {
        clients.emplace_back(Hostile, port);
    }
    for (RawClient& client : clients) {
        EXPECT_EQ(RawClient::Status(client.ReadAll()), 408);
    }
}

// Sends the head and then `flood` until the server stops taking it (or `total` bytes went).
void Flood(std::uint16_t port, const std::string& head, const std::string& piece, std::size_t total) {
    RawClient client(Hostile, port);
    bool open = client.Send(head);
    for (std::size_t sent = 0; open && sent < total; sent += piece.size()) {
        open = client.Send(piece);
    }
    client.ReadAll();
}

std::string HeaderLines() {
    std::string lines;
    while (lines.size() < (1u << 20)) {
        lines += "X-Flood: 0123456789\r\n";
    }
    return lines;
}

void HeaderFlood(std::uint16_t port) {
    // About 2,000,000 header lines (52 MB), as far as the server takes them.
    Flood(port, "GET /health HTTP/1.1\r\nHost: t\r\n", HeaderLines(), 52u << 20);
}

void BigHeaders(std::uint16_t port) {
    // 5,000 headers of 8 KB.
    Flood(port, "GET /health HTTP/1.1\r\nHost: t\r\n", "X-Big: " + std::string(8 * 1024, 'b') + "\r\n",
          5'000u * 8 * 1024);
}

void BodyFlood(std::uint16_t port) {
    const std::string piece(1 << 20, 'x');
    Flood(port, "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 400000000\r\n\r\n", piece, 400u << 20);
    Flood(port, "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n", "100000\r\n" + piece + "\r\n",
          400u << 20);
}

void SlowReaders(std::uint16_t port) {
    std::vector<RawClient> clients;
    for (int i = 0; i < 16; ++i) {
        clients.emplace_back(Hostile, port);
        clients.back().Send("GET /big HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    for (int round = 0; round < 20; ++round) {
        for (RawClient& client : clients) {
            client.ReadSome(4096);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ConnectionStorm(std::uint16_t port) {
    std::vector<RawClient> clients;
    for (int i = 0; i < 600; ++i) {
        clients.emplace_back(Hostile, port);
    }
    // The refused ones see their connection closed at once; the admitted ones are held open.
    int refused = 0;
    for (RawClient& client : clients) {
        client.Send("G");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (RawClient& client : clients) {
        refused += client.Send("ET / HTTP/1.1\r\n") ? 0 : 1;
    }
    EXPECT_GT(refused, 0);
}

class HostileClients : public testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite() {
        // The storm holds 600 connections and the server as many again.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
            files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }
};

TEST_P(HostileClients, OthersAreStillServedAndMemoryStaysBounded) {
    const HostileCase& c = GetParam();
    TestServer server;
    const std::size_t before = TestSupport::ResidentBytes();
    std::atomic<bool> done{false};
    std::atomic<std::size_t> peak{before};
    std::thread attacker([&] {
        c.attack(server.Port());
        done = true;
    });
    std::thread watcher([&] {
        while (!done) {
            peak = std::max<std::size_t>(peak, TestSupport::ResidentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (int i = 0; i < Probes; ++i) {
        const std::string answer = TestSupport::Fetch("127.0.0.1", server.Port(), "/health", Friendly);
        EXPECT_EQ(RawClient::Status(answer), 200) << "probe " << i << ": " << answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    attacker.join();
    watcher.join();
    EXPECT_LT(peak - before, HostileMemoryBound) << (peak - before) / 1024 << " KB more";
    c.check(server);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileClients,
    testing::Values(
        HostileCase{"SlowHeaders", SlowHeaders, [](const TestServer& s) { EXPECT_GE(s.Counts().cutByDeadline, 200u); }},
        HostileCase{"SilentClients", SilentClients,
                    [](const TestServer& s) { EXPECT_GE(s.Counts().cutByDeadline, 100u); }},
        HostileCase{"HeaderFlood", HeaderFlood, [](const TestServer& s) { EXPECT_EQ(s.Answered(431), 1u); }},
        HostileCase{"BigHeaders", BigHeaders, [](const TestServer& s) { EXPECT_EQ(s.Answered(431), 1u); }},
        HostileCase{"BodyFlood", BodyFlood, [](const TestServer& s) { EXPECT_EQ(s.Answered(413), 2u); }},
        HostileCase{"SlowReaders", SlowReaders, [](const TestServer& s) { EXPECT_GE(s.Counts().accepted, 16u); }},
        HostileCase{"ConnectionStorm", ConnectionStorm,
                    [](const TestServer& s) { EXPECT_GE(s.Counts().refusedByCap, 300u); }}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
