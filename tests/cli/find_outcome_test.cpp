// How a harvest of harvora-cli find ends: a list that cannot be saved (known before the harvest
// where it can be, else said last while nothing else is lost), a harvest of the user's sources
// only, catalogue pages that cannot be reached without a proxy, and the exit status of a harvest
// in which nothing could be downloaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace {

using CliTest::RunProcess;
using CliTest::Slurp;

const std::string Cli = HARVORA_CLI;

class FindOutcome : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "harvora-find-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        // The built-in placeholder hosts, whatever the user's own sites.toml says.
        std::ofstream(Path("sites.toml")).flush();
        std::ofstream(Path("list.txt")) << "1.2.3.4:80\n5.6.7.8:81\n";
        std::ofstream(Path("nothing.txt")) << "no proxies listed today\n";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // A sources file listing the given files of the test's folder (file:// addresses: no network),
    // named after the first of them.
    std::string Sources(const std::vector<std::string>& files, bool enabled = true) const {
        const std::string name = Path(files.front() + (enabled ? "" : ".disabled") + ".toml");
        std::ofstream out(name);
        for (const std::string& file : files) {
            out << "[[source]]\nurl = \"file://" << Path(file) << "\"\nformat = \"lines\"\n"
                << "enabled = " << (enabled ? "true" : "false") << "\n\n";
        }
        return name;
    }

    std::filesystem::path m_dir;
};

// The lines of a list in address order (a harvest shows its items in a random order).
std::vector<std::string> Sorted(const std::string& list) {
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

const std::vector<std::string> Listed = {"1.2.3.4:80", "5.6.7.8:81"};

// A list that cannot be written loses nothing else: an output that cannot be written at all is
// refused before the harvest, and one that fails at the end (a full disk, a closed pipe) still
// gets the summary, the report and the pool, then the failure with its path and reason.
TEST_F(FindOutcome, AFailedSaveLosesNothingElse) {
    const std::string sources = Sources({"list.txt"});
    struct Case {
        const char* name;
        std::vector<std::string> output;  // -o FILE, or nothing: standard output
        CliTest::Output stdoutGoes;
        bool refusedBeforeHarvest;
        std::string lastLine;
    };
    const std::vector<Case> cases = {
        {"missing folder",
         {"-o", "/nonexistent/dir/x.txt"},
         CliTest::Output::Collected,
         true,
         "harvora-cli: Save File Failed: /nonexistent/dir/x.txt: No such file or directory"},
        {"a folder",
         {"-o", m_dir.string()},
         CliTest::Output::Collected,
         true,
         "harvora-cli: Save File Failed: " + m_dir.string() + ": Is a directory"},
        {"full disk",
         {"-o", "/dev/full"},
         CliTest::Output::Collected,
         false,
         "harvora-cli: Save File Failed: /dev/full: No space left on device"},
        {"closed pipe", {}, CliTest::Output::ClosedPipe, false, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string pool = Path(std::string(each.name) + ".sqlite");
        const std::string report = Path(std::string(each.name) + ".json");
        std::vector<std::string> args{
            Cli,  "find",     "--sites", Path("sites.toml"), "--no-catalogue", "--sources", sources, "--db",
            pool, "--report", report};
        args.insert(args.end(), each.output.begin(), each.output.end());
        const CliTest::ProcessResult result = RunProcess(args, "", std::nullopt, each.stdoutGoes);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.err.find("Finished") == std::string::npos, each.refusedBeforeHarvest) << result.err;
        EXPECT_EQ(std::filesystem::exists(report), !each.refusedBeforeHarvest);
        EXPECT_EQ(std::filesystem::exists(pool), !each.refusedBeforeHarvest);
        if (!each.refusedBeforeHarvest) {
            EXPECT_NE(result.err.find("no catalogue pages; 1 source: 1 ok, 0 failed\n"), std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("Pool: 2 recorded, 2 new"), std::string::npos) << result.err;
        }
        if (!each.lastLine.empty()) {
            ASSERT_GE(result.err.size(), each.lastLine.size() + 1) << result.err;
            EXPECT_EQ(result.err.substr(result.err.size() - each.lastLine.size() - 1), each.lastLine + "\n");
        } else {
            EXPECT_NE(result.err.find("cannot write to standard output: Broken pipe"), std::string::npos) << result.err;
        }
    }
}

// --no-catalogue harvests the sources alone; without any it has nothing to do.
TEST_F(FindOutcome, NoCatalogueHarvestsTheSourcesOnly) {
    const CliTest::ProcessResult result = RunProcess(
        {Cli, "find", "--sites", Path("sites.toml"), "--no-catalogue", "--sources", Sources({"list.txt"}), "--no-db"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Sorted(result.out), Listed);
    EXPECT_EQ(result.err.find("site "), std::string::npos) << "no catalogue page was queued: " << result.err;

    for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"no sources", {"--no-sources"}},
             {"only a disabled source", {"--sources", Sources({"list.txt"}, false)}},
         }) {
        std::vector<std::string> command{Cli, "find", "--sites", Path("sites.toml"), "--no-catalogue", "--no-db"};
        command.insert(command.end(), args.begin(), args.end());
        const CliTest::ProcessResult refused = RunProcess(command);
        EXPECT_EQ(refused.status, 2) << name << ": " << refused.err;
        EXPECT_NE(refused.err.find("--no-catalogue leaves nothing to harvest"), std::string::npos)
            << name << ": " << refused.err;
    }
}

