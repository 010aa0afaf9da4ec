// A request as the HTTP layer hands it to a service, and the answer a service gives back: a
// whole body, or a stream of pieces written one at a time as the client takes them.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Server {

struct Request {
    std::string method;                                        // as sent ("GET")
    std::string target;                                        // as sent ("/proxies?format=txt")
    int version = 11;                                          // 10 or 11
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    boost::asio::ip::tcp::endpoint peer;

    // The first header of that name (any case), or nullptr.
    [[nodiscard]] const std::string* Header(std::string_view name) const;
};

// The pieces of a streamed answer. The next piece is asked for only once the last one has been
// written, so a slow reader holds one piece, never the whole answer.
class BodySource {
public:
    virtual ~BodySource() = default;
    // The next piece into `piece` (replacing it); false at the end. A source that fails ends the
    // stream early: the client sees a chunked answer without its last chunk.
    virtual boost::asio::awaitable<bool> Next(std::string& piece) = 0;
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;  // more headers, in order
    std::string body;
    std::unique_ptr<BodySource> stream;  // set: the body is streamed (chunked) and `body` unused
    bool close = false;                  // the connection ends after this answer
};

// What a listening service does with requests: which body it takes, and the answer.
class HttpService {
public:
    virtual ~HttpService() = default;
    // How many body bytes this request may bring; 0: none. A larger body is refused (413)
    // without being read.
    [[nodiscard]] virtual std::uint64_t BodyLimit(const Request& head) const = 0;
    virtual boost::asio::awaitable<Response> Answer(Request& request) = 0;
};

}  // namespace Server
