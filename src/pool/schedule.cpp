// The recheck schedule and the working-set rule.
#include "pool/schedule.h"

#include <bit>

namespace Pool {

CheckHistory AfterCheck(CheckHistory history, bool failed) {
    constexpr std::uint32_t Mask = (1u << HistoryLength) - 1;
    // Shifts the newest outcome into bit 0; the mask drops whatever falls past the sixth
    // remembered check.
    history.failBits = ((history.failBits << 1) | (failed ? 1u : 0u)) & Mask;
    if (history.count < HistoryLength) {
        ++history.count;
    }
    history.failStreak = failed ? history.failStreak + 1 : 0;
    // Judged on the history with this check already in, so the failure that evicts a proxy makes
    // the streak 1 at once; a success, or a failure that still leaves it working, resets it to 0.
    history.backoffStreak = failed && !InWorkingSet(history) ? history.backoffStreak + 1 : 0;
    return history;
}

bool InWorkingSet(const CheckHistory& history) {
    if (history.count == 0) {
        return false;
    }
    const int failures = std::popcount(history.failBits & ((1u << history.count) - 1));
    // With 4 checks, 2 failures keep a proxy in (4 <= 4) and 3 put it out (6 > 4).
    return failures * 2 <= history.count;
}

std::chrono::seconds NextCheckDelay(const CheckHistory& history) {
    if (history.backoffStreak == 0) {
        return WorkingRecheck;
    }
    // 1 h, 2 h, 4 h ... capped; the shift is bounded before it could overflow.
    std::chrono::seconds delay = FirstBackoff;
    // A streak of 3 doubles the first hour twice, giving 4 h; the loop stops as soon as the cap is
    // reached.
    for (int i = 1; i < history.backoffStreak && delay < MaxBackoff; ++i) {
        delay *= 2;
    }
    return delay < MaxBackoff ? delay : MaxBackoff;
}

}  // namespace Pool
