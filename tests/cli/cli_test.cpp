// harvora-cli as a user runs it: its subcommands, its output formats, its errors, Ctrl-C, and
// where it finds its files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "pool/pool_store.h"
#include "run_process.h"
#include "setup/version.h"

namespace {

using CliTest::RunProcess;
using namespace std::chrono_literals;

// Path of the program under test, fixed at build time by the HARVORA_CLI macro; every test starts
// it as a child process through RunProcess.
const std::string Cli = HARVORA_CLI;

// Splits text at each occurrence of end and drops whatever follows the last separator. So "a\nb\n"
// gives {"a","b"} but "a\nb" gives only {"a"}, which makes every check below also require that the
// final line is terminated.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // at is assigned in the loop condition, and from then skips past the whole separator, which
    // may be longer than one byte, as with "\r\n".
    for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + end.size()) {
        lines.push_back(text.substr(from, at - from));
    }
    return lines;
}

TEST(CliCatalogue, PrintsTheQueueInDispatchOrder) {
    const CliTest::ProcessResult result = RunProcess({Cli, "catalogue"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 145u);
    EXPECT_EQ(lines.front(), "2##http://site05.harvora.test/mfzy/daili/");
    EXPECT_EQ(lines[9], "1##http://site56.harvora.test/proxylists/all.gz");
    // A second start must print the same bytes, so the dispatch order cannot depend on anything an
    // earlier run left behind.
    EXPECT_EQ(RunProcess({Cli, "catalogue"}).out, result.out) << "the first order repeats after every start";
}

TEST(CliFind, DemoHarvestPrintsOneAddressALine) {
    const CliTest::ProcessResult result = RunProcess({Cli, "find", "--demo"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Progress goes to stderr, so stdout holds nothing but the list.
    EXPECT_NE(result.err.find("Finished\n"), std::string::npos);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_GT(lines.size(), 2000u);
    // regex_match must match the whole line, so any extra text around an address fails the test.
    const std::regex item(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d+)");
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, item)) << line;
    }
    // The set folds equal lines together, so its size equals the line count only when every
    // address is unique.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size()) << "no duplicates";
}

TEST(CliFind, OutputFileHasTheSavedListsBytes) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "harvora-cli-test-list.txt";
    // The old content ends in a bare "\n". If -o appended instead of replacing, the first newline
    // in the file would not follow a "\r", and the check at the end of this test would fail.
    std::ofstream(file) << "old content that must go\n";
    const CliTest::ProcessResult result = RunProcess({Cli, "find", "--demo", "--quiet", "-o", file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "") << "--quiet prints nothing but errors";
    const std::string bytes = CliTest::Slurp(file);
    std::filesystem::remove(file);
    ASSERT_GE(bytes.size(), 4u);
    // The last item's "\r\n" followed by one more "\r\n" forms the empty line.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n") << "one empty line after the last";
    // Removing the final two bytes turns "a\r\nb\r\n\r\n" into "a\r\nb\r\n". Lines then yields
    // {"a","b"} with no empty entry for the closing blank line.
    const std::vector<std::string> lines = Lines(bytes.substr(0, bytes.size() - 2), "\r\n");
    EXPECT_GT(lines.size(), 2000u);
    // The first "\n" in the file must be the one right after the first "\r", so the file starts
    // with a CRLF-terminated line.
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
}

