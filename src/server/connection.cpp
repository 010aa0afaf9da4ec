// A deadline is a timer that cancels the socket's operations; a generation number keeps a timer
// that fired just before it was replaced from cutting the next request.
#include "server/connection.h"

namespace Server {

namespace {

boost::asio::ip::tcp::endpoint PeerOf(const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    return ec ? boost::asio::ip::tcp::endpoint{} : endpoint;
}

}  // namespace

Connection::Connection(boost::asio::ip::tcp::socket socket, Counters& counters)
    : m_socket(std::move(socket)), m_peer(PeerOf(m_socket)), m_counters(counters), m_timer(m_socket.get_executor()) {}

void Connection::Deadline(std::chrono::steady_clock::duration limit) {
    m_expired = false;
    const std::uint64_t generation = ++m_deadlineGeneration;
    m_timer.expires_after(limit);
    m_timer.async_wait([self = weak_from_this(), generation](const boost::system::error_code& ec) {
        const auto connection = self.lock();
        if (ec || !connection || connection->m_deadlineGeneration != generation) {
            return;
        }
        connection->m_expired = true;
        boost::system::error_code ignored;
        connection->m_socket.cancel(ignored);
    });
}

void Connection::ClearDeadline() {
    ++m_deadlineGeneration;
    m_expired = false;
    m_timer.cancel();
}

void Connection::Stop() {
    m_stopping = true;
    if (!m_busy) {
        Close();
    }
}

void Connection::Close() {
    boost::system::error_code ignored;
    m_socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_timer.cancel();
}

}  // namespace Server
