// TlsServer over cpp-httplib's SSLServer.
#include "testweb/tls_server.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace TestWeb {
namespace {

// Filler is streamed in pieces of this size, never held whole.
constexpr std::size_t FillerPieceBytes = 64 * 1024;
// How often the destructor looks whether the serving loop has started.
constexpr std::chrono::milliseconds LoopStartPoll{1};

std::string HostWithoutPort(std::string host) {
    if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    return host;
}

void Send(const Page& page, httplib::Response& response) {
    response.status = page.status;
    if (!page.location.empty()) {
        response.set_header("Location", page.location);
    }
    if (page.fillerBytes == 0) {
        response.set_content(page.body, page.contentType.c_str());
        return;
    }
    const std::string body = page.body;
    const std::uint64_t total = body.size() + page.fillerBytes;
    response.set_content_provider(static_cast<std::size_t>(total), page.contentType.c_str(),
                                  [body, total](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset < body.size()) {
                                          return sink.write(body.data() + offset, body.size() - offset);
                                      }
                                      const std::string filler(
                                          std::min<std::uint64_t>(FillerPieceBytes, total - offset), 'x');
                                      return sink.write(filler.data(), filler.size());
                                  });
}

}  // namespace

TlsServer::TlsServer(const TestAuthority& authority, const std::string& address, std::filesystem::path root)
    : m_address(address), m_root(std::move(root)) {
    if (!authority.Ok()) {
        return;
    }
    m_server = std::make_unique<httplib::SSLServer>(authority.CertFile().c_str(), authority.KeyFile().c_str());
    if (!m_server->is_valid()) {
        return;
    }
    m_server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        {
            const std::lock_guard lock(m_lock);
            if (const auto route = m_routes.find(request.target); route != m_routes.end()) {
                Send(route->second, response);
                return;
            }
        }
        const auto file = MapToFile(m_root, HostWithoutPort(request.get_header_value("Host")), request.target);
        std::ifstream in(file.value_or(std::filesystem::path()), std::ios::binary);
        if (m_root.empty() || !file || !in || std::filesystem::is_directory(*file)) {
            Send({.status = 404, .body = "<html><body>Not Found</body></html>"}, response);
            return;
        }
        std::ostringstream body;
        body << in.rdbuf();
        Send({.contentType = "text/plain", .body = body.str()}, response);
    });
    const int port = m_server->bind_to_any_port(m_address);
    if (port <= 0) {
        return;
    }
    m_port = static_cast<std::uint16_t>(port);
    // The socket already listens: connections made before the loop starts wait in its queue.
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_loopEnded.store(true);
    });
}

TlsServer::~TlsServer() {
    if (!m_thread.joinable()) {
        return;
    }
    // cpp-httplib's stop() only closes the socket of a loop that already runs; a stop that came
    // before the thread entered its loop would be lost and the loop would listen for ever. So it
    // waits (a few scheduler slices at most) until the loop runs or has ended on its own.
    while (!m_server->is_running() && !m_loopEnded.load()) {
        std::this_thread::sleep_for(LoopStartPoll);
    }
    m_server->stop();
    m_thread.join();
}

std::string TlsServer::Url(const std::string& path) const {
    return "https://" + m_address + ":" + std::to_string(m_port) + path;
}

void TlsServer::AddRoute(const std::string& target, Page page) {
    const std::lock_guard lock(m_lock);
    m_routes[target] = std::move(page);
}

}  // namespace TestWeb
