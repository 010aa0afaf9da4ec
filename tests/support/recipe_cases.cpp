// Runs a table of recipe cases, one expectation each.
#include "support/recipe_cases.h"

#include <gtest/gtest.h>

#include "support/fake_sink.h"

namespace TestSupport {

void ExpectRecipeCases(std::span<const RecipeCase> cases) {
    for (const RecipeCase& c : cases) {
        EXPECT_EQ(RunRecipe(c.site, c.text), c.expected) << "site " << c.site << ": " << c.name;
    }
}

}  // namespace TestSupport