// Status 3 tells a script that nothing could be downloaded; a harvest that downloaded pages but
// found no proxy in them still ends with 0.
TEST_F(FindOutcome, NothingDownloadedHasAStatusOfItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {"every source failed", {"--no-catalogue", "--sources", Sources({"missing.txt", "gone.txt"})}, 3},
        {"downloaded, nothing found", {"--no-catalogue", "--sources", Sources({"nothing.txt"})}, 0},
        {"catalogue at .test hosts without a proxy", {"--no-sources"}, 3},
    };
    for (const Case& each : cases) {
        std::vector<std::string> args{Cli, "find", "--sites", Path("sites.toml"), "--no-db", "-o", Path("list.out")};
        args.insert(args.end(), each.args.begin(), each.args.end());
        const CliTest::ProcessResult result = RunProcess(args);
        EXPECT_EQ(result.status, each.status) << each.name << ": " << result.err;
        EXPECT_EQ(Slurp(Path("list.out")), "\r\n\r\n") << each.name << ": the empty list is still saved";
    }
}

// Without a proxy the catalogue's .test hosts are never asked for: each page fails at once with
// its reason, and the closing line sums them up instead of a line per site.
TEST_F(FindOutcome, TestHostsWithoutAProxyAreSummedUpInTheClosingLine) {
    const CliTest::ProcessResult result = RunProcess({Cli, "find", "--sites", Path("sites.toml"), "--no-db",
                                                      "--sources", Sources({"list.txt"}), "--report", Path("r.json")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Sorted(result.out), Listed);
    EXPECT_EQ(result.err.find("site "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(
                  "\ncatalogue: 145 pages queued (2 list files), not configured, none requested: .test hosts never "
                  "resolve "
                  "without a proxy; 1 source: 1 ok, 0 failed\n"),
              std::string::npos)
        << result.err;
    std::ifstream in(Path("r.json"));
    const nlohmann::json report = nlohmann::json::parse(in);
    int catalogue = 0;
    for (const nlohmann::json& page : report["pages"]) {
        if (page["kind"] != "source") {
            ++catalogue;
            EXPECT_NE(page["reason"].get<std::string>().find("not requested"), std::string::npos) << page.dump();
        }
    }
    EXPECT_EQ(catalogue, 145);
}

}  // namespace
