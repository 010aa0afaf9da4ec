// The loopback test web: one thread accepts, one thread serves each connection (one request,
// then the connection closes). Stop() wakes every blocked call by shutting the sockets down.
#include "testweb/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace TestWeb {

namespace {

// ReadHead gives up once more than 64 KiB have arrived without a blank line.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// The piece size for unthrottled bodies; throttled ones use a tenth of bytesPerSecond.
constexpr std::size_t kPieceBytes = 64 * 1024;
// Serve drops the oldest recorded request once 100000 are kept, which bounds the memory of a long
// run.
constexpr std::size_t kMaxRecorded = 100000;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Header values lose their leading and trailing spaces and tabs; an all-blank value becomes empty.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "host:port" -> "host" (lower case).
std::string HostWithoutPort(const std::string& authority) {
    // Only an all-digit suffix after the last colon counts as a port, so "Host.test:8080" gives
    // "host.test". In "host.test:" the empty suffix has no non-digit, so the colon is dropped too.
    std::string host = authority;
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        host.erase(colon);
    }
    return Lower(host);
}

// An unknown code gets the generic phrase "Status", so any status a Page sets still makes a status
// line.
const char* Reason(int status) {
    static constexpr std::array<std::pair<int, const char*>, 11> kReasons{{
        {200, "OK"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {400, "Bad Request"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {407, "Proxy Authentication Required"},
        {500, "Internal Server Error"},
    }};
    for (const auto& [code, text] : kReasons) {
        if (code == status) {
            return text;
        }
    }
    return "Status";
}

std::string ContentTypeOf(const std::filesystem::path& file) {
    static constexpr std::array<std::pair<const char*, const char*>, 5> kTypes{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".php", "text/html"},
        {".txt", "text/plain"},
        {".gz", "application/x-gzip"},
    }};
    // A query is part of the file name after "@"; the type comes from the path before it.
    const std::string name = file.filename().string();
    // "search.php@q=1.txt" takes its extension from "search.php" and gives text/html, not the
    // ".txt" at the end of the query.
    const std::string extension = std::filesystem::path(name.substr(0, name.find('@'))).extension().string();
    for (const auto& [known, type] : kTypes) {
        if (extension == known) {
            return type;
        }
    }
    return "application/octet-stream";
}

// Control bytes, DEL and backslash make MapToFile refuse a path segment.
bool IsAwkwardByte(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '\\';
}

