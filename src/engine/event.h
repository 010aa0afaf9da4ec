// An auto-reset event for the hand-shakes between threads (a worker telling the dispatcher it
// took its page; the site-5 pager telling its worker it is done). Shared by its two users
// through shared_ptr, so it lives until the last one lets go, whoever waited or timed out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Engine {

class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Signal() {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        m_condition.notify_one();
    }

    // True when signalled within the time; the signal is consumed (auto-reset).
    bool WaitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        const bool signalled = m_condition.wait_for(lock, timeout, [this] { return m_signalled; });
        m_signalled = false;
        return signalled;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
};

}  // namespace Engine
