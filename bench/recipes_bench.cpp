// Recipes of three families (a plain line list, table rows, a span list) over pages of 1, 10
// and 40 MB made from their demo pages by repeating the rows of the list (the head and the end
// of the page kept once), with the page cap lifted and a sink that takes everything. Linear work
// shows as the same MB/s at every size, so the 40 MB run should take about four times as long as
// the 10 MB run. With HARVORA_BENCH_WRITE set to a folder, the pages are also written there, so
// bench/run-benchmarks.sh can time grep on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "parse/item_sink.h"
#include "parse/page.h"
#include "parse/recipes.h"
#include "store/exclusion_table.h"

namespace {

class CountingSink : public Parse::ItemSink {
public:
    bool AcceptNew(const std::string&) override { return true; }
    bool ReserveNew(const std::string&) override { return true; }
};

struct DemoTable {
    int site;
    const char* file;      // under data/demo
    const char* firstRow;  // where the rows begin
    const char* tableEnd;  // what follows the last row
};

// Site 28: a plain list, one address a line; 38: a span list (check links with the address in
// the query); 9: table rows of two colours; 33: one field per row (RowLoop); 37: ip and port
// cells joined; 49: the page percent-decoded before its rows.
const DemoTable Tables[] = {
    {28, "site28.harvora.test/http.txt", "", ""},
    {38, "site38.harvora.test/proxy1.html", "<tr><td>", "\n</table>"},
    {9, "site09.harvora.test/index.php@start=1", "<tr bgcolor=", "\n</table>"},
    {33, "site33.harvora.test/proxybyPerformance.php@offset=0", "<tr class=\"", "\n</table>"},
    {37, "site37.harvora.test/proxy/index.php@lphydo=list&port=&type=&country=&page=1",
     "<tr class=\"cells\" id=", "\n</table>"},
    {49, "site49.harvora.test/index.php@p=1", "<tr><td>", "\n</tbody>"},
};

std::string BigPage(const DemoTable& table, std::size_t bytes) {
    const std::filesystem::path file = std::filesystem::path(HARVORA_DATA_DIR) / "demo" / table.file;
    std::ifstream in(file, std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t start = page.find(table.firstRow);
    const std::size_t end = *table.tableEnd ? page.find(table.tableEnd, start) : page.size();
    if (start == std::string::npos || end == std::string::npos) {
        throw std::runtime_error("no rows in " + file.string());
    }
    const std::string rows = page.substr(start, end - start) + (*table.tableEnd ? "\n" : "");
    std::string text = page.substr(0, start);
    while (text.size() < bytes) {
        text += rows;
    }
    text += page.substr(end);
    if (const char* folder = std::getenv("HARVORA_BENCH_WRITE")) {
        std::ofstream(std::filesystem::path(folder) /
                          ("site" + std::to_string(table.site) + "-" + std::to_string(bytes >> 20) + "MB.txt"),
                      std::ios::binary)
            << text;
    }
    return text;
}

void BM_Recipe(benchmark::State& state) {
    const DemoTable& table = Tables[state.range(0)];
    const Parse::PageText text(BigPage(table, static_cast<std::size_t>(state.range(1)) << 20));
    const Parse::Recipe recipe = Parse::FindRecipe(table.site);
    CountingSink sink;
    Store::ExclusionTable exclusions;
    int accepted = 0;
    for (auto _ : state) {
        Parse::Page page(text, sink, exclusions);  // shares the buffer: no copy
        page.itemCap = 1 << 30;
        recipe(page);
        accepted = page.PageCount;
    }
    state.counters["site"] = table.site;
    state.counters["items"] = accepted;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.Length());
}
BENCHMARK(BM_Recipe)
    ->ArgNames({"page", "MB"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 10, 40}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
