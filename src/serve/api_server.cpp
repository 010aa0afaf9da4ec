// The API's routes over the pool's connections (lent readers, one writer), and the snapshot
// behind /proxy/random.
#include "serve/api_server.h"

#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "pool/list_stream.h"
#include "pool/pool_output.h"
#include "pool/pool_store.h"
#include "serve/pool_readers.h"
#include "serve/weighted_pick.h"
#include "serve/working_snapshot.h"

namespace Serve {
namespace {

// No route takes a body; a report of a bad proxy says all in its path.
constexpr std::size_t MaxBodyBytes = 1024;
// Threads answering requests. cpp-httplib gives a keep-alive connection its thread while it
// lasts, so this is also how many clients are served at once (50 in the load test); more wait.
constexpr std::size_t ServeThreads = 64;
// A list's text is added to its answer in pieces of this size.
constexpr std::size_t BodyPiece = 1 << 16;
// Requests one keep-alive connection may make before it is closed and must connect again.
constexpr std::size_t KeepAliveRequests = 100'000;
// A client silent this long (mid-request or idle between requests) loses its connection.
constexpr std::chrono::seconds ClientTimeout{5};
// Requests that read the pool at once (lists and counts); more wait for a connection. Each keeps
// a page cache of its own (up to 2 MB by SQLite's default), and the few cores of a machine that
// serves this are busy with four long reads: these let a list and a few counts go side by side.
constexpr std::size_t ReadConnections = 4;

const char* ContentType(Pool::OutputFormat format) {
    switch (format) {
        case Pool::OutputFormat::Json:
            return "application/json";
        case Pool::OutputFormat::Csv:
            return "text/csv";
        case Pool::OutputFormat::Txt:
            break;
    }
    return "text/plain";
}

void Fail(httplib::Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content(reason + "\n", "text/plain");
}

std::multimap<std::string, std::string> Params(const httplib::Request& req) {
    return {req.params.begin(), req.params.end()};
}

}  // namespace

class ApiServer::Impl {
public:
    ServeOptions options;
    std::unique_ptr<Pool::PoolStore> writer;  // m_writeLock
    std::unique_ptr<PoolReaders> readers;
    std::unique_ptr<Pool::PoolStore> snapshotReader;  // the snapshot's thread only
    std::unique_ptr<WorkingSnapshot> snapshot;        // declared after what its thread reads
    httplib::Server server;
    std::thread thread;
    int port = 0;

