// A check of the window's list on a thread of its own: results reach the window through the
// callbacks, which the window posts to its UI thread. Destroying the runner stops the check and
// waits for its thread (a tenth of a second at most), so no callback outlives the window.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "check/checker.h"

namespace App {

class CheckRunner {
public:
    // Starts at once; onResult and onDone run on the checker's thread.
    CheckRunner(Check::CheckOptions options, std::vector<Check::ProxyTarget> targets,
                std::function<void(Check::CheckResult)> onResult, std::function<void(Check::RunSummary)> onDone);
    CheckRunner(const CheckRunner&) = delete;
    CheckRunner& operator=(const CheckRunner&) = delete;
    ~CheckRunner();

    [[nodiscard]] bool Running() const { return !m_finished.load(); }
    [[nodiscard]] std::size_t Done() const { return m_progress.done.load(); }

private:
    Check::CheckOptions m_options;
    std::vector<Check::ProxyTarget> m_targets;
    Check::CheckProgress m_progress;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

}  // namespace App
