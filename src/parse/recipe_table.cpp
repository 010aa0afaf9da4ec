// Which recipe reads which site: one row per SiteNumber, in order. A recipe family fills in its
// sites' rows; a null row means the site has no recipe (yet).
#include "parse/recipes.h"

#include <array>

#include "parse/compressed_list_recipes.h"
#include "parse/table_row_recipes.h"
#include "parse/table_row_recipes_late.h"
#include "parse/line_list_recipes.h"
#include "parse/line_recipes.h"

namespace Parse {
namespace {

constexpr std::array<Recipe, SiteCount> Recipes{
    RecipeSite1,  // 1
    RecipeSite2,  // 2
    RecipeSite3,  // 3
    RecipeSite4,  // 4
    nullptr,       // 5
    RecipeSite6,  // 6
    RecipeSite7,  // 7
    RecipeSite8,  // 8
    RecipeSite9,  // 9
    RecipeSite10,  // 10
    nullptr,       // 11
    RecipeSite12,  // 12
    nullptr,       // 13
    nullptr,       // 14
    nullptr,       // 15
    RecipeSite16,  // 16
    nullptr,       // 17
    RecipeSite18,  // 18
    nullptr,       // 19
    RecipeSite20,  // 20
    RecipeSite21,  // 21
    RecipeSite22,  // 22
    RecipeSite23,  // 23
    RecipeSite24,  // 24
    RecipeSite25,  // 25
    nullptr,       // 26
    RecipeSite27,  // 27
    RecipeSite28,  // 28
    RecipeSite29,  // 29
    RecipeSite30,  // 30
    RecipeSite31,  // 31
    RecipeSite32,  // 32
    RecipeSite33,  // 33
    nullptr,       // 34
    nullptr,       // 35
    nullptr,       // 36
    RecipeSite37,  // 37
    nullptr,       // 38
    RecipeSite39,  // 39
    nullptr,       // 40
    RecipeSite41,  // 41
    nullptr,       // 42
    RecipeSite43,  // 43
    RecipeSite44,  // 44
    nullptr,       // 45
    RecipeSite46,  // 46
    RecipeSite47,  // 47
    RecipeSite48,  // 48
    RecipeSite49,  // 49
    RecipeSite50,  // 50
    nullptr,       // 51
    nullptr,       // 52
    RecipeSite53,  // 53
    RecipeSite54,  // 54
    RecipeSite55,  // 55
    RecipeSite56,  // 56
};

}  // namespace

Recipe FindRecipe(int site) {
    if (site < 1 || site > SiteCount) {
        return nullptr;
    }
    return Recipes[static_cast<std::size_t>(site - 1)];
}

}  // namespace Parse
