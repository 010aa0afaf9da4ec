// ExclusionTable: the file's line cleaning and entry forms, the prefix test of candidates, a
// missing or unreadable file, lookups while another thread loads, and the shipped exclude.txt.
#include "store/exclusion_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/program_dir.h"

namespace Store {
namespace {

namespace fs = std::filesystem;

// A private temporary folder per test.
class TempDir : public testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder,
    // returning null on failure; data() is writable, so the pattern string ends up holding the
    // created path.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "harvora-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    // Removes the folder together with every file Write put into it.
    void TearDown() override { fs::remove_all(m_dir); }

    // Binary mode lets "\r\n" and other bytes reach the file unchanged; the stream is a temporary,
    // so it is closed and the file complete by the time the path is returned.
    fs::path Write(const std::string& name, const std::string& content) {
        const fs::path file = m_dir / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    fs::path m_dir;
};

// A file's content, candidates that must be excluded after loading it, and candidates that must
// pass.
struct FileCase {
    const char* name;
    std::string content;
    std::vector<std::string> excluded;
    std::vector<std::string> passed;
};

// Lets gtest print a failing case by its name instead of dumping its members.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class ExclusionFile : public TempDir, public testing::WithParamInterface<FileCase> {};

TEST_P(ExclusionFile, ExcludesExactlyTheListedRanges) {
    ExclusionTable table;
    // Load succeeds for any readable file; the lines it cannot use only add nothing.
    ASSERT_TRUE(table.Load(Write("exclude.txt", GetParam().content)));
    for (const std::string& candidate : GetParam().excluded) {
        EXPECT_TRUE(table.IsExcluded(candidate)) << candidate;
    }
    for (const std::string& candidate : GetParam().passed) {
        EXPECT_FALSE(table.IsExcluded(candidate)) << candidate;
    }
}

const std::string kLongComment(491, 'c');

INSTANTIATE_TEST_SUITE_P(
    Lines, ExclusionFile,
    testing::Values(
        FileCase{"WholeAddress", "1.2.3.4\n", {"1.2.3.4:80", "1.2.3.4:8080"}, {"1.2.3.5:80", "1.2.3.40:80", "1.2.3.4"}},
        FileCase{"LastFieldRange",
                 "10.1.2.[5-7]\n",
                 {"10.1.2.5:80", "10.1.2.6:80", "10.1.2.7:80"},
                 {"10.1.2.4:80", "10.1.2.8:80", "10.1.2.50:80"}},
        FileCase{"LastFieldFullRangeIsPrefix",
                 "10.1.2.[0-255]\n",
                 {"10.1.2.0:80", "10.1.2.255:1", "10.1.2.999:1"},
                 {"10.1.3.1:80", "10.1.20.1:80"}},
        FileCase{"ThirdFieldRange", "10.1.[1-2].0\n", {"10.1.1.9:80", "10.1.2.200:80"}, {"10.1.3.1:80", "10.1.0.1:80"}},
        FileCase{"ThirdFieldFullRange",
                 "192.168.[0-255].[0-255]\n",
                 {"192.168.5.7:8080", "192.168.0.0:1"},
                 {"192.169.5.7:8080", "192.16.8.5:80"}},
        FileCase{"SecondFieldRange", "10.[1-2].0.0\n", {"10.1.5.5:80", "10.2.0.0:80"}, {"10.3.5.5:80", "10.0.5.5:80"}},
        FileCase{"SecondFieldFullRange", "6.[0-255].[0-255].[0-255]\n", {"6.1.2.3:80"}, {"7.1.2.3:80", "66.1.2.3:80"}},
        FileCase{
            "FirstFieldRange", "[20-21].0.0.0\n", {"20.1.1.1:80", "21.255.0.1:3128"}, {"19.1.1.1:80", "22.1.1.1:80"}},
        // A range in the first field always enumerates, [0-255] included.
        FileCase{
            "FirstFieldFullRange", "[0-255].0.0.0\n", {"0.1.1.1:80", "77.1.1.1:80", "255.9.9.9:80"}, {"256.1.1.1:80"}},
        FileCase{
            "GeneratedOctetsHaveNoLeadingZeros", "10.1.2.[05-07]\n", {"10.1.2.5:80", "10.1.2.7:80"}, {"10.1.2.05:80"}},
        FileCase{"WrittenOctetsKeepLeadingZeros", "010.1.2.3\n", {"010.1.2.3:80"}, {"10.1.2.3:80"}},
        FileCase{"EmptyLowerBoundIsZero", "1.2.3.[-2]\n", {"1.2.3.0:80", "1.2.3.2:80"}, {"1.2.3.3:80"}},
        FileCase{"DescendingRangeAddsNothing", "1.2.3.[9-5]\n", {}, {"1.2.3.5:80", "1.2.3.7:80", "1.2.3.9:80"}},
        FileCase{"RangeWithoutDashIsIgnored", "1.2.3.[5]\n1.2.[7].4\n", {}, {"1.2.3.5:80", "1.2.7.4:80"}},
        FileCase{"RangeWithoutDotAfterIsIgnored", "10.1.[0-255]\n[1-3]\n", {}, {"10.1.1.1:80", "1.1.1.1:80"}},
        FileCase{"FieldsAfterRangeAreNotRead", "10.[1-1].[0-255]\n", {"10.1.9.9:80"}, {}},
        FileCase{"TooFewFieldsIgnored", "1.2.3\n1.2\n", {}, {"1.2.3.4:80"}},
        FileCase{"CommentAfterSpace", "1.2.3.4 holder's name, any text [a-z]\n", {"1.2.3.4:80"}, {}},
        FileCase{"HashAnywhereIgnoresLine", "# 1.2.3.4\n5.6.7.8#\n", {}, {"1.2.3.4:80", "5.6.7.8:80"}},
        FileCase{"LettersIgnoreLine", "1.2.3.x\n1.2.3.4a\n", {}, {"1.2.3.4:80"}},
        FileCase{"LeadingSpaceIgnoresLine", " 1.2.3.4\n", {}, {"1.2.3.4:80"}},
        // TABs are removed, not a comment start: the word joins the last field.
        FileCase{"TabJoinsWord", "1.2.3.4\tArmy\n", {}, {"1.2.3.4:80"}},
        FileCase{"TabsInsideAreRemoved", "\t1.2.\t3.4\t\n", {"1.2.3.4:80"}, {}},
        FileCase{"CrLfLineEnds", "1.2.3.4\r\n5.6.7.[1-2]\r\n", {"1.2.3.4:80", "5.6.7.2:80"}, {}},
        FileCase{"LastLineWithoutLineEnd", "1.2.3.4\n5.6.7.8", {"5.6.7.8:80"}, {}},
        FileCase{"BadLinesDoNotStopTheRest", "junk\n\n#\n1.2.3.4\n", {"1.2.3.4:80"}, {}},
        // A line is read in pieces of 499 characters; the rest of a long line is read as a line.
        FileCase{"LongLineSplitsIntoPieces", "1.2.3.4 " + kLongComment + "9.9.9.9\n", {"1.2.3.4:80", "9.9.9.9:80"}, {}},
        // A range too large to enumerate stops at the table's limit instead of exhausting memory.
        FileCase{"HugeRangeIsBounded", "1.2.3.[0-99999999999999999999]\n", {"1.2.3.0:80", "1.2.3.1000:80"}, {}},
        // IPv4 prefixes become the whole-octet blocks they cover.
        FileCase{"CidrOfAWholeOctet", "45.0.0.0/8\n", {"45.1.2.3:80", "45.255.0.1:1"}, {"46.0.0.1:80", "4.5.0.0:80"}},
        FileCase{"CidrInsideAnOctet",
                 "172.16.0.0/12\n10.0.0.4/30\n",
                 {"172.16.0.1:80", "172.31.255.255:80", "10.0.0.4:80", "10.0.0.7:80"},
                 {"172.32.0.1:80", "172.15.0.1:80", "10.0.0.3:80", "10.0.0.8:80"}},
        FileCase{"CidrWholeAddressAndEverything", "9.9.9.9/32\n", {"9.9.9.9:80"}, {"9.9.9.8:80", "9.9.9.90:80"}},
        FileCase{"CidrOfNothingLeftOut", "0.0.0.0/0 all of it\n", {"1.2.3.4:80", "255.1.1.1:80"}, {}},
        FileCase{"CidrIgnoresBitsPastItsLength", "10.1.2.3/16\n", {"10.1.9.9:80"}, {"10.2.0.1:80"}},
        FileCase{"MalformedCidrIsIgnored",
                 "10.0.0.0/33\n010.0.0.0/8\n10.0.0/8\n10.0.0.0/\n10.0.0.0/8x\n",
                 {},
                 {"10.0.0.1:80"}},
        FileCase{"CandidateShapes",
                 "1.2.3.4\n",
                 {},
                 {"", "1", "1.", "1.2.3", "1.2.3.4", "1.2.3.4.:80", ":80", "1.2.3.4 :80"}}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

using ExclusionLoad = TempDir;

TEST_F(ExclusionLoad, MissingOrUnreadableFileLeavesTableAsItWas) {
    ExclusionTable table;
    const fs::path good = Write("exclude.txt", "1.2.3.4\n");
    // m_dir itself serves as the unreadable path: a folder that exists but cannot be read as a
    // list.
    for (const fs::path& bad : {m_dir / "absent.txt", m_dir}) {
        // ExclusionLoader returns 0 on a failed load and 1 on success; a failed load leaves the
        // table as it was, both while it is empty and after the good load.
        EXPECT_EQ(ExclusionLoader(table, bad), 0) << bad;
        EXPECT_FALSE(table.IsExcluded("1.2.3.4:80"));
    }
    EXPECT_EQ(ExclusionLoader(table, good), 1);
    EXPECT_TRUE(table.IsExcluded("1.2.3.4:80"));
    for (const fs::path& bad : {m_dir / "absent.txt", m_dir}) {
        EXPECT_EQ(ExclusionLoader(table, bad), 0) << bad;
        EXPECT_TRUE(table.IsExcluded("1.2.3.4:80")) << bad;
    }
}

TEST_F(ExclusionLoad, EmptyFileLoadsAndExcludesNothing) {
    ExclusionTable table;
    // An empty file is a successful load (1), unlike an absent one (0).
    EXPECT_EQ(ExclusionLoader(table, Write("exclude.txt", "")), 1);
    EXPECT_FALSE(table.IsExcluded("0.0.0.0:80"));
}

// The limit counts the texts of all four sets; once reached, the rest of the file is skipped.
TEST_F(ExclusionLoad, SmallerLimitStopsTheLoadAtIt) {
    ExclusionTable table(4);
    ASSERT_TRUE(table.Load(Write("exclude.txt", "9.9.9.9\n1.2.3.[0-9]\n8.8.8.8\n")));
    for (const char* kept : {"9.9.9.9:80", "1.2.3.0:80", "1.2.3.2:80"}) {
        EXPECT_TRUE(table.IsExcluded(kept)) << kept;
    }
    for (const char* dropped : {"1.2.3.3:80", "1.2.3.9:80", "8.8.8.8:80"}) {
        EXPECT_FALSE(table.IsExcluded(dropped)) << dropped;
    }
}

// The loader publishes all sets at once: a reader sees either none of the file or all of it.
TEST_F(ExclusionLoad, LookupsDuringLoadSeeNothingOrEverything) {
    std::string content = "1.1.1.1\n";
    // 200 range lines of 201 values each add 40,200 texts between the first and last lines, so the
    // load takes long enough for the lookup loop to run while it is in progress.
    for (int b = 0; b < 200; ++b) {
        content += "50." + std::to_string(b) + ".[0-200].1\n";
    }
    content += "99.99.99.99\n";
    const fs::path file = Write("exclude.txt", content);

    ExclusionTable table;
    // Atomic so that the main thread's loop reads the loader's store without a data race.
    std::atomic<bool> done{false};
    std::thread loader([&] {
        EXPECT_EQ(ExclusionLoader(table, file), 1);
        done = true;
    });
    int mixed = 0;
    while (!done) {
        // The last line is looked up first: if it is visible, the first must be too.
        const bool last = table.IsExcluded("99.99.99.99:80");
        const bool first = table.IsExcluded("1.1.1.1:80");
        // Counts lookups that saw the last line but not the first, which could only happen if the
        // sets were published piece by piece.
        mixed += last && !first;
    }
    // Joined before the final checks so that the load has finished and its EXPECT has run.
    loader.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_TRUE(table.IsExcluded("1.1.1.1:80"));
    // Comes from the last range line, with its upper bound 200 included.
    EXPECT_TRUE(table.IsExcluded("50.199.200.1:80"));
    EXPECT_TRUE(table.IsExcluded("99.99.99.99:80"));
}

// Every line the reader cannot use is named with its number; blank lines and comments are not.
TEST_F(ExclusionLoad, NamesEachUnusableLineWithItsNumber) {
    // Each line's text and whether it must be named; lines are numbered from 1, so index i is line
    // i + 1. An IPv6 prefix is named, and an indented "#" comment is not, while an indented
    // address is.
    const std::vector<std::pair<const char*, bool>> lines = {
        {"# a comment", false},  {"", false},
        {"45.0.0.0/8", false},   {"1.2.3.x", true},
        {" 1.2.3.4", true},  // everything from the first space is comment
        {"1.2.3.[9-5]", true},   {"10.1.[0-255]", true},
        {"1.2.3", true},         {"1.2.3.[5]", true},
        {"10.0.0.0/33", true},   {"   # an indented comment", false},
        {"1.2.3.4\tArmy", true}, {"5.6.7.8 holder's name", false},
        {"2001:db8::/32", true}, {"6.[0-255].[0-255].[0-255]", false},
    };
    std::string content;
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // CRLF line ends must not shift the line numbers or keep lines from being read.
        content += std::string(lines[i].first) + "\r\n";
        if (lines[i].second) {
            expected.push_back(i + 1);
        }
    }
    const fs::path file = Write("exclude.txt", content);
    ExclusionTable table;
    std::vector<ExclusionProblem> problems;
    // Load accepts an optional list for problems and still succeeds when lines are unusable.
    ASSERT_TRUE(table.Load(file, &problems));
    std::vector<std::size_t> named;
    for (const ExclusionProblem& problem : problems) {
        named.push_back(problem.line);
        EXPECT_FALSE(problem.reason.empty());
    }
    EXPECT_EQ(named, expected);
    EXPECT_TRUE(table.IsExcluded("45.6.7.8:80"));  // the usable lines still count

    const std::vector<std::string> messages = ExclusionFileProblems(file);
    ASSERT_EQ(messages.size(), expected.size());
    EXPECT_EQ(messages[0].rfind(file.string() + ":4: \"1.2.3.x\" is not an address", 0), 0u) << messages[0];
    EXPECT_TRUE(ExclusionFileProblems(m_dir / "absent.txt").empty());
}

TEST(ShippedExclusionFile, LiesBesideTheProgramAndExcludesTheListedBlocks) {
    const fs::path beside = ProgramDir() / "exclude.txt";
    ASSERT_TRUE(fs::exists(beside)) << beside;
    // Both the copy beside the program and the one in the data folder must load and name no
    // problem.
    for (const fs::path& file : {beside, fs::path(HARVORA_DATA_DIR) / "exclude.txt"}) {
        ExclusionTable table;
        ASSERT_EQ(ExclusionLoader(table, file), 1) << file;
        EXPECT_EQ(ExclusionFileProblems(file), std::vector<std::string>{}) << file;
        for (const char* blocked :
             {"6.1.2.3:80", "11.0.0.1:80", "21.1.1.1:80", "22.1.1.1:80", "26.1.1.1:80", "28.1.1.1:80", "29.1.1.1:80",
              "30.1.1.1:80", "33.1.1.1:80", "55.1.1.1:80", "56.0.0.1:80", "214.1.1.1:80", "215.255.255.255:8080"}) {
            EXPECT_TRUE(table.IsExcluded(blocked)) << blocked << " in " << file;
        }
        // Neighbours of excluded blocks, such as 7 beside 6 and 216 beside 215, must still pass.
        for (const char* open : {"49.1.2.3:80", "50.1.2.3:80", "51.1.2.3:80", "7.1.2.3:80", "60.1.1.1:80",
                                 "66.1.1.1:80", "216.1.1.1:80", "1.2.3.4:80"}) {
            EXPECT_FALSE(table.IsExcluded(open)) << open << " in " << file;
        }
    }
}

}  // namespace
}  // namespace Store
