// A row loop over a 1 MB and a 16 MB list page (site 56's LineLoop with the page cap lifted and
// a sink that takes everything): the time per byte should not grow with the page, so the 16 MB
// run should take about 16 times as long as the 1 MB run of the same shape.
#include <benchmark/benchmark.h>

#include <string>

#include "parse/compressed_list_recipes.h"
#include "parse/item_sink.h"
#include "parse/page.h"
#include "store/exclusion_table.h"

namespace {

class CountingSink : public Parse::ItemSink {
public:
    bool AcceptNew(const std::string&) override { return true; }
    bool ReserveNew(const std::string&) override { return true; }
};

// Address lines up to `bytes`; with `columns`, every fourth line has two more tab-separated
// columns. Without them no tab occurs at all, the case where a loop that searched the tab
// afresh for every row would scan the rest of the page each time.
std::string ListPage(std::size_t bytes, bool columns) {
    std::string text;
    text.reserve(bytes + 64);
    for (unsigned i = 0; text.size() < bytes; ++i) {
        text += std::to_string(1 + i % 223) + "." + std::to_string(i / 223 % 256) + "." +
                std::to_string(i / 57088 % 256) + ".7:" + std::to_string(80 + i % 9000);
        text += columns && i % 4 == 0 ? "\tanon\tUS\n" : "\n";
    }
    return text;
}

void BM_Site56LineLoop(benchmark::State& state) {
    const Parse::PageText text(ListPage(static_cast<std::size_t>(state.range(0)) << 20, state.range(1) != 0));
    CountingSink sink;
    Store::ExclusionTable exclusions;
    for (auto _ : state) {
        Parse::Page page(text, sink, exclusions);  // shares the buffer: no copy
        page.itemCap = 1 << 30;
        Parse::RecipeSite56(page);
        benchmark::DoNotOptimize(page.PageCount);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.Length());
}
BENCHMARK(BM_Site56LineLoop)
    ->ArgNames({"MB", "columns"})
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({1, 0})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
