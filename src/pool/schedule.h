// When a proxy is checked again and whether it counts as working, from its recent checks.
#pragma once

#include <chrono>
#include <cstdint>

namespace Pool {

// The outcomes of a proxy's latest checks, newest in bit 0 (1 = failed).
struct CheckHistory {
    std::uint32_t failBits = 0;
    int count = 0;          // checks remembered, at most HistoryLength
    int failStreak = 0;     // failures since the last success
    int backoffStreak = 0;  // failures since it left the working set (0 while in it)
};

// A proxy is judged on its last six checks: enough that one failed check of a good proxy does
// not evict it, few enough that a proxy that died leaves the working set within hours.
constexpr int HistoryLength = 6;
// A working proxy is confirmed every half hour, so the served set is rarely more than that stale.
constexpr std::chrono::seconds WorkingRecheck = std::chrono::minutes(30);
// One out of the working set backs off from an hour, doubling to a day: dead addresses dominate
// public lists and would otherwise take most of every recheck. A working proxy that fails is not
// backed off: it is still served, so it is confirmed (or evicted) at the working pace.
constexpr std::chrono::seconds FirstBackoff = std::chrono::hours(1);
constexpr std::chrono::seconds MaxBackoff = std::chrono::hours(24);
// A proxy the checker skipped (a private or reserved address, no judge for its protocols) is left
// out of recheck rounds this long: a day, so that a changed setting (--allow-private, a judge
// added) reaches it without its coming back in every round.
constexpr std::chrono::seconds SkippedRecheck = std::chrono::hours(24);
// A due proxy handed to a recheck round is leased to it for this long, so a second round (serve's
// beside a cron job's) skips it. Longer than a full round takes (100,000 proxies, 512 at once, 10 s
// each: about 33 min); short enough that a round that died gives its proxies back within the hour.
constexpr std::chrono::seconds DueLease = std::chrono::hours(1);

[[nodiscard]] CheckHistory AfterCheck(CheckHistory history, bool failed);
// Working unless more than half of the remembered checks failed; never checked = not working.
[[nodiscard]] bool InWorkingSet(const CheckHistory& history);
// How long after its latest check the proxy is due again: the working pace while in the working set
// or after a success, the back-off after failures outside it.
[[nodiscard]] std::chrono::seconds NextCheckDelay(const CheckHistory& history);

}  // namespace Pool
