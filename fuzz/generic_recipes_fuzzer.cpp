// Fuzz target: the generic recipes of the user's sources. The first byte picks the format (auto,
// lines, table, json) and a small item cap, the rest is the page. Whatever the page, the counters
// must balance, the cap must hold, every item must be an address, and a page that failed as JSON
// must have taken nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "parse/generic_recipes.h"
#include "parse/page.h"
#include "parse/primitives.h"
#include "store/exclusion_table.h"
#include "support/fake_sink.h"

using Fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const Store::ExclusionTable exclusions;
    const auto format = static_cast<Parse::ListFormat>(data[0] % 4);
    TestSupport::FakeSink sink;
    Parse::Page page(Parse::PageText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)), sink, exclusions);
    page.itemCap = 1 + (data[0] >> 2);
    const Parse::GenericOutcome outcome = Parse::RunGenericRecipe(format, page);

    const std::vector<std::string> items = sink.NewItems();
    Require(page.PageCount == static_cast<int>(items.size()), "PageCount counts the items taken");
    Require(page.PageCount <= page.itemCap, "the page passed its item cap");
    Require(page.PageCount <= page.ValidCount, "ValidCount below PageCount");
    Require(outcome.parsed || (items.empty() && !outcome.error.empty()), "a failed page took items or gave no reason");
    Require(outcome.parsed || format == Parse::ListFormat::Json, "only json fails a page");
    for (const std::string& item : items) {
        Require(Parse::IsProxyAddress(item), "an accepted item is not an address");
    }
    return 0;
}
