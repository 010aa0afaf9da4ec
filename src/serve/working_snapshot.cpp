// Reloading the working set's snapshot in the background.
#include "serve/working_snapshot.h"

namespace Serve {

WorkingSnapshot::WorkingSnapshot(Loader load, std::chrono::milliseconds maxAge)
    : m_load(std::move(load)), m_maxAge(maxAge), m_thread([this] { Run(); }) {}

WorkingSnapshot::~WorkingSnapshot() {
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_loadedSignal.notify_all();
    m_thread.join();
}

std::uint64_t WorkingSnapshot::Request() {
    if (m_asked == m_started) {
        ++m_asked;
        m_wake.notify_one();
    }
    return m_asked;
}

void WorkingSnapshot::WaitFor(std::unique_lock<std::mutex>& lock, std::uint64_t load) {
    m_loadedSignal.wait(lock, [&] { return m_loaded >= load || m_stop; });
}

std::shared_ptr<const WeightedPick> WorkingSnapshot::Get(std::string& error) {
    std::unique_lock lock(m_lock);
    if (!m_snapshot) {
        WaitFor(lock, Request());
    } else if (m_asked == m_loaded && (m_stale || std::chrono::steady_clock::now() - m_taken >= m_maxAge)) {
        (void)Request();
    }
    if (!m_snapshot) {
        error = m_stop ? "the server is stopping" : m_error;
    }
    return m_snapshot;
}

void WorkingSnapshot::Changed() {
    std::lock_guard lock(m_lock);
    m_stale = true;
}

void WorkingSnapshot::Refresh() {
    std::unique_lock lock(m_lock);
    WaitFor(lock, Request());
}

void WorkingSnapshot::Run() {
    std::unique_lock lock(m_lock);
    while (true) {
        m_wake.wait(lock, [&] { return m_stop || m_asked > m_started; });
        if (m_stop) {
            return;
        }
        m_started = m_asked;
        m_stale = false;  // a change from now on needs a read after this one
        const auto started = std::chrono::steady_clock::now();
        lock.unlock();
        std::vector<WorkingProxy> working;
        const Pool::SqlStatus status = m_load(working);
        auto fresh = status.Ok() ? std::make_shared<const WeightedPick>(std::move(working)) : nullptr;
        lock.lock();
        if (fresh) {
            // The old one lives on in whoever still picks from it; the last holder frees it.
            fresh.swap(m_snapshot);
            m_taken = started;
            m_error.clear();
        } else {
            m_error = status.message;  // the last good snapshot, if any, goes on serving
        }
        m_loaded = m_started;
        m_loadedSignal.notify_all();
        // Freeing a million addresses takes a while: not while the pickers wait for the lock.
        lock.unlock();
        fresh.reset();
        lock.lock();
    }
}

}  // namespace Serve
