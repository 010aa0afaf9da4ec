// Demo runs and the user's proxy pool: every command that takes --demo records into the demo's own
// pool (and says where), never into the default one, and the demo commands share their pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pool/pool_store.h"
#include "run_process.h"

namespace {

using CliTest::RunProcess;
using CliTest::Slurp;

const std::string Cli = HARVORA_CLI;

// A data folder of the test's own whose default pool already holds one real proxy.
class DemoPool : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "harvora-demo-pool-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        const char* previous = std::getenv("XDG_DATA_HOME");
        m_previous = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        std::filesystem::create_directories(m_dir / "harvora");
        std::string error;
        auto store = Pool::PoolStore::Open(DefaultPool(), Pool::OpenMode::Create, error);
        ASSERT_TRUE(store) << error;
        ASSERT_EQ(store->RecordHarvest({{"192.0.2.44:3128", "http", {"catalogue"}}}, Pool::Now()).error, "");
    }
    void TearDown() override {
        if (m_previous) {
            ::setenv("XDG_DATA_HOME", m_previous->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::filesystem::remove_all(m_dir);
    }

    std::filesystem::path DefaultPool() const { return m_dir / "harvora" / "pool.sqlite"; }
    std::filesystem::path OwnPool() const { return m_dir / "harvora" / "demo-pool.sqlite"; }
    // The demo pool's harvests so far; 0 while there is none.
    int DemoHarvests() const {
        std::string error;
        auto store = Pool::PoolStore::Open(OwnPool(), Pool::OpenMode::MustExist, error);
        Pool::PoolStats stats;
        return store && store->Stats(stats).Ok() ? static_cast<int>(stats.harvests) : 0;
    }

    std::filesystem::path m_dir;
    std::optional<std::string> m_previous;
};

// In the order a new user runs them (README): the harvest first, so that the recheck finds
// something due and the queries something to show.
TEST_F(DemoPool, DemoCommandsLeaveTheDefaultPoolAlone) {
    const std::string before = Slurp(DefaultPool());
    ASSERT_FALSE(before.empty());
    const std::string list = (m_dir / "proxies.txt").string();
    const std::string listen = "127.0.0.9:" + std::to_string(20000 + ::getpid() % 20000);
    struct Case {
        std::vector<std::string> args;
        bool records;  // the command writes its results into the demo's pool
    };
    const std::vector<Case> commands = {
        {{"find", "--demo", "-o", list}, true},
        {{"find", "--demo", "--check", "-o", list}, true},
        {{"check", "--demo"}, true},
        {{"pool", "recheck", "--demo", "--timeout", "2"}, true},
        {{"pool", "list", "--demo", "--alive"}, false},
        {{"pool", "stats", "--demo"}, false},
    };
    for (const Case& command : commands) {
        std::vector<std::string> args{Cli};
        args.insert(args.end(), command.args.begin(), command.args.end());
        const CliTest::ProcessResult result = RunProcess(args);
        SCOPED_TRACE(command.args[0] + " " + command.args[1] + ": " + result.err);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.err.find("The demo records into a pool of its own: " + OwnPool().string() + "\n"),
                  std::string::npos);
        if (command.records) {
            EXPECT_NE(result.err.find("(" + OwnPool().string() + ")"), std::string::npos) << "recorded there";
        }
        EXPECT_EQ(Slurp(DefaultPool()), before);
        EXPECT_FALSE(std::filesystem::exists(DefaultPool().string() + "-wal")) << "not even opened";
        if (command.args[1] == "list") {
            EXPECT_NE(result.out, "") << "the demo's working proxies, from the check before";
        }
    }
    const int harvests = DemoHarvests();
    EXPECT_EQ(harvests, 2);

    // serve --demo: its first harvest goes into the demo's pool too.
    const CliTest::ProcessResult served =
        RunProcess({Cli, "serve", "--demo", "--listen", listen, "--harvest-every", "1h"}, "",
                   std::chrono::milliseconds(0), CliTest::Output::Collected, [&] { return DemoHarvests() > harvests; });
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_NE(served.err.find("Serving " + OwnPool().string()), std::string::npos) << served.err;
    EXPECT_EQ(DemoHarvests(), harvests + 1);
    EXPECT_EQ(Slurp(DefaultPool()), before);

    // --db still names any pool, the default one included.
    ASSERT_EQ(RunProcess({Cli, "check", "--demo", "-q", "--db", DefaultPool().string()}).status, 0);
    EXPECT_NE(Slurp(DefaultPool()), before);
}

}  // namespace
