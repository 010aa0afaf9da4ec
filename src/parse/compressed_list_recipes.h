// The recipes of the two sources that deliver their lists as (gzip) files: one address per
// line, possibly followed by tab-separated columns.
#pragma once

namespace Parse {

struct Page;

// The reserve list: its addresses go to the reserve list (AcceptReserve), at most 5000.
void RecipeSite55(Page& page);
// A compressed list read through AcceptItem.
void RecipeSite56(Page& page);

}  // namespace Parse
