// Reading what a client of the pool's API sent: the list filters of a query, the proxy named in
// a path, the bearer token, the site a request comes from, and the address serve listens on.
// Pure functions, fuzzed.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "check/check_result.h"
#include "pool/list_query.h"

namespace Serve {

// One answer of GET /proxies holds at most this many proxies (about 30 MB of JSON): a client that
// wants the whole of a larger pool pages with sort and seen-within, or reads the file itself.
constexpr std::size_t MaxApiRows = 100'000;
// More parameters than there are filters is never a real request.
constexpr std::size_t MaxQueryParams = 16;

// The query of GET /proxies into a list query; without a limit, at most MaxApiRows. A message
// for an unknown filter, a bad value, a limit above MaxApiRows or too many parameters.
[[nodiscard]] std::optional<std::string> ReadListQuery(const std::multimap<std::string, std::string>& params,
                                                       Pool::ListQuery& query);

// The {ip:port} of POST /proxies/{ip:port}/bad (already percent-decoded).
[[nodiscard]] std::optional<std::string> ReadProxyAddress(std::string_view text, Check::CheckResult& proxy);

// Whether an Authorization header carries "Bearer <token>"; the scheme's name is matched in any
// case and may be followed by several spaces, as HTTP allows. The token's comparison takes the
// same time wherever the first difference lies, so it cannot be guessed byte by byte.
[[nodiscard]] bool BearerMatches(std::string_view authorization, std::string_view token);

// Without a token, the API answers this machine's own tools and pages only. A web page that a
// local browser shows may still reach a loopback port: through a host name its site resolves to
// 127.0.0.1 (DNS rebinding; the browser then sends that name as Host) or by a plain cross-site
// POST (the browser sends the page's Origin). So the request's Host (its value, empty when the
// header is absent) must name loopback ("localhost", 127.x.x.x, [::1]) or listenHost, and an
// Origin, when there is one, must be http(s) on such a host; "null" and other sites are refused.
// A message for the refusal, nothing when the request may go on.
[[nodiscard]] std::optional<std::string> RefuseCrossSite(std::string_view host, std::optional<std::string_view> origin,
                                                         std::string_view listenHost);

struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 8899;
};

// "host:port", "[v6]:port" or ":port"; port 0 picks a free one.
[[nodiscard]] std::optional<std::string> ParseListen(std::string_view text, ListenAddress& address);
// 127.0.0.0/8, ::1 and "localhost": no other machine can reach these.
[[nodiscard]] bool IsLoopback(std::string_view host);

}  // namespace Serve
