// The harvest's four timers, all ticking on the window's thread: dispatch starts workers, refresh
// shows new items, stall forces an end when the harvest drags on, finish merges the reserve list
// and says "Finished". Each timer is killed at the start of its tick and re-armed, if at all, at
// its end. Also what the window's thread alone keeps of a harvest: the shown counters, the row
// numbers and the run's flags.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine_state.h"
#include "engine/event.h"
#include "engine/harvest_window.h"
#include "engine/shuffle.h"

namespace Engine {

// Starts one worker thread on one page (HarvestWorker, or a test's stand-in).
using WorkerProcedure = std::function<void(std::shared_ptr<EngineState>, std::shared_ptr<Event>)>;

class HarvestTicks {
public:
    // state and random belong to the engine that owns the ticks.
    HarvestTicks(HarvestWindow& window, EngineState& state, WorkerProcedure worker, RandomGenerator& random);

    // Find's part: a new run with nothing shown.
    void StartRun();
    // A timer tick; false for ids other than the harvest's four.
    bool OnTimer(int id);

    bool HarvestRunning() const { return m_bHarvestRunning; }
    int ProxyNumber() const { return m_nProxyNumber; }
    int AllProxyNumber() const { return m_nAllProxyNumber; }

private:
    void DispatchTick();
    void RefreshTick();
    void StallTick();
    void FinishTick();
    // ReserveMerge: part of the held-back list joins the result.
    void MergeReserve();
    void ShowItem(std::string_view item, bool portTest);

    HarvestWindow& m_window;
    EngineState& m_state;
    WorkerProcedure m_worker;
    RandomGenerator& m_random;
    int m_nProxyNumber = 0;
    int m_nAllProxyNumber = 0;
    int RowNumber = 0;
    bool m_bHarvestRunning = false;  // HarvestRunning
    bool HarvestFinished = false;
    bool FinishStarted = false;
};

}  // namespace Engine
