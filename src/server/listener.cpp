// Accepting runs on the first loop; each admitted socket is created on the next loop in turn and
// lives there, so a connection's coroutine, its timer and its stop all run on one thread.
#include "server/listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace Server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// A failed accept (out of descriptors) is tried again after this pause rather than at once in a
// busy loop; connections closing meanwhile give descriptors back.
constexpr std::chrono::milliseconds AcceptPause{50};

std::string Describe(const tcp::endpoint& endpoint) {
    const std::string host = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

}  // namespace

// Only "localhost" is translated, to the IPv4 loopback. Any other name that is not a literal
// address is refused with a message and never resolved.
std::optional<tcp::endpoint> ListenEndpoint(const std::string& host, std::uint16_t port, std::string& error) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) {
        error = "not an IP address: " + host;
        return std::nullopt;
    }
    return tcp::endpoint(address, port);
}

Listener::Listener(const ListenerLimits& limits, ConnectionHandler handler)
    : m_limits(limits), m_handler(std::move(handler)) {}

std::unique_ptr<Listener> Listener::Start(const std::vector<tcp::endpoint>& addresses, const ListenerLimits& limits,
                                          ConnectionHandler handler, std::string& error) {
    std::unique_ptr<Listener> listener(new Listener(limits, std::move(handler)));
    // Zero means one thread per hardware thread, capped at MaxThreads. The result is at least one,
    // since hardware_concurrency may report 0.
    std::size_t threads = limits.threads;
    if (threads == 0) {
        threads = std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), MaxThreads));
    }
    for (std::size_t i = 0; i < threads; ++i) {
        // Each loop gets concurrency hint 1 and a work guard, so its run() keeps waiting while
        // idle until Stop resets the guard.
        listener->m_contexts.push_back(std::make_unique<asio::io_context>(1));
        listener->m_work.push_back(asio::make_work_guard(*listener->m_contexts.back()));
    }
    asio::io_context& first = *listener->m_contexts.front();
    for (tcp::endpoint endpoint : addresses) {
        // A port of 0 takes the port an earlier acceptor already bound, so all addresses share one
        // port. If the first address has port 0 too, the kernel picks it and the rest follow.
        if (endpoint.port() == 0) {
            endpoint.port(listener->m_port);
        }
        tcp::acceptor acceptor(first);
        boost::system::error_code ec;
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) {
            acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        }
        if (!ec && endpoint.address().is_v6()) {
            // "::" takes IPv6 only, so that "0.0.0.0" can be listened on beside it.
            acceptor.set_option(asio::ip::v6_only(true), ec);
        }
        if (!ec) {
            acceptor.bind(endpoint, ec);
        }
        if (!ec) {
            // The kernel's own cap (net.core.somaxconn): a storm of connects waits there instead
            // of being dropped as SYNs, which a client would see as a time-out.
            acceptor.listen(asio::socket_base::max_listen_connections, ec);
        }
        // Any address that fails returns nothing at once. No accept loop or thread has started
        // yet, so the half-built listener is simply destroyed.
        if (ec) {
            error = "cannot listen on " + Describe(endpoint) + ": " + ec.message();
            return nullptr;
        }
        if (listener->m_port == 0) {
            listener->m_port = acceptor.local_endpoint().port();
        }
        listener->m_acceptors.push_back(std::move(acceptor));
    }
    // The grace timer lives on the first loop, where the posted stop work and Release's cancel
    // both run, so only that thread touches it.
    listener->m_grace.emplace(first);
    for (tcp::acceptor& acceptor : listener->m_acceptors) {
        // Every accept loop shares the first loop. Threads start only after all acceptors are
        // bound, so m_acceptors and m_contexts are fixed while they run.
        asio::co_spawn(first, listener->AcceptLoop(acceptor), asio::detached);
    }
    for (auto& context : listener->m_contexts) {
        listener->m_threads.emplace_back([&context = *context] { context.run(); });
    }
    return listener;
}

Listener::~Listener() {
    Stop();
    Wait();
}

