// The window's proxy pool: a harvest's items and the results of the window's checks are recorded
// on a thread of its own, so that recording a large harvest never freezes the window. The pool
// is opened when there is first something to record, and again after a failure, so a file made
// usable meanwhile is picked up by the next harvest.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "check/check_result.h"
#include "pool/pool_store.h"
#include "setup/pool_items.h"

namespace App {

// What the pool says of one harvested address.
struct Sighting {
    Pool::UnixTime firstSeen = 0;
    bool isNew = false;  // first seen by this harvest
};

// A harvest's recording, as the window gets it back.
struct HarvestRecorded {
    std::uint64_t harvest = 0;                       // the window's number of the harvest
    Pool::RecordReport report;                       // report.error: some items were not recorded
    std::unordered_map<std::string, Sighting> seen;  // by the pool's address ("ip:port")
};

class PoolRecorder {
public:
    // Check results waiting for the pool beyond this many are dropped and said to be: one result
    // arrives per listed proxy, so more waiting means the pool has stalled (another program
    // holding its lock), and the window must not grow without bound meanwhile.
    static constexpr std::size_t MaxPendingChecks = 1'000'000;

    // The callbacks run on the recorder's thread: onHarvest once per harvest recorded, onError
    // with a message for the user when something could not be recorded.
    PoolRecorder(std::filesystem::path file, std::function<void(HarvestRecorded)> onHarvest,
                 std::function<void(std::string)> onError);
    PoolRecorder(const PoolRecorder&) = delete;
    PoolRecorder& operator=(const PoolRecorder&) = delete;
    // Records what is still waiting, then ends the thread.
    ~PoolRecorder();

    // Queues a finished harvest's items; `harvest` comes back in the HarvestRecorded. The list is
    // the recorder's own copy: the window may start the next harvest while it is recorded.
    void RecordHarvest(std::uint64_t harvest, Setup::HarvestList items);
    // Queues one check result (skipped ones are not recorded). Safe from any thread.
    void RecordCheck(Check::CheckResult result);

    [[nodiscard]] const std::filesystem::path& File() const { return m_file; }

private:
    struct Harvest {
        std::uint64_t number = 0;
        Setup::HarvestList items;
    };

    void Run();
    // The open pool, or nothing after telling why.
    Pool::PoolStore* Store(const std::string& lost);
    void Record(Harvest harvest);
    void Record(std::vector<Check::CheckResult> results, std::size_t dropped);
    // Tells the user why (reason) and what was lost, unless the same reason was told last.
    void Fail(const std::string& reason, const std::string& lost);

    const std::filesystem::path m_file;
    std::function<void(HarvestRecorded)> m_onHarvest;
    std::function<void(std::string)> m_onError;
    std::unique_ptr<Pool::PoolStore> m_store;  // the recorder's thread only
    std::string m_lastError;                   // the recorder's thread only: the reason last told

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Harvest> m_harvests;           // m_lock
    std::vector<Check::CheckResult> m_checks;  // m_lock
    std::size_t m_droppedChecks = 0;           // m_lock
    bool m_closing = false;                    // m_lock
    std::thread m_thread;                      // last: starts once everything above is built
};

}  // namespace App
