// Reading proxy lists and classifying their addresses.
#include "check/proxy_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace Check {
namespace {

// A range is matched when the top `bits` bits of an address equal `base`.
struct V4Block {
    std::uint32_t base;
    int bits;
    AddressKind kind;
};

// Packs four octets in host byte order, which is what ClassifyAddress compares after ntohl; V4(10,
// 0, 0, 0) is 0x0A000000.
constexpr std::uint32_t V4(int a, int b, int c, int d) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

// IANA special-purpose IPv4 ranges.
constexpr std::array V4Blocks{
    V4Block{V4(0, 0, 0, 0), 8, AddressKind::Reserved},       V4Block{V4(10, 0, 0, 0), 8, AddressKind::Private},
    V4Block{V4(100, 64, 0, 0), 10, AddressKind::Private},    V4Block{V4(127, 0, 0, 0), 8, AddressKind::Loopback},
    V4Block{V4(169, 254, 0, 0), 16, AddressKind::LinkLocal}, V4Block{V4(172, 16, 0, 0), 12, AddressKind::Private},
    V4Block{V4(192, 0, 0, 0), 24, AddressKind::Reserved},    V4Block{V4(192, 0, 2, 0), 24, AddressKind::Reserved},
    V4Block{V4(192, 88, 99, 0), 24, AddressKind::Reserved},  V4Block{V4(192, 168, 0, 0), 16, AddressKind::Private},
    V4Block{V4(198, 18, 0, 0), 15, AddressKind::Reserved},   V4Block{V4(198, 51, 100, 0), 24, AddressKind::Reserved},
    V4Block{V4(203, 0, 113, 0), 24, AddressKind::Reserved},  V4Block{V4(224, 0, 0, 0), 4, AddressKind::Multicast},
    V4Block{V4(240, 0, 0, 0), 4, AddressKind::Reserved},
};

AddressKind ClassifyV6(const in6_addr& address) {
    const auto* b = address.s6_addr;
    static constexpr std::uint8_t Zero[16] = {};
    // The first fifteen bytes are zero, so only the last byte separates :: from ::1; any other
    // value there falls through.
    if (std::memcmp(b, Zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) {
        return b[15] == 1 ? AddressKind::Loopback : AddressKind::Reserved;
    }
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, b + 12, text, sizeof text);
        return ClassifyAddress(text);
    }
    if (b[0] == 0xff) {
        return AddressKind::Multicast;
    }
    // The top two bits of the second byte must be 10, which matches fe80 to febf, the fe80::/10
    // block.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) {
        return AddressKind::LinkLocal;
    }
    if ((b[0] & 0xfe) == 0xfc) {
        return AddressKind::Private;  // unique local
    }
    if ((b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) || (b[0] & 0xe0) != 0x20) {
        return AddressKind::Reserved;  // documentation, or outside the global unicast block 2000::/3
    }
    return AddressKind::Public;
}

// Copies into a NUL-terminated buffer for inet_pton and refuses text of 64 bytes or more. Only
// numeric addresses pass; IPv4 text is kept as given. IPv6 is rewritten by inet_ntop, so "0:0::1"
// and "::1" become the same host and m_seen treats them as one.
bool ParseHost(std::string_view text, std::string& host) {
    char buffer[64];
    if (text.size() >= sizeof buffer) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET, buffer, &v4) == 1) {
        host = buffer;
        return true;
    }
    if (inet_pton(AF_INET6, buffer, &v6) == 1) {
        char canonical[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, &v6, canonical, sizeof canonical);
        host = canonical;
        return true;
    }
    return false;
}

}  // namespace

AddressKind ClassifyAddress(std::string_view host) {
    char buffer[64];
    if (host.size() >= sizeof buffer) {
        return AddressKind::NotAnAddress;
    }
    std::memcpy(buffer, host.data(), host.size());
    buffer[host.size()] = '\0';
    in_addr v4{};
    if (inet_pton(AF_INET, buffer, &v4) == 1) {
        const std::uint32_t value = ntohl(v4.s_addr);
        for (const auto& block : V4Blocks) {
            // Every block has between 4 and 24 bits, so the shift stays between 8 and 28 and never
            // reaches 32.
            const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.bits);
            if ((value & mask) == block.base) {
                return block.kind;
            }
        }
        return AddressKind::Public;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, buffer, &v6) == 1) {
        return ClassifyV6(v6);
    }
    return AddressKind::NotAnAddress;
}

