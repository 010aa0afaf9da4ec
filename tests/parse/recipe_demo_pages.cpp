// The demo-page runner of the recipe tests.
#include "recipe_demo_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "parse/recipes.h"
#include "support/fake_sink.h"
#include "testweb/server.h"

namespace Parse {
namespace {

// The build supplies the data directory. Demo pages lie under demo, and exclusions are in
// exclude.txt.
const std::filesystem::path DataDir = HARVORA_DATA_DIR;

// Binary mode keeps GBK bytes and CR LF endings unchanged. A file that cannot be opened yields an
// empty string.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The file is located the way the test web maps a host and target. A missing page is a non-fatal
// failure, so the calling test goes on with empty text.
std::string ReadDemoPage(const std::string& host, const std::string& target) {
    const auto file = TestWeb::MapToFile(DataDir / "demo", host, target);
    if (!file || !std::filesystem::is_regular_file(*file)) {
        ADD_FAILURE() << "no demo page for " << host << target;
        return {};
    }
    return ReadFile(*file);
}

// An ASSERT here returns only from this function. PageCount counts accepted items, while
// ValidCount also counts excluded and repeated ones.
void ExpectDemoYield(const DemoPage& page) {
    TestSupport::PageBench bench(ReadDemoPage(page.host, page.target));
    ASSERT_TRUE(bench.exclusions.Load(DataDir / "exclude.txt"));
    const Recipe recipe = FindRecipe(page.site);
    ASSERT_NE(recipe, nullptr) << page.site;
    recipe(bench.page);
    const std::vector<std::string> items = bench.sink.NewItems();
    const std::string where = page.host + page.target;
    EXPECT_EQ(bench.page.PageCount, page.items) << where;
    EXPECT_EQ(bench.page.ValidCount, page.counted) << where;
    EXPECT_EQ(items.size(), static_cast<std::size_t>(page.items)) << where;
    EXPECT_EQ(items.empty() ? std::string() : items.back(), page.lastItem) << where;
}

// With a cap of 1, the recipe's own loop must stop after the first accepted item.
void ExpectStopsAtCap(int site, const std::string& text, const std::string& first) {
    TestSupport::PageBench bench(text);
    bench.page.itemCap = 1;
    FindRecipe(site)(bench.page);
    EXPECT_EQ(bench.sink.NewItems(), std::vector<std::string>{first}) << "site " << site;
    EXPECT_EQ(bench.page.PageCount, 1) << "site " << site;
}

// Walks the demo tree recursively. The order of the texts follows the directory iteration, which
// the standard leaves unspecified.
std::vector<std::string> AllDemoTexts() {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DataDir / "demo")) {
        if (entry.is_regular_file()) {
            texts.push_back(ReadFile(entry.path()));
        }
    }
    return texts;
}

}  // namespace Parse
