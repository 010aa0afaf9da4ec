// The working set behind /proxy/random: a snapshot that picks cost no query, reloaded on a thread
// of its own. While a reload runs, the previous snapshot goes on serving, so a pick never waits
// for a read of the pool (over a million proxies that read takes a second or more).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pool/sqlite.h"
#include "serve/weighted_pick.h"

namespace Serve {

class WorkingSnapshot {
public:
    // Reads the working set; called on the snapshot's own thread only.
    using Loader = std::function<Pool::SqlStatus(std::vector<WorkingProxy>& working)>;

    WorkingSnapshot(Loader load, std::chrono::milliseconds maxAge);
    WorkingSnapshot(const WorkingSnapshot&) = delete;
    WorkingSnapshot& operator=(const WorkingSnapshot&) = delete;
    ~WorkingSnapshot();

    // The snapshot to pick from. One older than maxAge, or taken before the pool changed, is
    // still returned while a fresh one loads in the background; only when there is none yet does
    // the call wait for a load. Nothing, and the reason, when no load has ever succeeded.
    [[nodiscard]] std::shared_ptr<const WeightedPick> Get(std::string& error);
    // The pool changed: the next Get starts a reload.
    void Changed();
    // Waits until a snapshot loaded after this call is in place (or the load failed): a client's
    // report is then seen by its own next pick.
    void Refresh();

private:
    // The number of a load whose read begins after this call (one asked for already and not yet
    // begun, or a new one); m_lock held.
    std::uint64_t Request();
    void WaitFor(std::unique_lock<std::mutex>& lock, std::uint64_t load);
    void Run();

    Loader m_load;
    std::chrono::milliseconds m_maxAge;
    std::mutex m_lock;
    std::condition_variable m_wake;                  // the loader: a load is asked for, or stop
    std::condition_variable m_loadedSignal;          // waiters: a load ended
    std::shared_ptr<const WeightedPick> m_snapshot;  // m_lock
    std::chrono::steady_clock::time_point m_taken;   // m_lock; when the snapshot's read began
    std::string m_error;                             // m_lock; why the latest load failed
    std::uint64_t m_asked = 0;                       // m_lock; loads asked for
    std::uint64_t m_started = 0;                     // m_lock; loads begun
    std::uint64_t m_loaded = 0;                      // m_lock; loads ended
    bool m_stale = false;                            // m_lock; the pool changed since the read
    bool m_stop = false;                             // m_lock
    std::thread m_thread;
};

}  // namespace Serve
