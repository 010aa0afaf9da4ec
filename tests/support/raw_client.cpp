/*
 * Wraps one blocking TCP socket: the constructor parses numeric addresses, optionally binds a
 * local source address, sets a receive and send time-out and connects. Any failing step closes the
 * socket and leaves m_fd at -1, so Connected reports false and Send, ReadSome and ReadAll return
 * false or empty instead of throwing. Fetch sends a single GET with Connection: close and reads to
 * the end, and ResidentBytes reads this process's memory from statm.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace TestSupport {
namespace {

// Only numeric literals are parsed, IPv4 first; there is no name lookup, so a host name returns
// false.
bool Address(const std::string& host, std::uint16_t port, sockaddr_storage& out, socklen_t& length) {
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

}  // namespace

RawClient::RawClient(const std::string& host, std::uint16_t port, const std::string& from,
                     std::chrono::milliseconds wait) {
    sockaddr_storage target{};
    socklen_t targetLength = 0;
    if (!Address(host, port, target, targetLength)) {
        return;
    }
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    timeval timeout{};
    // 5000 ms splits into 5 s and 0 microseconds, 1500 ms into 1 s and 500000 microseconds.
    timeout.tv_sec = static_cast<time_t>(wait.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_storage source{};
    socklen_t sourceLength = 0;
    // Port 0 lets the kernel choose the local port; only the source address is fixed.
    if (!from.empty() && (!Address(from, 0, source, sourceLength) ||
                          ::bind(fd, reinterpret_cast<sockaddr*>(&source), sourceLength) != 0)) {
        ::close(fd);
        return;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), targetLength) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

RawClient::RawClient(RawClient&& other) noexcept : m_fd(other.m_fd) {
    // The moved-from client gets -1 so its destructor does not close the descriptor now owned
    // here.
    other.m_fd = -1;
}

RawClient::~RawClient() {
    Close();
}

void RawClient::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool RawClient::Send(std::string_view bytes) {
    while (m_fd >= 0 && !bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than SIGPIPE;
        // the loop resends whatever a partial send left.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return m_fd >= 0;
}

std::string RawClient::ReadSome(std::size_t limit) {
    std::string out(limit, '\0');
    const ssize_t got = m_fd < 0 ? -1 : ::recv(m_fd, out.data(), limit, 0);
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

std::string RawClient::ReadAll(std::size_t limit) {
    std::string out;
    char buffer[16384];
    // The limit is checked only before each recv, so with limit 10 a single recv of 16384 bytes
    // returns all 16384.
    while (m_fd >= 0 && out.size() < limit) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

int RawClient::Status(const std::string& answer) {
    int status = 0;
    // %*d skips the minor version: "HTTP/1.1 404 Not Found" gives 404, while "HTTP/2 200" gives 0.
    if (std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &status) != 1) {
        return 0;
    }
    return status;
}

std::string Fetch(const std::string& host, std::uint16_t port, const std::string& target, const std::string& from) {
    RawClient client(host, port, from);
    if (!client.Send("GET " + target + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n")) {
        return {};
    }
    return client.ReadAll();
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    // The second statm field counts resident pages; if the file cannot be read both stay 0 and the
    // result is 0.
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace TestSupport
