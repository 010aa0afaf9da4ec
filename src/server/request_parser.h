// Beast's HTTP/1 request parser feeding a Server::Request, with the limits Beast itself has no
// knob for: the request target's length and the number of header lines. A request over either
// limit fails to parse and Refusal() says which answer it gets.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <optional>

#include "server/http_limits.h"
#include "server/http_types.h"

namespace Server {

struct Refusal {
    int status;
    const char* reason;  // a short line for the answer's body
};

class RequestParser : public boost::beast::http::basic_parser<true> {
public:
    // Parses into `request`, which must outlive the parser.
    RequestParser(const HttpLimits& limits, Request& request);

    // Set when the request broke one of this parser's own limits.
    [[nodiscard]] const std::optional<Refusal>& LimitBroken() const { return m_refusal; }

private:
    void on_request_impl(boost::beast::http::verb method, boost::beast::string_view methodText,
                         boost::beast::string_view target, int version, boost::beast::error_code& ec) override;
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view nameText,
                       boost::beast::string_view value, boost::beast::error_code& ec) override;
    void on_header_impl(boost::beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) override;
    std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t remain, boost::beast::string_view body,
                                   boost::beast::error_code& ec) override;
    void on_finish_impl(boost::beast::error_code&) override {}

    const HttpLimits& m_limits;
    Request& m_request;
    std::optional<Refusal> m_refusal;
};

}  // namespace Server
