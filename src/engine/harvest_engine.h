// The engine object that a window owns to run harvests: Find and the four timers.
#pragma once

#include <filesystem>
#include <future>
#include <memory>

#include "engine/engine_state.h"
#include "engine/harvest_ticks.h"
#include "engine/harvest_window.h"
#include "engine/harvest_worker.h"
#include "engine/shuffle.h"

namespace Engine {

// Owned by a window and used on its thread only.
class HarvestEngine {
public:
    HarvestEngine(HarvestWindow& window, EngineOptions options = {}, WorkerProcedure worker = HarvestWorker);
    HarvestEngine(const HarvestEngine&) = delete;
    HarvestEngine& operator=(const HarvestEngine&) = delete;
    // Detaches the window; running workers finish on their own without it.
    ~HarvestEngine();

    // Reads the exclusion file on a thread of its own; the future tells 1 (read) or 0 (missing).
    std::future<int> StartExclusionLoader(std::filesystem::path file);

    // Find: resets the harvest, fills and reorders the page queue, seeds the address tree,
    // prepares the progress bar and arms the timers.
    void OnFind();
    // A timer tick; false for ids other than the harvest's four.
    bool OnTimer(int id) { return m_ticks.OnTimer(id); }

    bool HarvestRunning() const { return m_ticks.HarvestRunning(); }
    int ProxyNumber() const { return m_ticks.ProxyNumber(); }
    int AllProxyNumber() const { return m_ticks.AllProxyNumber(); }
    EngineState& State() { return *m_state; }
    const SiteConfig& Sites() const { return m_state->Options().sites; }

private:
    HarvestWindow& m_window;
    std::shared_ptr<EngineState> m_state;
    RandomGenerator m_random;  // one generator for the queue, the refresh batches and the reserve
    HarvestTicks m_ticks;
};

}  // namespace Engine
