// The recipes of the later table sites (30, 33, 37, 39, 41, 43, 46, 47, 49, 50 and 54): the page
// is narrowed to its table, sometimes decoded, and read one row at a time, cut behind each row.
#pragma once

namespace Parse {

struct Page;

void RecipeSite30(Page& page);
void RecipeSite33(Page& page);
void RecipeSite37(Page& page);
void RecipeSite39(Page& page);
// Reads the list page that the worker reached from the site's start page (already decoded).
void RecipeSite41(Page& page);
void RecipeSite43(Page& page);
void RecipeSite46(Page& page);
void RecipeSite47(Page& page);
void RecipeSite49(Page& page);
void RecipeSite50(Page& page);
void RecipeSite54(Page& page);

}  // namespace Parse
