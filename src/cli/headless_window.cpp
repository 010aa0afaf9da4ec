// The command line's timer loop and its progress line.
#include "cli/headless_window.h"

#include <algorithm>

#include "engine/engine.h"

namespace Cli {

using std::chrono::milliseconds;

int ProgressPercent(int lower, int upper, int pos) {
    if (upper <= lower) {
        return 0;
    }
    const long long done = std::clamp(pos, lower, upper) - static_cast<long long>(lower);
    return static_cast<int>(done * 100 / (static_cast<long long>(upper) - lower));
}

HeadlessWindow::HeadlessWindow(std::FILE* progress) : m_progress(progress) {}

HeadlessWindow::RunEnd HeadlessWindow::Run(Engine::HarvestEngine& engine, const std::atomic<bool>& interrupted) {
    constexpr milliseconds Poll{50};
    while (!m_finished) {
        if (interrupted.load()) {
            return RunEnd::Interrupted;
        }
        RunPosted();
        // The earliest due timer, if it is due; ties go to the lower id, as a window's would.
        auto due = std::min_element(m_timers.begin(), m_timers.end(),
                                    [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        const Clock::time_point now = Clock::now();
        if (due != m_timers.end() && due->second.due <= now) {
            const int id = due->first;
            due->second.due = now + due->second.period;
            engine.OnTimer(id);
            continue;
        }
        const Clock::time_point wake = due == m_timers.end() ? now + Poll : std::min(due->second.due, now + Poll);
        std::unique_lock lock(m_postedLock);
        m_postedChanged.wait_until(lock, wake, [this] { return !m_posted.empty(); });
    }
    // A window keeps its timers while "Finished" is up: the refresh tick that was pending fires
    // once more and shows what the last pages found after the previous refresh.
    if (m_timers.count(Engine::RefreshTimer)) {
        engine.OnTimer(Engine::RefreshTimer);
    }
    DrawProgress(true);
    if (m_progress) {
        std::fputc('\n', m_progress);
    }
    return RunEnd::Finished;
}

void HeadlessWindow::RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_postedLock);
        tasks.swap(m_posted);
    }
    for (auto& task : tasks) {
        task();
    }
}

void HeadlessWindow::PostToUi(std::function<void()> task) {
    {
        std::lock_guard lock(m_postedLock);
        m_posted.push_back(std::move(task));
    }
    m_postedChanged.notify_one();
}

void HeadlessWindow::RemoveAllRows() {
    m_rows.Clear();
}

void HeadlessWindow::AppendRow(const std::string& address, const std::string& port, const std::string&) {
    m_rows.Append(address, port);
}

void HeadlessWindow::SetProgressRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    DrawProgress(false);
}

void HeadlessWindow::SetProgressPos(int pos) {
    m_pos = pos;
    DrawProgress(false);
}

void HeadlessWindow::ShowCounters(int proxyNumber, int allProxyNumber) {
    m_proxyNumber = proxyNumber;
    m_allProxyNumber = allProxyNumber;
    DrawProgress(false);
}

void HeadlessWindow::ArmTimer(int id, int periodMs) {
    m_timers[id] = {Clock::now() + milliseconds(periodMs), milliseconds(periodMs)};
}

void HeadlessWindow::KillTimer(int id) {
    m_timers.erase(id);
}

void HeadlessWindow::ShowFinished() {
    m_finished = true;
}

void HeadlessWindow::DrawProgress(bool force) {
    if (!m_progress) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!force && now - m_lastDraw < milliseconds(100)) {
        return;
    }
    m_lastDraw = now;
    constexpr int Width = 30;
    const int percent = ProgressPercent(m_lower, m_upper, m_pos);
    const int filled = percent * Width / 100;
    // The words of the closing lines: pages done of the pages queued, the list's rows, the window's
    // "all found" counter.
    std::fprintf(m_progress, "\r[%.*s%*s] %3d%%  %d/%d pages queued  %d listed  %d found", filled,
                 "##############################", Width - filled, "", percent, m_pos, m_upper, m_proxyNumber,
                 m_allProxyNumber);
    std::fflush(m_progress);
}

}  // namespace Cli
