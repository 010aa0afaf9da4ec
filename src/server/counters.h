// What a server did, counted as it happens and read at any time by another thread (the API's
// /stats): connections open and refused, requests cut by their deadline, answers by status.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace Server {

struct CountersSnapshot {
    std::uint64_t open = 0;
    std::uint64_t accepted = 0;
    std::uint64_t refusedByCap = 0;                      // over the total or the per-client cap: closed at once
    std::uint64_t cutByDeadline = 0;                     // a request not received, or an answer not taken, in time
    std::vector<std::pair<int, std::uint64_t>> answers;  // status, count; only statuses seen, in order
};

class Counters {
public:
    void Opened() { ++m_open, ++m_accepted; }
    void Closed() { --m_open; }
    void Refused() { ++m_refusedByCap; }
    void Cut() { ++m_cutByDeadline; }
    void Answered(int status);
    [[nodiscard]] CountersSnapshot Snapshot() const;

private:
    // Statuses are three digits; anything else is counted under 0.
    static constexpr int StatusSlots = 600;
    std::atomic<std::uint64_t> m_open{0};
    std::atomic<std::uint64_t> m_accepted{0};
    std::atomic<std::uint64_t> m_refusedByCap{0};
    std::atomic<std::uint64_t> m_cutByDeadline{0};
    std::array<std::atomic<std::uint64_t>, StatusSlots> m_answers{};
};

}  // namespace Server
