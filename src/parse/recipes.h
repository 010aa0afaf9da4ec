// The site recipes: one function per SiteNumber that cuts a page into candidates and hands
// each to the acceptance sequence.
#pragma once

namespace Parse {

struct Page;

using Recipe = void (*)(Page& page);

constexpr int SiteCount = 56;

// The recipe of site 1..56, or null when the site has none (yet) or the number is out of range.
Recipe FindRecipe(int site);

// The recipes of the compressed lists.
void RecipeSite55(Page& page);
void RecipeSite56(Page& page);

}  // namespace Parse
