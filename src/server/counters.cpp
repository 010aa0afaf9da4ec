// Counting is relaxed: the figures are read for display, never to order other memory.
#include "server/counters.h"

namespace Server {

// Only 100 through 599 get their own slot: 404 is counted at index 404, while 42 or 600 fall to
// slot 0. This keeps every index inside the 600-entry array.
void Counters::Answered(int status) {
    const int slot = status >= 100 && status < StatusSlots ? status : 0;
    m_answers[static_cast<std::size_t>(slot)].fetch_add(1, std::memory_order_relaxed);
}

CountersSnapshot Counters::Snapshot() const {
    CountersSnapshot snapshot;
    snapshot.open = m_open.load(std::memory_order_relaxed);
    snapshot.accepted = m_accepted.load(std::memory_order_relaxed);
    snapshot.refusedByCap = m_refusedByCap.load(std::memory_order_relaxed);
    snapshot.cutByDeadline = m_cutByDeadline.load(std::memory_order_relaxed);
    // Walking the slots in order lists statuses ascending, with slot 0 first, and skips zeros.
    // Each load is separate, so the figures need not come from one instant.
    for (int status = 0; status < StatusSlots; ++status) {
        const std::uint64_t count = m_answers[static_cast<std::size_t>(status)].load(std::memory_order_relaxed);
        if (count != 0) {
            snapshot.answers.emplace_back(status, count);
        }
    }
    return snapshot;
}

}  // namespace Server