// Keeps letters, digits and "-._=&+," and writes every other byte as %XX in upper-case hex, so
// "q=a b/c" becomes "q=a%20b%2Fc"; a '/' in a query never adds a directory.
std::string EscapeQuery(const std::string& query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : query) {
        if (std::isalnum(c) || std::strchr("-._=&+,", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Maps to root/host/dirs/name: host "Site.test" with target "/a/b.html?x=1" gives
// root/site.test/a/b.html@x=1, and a target ending in "/" names index.html in that directory. It
// returns nullopt for an empty root, a host outside [a-z0-9.-_] or equal to "." or "..", a target
// not starting with "/", or a segment that is empty mid-path ("//"), ".", ".." or holds awkward
// bytes.
std::optional<std::filesystem::path> MapToFile(const std::filesystem::path& root, const std::string& host,
                                               const std::string& target) {
    const std::string lowerHost = Lower(host);
    if (root.empty() || lowerHost.empty() || lowerHost == "." || lowerHost == ".." ||
        lowerHost.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-_") != std::string::npos || target.empty() ||
        target[0] != '/') {
        return std::nullopt;
    }
    const auto question = target.find('?');
    const std::string path = target.substr(0, question);

    std::filesystem::path file = root / lowerHost;
    std::string name;
    std::size_t start = 1;
    // Each pass takes the text from start up to the next slash or the end; the final segment
    // becomes the file name, and earlier ones become directories.
    while (start <= path.size()) {
        const auto slash = std::min(path.find('/', start), path.size());
        const std::string segment = path.substr(start, slash - start);
        const bool last = slash == path.size();
        if (segment.empty() && last) {
            name = "index.html";
        } else if (segment.empty() || segment == "." || segment == ".." ||
                   std::any_of(segment.begin(), segment.end(), [](unsigned char c) { return IsAwkwardByte(c); })) {
            return std::nullopt;
        } else if (last) {
            name = segment;
        } else {
            file /= segment;
        }
        start = slash + 1;
    }
    if (question != std::string::npos) {
        name += "@" + EscapeQuery(target.substr(question + 1));
    }
    return file / name;
}

Server::Server(ServerOptions options) : m_options(std::move(options)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = std::string("socket: ") + std::strerror(errno);
        return;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        m_error = std::string("listen on 127.0.0.1: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    m_port = ntohs(address.sin_port);
    m_listenFd = fd;
    // The thread starts only after m_listenFd is set, because AcceptLoop polls it.
    m_acceptThread = std::thread(&Server::AcceptLoop, this);
}

Server::~Server() {
    Stop();
}

std::string Server::ProxyUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// Routes key on the lower-cased host and the exact target, query included; a second call for the
// same pair replaces the page. "*" in either place is a wildcard to FindRoute.
void Server::AddRoute(const std::string& host, const std::string& target, Page page) {
    std::lock_guard lock(m_mutex);
    m_routes[{Lower(host), target}] = std::move(page);
}

void Server::ClearRoutes() {
    std::lock_guard lock(m_mutex);
    m_routes.clear();
}

void Server::SetLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(m_mutex);
    m_latency = latency;
}

std::vector<Request> Server::Requests() const {
    std::lock_guard lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

void Server::ClearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Serve notifies m_changed after each recorded request, so this wakes as soon as count are held.
// It returns false if the time-out passes first.
bool Server::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

// A second call finds m_stopping set and returns at once. Shutting each client socket under the
// lock wakes threads blocked in recv or send. notify_all wakes Wait and noAnswer, and the pipe
// byte wakes the accept poll. The accept thread is joined before the connection threads, so the
// list no longer changes while it is walked.
void Server::Stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_stopping = true;
        for (auto& connection : m_connections) {
            if (connection.fd >= 0) {
                ::shutdown(connection.fd, SHUT_RDWR);
            }
        }
    }
    m_changed.notify_all();
    if (m_wakePipe[1] >= 0) {
        const char wake = 1;
        [[maybe_unused]] auto written = ::write(m_wakePipe[1], &wake, 1);
    }
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    // No thread adds connections any more; each one ends once its blocked call fails.
    for (auto& connection : m_connections) {
        connection.thread.join();
    }
    m_connections.clear();
    for (int* fd : {&m_listenFd, &m_wakePipe[0], &m_wakePipe[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// While m_openConnections is at maxConnections, new clients wait in the listen backlog; each
// Serve's decrement and notify lets the loop go on.
void Server::AcceptLoop() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || m_openConnections < m_options.maxConnections; });
            if (m_stopping) {
                return;
            }
        }
        ReapFinished();
        std::array<pollfd, 2> fds{{{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0 || fds[1].revents != 0) {
            // A signal that interrupts poll just loops again; a pipe event or any other poll error
            // ends the loop.
            if (errno == EINTR && fds[1].revents == 0) {
                continue;
            }
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: give connections time to end instead of spinning.
            if ((errno == EMFILE || errno == ENFILE) && !Wait(std::chrono::milliseconds(10))) {
                return;
            }
            continue;
        }
        // m_stopping is checked again under the lock, because Stop may run between poll and
        // accept; a connection is then closed instead of starting after Stop has shut the others
        // down.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        Connection& connection = m_connections.emplace_back();
        connection.fd = fd;
        ++m_openConnections;
        // std::list keeps the Connection at a fixed address while others are erased, so the
        // reference Serve holds stays valid.
        connection.thread = std::thread(&Server::Serve, this, std::ref(connection));
    }
}

// Serve sets done last, under the lock, so joining a done thread waits only for it to return.
void Server::ReapFinished() {
    std::lock_guard lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->done) {
            it->thread.join();  // it has nothing left to do but return
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

// Each connection gets one request. The head is recorded before any answer, so a test sees it even
// for a page that never answers. If Answer already reset the socket, fd is -1 and the final close
// does nothing. The decrement and notify release AcceptLoop's cap.
void Server::Serve(Connection& connection) {
    std::string head;
    if (ReadHead(connection.fd, head)) {
        const Request request = ParseHead(head);
        {
            std::lock_guard lock(m_mutex);
            if (m_requests.size() == kMaxRecorded) {
                m_requests.pop_front();
            }
            m_requests.push_back(request);
        }
        m_changed.notify_all();
        if (request.requestLine.starts_with("CONNECT ")) {
            Tunnel(connection, request);
        } else {
            Answer(connection, request);
        }
    }
    CloseConnection(connection, false);
    {
        std::lock_guard lock(m_mutex);
        connection.done = true;
        --m_openConnections;
    }
    m_changed.notify_all();
}

// The size test runs before each recv, so the buffer can pass 64 KiB by up to one 4096-byte read
// before refusal. The blank line and everything after it are erased, so any body bytes that
// arrived with the head are dropped.
bool Server::ReadHead(int fd, std::string& head) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxHeadBytes) {
            return false;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    head.erase(head.find("\r\n\r\n"));
    return true;
}

Request Server::ParseHead(const std::string& head) const {
    Request request;
    std::size_t start = 0;
    while (start <= head.size()) {
        const auto end = std::min(head.find("\r\n", start), head.size());
        const std::string line = head.substr(start, end - start);
        if (start == 0) {
            request.requestLine = line;
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        start = end + 2;
    }

    const auto firstSpace = request.requestLine.find(' ');
    const auto lastSpace = request.requestLine.rfind(' ');
    std::string target =
        firstSpace < lastSpace ? request.requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1) : std::string();
    if (Lower(target.substr(0, 7)) == "http://") {
        const auto pathStart = std::min(target.find_first_of("/?", 7), target.size());
        request.host = HostWithoutPort(target.substr(7, pathStart - 7));
        const bool hasSlash = pathStart < target.size() && target[pathStart] == '/';
        std::string path(hasSlash ? "" : "/");
        path.append(target, pathStart, std::string::npos);
        target = std::move(path);
    } else {
        for (const auto& [name, value] : request.headers) {
            if (Lower(name) == "host") {
                request.host = HostWithoutPort(value);
            }
        }
    }
    request.target = target;
    return request;
}

// Tries the exact pair, then the host with any target, any host with the target, and last "*" with
// "*". The first match wins, so a specific route beats a wildcard. The page is copied out before
// the lock is released.
std::optional<Page> Server::FindRoute(const std::string& host, const std::string& target) const {
    std::lock_guard lock(m_mutex);
    for (const auto& key : {std::pair{host, target}, std::pair{host, std::string("*")},
                            std::pair{std::string("*"), target}, std::pair{std::string("*"), std::string("*")}}) {
        if (const auto it = m_routes.find(key); it != m_routes.end()) {
            return it->second;
        }
    }
    return std::nullopt;
}

// Routes come before files under root. A file that cannot be opened, or is not a regular file,
// falls back to the 404 page. A file's body streams from fileFd, with Content-Length taken from
// st_size.
void Server::Answer(Connection& connection, const Request& request) {
    int fileFd = -1;
    std::uint64_t fileSize = 0;
    auto page = FindRoute(request.host, request.target);
    if (!page) {
        const auto file = MapToFile(m_options.root, request.host, request.target);
        struct stat info {};
        if (file && (fileFd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC)) >= 0) {
            if (::fstat(fileFd, &info) == 0 && S_ISREG(info.st_mode)) {
                page = Page{.contentType = ContentTypeOf(*file)};
                fileSize = static_cast<std::uint64_t>(info.st_size);
            } else {
                ::close(fileFd);
                fileFd = -1;
            }
        }
    }
    if (!page) {
        page = Page{.status = 404, .body = "<html><body>Not Found</body></html>"};
    }

    // The server-wide latency and the page's delay add up; if Stop comes during the wait, nothing
    // is sent.
    std::chrono::milliseconds wait;
    {
        std::lock_guard lock(m_mutex);
        wait = m_latency + page->delay;
    }
    const bool stopped = wait.count() > 0 && !Wait(wait);
    // noAnswer holds the connection open without a byte until Stop.
    if (!stopped && page->noAnswer) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopping; });
    } else if (!stopped) {
        // For a route, the length counts body plus fillerBytes, and SendBody pads past the body
        // with 'x': body "ok" with fillerBytes 3 gives length 5 and sends "okxxx".
        const std::uint64_t total = fileFd >= 0 ? fileSize : page->body.size() + page->fillerBytes;
        std::string head = "HTTP/1.1 " + std::to_string(page->status) + " " + Reason(page->status) + "\r\n";
        head += "Content-Type: " + page->contentType + "\r\n";
        head += "Content-Length: " + std::to_string(total) + "\r\n";
        if (!page->location.empty()) {
            head += "Location: " + page->location + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        // When resetAfter is below total, SendBody stops at resetAfter bytes and the socket closes
        // with RST, so the client gets less than its Content-Length. Otherwise the connection
        // closes normally in Serve.
        if (SendAll(connection.fd, head.data(), head.size()) && SendBody(connection, *page, fileFd, total) &&
            page->resetAfter && *page->resetAfter < total) {
            CloseConnection(connection, true);
        }
    }
    if (fileFd >= 0) {
        ::close(fileFd);
    }
}

