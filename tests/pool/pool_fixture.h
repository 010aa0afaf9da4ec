// A fresh folder per test for pool files, and small helpers to fill a pool.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pool/list_query.h"
#include "pool/pool_store.h"

namespace PoolTest {

class PoolFolder : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("harvora-pool-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::filesystem::path File(const std::string& name = "pool.sqlite") const { return m_dir / name; }

    std::unique_ptr<Pool::PoolStore> OpenPool(const std::filesystem::path& file) {
        std::string error;
        auto store = Pool::PoolStore::Open(file, Pool::OpenMode::Create, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    static std::string Slurp(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path m_dir;
};

inline std::vector<Pool::HarvestItem> Items(std::size_t count, const std::string& source, std::size_t first = 0) {
    std::vector<Pool::HarvestItem> items;
    for (std::size_t i = first; i < first + count; ++i) {
        items.push_back({"10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
                             std::to_string(i % 256) + ":8080",
                         "http",
                         {source}});
    }
    return items;
}

// Every field of the address's row as a list at now shows it, sources too (a list reads them for
// the formats that show them); an empty row when the pool does not hold the address.
inline Pool::ProxyRow RowOf(Pool::PoolStore& store, std::string_view address, Pool::UnixTime now) {
    Pool::ProxyRow found;
    Pool::ListQuery everything;
    everything.format = Pool::OutputFormat::Json;
    EXPECT_TRUE(store
                    .List(everything, now,
                          [&](const Pool::ProxyRowView& row) {
                              if (row.address == address) {
                                  found = static_cast<Pool::ProxyRow>(row);
                              }
                              return true;
                          })
                    .Ok());
    return found;
}

}  // namespace PoolTest
