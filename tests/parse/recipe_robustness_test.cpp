// Every recipe over pages of every other shape: all files of the demo web, empty and blank
// pages, pages of nothing but markers, and random bytes. No recipe may crash or spin, count more
// accepted than valid candidates, or accept anything but digits, dots and colons.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parse/recipes.h"
#include "recipe_demo_pages.h"
#include "support/fake_sink.h"

namespace Parse {
namespace {

std::string RandomText(std::mt19937& random, const std::string& alphabet, std::size_t size) {
    std::string text(size, ' ');
    for (char& c : text) {
        c = alphabet.empty() ? static_cast<char>(random() & 0xFF) : alphabet[random() % alphabet.size()];
    }
    return text;
}

std::vector<std::string> OddPages() {
    std::vector<std::string> pages = AllDemoTexts();
    for (const char* page : {"", " ", "\r\n\r\n", "<br />", "<br><br>", "#", "##", "\t\t\n", "IP:PORT", "<td></td>"}) {
        pages.emplace_back(page);
    }
    std::mt19937 random(4);
    pages.push_back(RandomText(random, "", 64 * 1024));
    pages.push_back(RandomText(random, "<BR> @:.1'\"\n>/br", 20000));
    pages.push_back(RandomText(random, "<td></tr>&#49;%3a.:1 \r\n\t'\"", 20000));
    return pages;
}

TEST(RecipeRobustnessTest, EveryRecipeOverEveryOddPage) {
    const std::vector<std::string> pages = OddPages();
    ASSERT_GT(pages.size(), 100u) << "the demo web is missing";
    for (int site = 1; site <= SiteCount; ++site) {
        const Recipe recipe = FindRecipe(site);
        ASSERT_NE(recipe, nullptr) << "site " << site << " has no recipe";
        for (const std::string& text : pages) {
            TestSupport::PageBench bench(text);
            recipe(bench.page);
            EXPECT_LE(bench.page.PageCount, bench.page.ValidCount) << "site " << site;
            for (const auto& items : {bench.sink.NewItems(), bench.sink.ReserveItems()}) {
                for (const std::string& item : items) {
                    EXPECT_EQ(item.find_first_not_of("0123456789.:"), std::string::npos)
                        << "site " << site << " accepted " << item;
                }
            }
        }
    }
}

}  // namespace
}  // namespace Parse
