// harvora-cli check, judge and find --check as a user runs them: against the loopback demo, or a
// judge and fake proxies this test starts on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "../check/proxy_process.h"
#include "check/judge_answer.h"
#include "check/judge_server.h"
#include "pool/pool_store.h"
#include "run_process.h"
#include "testweb/fake_proxy.h"
#include "testweb/server.h"
#include "testweb/test_authority.h"

namespace {

using CliTest::RunProcess;

// Runs the built CLI as a child process through RunProcess, feeding proxy lists on standard input
// and judging it by its exit status, its two output streams and the files or pool it writes.
// Judges, fake proxies and web servers are started inside this test process on loopback, so the
// runs reach only loopback. Some tests interrupt or kill the child once a condition on those
// servers holds, then look at what was written by then. TempFolder gives a test its own folder,
// removed when it goes out of scope.
const std::string Cli = HARVORA_CLI;

// The process id and a random number in the name keep folders of concurrent test processes apart.
struct TempFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("harvora-check-cli-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    TempFolder() { std::filesystem::create_directories(path); }
    // remove_all deletes the folder with everything the CLI wrote into it.
    ~TempFolder() { std::filesystem::remove_all(path); }
    // Counts the entries directly in the folder; tests use it to show the CLI left no extra file
    // beside its output.
    [[nodiscard]] std::size_t Files() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path), {}));
    }
};