TEST(CliFind, UnwritableOutputSaysSaveFileFailed) {
    const CliTest::ProcessResult result =
        RunProcess({Cli, "find", "--demo", "--quiet", "-o", "/nonexistent-folder/list.txt"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Save File Failed"), std::string::npos) << result.err;
}

// A list that never reached its reader is a failure, said on stderr, whichever command printed it.
TEST(CliOutput, FailedWriteOfTheListExitsWithOne) {
    // Each case pairs a command's arguments with the text fed to its standard input.
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    // The process id in the name keeps simultaneous test runs from sharing one pool file.
    const std::filesystem::path pool =
        std::filesystem::temp_directory_path() / ("harvora-cli-output-" + std::to_string(::getpid()) + ".sqlite");
    {
        std::string error;
        auto store = Pool::PoolStore::Open(pool, Pool::OpenMode::Create, error);
        ASSERT_TRUE(store) << error;
        // Two recorded addresses give pool list and pool stats something to write to stdout.
        ASSERT_EQ(store
                      ->RecordHarvest({{"1.2.3.4:80", "http", {"catalogue"}}, {"5.6.7.8:81", "http", {"catalogue"}}},
                                      Pool::Now())
                      .error,
                  "");
    }
    // Every command here prints a non-empty list on stdout; parse gets two acceptable addresses as
    // its input.
    const std::vector<Case> commands = {
        {{Cli, "find", "--demo", "--quiet"}, ""},
        {{Cli, "catalogue"}, ""},
        {{Cli, "parse", "--site", "56"}, "1.2.3.4:80\n5.6.7.8:81\n"},
        {{Cli, "pool", "list", "--db", pool.string()}, ""},
        {{Cli, "pool", "stats", "--db", pool.string(), "--format", "json"}, ""},
    };
    for (const Case& command : commands) {
        // Each command runs twice, once with stdout on a full disk and once on a closed pipe. The
        // reason is the system's error text that the message must quote.
        for (const auto& [output, reason] : {std::pair{CliTest::Output::FullDisk, "No space left on device"},
                                             std::pair{CliTest::Output::ClosedPipe, "Broken pipe"}}) {
            // std::nullopt sends no interrupt; the last argument picks how stdout fails.
            const CliTest::ProcessResult result = RunProcess(command.args, command.input, std::nullopt, output);
            EXPECT_EQ(result.status, 1) << command.args[1] << " to " << reason << ": " << result.err;
            EXPECT_NE(result.err.find(std::string("cannot write to standard output: ") + reason), std::string::npos)
                << command.args[1] << ": " << result.err;
        }
    }
    // SQLite may leave -wal and -shm files beside the database, so all three names are removed.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(pool.string() + suffix);
    }
}

TEST(CliFind, InterruptEndsPromptly) {
    // The interrupt comes 700 ms after start. Exit status 130 is 128 plus SIGINT's number 2.
    const CliTest::ProcessResult result = RunProcess({Cli, "find", "--demo", "--quiet"}, {}, 700ms);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_LT(result.afterInterrupt, 20s) << "only a hang fails this";
    EXPECT_EQ(result.out, "") << "an interrupted harvest prints no list";
}

// Each argument list here is a usage error that must exit with 2 and explain itself on stderr.
// Site 0 and site 57 both fail, while 56 and 3 are accepted elsewhere in this file.
TEST(CliUsage, BadUsageExitsWithTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {Cli},
             {Cli, "harvest"},
             {Cli, "find", "--no-such-flag"},
             {Cli, "find", "--sites", "/nonexistent.toml"},
             {Cli, "parse"},
             {Cli, "parse", "--site", "0"},
             {Cli, "parse", "--site", "57"},
             {Cli, "parse", "--site", "many"},
             {Cli, "parse", "--format", "csv"},
             {Cli, "parse", "--site", "3", "--format", "lines"},
             {Cli, "parse", "--format", "lines", "--max-items", "0"},
         }) {
        const CliTest::ProcessResult result = RunProcess(args);
        // args.back() identifies which case failed in the report.
        EXPECT_EQ(result.status, 2) << args.back() << ": " << result.err;
        EXPECT_FALSE(result.err.empty()) << args.back();
    }
}

TEST(CliUsage, VersionIsTheProjects) {
    const CliTest::ProcessResult result = RunProcess({Cli, "--version"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "harvora-cli " + std::string(Setup::Version) + "\n");
}

TEST(CliFind, MalformedSitesFileNamesFileAndLine) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "harvora-cli-test-sites.toml";
    // The third line, "host = ", has no value, so the error must point at file:3.
    std::ofstream(file) << "[sites.5]\nhost = \"ok.test\"\nhost = \n";
    const CliTest::ProcessResult result = RunProcess({Cli, "catalogue", "--sites", file.string()});
    std::filesystem::remove(file);
    // A bad file is a failure, status 1, rather than a usage error, status 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(file.string() + ":3"), std::string::npos) << result.err;
}

