// The checker's demo: every socket a check opens ends on loopback, whatever address the list
// names, and each address gets the part the demo gives it.
#include "testweb/check_demo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <map>
#include <mutex>

namespace {

bool IsLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
    }
    return address.ss_family == AF_INET6 &&
           IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

// The demo's redirect is wrapped inside the checker's own redirect hook, and every target then
// runs through RunChecks. The test asserts that no socket left open points off loopback, and that
// each result's outcome matches the part the demo gives its host and port.
TEST(CheckDemo, NoSocketLeavesLoopbackAndEveryPartComesOutRight) {
    TestWeb::CheckDemo demo;
    ASSERT_TRUE(demo.Running());
    Check::ProxyListReader reader;
    // The demo's sample list goes in first, and the second Add appends more lines to the same
    // reader, so one Finish yields targets from both.
    reader.Add(TestWeb::CheckDemo::SampleList());
    // Addresses of every kind a hostile list could hold, which the demo must not reach either.
    reader.Add("8.8.8.8:53\n10.0.0.1:80\n192.168.1.1:8080\n[2a00:1450::1]:443\n[::1]:80\n169.254.169.254:80\n");
    const auto list = reader.Finish();

    Check::CheckOptions options;
    options.judges = {{demo.JudgeUrl(), {}}};
    options.allowPrivate = true;  // every address is tried, so every one meets the redirect
    options.defaultProtocols = Check::Bit(Check::Protocol::Http) | Check::Bit(Check::Protocol::Socks5);
    options.totalTimeout = std::chrono::seconds(3);
    std::size_t sockets = 0;
    std::vector<std::string> escaped;
    const auto redirect = demo.Redirect();
    // The demo's redirect runs first and may rewrite address and length in place. Only after that
    // is the call counted and the result inspected. Its return value is passed back unchanged, so
    // the checker still sees the demo's decision.
    options.redirect = [&](sockaddr_storage& address, socklen_t& length) {
        const bool open = redirect(address, length);
        ++sockets;
        // Only calls the demo left open count as escapes; an address it refused is never connected
        // to, wherever it points.
        if (open && !IsLoopback(address)) {
            // The buffer is sized for the longest IPv6 text and starts empty, so a failed
            // inet_ntop still records an empty string.
            char text[INET6_ADDRSTRLEN] = "";
            inet_ntop(address.ss_family,
                      address.ss_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in&>(address).sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6&>(address).sin6_addr),
                      text, sizeof text);
            escaped.push_back(text);
        }
        return open;
    };
    std::vector<Check::CheckResult> results;
    // Nothing sets stop, so the run ends on its own or at totalTimeout.
    std::atomic<bool> stop{false};
    const auto summary = Check::RunChecks(
        options, list.targets, [&](Check::CheckResult result) { results.push_back(std::move(result)); }, stop);
    // An empty error string means RunChecks finished its run.
    ASSERT_EQ(summary.error, "");
    // The streamed message is built only when the expectation fails, and that happens only when
    // escaped is non-empty, so front() always has an element to name.
    EXPECT_TRUE(escaped.empty()) << escaped.front();
    // There must be strictly more redirect calls than targets, so at least one target opened more
    // than one socket.
    EXPECT_GT(sockets, list.targets.size());
    // Exactly one result per target means every target was reported, including the hostile ones.
    ASSERT_EQ(results.size(), list.targets.size());

    const std::map<std::string, Check::Outcome> expected = {
        {"elite", Check::Outcome::Working},
        {"anonymous", Check::Outcome::Working},
        {"transparent", Check::Outcome::Working},
        {"body-rewriter", Check::Outcome::Tampered},
        {"token-dropper", Check::Outcome::Tampered},
        {"auth-required", Check::Outcome::AuthRequired},
        {"garbage-status", Check::Outcome::BadAnswer},
        {"refused", Check::Outcome::Refused},
    };
    std::set<std::string> parts;
    for (const auto& result : results) {
        // at() throws for a part missing from the map, which fails the test instead of passing
        // silently.
        const std::string part = demo.PartFor(result.host, result.port);
        parts.insert(part);
        EXPECT_EQ(result.outcome, expected.at(part)) << result.host << " plays " << part << ": " << result.detail;
    }
    // Every inserted part has already passed at(), so the set is a subset of the map's keys; equal
    // sizes mean each of the eight parts turned up at least once.
    EXPECT_EQ(parts.size(), expected.size()) << "the sample list shows every part";
}

}  // namespace
