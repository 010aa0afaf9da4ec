// The working set's snapshot: served while a new one loads, reloaded when old or changed, kept
// when a load fails; and the read connections it and the routes borrow.
#include "serve/working_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "pool_fixture.h"
#include "serve/pool_readers.h"

namespace {

// A loader whose loads are numbered (load n holds one proxy, "load n"), can be held at a gate,
// and can be made to fail.
class CountingLoader {
public:
    // The lambda captures this, so the loader must outlive the snapshot that calls it. Each call
    // counts itself and wakes AwaitLoad before it waits at the gate, so a load held shut still
    // shows as begun.
    Serve::WorkingSnapshot::Loader Function() {
        return [this](std::vector<Serve::WorkingProxy>& working) {
            std::unique_lock lock(m_lock);
            // The number is taken before the gate and before the failure check, so failed loads
            // use numbers too. When load 1 fails, the next good one is "load 2".
            const int load = ++m_loads;
            m_changed.notify_all();
            // The wait releases m_lock while it blocks, so Gate and Fail can still run. Gate's
            // notify_all on this same variable wakes it.
            m_changed.wait(lock, [&] { return m_open; });
            if (m_fail) {
                return Pool::SqlStatus{SQLITE_IOERR, "disk I/O error"};
            }
            // One proxy named after its load, so any pick shows which load made the snapshot being
            // served.
            working.push_back({"load " + std::to_string(load), 10});
            return Pool::SqlStatus{};
        };
    }
    void Gate(bool open) {
        std::lock_guard lock(m_lock);
        m_open = open;
        m_changed.notify_all();
    }
    void Fail(bool fail) {
        std::lock_guard lock(m_lock);
        m_fail = fail;
    }
    // Waits until the loader has begun its load number n.
    void AwaitLoad(int n) {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_loads >= n; });
    }
    int Loads() {
        std::lock_guard lock(m_lock);
        return m_loads;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_loads = 0;
    // The gate starts open, so loads run straight through unless a test closes it.
    bool m_open = true;
    bool m_fail = false;
};

// Folds both outcomes into one string: the address picked at 0.5, or "error: " followed by what
// Get wrote into error.
std::string Picked(Serve::WorkingSnapshot& snapshot) {
    std::string error;
    const auto picks = snapshot.Get(error);
    return picks ? picks->Pick(0.5).address : "error: " + error;
}

TEST(WorkingSnapshot, ThePreviousSnapshotServesWhileANewOneLoads) {
    CountingLoader loader;
    // With a maximum age of one hour, only Changed and Refresh can start a reload during this
    // test.
    Serve::WorkingSnapshot snapshot(loader.Function(), std::chrono::hours(1));
    EXPECT_EQ(Picked(snapshot), "load 1") << "the first pick waits for the first load";
    EXPECT_EQ(Picked(snapshot), "load 1") << "young and unchanged: no reload";
    EXPECT_EQ(loader.Loads(), 1);

    // The gate is closed before Changed, so the reload it starts stays held at load 2.
    loader.Gate(false);
    snapshot.Changed();
    EXPECT_EQ(Picked(snapshot), "load 1") << "the pool changed: a reload starts, the old one answers";
    // Waits until load 2 is really running, so the picks below prove that picking does not wait
    // for a held load.
    loader.AwaitLoad(2);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Picked(snapshot), "load 1") << "no wait while load 2 is held";
    }
    EXPECT_EQ(loader.Loads(), 2) << "one reload at a time";

    // A refresh asked for while load 2 runs waits for a load that begins after it.
    std::thread refresher([&] { snapshot.Refresh(); });
    loader.Gate(true);
    refresher.join();
    EXPECT_EQ(Picked(snapshot), "load 3");
}

TEST(WorkingSnapshot, AFailedLoadKeepsTheLastGoodOne) {
    CountingLoader loader;
    loader.Fail(true);
    Serve::WorkingSnapshot snapshot(loader.Function(), std::chrono::hours(1));
    EXPECT_EQ(Picked(snapshot), "error: disk I/O error");
    loader.Fail(false);
    EXPECT_EQ(Picked(snapshot), "load 2") << "with nothing to serve, the next pick tries again";
    loader.Fail(true);
    // Load 3 fails here, and the snapshot of load 2 goes on answering. The next Refresh makes load
    // 4.
    snapshot.Refresh();
    EXPECT_EQ(Picked(snapshot), "load 2");
    loader.Fail(false);
    snapshot.Refresh();
    EXPECT_EQ(Picked(snapshot), "load 4");
}

// For ThreadSanitizer: pickers, changes and refreshes at once, every snapshot old at once.
TEST(WorkingSnapshot, PicksChangesAndRefreshesTogether) {
    CountingLoader loader;
    // A maximum age of zero makes every snapshot old as soon as it is made, so any pick may start
    // a reload.
    Serve::WorkingSnapshot snapshot(loader.Function(), std::chrono::milliseconds(0));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // rfind at position 0 is a prefix test. Any error string or other answer counts as
                // bad.
                if (Picked(snapshot).rfind("load ", 0) != 0) {
                    ++bad;
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
            snapshot.Changed();
            snapshot.Refresh();
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(bad.load(), 0);
}

class PoolReadersTest : public PoolTest::PoolFolder {};

TEST_F(PoolReadersTest, EachBorrowerHasAConnectionOfItsOwnAndTheNextWaits) {
    ASSERT_TRUE(OpenPool(File()));
    std::string error;
    // Two connections, so a third borrower must wait.
    const auto readers = Serve::PoolReaders::Open(File(), 2, error);
    ASSERT_TRUE(readers) << error;
    std::atomic<bool> third{false};
    std::thread waiter;
    {
        const auto first = readers->Borrow();
        const auto second = readers->Borrow();
        // Different addresses show the two leases are separate connections.
        EXPECT_NE(&*first, &*second);
        Pool::PoolStats stats;
        EXPECT_TRUE(first->Stats(stats).Ok());
        EXPECT_TRUE(second->Stats(stats).Ok());
        // This borrower should block until a lease comes back; the lease is dropped as soon as the
        // flag is set.
        waiter = std::thread([&] {
            const auto lease = readers->Borrow();
            third = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(third.load()) << "both are lent";
    }
    // The join returns only after first and second went out of scope and gave a connection back to
    // the waiter.
    waiter.join();
    EXPECT_TRUE(third.load());
    // Opening a file that does not exist fails and explains why in error.
    EXPECT_FALSE(Serve::PoolReaders::Open(File("missing.sqlite"), 2, error));
    EXPECT_NE(error.find("no pool here yet"), std::string::npos) << error;
}

}  // namespace