// A configuration file with a bad line, found through the lookup order or named by an option, is
// named with its line by every command that reads it; the usable lines still count.
TEST(CliConfiguration, EveryCommandNamesBadLinesOfItsFiles) {
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's own writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "harvora-config-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path root = pattern, config = root / "harvora";
    std::filesystem::create_directories(config);
    std::ofstream(config / "sites.toml") << "[sites.5]\nhost = \"ok.test\"\nhost = \n";
    std::ofstream(config / "exclude.txt") << "# mine\n45.0.0.0/8\n1.2.3.x\n";
    const std::filesystem::path sources = root / "bad.toml";
    std::ofstream(sources) << "[[source]]\nname = \"no url\"\n";
    // Children inherit this process's environment, so each command finds root/harvora through the
    // lookup order.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", root.c_str(), 1), 0);
    const std::vector<std::vector<std::string>> commands = {
        {Cli, "catalogue", "--sources", sources.string()},
        {Cli, "find", "--demo", "--no-db", "-q", "--sources", sources.string()},
    };
    for (const auto& command : commands) {
        const CliTest::ProcessResult result = RunProcess(command);
        // Any status but 2 passes; bad lines alone must not be treated as a usage error.
        EXPECT_NE(result.status, 2) << command[1] << "\n" << result.err;
        for (const std::string& named : {(config / "sites.toml").string() + ":3: ",
                                         (config / "exclude.txt").string() + ":3: ", sources.string() + ":1: "}) {
            EXPECT_NE(result.err.find(named), std::string::npos) << command[1] << " must name " << named << "\n"
                                                                 << result.err;
        }
    }
    // This runs before XDG_CONFIG_HOME is unset so that parse still reads the bad exclude.txt.
    // With no file named, parse reads standard input.
    const CliTest::ProcessResult parsed = RunProcess({Cli, "parse", "--format", "lines"}, "45.1.2.3:80\n8.8.8.8:80\n");
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
    EXPECT_EQ(parsed.out, "8.8.8.8:80\n") << "45.0.0.0/8 excludes 45.1.2.3";
    EXPECT_NE(parsed.err.find("exclude.txt:3: \"1.2.3.x\""), std::string::npos) << parsed.err;
}

TEST(CliParse, PrintsAcceptedItemsAndExplainsVerdicts) {
    // The page is 70 bytes: 16 + 11 + 11 + 9 + 13 + 10. The tab splits the first line into two
    // tokens, and the last line has no newline.
    const std::string page = "1.2.3.4:80\tanon\n1.2.3.4:80\n6.1.1.1:80\n1.2.3:80\n127.0.0.1:80\n5.6.7.8:81";
    const CliTest::ProcessResult plain = RunProcess({Cli, "parse", "--site", "56"}, page);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "1.2.3.4:80\n5.6.7.8:81\n");

    const CliTest::ProcessResult explained = RunProcess({Cli, "parse", "--site", "56", "--explain"}, page);
    ASSERT_EQ(explained.status, 0) << explained.err;
    // Columns are padded, and the comparison is exact, so the trailing spaces count. ValidCount 5
    // equals 2 accepted plus 2 duplicate plus 1 excluded, that is, every token except the 2
    // rejected ones.
    const std::vector<std::string> expected = {
        "standard input (site 56, 70 bytes)",
        "  accepted   1.2.3.4:80              ",
        "  rejected   anon                     (no ':')",
        "  duplicate  1.2.3.4:80              ",
        "  excluded   6.1.1.1:80              ",
        "  rejected   1.2.3:80                 (not an a.b.c.d:port address)",
        "  duplicate  127.0.0.1:80            ",
        "  accepted   5.6.7.8:81              ",
        "  -- 2 accepted, 2 duplicate, 1 excluded, 2 rejected (PageCount 2, ValidCount 5)",
    };
    // Lines drops an unterminated last line, so the summary line must end with "\n" to match.
    EXPECT_EQ(Lines(explained.out), expected);

    const CliTest::ProcessResult unexcluded = RunProcess({Cli, "parse", "--site", "56", "--no-exclude"}, page);
    EXPECT_EQ(unexcluded.out, "1.2.3.4:80\n6.1.1.1:80\n5.6.7.8:81\n");
}

// A source format's recipe as a harvest runs it: each file its own page, a page that must be
// JSON and is not reported with the parser's reason while the other pages still count.
TEST(CliParse, FormatRunsTheGenericRecipe) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "harvora-cli-test-format";
    std::filesystem::create_directories(dir);
    // The JSON list mixes an object holding ip and port with a plain "a.b.c.d:port" string; both
    // must yield an item.
    std::ofstream(dir / "list.json") << R"([{"ip":"1.2.3.4","port":80},"5.6.7.8:81"])";
    std::ofstream(dir / "page.html") << "<tr><td>9.9.9.9</td><td>82</td></tr>";
    const CliTest::ProcessResult json =
        RunProcess({Cli, "parse", "--format", "json", (dir / "list.json").string(), (dir / "page.html").string()});
    // The HTML page fails the json format, so the status is 1, yet list.json's items are still
    // printed.
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "1.2.3.4:80\n5.6.7.8:81\n");
    // The reason quoted is the JSON parser's own exception text.
    EXPECT_NE(json.err.find("page.html is not JSON: [json.exception.parse_error"), std::string::npos) << json.err;

    const CliTest::ProcessResult automatic =
        RunProcess({Cli, "parse", "--format", "auto", (dir / "list.json").string(), (dir / "page.html").string()});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(automatic.status, 0) << automatic.err;
    EXPECT_EQ(automatic.out, "1.2.3.4:80\n5.6.7.8:81\n9.9.9.9:82\n");

    const CliTest::ProcessResult capped =
        RunProcess({Cli, "parse", "--format", "lines", "--max-items", "2"}, "1.2.3.4:80\n5.6.7.8:81\n9.9.9.9:82\n");
    EXPECT_EQ(capped.out, "1.2.3.4:80\n5.6.7.8:81\n");
}

