// The judge as a service of the server foundation: GET (and HEAD) of any target is echoed, one
// answer per connection.
#include "check/judge_server.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "check/judge_answer.h"
#include "server/http_server.h"

namespace Check {
namespace {

namespace asio = boost::asio;

// Echoes each GET or HEAD as our own judge's JSON after an optional pause, unless a status
// callback overrides the answer for that caller.
class JudgeService : public Server::HttpService {
public:
    JudgeService(std::chrono::milliseconds delay, std::function<int(const std::string&)> statusFor)
        : m_delay(delay), m_statusFor(std::move(statusFor)) {}

    // A check is a GET: nothing the judge echoes comes in a body.
    std::uint64_t BodyLimit(const Server::Request&) const override { return 0; }

    // The steps run in a fixed order: method check, pause, status override, then echo. So an
    // overridden status still arrives only after the delay.
    asio::awaitable<Server::Response> Answer(Server::Request& request) override {
        Server::Response response;
        // One answer per connection: a proxy that keeps its idle connection to the judge open
        // would hold a place under the per-client cap with it.
        response.close = true;
        // Any other method gets 405 with a short text body and no pause.
        if (request.method != "GET" && request.method != "HEAD") {
            response.status = 405;
            response.body = "a judge answers GET only\n";
            co_return response;
        }
        if (m_delay.count() > 0) {
            // The timer runs on the coroutine's own executor, so the pause suspends only this
            // request's coroutine.
            asio::steady_timer pause(co_await asio::this_coro::executor, m_delay);
            co_await pause.async_wait(asio::use_awaitable);
        }
        const std::string caller = request.peer.address().to_string();
        // The callback receives the peer address as text, and a non-zero result becomes the status
        // with an empty body. Without a callback every caller is echoed.
        if (const int status = m_statusFor ? m_statusFor(caller) : 0; status != 0) {
            response.status = status;
            co_return response;
        }
        response.contentType = "application/json";
        // The origin is the TCP peer, which for a proxied check is the proxy's exit. Target and
        // headers go back exactly as they arrived.
        response.body = WriteJudgeAnswer(request.peer.address().to_string(), request.target, request.headers);
        co_return response;
    }

private:
    std::chrono::milliseconds m_delay;
    std::function<int(const std::string&)> m_statusFor;
};

}  // namespace

// Each failure stores its reason in m_error and returns before m_listener is set, so Wait and Stop
// then do nothing.
JudgeServer::JudgeServer(JudgeServerOptions options) : m_options(std::move(options)) {
    const auto endpoint = Server::ListenEndpoint(m_options.host, m_options.port, m_error);
    if (!endpoint) {
        return;
    }
    Server::ListenerLimits caps;
    caps.maxPerClient = m_options.maxPerClient;
    auto service = std::make_shared<JudgeService>(m_options.delay, m_options.statusFor);
    const Server::HttpLimits limits;
    // Setting either file chooses TLS, and LoadTls then reports a missing or bad pair.
    const bool tls = !m_options.certFile.empty() || !m_options.keyFile.empty();
    Server::ConnectionHandler handler;
    if (tls) {
        auto context = Server::LoadTls(m_options.certFile, m_options.keyFile, m_error);
        if (!context) {
            return;
        }
        handler = Server::ServeHttps(std::move(context), std::move(service), limits);
    } else {
        handler = Server::ServeHttp(std::move(service), limits);
    }
    m_listener = Server::Listener::Start({*endpoint}, caps, std::move(handler), m_error);
}

JudgeServer::~JudgeServer() = default;

std::string JudgeServer::Url() const {
    const bool v6 = m_options.host.find(':') != std::string::npos;
    const bool tls = !m_options.certFile.empty();
    return std::string(tls ? "https://" : "http://") + (v6 ? "[" + m_options.host + "]" : m_options.host) + ":" +
           std::to_string(Port()) + "/";
}

void JudgeServer::Wait() {
    if (m_listener) {
        m_listener->Wait();
    }
}

void JudgeServer::Stop() {
    if (m_listener) {
        m_listener->Stop();
    }
}

}  // namespace Check
