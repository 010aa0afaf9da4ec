// The pool under faults, each in a child process: killed mid-recording, a file-size limit as a
// full disk, a file the process may not write, two processes writing one file at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "pool/pool_store.h"
#include "pool_fixture.h"

namespace {

using PoolTest::Items;
using PoolTest::PoolFolder;
using namespace std::chrono_literals;

// Runs body in a child process; its return value is the exit status. Nothing of the test
// framework runs in the child.
pid_t StartChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

int WaitChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string IntegrityCheck(const std::filesystem::path& file) {
    Pool::Database db;
    if (!db.Open(file, false, false).Ok()) {
        return "cannot open";
    }
    Pool::Statement check;
    if (!db.Prepare("PRAGMA integrity_check", check).Ok() || check.Step() != SQLITE_ROW) {
        return "cannot check";
    }
    return std::string(check.Text(0));
}

std::int64_t Count(Pool::PoolStore& store, const char* sql) {
    return store.Db().QueryInt(sql).value_or(-1);
}

TEST_F(PoolFolder, KilledMidRecordingTheFileStaysWholeAndKeepsWholeBatches) {
    const auto file = File();
    const auto items = Items(1'000'000, "big list");
    const pid_t child = StartChild([&] {
        std::string error;
        auto store = Pool::PoolStore::Open(file, Pool::OpenMode::Create, error);
        return store && store->RecordHarvest(items, 1'800'000'000).error.empty() ? 0 : 1;
    });
    // Killed once some batches are in: the write-ahead log has grown (bounded wait).
    const auto wal = std::filesystem::path(file.string() + "-wal");
    for (int i = 0; i < 1000; ++i) {
        std::error_code ignored;
        if (std::filesystem::file_size(wal, ignored) > (4u << 20) && !ignored) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    ASSERT_EQ(WaitChild(child), 128 + SIGKILL) << "the recording ended before it was killed";

    EXPECT_EQ(IntegrityCheck(file), "ok");
    auto store = OpenPool(file);
    ASSERT_TRUE(store);
    const std::int64_t kept = Count(*store, "SELECT count(*) FROM proxy");
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 1'000'000);
    EXPECT_EQ(kept % 10'000, 0) << "only whole batches are kept";
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM proxy_source"), kept);
    // The next harvest goes on from there.
    EXPECT_TRUE(store->RecordHarvest(Items(10, "next"), 1'800'000'100).error.empty());
}

TEST_F(PoolFolder, AFullDiskIsReportedAndLosesOnlyWhatDidNotFit) {
    const auto file = File();
    const auto report = File("report.txt");
    const pid_t child = StartChild([&] {
        // The disk is full at 2 MB: writes past it fail (EFBIG) instead of killing the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{2u << 20, 2u << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        auto store = Pool::PoolStore::Open(file, Pool::OpenMode::Create, error);
        if (!store) {
            std::ofstream(report) << "open: " << error;
            return 2;
        }
        const Pool::RecordReport recorded = store->RecordHarvest(Items(100'000, "list"), 1'800'000'000);
        std::ofstream(report) << recorded.recorded << ' ' << recorded.notRecorded << '\n' << recorded.error;
        return 0;
    });
    ASSERT_EQ(WaitChild(child), 0) << Slurp(report);
    std::ifstream in(report);
    std::size_t recorded = 0, notRecorded = 0;
    std::string error;
    in >> recorded >> notRecorded;
    std::getline(in >> std::ws, error);
    EXPECT_EQ(recorded + notRecorded, 100'000u);
    EXPECT_GT(notRecorded, 0u);
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;

    EXPECT_EQ(IntegrityCheck(file), "ok");
    auto store = OpenPool(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM proxy"), static_cast<std::int64_t>(recorded));
}

// A read-only file of this version, one of the previous version that cannot be upgraded while
// read-only, and a pool in a folder the reader may not write: there the write-ahead log's index
// file cannot be made, so the pool, which no writer has open, is read as immutable.
TEST_F(PoolFolder, AReadOnlyPoolIsReadAndEveryWriteSaysWhy) {
    using std::filesystem::perms;
    struct Case {
        const char* name;
        bool previousVersion;
        perms folder;
    };
    const Case cases[] = {
        {"this version", false, perms::all},
        {"version 2", true, perms::all},
        {"read-only folder", false,
         perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec | perms::others_read |
             perms::others_exec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::permissions(m_dir, perms::owner_all);
        const auto file = File(std::string(c.name) + ".sqlite");
        {
            auto store = OpenPool(file);
            ASSERT_TRUE(store);
            ASSERT_TRUE(store->RecordHarvest(Items(3, "list"), 1'800'000'000).error.empty());
            if (c.previousVersion) {
                ASSERT_TRUE(
                    store->Db()
                        .Execute("DROP INDEX proxy_working; CREATE INDEX proxy_alive ON proxy(alive, latency_ms);"
                                 "UPDATE harvora_schema SET version = 2")
                        .Ok());
            }
        }
        ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal")) << "no writer has it open";
        std::filesystem::permissions(file, perms::owner_read | perms::group_read | perms::others_read);
        // Written by the child, which may not make a file in a read-only folder.
        const auto report = File(std::string(c.name) + ".report");
        std::ofstream(report).close();
        std::filesystem::permissions(report, perms::all);
        std::filesystem::permissions(m_dir, c.folder);
        const pid_t child = StartChild([&] {
            // Permissions do not bind root: the child gives up root first, as a normal user runs.
            if (::geteuid() == 0) {
                const passwd* nobody = ::getpwnam("nobody");
                if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                    return 3;
                }
            }
            std::string error;
            auto store = Pool::PoolStore::Open(file, Pool::OpenMode::MustExist, error);
            if (!store) {
                std::ofstream(report) << "open: " << error;
                return 2;
            }
            std::int64_t listed = 0;
            const Pool::SqlStatus status = store->List({}, 1'800'000'000, [&](const Pool::ProxyRowView&) {
                ++listed;
                return true;
            });
            Pool::PoolStats stats;
            const bool counted = store->Stats(stats).Ok();
            const Pool::RecordReport recorded = store->RecordHarvest(Items(5, "list"), 1'800'000'100);
            std::ofstream(report) << listed << ' ' << status.Ok() << ' ' << (counted ? stats.total : -1) << ' '
                                  << recorded.notRecorded << '\n'
                                  << status.message << recorded.error;
            return 0;
        });
        ASSERT_EQ(WaitChild(child), 0) << Slurp(report);
        std::ifstream in(report);
        std::int64_t listed = 0, total = 0, notRecorded = 0;
        bool listOk = false;
        std::string error;
        in >> listed >> listOk >> total >> notRecorded;
        std::getline(in >> std::ws, error);
        EXPECT_EQ(listed, 3);
        EXPECT_TRUE(listOk) << error;
        EXPECT_EQ(total, 3);
        EXPECT_EQ(notRecorded, 5);
        EXPECT_NE(error.find("readonly"), std::string::npos) << error;
    }
}

TEST_F(PoolFolder, TwoProcessesWriteOneFileTogether) {
    const auto file = File();
    { ASSERT_TRUE(OpenPool(file)); }
    constexpr int Harvests = 5;
    constexpr std::size_t PerHarvest = 20'000;
    auto writer = [&](std::size_t first, const char* source) {
        return StartChild([&, first, source] {
            std::string error;
            auto store = Pool::PoolStore::Open(file, Pool::OpenMode::Create, error);
            if (!store) {
                return 2;
            }
            for (int i = 0; i < Harvests; ++i) {
                const auto report = store->RecordHarvest(Items(PerHarvest, source, first), 1'800'000'000 + i);
                if (!report.error.empty()) {
                    return 1;
                }
                // A reader in between, as serve would be.
                if (!store->List({}, 0, [](const Pool::ProxyRowView&) { return false; }).Ok()) {
                    return 4;
                }
            }
            return 0;
        });
    };
    const pid_t one = writer(0, "one");
    const pid_t two = writer(PerHarvest, "two");
    EXPECT_EQ(WaitChild(one), 0);
    EXPECT_EQ(WaitChild(two), 0);
    auto store = OpenPool(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM proxy"), 2 * static_cast<std::int64_t>(PerHarvest));
    EXPECT_EQ(Count(*store, "SELECT count(*) FROM harvest"), 2 * Harvests);
    EXPECT_EQ(Count(*store, "SELECT min(times_seen) FROM proxy"), Harvests);
}

}  // namespace
