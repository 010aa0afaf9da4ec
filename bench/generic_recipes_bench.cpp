// The source formats' recipes `lines` and `auto` over a plain list of 10 and 40 MB (one
// ip:port a line, as the public lists publish them), with the item cap lifted and a sink that
// takes everything. With HARVORA_BENCH_WRITE set to a folder the list is also written there, so
// bench/run-benchmarks.sh can time grep -oE on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "parse/generic_recipes.h"
#include "parse/item_sink.h"
#include "parse/page.h"
#include "store/exclusion_table.h"

namespace {

class CountingSink : public Parse::ItemSink {
public:
    bool AcceptNew(const std::string&) override { return true; }
    bool ReserveNew(const std::string&) override { return true; }
};

std::string PlainList(std::size_t bytes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> part(1, 254);
    const int ports[] = {80, 8080, 3128, 1080, 8888, 443};
    std::string text;
    text.reserve(bytes + 32);
    while (text.size() < bytes) {
        text += std::to_string(part(random)) + "." + std::to_string(part(random)) + "." + std::to_string(part(random)) +
                "." + std::to_string(part(random)) + ":" + std::to_string(ports[part(random) % 6]) + "\n";
    }
    if (const char* folder = std::getenv("HARVORA_BENCH_WRITE")) {
        std::ofstream(std::filesystem::path(folder) / ("list-" + std::to_string(bytes >> 20) + "MB.txt"),
                      std::ios::binary)
            << text;
    }
    return text;
}

void BM_GenericRecipe(benchmark::State& state) {
    const auto format = static_cast<Parse::ListFormat>(state.range(0));
    const Parse::PageText text(PlainList(static_cast<std::size_t>(state.range(1)) << 20));
    CountingSink sink;
    Store::ExclusionTable exclusions;
    int accepted = 0;
    for (auto _ : state) {
        Parse::Page page(text, sink, exclusions);  // shares the buffer: no copy
        page.itemCap = 1 << 30;
        benchmark::DoNotOptimize(Parse::RunGenericRecipe(format, page));
        accepted = page.PageCount;
    }
    state.counters["items"] = accepted;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.Length());
}
BENCHMARK(BM_GenericRecipe)
    ->ArgNames({"format", "MB"})
    ->ArgsProduct({{static_cast<int>(Parse::ListFormat::Lines), static_cast<int>(Parse::ListFormat::Auto)}, {10, 40}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
