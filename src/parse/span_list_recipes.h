// The recipes of the sites whose pages list the addresses between repeated markers: line
// breaks, image tags, XML-like tags, links.
#pragma once

namespace Parse {

struct Page;

// The first paragraph of a forum topic's first post (the topic is the page the worker followed).
void RecipeSite34(Page& page);
// The lines between the first break and "Previous Entries".
void RecipeSite35(Page& page);
// A feed: <ip>...</ip> <port>...</port>.
void RecipeSite36(Page& page);
// Links to sprawdz.php?host=IP&port=PORT.
void RecipeSite38(Page& page);
// News lines: a number, the address, ":" or a space, the port.
void RecipeSite40(Page& page);
// The first paragraph of the main block.
void RecipeSite42(Page& page);
// The lines of the table of class "proxyserver".
void RecipeSite45(Page& page);
// Table cells after a rank image an1.gif, an2.gif or an3.gif.
void RecipeSite51(Page& page);
// The lines after the heading ">HTTP Proxy<".
void RecipeSite52(Page& page);

}  // namespace Parse
