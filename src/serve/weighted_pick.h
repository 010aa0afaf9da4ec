// One working proxy at random, the fast ones more often: a snapshot of the working set with
// cumulative weights, picked by binary search, so a pick costs no database query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Serve {

struct WorkingProxy {
    std::string address;
    std::int64_t latencyMs = -1;  // -1: not measured
};

// A proxy's weight is 1 / (latency + this): a 20 ms proxy is picked about ten times as often as
// a 400 ms one, while latencies below the noise of a measurement count about the same.
constexpr std::int64_t LatencyFloorMs = 20;
// What an unmeasured working proxy is weighted as: a typical public proxy, neither favoured nor shunned.
constexpr std::int64_t UnmeasuredMs = 1000;

class WeightedPick {
public:
    explicit WeightedPick(std::vector<WorkingProxy> proxies);

    bool Empty() const { return m_proxies.empty(); }
    std::size_t Size() const { return m_proxies.size(); }
    // unit in [0, 1): the caller's random number.
    const WorkingProxy& Pick(double unit) const;

private:
    std::vector<WorkingProxy> m_proxies;
    std::vector<double> m_cumulative;
};

}  // namespace Serve
