// The checker's offline demo: our judge and one fake proxy per part on loopback, and a socket
// redirect that sends every connection the checker opens to one of them, chosen by the address
// it was meant for. Nothing leaves the machine: an address the redirect does not map goes to a
// closed loopback port.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/judge_server.h"
#include "testweb/fake_proxy.h"

namespace TestWeb {

class CheckDemo {
public:
    CheckDemo();
    CheckDemo(const CheckDemo&) = delete;
    CheckDemo& operator=(const CheckDemo&) = delete;

    [[nodiscard]] bool Running() const;
    [[nodiscard]] std::string JudgeUrl() const { return m_judge.Url(); }
    // For CheckOptions::redirect. Valid while the demo lives; safe to call from the checker's thread.
    [[nodiscard]] Check::SocketRedirect Redirect() const;
    // The part the proxy at host:port plays in the demo ("refused" for the dead ones).
    [[nodiscard]] std::string PartFor(const std::string& host, std::uint16_t port) const;
    // A short list for `check --demo` without a file: public-looking addresses of every part.
    [[nodiscard]] static std::string SampleList();

private:
    [[nodiscard]] const FakeProxy* ProxyFor(const sockaddr_storage& address) const;

    Check::JudgeServer m_judge;
    std::vector<std::unique_ptr<FakeProxy>> m_proxies;
    std::uint16_t m_closedPort = 0;  // a loopback port nothing listens on: the dead proxies
};

}  // namespace TestWeb
