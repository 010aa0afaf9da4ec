// harvora-cli with the proxy pool: a demo harvest recorded twice (nothing new the second time),
// pool list and pool stats over it, and files at --db that the pool must refuse.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pool/pool_store.h"
#include "run_process.h"
#include "testweb/check_demo.h"

namespace {

using CliTest::RunProcess;
using CliTest::Slurp;

const std::string Cli = HARVORA_CLI;

// Every harvest of this executable's tests (these and the others that use the default pool)
// records into a pool of its own, never the user's.
class PrivateDataHome : public testing::Environment {
public:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() / ("harvora-cli-data-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

private:
    std::filesystem::path m_dir;
};
// Registered during static initialisation. Google Test takes ownership of the environment, calls
// SetUp before the first test and TearDown after the last.
const auto* const privateDataHome = testing::AddGlobalTestEnvironment(new PrivateDataHome);

class CliPool : public testing::Test {
protected:
    void SetUp() override {
        // This relies on PrivateDataHome having set XDG_DATA_HOME already. Each test gets a folder
        // named after itself, so pools of different tests never meet. db is only a path; no file
        // is made here.
        m_dir = std::filesystem::path(std::getenv("XDG_DATA_HOME")) /
                testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_dir);
        db = (m_dir / "pool.sqlite").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
    std::string db;
};

TEST_F(CliPool, ASecondDemoHarvestFindsNothingNew) {
    const auto first = RunProcess({Cli, "find", "--demo", "--db", db, "-o", (m_dir / "list.txt").string()});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto listed = RunProcess({Cli, "pool", "list", "--db", db, "--sort", "first-seen"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // pool list prints one proxy per line, so the newline count is the pool's size. More than a
    // thousand shows the demo harvest was recorded.
    const std::size_t count = std::count(listed.out.begin(), listed.out.end(), '\n');
    ASSERT_GT(count, 1000u);
    const std::string counted = std::to_string(count);
    // On an empty pool every recorded proxy is new, so the same count appears twice and none is
    // seen before.
    EXPECT_NE(first.err.find("Pool: " + counted + " recorded, " + counted + " new, 0 seen before"), std::string::npos)
        << first.err;

    // With -q standard error stays empty, yet this harvest still adds to times_seen and to the
    // harvest count checked below.
    const auto second = RunProcess({Cli, "find", "--demo", "--db", db, "-q"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    // This third harvest finds every proxy already in the pool.
    const auto again = RunProcess({Cli, "find", "--demo", "--db", db, "-o", (m_dir / "list2.txt").string()});
    EXPECT_NE(again.err.find("Pool: " + counted + " recorded, 0 new, " + counted + " seen before"), std::string::npos)
        << again.err;
    EXPECT_EQ(RunProcess({Cli, "pool", "list", "--db", db, "--new"}).out, "");

    const auto json = RunProcess({Cli, "pool", "list", "--db", db, "--format", "json", "--limit", "5"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto rows = nlohmann::json::parse(json.out);
    ASSERT_EQ(rows.size(), 5u);
    // All three harvests recorded the same proxies, so a row was seen 3 times. Nothing has checked
    // them, hence "unchecked".
    EXPECT_EQ(rows[0]["times_seen"], 3);
    EXPECT_EQ(rows[0]["state"], "unchecked");

    const auto stats = RunProcess({Cli, "pool", "stats", "--db", db, "--format", "json"});
    ASSERT_EQ(stats.status, 0) << stats.err;
    const auto parsed = nlohmann::json::parse(stats.out);
    EXPECT_EQ(parsed["total"], count);
    EXPECT_EQ(parsed["harvests"], 3);
    // A --no-db harvest leaves this pool alone, so its harvest count stays 3.
    EXPECT_EQ(RunProcess({Cli, "find", "--demo", "--no-db", "-q"}).status, 0);
    EXPECT_EQ(nlohmann::json::parse(RunProcess({Cli, "pool", "stats", "--db", db, "--format", "json"}).out)["harvests"],
              3);
}

TEST_F(CliPool, ChecksAreRecordedAndRecheckedOnSchedule) {
    const auto checked = RunProcess({Cli, "check", "--demo", "--db", db});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.err.find("check results recorded"), std::string::npos) << checked.err;
    const auto alive = RunProcess({Cli, "pool", "list", "--db", db, "--alive", "--format", "json"});
    ASSERT_EQ(alive.status, 0) << alive.err;
    const auto rows = nlohmann::json::parse(alive.out);
    ASSERT_FALSE(rows.empty());
    // The working ones of check's own output, fastest first, all in the pool's working set.
    std::size_t listed = std::count(checked.out.begin(), checked.out.end(), '\n');
    EXPECT_EQ(rows.size(), listed);
    for (const auto& row : rows) {
        EXPECT_EQ(row["state"], "working");
        EXPECT_EQ(row["outcome"], "working");
        EXPECT_FALSE(row["latency_ms"].is_null());
        EXPECT_NE(checked.out.find(row["address"].get<std::string>()), std::string::npos);
    }
    const auto stats = nlohmann::json::parse(RunProcess({Cli, "pool", "stats", "--db", db, "--format", "json"}).out);
    // The demo also holds proxies that fail, so their state is recorded too.
    EXPECT_GT(stats["by_state"]["failing"].get<int>(), 0);
    EXPECT_EQ(stats["by_state"]["working"].get<std::size_t>(), listed);

    // Everything was checked just now: nothing is due before half an hour.
    const auto recheck = RunProcess({Cli, "pool", "recheck", "--demo", "--db", db});
    EXPECT_EQ(recheck.status, 0) << recheck.err;
    EXPECT_NE(recheck.err.find("Nothing in the pool is due"), std::string::npos) << recheck.err;
    // check with --no-db runs and ends with 0 without any pool.
    EXPECT_EQ(RunProcess({Cli, "check", "--demo", "--no-db", "-q"}).status, 0);
}

TEST_F(CliPool, BadFiltersAndMissingPoolsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // The file at db is never created in this test. The first three cases read a missing pool and
    // are refused with 1. The next four are bad arguments, refused with 2, so argument errors are
    // reported ahead of the missing pool.
    const Case cases[] = {
        {{"pool", "list", "--db", db}, 1, "no pool here yet"},
        {{"pool", "stats", "--db", db}, 1, "no pool here yet"},
        {{"pool", "recheck", "--demo", "--db", db}, 1, "no pool here yet"},
        {{"pool", "list", "--db", db, "--anonymity", "secret"}, 2, "bad value for anonymity"},
        {{"pool", "list", "--db", db, "--seen-within", "soon"}, 2, "bad value for seen-within"},
        {{"pool", "list", "--db", db, "--format", "xml"}, 2, "txt, csv or json"},
        {{"find", "--demo", "--db", db, "--no-db"}, 2, "contradict"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{Cli};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = RunProcess(args);
        // c.args[1] names the subcommand, or the option, in a failure message.
        EXPECT_EQ(result.status, c.status) << c.args[1];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // No refused command leaves a pool file behind.
    EXPECT_FALSE(std::filesystem::exists(db));
}

TEST_F(CliPool, AFileThatIsNotAPoolLosesNeitherItselfNorTheHarvest) {
    // The file holds text, not a database. The harvest must still reach Finished and save its
    // list, end with 1, and leave the file byte for byte as it was.
    std::ofstream(db) << "my notes, not a database\n" << std::string(4096, '.');
    const std::string before = Slurp(db);
    const auto list = m_dir / "list.txt";
    const auto result = RunProcess({Cli, "find", "--demo", "--db", db, "-o", list.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("not a Harvora pool"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("proxies were not recorded"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Finished"), std::string::npos);
    EXPECT_GT(std::filesystem::file_size(list), 10000u) << "the list is saved all the same";
    EXPECT_EQ(Slurp(db), before);
}

TEST_F(CliPool, ServeAnswersOnLoopbackAndEndsOnCtrlC) {
    ASSERT_EQ(RunProcess({Cli, "find", "--demo", "--db", db, "-q"}).status, 0);
    // A port of this process's own, on an address of the test's own.
    const int port = 20000 + ::getpid() % 20000;
    int health = 0;
    std::string listed;
    std::thread client([&] {
        httplib::Client http("127.0.0.7", port);
        http.set_connection_timeout(1, 0);
        // Up to 40 tries, 100 ms apart, while serve starts. health stays 0 until an answer
        // arrives, and that answer ends the loop. The client thread's writes are read only after
        // join.
        for (int attempt = 0; attempt < 40 && health == 0; ++attempt) {
            if (const auto res = http.Get("/health")) {
                health = res->status;
                listed = http.Get("/proxies?limit=3")->body;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
    const auto served = RunProcess({Cli, "serve", "--db", db, "--listen", "127.0.0.7:" + std::to_string(port)}, "",
                                   std::chrono::milliseconds(4000));
    client.join();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_NE(served.err.find("Serving " + db + " on http://127.0.0.7:" + std::to_string(port)), std::string::npos)
        << served.err;
    EXPECT_EQ(health, 200);
    // limit=3 asks for three proxies, one per line.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3);
    EXPECT_LT(served.afterInterrupt, std::chrono::seconds(3)) << "bounded only to catch a hang";

    const auto open = RunProcess({Cli, "serve", "--db", db, "--listen", "0.0.0.0:" + std::to_string(port)});
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("give --token"), std::string::npos) << open.err;
}

// Proxies the pool holds but never checked: all due at once. One private address among them, which
// the checker skips (the demo's proxies are reached through its redirect, without --allow-private).
constexpr const char* PrivateAddress = "10.1.2.3:8080";
void RecordUnchecked(const std::string& db) {
    // The private address is recorded first, ahead of the sample list.
    std::vector<Pool::HarvestItem> items{{PrivateAddress, "http", {"catalogue"}}};
    std::istringstream list(TestWeb::CheckDemo::SampleList());
    for (std::string line; std::getline(list, line);) {
        items.push_back({line, "http", {"catalogue"}});
    }
    std::string error;
    // Create makes the file. The harvest is stamped with the current time, and every row starts
    // unchecked.
    auto store = Pool::PoolStore::Open(db, Pool::OpenMode::Create, error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->RecordHarvest(items, Pool::Now()).error, "");
}

TEST_F(CliPool, ServeRechecksWhatIsDueAndKeepsAnswering) {
    RecordUnchecked(db);
    // Same formula as the Ctrl-C test. Google Test runs the tests of this process one after
    // another, so each serve has ended before the next takes the port.
    const int port = 20000 + ::getpid() % 20000;
    std::atomic<bool> rechecked{false};
    int health = 0;
    std::thread client([&] {
        httplib::Client http("127.0.0.8", port);
        http.set_connection_timeout(1, 0);
        // Bounded: the demo's proxies answer within seconds; 300 tries only catch a hang.
        for (int attempt = 0; attempt < 300 && !rechecked.load(); ++attempt) {
            if (const auto res = http.Get("/health")) {
                health = res->status;
            }
            if (const auto res = http.Get("/stats"); res && res->status == 200) {
                const auto stats = nlohmann::json::parse(res->body);
                // The test counts as done once some proxy works and no row is left unchecked,
                // which means a recheck pass has covered the whole pool.
                rechecked.store(stats["by_state"].value("working", 0) > 0 && !stats["by_state"].contains("unchecked"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Set even when the stats never showed it, so the stop callback below ends serve and the
        // assertions report what went wrong.
        rechecked.store(true);  // ends the serve either way
    });
    // --recheck-every 2s makes the first pass come within seconds. The callback is asked whether
    // to stop serve, and turns true once rechecked is set.
    const auto served = RunProcess(
        {Cli, "serve", "--demo", "--db", db, "--listen", "127.0.0.8:" + std::to_string(port), "--recheck-every", "2s"},
        "", std::chrono::milliseconds(0), CliTest::Output::Collected, [&] { return rechecked.load(); });
    client.join();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(health, 200);
    // The pass summary ends with exactly one skipped proxy: PrivateAddress.
    EXPECT_NE(served.err.find(" working, 1 skipped\n"), std::string::npos) << served.err;
    EXPECT_NE(served.err.find("serve: stopped"), std::string::npos) << served.err;

    std::string error;
    // MustExist reopens the file serve wrote without creating a new one.
    auto store = Pool::PoolStore::Open(db, Pool::OpenMode::MustExist, error);
    ASSERT_TRUE(store) << error;
    Pool::PoolStats stats;
    ASSERT_TRUE(store->Stats(stats).Ok());
    EXPECT_GT(stats.byState["working"], 0);
    EXPECT_GT(stats.byState["failing"], 0);
    EXPECT_EQ(stats.byState.count("unchecked"), 0u);
    EXPECT_EQ(stats.byState["skipped"], 1);

    // A duration that does not parse is refused with 2.
    const auto bad = RunProcess({Cli, "serve", "--db", db, "--recheck-every", "soon"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad --recheck-every"), std::string::npos) << bad.err;
}

// The token from the environment or a private file works as --token's does; a file other users
// can read is refused before anything listens.
TEST_F(CliPool, ServeTakesItsTokenFromAFileOrTheEnvironment) {
    const std::string tokenFile = (m_dir / "token").string();
    std::ofstream(tokenFile) << "s3cret-from-file\n";
    // The token file is readable and writable by its owner only (600), which serve accepts.
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The +1 keeps this port apart from the tests that use getpid() % 20000, since the two results
    // always differ.
    const int port = 20000 + (::getpid() + 1) % 20000;
    const std::string listen = "127.0.0.9:" + std::to_string(port);

    struct Case {
        std::string name;
        std::vector<std::string> extra;
        const char* environment;
        std::string token;
    };
    // The last case gives both sources, and --token wins over the environment.
    const std::vector<Case> cases = {
        {"--token-file", {"--token-file", tokenFile}, nullptr, "s3cret-from-file"},
        {"HARVORA_TOKEN", {}, "s3cret-from-env", "s3cret-from-env"},
        {"--token over HARVORA_TOKEN", {"--token", "s3cret-given"}, "s3cret-from-env", "s3cret-given"},
    };
    for (const Case& each : cases) {
        // The variable is set or cleared in this process before each serve starts, so each case
        // sees only its own token.
        if (each.environment != nullptr) {
            ::setenv("HARVORA_TOKEN", each.environment, 1);
        } else {
            ::unsetenv("HARVORA_TOKEN");
        }
        std::atomic<bool> done{false};
        int without = 0, with = 0;
        std::thread client([&] {
            httplib::Client http("127.0.0.9", port);
            http.set_connection_timeout(1, 0);
            for (int attempt = 0; attempt < 50 && with == 0; ++attempt) {
                if (const auto res = http.Get("/health")) {
                    without = res->status;
                    // Without a header the answer must be 401; with the case's bearer token it
                    // must be 200. The loop ends once a 200 is set.
                    with = http.Get("/health", {{"Authorization", "Bearer " + each.token}})->status;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            done.store(true);
        });
        std::vector<std::string> args = {Cli, "serve", "--db", db, "--listen", listen};
        args.insert(args.end(), each.extra.begin(), each.extra.end());
        // serve runs until the client thread sets done.
        const auto served =
            RunProcess(args, "", std::chrono::milliseconds(0), CliTest::Output::Collected, [&] { return done.load(); });
        client.join();
        EXPECT_EQ(served.status, 0) << each.name << ": " << served.err;
        EXPECT_EQ(without, 401) << each.name;
        EXPECT_EQ(with, 200) << each.name;
    }
    ::unsetenv("HARVORA_TOKEN");

    // Adding read for group and others makes the file readable by other users.
    std::filesystem::permissions(tokenFile, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    const auto open = RunProcess({Cli, "serve", "--db", db, "--listen", listen, "--token-file", tokenFile});
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("chmod 600"), std::string::npos) << open.err;
    EXPECT_EQ(open.err.find("Serving"), std::string::npos) << open.err;
}

// Another process writing the pool, as a script or another program beside Harvora would: one
// transaction after the other, each holding the write lock for 20 ms of work, with no pause
// between (and no checkpoint of its own, which would leave the lock free a while); when the file is
// busy it tries again a millisecond later. It ends when told (SIGTERM) or after a minute, and exits
// 0 when it committed along the way.
pid_t StartBackToBackWriter(const std::string& db) {
    const pid_t pid = ::fork();
    // In the parent, fork returns the child's pid. The child runs the writer loop below and ends
    // with _exit, never returning into Google Test.
    if (pid != 0) {
        return pid;
    }
    // The variable is static so the capture-less lambda, usable as a signal handler, can reach it.
    // volatile sig_atomic_t is the type a handler may write.
    static volatile std::sig_atomic_t stop = 0;
    ::signal(SIGTERM, [](int) { stop = 1; });
    Pool::Database writer;
    // Exit status 2 means the writer could not open the pool or make its table, and never wrote.
    if (!writer.Open(db, false, false).Ok() ||
        !writer.Execute("PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 0").Ok() ||
        !writer.Execute("CREATE TABLE IF NOT EXISTS other_writer(n INTEGER)").Ok()) {
        ::_exit(2);
    }
    int commits = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (stop == 0 && std::chrono::steady_clock::now() < deadline) {
        // BEGIN IMMEDIATE takes the write lock at once, so the 20 ms sleep is spent holding it.
        // While the pool is busy the BEGIN fails and the else branch runs.
        if (writer.Execute("BEGIN IMMEDIATE; INSERT INTO other_writer VALUES(1)").Ok()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            commits += writer.Execute("COMMIT").Ok() ? 1 : 0;
        } else {
            (void)writer.Execute("ROLLBACK");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ::_exit(commits > 0 ? 0 : 1);
}

int StopWriter(pid_t writer) {
    ::kill(writer, SIGTERM);
    int status = 0;
    ::waitpid(writer, &status, 0);
    // A writer killed by a signal gives 128 plus the signal number. For SIGTERM, signal 15, that
    // is 143, never the expected 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::int64_t CountRows(const std::string& db, const char* sql) {
    std::string error;
    auto store = Pool::PoolStore::Open(db, Pool::OpenMode::MustExist, error);
    EXPECT_TRUE(store) << error;
    // -1 when the pool cannot be opened or the query gives no value, so the count checks fail.
    return store ? store->Db().QueryInt(sql).value_or(-1) : -1;
}

TEST_F(CliPool, AHarvestIsRecordedWhileAnotherProcessWritesBackToBack) {
    RecordUnchecked(db);
    const pid_t writer = StartBackToBackWriter(db);
    const auto found = RunProcess({Cli, "find", "--demo", "--db", db, "-q"});
    EXPECT_EQ(StopWriter(writer), 0) << "the other process wrote too";
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.err, "");
    // RecordUnchecked made harvest 1, so this find is harvest 2. More than a thousand proxies
    // carrying it shows the harvest was written beside the writer.
    EXPECT_EQ(CountRows(db, "SELECT count(*) FROM harvest"), 2);
    EXPECT_GT(CountRows(db, "SELECT count(*) FROM proxy WHERE last_harvest = 2"), 1000);
}

TEST_F(CliPool, ServeRecordsAReportWhileAnotherProcessWritesBackToBack) {
    RecordUnchecked(db);
    std::string address;
    // The first line of the sample list, with leading whitespace skipped, names a proxy the pool
    // holds.
    std::getline(std::istringstream(TestWeb::CheckDemo::SampleList()) >> std::ws, address);
    // The +2 keeps this port apart from the other serve tests' ports.
    const int port = 20000 + (::getpid() + 2) % 20000;
    const pid_t writer = StartBackToBackWriter(db);
    std::atomic<bool> done{false};
    int reported = 0;
    std::string answer;
    std::thread client([&] {
        httplib::Client http("127.0.0.10", port);
        http.set_connection_timeout(1, 0);
        // Longer than every wait of the store: a hang shows as no answer, a lost report as 503.
        http.set_read_timeout(90, 0);
        for (int attempt = 0; attempt < 40 && reported == 0; ++attempt) {
            if (http.Get("/health")) {
                // A bad report is a write to the pool. It has to get the lock between the writer's
                // back-to-back transactions.
                const auto res = http.Post("/proxies/" + address + "/bad", "", "text/plain");
                reported = res ? res->status : -1;
                answer = res ? res->body : "no answer";
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        done.store(true);
    });
    const auto served =
        RunProcess({Cli, "serve", "--db", db, "--listen", "127.0.0.10:" + std::to_string(port)}, "",
                   std::chrono::milliseconds(0), CliTest::Output::Collected, [&] { return done.load(); });
    client.join();
    EXPECT_EQ(StopWriter(writer), 0) << "the other process wrote too";
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(reported, 200) << answer;
    // Exactly one reported-bad row: the report was written once.
    EXPECT_EQ(CountRows(db, "SELECT count(*) FROM check_result WHERE outcome = 'reported-bad'"), 1);
}

// Tests run as root, whom permissions do not stop: the commands run as nobody, for whom the pool
// and its folder are read-only. The folder cannot take the index file a reader of a write-ahead
// log needs, so no writer can have the pool open.
TEST_F(CliPool, AReadOnlyPoolIsListedAndCounted) {
    RecordUnchecked(db);
    using std::filesystem::perms;
    const perms readOnly = perms::owner_read | perms::group_read | perms::others_read;
    std::filesystem::permissions(db, readOnly);
    // The pool file is read-only for everyone. The folder keeps execute, so files in it can be
    // opened but none created.
    std::filesystem::permissions(m_dir, readOnly | perms::owner_exec | perms::group_exec | perms::others_exec);
    // setpriv switches to user and group 65534 and drops supplementary groups before starting the
    // program.
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), Cli);
        args.insert(args.begin(), asNobody.begin(), asNobody.end());
        // --db goes after the subcommand's own arguments.
        args.insert(args.end(), {"--db", db});
        return RunProcess(args);
    };
    const auto listed = run({"pool", "list", "--limit", "3"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
    const auto stats = run({"pool", "stats", "--format", "json"});
    ASSERT_EQ(stats.status, 0) << stats.err;
    const auto all = run({"pool", "list"});
    EXPECT_GT(std::count(all.out.begin(), all.out.end(), '\n'), 3);
    // The total in stats must equal the number of lines the full list prints.
    EXPECT_EQ(nlohmann::json::parse(stats.out)["total"], std::count(all.out.begin(), all.out.end(), '\n'));
    // Restores the folder's permissions before TearDown removes it.
    std::filesystem::permissions(m_dir, perms::owner_all);
}

TEST_F(CliPool, PruneSaysWhatItRemoved) {
    {
        std::string error;
        auto store = Pool::PoolStore::Open(db, Pool::OpenMode::Create, error);
        ASSERT_TRUE(store) << error;
        auto items = [](int count, int net) {
            std::vector<Pool::HarvestItem> made;
            for (int i = 0; i < count; ++i) {
                made.push_back({"10." + std::to_string(net) + "." + std::to_string(i / 256) + "." +
                                    std::to_string(i % 256) + ":8080",
                                "http",
                                {"list"}});
            }
            return made;
        };
        // One harvest of 10 proxies a day ago, then one of 2000 proxies forty days ago.
        ASSERT_EQ(store->RecordHarvest(items(10, 1), Pool::Now() - 86400).error, "");
        ASSERT_EQ(store->RecordHarvest(items(2000, 2), Pool::Now() - 40 * 86400).error, "");
    }
    struct Case {
        std::string file;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // The cases run in order on one file. 60d removes nothing, since both harvests are younger.
    // The default then removes the 2000 forty-day-old proxies but keeps the day-old ones. A bad
    // duration ends with 2, a missing file with 1.
    const Case cases[] = {
        {db, {"--older-than", "60d"}, 0, "Removed 0 proxies"},
        {db, {}, 0, "Removed 2000 proxies"},
        {db, {"--older-than", "soon"}, 2, "bad --older-than 'soon'"},
        {(m_dir / "missing.sqlite").string(), {}, 1, "no pool here yet"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {Cli, "pool", "prune", "--db", c.file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto pruned = RunProcess(args);
        EXPECT_EQ(pruned.status, c.status) << pruned.err;
        // A message may go to either stream, so both are searched.
        EXPECT_NE((pruned.out + pruned.err).find(c.says), std::string::npos) << pruned.out << pruned.err;
    }
    const auto listed = RunProcess({Cli, "pool", "list", "--db", db});
    // Only the 10 proxies recorded a day ago remain.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 10);
}

}  // namespace
