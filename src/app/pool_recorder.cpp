// The window's recording thread.
#include "app/pool_recorder.h"

#include <utility>

#include "store/count_text.h"

namespace App {

// The thread starts in the initializer list, after the path and both callbacks are set, because
// m_thread is the last member built; Run may take the lock at once.
PoolRecorder::PoolRecorder(std::filesystem::path file, std::function<void(HarvestRecorded)> onHarvest,
                           std::function<void(std::string)> onError)
    : m_file(std::move(file)),
      m_onHarvest(std::move(onHarvest)),
      m_onError(std::move(onError)),
      m_thread([this] { Run(); }) {}

// Run returns only once both queues are empty, so any harvests and checks still queued are
// recorded before join returns.
PoolRecorder::~PoolRecorder() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_closing = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

// The item is queued under the lock, and the thread is woken after the lock is released.
void PoolRecorder::RecordHarvest(std::uint64_t harvest, Setup::HarvestList items) {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_harvests.push_back({harvest, std::move(items)});
    }
    m_wake.notify_one();
}

void PoolRecorder::RecordCheck(Check::CheckResult result) {
    // Unjudged results return before the lock is taken, so they count neither toward the limit nor
    // as dropped.
    if (!Check::Judged(result.outcome)) {
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // At the limit the result is discarded and only counted; the next round reports the count
        // through Fail.
        if (m_checks.size() >= MaxPendingChecks) {
            ++m_droppedChecks;
            return;
        }
        m_checks.push_back(std::move(result));
    }
    m_wake.notify_one();
}

void PoolRecorder::Run() {
    for (;;) {
        std::vector<Harvest> harvests;
        std::vector<Check::CheckResult> checks;
        std::size_t dropped = 0;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // The predicate covers spurious wakeups and a notify that arrived before this wait
            // began.
            m_wake.wait(hold, [this] { return m_closing || !m_harvests.empty() || !m_checks.empty(); });
            // When m_closing is set but work is still queued, the loop records it first and
            // returns on a later round.
            if (m_harvests.empty() && m_checks.empty()) {
                return;  // closing, and nothing left to record
            }
            // Whatever arrived meanwhile goes in together: results that come one by one from the
            // checker are recorded in few transactions.
            harvests.swap(m_harvests);
            // The swaps empty the shared queues, so callers can keep queueing while this round
            // records without holding the lock.
            checks.swap(m_checks);
            // This takes the dropped count and resets m_droppedChecks to zero in one step.
            std::swap(dropped, m_droppedChecks);
        }
        // In each round, harvests are recorded before the round's checks.
        for (Harvest& harvest : harvests) {
            Record(std::move(harvest));
        }
        // A round with only a dropped count still goes to Record, so the loss is reported.
        if (!checks.empty() || dropped > 0) {
            Record(std::move(checks), dropped);
        }
    }
}

Pool::PoolStore* PoolRecorder::Store(const std::string& lost) {
    // The store opens lazily, and it opens again after a failure has reset it.
    if (!m_store) {
        std::string error;
        m_store = Pool::PoolStore::Open(m_file, Pool::OpenMode::Create, error);
        if (!m_store) {
            Fail(error, lost);
        }
    }
    return m_store.get();
}

void PoolRecorder::Record(Harvest harvest) {
    const auto proxies = [](std::size_t count) {
        return ::Store::CountOf(static_cast<std::int64_t>(count), "proxy was", "proxies were");
    };
    // The lost text is built on every call, but Store uses it only if opening fails.
    Pool::PoolStore* store = Store("The harvest's " + proxies(harvest.items.Size()) +
                                   " not recorded in the pool; the list is complete and can be saved.");
    if (store == nullptr) {
        return;
    }
    HarvestRecorded recorded;
    recorded.harvest = harvest.number;
    recorded.report = store->RecordHarvest(harvest.items, Pool::Now());
    const std::int64_t harvestId = recorded.report.harvestId;
    const Pool::SqlStatus read =
        store->FirstSeen(harvest.items, [&](std::string_view address, Pool::UnixTime firstSeen, std::int64_t first) {
            // When harvestId is 0, no address is marked new, even when its first harvest id is
            // also 0.
            recorded.seen.emplace(address, Sighting{firstSeen, harvestId != 0 && first == harvestId});
        });
    std::string reason, lost;
    // A recording error takes precedence over a failed read-back; only one reason is reported.
    if (!recorded.report.error.empty()) {
        reason = recorded.report.error;
        lost = std::to_string(recorded.report.notRecorded) + " of " + proxies(harvest.items.Size()) +
               " not recorded in the pool; the list is complete and can be saved.";
    } else if (!read.Ok()) {
        reason = m_file.string() + ": " + read.message;
        lost = "The harvest was recorded, but the first-seen times could not be read back.";
    }
    // The window gets the harvest's result even on failure, with whatever sightings were read.
    m_onHarvest(std::move(recorded));
    if (!reason.empty()) {
        // A store that failed is opened afresh next time (a disk with room again, a file fixed).
        m_store.reset();
        Fail(reason, lost);
    } else {
        // Success clears the last reason, so a failure that recurs later is reported again.
        m_lastError.clear();
    }
}

void PoolRecorder::Record(std::vector<Check::CheckResult> results, std::size_t dropped) {
    const auto checkResults = [](std::size_t count) {
        return ::Store::CountOf(static_cast<std::int64_t>(count), "check result was", "check results were");
    };
    const std::string lost = checkResults(results.size()) + " not recorded in the pool.";
    // A round with only dropped results does not open the store.
    Pool::PoolStore* store = results.empty() ? nullptr : Store(lost);
    if (store != nullptr) {
        std::vector<Pool::CheckRecord> records;
        records.reserve(results.size());
        const Pool::UnixTime now = Pool::Now();
        for (Check::CheckResult& result : results) {
            // Every record in a batch gets the same timestamp.
            records.push_back({std::move(result), now, false});
        }
        if (const Pool::SqlStatus status = store->RecordChecks(records); !status.Ok()) {
            m_store.reset();
            Fail(m_file.string() + ": " + status.message, lost);
            return;
        }
        m_lastError.clear();
    }
    // The dropped count is reported even when there were no results or the store could not be
    // opened.
    if (dropped > 0) {
        Fail(m_file.string() + ": the pool did not keep up with the check",
             checkResults(dropped) + " not recorded in the pool.");
    }
}

void PoolRecorder::Fail(const std::string& reason, const std::string& lost) {
    // The same failure again (every batch of a check against a broken file) is said once.
    if (reason == m_lastError) {
        return;
    }
    m_lastError = reason;
    m_onError(reason + "\n" + lost);
}

}  // namespace App
