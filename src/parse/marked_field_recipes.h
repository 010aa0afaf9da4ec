// The recipes of the sites whose pages carry the addresses inside other markup: link
// parameters, script call arguments, element texts, columns of a pre-formatted block.
#pragma once

namespace Parse {

struct Page;

// List pages of the break-separated list: "ip:port@type" or "ip port type" rows.
void RecipeSite5(Page& page);
// Small-font texts after the "IP:PORT" heading.
void RecipeSite11(Page& page);
// Element texts after the last grey span.
void RecipeSite13(Page& page);
// Element texts inside the second paragraph.
void RecipeSite14(Page& page);
// Link parameters of details.asp.
void RecipeSite15(Page& page);
// Space-separated columns (number, port, address) of a pre-formatted block.
void RecipeSite17(Page& page);
// Arguments of copy_ip() calls.
void RecipeSite19(Page& page);
// A text list: address and port separated by spaces, digits possibly written as entities.
void RecipeSite26(Page& page);

}  // namespace Parse
