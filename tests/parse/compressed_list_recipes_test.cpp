// Sites 55 and 56: the compressed lists, and the recipe table that finds them.
#include "parse/compressed_list_recipes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/recipes.h"
#include "support/fake_sink.h"

namespace Parse {
namespace {

using Items = std::vector<std::string>;
using TestSupport::PageBench;
using TestSupport::RunRecipe;

std::string Address(int i) {
    return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
           ":80";
}

// n address lines from `first` on, each ended by LF.
std::string Lines(int first, int n) {
    std::string text;
    for (int i = first; i < first + n; ++i) {
        text += Address(i) + "\n";
    }
    return text;
}

TEST(RecipeTableTest, FindsTheRecipesBySiteNumber) {
    EXPECT_EQ(FindRecipe(55), &RecipeSite55);
    EXPECT_EQ(FindRecipe(56), &RecipeSite56);
    for (int site : {0, -1, SiteCount + 1, 1000}) {
        EXPECT_EQ(FindRecipe(site), nullptr) << site;
    }
}

TEST(CompressedListTest, Site56ReadsEveryLineAndColumn) {
    const struct {
        const char* name;
        std::string text;
        Items expected;
    } cases[] = {
        {"LF line ends", "1.2.3.4:80\n5.6.7.8:81\n", {"1.2.3.4:80", "5.6.7.8:81"}},
        {"no line end after the last line", "1.2.3.4:80\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a single line without line end", "1.2.3.4:80", {"1.2.3.4:80"}},
        {"tab-separated columns", "1.2.3.4:80\tanon\tUS\n", {"1.2.3.4:80"}},
        {"columns on the last line without line end", "1.2.3.4:80\tanon\n5.6.7.8:81\tUS", {"1.2.3.4:80", "5.6.7.8:81"}},
        {"CR LF line ends and blank lines", "\r\n1.2.3.4:80\r\n\r\n 5.6.7.8:81 \r\n", {"1.2.3.4:80", "5.6.7.8:81"}},
        {"a list given twice", "1.2.3.4:80\n1.2.3.4:80\n", {"1.2.3.4:80"}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunRecipe(56, c.text), c.expected) << c.name;
    }
}

TEST(CompressedListTest, Site56SkipsColumnsUncountedAndStopsAtThePageCap) {
    PageBench columns("1.2.3.4:80\tanon\tUS\n");
    RecipeSite56(columns.page);
    EXPECT_EQ(columns.page.ValidCount, 1);
    EXPECT_EQ(columns.page.PageCount, 1);

    PageBench big(Lines(0, PageItemCap + 100));
    RecipeSite56(big.page);
    EXPECT_EQ(big.page.PageCount, PageItemCap);
    EXPECT_EQ(big.sink.NewItems().back(), Address(PageItemCap - 1));
}

TEST(CompressedListTest, Site55DropsTheFirstLineAndReservesTheRest) {
    const struct {
        const char* name;
        std::string text;
        Items expected;
    } cases[] = {
        {"first line never read", "1.1.1.1:80\n1.2.3.4:80\n5.6.7.8:81\n", {"1.2.3.4:80", "5.6.7.8:81"}},
        {"no line end after the last line", "header\n1.2.3.4:80\n5.6.7.8:81", {"1.2.3.4:80", "5.6.7.8:81"}},
        {"an address twice is reserved twice", "header\n1.2.3.4:80\n1.2.3.4:80\n", {"1.2.3.4:80", "1.2.3.4:80"}},
        {"a text without LF is all first line", "1.2.3.4:80\t5.6.7.8:81", {}},
        {"columns", "h\n1.2.3.4:80\tanon\n", {"1.2.3.4:80"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunRecipe(55, c.text), c.expected) << c.name;
    }
}

TEST(CompressedListTest, Site55CutsOnlyTextsLongerThan100000) {
    // Address lines padded to 20 characters with their LF.
    const auto padded = [](int first, int n) {
        std::string text;
        for (int i = first; i < first + n; ++i) {
            std::string line = Address(i);
            text += line + std::string(19 - line.size(), ' ') + "\n";
        }
        return text;
    };
    const std::string header = "# list\n";
    // 4000 lines of 20 characters after the header: longer than 8000, shorter than 100000.
    std::string whole = header + padded(0, 4000);
    ASSERT_GT(whole.size(), 8000u);
    ASSERT_LT(whole.size(), 100000u);
    EXPECT_EQ(RunRecipe(55, whole).size(), 4000u);

    // 6000 lines: the cut at 100000 runs through line 4999 (after the 7-character header), which
    // is dropped whole rather than read as a shortened address.
    const std::string longer = header + padded(0, 6000);
    ASSERT_EQ(longer.substr(100000 - 13, 13), Address(4999).substr(0, 13));
    const Items items = RunRecipe(55, longer);
    ASSERT_EQ(items.size(), 4999u);
    EXPECT_EQ(items.back(), Address(4998));
}

// The last line of the list, by where the text ends: only a text really cut at 100000 loses a
// line, and only the one the cut runs through.
TEST(CompressedListTest, Site55KeepsTheLastLineUnlessTheCutRunsThroughIt) {
    // `last` placed so that it starts at position `at` of a text of padding lines after a header.
    const auto endingAt = [](long at, const std::string& last) {
        std::string text = "# list\n";
        while (static_cast<long>(text.size()) < at - 20) {
            text += std::string(19, 'x') + "\n";
        }
        text += std::string(static_cast<std::size_t>(at - static_cast<long>(text.size()) - 1), 'x') + "\n";
        return text + last;
    };
    const std::string lastLine = "5.6.7.8:81";  // 10 characters
    const struct {
        const char* name;
        std::string text;
        Items expected;
    } cases[] = {
        {"just over 8000, last line without line end",
         std::string(8000, 'x') + "\n1.2.3.4:80\n5.6.7.8:81",
         {"1.2.3.4:80", "5.6.7.8:81"}},
        {"exactly 100000, last line without line end", endingAt(100000 - 10, lastLine), {lastLine}},
        {"cut one character into the last line", endingAt(100000 - 9, lastLine), {}},
        {"cut through the last line", endingAt(100000 - 5, lastLine + "\n"), {}},
        {"line end exactly at the cut", endingAt(100000 - 10, lastLine + "\n1.1.1.1:80\n"), {lastLine}},
        {"CR LF exactly at the cut", endingAt(100000 - 10, lastLine + "\r\n1.1.1.1:80\n"), {lastLine}},
        {"line end just before the cut", endingAt(100000 - 11, lastLine + "\n1.1.1.1:80\n"), {lastLine}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunRecipe(55, c.text), c.expected) << c.name;
    }
}

TEST(CompressedListTest, Site55StopsAtItsOwnCapOf5000) {
    PageBench bench("header\n" + Lines(0, 4000) + "9.9.9.9:80\n" + Lines(4000, 2000));
    bench.sink.Seed("9.9.9.9:80");
    RecipeSite55(bench.page);
    const Items reserved = bench.sink.ReserveItems();
    EXPECT_EQ(reserved.size(), 5000u);
    EXPECT_EQ(reserved.back(), Address(4999));
    EXPECT_EQ(bench.page.PageCount, 5000);
    EXPECT_EQ(bench.page.ValidCount, 5001);  // the address found earlier counts, the 5001st does not
    EXPECT_TRUE(bench.sink.NewItems().empty());
}

}  // namespace
}  // namespace Parse
