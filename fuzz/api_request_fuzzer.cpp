// Fuzz target: the pool API's request reader. The input is a request target ("path?query") as a
// client may send it; the query is split by the HTTP library as the server does and read into a
// list query, the path's proxy and the listen and duration readers see the same bytes, and what
// they accept must hold what their headers promise.
#include <httplib.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "pool/list_query.h"
#include "serve/api_request.h"

using Fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t mark = input.find('?');
    const std::string path = input.substr(0, mark);
    const std::string query = mark == std::string::npos ? std::string() : input.substr(mark + 1);

    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    Pool::ListQuery read;
    read.limit = 3;
    if (!Serve::ReadListQuery({params.begin(), params.end()}, read)) {
        Require(read.limit >= 1 && read.limit <= Serve::MaxApiRows, "limit within the API's bound");
        Require(params.size() <= Serve::MaxQueryParams, "parameter count within its bound");
        if (read.country) {
            Require(read.country->size() == 2 && std::isupper(static_cast<unsigned char>((*read.country)[0])) &&
                        std::isupper(static_cast<unsigned char>((*read.country)[1])),
                    "a country is two upper-case letters");
        }
        if (read.maxMs) {
            Require(*read.maxMs >= 1 && *read.maxMs <= 3'600'000, "max-ms in range");
        }
        if (read.seenWithin) {
            Require(read.seenWithin->count() > 0, "a positive duration");
        }
    } else {
        Require(read.limit == 3, "a refused query leaves the old one");
    }

    Check::CheckResult proxy;
    if (!Serve::ReadProxyAddress(httplib::detail::decode_url(path, false), proxy)) {
        Require(proxy.port >= 1 && !proxy.host.empty(), "a proxy has a host and a port");
    }
    Serve::ListenAddress listen;
    if (!Serve::ParseListen(input, listen)) {
        Require(listen.port >= 0 && listen.port <= 65535 && !listen.host.empty(), "a listen address is usable");
    }
    (void)Serve::BearerMatches(input, "token");
    if (const auto duration = Pool::ParseDuration(input)) {
        Require(duration->count() > 0 && duration->count() <= 366LL * 86400, "a duration within a year");
    }
    return 0;
}
