// What a judge echoed back, read from its answer, and what that says about the proxy in between.
// Two answer shapes are read: our own judge's JSON (origin, url, headers and a digest of them)
// and the environment listings of common judges ("REMOTE_ADDR = ...", "HTTP_VIA = ...").
#pragma once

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

// Judges a plain-http echo: our addresses anywhere in the headers or body make it transparent, a
// proxy header makes it anonymous. Addresses match as whole tokens ("10.0.0.1" not in "10.0.0.12").
[[nodiscard]] AnonymityFinding JudgeAnonymity(const JudgeEcho& echo, std::string_view body,
                                              const std::vector<std::string>& ownAddresses);

// Our own judge's answer for one request: JSON with origin, url, headers and a digest over them.
[[nodiscard]] std::string WriteJudgeAnswer(std::string_view remoteAddress, std::string_view target,
                                           const std::vector<std::pair<std::string, std::string>>& headers);

// Whether `text` holds `word` with no address character on either side.
[[nodiscard]] bool ContainsAddress(std::string_view text, std::string_view word);

}  // namespace Check