// The key is the lower-cased "host:port" as it appears on the CONNECT line. The address goes
// through inet_pton, so it must be an IPv4 literal.
void Server::AddTunnel(const std::string& hostPort, const std::string& address, std::uint16_t port) {
    std::lock_guard lock(m_mutex);
    m_tunnels[Lower(hostPort)] = {address, port};
}

// A host:port not registered with AddTunnel, or a failed connect, is answered 403, so CONNECT
// reaches only registered addresses.
void Server::Tunnel(Connection& connection, const Request& request) {
    const std::string& line = request.requestLine;
    const std::size_t from = line.find(' ') + 1;
    const std::string hostPort = Lower(line.substr(from, line.find(' ', from) - from));
    std::optional<std::pair<std::string, std::uint16_t>> target;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_tunnels.find(hostPort); it != m_tunnels.end()) {
            target = it->second;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    const int upstream = target ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (target) {
        address.sin_port = htons(target->second);
        ::inet_pton(AF_INET, target->first.c_str(), &address.sin_addr);
    }
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (upstream >= 0) {
            ::close(upstream);
        }
        const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(connection.fd, refused.data(), refused.size());
        return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    // Bytes go both ways until either side closes or the server stops (Stop shuts the client's
    // socket, which ends the poll).
    if (SendAll(connection.fd, established.data(), established.size())) {
        char buffer[16384];
        for (;;) {
            std::array<pollfd, 2> fds{{{connection.fd, POLLIN, 0}, {upstream, POLLIN, 0}}};
            // The one-second time-out lets m_stopping be checked even when neither side sends.
            if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) {
                break;
            }
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) {
                    break;
                }
            }
            bool open = true;
            for (std::size_t i = 0; i < fds.size() && open; ++i) {
                if (fds[i].revents == 0) {
                    continue;
                }
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // Reading 0 bytes (a side closed), a read error or a failed send ends the tunnel.
                open = n > 0 && SendAll(fds[1 - i].fd, buffer, static_cast<std::size_t>(n));
            }
            if (!open) {
                break;
            }
        }
    }
    ::close(upstream);
}

