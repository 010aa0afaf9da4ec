// The loopback test web: a small HTTP/1.1 server on 127.0.0.1 that the harvester uses as its
// HTTP proxy in tests and in the offline demo. It answers pages registered in memory and pages
// from a directory tree keyed by host and path, can misbehave on purpose (statuses, delays,
// slow or broken bodies, silence, huge bodies, redirects) and records every request it gets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TestWeb {

// One answer, with the faults it carries.
struct Page {
    int status = 200;
    std::string contentType = "text/html";
    std::string body{};
    // Sent as the Location header when not empty (redirects).
    std::string location{};
    // Generated filler bytes ('x') sent after body, never held in memory (oversized bodies).
    std::uint64_t fillerBytes = 0;
    // Wait before the answer.
    std::chrono::milliseconds delay{0};
    // Body pace; 0 sends at full speed.
    std::size_t bytesPerSecond = 0;
    // Reset the connection (RST) after this many body bytes.
    std::optional<std::uint64_t> resetAfter{};
    // Read the request, then send nothing and hold the connection until the server stops.
    bool noAnswer = false;
};

// One request as received.
struct Request {
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string host;                                          // lower case, without port
    std::string target;                                        // path with query
};

struct ServerOptions {
    // 0: an ephemeral port.
    std::uint16_t port = 0;
    // Directory tree of pages (<root>/<host>/<path>); empty: only registered pages.
    std::filesystem::path root{};
    // Connections served at once; more wait in the listen queue.
    std::size_t maxConnections = 64;
};

// The file under root that serves host + target (path with query), or nothing when the pair
// cannot name a file there (empty or odd host, "." or ".." segments, control bytes). A path
// ending in "/" names "index.html" in that folder; a query is appended to the file name after
// "@", every byte other than letters, digits and "-._=&+," written as %XX.
std::optional<std::filesystem::path> MapToFile(const std::filesystem::path& root, const std::string& host,
                                               const std::string& target);

class Server {
public:
    // Starts listening at once; Running() tells whether that worked, Error() why not.
    explicit Server(ServerOptions options = {});
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // Stops and joins every thread, also connections held open.
    ~Server();

    [[nodiscard]] bool Running() const { return m_listenFd >= 0; }
    [[nodiscard]] const std::string& Error() const { return m_error; }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:PORT"
    [[nodiscard]] std::string ProxyUrl() const;

    // Registers an answer for host + target (path with query). "*" as host or target matches
    // any; the most specific match wins, then the directory tree, then 404.
    void AddRoute(const std::string& host, const std::string& target, Page page);
    void ClearRoutes();
    // A CONNECT to hostPort ("secure.harvora.test:443") is tunnelled to the loopback address and
    // port given (the https test web); any other CONNECT is refused with 403.
    void AddTunnel(const std::string& hostPort, const std::string& address, std::uint16_t port);
    // Extra wait before every answer (latency of a slow web).
    void SetLatency(std::chrono::milliseconds latency);

    // The requests received, oldest first (the latest 100000 are kept).
    [[nodiscard]] std::vector<Request> Requests() const;
    void ClearRequests();
    // Waits until at least count requests were received; false on time-out.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Closes the listener and every connection and joins all threads. Idempotent.
    void Stop();

private:
    struct Connection {
        int fd = -1;
        bool done = false;
        std::thread thread;
    };

    void AcceptLoop();
    void Serve(Connection& connection);
    bool ReadHead(int fd, std::string& head);
    Request ParseHead(const std::string& head) const;
    void Answer(Connection& connection, const Request& request);
    void Tunnel(Connection& connection, const Request& request);
    bool SendAll(int fd, const char* data, std::size_t size);
    bool SendBody(Connection& connection, const Page& page, int fileFd, std::uint64_t total);
    // Sleeps until the time passes or the server stops; false when it stopped.
    bool Wait(std::chrono::milliseconds duration);
    std::optional<Page> FindRoute(const std::string& host, const std::string& target) const;
    void CloseConnection(Connection& connection, bool reset);
    void ReapFinished();

    ServerOptions m_options;
    std::string m_error;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;  // guards everything below
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::list<Connection> m_connections;
    std::size_t m_openConnections = 0;
    std::map<std::pair<std::string, std::string>, Page> m_routes;
    std::map<std::string, std::pair<std::string, std::uint16_t>> m_tunnels;
    std::chrono::milliseconds m_latency{0};
    std::deque<Request> m_requests;  // the latest kMaxRecorded
};

}  // namespace TestWeb