TEST(CliCheck, DemoShowsWorkingTamperedAndDeadInEveryFormat) {
    // In text form the addresses go to stdout and the verdict words to stderr.
    const auto text = RunProcess({Cli, "check", "--demo"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(":80"), std::string::npos);
    EXPECT_NE(text.err.find("working"), std::string::npos);
    EXPECT_NE(text.err.find("tampered"), std::string::npos);
    EXPECT_NE(text.err.find("refused"), std::string::npos);

    // With -q nothing goes to stderr, so stdout holds only the JSON list.
    const auto json = RunProcess({Cli, "check", "--demo", "--format", "json", "-q"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const auto list = nlohmann::json::parse(json.out);
    std::set<std::string> statuses, classes;
    double lastLatency = 0;
    // Latencies of working entries must not fall from one entry to the next.
    for (const auto& entry : list) {
        statuses.insert(entry["status"].get<std::string>());
        if (entry["status"] == "working") {
            classes.insert(entry["anonymity"].get<std::string>());
            EXPECT_GE(entry["latency_ms"].get<double>(), lastLatency) << "working ones come fastest first";
            lastLatency = entry["latency_ms"].get<double>();
        }
    }
    EXPECT_EQ(classes, (std::set<std::string>{"elite", "anonymous", "transparent"}));
    EXPECT_TRUE(statuses.count("tampered") && statuses.count("refused") && statuses.count("auth-required"));

    // rfind at position 0 tests that the output starts with the header line; the anonymous filter
    // must leave out transparent proxies and refused ones.
    const auto csv = RunProcess({Cli, "check", "--demo", "--format", "csv", "--anonymity", "anonymous", "-q"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("address,port,status,latency_ms,anonymity,", 0), 0u);
    EXPECT_EQ(csv.out.find("transparent"), std::string::npos);
    EXPECT_EQ(csv.out.find("refused"), std::string::npos);
}

TEST(CliCheck, ReadsAnyTextAndCountsWhatItSkips) {
    Check::JudgeServer judge{Check::JudgeServerOptions{}};
    TestWeb::FakeProxy proxy({TestWeb::ProxyPart::Elite, "127.0.0.3", 0, "127.0.0.3"});
    ASSERT_TRUE(judge.Running() && proxy.Running());
    // Four lines: one without an address, the loopback fake proxy, a port above 65535, and a
    // private address.
    const std::string input =
        "some words\n127.0.0.3:" + std::to_string(proxy.Port()) + " elite\n1.2.3.4:99999\n10.0.0.1:8080\n";
    // Without --allow-private the loopback proxy and the private one are skipped, and said so.
    const auto skipped = RunProcess({Cli, "check", "--judge", judge.Url(), "-"}, input);
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_EQ(skipped.out, "");
    EXPECT_NE(skipped.err.find("skipped 1 line without an address and 1 with a port outside"), std::string::npos)
        << skipped.err;
    EXPECT_NE(skipped.err.find("skipped 2 private"), std::string::npos) << skipped.err;

    const auto checked = RunProcess({Cli, "check", "--judge", judge.Url(), "--allow-private", "--bind", "127.0.0.2",
                                     "--timeout", "2", "--protocols", "http", "--alive"},
                                    input);
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, "127.0.0.3:" + std::to_string(proxy.Port()) + "\n");
}

// A proxy that forwards http cleanly and tunnels https to a server of another certificate works
// over http only; the tampered https shows in the summary, the csv and the pool, whose https
// filter never passes it.
TEST(CliCheck, InterceptedHttpsShowsInTheSummaryTheOutputAndThePool) {
    const TestWeb::TestAuthority judgeAuthority({"127.0.0.1"});
    const TestWeb::TestAuthority otherAuthority({"127.0.0.1"});
    ASSERT_TRUE(judgeAuthority.Ok() && otherAuthority.Ok());
    Check::JudgeServer judge{Check::JudgeServerOptions{}};
    Check::JudgeServer tlsJudge(
        {"127.0.0.1", 0, judgeAuthority.CertFile().string(), judgeAuthority.KeyFile().string(), {}});
    Check::JudgeServer impostor(
        {"127.0.0.1", 0, otherAuthority.CertFile().string(), otherAuthority.KeyFile().string(), {}});
    // The interceptor tunnels https to the impostor's port instead of the one asked for.
    TestWeb::FakeProxy interceptor({TestWeb::ProxyPart::Interceptor, "127.0.0.3", 0, "127.0.0.3", impostor.Port()});
    ASSERT_TRUE(judge.Running() && tlsJudge.Running() && impostor.Running() && interceptor.Running());
    TempFolder folder;
    const auto judges = folder.path / "judges.toml";
    // Two judges: plain, and TLS with the CA that verifies it.
    std::ofstream(judges) << "[[judge]]\nurl = \"" << judge.Url() << "\"\n[[judge]]\nurl = \"" << tlsJudge.Url()
                          << "\"\nca = \"" << judgeAuthority.CaFile().string() << "\"\n";
    const std::string pool = (folder.path / "pool.sqlite").string();
    const auto run = RunProcess({Cli, "check", "--judges", judges.string(), "--allow-private", "--timeout", "4",
                                 "--protocols", "http,https", "--format", "csv", "--db", pool, "-"},
                                "127.0.0.3:" + std::to_string(interceptor.Port()) + "\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("1 working but tampering with https"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(",working,"), std::string::npos) << run.out;
    // The last csv column lists the tampered protocols, here https alone.
    EXPECT_TRUE(run.out.ends_with(",https\r\n")) << run.out;  // the tampered column

    // The pool's https filter yields nothing for this proxy, while the full listing below still
    // carries the tampered column.
    EXPECT_EQ(RunProcess({Cli, "pool", "list", "--protocol", "https", "--db", pool}).out, "");
    const auto listed = RunProcess({Cli, "pool", "list", "--format", "csv", "--db", pool});
    EXPECT_TRUE(listed.out.ends_with(",https\r\n")) << listed.out;
}

TEST(CliCheck, InterruptWritesPartialResultsAndNoTemporaryFile) {
    Check::JudgeServer judge{Check::JudgeServerOptions{}};
    TestWeb::FakeProxy elite({TestWeb::ProxyPart::Elite, "127.0.0.3", 0, "127.0.0.3"});
    // The black hole takes connections without answering, so its check runs until the 60 s
    // timeout, long after the interrupt.
    TestWeb::FakeProxy hole({TestWeb::ProxyPart::BlackHole, "127.0.0.3", 0, ""});
    ASSERT_TRUE(judge.Running() && elite.Running() && hole.Running());
    TempFolder folder;
    const auto output = folder.path / "checked.csv";
    const std::string input =
        "127.0.0.3:" + std::to_string(elite.Port()) + "\n127.0.0.3:" + std::to_string(hole.Port()) + "\n";
    // The child is interrupted once the black hole has taken a connection, while the elite proxy's
    // check has had time to finish.
    const auto run = RunProcess({Cli, "check", "--judge", judge.Url(), "--allow-private", "--timeout", "60",
                                 "--protocols", "http", "--format", "csv", "-o", output.string(), "-"},
                                input, std::chrono::milliseconds(1500), CliTest::Output::Collected,
                                [&hole] { return hole.Connections() > 0; });  // the checks are under way
    // 130 is 128 plus SIGINT: the run reports an interrupt, not a failure.
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_LT(run.afterInterrupt, std::chrono::seconds(20)) << "only a hang fails here";
    const std::string saved = CliTest::Slurp(output);
    EXPECT_NE(saved.find("127.0.0.3," + std::to_string(elite.Port()) + ",working"), std::string::npos) << saved;
    // The black hole's port must not appear at all, neither as a row nor as any other verdict.
    EXPECT_EQ(saved.find(std::to_string(hole.Port())), std::string::npos);
    EXPECT_EQ(folder.Files(), 1u) << "no temporary file beside the output";
}

// A bad -o is found before the first check, named with its reason, and nothing is checked (the
// judge here refuses, which the run would otherwise report).
TEST(CliCheck, AnOutputThatCannotBeWrittenStopsTheRunBeforeItStarts) {
    TempFolder folder;
    std::ofstream(folder.path / "a-file") << "x";
    struct Case {
        std::filesystem::path output;
        const char* reason;
    };
    // Missing parent, a parent that is a file, and a directory as the output; each must be
    // reported with the system's reason.
    const Case cases[] = {
        {folder.path / "missing" / "out.txt", "No such file or directory"},
        {folder.path / "a-file" / "out.txt", "Not a directory"},
        {folder.path, "Is a directory"},
    };
    for (const auto& c : cases) {
        // The judge URL is one expected not to answer; "judge" missing from stderr shows the run
        // stopped on the output before asking it.
        const auto run = RunProcess({Cli, "check", "--no-db", "--judge", "http://127.0.0.1:9/", "--allow-private", "-o",
                                     c.output.string(), "-"},
                                    "127.0.0.3:1\n");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.output.string() + ": cannot be written: " + c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("judge"), std::string::npos) << "nothing was checked: " << run.err;
    }
}

// Ctrl-C while the judges are still being asked: nothing was checked, the output is still written
// (empty), and the status says interrupted, not failed.
TEST(CliCheck, InterruptBeforeTheChecksStillWritesTheOutput) {
    // A black hole stands in as the judge, so asking the judges never finishes and the interrupt
    // lands before any proxy is checked.
    TestWeb::FakeProxy silentJudge({TestWeb::ProxyPart::BlackHole, "127.0.0.3", 0, ""});
    ASSERT_TRUE(silentJudge.Running());
    TempFolder folder;
    const auto output = folder.path / "checked.txt";
    const auto run =
        RunProcess({Cli, "check", "--no-db", "--judge", "http://127.0.0.3:" + std::to_string(silentJudge.Port()) + "/",
                    "--allow-private", "--timeout", "60", "-o", output.string(), "-"},
                   "127.0.0.3:1\n", std::chrono::milliseconds(0), CliTest::Output::Collected,
                   [&silentJudge] { return silentJudge.Connections() > 0; });
    // Exit 130, an existing empty output and one file in the folder together show the interrupt
    // path still wrote the output and cleaned up.
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_TRUE(std::filesystem::exists(output)) << run.err;
    EXPECT_EQ(CliTest::Slurp(output), "");
    EXPECT_EQ(folder.Files(), 1u) << "no partial or temporary file beside the output";
}

// A run killed outright (kill -9: no handler runs) keeps what it had checked: the pool holds the
// results that had arrived, and FILE.partial the rows, while the proxies still out are in neither.
TEST(CliCheck, KilledRunKeepsWhatItHadCheckedInThePoolAndThePartialFile) {
    Check::JudgeServer judge{Check::JudgeServerOptions{}};
    std::vector<std::unique_ptr<TestWeb::FakeProxy>> fast, holes;
    std::string input;
    // Fast and black-hole proxies alternate in the input, so the kill finds finished checks and
    // checks still waiting.
    for (int i = 0; i < 2; ++i) {
        fast.push_back(std::make_unique<TestWeb::FakeProxy>(
            TestWeb::FakeProxyOptions{TestWeb::ProxyPart::Elite, "127.0.0.3", 0, "127.0.0.3"}));
        holes.push_back(std::make_unique<TestWeb::FakeProxy>(
            TestWeb::FakeProxyOptions{TestWeb::ProxyPart::BlackHole, "127.0.0.3", 0, ""}));
        ASSERT_TRUE(fast.back()->Running() && holes.back()->Running());
        input += "127.0.0.3:" + std::to_string(fast.back()->Port()) + "\n";
        input += "127.0.0.3:" + std::to_string(holes.back()->Port()) + "\n";
    }
    ASSERT_TRUE(judge.Running());
    TempFolder folder;
    const auto output = folder.path / "checked.csv";
    const auto partial = folder.path / "checked.csv.partial";
    const auto db = folder.path / "pool.sqlite";
    // True once every fast proxy's working row is in the .partial file; used as the moment to kill
    // the child and again after it.
    const auto rowsArrived = [&] {
        const std::string rows = CliTest::Slurp(partial);
        return std::all_of(fast.begin(), fast.end(), [&](const auto& proxy) {
            return rows.find("127.0.0.3," + std::to_string(proxy->Port()) + ",working") != std::string::npos;
        });
    };
    const auto run =
        RunProcess({Cli, "check", "--db", db.string(), "--judge", judge.Url(), "--allow-private", "--timeout", "60",
                    "--protocols", "http", "--format", "csv", "-o", output.string(), "-"},
                   input, std::chrono::milliseconds(0), CliTest::Output::Collected, rowsArrived, SIGKILL);
    // SIGKILL leaves no handler to run, so everything found afterwards was written before the
    // kill.
    ASSERT_EQ(run.status, 128 + SIGKILL);
    EXPECT_NE(run.err.find("results so far go to " + partial.string()), std::string::npos) << run.err;
    EXPECT_TRUE(rowsArrived()) << CliTest::Slurp(partial);
    EXPECT_FALSE(std::filesystem::exists(output)) << "the sorted output is only made at the end";
    std::string error;
    // MustExist: the pool must already have been created by the killed run.
    const auto pool = Pool::PoolStore::Open(db, Pool::OpenMode::MustExist, error);
    ASSERT_TRUE(pool) << error;
    for (const auto& proxy : fast) {
        EXPECT_TRUE(pool->Contains("127.0.0.3:" + std::to_string(proxy->Port())));
    }
    for (const auto& proxy : holes) {
        EXPECT_FALSE(pool->Contains("127.0.0.3:" + std::to_string(proxy->Port())));
    }
}

// When no judge answers, each is named with its own reason, and the way to a judge of one's own
// is shown. The judges are loopback ones, never the shipped list; a name lookup is left out, since
// it would ask the machine's resolver.
TEST(CliCheck, NoJudgeAnsweredSaysWhyForEachJudge) {
    TestWeb::TestAuthority authority({"127.0.0.1"});
    ASSERT_TRUE(authority.Ok()) << authority.Error();
    Check::JudgeServer httpsJudge{
        Check::JudgeServerOptions{"127.0.0.1", 0, authority.CertFile().string(), authority.KeyFile().string()}};
    TestWeb::Server failing;
    failing.AddRoute("*", "*", TestWeb::Page{500});
    ASSERT_TRUE(httpsJudge.Running() && failing.Running());
    TempFolder folder;
    struct Case {
        const char* name;
        std::string url;
        const char* reason;
    };
    // Three judges fail in different ways: a port from FreePort with nothing listening, a TLS
    // judge whose CA is not given, and a server answering 500 to everything.
    const Case cases[] = {
        {"refused port", "http://127.0.0.1:" + std::to_string(CheckTest::FreePort("127.0.0.1")) + "/",
         "connect failed"},
        {"untrusted certificate", httpsJudge.Url(), "TLS verification failed (SSL certificate problem"},
        {"status 500", "http://127.0.0.1:" + std::to_string(failing.Port()) + "/", "it answered status 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto judges = folder.path / "judges.toml";
        // The same judges file is overwritten for each case, so each run knows one judge only.
        std::ofstream(judges) << "[[judge]]\nurl = \"" << c.url << "\"\n";
        const auto run = RunProcess({Cli, "check", "--no-db", "--judges", judges.string(), "--allow-private",
                                     "--connect-timeout", "3", "--timeout", "3", "-"},
                                    "127.0.0.3:1\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.url + ": " + c.reason), std::string::npos) << run.err;
        // Each failure also shows how to run a judge of one's own and point the check at it.
        EXPECT_NE(run.err.find("harvora-cli judge --listen"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--judge http"), std::string::npos) << run.err;
    }

    // Trusting the judge's own authority makes it usable: an https check through a proxy works.
    TestWeb::FakeProxy elite({TestWeb::ProxyPart::Elite, "127.0.0.3", 0, "127.0.0.3"});
    ASSERT_TRUE(elite.Running());
    // The same TLS judge, now trusted through --judge-ca, lets an https check through the elite
    // fake proxy succeed.
    const auto trusted = RunProcess({Cli, "check", "--no-db", "--judge", httpsJudge.Url(), "--judge-ca",
                                     authority.CaFile().string(), "--allow-private", "--protocols", "https", "-"},
                                    "127.0.0.3:" + std::to_string(elite.Port()) + "\n");
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    // Working https proxies are printed with their scheme.
    EXPECT_EQ(trusted.out, "https://127.0.0.3:" + std::to_string(elite.Port()) + "\n");
}

TEST(CliCheck, BadUsageAndDeadJudges) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Bad arguments exit 2, a run that finds no judge exits 1. Every case has at least two
    // arguments, since c.args[1] labels failures.
    const Case cases[] = {
        {{"check", "--protocols", "http,ftp", "-"}, 2, "unknown protocol"},
        {{"check", "--anonymity", "high", "-"}, 2, "anonymity"},
        {{"check", "--judge", "file:///etc/passwd", "-"}, 2, "not an http(s) URL"},
        {{"check", "--concurrency", "0", "-"}, 2, "concurrency"},
        {{"check", "--judge", "http://127.0.0.1:9/", "--allow-private", "-"}, 1, "no judge answered"},
        {{"judge", "--listen", "127.0.0.1"}, 2, "ADDR:PORT"},
        {{"find", "--alive"}, 2, "--check"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {Cli};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = RunProcess(args, "127.0.0.3:1\n");
        EXPECT_EQ(run.status, c.status) << c.args[1];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(CliJudge, EchoesCallerAndHeadersUntilInterrupted) {
    // A port between 20000 and 39999 taken from the process id, so concurrent test processes are
    // unlikely to collide.
    const std::uint16_t port = 20000 + static_cast<std::uint16_t>(::getpid() % 20000);
    std::string answer;
    std::thread client([&] {
        // Retries every 100 ms, at most 50 times, until the judge answers; the judge may not be
        // listening yet at the first tries.
        for (int i = 0; i < 50 && answer.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto fetched = RunProcess({"/usr/bin/curl", "-s", "--max-time", "2", "--interface", "127.0.0.2", "-H",
                                             "X-Test: 1", "http://127.0.0.1:" + std::to_string(port) + "/?a=b"});
            answer = fetched.out;
        }
    });
    // The judge runs for 3000 ms before it is interrupted, and an interrupted judge exits 0.
    const auto judge = RunProcess({Cli, "judge", "--listen", "127.0.0.1:" + std::to_string(port)}, "",
                                  std::chrono::milliseconds(3000));
    client.join();
    EXPECT_EQ(judge.status, 0) << judge.err;
    const auto echo = Check::ReadJudgeAnswer(answer);
    ASSERT_TRUE(echo) << answer;
    EXPECT_EQ(echo->remoteAddress, "127.0.0.2");
    EXPECT_EQ(echo->target, "/?a=b");
    EXPECT_TRUE(echo->digestMatches);
}

TEST(CliFind, DemoHarvestThenCheck) {
    // The demo sources are harvested and then checked in the same run, with 64 checks at a time.
    const auto run = RunProcess({Cli, "find", "--demo", "--check", "--format", "csv", "--concurrency", "64"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("checking them"), std::string::npos);
    EXPECT_NE(run.out.find(",working,"), std::string::npos);
    EXPECT_NE(run.out.find(",tampered,"), std::string::npos);
}

}  // namespace