// Sends min(total, resetAfter) bytes. Throttled bodies go in pieces of bytesPerSecond/10, at least
// 1, each followed by a wait of n*1000/bytesPerSecond ms: at 1000 B/s that is 100 bytes, then 100
// ms. File bytes come by pread at the running offset, and a short read fails. Route bytes come
// from body, then 'x'.
bool Server::SendBody(Connection& connection, const Page& page, int fileFd, std::uint64_t total) {
    const std::uint64_t end = std::min(total, page.resetAfter.value_or(total));
    const std::size_t piece =
        page.bytesPerSecond > 0 ? std::max<std::size_t>(1, page.bytesPerSecond / 10) : kPieceBytes;
    std::string buffer;
    for (std::uint64_t sent = 0; sent < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, end - sent));
        buffer.assign(n, 'x');
        if (fileFd >= 0) {
            if (::pread(fileFd, buffer.data(), n, static_cast<off_t>(sent)) != static_cast<ssize_t>(n)) {
                return false;
            }
        } else if (sent < page.body.size()) {
            const std::size_t fromBody = std::min<std::size_t>(n, page.body.size() - sent);
            buffer.replace(0, fromBody, page.body, static_cast<std::size_t>(sent), fromBody);
        }
        if (!SendAll(connection.fd, buffer.data(), n)) {
            return false;
        }
        sent += n;
        if (page.bytesPerSecond > 0 && !Wait(std::chrono::milliseconds(n * 1000 / page.bytesPerSecond))) {
            return false;
        }
    }
    return true;
}

// Retries after EINTR and resumes after short sends; MSG_NOSIGNAL turns a closed peer into a
// failed send instead of SIGPIPE.
bool Server::SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when the whole duration passes; false as soon as Stop sets m_stopping.
bool Server::Wait(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, duration, [&] { return m_stopping; });
}

// Closing under the lock and setting fd to -1 means Stop's shutdown loop only touches open
// descriptors, and a second call does nothing. SO_LINGER with a zero time makes close send RST.
void Server::CloseConnection(Connection& connection, bool reset) {
    std::lock_guard lock(m_mutex);
    if (connection.fd < 0) {
        return;
    }
    if (reset) {
        const linger abort{1, 0};  // close with RST instead of FIN
        ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(connection.fd);
    connection.fd = -1;
}

}  // namespace TestWeb