// Splits on '\n' and joins a line cut between calls in m_partial. Once a line passes
// MaxProxyLineBytes its text is dropped, and the flag holds until that line's newline. A 3000-byte
// piece followed by a 2000-byte one is therefore counted as one notAddresses.
void ProxyListReader::Add(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto piece = text.substr(0, end);
        if (m_partial.size() + piece.size() > MaxProxyLineBytes) {
            m_partialTooLong = true;
            m_partial.clear();
        } else if (!m_partialTooLong) {
            m_partial.append(piece);
        }
        // There is no newline left, so the rest of the line waits for the next Add or for Finish.
        if (end == std::string_view::npos) {
            return;
        }
        if (m_partialTooLong) {
            ++m_list.notAddresses;
        } else {
            AddLine(m_partial);
        }
        m_partial.clear();
        m_partialTooLong = false;
        text.remove_prefix(end + 1);
    }
}

// Parses a last line that has no trailing newline, or counts it if it was too long. It also clears
// the repeat set before handing the list over.
ProxyList ProxyListReader::Finish() {
    if (m_partialTooLong) {
        ++m_list.notAddresses;
    } else if (!m_partial.empty()) {
        AddLine(m_partial);
    }
    m_partial.clear();
    m_seen.clear();
    return std::move(m_list);
}

// Skips leading spaces, tabs, CRs and commas, and treats '#' lines as comments. A scheme counts
// only when "://" starts within the first eight bytes, and an unknown scheme makes the line
// notAddresses. The entry ends at the next separator, and the port follows the last colon, so
// "[::1]:8080" gives host "::1".
void ProxyListReader::AddLine(std::string_view line) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; };
    while (!line.empty() && isSpace(line.front())) {
        line.remove_prefix(1);
    }
    if (line.empty() || line.front() == '#') {
        return;
    }
    ProtocolSet protocols = 0;
    if (const auto scheme = line.find("://"); scheme != std::string_view::npos && scheme < 8) {
        const auto parsed = ParseProtocols(line.substr(0, scheme));
        if (!parsed) {
            ++m_list.notAddresses;
            return;
        }
        protocols = *parsed;
        line.remove_prefix(scheme + 3);
    }
    const auto end = std::find_if(line.begin(), line.end(), isSpace);
    line = line.substr(0, static_cast<std::size_t>(end - line.begin()));
    const auto colon = line.rfind(':');
    std::string_view hostText = colon == std::string_view::npos ? line : line.substr(0, colon);
    if (hostText.size() >= 2 && hostText.front() == '[' && hostText.back() == ']') {
        hostText = hostText.substr(1, hostText.size() - 2);
    }
    ProxyTarget target;
    // A line with no colon, or with a hostname rather than a numeric address, counts as
    // notAddresses.
    if (colon == std::string_view::npos || !ParseHost(hostText, target.host)) {
        ++m_list.notAddresses;
        return;
    }
    const auto portText = line.substr(colon + 1);
    unsigned long port = 0;
    const auto [stop, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The digits must fill the port text and lie in 1..65535, so "80x", "0" and "70000" all count
    // as badPorts.
    if (portText.empty() || error != std::errc{} || stop != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
        ++m_list.badPorts;
        return;
    }
    target.port = static_cast<std::uint16_t>(port);
    target.protocols = protocols;
    // The key uses the canonical host, and the first line seen wins; a repeat with another scheme
    // is dropped along with its protocols.
    if (!m_seen.insert(target.host + " " + std::to_string(target.port)).second) {
        ++m_list.repeats;
        return;
    }
    m_list.targets.push_back(std::move(target));
}

}  // namespace Check
