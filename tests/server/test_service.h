// A small HTTP service on the server foundation for its tests: /health answers "ok", /big
// streams a large generated answer, /slow answers after a pause, POST /echo takes a small body
// and answers with its size. Served on 127.0.0.1 with short limits so that deadlines pass quickly.
#pragma once

#include <memory>
#include <string>

#include "server/http_server.h"

namespace ServerTest {

// The limits the tests run under: deadlines of about a second, caps small enough to reach.
Server::HttpLimits ShortLimits();
Server::ListenerLimits SmallCaps();

// Pieces of /big, and how many: 4 GiB in all, more than a test could ever hold.
constexpr std::size_t BigPiece = 64 * 1024;
constexpr std::size_t BigPieces = 65'536;
// Largest body POST /echo takes.
constexpr std::uint64_t EchoLimit = 1024;

class TestServer {
public:
    explicit TestServer(const Server::ListenerLimits& caps = SmallCaps(),
                        const Server::HttpLimits& limits = ShortLimits(),
                        const std::vector<std::string>& hosts = {"127.0.0.1"});
    [[nodiscard]] std::uint16_t Port() const { return m_listener->Port(); }
    [[nodiscard]] Server::CountersSnapshot Counts() const { return m_listener->Count().Snapshot(); }
    // The count of answers with that status so far.
    [[nodiscard]] std::uint64_t Answered(int status) const;
    Server::Listener& Listener() { return *m_listener; }

private:
    std::unique_ptr<Server::Listener> m_listener;
};

}  // namespace ServerTest
