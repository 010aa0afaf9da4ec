// The site recipes: one function per SiteNumber that cuts a page into candidates and hands
// each to the acceptance sequence. Each recipe family declares its recipes in its own header;
// recipe_table.cpp lists them.
#pragma once

namespace Parse {

struct Page;

using Recipe = void (*)(Page& page);

constexpr int SiteCount = 56;

// The recipe of site 1..56, or null when the site has none (yet) or the number is out of range.
Recipe FindRecipe(int site);

}  // namespace Parse