TEST(CliParse, UnreadableFileIsNamed) {
    const CliTest::ProcessResult result = RunProcess({Cli, "parse", "--site", "3", "/nonexistent/page.html"});
    // An unreadable file is a failure, status 1, and the error must name its path.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("/nonexistent/page.html"), std::string::npos) << result.err;
}

// An installed tree made in a temporary folder: the program in PREFIX/bin, and one exclude.txt
// in each place the lookup may find it, each excluding an address of its own, so the list that
// parse prints shows which file was read.
struct LookupCase {
    const char* name;
    std::vector<std::string> places;  // where an exclude.txt lies: config, system, bin, share
    const char* excludedAddress;      // the address of the file that must win; empty: no file
};

// Each case gets a fresh root, which TearDown removes together with the environment it set.
class CliLookup : public testing::TestWithParam<LookupCase> {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "harvora-lookup-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // Creating every place's folder first also creates prefix/bin, which copy_file below needs
        // as its destination.
        for (const auto& [place, folder] : Folders()) {
            std::filesystem::create_directories(folder);
        }
        // The copy runs from prefix/bin, which the "bin" and "share" places are laid out around.
        std::filesystem::copy_file(Cli, m_root / "prefix/bin/harvora-cli");
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        std::filesystem::remove_all(m_root);
    }

    // Rebuilt on each call from m_root. Being a std::map, it iterates in key order: bin, config,
    // share, system.
    std::map<std::string, std::filesystem::path> Folders() const {
        return {{"config", m_root / "home-config/harvora"},
                {"system", m_root / "etc-xdg/harvora"},
                {"bin", m_root / "prefix/bin"},
                {"share", m_root / "prefix/share/harvora"}};
    }

    std::filesystem::path m_root;
};

// Each place gets an address of its own, so the one missing from the output shows which file was
// read.
const std::map<std::string, std::string> AddressOf = {
    {"config", "1.1.1.1"}, {"system", "2.2.2.2"}, {"bin", "3.3.3.3"}, {"share", "4.4.4.4"}};

// An exclude.txt is written only in the places the case lists.
TEST_P(CliLookup, FirstPlaceInOrderWins) {
    for (const std::string& place : GetParam().places) {
        std::ofstream(Folders().at(place) / "exclude.txt") << AddressOf.at(place) << "\n";
    }
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (m_root / "home-config").c_str(), 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_DIRS", (m_root / "etc-xdg").c_str(), 1), 0);

    std::string input;
    for (const auto& [place, address] : AddressOf) {
        input += address + ":80\n";
    }
    const CliTest::ProcessResult result =
        RunProcess({(m_root / "prefix/bin/harvora-cli").string(), "parse", "--format", "lines"}, input);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string excluded = GetParam().excludedAddress;
    for (const auto& [place, address] : AddressOf) {
        // An address must be missing exactly when it belongs to the winning file, so only one file
        // is read and others are not merged. For Nowhere, excluded is empty, so all four addresses
        // must appear.
        EXPECT_EQ(result.out.find(address) == std::string::npos, address == excluded) << address << "\n" << result.out;
    }
    // With no file anywhere, the message names the user configuration folder.
    if (excluded.empty()) {
        EXPECT_NE(result.err.find("no exclude.txt in " + Folders().at("config").string()), std::string::npos)
            << result.err;
    }
}

// Each case removes the earliest remaining place in the order config, system, bin, share, and its
// name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Places, CliLookup,
    testing::Values(LookupCase{"UserConfiguration", {"config", "system", "bin", "share"}, "1.1.1.1"},
                    LookupCase{"SystemConfiguration", {"system", "bin", "share"}, "2.2.2.2"},
                    LookupCase{"BesideTheProgram", {"bin", "share"}, "3.3.3.3"},
                    LookupCase{"InstalledData", {"share"}, "4.4.4.4"}, LookupCase{"Nowhere", {}, ""}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

}  // namespace
