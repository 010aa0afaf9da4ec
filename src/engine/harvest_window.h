// What the engine needs of a window: the result list, the progress bar, the two counters, the
// Find button, four timers and the "Finished" box. The Qt dialog, the command line and the
// tests' recorder implement it.
#pragma once

#include <functional>
#include <string>

namespace Engine {

// Timer ids of the harvest.
enum TimerId : int { DispatchTimer = 1, RefreshTimer = 2, FinishTimer = 3, StallTimer = 4 };

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Every method runs on the window's (user-interface) thread. The one exception is PostToUi,
// which any thread may call: it queues the task to run later on the window's thread (and drops
// it if the window is gone by then).
class HarvestWindow {
public:
    virtual ~HarvestWindow() = default;

    virtual void RemoveAllRows() = 0;
    virtual void AppendRow(const std::string& address, const std::string& port, const std::string& number) = 0;

    // The progress bar: range lower..upper (passed in 16 bits), position, step, colour.
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    virtual void SetProgressStep(int step) = 0;
    virtual void SetBarColour(Rgb colour) = 0;

    // Edits 1003 (items shown) and 1018 (all found).
    virtual void ShowCounters(int proxyNumber, int allProxyNumber) = 0;
    virtual void EnableFind(bool enable) = 0;

    // Arming an armed timer restarts its countdown. When it expires the window calls the
    // engine's OnTimer(id) once; the engine re-arms it if it wants another tick.
    virtual void ArmTimer(int id, int periodMs) = 0;
    virtual void KillTimer(int id) = 0;

    // The modal "Finished" box; returns when the user closed it.
    virtual void ShowFinished() = 0;

    // Thread-safe: run task later on the window's thread.
    virtual void PostToUi(std::function<void()> task) = 0;
};

}  // namespace Engine
