// Our own judge: an HTTP (or HTTPS) endpoint that answers every GET with the caller's address,
// the request target and the headers it received, signed with a digest so that a proxy that
// rewrites the answer is caught. `harvora-cli judge` runs one; the tests and the demo run theirs
// on loopback. It runs on the server foundation (src/server) under its limits: header bytes and
// lines, no body, a request deadline, and caps on connections in total and per client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/listener.h"

namespace Check {

struct JudgeServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: an ephemeral port
    std::string certFile;    // both set: HTTPS
    std::string keyFile;
    std::chrono::milliseconds delay{0};  // added before every answer (latency tests)
    // Connections from one address at once. A check run sends up to its in-flight count (512 by
    // default) at once, and on loopback (tests, the demo) every proxy is one address, so twice that.
    std::size_t maxPerClient = 1024;
    // Tests: asked with the caller's address before every answer; a status it returns (not 0) is
    // sent instead of the echo: a judge that rate-limits (429) or fails some callers. Called on the
    // judge's event loop: it must not block for long.
    std::function<int(const std::string& remoteAddress)> statusFor{};
};

class JudgeServer {
public:
    // Starts listening and serving at once; Running() tells whether that worked, Error() why not.
    explicit JudgeServer(JudgeServerOptions options);
    JudgeServer(const JudgeServer&) = delete;
    JudgeServer& operator=(const JudgeServer&) = delete;
    ~JudgeServer();  // stops and joins

    [[nodiscard]] bool Running() const { return m_listener != nullptr; }
    [[nodiscard]] const std::string& Error() const { return m_error; }
    [[nodiscard]] std::uint16_t Port() const { return m_listener ? m_listener->Port() : 0; }
    [[nodiscard]] std::string Url() const;  // "http://host:port/"
    // Blocks until Stop() (from another thread or a signal watcher).
    void Wait();
    void Stop();

private:
    JudgeServerOptions m_options;
    std::string m_error;
    std::unique_ptr<Server::Listener> m_listener;
};

}  // namespace Check
