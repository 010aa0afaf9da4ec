// The checker's demo proxies and the redirect that keeps every socket on loopback.
#include "testweb/check_demo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace TestWeb {
namespace {

// Parts of the demo, by the slot an address falls in: mostly dead, as harvested lists are, and
// one of each kind a check can tell apart. The black hole is left out: it would hold the demo
// for the whole time-out.
constexpr ProxyPart DemoParts[] = {ProxyPart::Elite,        ProxyPart::Anonymous,    ProxyPart::Transparent,
                                   ProxyPart::BodyRewriter, ProxyPart::TokenDropper, ProxyPart::AuthRequired,
                                   ProxyPart::GarbageStatus};
constexpr std::size_t DeadSlots = 5;  // slots beyond the parts: refused
constexpr std::size_t Slots = std::size(DemoParts) + DeadSlots;
// The demo proxies forward from this address, so the judge sees an exit address that is not ours.
constexpr const char* DemoExitAddress = "127.0.0.3";

std::size_t Slot(const unsigned char* bytes, std::size_t size, std::uint16_t port) {
    std::size_t hash = port;
    for (std::size_t i = 0; i < size; ++i) {
        hash = hash * 31 + bytes[i];
    }
    return hash % Slots;
}

std::uint16_t ClosedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);  // bound, never listened: connections to it are refused
    return ntohs(address.sin_port);
}

}  // namespace

CheckDemo::CheckDemo() : m_judge(Check::JudgeServerOptions{}), m_closedPort(ClosedLoopbackPort()) {
    for (const ProxyPart part : DemoParts) {
        m_proxies.push_back(std::make_unique<FakeProxy>(FakeProxyOptions{part, "127.0.0.1", 0, DemoExitAddress}));
    }
}

bool CheckDemo::Running() const {
    bool running = m_judge.Running() && m_closedPort != 0;
    for (const auto& proxy : m_proxies) {
        running = running && proxy->Running();
    }
    return running;
}

const FakeProxy* CheckDemo::ProxyFor(const sockaddr_storage& address) const {
    std::size_t slot = Slots;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        slot = Slot(reinterpret_cast<const unsigned char*>(&v4.sin_addr), sizeof v4.sin_addr, ntohs(v4.sin_port));
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        slot = Slot(v6.sin6_addr.s6_addr, sizeof v6.sin6_addr, ntohs(v6.sin6_port));
    }
    return slot < m_proxies.size() ? m_proxies[slot].get() : nullptr;
}

Check::SocketRedirect CheckDemo::Redirect() const {
    return [this](sockaddr_storage& address, socklen_t& length) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        const bool judge = address.ss_family == AF_INET && ntohl(v4->sin_addr.s_addr) == INADDR_LOOPBACK &&
                           ntohs(v4->sin_port) == m_judge.Port();
        if (judge) {
            return true;  // our own judge, already on loopback
        }
        const FakeProxy* proxy = ProxyFor(address);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(proxy != nullptr ? proxy->Port() : m_closedPort);
        std::memset(&address, 0, sizeof address);
        std::memcpy(&address, &target, sizeof target);
        length = sizeof target;
        return true;
    };
}

std::string CheckDemo::PartFor(const std::string& host, std::uint16_t port) const {
    sockaddr_storage address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
    }
    const FakeProxy* proxy = ProxyFor(address);
    return proxy != nullptr ? std::string(ProxyPartName(proxy->Options().part)) : "refused";
}

std::string CheckDemo::SampleList() {
    // Addresses of the documentation ranges would be skipped as reserved; these stand for public
    // proxies and are never contacted (the redirect sends them to loopback).
    std::string list;
    for (int i = 0; i < 24; ++i) {
        list += "45." + std::to_string(33 + i) + "." + std::to_string(7 * i % 250) + "." + std::to_string(10 + i) +
                ":" + std::to_string(8080 + i % 3) + "\n";
    }
    return list;
}

}  // namespace TestWeb
