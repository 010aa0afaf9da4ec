// The judge, served by cpp-httplib.
#include "check/judge_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <utility>
#include <vector>

#include "check/judge_answer.h"

namespace Check {
namespace {

// Requests served at once; a judge with an added delay holds a thread per request.
constexpr std::size_t JudgeThreads = 64;
// Connections waiting to be taken: a check run sends up to its in-flight count (512 by default)
// through its proxies at once, and a short queue drops their SYNs, which the checker would see as
// proxies timing out. The kernel caps it at net.core.somaxconn.
constexpr int JudgeBacklog = 1024;

// cpp-httplib files the peer's and its own address among the request headers; they are not
// headers anyone sent.
bool PseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

struct JudgeServer::Impl {
    std::unique_ptr<httplib::Server> server;
};

JudgeServer::JudgeServer(JudgeServerOptions options) : m_impl(std::make_unique<Impl>()), m_options(std::move(options)) {
    const bool tls = !m_options.certFile.empty() || !m_options.keyFile.empty();
    if (tls) {
        auto server = std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
        if (!server->is_valid()) {
            m_error = "the certificate or key could not be loaded";
            return;
        }
        m_impl->server = std::move(server);
    } else {
        m_impl->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *m_impl->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(JudgeThreads); };
    // One answer per connection: a proxy that keeps its idle connection to the judge open would
    // hold one of the threads with it, and a few hundred such proxies would starve new checks.
    server.set_keep_alive_max_count(1);
    const auto delay = m_options.delay;
    server.Get(".*", [delay](const httplib::Request& request, httplib::Response& response) {
        if (delay.count() > 0) {
            std::this_thread::sleep_for(delay);
        }
        std::vector<std::pair<std::string, std::string>> headers;
        for (const auto& [name, value] : request.headers) {
            if (!PseudoHeader(name)) {
                headers.emplace_back(name, value);
            }
        }
        response.set_content(WriteJudgeAnswer(request.remote_addr, request.target, headers), "application/json");
    });
    // cpp-httplib listens with a queue of 5; the socket is caught here and given a longer one below.
    int listener = -1;
    server.set_socket_options([&listener](socket_t socket) {
        httplib::default_socket_options(socket);
        listener = socket;
    });
    const int port = m_options.port == 0 ? server.bind_to_any_port(m_options.host)
                                         : (server.bind_to_port(m_options.host, m_options.port) ? m_options.port : -1);
    if (port <= 0) {
        m_error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port);
        return;
    }
    if (listener >= 0) {
        ::listen(listener, JudgeBacklog);  // on a listening socket this only lengthens its queue
    }
    m_port = static_cast<std::uint16_t>(port);
    m_thread = std::thread([&server] { server.listen_after_bind(); });
    // A stop() before the server runs is lost; wait for it, bounded in case the thread never gets there.
    for (int i = 0; i < 2000 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

JudgeServer::~JudgeServer() {
    Stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::string JudgeServer::Url() const {
    const bool v6 = m_options.host.find(':') != std::string::npos;
    const bool tls = !m_options.certFile.empty();
    return std::string(tls ? "https://" : "http://") + (v6 ? "[" + m_options.host + "]" : m_options.host) + ":" +
           std::to_string(m_port) + "/";
}

void JudgeServer::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void JudgeServer::Stop() {
    if (m_impl->server) {
        m_impl->server->stop();
    }
}

}  // namespace Check
