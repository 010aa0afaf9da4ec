// Fake HTTP proxies for the checker's tests and the offline demo: each plays one part that a
// real proxy plays (forwarding as elite, anonymous or transparent) or one that no real proxy
// plays on purpose (rewriting the body, dropping the token, never answering, dripping, sending
// a huge body or a garbage status line). They forward only to loopback addresses.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace TestWeb {

enum class ProxyPart {
    Elite,          // forwards, adds nothing
    Anonymous,      // forwards, adds Via
    Transparent,    // forwards, adds X-Forwarded-For with the client's address
    BodyRewriter,   // forwards, then changes one byte of the answer's body
    TokenDropper,   // forwards without the client's X-Harvora-Token header
    BlackHole,      // accepts, reads, never answers
    SlowDrip,       // a status line, then one byte a second
    HugeBody,       // 200 with a body of 64 MiB
    GarbageStatus,  // a line that is not HTTP
    AuthRequired,   // 407
    Redirect,       // 302 to elsewhere
    Interceptor,    // forwards plain http as Elite; tunnels every CONNECT to interceptPort instead
};

[[nodiscard]] std::string_view ProxyPartName(ProxyPart part);

struct FakeProxyOptions {
    ProxyPart part = ProxyPart::Elite;
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;       // 0: ephemeral
    std::string outgoingAddress;  // local address of the forwarded connection; empty: any
    std::uint16_t interceptPort =
        0;  // Interceptor: the loopback port (a server with another certificate) its tunnels reach
};

class FakeProxy {
public:
    explicit FakeProxy(FakeProxyOptions options);
    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;
    ~FakeProxy();  // stops and joins every thread

    [[nodiscard]] bool Running() const { return m_port != 0; }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] const FakeProxyOptions& Options() const { return m_options; }
    [[nodiscard]] std::size_t Connections() const { return m_accepted.load(); }

private:
    struct Connection {
        int fd = -1;
        std::atomic<bool> done{false};
        std::thread thread;
    };
    void AcceptLoop();
    void Serve(Connection& connection);
    void Forward(int client, const std::string& head, const std::string& peer);
    void Tunnel(int client, int server);
    bool Pause(int milliseconds);  // false when stopping

    FakeProxyOptions m_options;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_accepted{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;  // guards m_connections
    std::list<Connection> m_connections;
};

}  // namespace TestWeb
