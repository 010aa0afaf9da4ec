// Fuzz target: every site recipe. The first byte names the site (1..56; other values wrap round
// to a site), the rest is the page. The page runs as a worker runs it: a fresh item sink, the
// shared exclusion table (a small fixed list here) and the page's item cap. Whatever the page,
// the counters must balance and every item the sink took must be one the acceptance tests let by.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "parse/page.h"
#include "parse/primitives.h"
#include "parse/recipes.h"
#include "scratch_file.h"
#include "store/exclusion_table.h"
#include "support/fake_sink.h"

namespace {

using Fuzz::Require;

// A few ranges of each form of exclude.txt, so the exclusion verdict shows up too.
constexpr char kExclusions[] =
    "6.[0-255].[0-255].[0-255] whole /8\n"
    "21.3.[0-255].[0-255] a /16\n"
    "62.1.[5-9].[0-255] /24 blocks\n"
    "80.78.72.[10-20] addresses\n"
    "127.0.0.1 one address\n"
    "# 1.2.3.4 a comment\n";

const Store::ExclusionTable& Exclusions() {
    static const Store::ExclusionTable* table = [] {
        auto* loaded = new Store::ExclusionTable;
        Fuzz::ScratchFile file;
        file.Write(reinterpret_cast<const std::uint8_t*>(kExclusions), sizeof kExclusions - 1);
        Require(loaded->Load(file.Path()), "the fixed exclusion list loads");
        return loaded;
    }();
    return *table;
}

// What AcceptItemLoose lets by: digits, dots and colons only.
void CheckItems(const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        Require(!item.empty() && Parse::IsDigitsDotsColons(item), "an accepted item is not an address");
        Require(!Exclusions().IsExcluded(item), "an excluded item was accepted");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int site = 1 + (data[0] + Parse::SiteCount - 1) % Parse::SiteCount;
    const Parse::Recipe recipe = Parse::FindRecipe(site);
    Require(recipe != nullptr, "every site has a recipe");

    TestSupport::FakeSink sink;
    Parse::Page page(Parse::PageText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)), sink,
                     Exclusions());
    recipe(page);

    const std::vector<std::string> items = sink.NewItems();
    const std::vector<std::string> reserve = sink.ReserveItems();
    Require(page.PageCount == static_cast<int>(items.size() + reserve.size()), "PageCount counts the items taken");
    Require(items.size() <= static_cast<std::size_t>(page.itemCap), "the page passed its item cap");
    Require(page.PageCount <= page.ValidCount, "ValidCount below PageCount");
    CheckItems(items);
    CheckItems(reserve);
    return 0;
}
