// The API's request reader.
#include "serve/api_request.h"

#include <arpa/inet.h>

#include <charconv>

#include "pool/pool_store.h"

namespace Serve {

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
    if (read.limit == 0) {
        read.limit = MaxApiRows;
    }
    query = std::move(read);
    return std::nullopt;
}

std::optional<std::string> ReadProxyAddress(std::string_view text, Check::CheckResult& proxy) {
    Check::CheckResult read;
    if (text.size() > 64 || !Pool::SplitAddress(text, read)) {
        return "expected a proxy as ip:port";
    }
    unsigned char binary[16];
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
    constexpr std::string_view Scheme = "Bearer ";
    if (token.empty() || authorization.size() != Scheme.size() + token.size()) {
        return false;  // the length of the token is no secret worth a constant-time compare
    }
    unsigned difference = 0;
    for (std::size_t i = 0; i < Scheme.size(); ++i) {
        difference |= static_cast<unsigned char>(authorization[i]) ^ static_cast<unsigned char>(Scheme[i]);
    }
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |=
            static_cast<unsigned char>(authorization[Scheme.size() + i]) ^ static_cast<unsigned char>(token[i]);
    }
    return difference == 0;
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
    if (host == "localhost" || host == "::1") {
        return true;
    }
    in_addr v4{};
    const std::string text(host);
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace Serve