asio::awaitable<void> Listener::AcceptLoop(tcp::acceptor& acceptor) {
    asio::steady_timer pause(acceptor.get_executor());
    while (!m_stopping) {
        // Round robin: with three loops, sockets go to loops 0, 1, 2, 0 and so on. All accept
        // loops run on the first loop's single thread, so m_nextContext needs no lock.
        asio::io_context& context = *m_contexts[m_nextContext];
        m_nextContext = (m_nextContext + 1) % m_contexts.size();
        tcp::socket socket(context);
        const auto [ec] = co_await acceptor.async_accept(socket, asio::as_tuple(asio::use_awaitable));
        // Stop closes the acceptors, which aborts the pending accept. A socket accepted just as
        // stopping began is dropped here unserved.
        if (m_stopping || ec == asio::error::operation_aborted) {
            break;
        }
        if (ec) {
            pause.expires_after(AcceptPause);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        Admit(std::move(socket));
    }
}

void Listener::Admit(tcp::socket socket) {
    boost::system::error_code ec;
    // A peer that is already gone is counted neither as accepted nor as refused.
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) {
        return;  // gone already
    }
    auto connection = std::make_shared<Connection>(std::move(socket), m_counters);
    {
        std::lock_guard lock(m_lock);
        std::size_t& fromClient = m_perClient[peer.address()];
        // The lookup creates a zero entry for a new client, so a refusal erases it again while it
        // is zero. Example: with maxPerClient 2 and two open, the third is refused and the entry
        // stays 2.
        if (m_open.size() >= m_limits.maxConnections || fromClient >= m_limits.maxPerClient) {
            if (fromClient == 0) {
                m_perClient.erase(peer.address());
            }
            m_counters.Refused();
            connection->Close();
            return;
        }
        ++fromClient;
        // m_open holds weak pointers keyed by address, so the listener never keeps a connection
        // alive; Serve's shared pointer does.
        m_open.emplace(connection.get(), connection);
    }
    m_counters.Opened();
    auto executor = connection->Socket().get_executor();
    // Opened is counted before the coroutine exists, so Release's Closed always follows it. The
    // coroutine runs on the loop AcceptLoop chose for the socket.
    asio::co_spawn(executor, Serve(std::move(connection)), asio::detached);
}

asio::awaitable<void> Listener::Serve(std::shared_ptr<Connection> connection) {
    try {
        co_await m_handler(connection);
    } catch (const std::exception&) {
        // A failed allocation or the like ends this connection only.
    }
    // Reached whether the handler returns or throws a std::exception, so the open and per-client
    // counts fall again.
    connection->Close();
    Release(connection.get(), connection->Peer().address());
}

void Listener::Release(Connection* connection, const asio::ip::address& peer) {
    bool last = false;
    {
        std::lock_guard lock(m_lock);
        m_open.erase(connection);
        const auto client = m_perClient.find(peer);
        if (client != m_perClient.end() && --client->second == 0) {
            m_perClient.erase(client);
        }
        last = m_open.empty();
    }
    m_counters.Closed();
    // When the last connection ends during a stop, the grace timer is cancelled on the first loop,
    // and its handler sees the error and does nothing.
    if (last && m_stopping) {
        asio::post(*m_contexts.front(), [this] { m_grace->cancel(); });
    }
}

void Listener::Stop() {
    // exchange lets only the first call act, so the destructor's Stop after an explicit one does
    // nothing. Resetting the guards lets each loop's run() return once its connections have
    // finished.
    if (m_stopping.exchange(true)) {
        return;
    }
    asio::post(*m_contexts.front(), [this] {
        for (tcp::acceptor& acceptor : m_acceptors) {
            boost::system::error_code ignored;
            acceptor.close(ignored);
        }
        StopConnections();
    });
    for (auto& work : m_work) {
        work.reset();
    }
}

void Listener::StopConnections() {
    // Live connections are copied under the lock and stopped outside it. Each Stop is posted to
    // that connection's own loop, as Connection requires.
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [key, weak] : m_open) {
            if (auto connection = weak.lock()) {
                open.push_back(std::move(connection));
            }
        }
    }
    // With nothing open, no grace timer is set.
    if (open.empty()) {
        return;
    }
    for (const auto& connection : open) {
        asio::post(connection->Socket().get_executor(), [connection] { connection->Stop(); });
    }
    // After stopGrace, any connection still open is closed on its own loop, cutting a request that
    // is still in progress.
    m_grace->expires_after(m_limits.stopGrace);
    m_grace->async_wait([this](const boost::system::error_code& ec) {
        if (ec) {
            return;  // the last connection ended first
        }
        std::lock_guard lock(m_lock);
        for (const auto& [key, weak] : m_open) {
            if (auto connection = weak.lock()) {
                asio::post(connection->Socket().get_executor(), [connection] { connection->Close(); });
            }
        }
    });
}

void Listener::Wait() {
    // The threads end only after Stop has reset the work guards and the remaining work has
    // drained. Until then, Wait blocks.
    for (std::thread& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

}  // namespace Server
