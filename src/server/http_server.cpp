// One coroutine per connection: wait (idle) for a request, read its header under the request's
// deadline, decide on its body, answer, and go round again while the client keeps it alive.
#include "server/http_server.h"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <string_view>

#include "server/request_parser.h"

namespace Server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

constexpr auto NoThrow = asio::as_tuple(asio::use_awaitable);

// After a refusal the client may still be sending (a body we will not read). Closing with unread
// bytes makes the kernel send a reset, which can destroy our answer before the client reads it;
// so the rest is read and dropped for a short while, bounded in time and bytes.
constexpr std::chrono::milliseconds LingerTime{1'000};
constexpr std::size_t MaxLingerBytes = 1 << 20;
// A refusal is one short answer: a client that does not take it within this time is dropped.
constexpr std::chrono::milliseconds RefusalWriteTime{2'000};
// What a kept-alive TLS connection reads when its next request begins (a plain one waits without
// a buffer): enough for a request line, small enough for thousands of idle connections.
constexpr std::size_t TlsIdleRead = 1024;

bool IsHead(const Request& request) {
    return request.method == "HEAD";
}

template <class Message>
void SetHeaders(Message& message, const Response& response, bool keepAlive) {
    if (!response.contentType.empty()) {
        message.set(http::field::content_type, response.contentType);
    }
    for (const auto& [name, value] : response.headers) {
        message.insert(name, value);
    }
    message.keep_alive(keepAlive);
}

// Writes the answer; false when the client did not take it (gone, or stalled past the limit).
template <class Stream>
asio::awaitable<bool> Send(Connection& connection, Stream& socket, const HttpLimits& limits, const Request& request,
                           Response& response, bool keepAlive) {
    const int version = request.version == 10 ? 10 : 11;
    const auto status = static_cast<http::status>(response.status);
    connection.Deadline(limits.writeStall);
    if (!response.stream) {
        if (IsHead(request)) {
            http::response<http::empty_body> head{status, version};
            SetHeaders(head, response, keepAlive);
            head.content_length(response.body.size());
            const auto [ec, n] = co_await http::async_write(socket, head, NoThrow);
            co_return !ec;
        }
        http::response<http::string_body> whole{status, version};
        SetHeaders(whole, response, keepAlive);
        whole.body() = std::move(response.body);
        whole.prepare_payload();
        const auto [ec, n] = co_await http::async_write(socket, whole, NoThrow);
        co_return !ec;
    }
    http::response<http::empty_body> head{status, version};
    SetHeaders(head, response, keepAlive);
    if (version == 10) {
        head.keep_alive(false);  // HTTP/1.0 has no chunks: the body ends with the connection
    } else {
        head.chunked(true);
    }
    http::response_serializer<http::empty_body> serializer{head};
    if (const auto [ec, n] = co_await http::async_write_header(socket, serializer, NoThrow); ec) {
        co_return false;
    }
    if (IsHead(request)) {
        co_return true;
    }
    std::string piece;
    while (co_await response.stream->Next(piece)) {
        if (piece.empty()) {
            continue;
        }
        connection.Deadline(limits.writeStall);
        const auto [ec, n] = version == 10
                                 ? co_await asio::async_write(socket, asio::buffer(piece), NoThrow)
                                 : co_await asio::async_write(socket, http::make_chunk(asio::buffer(piece)), NoThrow);
        if (ec) {
            co_return false;
        }
    }
    if (version == 10) {
        co_return true;
    }
    connection.Deadline(limits.writeStall);
    const auto [ec, n] = co_await asio::async_write(socket, http::make_chunk_last(), NoThrow);
    co_return !ec;
}

// Answers with a short reason and ends the connection.
template <class Stream>
asio::awaitable<void> Refuse(Connection& connection, Stream& socket, int version, const Refusal& refusal) {
    http::response<http::string_body> answer{static_cast<http::status>(refusal.status), version == 10 ? 10 : 11};
    answer.set(http::field::content_type, "text/plain");
    answer.keep_alive(false);
    answer.body() = std::string(refusal.reason) + "\n";
    answer.prepare_payload();
    connection.Deadline(RefusalWriteTime);
    const auto [ec, n] = co_await http::async_write(socket, answer, NoThrow);
    if (ec) {
        co_return;
    }
    connection.Count().Answered(refusal.status);
    boost::system::error_code ignored;
    connection.Socket().shutdown(tcp::socket::shutdown_send, ignored);
    connection.Deadline(LingerTime);
    std::array<char, 4096> sink;
    std::size_t dropped = 0;
    while (dropped < MaxLingerBytes) {
        const auto [readError, read] = co_await socket.async_read_some(asio::buffer(sink), NoThrow);
        if (readError) {
            break;
        }
        dropped += read;
    }
}

// Why a header could not be read. A request line longer than the whole header's limit never
// reaches the parser's own check, so it is told apart here: no request line parsed, and no line
// end within the target's limit.
std::optional<Refusal> HeaderRefusal(const RequestParser& parser, const Request& request, const beast::error_code& ec,
                                     const beast::flat_buffer& buffer, const HttpLimits& limits) {
    if (parser.LimitBroken()) {
        return parser.LimitBroken();
    }
    if (ec == http::error::header_limit) {
        const auto* data = static_cast<const char*>(buffer.data().data());
        const std::string_view start(data, std::min(buffer.size(), limits.maxRequestTarget));
        if (request.method.empty() && start.find('\n') == std::string_view::npos) {
            return Refusal{414, "request target too long"};
        }
        return Refusal{431, "request header too large"};
    }
    if (ec == asio::error::eof || ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
        ec == asio::error::bad_descriptor) {
        return std::nullopt;  // the client left, or the server is stopping: nobody to answer
    }
    return Refusal{400, "malformed request"};
}

bool HasBody(const RequestParser& parser) {
    return parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
}

// Waits for the first bytes of the next request on a kept-alive connection; false when none come.
asio::awaitable<bool> AwaitRequest(tcp::socket& socket, beast::flat_buffer&) {
    const auto [ec] = co_await socket.async_wait(tcp::socket::wait_read, NoThrow);
    co_return !ec;
}

// A TLS stream may hold bytes already decrypted, which waiting on its socket would not see.
asio::awaitable<bool> AwaitRequest(asio::ssl::stream<tcp::socket&>& stream, beast::flat_buffer& buffer) {
    const auto [ec, n] = co_await stream.async_read_some(buffer.prepare(TlsIdleRead), NoThrow);
    buffer.commit(n);
    co_return !ec;
}

template <class Stream>
asio::awaitable<void> ServeRequests(std::shared_ptr<Connection> connection, Stream& socket,
                                    const std::shared_ptr<HttpService>& service, const HttpLimits& limits) {
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        if (!first) {
            if (connection->Stopping()) {
                break;
            }
            if (buffer.size() == 0) {
                buffer.shrink_to_fit();  // an idle connection holds no buffer
                connection->Deadline(limits.idleKeepAlive);
                if (!co_await AwaitRequest(socket, buffer)) {
                    break;
                }
            }
        }
        connection->SetBusy(true);
        connection->Deadline(limits.requestDeadline);
        Request request;
        request.peer = connection->Peer();
        RequestParser parser(limits, request);
        if (const auto [ec, n] = co_await http::async_read_header(socket, buffer, parser, NoThrow); ec) {
            if (connection->Expired()) {
                connection->Count().Cut();
                co_await Refuse(*connection, socket, request.version, Refusal{408, "request not received in time"});
            } else if (const auto refusal = HeaderRefusal(parser, request, ec, buffer, limits)) {
                co_await Refuse(*connection, socket, request.version, *refusal);
            }
            break;
        }
        if (HasBody(parser)) {
            const std::uint64_t limit = service->BodyLimit(request);
            if (limit == 0 || (parser.content_length() && *parser.content_length() > limit)) {
                co_await Refuse(*connection, socket, request.version, Refusal{413, "request body too large"});
                break;
            }
            parser.body_limit(limit);
            if (const auto [ec, n] = co_await http::async_read(socket, buffer, parser, NoThrow); ec) {
                if (connection->Expired()) {
                    connection->Count().Cut();
                    co_await Refuse(*connection, socket, request.version, Refusal{408, "request not received in time"});
                } else if (ec == http::error::body_limit) {
                    co_await Refuse(*connection, socket, request.version, Refusal{413, "request body too large"});
                } else if (const auto refusal = HeaderRefusal(parser, request, ec, buffer, limits)) {
                    co_await Refuse(*connection, socket, request.version, *refusal);
                }
                break;
            }
        }
        connection->ClearDeadline();
        const bool clientKeepsAlive = parser.keep_alive();
        Response response = co_await service->Answer(request);
        const bool keepAlive = clientKeepsAlive && !response.close && !connection->Stopping();
        const bool sent = co_await Send(*connection, socket, limits, request, response, keepAlive);
        if (!sent) {
            if (connection->Expired()) {
                connection->Count().Cut();
            }
            break;
        }
        connection->Count().Answered(response.status);
        connection->SetBusy(false);
        if (!keepAlive) {
            break;
        }
    }
    connection->ClearDeadline();
    boost::system::error_code ignored;
    connection->Socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> ServePlain(std::shared_ptr<Connection> connection, std::shared_ptr<HttpService> service,
                                 HttpLimits limits) {
    co_await ServeRequests(connection, connection->Socket(), service, limits);
}

asio::awaitable<void> ServeTls(std::shared_ptr<Connection> connection, std::shared_ptr<asio::ssl::context> tls,
                               std::shared_ptr<HttpService> service, HttpLimits limits) {
    asio::ssl::stream<tcp::socket&> stream(connection->Socket(), *tls);
    connection->Deadline(limits.requestDeadline);
    if (const auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, NoThrow); ec) {
        if (connection->Expired()) {
            connection->Count().Cut();
        }
        co_return;
    }
    co_await ServeRequests(connection, stream, service, limits);
}

}  // namespace

