/*
 * Runs a harvest from the window's thread, with OnTimer routing each of the four timer ids to its
 * tick. Dispatch starts workers until the queue and the workers are both empty, then arms finish.
 * Refresh moves new items from the shared state into rows, and stall forgets the running workers
 * and arms finish. Finish merges part of the reserve and ends the run. StartRun must come before
 * the timers are armed, since it clears the run's flags and counters.
 */
#include "engine/harvest_ticks.h"

#include <cctype>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/limits.h"
#include "engine/source_pages.h"
#include "engine/timings.h"
#include "store/leading_number.h"

namespace Engine {
namespace {

// The finish step's arithmetic on the number of reserve items taken.
constexpr int ReserveCutAbove = 3000;  // taken reserve items above this are cut to 80 %
constexpr int ReserveCutAgain = 2500;  // ... and above this again to 70 %
constexpr int SmallHarvest = 10000;    // below this the reserve adds 25 % more
constexpr int ReserveMargin = 5;

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

int Truncate(double value) {
    return static_cast<int>(value);
}

}  // namespace

HarvestTicks::HarvestTicks(HarvestWindow& window, EngineState& state, WorkerProcedure worker, RandomGenerator& random)
    : m_window(window), m_state(state), m_worker(std::move(worker)), m_random(random) {}

// FinishStarted must be cleared here, or the new run's FinishTick would return at once.
void HarvestTicks::StartRun() {
    FinishStarted = false;
    m_bHarvestRunning = true;
    RowNumber = 0;
    HarvestFinished = false;
    m_nProxyNumber = 0;
    m_nAllProxyNumber = 0;
}

bool HarvestTicks::OnTimer(int id) {
    switch (id) {
        case DispatchTimer:
            DispatchTick();
            return true;
        case RefreshTimer:
            RefreshTick();
            return true;
        case FinishTimer:
            FinishTick();
            return true;
        case StallTimer:
            StallTick();
            return true;
        default:
            return false;
    }
}

void HarvestTicks::DispatchTick() {
    m_window.KillTimer(DispatchTimer);
    HarvestCounters counters = m_state.Counters();
    // At most one worker starts per tick. The wait lets the worker take its page and signal before
    // the counters are read again, so the checks below see that page gone from the queue.
    if (counters.RunningWorkers < MaxWorkers && counters.queuedPages > 0) {
        auto startEvent = std::make_shared<Event>();
        try {
            std::thread(m_worker, m_state.shared_from_this(), startEvent).detach();
            startEvent->WaitFor(m_state.Options().startWait);
        } catch (const std::system_error&) {
            // No thread: its page stays queued for a later tick.
        }
        counters = m_state.Counters();
    }
    // With nothing queued and nothing running the run is over, so finish is armed and dispatch is
    // not re-armed.
    if (counters.queuedPages == 0 && counters.RunningWorkers == 0) {
        m_window.ArmTimer(FinishTimer, FinishMs);
        return;
    }
    // Near the end, with one page queued or one worker left, each tick restarts the stall
    // countdown at LastPagesStallMs.
    if (counters.AllFoundCount > StallThreshold && (counters.queuedPages == 1 || counters.RunningWorkers == 1)) {
        m_window.ArmTimer(StallTimer, LastPagesStallMs);
    }
    m_window.ArmTimer(DispatchTimer, DispatchMs);
}

void HarvestTicks::RefreshTick() {
    m_window.KillTimer(RefreshTimer);
    const HarvestCounters counters = m_state.Counters();
    if (counters.ProgressPos < counters.ProgressMax && !HarvestFinished) {
        m_window.SetProgressPos(counters.ProgressPos);
    }
    // New items are shown in shuffled order, each through the port test.
    std::vector<std::string_view> batch = m_state.TakeNewItems();
    if (!batch.empty()) {
        ShuffleTexts(batch, m_random);
    }
    for (const std::string_view item : batch) {
        ShowItem(item, true);
    }
    m_window.ShowCounters(m_nProxyNumber, m_nAllProxyNumber);
    if (!HarvestFinished) {
        m_window.ArmTimer(RefreshTimer, RefreshMs);
    }
}

void HarvestTicks::ShowItem(std::string_view item, bool portTest) {
    // Both counters grow for every item, even one then dropped for lacking a colon or failing the
    // port test, so they can exceed the rows shown; RowNumber counts appended rows only.
    ++m_nProxyNumber;
    m_nAllProxyNumber = m_state.AddFound(1);
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const std::string address(TrimSpaces(item.substr(0, colon)));
    const std::string port(TrimSpaces(item.substr(colon + 1)));
    if (portTest) {
        const std::int64_t value = Store::LeadingNumber(port, PortWindowEnd);
        // The value must lie strictly between PortWindowStart and PortWindowEnd; reserve items
        // skip this test.
        if (value <= PortWindowStart || value >= PortWindowEnd) {
            return;
        }
    }
    m_window.AppendRow(address, port, std::to_string(RowNumber));
    ++RowNumber;
}

void HarvestTicks::StallTick() {
    m_window.KillTimer(StallTimer);
    m_state.ForgetRunningWorkers();
    m_window.ArmTimer(FinishTimer, FinishAfterStallMs);
}

void HarvestTicks::FinishTick() {
    m_window.KillTimer(FinishTimer);
    // Finish can be armed by both dispatch and stall, so a second expiry does nothing.
    if (FinishStarted) {
        return;
    }
    FinishStarted = true;
    RecordNotFinishedSources(m_state);
    MergeReserve();
    m_window.ShowCounters(m_nProxyNumber, m_nAllProxyNumber);
    m_window.SetProgressPos(m_state.Counters().ProgressMax);
    HarvestFinished = true;
    m_window.EnableFind(true);
    m_window.ShowFinished();
    // ShowFinished is modal, so HarvestRunning stays true until the user closes the box.
    m_bHarvestRunning = false;
}

void HarvestTicks::MergeReserve() {
    const int shown = m_nProxyNumber;
    int added = 0;
    int taken = 0;
    std::vector<std::string> merged;
    // The reserve is drawn only while at most ReserveBudget items are shown, and only up to the
    // gap; Known items are skipped without counting, and Empty ends the draw.
    if (shown <= ReserveBudget) {
        const int budget = ReserveBudget - shown;
        std::string item;
        while (added < budget) {
            const ReserveTake take = m_state.TakeReserveItem(item);
            if (take == ReserveTake::Empty) {
                break;
            }
            if (take == ReserveTake::Known) {
                continue;
            }
            merged.push_back(std::move(item));
            ++added;
            ++taken;
        }
        if (merged.size() > 1) {
            ShuffleTexts(merged, m_random);
        }
        // With 4000 taken, 4000 becomes 3200 and then 2240; if shown plus 2240 is under
        // SmallHarvest it becomes 2800, which stays, being under 4000.
        if (added > ReserveCutAbove) {
            added = Truncate(added * 0.8);
        }
        if (added > ReserveCutAgain) {
            added = Truncate(added * 0.7);
        }
    }
    if (shown + added < SmallHarvest) {
        added = Truncate(added * 1.25);
    }
    // This keeps added below merged.size(), so the indexes stay in range: with 100 taken in a
    // small harvest, 125 is cut to 95, and a negative result shows nothing.
    if (added > taken) {
        added = taken - ReserveMargin;
    }
    for (int k = 0; k < added; ++k) {
        ShowItem(merged[k], false);
    }
}

}  // namespace Engine
