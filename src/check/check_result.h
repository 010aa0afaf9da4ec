// The outcome of checking one proxy: a plain value the checker fills in and the command line,
// the window and the pool read. No behaviour here beyond naming the outcomes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Check {

// What a check came to. Working means a judge echoed our token unchanged through the proxy;
// every other kind names the first fault that stopped the check.
enum class Outcome : std::uint8_t {
    Working,
    Refused,       // the proxy's port refused the connection (or it could not be reached)
    TimedOut,      // connect or total time-out, after the one retry
    Reset,         // the connection was cut mid-answer
    AuthRequired,  // the proxy asked for credentials (407)
    BadAnswer,     // not HTTP, an unexpected status, a redirect or an oversized body
    Tampered,      // an answer came, but the token was missing or the body was rewritten
    Skipped,       // never contacted: a private, loopback or reserved address without --allow-private
    NotChecked,    // never judged: no judge was left to ask (every judge stopped answering)
};

// Whether an outcome says anything of the proxy itself: skipped and unchecked ones were never
// judged, so the pool and the working counts pass them over.
[[nodiscard]] constexpr bool Judged(Outcome outcome) {
    return outcome != Outcome::Skipped && outcome != Outcome::NotChecked;
}

// How much of the client a working proxy gives away, judged over plain http only.
enum class Anonymity : std::uint8_t {
    Unknown,      // not working, or only reached through a tunnel where headers are not visible
    Transparent,  // our own address appears in the headers or body the judge saw
    Anonymous,    // our address is hidden, but a proxy header (Via, X-Forwarded-For, ...) shows
    Elite,        // nothing shows that a proxy was used
};

// Protocols as a bit set, so a result can hold all that worked.
enum class Protocol : std::uint8_t {
    None = 0,
    Http = 1 << 0,
    Https = 1 << 1,  // CONNECT and TLS to an https judge, certificate verified
    Socks4 = 1 << 2,
    Socks5 = 1 << 3,
};

using ProtocolSet = std::uint8_t;

[[nodiscard]] constexpr ProtocolSet Bit(Protocol protocol) {
    return static_cast<ProtocolSet>(protocol);
}

// Times libcurl measured for the fastest working protocol, in milliseconds from the start
// of the transfer; -1 where the step did not happen (no TLS over plain http, for example).
struct Timings {
    double connectMs = -1;
    double proxyHandshakeMs = -1;  // CONNECT or SOCKS negotiation done
    double tlsMs = -1;
    double firstByteMs = -1;
    double totalMs = -1;
};

struct CheckResult {
    std::string host;  // the proxy's address as listed (IPv4 or IPv6 text)
    std::uint16_t port = 0;
    Outcome outcome = Outcome::Refused;
    ProtocolSet protocols = 0;  // protocols that worked
    ProtocolSet tampered = 0;   // protocols whose answer was tampered with (an https tunnel to another certificate)
    Anonymity anonymity = Anonymity::Unknown;
    std::string revealingHeader;  // the header that decided Transparent or Anonymous, if any
    Timings timings;
    std::string exitAddress;   // the address the judge saw the request come from
    bool exitDiffers = false;  // exit address is not the proxy's own
    std::string country;       // ISO 3166 code of the proxy address, empty when unknown
    std::string exitCountry;   // of the exit address
    std::string detail;        // a short human reason for a failure (libcurl's error text, a status)
    std::string judge;         // the judge that decided
};

[[nodiscard]] std::string_view OutcomeName(Outcome outcome);
[[nodiscard]] std::string_view AnonymityName(Anonymity anonymity);
[[nodiscard]] std::string ProtocolNames(ProtocolSet protocols);  // "http,https", "" for none

// The reverse of the names above, for stored results and options; nullopt for an unknown name.
[[nodiscard]] std::optional<Outcome> ParseOutcome(std::string_view name);
[[nodiscard]] std::optional<Anonymity> ParseAnonymity(std::string_view name);
[[nodiscard]] std::optional<ProtocolSet> ParseProtocols(std::string_view commaList);  // "http,socks5"

}  // namespace Check