    void Routes();
    void Proxies(const httplib::Request& req, httplib::Response& res);
    void Random(const httplib::Request& req, httplib::Response& res);
    void Stats(const httplib::Request& req, httplib::Response& res);
    void Health(httplib::Response& res);
    void ReportBad(const httplib::Request& req, httplib::Response& res);

private:
    std::mutex m_writeLock;
};

void ApiServer::Impl::Routes() {
    server.set_payload_max_length(MaxBodyBytes);
    server.set_read_timeout(ClientTimeout);
    server.set_write_timeout(ClientTimeout);
    server.set_keep_alive_timeout(ClientTimeout.count());
    server.set_keep_alive_max_count(KeepAliveRequests);
    server.new_task_queue = [] { return new httplib::ThreadPool(ServeThreads); };
    // Answers are a few bytes on a kept-alive connection: without this, Nagle's algorithm and the
    // client's delayed acknowledgement hold each one back some 40 ms.
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (options.token.empty()) {
            // A page in a local browser cannot know a token; without one, only local sites pass.
            const auto origin =
                req.has_header("Origin") ? std::optional<std::string>(req.get_header_value("Origin")) : std::nullopt;
            if (auto refused = RefuseCrossSite(req.get_header_value("Host"), origin, options.listen.host)) {
                Fail(res, 403, *refused);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        if (BearerMatches(req.get_header_value("Authorization"), options.token)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.set_header("WWW-Authenticate", "Bearer realm=\"harvora\"");
        Fail(res, 401, "missing or wrong token: send Authorization: Bearer <token>");
        return httplib::Server::HandlerResponse::Handled;
    });
    // The library's own refusals (a request it could not read, a body over the limit) get a reason.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            switch (res.status) {
                case 400:
                    Fail(res, 400,
                         req.method == "POST" && !req.has_header("Content-Length")
                             ? "a POST needs a Content-Length (0 will do)"
                             : "malformed request");
                    break;
                case 404:
                    Fail(res, 404,
                         "no such resource: GET /proxies, GET /proxy/random, GET /stats, GET /health, "
                         "POST /proxies/{ip:port}/bad");
                    break;
                case 413:
                    Fail(res, 413, "request body too large: at most " + std::to_string(MaxBodyBytes) + " bytes");
                    break;
                case 414:
                    Fail(res, 414, "request line too long");
                    break;
                default:
                    Fail(res, res.status, "request refused");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.Get("/proxies", [this](const httplib::Request& req, httplib::Response& res) { Proxies(req, res); });
    server.Get("/proxy/random", [this](const httplib::Request& req, httplib::Response& res) { Random(req, res); });
    server.Get("/stats", [this](const httplib::Request& req, httplib::Response& res) { Stats(req, res); });
    server.Get("/health", [this](const httplib::Request&, httplib::Response& res) { Health(res); });
    server.Post(R"(/proxies/([^/]+)/bad)",
                [this](const httplib::Request& req, httplib::Response& res) { ReportBad(req, res); });
}

void ApiServer::Impl::Proxies(const httplib::Request& req, httplib::Response& res) {
    Pool::ListQuery query;
    if (auto error = ReadListQuery(Params(req), query)) {
        Fail(res, 400, *error);
        return;
    }
    std::string body;
    Pool::ListStreamResult listed;
    {
        const auto reader = readers->Borrow();
        listed = Pool::StreamList(*reader, query, Pool::Now(), BodyPiece, [&](std::string_view text) {
            body += text;
            return true;
        });
    }
    if (!listed.read.Ok()) {
        Fail(res, 500, "the pool could not be read: " + listed.read.message);
        return;
    }
    res.set_content(std::move(body), ContentType(query.format));
}

void ApiServer::Impl::Random(const httplib::Request& req, httplib::Response& res) {
    bool json = false;
    for (const auto& [name, value] : req.params) {
        if (name != "format" || (value != "txt" && value != "json")) {
            Fail(res, 400, "GET /proxy/random takes only format=txt or format=json");
            return;
        }
        json = value == "json";
    }
    std::string error;
    const auto picks = snapshot->Get(error);
    if (!picks) {
        Fail(res, 500, "the pool could not be read: " + error);
        return;
    }
    if (picks->Empty()) {
        Fail(res, 404, "no working proxy in the pool: harvest, then check");
        return;
    }
    thread_local std::mt19937_64 random{std::random_device{}()};
    const WorkingProxy& proxy = picks->Pick(std::uniform_real_distribution<double>(0.0, 1.0)(random));
    if (json) {
        const nlohmann::json answer = {
            {"address", proxy.address},
            {"latency_ms", proxy.latencyMs < 0 ? nlohmann::json() : nlohmann::json(proxy.latencyMs)}};
        res.set_content(answer.dump() + "\n", "application/json");
    } else {
        res.set_content(proxy.address + "\n", "text/plain");
    }
}

void ApiServer::Impl::Stats(const httplib::Request& req, httplib::Response& res) {
    bool text = false;
    for (const auto& [name, value] : req.params) {
        if (name != "format" || (value != "txt" && value != "json")) {
            Fail(res, 400, "GET /stats takes only format=txt or format=json");
            return;
        }
        text = value == "txt";
    }
    Pool::PoolStats stats;
    const Pool::SqlStatus status = readers->Borrow()->Stats(stats);
    if (!status.Ok()) {
        Fail(res, 500, "the pool could not be read: " + status.message);
        return;
    }
    if (text) {
        res.set_content(Pool::StatsText(stats), "text/plain");
    } else {
        res.set_content(Pool::StatsJson(stats), "application/json");
    }
}

void ApiServer::Impl::Health(httplib::Response& res) {
    std::string error;
    const auto picks = snapshot->Get(error);
    // No file path: where the pool lives is no business of a client.
    const nlohmann::json answer = {{"status", picks ? "ok" : "pool unreadable"},
                                   {"working", picks ? picks->Size() : 0}};
    res.status = picks ? 200 : 503;
    res.set_content(answer.dump() + "\n", "application/json");
}

void ApiServer::Impl::ReportBad(const httplib::Request& req, httplib::Response& res) {
    Pool::CheckRecord report;
    if (auto error = ReadProxyAddress(httplib::detail::decode_url(req.matches[1], false), report.result)) {
        Fail(res, 400, *error);
        return;
    }
    report.checkedAt = Pool::Now();
    report.reportedBad = true;
    const std::string address = Pool::AddressOf(report.result);
    Pool::SqlStatus status;
    {
        std::lock_guard lock(m_writeLock);
        if (!writer->Contains(address)) {
            Fail(res, 404, "no such proxy in the pool: " + address);
            return;
        }
        status = writer->RecordChecks({report});
    }
    if (!status.Ok()) {
        Fail(res, 503, "the report could not be recorded: " + status.message);
        return;
    }
    // The reporter's next pick must not be the proxy it just reported, when the report took it
    // out of the working set: the answer waits for a snapshot read after the report.
    snapshot->Refresh();
    res.set_content("recorded as a failed check of " + address + "\n", "text/plain");
}

ApiServer::ApiServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<ApiServer> ApiServer::Start(const ServeOptions& options, std::string& error) {
    if (!IsLoopback(options.listen.host) && options.token.empty()) {
        error = "listening on " + options.listen.host +
                " lets other machines in: give --token (clients send Authorization: Bearer <token>)";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    // The writer first: it creates or upgrades the file that the readers then open.
    impl->writer = Pool::PoolStore::Open(options.pool, Pool::OpenMode::Create, error);
    if (!impl->writer) {
        return nullptr;
    }
    impl->readers = PoolReaders::Open(options.pool, ReadConnections, error);
    impl->snapshotReader = Pool::PoolStore::Open(options.pool, Pool::OpenMode::MustExist, error);
    if (!impl->readers || !impl->snapshotReader) {
        return nullptr;
    }
    impl->snapshot = std::make_unique<WorkingSnapshot>(
        [store = impl->snapshotReader.get()](std::vector<WorkingProxy>& working) {
            return store->WorkingSet([&](std::string_view address, std::int64_t latencyMs) {
                working.push_back({std::string(address), latencyMs});
            });
        },
        options.snapshotAge);
    impl->Routes();
    if (options.listen.port == 0) {
        impl->port = impl->server.bind_to_any_port(options.listen.host);
    } else if (impl->server.bind_to_port(options.listen.host, options.listen.port)) {
        impl->port = options.listen.port;
    } else {
        impl->port = -1;
    }
    if (impl->port <= 0) {
        error = "cannot listen on " + options.listen.host + ":" + std::to_string(options.listen.port) +
                " (in use, or not an address of this machine)";
        return nullptr;
    }
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->server.listen_after_bind(); });
    return std::unique_ptr<ApiServer>(new ApiServer(std::move(impl)));
}

ApiServer::~ApiServer() {
    Stop();
}

int ApiServer::Port() const {
    return m_impl->port;
}

void ApiServer::Stop() {
    m_impl->server.stop();
    if (m_impl->thread.joinable()) {
        m_impl->thread.join();
    }
}

void ApiServer::PoolChanged() {
    m_impl->snapshot->Changed();
}

}  // namespace Serve
