// When a proxy is checked again and whether it counts as working, from its recent checks.
#pragma once

#include <chrono>
#include <cstdint>

namespace Pool {

// The outcomes of a proxy's latest checks, newest in bit 0 (1 = failed).
struct CheckHistory {
    std::uint32_t failBits = 0;
    int count = 0;       // checks remembered, at most HistoryLength
    int failStreak = 0;  // failures since the last success
};

// A proxy is judged on its last six checks: enough that one failed check of a good proxy does
// not evict it, few enough that a proxy that died leaves the working set within hours.
constexpr int HistoryLength = 6;
// A working proxy is confirmed every half hour, so the served set is rarely more than that stale.
constexpr std::chrono::seconds WorkingRecheck = std::chrono::minutes(30);
// A failing one backs off from an hour, doubling to a day: dead addresses dominate public lists
// and would otherwise take most of every recheck.
constexpr std::chrono::seconds FirstBackoff = std::chrono::hours(1);
constexpr std::chrono::seconds MaxBackoff = std::chrono::hours(24);

[[nodiscard]] CheckHistory AfterCheck(CheckHistory history, bool failed);
// Working unless more than half of the remembered checks failed; never checked = not working.
[[nodiscard]] bool InWorkingSet(const CheckHistory& history);
// How long after its latest check the proxy is due again.
[[nodiscard]] std::chrono::seconds NextCheckDelay(const CheckHistory& history);

}  // namespace Pool
