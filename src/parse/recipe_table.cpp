// Which recipe reads which site: one row per SiteNumber, in order. A recipe family fills in its
// sites' rows; a null row means the site has no recipe (yet).
#include "parse/recipes.h"

#include <array>

#include "parse/compressed_list_recipes.h"
#include "parse/line_list_recipes.h"
#include "parse/line_recipes.h"
#include "parse/marked_field_recipes.h"
#include "parse/span_list_recipes.h"
#include "parse/table_row_recipes.h"
#include "parse/table_row_recipes_late.h"

namespace Parse {
namespace {

// Row i holds the recipe of site i + 1, so a row's position, not its trailing comment, decides
// which site it reads; inserting a row out of place shifts every later site onto the wrong recipe.
// Should SiteCount grow without new rows, std::array value-initializes the rows left out to null.
constexpr std::array<Recipe, SiteCount> Recipes{
    RecipeSite1,   // 1
    RecipeSite2,   // 2
    RecipeSite3,   // 3
    RecipeSite4,   // 4
    RecipeSite5,   // 5
    RecipeSite6,   // 6
    RecipeSite7,   // 7
    RecipeSite8,   // 8
    RecipeSite9,   // 9
    RecipeSite10,  // 10
    RecipeSite11,  // 11
    RecipeSite12,  // 12
    RecipeSite13,  // 13
    RecipeSite14,  // 14
    RecipeSite15,  // 15
    RecipeSite16,  // 16
    RecipeSite17,  // 17
    RecipeSite18,  // 18
    RecipeSite19,  // 19
    RecipeSite20,  // 20
    RecipeSite21,  // 21
    RecipeSite22,  // 22
    RecipeSite23,  // 23
    RecipeSite24,  // 24
    RecipeSite25,  // 25
    RecipeSite26,  // 26
    RecipeSite27,  // 27
    RecipeSite28,  // 28
    RecipeSite29,  // 29
    RecipeSite30,  // 30
    RecipeSite31,  // 31
    RecipeSite32,  // 32
    RecipeSite33,  // 33
    RecipeSite34,  // 34
    RecipeSite35,  // 35
    RecipeSite36,  // 36
    RecipeSite37,  // 37
    RecipeSite38,  // 38
    RecipeSite39,  // 39
    RecipeSite40,  // 40
    RecipeSite41,  // 41
    RecipeSite42,  // 42
    RecipeSite43,  // 43
    RecipeSite44,  // 44
    RecipeSite45,  // 45
    RecipeSite46,  // 46
    RecipeSite47,  // 47
    RecipeSite48,  // 48
    RecipeSite49,  // 49
    RecipeSite50,  // 50
    RecipeSite51,  // 51
    RecipeSite52,  // 52
    RecipeSite53,  // 53
    RecipeSite54,  // 54
    RecipeSite55,  // 55
    RecipeSite56,  // 56
};

}  // namespace

Recipe FindRecipe(int site) {
    // Rejecting 0, negatives and anything above SiteCount before indexing keeps site - 1 inside
    // [0, SiteCount - 1]; for example site 57 gives null instead of reading past the array.
    if (site < 1 || site > SiteCount) {
        return nullptr;
    }
    // The check above keeps site - 1 non-negative before the cast; site 1 reads index 0, site 56
    // index 55.
    return Recipes[static_cast<std::size_t>(site - 1)];
}

}  // namespace Parse
