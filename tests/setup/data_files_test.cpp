// The data files' search order: the XDG variables (defaults, relative and empty entries), the
// program's folder and the installed data folder, and which folder's file wins.
#include "setup/data_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace Setup {
namespace {

namespace fs = std::filesystem;

// The environment fields in order: config home, config dirs, home, program folder. The first two
// match XDG_CONFIG_HOME and XDG_CONFIG_DIRS in ReadsTheEnvironment.
struct SearchCase {
    const char* name;
    SearchEnvironment environment;
    std::vector<fs::path> expected;
};

const fs::path Bin = "/opt/harvora/bin";
const fs::path Installed = "/opt/harvora/share/harvora";

class SearchPathTest : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchPathTest, FoldersInOrder) {
    EXPECT_EQ(DataSearchPath(GetParam().environment), GetParam().expected);
}

// Config dirs split on ':', and "/b/" gives "/b/harvora". Empty and relative entries are dropped:
// "rel::/abs:./x" leaves only /abs. A relative or empty config home falls back to home/.config,
// and a relative or missing home drops the user folder. The program folder and then the installed
// folder always come last.
INSTANTIATE_TEST_SUITE_P(
    Environments, SearchPathTest,
    testing::Values(
        SearchCase{
            "Defaults", {{}, {}, "/home/u", Bin}, {"/home/u/.config/harvora", "/etc/xdg/harvora", Bin, Installed}},
        SearchCase{"Variables",
                   {"/cfg", "/a:/b/", "/home/u", Bin},
                   {"/cfg/harvora", "/a/harvora", "/b/harvora", Bin, Installed}},
        SearchCase{"EmptyVariablesTakeDefaults",
                   {"", "", "/home/u", Bin},
                   {"/home/u/.config/harvora", "/etc/xdg/harvora", Bin, Installed}},
        SearchCase{"RelativeFoldersIgnored",
                   {"cfg", "rel::/abs:./x", "/home/u", Bin},
                   {"/home/u/.config/harvora", "/abs/harvora", Bin, Installed}},
        SearchCase{"NoHomeNoUserFolder", {{}, {}, {}, Bin}, {"/etc/xdg/harvora", Bin, Installed}},
        SearchCase{"RelativeHomeIgnored", {{}, "/etc/xdg", "home", Bin}, {"/etc/xdg/harvora", Bin, Installed}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Unsets both variables before any assertion, so a failing ASSERT cannot return early and leave
// them set for other tests.
TEST(SearchPath, ReadsTheEnvironment) {
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", "/from-env", 1), 0);
    ASSERT_EQ(setenv("XDG_CONFIG_DIRS", "/dirs-env", 1), 0);
    const std::vector<fs::path> folders = DataSearchPath();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_DIRS");
    ASSERT_GE(folders.size(), 2U);
    EXPECT_EQ(folders[0], "/from-env/harvora");
    EXPECT_EQ(folders[1], "/dirs-env/harvora");
}

class FindDataFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so pattern then names a folder made for this test
        // alone.
        std::string pattern = (fs::temp_directory_path() / "harvora-setup-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // Folders are kept in search order: user, system, bin, share.
        for (const char* folder : {"user", "system", "bin", "share"}) {
            fs::create_directories(m_dir / folder);
            m_folders.push_back(m_dir / folder);
        }
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void Put(const char* folder, const char* name) { std::ofstream(m_dir / folder / name) << "x"; }

    fs::path m_dir;
    std::vector<fs::path> m_folders;
};

// Files are placed from the last folder to the first, and each placement moves the answer one
// folder earlier.
TEST_F(FindDataFileTest, EarliestFolderWins) {
    Put("share", "exclude.txt");
    EXPECT_EQ(FindDataFile("exclude.txt", m_folders), m_dir / "share" / "exclude.txt");
    Put("bin", "exclude.txt");
    EXPECT_EQ(FindDataFile("exclude.txt", m_folders), m_dir / "bin" / "exclude.txt");
    Put("user", "exclude.txt");
    EXPECT_EQ(FindDataFile("exclude.txt", m_folders), m_dir / "user" / "exclude.txt");
}

TEST_F(FindDataFileTest, FindsFoldersAndSkipsMissingOnes) {
    fs::create_directories(m_dir / "share" / "demo");
    // A missing folder placed first is skipped, and a folder is found just as a file would be.
    std::vector<fs::path> folders{m_dir / "missing"};
    folders.insert(folders.end(), m_folders.begin(), m_folders.end());
    EXPECT_EQ(FindDataFile("demo", folders), m_dir / "share" / "demo");
}

TEST_F(FindDataFileTest, NothingWhenNoFolderHasIt) {
    EXPECT_FALSE(FindDataFile("sites.toml", m_folders));
    EXPECT_FALSE(FindDataFile("sites.toml", {}));
    // Folders are joined with ", " as given, trailing slash kept.
    EXPECT_EQ(NotFoundText("sites.toml", {"/a", "/b/"}), "no sites.toml in /a, /b/");
}

}  // namespace
}  // namespace Setup
