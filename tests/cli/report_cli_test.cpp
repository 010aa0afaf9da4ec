// harvora-cli find with sources: the demo's sources of every format and outcome in the summary
// on stderr and in both report files, whose counts add up to the harvest's own counters; bad
// sources files as warnings that lose nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "run_process.h"

namespace {

using CliTest::RunProcess;

const std::string Cli = HARVORA_CLI;

class ReportCli : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "harvora-report-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
};

TEST_F(ReportCli, DemoShowsEverySourceOutcomeAndTheCountsAddUp) {
    const std::filesystem::path json = m_dir / "r.json";
    const std::filesystem::path html = m_dir / "r.html";
    const CliTest::ProcessResult result = RunProcess({Cli, "find", "--demo", "--no-db", "--report", json.string()});
    ASSERT_EQ(result.status, 0) << result.err;

    // The summary: failed ones first, then the empty one, then the rest; the closing line.
    const std::size_t wrong = result.err.find(
        "  failed  demo wrong certificate: 1 page, 0 accepted, 1 failed "
        "(https verification failed: ");
    const std::size_t notJson =
        result.err.find("  failed  demo not json: 1 page, 0 accepted, 1 failed (parse failed: ");
    const std::size_t empty = result.err.find(
        "  empty   demo changed markup: 1 page, 0 accepted, downloaded but "
        "nothing found");
    const std::size_t ok = result.err.find("  ok      demo https lines: 1 page, 70 accepted");
    ASSERT_NE(wrong, std::string::npos) << result.err;
    ASSERT_NE(notJson, std::string::npos) << result.err;
    ASSERT_NE(empty, std::string::npos) << result.err;
    ASSERT_NE(ok, std::string::npos) << result.err;
    EXPECT_LT(std::max(wrong, notJson), empty);
    EXPECT_LT(empty, ok);
    // 145 entries and the 3 pages the site-5 pager adds, 2 of them list files; 4 follow-ups.
    EXPECT_NE(
        result.err.find("\ncatalogue: 148 pages queued (2 list files) + 4 follow-ups: 152 ok, 0 failed; 10 sources: "
                        "8 ok, 2 failed, 1 downloaded but nothing found\n"),
        std::string::npos)
        << result.err;

    // The report's counts: its accepted and found items are the harvest's.
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(result.err, counts, std::regex(R"((\d+) proxies listed, (\d+) found)")));
    std::smatch items;
    ASSERT_TRUE(std::regex_search(
        result.err, items, std::regex(R"(\n(\d+) candidates, (\d+) accepted \((\d+) of them into the reserve\)\n)")));
    std::ifstream in(json);
    const nlohmann::json report = nlohmann::json::parse(in);
    EXPECT_EQ(report["version"], 1);
    int accepted = 0;
    int found = 0;
    std::set<std::string> kinds;
    for (const nlohmann::json& page : report["pages"]) {
        accepted += page["accepted"].get<int>();
        found += page["accepted"].get<int>() + page["duplicates"].get<int>() + page["excluded"].get<int>();
        kinds.insert(page["kind"].get<std::string>());
    }
    // The harvest counts each page's accepted, duplicate and excluded candidates, and every item
    // once more when it is shown.
    EXPECT_EQ(found + std::stoi(counts[1]), std::stoi(counts[2]));
    EXPECT_EQ(report["totals"]["accepted"], accepted);
    // The same names and figures on stderr and in the report.
    EXPECT_EQ(report["totals"]["accepted"], std::stoi(items[2]));
    EXPECT_EQ(report["totals"]["candidates"], std::stoi(items[1]));
    EXPECT_EQ(report["totals"]["reserve"], std::stoi(items[3]));
    EXPECT_EQ(report["totals"]["pages_queued"], 158);  // 148 of the catalogue and 10 sources
    EXPECT_EQ(report["totals"]["pages"], report["pages"].size());
    EXPECT_EQ(report["totals"]["pages"], report["totals"]["pages_queued"].get<int>() + 4);
    EXPECT_GE(accepted, std::stoi(counts[1])) << "every listed item was accepted by some page";
    EXPECT_EQ(kinds, (std::set<std::string>{"catalogue", "follow-up", "list file", "source"}));

    const CliTest::ProcessResult quiet =
        RunProcess({Cli, "find", "--demo", "--no-db", "-q", "--report", html.string()});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "") << "--quiet prints no summary";
    EXPECT_TRUE(CliTest::Slurp(html).starts_with("<!DOCTYPE html>"));
}

TEST_F(ReportCli, BadSourcesAndReportsAreNamed) {
    const std::filesystem::path sources = m_dir / "sources.toml";
    const std::string list = "file://" + (m_dir / "list.txt").string();
    std::ofstream(m_dir / "list.txt") << "1.2.3.4:80\n5.6.7.8:81\n";
    std::ofstream(sources) << "[[source]]\nurl = \"" << list << "\"\nformat = \"lines\"\nprotocol = \"socks5\"\n\n"
                           << "[[source]]\nurl = \"" << list << "\"\nformat = \"csv\"\n";
    const CliTest::ProcessResult result = RunProcess(
        {Cli, "find", "--demo", "--no-db", "--sources", sources.string(), "--report", (m_dir / "r.json").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find(sources.string() + ":8: format must be auto, lines, table or json (skipped)"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("1 source: 1 ok, 0 failed"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("5.6.7.8:81\n"), std::string::npos) << "the good entry still ran";

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {Cli, "find", "--demo", "--report", (m_dir / "r.txt").string()},
             {Cli, "find", "--demo", "--sources", (m_dir / "missing.toml").string()},
             {Cli, "find", "--demo", "--cacert", (m_dir / "missing.pem").string()},
         }) {
        const CliTest::ProcessResult bad = RunProcess(args);
        EXPECT_EQ(bad.status, 2) << args.back() << ": " << bad.err;
        EXPECT_FALSE(bad.err.empty());
    }
    const CliTest::ProcessResult unwritable =
        RunProcess({Cli, "find", "--demo", "--no-db", "-q", "--no-sources", "--report", "/nonexistent/r.json"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("/nonexistent/r.json: cannot write the report"), std::string::npos) << unwritable.err;
}

}  // namespace
