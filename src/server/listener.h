// The accept loop under every server: it listens on one or more addresses (IPv4 and IPv6), runs
// a small fixed pool of event loops (one io_context per thread), admits a connection only while
// the total and its client's own count are under their caps (over a cap it is closed at once and
// counted), and hands each admitted one to the layer above as a coroutine. Stop closes the ports,
// lets busy connections finish within a grace time and cuts the rest.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/connection.h"
#include "server/counters.h"

namespace Server {

struct ListenerLimits {
    // Open connections at once: each costs a descriptor and a few KB (its buffer, its coroutine);
    // 10,000 idle ones stay well under 128 MB.
    std::size_t maxConnections = 10'000;
    // Open connections from one client address, so that one client cannot take every place.
    std::size_t maxPerClient = 256;
    // How long a stop lets busy connections finish their request before it cuts them.
    std::chrono::milliseconds stopGrace{5'000};
    // Event loops (threads); 0: one per core, at most MaxThreads.
    std::size_t threads = 0;
};

// More loops than this gain nothing for a server whose work per request is small.
constexpr std::size_t MaxThreads = 8;

// The layer above: serves one admitted connection until it returns (the connection is then closed).
using ConnectionHandler = std::function<boost::asio::awaitable<void>(std::shared_ptr<Connection>)>;

// "127.0.0.1", "::1", "0.0.0.0", "::" or "localhost" with a port (0: an ephemeral one); nothing
// and a reason for anything else (no name is looked up).
[[nodiscard]] std::optional<boost::asio::ip::tcp::endpoint> ListenEndpoint(const std::string& host, std::uint16_t port,
                                                                           std::string& error);

class Listener {
public:
    // Binds every address (an ephemeral port of the first is reused for the others) and starts
    // serving; nothing and a message ("cannot listen on ADDRESS: reason") if one cannot be bound.
    [[nodiscard]] static std::unique_ptr<Listener> Start(const std::vector<boost::asio::ip::tcp::endpoint>& addresses,
                                                         const ListenerLimits& limits, ConnectionHandler handler,
                                                         std::string& error);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();  // stops and waits

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] const Counters& Count() const { return m_counters; }
    // From any thread, any number of times.
    void Stop();
    // Until every loop has ended (after Stop, once the last connection is gone).
    void Wait();

private:
    Listener(const ListenerLimits& limits, ConnectionHandler handler);
    boost::asio::awaitable<void> AcceptLoop(boost::asio::ip::tcp::acceptor& acceptor);
    void Admit(boost::asio::ip::tcp::socket socket);
    boost::asio::awaitable<void> Serve(std::shared_ptr<Connection> connection);
    void Release(Connection* connection, const boost::asio::ip::address& peer);
    void StopConnections();

    ListenerLimits m_limits;
    ConnectionHandler m_handler;
    Counters m_counters;
    std::vector<std::unique_ptr<boost::asio::io_context>> m_contexts;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    std::vector<boost::asio::ip::tcp::acceptor> m_acceptors;  // on the first context
    std::optional<boost::asio::steady_timer> m_grace;         // on the first context
    std::vector<std::thread> m_threads;
    std::size_t m_nextContext = 0;  // the first context's thread only
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};

    std::mutex m_lock;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> m_open;  // m_lock
    std::map<boost::asio::ip::address, std::size_t> m_perClient;        // m_lock
};

}  // namespace Server
