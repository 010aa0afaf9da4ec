// WriteList: the exact bytes of the saved list, replacing old content, and failures reported.
#include "store/list_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace Store {
namespace {

namespace fs = std::filesystem;

class ListWriter : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "harvora-list-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string ReadAll(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
};

TEST_F(ListWriter, WritesRowsInOrderWithCrLfAndOneEmptyLine) {
    struct Case {
        std::vector<SavedRow> rows;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, "\r\n\r\n"},
        {{{"1.2.3.4", "8080"}}, "1.2.3.4:8080\r\n\r\n"},
        {{{"1.2.3.4", "8080"}, {"5.6.7.8", "3128"}}, "1.2.3.4:8080\r\n5.6.7.8:3128\r\n\r\n"},
        // Rows are written as given: no sorting, no de-duplication.
        {{{"9.9.9.9", "80"}, {"1.1.1.1", "80"}, {"9.9.9.9", "80"}}, "9.9.9.9:80\r\n1.1.1.1:80\r\n9.9.9.9:80\r\n\r\n"},
    };
    for (const Case& c : cases) {
        const fs::path file = m_dir / "list.txt";
        ASSERT_TRUE(WriteList(file, c.rows));
        EXPECT_EQ(ReadAll(file), c.bytes);
    }
}

// The compact table of a long list holds every row as appended (also a row larger than its
// blocks, and empty parts) and is saved byte for byte like the same rows in a vector.
TEST_F(ListWriter, RowTableKeepsRowsAndSavesLikeAVector) {
    const std::string huge(3 << 20, '7');
    std::vector<SavedRow> rows;
    for (int i = 0; i < 200000; ++i) {
        rows.push_back({"10." + std::to_string(i % 256) + ".0." + std::to_string(i / 256), std::to_string(i)});
    }
    rows.insert(rows.begin() + 5, SavedRow{huge, "80"});
    rows.push_back({"", ""});
    rows.push_back({"1.2.3.4", "8080"});

    RowTable table;
    for (const SavedRow& row : rows) {
        table.Append(row.address, row.port);
    }
    ASSERT_EQ(table.size(), rows.size());
    std::size_t index = 0;
    for (const RowView row : table) {
        ASSERT_EQ(row.address, rows[index].address) << index;
        ASSERT_EQ(row.port, rows[index].port) << index;
        ++index;
    }
    ASSERT_TRUE(WriteList(m_dir / "table.txt", table));
    ASSERT_TRUE(WriteList(m_dir / "vector.txt", rows));
    EXPECT_EQ(ReadAll(m_dir / "table.txt"), ReadAll(m_dir / "vector.txt"));

    table.Clear();
    EXPECT_TRUE(table.empty());
    ASSERT_TRUE(WriteList(m_dir / "table.txt", table));
    EXPECT_EQ(ReadAll(m_dir / "table.txt"), "\r\n\r\n");
}

TEST_F(ListWriter, ReplacesEarlierContent) {
    const fs::path file = m_dir / "list.txt";
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    ASSERT_TRUE(WriteList(file, {{"1.2.3.4", "80"}}));
    EXPECT_EQ(ReadAll(file), "1.2.3.4:80\r\n\r\n");
}

TEST_F(ListWriter, ReportsFilesThatCannotBeWritten) {
    const std::vector<SavedRow> rows(1000, SavedRow{"123.123.123.123", "65535"});
    std::vector<fs::path> targets{m_dir / "no-such-folder" / "list.txt", m_dir};
    // Opening succeeds but every write fails with "no space left".
    if (fs::exists("/dev/full")) {
        targets.emplace_back("/dev/full");
    }
    for (const fs::path& target : targets) {
        EXPECT_FALSE(WriteList(target, rows)) << target;
        EXPECT_FALSE(WriteList(target, std::vector<SavedRow>{})) << target;
    }
}

}  // namespace
}  // namespace Store
