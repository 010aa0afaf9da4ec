// One accepted client as the layers above the accept loop see it: its socket, one deadline that
// cuts whatever read or write is pending when it passes, and whether the server is stopping.
// Everything here runs on the connection's own executor (one thread), so nothing is locked.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "server/counters.h"

namespace Server {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(boost::asio::ip::tcp::socket socket, Counters& counters);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    boost::asio::ip::tcp::socket& Socket() { return m_socket; }
    [[nodiscard]] const boost::asio::ip::tcp::endpoint& Peer() const { return m_peer; }
    Counters& Count() { return m_counters; }

    // From now on the pending and later operations fail (operation_aborted) once `limit` has
    // passed, and Expired() says so; a new Deadline replaces the old one.
    void Deadline(std::chrono::steady_clock::duration limit);
    void ClearDeadline();
    [[nodiscard]] bool Expired() const { return m_expired; }

    // Between requests a connection is idle, and a stopping server closes it at once; a busy one
    // finishes its request first (within the server's grace time).
    void SetBusy(bool busy) { m_busy = busy; }
    [[nodiscard]] bool Stopping() const { return m_stopping; }
    // Called by the listener on this connection's executor.
    void Stop();
    void Close();

private:
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::ip::tcp::endpoint m_peer;
    Counters& m_counters;
    boost::asio::steady_timer m_timer;
    std::uint64_t m_deadlineGeneration = 0;
    bool m_expired = false;
    bool m_busy = false;
    bool m_stopping = false;
};

}  // namespace Server
