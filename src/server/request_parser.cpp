/*
 * Fills the caller's Request as Beast's parser reports each piece: the start line into method,
 * target and version, each header line appended in arrival order, and body bytes, plain or
 * chunked, appended to one string. The two limits checked here record a Refusal with its status
 * and set the error code, which makes Beast stop parsing that request.
 */
#include "server/request_parser.h"

#include <boost/beast/http/error.hpp>

namespace Server {

namespace http = boost::beast::http;

RequestParser::RequestParser(const HttpLimits& limits, Request& request) : m_limits(limits), m_request(request) {
    header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    body_limit(boost::none);  // the service says what it takes once it has seen the header
}

void RequestParser::on_request_impl(http::verb, boost::beast::string_view methodText, boost::beast::string_view target,
                                    int version, boost::beast::error_code& ec) {
    // A target exactly maxRequestTarget bytes long passes; one byte more gets 414, and nothing of
    // the start line is stored.
    if (target.size() > m_limits.maxRequestTarget) {
        m_refusal = Refusal{414, "request target too long"};
        ec = http::error::bad_target;
        return;
    }
    m_request.method.assign(methodText.data(), methodText.size());
    m_request.target.assign(target.data(), target.size());
    m_request.version = version;
}

void RequestParser::on_field_impl(http::field, boost::beast::string_view nameText, boost::beast::string_view value,
                                  boost::beast::error_code& ec) {
    // Checked before the line is added, so with a limit of 100 the first 100 fields are kept and
    // the 101st is refused with 431.
    if (m_request.headers.size() >= m_limits.maxHeaderLines) {
        m_refusal = Refusal{431, "too many header lines"};
        ec = http::error::header_limit;
        return;
    }
    m_request.headers.emplace_back(std::string(nameText.data(), nameText.size()),
                                   std::string(value.data(), value.size()));
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code&) {
    if (length) {
        m_request.body.reserve(static_cast<std::size_t>(*length));  // within the body limit already
    }
}

std::size_t RequestParser::on_body_impl(boost::beast::string_view body, boost::beast::error_code&) {
    m_request.body.append(body.data(), body.size());
    // Returning the whole size tells Beast every byte was taken.
    return body.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                              boost::beast::error_code&) {
    m_request.body.append(body.data(), body.size());
    // Chunked data lands in the same string as a plain body, so the Request never shows where
    // chunks began or ended.
    return body.size();
}

}  // namespace Server
