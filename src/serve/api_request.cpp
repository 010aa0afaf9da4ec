// The API's request reader.
#include "serve/api_request.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "pool/pool_store.h"

namespace Serve {
namespace {

// The four-iterator std::equal returns false on any length difference. Each char is cast to
// unsigned char because tolower is undefined for negative values.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The host of "host", "host:port", "[v6]" or "[v6]:port"; empty text for anything else (a bare
// IPv6 address is not an authority, a path after the port is not one either).
std::string_view HostOfAuthority(std::string_view authority) {
    std::string_view host;
    std::string_view rest;
    // The bracketed form takes the host from inside the brackets: "[::1]:8080" gives "::1".
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
    } else {
        // The host runs up to the first colon. A bare IPv6 address then leaves a rest like
        // ":db8::1", which fails the digit test below.
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    // The rest must be empty, or a colon followed by one or more digits only. "host:" and
    // "host:80/x" both give an empty host.
    if (!rest.empty() && (rest.front() != ':' || rest.size() == 1 ||
                          rest.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
        return {};
    }
    return host;
}

// An empty host, which a malformed authority produces, never counts as local.
bool IsLocalHost(std::string_view host, std::string_view listenHost) {
    return !host.empty() && (EqualNoCase(host, "localhost") || IsLoopback(host) || EqualNoCase(host, listenHost));
}

}  // namespace

// Applies the parameters to a local copy, so on the first error that error is returned and query
// stays untouched.
std::optional<std::string> ReadListQuery(const std::multimap<std::string, std::string>& params,
                                         Pool::ListQuery& query) {
    if (params.size() > MaxQueryParams) {
        return "too many query parameters";
    }
    Pool::ListQuery read;
    for (const auto& [name, value] : params) {
        if (auto error = Pool::ApplyFilter(name, value, read)) {
            return error;
        }
    }
    if (read.limit > MaxApiRows) {
        return "bad value for limit: at most " + std::to_string(MaxApiRows) + " proxies an answer";
    }
    // A limit of 0 (none given) becomes the maximum, so every answer stays bounded.
    if (read.limit == 0) {
        read.limit = MaxApiRows;
    }
    query = std::move(read);
    return std::nullopt;
}

std::optional<std::string> ReadProxyAddress(std::string_view text, Check::CheckResult& proxy) {
    Check::CheckResult read;
    // The length cap bounds the text before parsing.
    if (text.size() > 64 || !Pool::SplitAddress(text, read)) {
        return "expected a proxy as ip:port";
    }
    unsigned char binary[16];
    // The address counts as IPv6 when its host holds a colon, and then the text must be bracketed.
    // inet_pton accepts only a numeric literal of that family, so host names are refused.
    const bool v6 = read.host.find(':') != std::string::npos;
    if (v6 && text.front() != '[') {
        return "expected an IPv6 proxy as [address]:port";
    }
    if (::inet_pton(v6 ? AF_INET6 : AF_INET, read.host.c_str(), binary) != 1) {
        return "expected a proxy as ip:port";
    }
    proxy = std::move(read);
    return std::nullopt;
}

bool BearerMatches(std::string_view authorization, std::string_view token) {
    constexpr std::string_view Scheme = "bearer";
    // Requires the scheme, matched case-insensitively, followed by a space at index 6. An empty
    // token matches nothing, so a server without a token never accepts a bearer header.
    if (token.empty() || authorization.size() <= Scheme.size() || authorization[Scheme.size()] != ' ' ||
        !EqualNoCase(authorization.substr(0, Scheme.size()), Scheme)) {
        return false;
    }
    std::string_view given = authorization.substr(Scheme.size());
    // find_first_not_of gives npos when only spaces follow, and min clamps it so remove_prefix
    // empties the view.
    given.remove_prefix(std::min(given.find_first_not_of(' '), given.size()));
    if (given.size() != token.size()) {
        return false;  // the length of the token is no secret worth a constant-time compare
    }
    // ORs together the XOR of every byte pair, so the loop runs the full length wherever the first
    // difference lies.
    unsigned difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(token[i]);
    }
    return difference == 0;
}

std::optional<std::string> RefuseCrossSite(std::string_view host, std::optional<std::string_view> origin,
                                           std::string_view listenHost) {
    // Header values are bounded by the server (8 KiB a line); a reason quotes at most this much.
    constexpr std::size_t Quoted = 100;
    // An empty Host header passes this check, and so does an absent Origin below.
    if (!host.empty() && !IsLocalHost(HostOfAuthority(host), listenHost)) {
        return "cross-site request refused: Host " + std::string(host.substr(0, Quoted)) +
               " is not this server's loopback address (a token allows other names)";
    }
    if (!origin) {
        return std::nullopt;
    }
    std::string_view authority = *origin;
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (authority.size() > scheme.size() && EqualNoCase(authority.substr(0, scheme.size()), scheme)) {
            authority.remove_prefix(scheme.size());
            return IsLocalHost(HostOfAuthority(authority), listenHost)
                       ? std::nullopt
                       : std::optional<std::string>("cross-site request refused: Origin " +
                                                    std::string(origin->substr(0, Quoted)) + " is another site");
        }
    }
    return "cross-site request refused: Origin " + std::string(origin->substr(0, Quoted)) + " is another site";
}

std::optional<std::string> ParseListen(std::string_view text, ListenAddress& address) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return "expected --listen HOST:PORT";
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int number = -1;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc{} || end != port.data() + port.size() || number < 0 || number > 65535) {
        return "bad port in --listen: expected 0 to 65535";
    }
    address.host = host.empty() ? "127.0.0.1" : std::string(host);
    address.port = number;
    return std::nullopt;
}

bool IsLoopback(std::string_view host) {
    // Matches these two names literally and case-sensitively; IsLocalHost adds the
    // case-insensitive "localhost".
    if (host == "localhost" || host == "::1") {
        return true;
    }
    in_addr v4{};
    const std::string text(host);
    // ntohl turns the address into host order, so shifting right by 24 leaves the first octet; any
    // address starting with 127 counts.
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace Serve
