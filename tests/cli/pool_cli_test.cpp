// harvora-cli with the proxy pool: a demo harvest recorded twice (nothing new the second time),
// pool list and pool stats over it, and files at --db that the pool must refuse.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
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
const auto* const privateDataHome = testing::AddGlobalTestEnvironment(new PrivateDataHome);

class CliPool : public testing::Test {
protected:
    void SetUp() override {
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
    const std::size_t count = std::count(listed.out.begin(), listed.out.end(), '\n');
    ASSERT_GT(count, 1000u);
    const std::string counted = std::to_string(count);
    EXPECT_NE(first.err.find("Pool: " + counted + " recorded, " + counted + " new, 0 seen before"), std::string::npos)
        << first.err;

    const auto second = RunProcess({Cli, "find", "--demo", "--db", db, "-q"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    const auto again = RunProcess({Cli, "find", "--demo", "--db", db, "-o", (m_dir / "list2.txt").string()});
    EXPECT_NE(again.err.find("Pool: " + counted + " recorded, 0 new, " + counted + " seen before"), std::string::npos)
        << again.err;
    EXPECT_EQ(RunProcess({Cli, "pool", "list", "--db", db, "--new"}).out, "");

    const auto json = RunProcess({Cli, "pool", "list", "--db", db, "--format", "json", "--limit", "5"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto rows = nlohmann::json::parse(json.out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]["times_seen"], 3);
    EXPECT_EQ(rows[0]["state"], "unchecked");

    const auto stats = RunProcess({Cli, "pool", "stats", "--db", db, "--format", "json"});
    ASSERT_EQ(stats.status, 0) << stats.err;
    const auto parsed = nlohmann::json::parse(stats.out);
    EXPECT_EQ(parsed["total"], count);
    EXPECT_EQ(parsed["harvests"], 3);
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
    EXPECT_GT(stats["by_state"]["failing"].get<int>(), 0);
    EXPECT_EQ(stats["by_state"]["working"].get<std::size_t>(), listed);

    // Everything was checked just now: nothing is due before half an hour.
    const auto recheck = RunProcess({Cli, "pool", "recheck", "--demo", "--db", db});
    EXPECT_EQ(recheck.status, 0) << recheck.err;
    EXPECT_NE(recheck.err.find("Nothing in the pool is due"), std::string::npos) << recheck.err;
    EXPECT_EQ(RunProcess({Cli, "check", "--demo", "--no-db", "-q"}).status, 0);
}

TEST_F(CliPool, BadFiltersAndMissingPoolsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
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
        EXPECT_EQ(result.status, c.status) << c.args[1];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(db));
}

TEST_F(CliPool, AFileThatIsNotAPoolLosesNeitherItselfNorTheHarvest) {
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
    std::vector<Pool::HarvestItem> items{{PrivateAddress, "http", {"catalogue"}}};
    std::istringstream list(TestWeb::CheckDemo::SampleList());
    for (std::string line; std::getline(list, line);) {
        items.push_back({line, "http", {"catalogue"}});
    }
    std::string error;
    auto store = Pool::PoolStore::Open(db, Pool::OpenMode::Create, error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->RecordHarvest(items, Pool::Now()).error, "");
}

TEST_F(CliPool, ServeRechecksWhatIsDueAndKeepsAnswering) {
    RecordUnchecked(db);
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
                rechecked.store(stats["by_state"].value("working", 0) > 0 && !stats["by_state"].contains("unchecked"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        rechecked.store(true);  // ends the serve either way
    });
    const auto served = RunProcess(
        {Cli, "serve", "--demo", "--db", db, "--listen", "127.0.0.8:" + std::to_string(port), "--recheck-every", "2s"},
        "", std::chrono::milliseconds(0), CliTest::Output::Collected, [&] { return rechecked.load(); });
    client.join();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(health, 200);
    EXPECT_NE(served.err.find(" working, 1 skipped\n"), std::string::npos) << served.err;
    EXPECT_NE(served.err.find("serve: stopped"), std::string::npos) << served.err;

    std::string error;
    auto store = Pool::PoolStore::Open(db, Pool::OpenMode::MustExist, error);
    ASSERT_TRUE(store) << error;
    Pool::PoolStats stats;
    ASSERT_TRUE(store->Stats(stats).Ok());
    EXPECT_GT(stats.byState["working"], 0);
    EXPECT_GT(stats.byState["failing"], 0);
    EXPECT_EQ(stats.byState.count("unchecked"), 0u);
    EXPECT_EQ(stats.byState["skipped"], 1);

    const auto bad = RunProcess({Cli, "serve", "--db", db, "--recheck-every", "soon"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad --recheck-every"), std::string::npos) << bad.err;
}

// The token from the environment or a private file works as --token's does; a file other users
// can read is refused before anything listens.
TEST_F(CliPool, ServeTakesItsTokenFromAFileOrTheEnvironment) {
    const std::string tokenFile = (m_dir / "token").string();
    std::ofstream(tokenFile) << "s3cret-from-file\n";
    std::filesystem::permissions(tokenFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const int port = 20000 + (::getpid() + 1) % 20000;
    const std::string listen = "127.0.0.9:" + std::to_string(port);

    struct Case {
        std::string name;
        std::vector<std::string> extra;
        const char* environment;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"--token-file", {"--token-file", tokenFile}, nullptr, "s3cret-from-file"},
        {"HARVORA_TOKEN", {}, "s3cret-from-env", "s3cret-from-env"},
        {"--token over HARVORA_TOKEN", {"--token", "s3cret-given"}, "s3cret-from-env", "s3cret-given"},
    };
    for (const Case& each : cases) {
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
                    with = http.Get("/health", {{"Authorization", "Bearer " + each.token}})->status;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
            done.store(true);
        });
        std::vector<std::string> args = {Cli, "serve", "--db", db, "--listen", listen};
        args.insert(args.end(), each.extra.begin(), each.extra.end());
        const auto served =
            RunProcess(args, "", std::chrono::milliseconds(0), CliTest::Output::Collected, [&] { return done.load(); });
        client.join();
        EXPECT_EQ(served.status, 0) << each.name << ": " << served.err;
        EXPECT_EQ(without, 401) << each.name;
        EXPECT_EQ(with, 200) << each.name;
    }
    ::unsetenv("HARVORA_TOKEN");

    std::filesystem::permissions(tokenFile, std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    const auto open = RunProcess({Cli, "serve", "--db", db, "--listen", listen, "--token-file", tokenFile});
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("chmod 600"), std::string::npos) << open.err;
    EXPECT_EQ(open.err.find("Serving"), std::string::npos) << open.err;
}

}  // namespace
