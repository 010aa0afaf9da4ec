/*
 * Builds the server that the HTTP tests drive. Service routes each request by its target alone,
 * and BigSource hands out the /big answer one generated piece at a time. ShortLimits and SmallCaps
 * are the limits and caps those tests run under. TestServer turns each host into a port-0 endpoint
 * and starts the listener with them, aborting the process if the start fails. Answered reads one
 * status's count out of the listener's counters.
 */
#include "test_service.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ServerTest {
namespace {

namespace asio = boost::asio;

class BigSource : public Server::BodySource {
public:
    // Once BigPieces pieces have gone it returns false. Until then each call fills the caller's
    // string with BigPiece bytes of one letter, cycling a to z: piece 0 is all 'a', piece 1 all
    // 'b', and piece 26 is 'a' again. The http tests look for those letters.
    asio::awaitable<bool> Next(std::string& piece) override {
        if (m_sent == BigPieces) {
            co_return false;
        }
        piece.assign(BigPiece, static_cast<char>('a' + m_sent % 26));
        ++m_sent;
        co_return true;
    }

private:
    std::size_t m_sent = 0;
};

class Service : public Server::HttpService {
public:
    // Only POST /echo may carry a body, of at most EchoLimit (1024) bytes. Every other method and
    // target gets 0, so any body sent to /health is refused; the limit tests expect 413 for that.
    std::uint64_t BodyLimit(const Server::Request& head) const override {
        return head.method == "POST" && head.target == "/echo" ? EchoLimit : 0;
    }

    // The branch depends on the target only, not the method, so any method on /echo is answered
    // with its body's size. Only the unknown-target branch sets a status.
    asio::awaitable<Server::Response> Answer(Server::Request& request) override {
        Server::Response response;
        if (request.target == "/health") {
            response.body = "ok\n";
        } else if (request.target == "/big") {
            response.stream = std::make_unique<BigSource>();
        } else if (request.target == "/slow") {
            // The timer runs on the coroutine's own executor, so the 300 ms pause suspends this
            // request without holding a server thread.
            asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
            co_await pause.async_wait(asio::use_awaitable);
            response.body = "slow\n";
        } else if (request.target == "/echo") {
            response.body = std::to_string(request.body.size()) + "\n";
        } else {
            response.status = 404;
            response.body = "not found\n";
        }
        co_return response;
    }
};

}  // namespace

// Deadlines of about a second let the trickling, idle and write-stall tests end in a few seconds.
Server::HttpLimits ShortLimits() {
    Server::HttpLimits limits;
    limits.requestDeadline = std::chrono::milliseconds(1'000);
    limits.idleKeepAlive = std::chrono::milliseconds(500);
    limits.writeStall = std::chrono::milliseconds(1'000);
    return limits;
}

Server::ListenerLimits SmallCaps() {
    Server::ListenerLimits caps;
    caps.maxConnections = 1'000;
    // The per-client cap is below the 600 connections the connection storm opens from one address,
    // so some of them must be refused.
    caps.maxPerClient = 300;
    caps.stopGrace = std::chrono::milliseconds(1'000);
    caps.threads = 2;
    return caps;
}

TestServer::TestServer(const Server::ListenerLimits& caps, const Server::HttpLimits& limits,
                       const std::vector<std::string>& hosts) {
    std::vector<asio::ip::tcp::endpoint> addresses;
    std::string error;
    for (const std::string& host : hosts) {
        // Port 0 lets the system choose a free port; Port() reads the chosen one back from the
        // listener.
        const auto endpoint = Server::ListenEndpoint(host, 0, error);
        EXPECT_TRUE(endpoint) << error;
        if (endpoint) {
            addresses.push_back(*endpoint);
        }
    }
    m_listener = Server::StartHttp(addresses, caps, limits, std::make_shared<Service>(), error);
    if (!m_listener) {
        ADD_FAILURE() << error;
        std::abort();  // every test needs its server
    }
}

// Runs a linear search over the listener's (status, count) pairs and returns 0 for a status that
// was never answered.
std::uint64_t TestServer::Answered(int status) const {
    for (const auto& [code, count] : Counts().answers) {
        if (code == status) {
            return count;
        }
    }
    return 0;
}

}  // namespace ServerTest
