// Proxies to check, read from any text that holds "address:port" (a saved list, a harvest's
// output, "socks5://address:port" lines), and the address ranges the checker stays out of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "check/check_result.h"

namespace Check {

struct ProxyTarget {
    std::string host;  // numeric IPv4 or IPv6 text, without brackets
    std::uint16_t port = 0;
    ProtocolSet protocols = 0;  // from the line's scheme; 0 = the checker's default
};

struct ProxyList {
    std::vector<ProxyTarget> targets;  // in first-seen order, without repeats
    std::size_t notAddresses = 0;      // lines holding no address:port
    std::size_t badPorts = 0;          // an address with a port outside 1..65535
    std::size_t repeats = 0;
};

// A line longer than this is not one list entry; it is counted as not an address.
inline constexpr std::size_t MaxProxyLineBytes = 4096;

class ProxyListReader {
public:
    // Feeds text in pieces of any size; a line cut between pieces is joined.
    void Add(std::string_view text);
    [[nodiscard]] ProxyList Finish();

private:
    void AddLine(std::string_view line);
    ProxyList m_list;
    std::string m_partial;
    std::unordered_set<std::string> m_seen;  // "host port" of every entry, to drop repeats
    bool m_partialTooLong = false;
};

enum class AddressKind { Public, Private, Loopback, LinkLocal, Multicast, Reserved, NotAnAddress };

// Which range a numeric address falls in; only Public ones are checked without --allow-private.
[[nodiscard]] AddressKind ClassifyAddress(std::string_view host);

}  // namespace Check
