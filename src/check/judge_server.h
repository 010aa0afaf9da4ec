// Our own judge: an HTTP (or HTTPS) endpoint that answers every GET with the caller's address,
// the request target and the headers it received, signed with a digest so that a proxy that
// rewrites the answer is caught. `harvora-cli judge` runs one; the tests and the demo run theirs
// on loopback.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace Check {

struct JudgeServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: an ephemeral port
    std::string certFile;    // both set: HTTPS
    std::string keyFile;
    std::chrono::milliseconds delay{0};  // added before every answer (latency tests)
};

class JudgeServer {
public:
    // Starts listening and serving at once; Running() tells whether that worked, Error() why not.
    explicit JudgeServer(JudgeServerOptions options);
    JudgeServer(const JudgeServer&) = delete;
    JudgeServer& operator=(const JudgeServer&) = delete;
    ~JudgeServer();  // stops and joins

    [[nodiscard]] bool Running() const { return m_port != 0; }
    [[nodiscard]] const std::string& Error() const { return m_error; }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] std::string Url() const;  // "http://host:port/"
    // Blocks until Stop() (from another thread or a signal watcher).
    void Wait();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    JudgeServerOptions m_options;
    std::uint16_t m_port = 0;
    std::string m_error;
    std::thread m_thread;
};

}  // namespace Check
