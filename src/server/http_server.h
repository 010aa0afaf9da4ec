// The HTTP/1.1 layer over the accept loop: reads each request of a connection under the limits
// of HttpLimits (refusing with 408, 413, 414, 431 or 400 and a short reason), asks the service for
// the answer, writes it (streamed answers a piece at a time) and keeps the connection alive
// between requests for a bounded idle time.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "server/http_limits.h"
#include "server/http_types.h"
#include "server/listener.h"

namespace Server {

// The connection handler that serves `service` under `limits`.
[[nodiscard]] ConnectionHandler ServeHttp(std::shared_ptr<HttpService> service, const HttpLimits& limits);

// The same over TLS: each connection's handshake first, within the request deadline.
[[nodiscard]] ConnectionHandler ServeHttps(std::shared_ptr<boost::asio::ssl::context> tls,
                                           std::shared_ptr<HttpService> service, const HttpLimits& limits);

// A server's TLS context from a PEM certificate chain and its key; nothing and a message when
// either cannot be loaded.
[[nodiscard]] std::shared_ptr<boost::asio::ssl::context> LoadTls(const std::string& certFile,
                                                                 const std::string& keyFile, std::string& error);

// Listens and serves: an HTTP service on the accept loop. Nothing and a message when an address
// cannot be bound.
[[nodiscard]] std::unique_ptr<Listener> StartHttp(const std::vector<boost::asio::ip::tcp::endpoint>& addresses,
                                                  const ListenerLimits& listenerLimits, const HttpLimits& httpLimits,
                                                  std::shared_ptr<HttpService> service, std::string& error);

}  // namespace Server
