// The command line's window: no display, a timer loop of its own, the result list kept in
// memory, and a live progress line on stderr when that is a terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/harvest_window.h"
#include "store/row_table.h"

namespace Engine {
class HarvestEngine;
}

namespace Cli {

class HeadlessWindow final : public Engine::HarvestWindow {
public:
    // progress: where the live progress line goes (null: nowhere).
    explicit HeadlessWindow(std::FILE* progress);

    enum class RunEnd { Finished, Interrupted };
    // Runs the armed timers and the posted tasks until the harvest shows "Finished" or
    // interrupted becomes true (checked at least every 50 ms).
    RunEnd Run(Engine::HarvestEngine& engine, const std::atomic<bool>& interrupted);

    // The rows in the order the list shows them.
    const Store::RowTable& Rows() const { return m_rows; }
    int ProxyNumber() const { return m_proxyNumber; }
    int AllProxyNumber() const { return m_allProxyNumber; }

    void RemoveAllRows() override;
    void AppendRow(const std::string& address, const std::string& port, const std::string& number) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void SetProgressStep(int) override {}
    void SetBarColour(Engine::Rgb) override {}
    void ShowCounters(int proxyNumber, int allProxyNumber) override;
    void EnableFind(bool) override {}
    void ArmTimer(int id, int periodMs) override;
    void KillTimer(int id) override;
    void ShowFinished() override;
    void PostToUi(std::function<void()> task) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds period;
    };

    void RunPosted();
    void DrawProgress(bool force);

    std::FILE* m_progress;
    Store::RowTable m_rows;
    std::map<int, Timer> m_timers;
    bool m_finished = false;
    int m_lower = 0, m_upper = 0, m_pos = 0;
    int m_proxyNumber = 0, m_allProxyNumber = 0;
    Clock::time_point m_lastDraw{};

    std::mutex m_postedLock;
    std::condition_variable m_postedChanged;
    std::vector<std::function<void()>> m_posted;  // m_postedLock
};

// The percentage a progress bar shows for pos within lower..upper (0 for an empty range).
int ProgressPercent(int lower, int upper, int pos);

}  // namespace Cli
