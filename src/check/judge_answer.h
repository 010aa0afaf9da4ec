// What a judge echoed back, read from its answer, and what that says about the proxy in between.
// Two answer shapes are read: our own judge's JSON (origin, url, headers and a digest of them)
// and the environment listings of common judges ("REMOTE_ADDR = ...", "HTTP_VIA = ...").
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/check_result.h"

namespace Check {

// The header every check carries its token in; the same token rides in the query as TokenParameter.
inline constexpr const char* TokenHeader = "X-Harvora-Token";
inline constexpr const char* TokenParameter = "harvora_token";

// A judge answer larger than this is not an echo of one request (a request's headers are a few
// KiB); the checker stops reading there and calls the answer bad.
inline constexpr std::size_t MaxJudgeAnswerBytes = 64 * 1024;

struct JudgeEcho {
    std::string remoteAddress;                                 // the caller as the judge saw it
    std::string target;                                        // the request's path and query, when echoed
    std::vector<std::pair<std::string, std::string>> headers;  // names as the judge spells them
    bool digestPresent = false;                                // our own judge signs its answers
    bool digestMatches = false;
};

enum class EchoVerdict {
    Echoed,        // the token came back in the address and the header, the body is intact
    TokenMissing,  // the answer parsed, but the token was dropped or changed
    BodyChanged,   // the digest does not match: the body was rewritten on the way
    NotAnEcho,     // neither answer shape
};

// Reads an answer; nullopt when the text is neither shape. Never throws.
[[nodiscard]] std::optional<JudgeEcho> ReadJudgeAnswer(std::string_view body);

// Whether a read (or unreadable) answer proves that our request arrived unchanged.
[[nodiscard]] EchoVerdict JudgeVerdict(const std::optional<JudgeEcho>& echo, std::string_view token);

struct AnonymityFinding {
    Anonymity anonymity = Anonymity::Elite;
    std::string header;  // the header (or "body") that decided, empty for elite
};

// What a judge's answer to our own direct request shows about the judge. A judge behind a front
// (a CDN, a load balancer, a reverse proxy) echoes the headers the front added: they are the
// judge's own, and the forwarding ones among them name us.
struct JudgeFront {
    // Every header of the direct answer but our token, by lower-case name, with the number of
    // comma-separated entries it held: what the front adds (or appends) to every request.
    std::vector<std::pair<std::string, std::size_t>> headers;
    // Where our address stood in the direct answer's origin list, counted from its end (1: the
    // last); 0 when the origin did not list us (our own judge behind a front sees the front).
    std::size_t originFromEnd = 1;
    // Our address as the judge saw it: the first entry of the origin or of a forwarding header.
    std::vector<std::string> ownAddresses;

    [[nodiscard]] bool Adds(std::string_view lowerName) const {
        return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lowerName; });
    }
};

// Reads the judge's answer to a direct request (the token verified).
[[nodiscard]] JudgeFront ReadJudgeFront(const JudgeEcho& direct);

// The address a request reached the judge from, through a proxy: the hop the judge's front saw,
// not the first entry of a chain (which a transparent proxy fills with our own address).
[[nodiscard]] std::string ExitAddress(const JudgeEcho& echo, const JudgeFront& front);

// Judges a plain-http echo: our addresses anywhere in the headers or body make it transparent, a
// proxy header makes it anonymous. Addresses match as whole tokens ("10.0.0.1" not in "10.0.0.12").
// What the judge's front adds to every request (front, from its direct answer) never counts.
[[nodiscard]] AnonymityFinding JudgeAnonymity(const JudgeEcho& echo, std::string_view body,
                                              const std::vector<std::string>& ownAddresses,
                                              const JudgeFront& front = {});

// Those of our addresses that a proxy at proxyHost can know: a public proxy never sees a private,
// unique-local or link-local address of ours (172.17.0.1 is on every Docker host), a private one can.
[[nodiscard]] std::vector<std::string> OwnAddressesSeenBy(std::string_view proxyHost,
                                                          const std::vector<std::string>& ownAddresses);

// Our own judge's answer for one request: JSON with origin, url, headers and a digest over them.
[[nodiscard]] std::string WriteJudgeAnswer(std::string_view remoteAddress, std::string_view target,
                                           const std::vector<std::pair<std::string, std::string>>& headers);

// Whether `text` holds `word` with no address character on either side.
[[nodiscard]] bool ContainsAddress(std::string_view text, std::string_view word);

}  // namespace Check
