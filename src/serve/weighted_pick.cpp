// Weighted choice over a snapshot of working proxies.
#include "serve/weighted_pick.h"

#include <algorithm>

namespace Serve {

WeightedPick::WeightedPick(std::vector<WorkingProxy> proxies) : m_proxies(std::move(proxies)) {
    m_cumulative.reserve(m_proxies.size());
    double total = 0;
    for (const WorkingProxy& proxy : m_proxies) {
        // Worked weights: a 20 ms proxy weighs 1/40 = 0.025, a 400 ms one 1/420 ≈ 0.0024, and an
        // unmeasured one 1/1020.
        const std::int64_t latency = proxy.latencyMs < 0 ? UnmeasuredMs : proxy.latencyMs;
        total += 1.0 / static_cast<double>(latency + LatencyFloorMs);
        m_cumulative.push_back(total);
    }
}

const WorkingProxy& WeightedPick::Pick(double unit) const {
    const double target = std::clamp(unit, 0.0, 1.0) * m_cumulative.back();
    // With cumulative weights [0.025, 0.0274], unit 0.5 gives target 0.0137, and the first entry
    // above it is index 0.
    const auto at = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), target);
    // A unit of 1.0 makes target equal the last total; upper_bound then returns end, which this
    // clamps to the last proxy.
    const std::size_t index = std::min<std::size_t>(at - m_cumulative.begin(), m_proxies.size() - 1);
    return m_proxies[index];
}

}  // namespace Serve
