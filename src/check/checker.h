// The checker: many proxy checks at once through one libcurl multi loop on a thread of its own.
// Each check asks a judge, through the proxy, to echo a fresh token; the answer decides the
// outcome, the anonymity and the exit address. Results are handed out one per proxy as each
// proxy's last protocol finishes.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check/check_result.h"
#include "check/geo_table.h"
#include "check/judges.h"
#include "check/proxy_list.h"

namespace Check {

// Transfers in flight by default: a loopback run keeps 2 cores busy at this, and a real list
// (mostly dead proxies waiting on time-outs) finishes in minutes, not hours.
inline constexpr std::size_t DefaultConcurrency = 512;
// Upper bound of --concurrency: beyond this, one multi loop spends its time in bookkeeping.
inline constexpr std::size_t MaxConcurrency = 8192;
// File descriptors left to the rest of the program (logs, output, the judge probes).
inline constexpr std::size_t ReservedDescriptors = 64;

// Called for every socket the checker opens, with the address libcurl means to connect to. It may
// rewrite the address (the demo sends everything to its loopback proxies); false refuses the
// socket. Runs on the checker's thread.
using SocketRedirect = std::function<bool(sockaddr_storage& address, socklen_t& length)>;

struct CheckOptions {
    std::size_t concurrency = DefaultConcurrency;
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{10000};
    std::string bindAddress;    // local address checks leave from; empty: any
    bool allowPrivate = false;  // check private, loopback and reserved addresses too
    ProtocolSet defaultProtocols = Bit(Protocol::Http) | Bit(Protocol::Https);
    bool forceProtocols = false;  // defaultProtocols even where a line names its own
    std::vector<Judge> judges;    // checks are spread over those that answer; at least one must
    // A judge that fails (its probe, or a 429) rests this long before it is asked again, twice as
    // long after each failure; past giveUpAfter it is given up for the run.
    std::chrono::milliseconds judgeRest{1000};
    std::chrono::milliseconds judgeGiveUpAfter{60000};
    std::shared_ptr<const GeoTable> geo;  // null: no countries
    SocketRedirect redirect;              // null: sockets go where libcurl means
};

struct CheckProgress {
    std::size_t total = 0;  // proxies to check (after skipping)
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> working{0};
};

struct RunSummary {
    std::string error;               // empty when the run could start (a judge answered)
    std::vector<std::string> notes;  // lowered concurrency, dead judges, missing country files
    std::vector<std::string> ownAddresses;
    std::size_t skippedPrivate = 0;  // not checked: private, loopback, link-local, multicast, reserved
    bool interrupted = false;        // stopped before every proxy was checked
    std::size_t notChecked = 0;      // proxies left unjudged (outcome NotChecked): no judge was left
};

// Checks every target and calls onResult once per proxy (skipped ones included, with outcome
// Skipped, and those no judge was left for, with NotChecked) on the calling thread's behalf from
// inside the loop; returns when all are done, when `stop` becomes true, or at once with
// summary.error when no judge answers.
//
// Judges: a verdict the judge could have caused (a status other than 200, a redirect or 407, a
// cut or silent connection, a SOCKS proxy that could not reach it) is held until the judge,
// asked directly, answers; a judge that does not, or that answers 429, rests (see judgeRest) and
// its checks go to another live judge or wait for one. Each judge takes at most its maxChecks at
// once, the least busy first.
[[nodiscard]] RunSummary RunChecks(const CheckOptions& options, const std::vector<ProxyTarget>& targets,
                                   const std::function<void(CheckResult)>& onResult, const std::atomic<bool>& stop,
                                   CheckProgress* progress = nullptr);

// The in-flight count a run will really use under the process's open-file limit (raised to its
// hard limit first), and a note when that is below the asked count.
struct ConcurrencyLimit {
    std::size_t concurrency;
    std::string note;
};
[[nodiscard]] ConcurrencyLimit LimitConcurrency(std::size_t asked);

}  // namespace Check
