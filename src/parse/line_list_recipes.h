// The recipes of sites 29, 31, 32, 44, 48 and 53, whose pages carry their addresses one per
// line or in a block of text that the recipe splits into lines.
#pragma once

namespace Parse {

struct Page;

void RecipeSite29(Page& page);
void RecipeSite31(Page& page);
void RecipeSite32(Page& page);
// PageText is the list page that the index page links to, percent-decoded by the worker.
void RecipeSite44(Page& page);
void RecipeSite48(Page& page);
void RecipeSite53(Page& page);

}  // namespace Parse
