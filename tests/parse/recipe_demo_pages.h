// Runs a recipe over a page of the demo web (data/demo) as a worker would: the page's file as
// the test web serves it, the site's recipe from the table, exclusions from exclude.txt, a
// fresh address tree. Shared by the recipe family tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Parse {

struct DemoPage {
    int site;
    std::string host;
    std::string target;  // path and query, as the catalogue or a follow-up link names the page
    std::size_t items;   // accepted items
    std::string lastItem;
};

// The bytes of the page's demo file; a test failure (and an empty text) when there is none.
std::string ReadDemoPage(const std::string& host, const std::string& target);
// The items the site's recipe accepts from text.
std::vector<std::string> HarvestDemoText(int site, const std::string& text);
// Checks the count and the last of the items the page yields.
void ExpectDemoYield(const DemoPage& page);
// The bytes of every file of the demo web.
std::vector<std::string> AllDemoTexts();

}  // namespace Parse
