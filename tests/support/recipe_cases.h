// The one runner of the recipe case tables: each case names what it shows, the site whose recipe
// runs over its text, and the items that recipe must yield, in order.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace TestSupport {

struct RecipeCase {
    const char* name;
    int site;
    std::string text;
    std::vector<std::string> expected;
};

// Runs every case's recipe through RunRecipe; a failure names the case and its site.
void ExpectRecipeCases(std::span<const RecipeCase> cases);

}  // namespace TestSupport
