// The API's request reader: list queries, the proxy of a path, the bearer token, listen addresses.
#include "serve/api_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ApiRequest, ListQueries) {
    struct Case {
        std::multimap<std::string, std::string> params;
        const char* error;  // nullptr: accepted
        std::size_t limit;
    };
    std::multimap<std::string, std::string> many;
    for (int i = 0; i < 17; ++i) {
        many.emplace("alive", "1");
    }
    const Case cases[] = {
        {{}, nullptr, Serve::MaxApiRows},
        {{{"alive", ""}, {"limit", "10"}, {"format", "json"}}, nullptr, 10},
        {{{"limit", "100000"}}, nullptr, 100'000},
        {{{"limit", "100001"}}, "at most 100000", 0},
        {{{"anonymity", "elite"}, {"colour", "red"}}, "unknown filter: colour", 0},
        {{{"country", "' OR 1=1 --"}}, "two-letter country code", 0},
        {many, "too many query parameters", 0},
    };
    for (const Case& c : cases) {
        Pool::ListQuery query;
        query.limit = 7;
        const auto error = Serve::ReadListQuery(c.params, query);
        if (c.error == nullptr) {
            EXPECT_FALSE(error) << *error;
            EXPECT_EQ(query.limit, c.limit);
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
            EXPECT_EQ(query.limit, 7u) << "a refused query leaves the old one";
        }
    }
}

TEST(ApiRequest, ProxyAddressesOfPaths) {
    const std::pair<const char*, bool> cases[] = {
        {"1.2.3.4:8080", true},  {"[2001:db8::2]:1080", true}, {"1.2.3:80", false},     {"1.2.3.4:0", false},
        {"300.1.1.1:80", false}, {"host.example:80", false},   {"1.2.3.4:80/x", false}, {"", false},
        {"[1.2.3.4]:80", true},  {"2001:db8::2:80", false},
    };
    for (const auto& [text, good] : cases) {
        Check::CheckResult proxy;
        EXPECT_EQ(!Serve::ReadProxyAddress(text, proxy), good) << text;
    }
}

TEST(ApiRequest, BearerToken) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Bearer s3cret", "s3cret", true},
        {"Bearer s3creT", "s3cret", false},
        {"bearer s3cret", "s3cret", true},
        {"BEARER s3cret", "s3cret", true},
        {"Bearer   s3cret", "s3cret", true},
        {"Bearers3cret", "s3cret", false},
        {"Bearer", "s3cret", false},
        {"Bearer  ", "s3cret", false},
        {"Beaver s3cret", "s3cret", false},
        {"Bearer s3cret ", "s3cret", false},
        {"Bearer s3cre", "s3cret", false},
        {"s3cret", "s3cret", false},
        {"", "s3cret", false},
        {"Bearer ", "", false},
        {"Basic czNjcmV0", "s3cret", false},
    };
    for (const auto& [header, token, good] : cases) {
        EXPECT_EQ(Serve::BearerMatches(header, token), good) << header << " / " << token;
    }
}

TEST(ApiRequest, CrossSiteRequests) {
    struct Case {
        const char* host;
        std::optional<std::string_view> origin;
        bool refused;
    };
    const Case cases[] = {
        {"127.0.0.1:8899", std::nullopt, false},
        {"localhost:8899", std::nullopt, false},
        {"LocalHost", std::nullopt, false},
        {"127.3.4.5", std::nullopt, false},
        {"[::1]:8899", std::nullopt, false},
        {"", std::nullopt, false},  // no Host at all: no browser sent it
        {"serve.lan:8899", std::nullopt, false},
        {"rebind.example:8899", std::nullopt, true},
        {"localhost.example:8899", std::nullopt, true},
        {"10.0.0.1:8899", std::nullopt, true},
        {"::1", std::nullopt, true},
        {"[::1", std::nullopt, true},
        {"localhost:80/x", std::nullopt, true},
        {"127.0.0.1:8899", "http://127.0.0.1:8899", false},
        {"127.0.0.1:8899", "http://localhost:3000", false},
        {"127.0.0.1:8899", "HTTPS://[::1]", false},
        {"127.0.0.1:8899", "http://serve.lan:8899", false},
        {"127.0.0.1:8899", "https://evil.example", true},
        {"127.0.0.1:8899", "http://127.0.0.1.evil.example", true},
        {"127.0.0.1:8899", "null", true},
        {"127.0.0.1:8899", "", true},
        {"127.0.0.1:8899", "file://", true},
        {"127.0.0.1:8899", "http://", true},
        {"127.0.0.1:8899", "http://localhost/path", true},
    };
    for (const Case& c : cases) {
        const auto refused = Serve::RefuseCrossSite(c.host, c.origin, "serve.lan");
        EXPECT_EQ(refused.has_value(), c.refused) << c.host << " / " << c.origin.value_or("(no Origin)");
        if (refused) {
            EXPECT_NE(refused->find("cross-site request refused"), std::string::npos) << *refused;
        }
    }
}

TEST(ApiRequest, ListenAddresses) {
    const std::tuple<const char*, const char*, int, bool> cases[] = {
        {"127.0.0.1:8899", "127.0.0.1", 8899, true},
        {":9000", "127.0.0.1", 9000, true},
        {"[::1]:0", "::1", 0, true},
        {"0.0.0.0:80", "0.0.0.0", 80, false},
        {"localhost:1", "localhost", 1, true},
        {"127.255.255.254:2", "127.255.255.254", 2, true},
        {"10.0.0.1:80", "10.0.0.1", 80, false},
        {"128.0.0.1:80", "128.0.0.1", 80, false},
    };
    for (const auto& [text, host, port, loopback] : cases) {
        Serve::ListenAddress address;
        ASSERT_FALSE(Serve::ParseListen(text, address)) << text;
        EXPECT_EQ(address.host, host);
        EXPECT_EQ(address.port, port);
        EXPECT_EQ(Serve::IsLoopback(address.host), loopback) << text;
    }
    for (const char* bad : {"8899", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:80x"}) {
        Serve::ListenAddress address;
        EXPECT_TRUE(Serve::ParseListen(bad, address)) << bad;
    }
}

}  // namespace
