// A window for the engine's tests: remembers what the engine showed and which timers it armed,
// and runs posted tasks only when the test says so.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/harvest_window.h"

namespace EngineTest {

struct Row {
    // A row holds the three texts that AppendRow received, and the defaulted == compares them
    // field by field.
    std::string address, port, number;
    friend bool operator==(const Row&, const Row&) = default;
};

class RecordingWindow : public Engine::HarvestWindow {
public:
    // Counts the clears so tests can check how many times the engine emptied the list.
    void RemoveAllRows() override {
        rows.clear();
        ++removeAllCalls;
    }
    void AppendRow(const std::string& address, const std::string& port, const std::string& number) override {
        rows.push_back({address, port, number});
    }
    void SetProgressRange(int lower, int upper) override {
        rangeLower = lower;
        rangeUpper = upper;
    }
    void SetProgressPos(int pos) override { progressPos = pos; }
    void SetProgressStep(int step) override { progressStep = step; }
    void SetBarColour(Engine::Rgb colour) override { barColour = colour; }
    void ShowCounters(int proxyNumber, int allProxyNumber) override {
        shownProxyNumber = proxyNumber;
        shownAllProxyNumber = allProxyNumber;
    }
    void EnableFind(bool enable) override { findEnabled = enable; }
    // Arming an id again replaces its period. KillTimer erases the id, so Armed returns false
    // afterwards.
    void ArmTimer(int id, int periodMs) override { timers[id] = periodMs; }
    void KillTimer(int id) override { timers.erase(id); }
    void ShowFinished() override { ++finishedBoxes; }
    // Tasks can be posted from worker threads, so the list is guarded by postedLock.
    void PostToUi(std::function<void()> task) override {
        std::lock_guard lock(postedLock);
        posted.push_back(std::move(task));
    }

    // Runs the tasks posted so far, as the window's event loop would.
    int RunPosted() {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(postedLock);
            // Swaps the list out under the lock and runs the tasks after releasing it. A task that
            // posts again does not deadlock, and its new task waits for the next call.
            tasks.swap(posted);
        }
        for (auto& task : tasks) {
            task();
        }
        return static_cast<int>(tasks.size());
    }

    bool Armed(int id) const { return timers.count(id) != 0; }
    // Throws if the timer is not armed.
    int Period(int id) const { return timers.at(id); }

    std::vector<Row> rows;
    int removeAllCalls = 0;
    // A value of -1 means the matching setter was never called.
    int rangeLower = -1, rangeUpper = -1, progressPos = -1, progressStep = -1;
    Engine::Rgb barColour;
    int shownProxyNumber = -1, shownAllProxyNumber = -1;
    // Starts as true, so a false value shows that the engine disabled Find.
    bool findEnabled = true;
    std::map<int, int> timers;
    int finishedBoxes = 0;

private:
    std::mutex postedLock;
    std::vector<std::function<void()>> posted;
};

}  // namespace EngineTest
