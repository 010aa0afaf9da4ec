// Fake proxies: one thread accepts, one thread serves each connection.
#include "testweb/fake_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace TestWeb {
namespace {

// Connections served at once; a benchmark's black holes hold one each.
constexpr std::size_t MaxFakeConnections = 1024;
// A request head larger than this is not a check's request.
constexpr std::size_t MaxHeadBytes = 16 * 1024;
// A judge's answer larger than this is not an echo; the forwarder passes no more of it.
constexpr std::size_t MaxForwardedBytes = 1024 * 1024;
// The length HugeBody announces and sends: 1024 chunks of 64 KiB, with m_stopping checked between
// chunks so a stopping proxy does not push all 64 MiB.
constexpr std::size_t HugeBodyBytes = 64 * 1024 * 1024;

// Writes until all of data is gone, resuming after each short send. Any error or a zero return
// gives false, and the caller then gives up on the connection. MSG_NOSIGNAL keeps a peer that hung
// up mid-body from raising SIGPIPE, so send just fails.
bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool IsLoopback(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// A connection to a loopback address (nowhere else), from `bindAddress` when given.
int ConnectLoopback(const std::string& host, std::uint16_t port, const std::string& bindAddress) {
    // The loopback test comes first, so a fake opens no connection off the machine, whatever
    // target a request names.
    if (!IsLoopback(host)) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return -1;  // the fakes speak IPv4 loopback only
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (!bindAddress.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, bindAddress.c_str(), &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    // A refused or failed connect also yields -1, answered with 502.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// "host:port" or "[host]:port" into its parts.
bool SplitHostPort(std::string_view text, std::string& host, std::uint16_t& port) {
    // rfind takes the last colon, so "[::1]:8080" splits into "[::1]" and "8080". Text with no
    // colon is a bare host on port 80. The port goes through atoi, so "x" or "0" gives 0 and
    // fails, as does anything above 65535; "80abc" still reads as 80.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        host = std::string(text);
        port = 80;
        return !host.empty();
    }
    host = std::string(text.substr(0, colon));
    // Brackets go by dropping the first and last character: "[::1]" becomes "::1".
    if (host.size() >= 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
    }
    const int value = std::atoi(std::string(text.substr(colon + 1)).c_str());
    if (value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Header names are compared in lower case. The cast through unsigned char keeps tolower defined
// for bytes above 127.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

// Indexed by the enumerator's value, so Names must keep ProxyPart's order. There are 12 of each;
// ProxyPart::BodyRewriter is 3 and gives "body-rewriter".
std::string_view ProxyPartName(ProxyPart part) {
    static constexpr std::array Names{"elite",          "anonymous",     "transparent", "body-rewriter",
                                      "token-dropper",  "black-hole",    "slow-drip",   "huge-body",
                                      "garbage-status", "auth-required", "redirect",    "interceptor"};
    return Names[static_cast<std::size_t>(part)];
}

// The wake pipe comes first because every poll in the proxy watches its read end. On any failure
// the constructor returns with m_port still 0, so Running() is false and no accept thread exists.
// Port 0 binds an ephemeral port, and getsockname reads back the one chosen, which Port() reports.
FakeProxy::FakeProxy(FakeProxyOptions options) : m_options(std::move(options)) {
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        return;
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || inet_pton(AF_INET, m_options.host.c_str(), &address.sin_addr) != 1 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, SOMAXCONN) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
    // The accept thread starts last, once m_listenFd and m_port are set, since AcceptLoop uses the
    // listening socket.
    m_acceptThread = std::thread(&FakeProxy::AcceptLoop, this);
}

// Setting m_stopping and writing one byte leaves the wake pipe readable for good, since nothing
// here reads it. So the accept loop and every poll in Serve, Forward, Tunnel and Pause return. The
// accept thread is joined before the connection threads so the list stops changing first.
// Descriptors close only after every thread using them has ended.
FakeProxy::~FakeProxy() {
    m_stopping.store(true);
    if (m_wakePipe[1] >= 0) {
        [[maybe_unused]] const auto written = ::write(m_wakePipe[1], "x", 1);
    }
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    for (auto& connection : m_connections) {
        connection.thread.join();
    }
    for (const int fd : {m_listenFd, m_wakePipe[0], m_wakePipe[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Blocks in poll with no time-out on the listening socket and the wake pipe. Any event on the
// pipe, or a poll error, ends the loop.
void FakeProxy::AcceptLoop() {
    for (;;) {
        std::array<pollfd, 2> fds{{{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0 || fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Counts every accepted connection, including those closed at the cap below; Connections()
        // reports this number.
        m_accepted.fetch_add(1);
        std::lock_guard lock(m_mutex);
        // Finished connections are joined and erased under the lock before the cap is tested, so
        // the count covers only live ones. Joining a done thread returns promptly, since setting
        // done is Serve's last step.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (it->done.load()) {
                it->thread.join();
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        // At 1024 live connections a new one is closed unserved, which keeps the number of serving
        // threads at 1024 or fewer.
        if (m_connections.size() >= MaxFakeConnections) {
            ::close(fd);
            continue;
        }
        // std::list keeps each Connection at a fixed address while others are erased, so the
        // reference passed to Serve stays valid until its own entry is reaped.
        Connection& connection = m_connections.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread(&FakeProxy::Serve, this, std::ref(connection));
    }
}

// Returns true only when the whole time passes. It returns false as soon as the wake pipe turns
// readable or poll fails, which ends the BlackHole and SlowDrip loops.
bool FakeProxy::Pause(int milliseconds) {
    pollfd wake{m_wakePipe[0], POLLIN, 0};
    return ::poll(&wake, 1, milliseconds) == 0;
}

// Reads until the blank line that ends a request head, stopping at 16 KiB (one recv may overshoot
// it), 10 s of silence, EOF or stop. Only a complete head gets an answer, chosen by part;
// otherwise the socket is just closed. done is stored after the close, so the accept loop reaps
// only a thread that is about to return.
void FakeProxy::Serve(Connection& connection) {
    const int fd = connection.fd;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < MaxHeadBytes) {
        std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), 10'000) <= 0 || fds[1].revents != 0) {
            break;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    // The peer is the client's own source address, which Transparent puts into X-Forwarded-For. If
    // getpeername fails, peerText stays empty.
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    char peerText[INET_ADDRSTRLEN] = "";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
        inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
        switch (m_options.part) {
            // Holds the connection open without a byte of answer until the proxy stops.
            case ProxyPart::BlackHole:
                while (Pause(1000)) {
                }
                break;
            case ProxyPart::SlowDrip:
                // Announces 100000 bytes, then sends one "x" a second until stop or a failed send;
                // at that pace the full body would take nearly 28 hours.
                if (SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) {
                    while (Pause(1000) && SendAll(fd, "x")) {
                    }
                }
                break;
            case ProxyPart::HugeBody: {
                const std::string chunk(64 * 1024, 'x');
                bool ok =
                    SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(HugeBodyBytes) + "\r\n\r\n");
                for (std::size_t sent = 0; ok && sent < HugeBodyBytes && !m_stopping.load(); sent += chunk.size()) {
                    ok = SendAll(fd, chunk);
                }
                break;
            }
            case ProxyPart::GarbageStatus:
                SendAll(fd, "garbage that is no status line\r\n\r\n");
                break;
            case ProxyPart::AuthRequired:
                SendAll(fd,
                        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"fake\"\r\n"
                        "Content-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            case ProxyPart::Redirect:
                SendAll(fd,
                        "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/\r\nContent-Length: 0\r\n"
                        "Connection: close\r\n\r\n");
                break;
            // Elite, Anonymous, Transparent, BodyRewriter, TokenDropper and Interceptor all arrive
            // here; Forward applies their differences.
            default:
                Forward(fd, head, peerText);
                break;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    connection.done.store(true);
}

void FakeProxy::Forward(int client, const std::string& head, const std::string& peer) {
    const auto lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.rfind(' ');
    if (firstSpace == std::string::npos || secondSpace <= firstSpace) {
        SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const std::string method = requestLine.substr(0, firstSpace);
    const std::string target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::string host;
    std::uint16_t port = 0;
    if (method == "CONNECT") {
        const bool split = SplitHostPort(target, host, port);
        // Interceptor keeps the host but swaps the port, so the tunnel reaches the interceptPort
        // server rather than the one the client named.
        if (split && m_options.part == ProxyPart::Interceptor) {
            port = m_options.interceptPort;
        }
        const int server = split ? ConnectLoopback(host, port, m_options.outgoingAddress) : -1;
        if (server < 0) {
            SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
            Tunnel(client, server);
        }
        ::close(server);
        return;
    }
    if (!target.starts_with("http://")) {
        SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    const auto pathStart = target.find('/', 7);
    const std::string authority = target.substr(7, pathStart == std::string::npos ? std::string::npos : pathStart - 7);
    const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    const int server =
        SplitHostPort(authority, host, port) ? ConnectLoopback(host, port, m_options.outgoingAddress) : -1;
    if (server < 0) {
        SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    // The request is rebuilt in origin form as HTTP/1.1, whatever version the client sent. Header
    // lines are copied up to the blank line, minus hop-by-hop ones and Proxy-Authorization.
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    std::size_t at = lineEnd + 2;
    while (at < head.size()) {
        const auto end = head.find("\r\n", at);
        if (end == std::string::npos || end == at) {
            break;
        }
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        // In a line without ':', find gives npos, so the whole lower-cased line becomes the name.
        const std::string name = Lower(line.substr(0, line.find(':')));
        const bool hopByHop =
            name == "connection" || name == "proxy-connection" || name == "keep-alive" || name == "proxy-authorization";
        // TokenDropper removes the token header in any letter case and forwards the rest
        // unchanged.
        if (hopByHop || (m_options.part == ProxyPart::TokenDropper && name == "x-harvora-token")) {
            continue;
        }
        request += line + "\r\n";
    }
    if (m_options.part == ProxyPart::Anonymous) {
        request += "Via: 1.1 fake-proxy\r\n";
    } else if (m_options.part == ProxyPart::Transparent) {
        request += "X-Forwarded-For: " + peer + "\r\n";
    }
    // Connection: close makes the server end its answer by closing, which is how the read loop
    // below knows the answer is complete.
    request += "Connection: close\r\n\r\n";
    std::string answer;
    if (SendAll(server, request)) {
        char buffer[16 * 1024];
        // Reads until the server closes, 10 s pass in silence, the proxy stops, or the next read
        // would pass 1 MiB. The bytes gathered so far are then forwarded.
        for (;;) {
            std::array<pollfd, 2> fds{{{server, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), 10'000) <= 0 || fds[1].revents != 0) {
                break;
            }
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            if (got <= 0 || answer.size() + static_cast<std::size_t>(got) > MaxForwardedBytes) {
                break;
            }
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(server);
    // The first digit after the head flips between '0' and '1' and every other digit becomes '0',
    // so a body "token=1234" becomes "token=0234".
    if (m_options.part == ProxyPart::BodyRewriter) {
        // One byte changed in place, the length kept: only a check of the content can tell.
        const auto bodyStart = answer.find("\r\n\r\n");
        const auto digit =
            bodyStart == std::string::npos ? std::string::npos : answer.find_first_of("0123456789", bodyStart + 4);
        if (digit != std::string::npos) {
            answer[digit] = answer[digit] == '0' ? '1' : '0';
        }
    }
    // The answer goes out in one piece after buffering, head included, as the server sent it.
    SendAll(client, answer);
}

// Copies bytes both ways until either side closes or errors, a send fails, 10 s pass with no
// traffic, or the wake pipe fires. Forward closes the server socket afterwards, and Serve closes
// the client.
void FakeProxy::Tunnel(int client, int server) {
    char buffer[16 * 1024];
    for (;;) {
        std::array<pollfd, 3> fds{{{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), 10'000) <= 0 || fds[2].revents != 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            if (fds[side].revents == 0) {
                continue;
            }
            const ssize_t got = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !SendAll(fds[1 - side].fd, std::string_view(buffer, static_cast<std::size_t>(got)))) {
                return;
            }
        }
    }
}

}  // namespace TestWeb
