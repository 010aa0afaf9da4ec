// The window's check thread.
#include "app/check_runner.h"

namespace App {

CheckRunner::CheckRunner(Check::CheckOptions options, std::vector<Check::ProxyTarget> targets,
                         std::function<void(Check::CheckResult)> onResult,
                         std::function<void(Check::RunSummary)> onDone)
    : m_options(std::move(options)), m_targets(std::move(targets)) {
    // The lambda reads m_options and m_targets through this; they are set in the initialiser list
    // before the thread starts.
    m_thread = std::thread([this, onResult = std::move(onResult), onDone = std::move(onDone)] {
        auto summary = Check::RunChecks(m_options, m_targets, onResult, m_stop, &m_progress);
        // Set before onDone runs, so Running already reads false while the done callback is still
        // working.
        m_finished.store(true);
        onDone(std::move(summary));
    });
}

CheckRunner::~CheckRunner() {
    // Asks RunChecks to stop, then join waits for the thread, onDone included.
    m_stop.store(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace App
