// Runs a recipe over a page of the demo web (data/demo) as a worker would: the page's file as
// the test web serves it, the site's recipe from the table, exclusions from exclude.txt, a
// fresh address tree. Shared by the recipe family tests.
#pragma once

#include <string>
#include <vector>

namespace Parse {

struct DemoPage {
    int site;
    std::string host;
    std::string target;  // path and query, as the catalogue or a follow-up link names the page
    int items;           // accepted items (PageCount)
    int counted;         // accepted, excluded and repeated ones (ValidCount)
    std::string lastItem;
};

// The bytes of the page's demo file; a test failure (and an empty text) when there is none.
std::string ReadDemoPage(const std::string& host, const std::string& target);
// Checks the page's two counts and the last item it yields.
void ExpectDemoYield(const DemoPage& page);
// The bytes of every file of the demo web.
std::vector<std::string> AllDemoTexts();
// With an item cap of 1, the site's recipe over text accepts first and nothing after it.
void ExpectStopsAtCap(int site, const std::string& text, const std::string& first);

}  // namespace Parse