ConnectionHandler ServeHttp(std::shared_ptr<HttpService> service, const HttpLimits& limits) {
    return [service = std::move(service), limits](std::shared_ptr<Connection> connection) {
        return ServePlain(std::move(connection), service, limits);
    };
}

ConnectionHandler ServeHttps(std::shared_ptr<asio::ssl::context> tls, std::shared_ptr<HttpService> service,
                             const HttpLimits& limits) {
    return [tls = std::move(tls), service = std::move(service), limits](std::shared_ptr<Connection> connection) {
        return ServeTls(std::move(connection), tls, service, limits);
    };
}

std::shared_ptr<asio::ssl::context> LoadTls(const std::string& certFile, const std::string& keyFile,
                                            std::string& error) {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    boost::system::error_code ec;
    tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1,
                     ec);
    if (!ec) {
        tls->use_certificate_chain_file(certFile, ec);
    }
    if (!ec) {
        tls->use_private_key_file(keyFile, asio::ssl::context::pem, ec);
    }
    if (ec) {
        error = "the certificate or key could not be loaded";
        return nullptr;
    }
    return tls;
}

std::unique_ptr<Listener> StartHttp(const std::vector<tcp::endpoint>& addresses, const ListenerLimits& listenerLimits,
                                    const HttpLimits& httpLimits, std::shared_ptr<HttpService> service,
                                    std::string& error) {
    return Listener::Start(addresses, listenerLimits, ServeHttp(std::move(service), httpLimits), error);
}

}  // namespace Server
