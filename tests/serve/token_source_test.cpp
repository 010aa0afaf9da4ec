// serve's token from a private file or the environment: what is read, and what is refused.
#include "serve/token_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class TokenFile : public testing::Test {
protected:
    void SetUp() override { m_file = fs::temp_directory_path() / ("harvora-token-" + std::to_string(::getpid())); }
    void TearDown() override { fs::remove(m_file); }

    void Write(const std::string& text, fs::perms mode) {
        fs::remove(m_file);
        std::ofstream(m_file, std::ios::binary) << text;
        fs::permissions(m_file, mode);
    }

    fs::path m_file;
};

constexpr fs::perms Private = fs::perms::owner_read | fs::perms::owner_write;

TEST_F(TokenFile, ReadsTheFirstLineOfAPrivateFile) {
    struct Case {
        const char* name;
        std::string text;
        fs::perms mode;
        std::string token;  // empty: refused
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"one line", "abc123\n", Private, "abc123", ""},
        {"no line end", "abc123", Private, "abc123", ""},
        {"CR LF and blanks", "  abc123 \r\nsecond line\n", Private, "abc123", ""},
        {"owner read only", "abc123\n", fs::perms::owner_read, "abc123", ""},
        {"group can read", "abc123\n", Private | fs::perms::group_read, "", "chmod 600"},
        {"others can read", "abc123\n", Private | fs::perms::others_read, "", "chmod 600"},
        {"others can write", "abc123\n", Private | fs::perms::others_write, "", "chmod 600"},
        {"empty", "", Private, "", "no token"},
        {"blank first line", " \r\nabc123\n", Private, "", "no token"},
        {"too long", std::string(Serve::MaxTokenFileBytes + 1, 'a'), Private, "", "longer than"},
    };
    for (const Case& each : cases) {
        Write(each.text, each.mode);
        std::string token = "unchanged";
        const auto error = Serve::ReadTokenFile(m_file, token);
        if (each.token.empty()) {
            ASSERT_TRUE(error) << each.name;
            EXPECT_NE(error->find(each.reason), std::string::npos) << each.name << ": " << *error;
            EXPECT_NE(error->find(m_file.string()), std::string::npos) << each.name << ": the file is named";
            EXPECT_EQ(token, "unchanged") << each.name;
        } else {
            EXPECT_FALSE(error) << each.name << ": " << error.value_or("");
            EXPECT_EQ(token, each.token) << each.name;
        }
    }
}

TEST_F(TokenFile, MissingFileOrFolderIsRefused) {
    std::string token;
    const auto missing = Serve::ReadTokenFile(m_file, token);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("No such file"), std::string::npos) << *missing;
    const auto folder = Serve::ReadTokenFile(fs::temp_directory_path(), token);
    ASSERT_TRUE(folder);
    EXPECT_NE(folder->find("not a regular file"), std::string::npos) << *folder;
}

TEST_F(TokenFile, OptionThenFileThenEnvironment) {
    Write("from-file\n", Private);
    struct Case {
        const char* name;
        std::string option;
        bool file;
        const char* environment;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"option", "from-option", false, "from-env", "from-option"},
        {"file", "", true, "from-env", "from-file"},
        {"environment", "", false, "from-env", "from-env"},
        {"none", "", false, nullptr, ""},
        {"empty variable", "", false, "", ""},
    };
    for (const Case& each : cases) {
        std::string token = "unchanged";
        const auto error =
            Serve::ChooseToken(each.option, each.file ? std::optional(m_file) : std::nullopt, each.environment, token);
        EXPECT_FALSE(error) << each.name;
        EXPECT_EQ(token, each.token) << each.name;
    }
}

}  // namespace
