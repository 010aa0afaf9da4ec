// Table-row recipes over pages of 1, 10 and 40 MB made from their demo pages by repeating the
// rows of the list table (the head and the end of the page kept once), with the page cap lifted
// and a sink that takes everything. Linear work shows as the same MB/s at every size, so the
// 40 MB run should take about four times as long as the 10 MB run.
#include <benchmark/benchmark.h>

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

// Site 9: rows of two colours; 33: one field per row (RowLoop); 37: ip and port cells joined;
// 49: the page percent-decoded before its rows.
const DemoTable Tables[] = {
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
    const std::size_t end = page.find(table.tableEnd, start);
    if (start == std::string::npos || end == std::string::npos) {
        throw std::runtime_error("no rows in " + file.string());
    }
    const std::string rows = page.substr(start, end - start) + "\n";
    std::string text = page.substr(0, start);
    while (text.size() < bytes) {
        text += rows;
    }
    return text + page.substr(end);
}

void BM_TableRowRecipe(benchmark::State& state) {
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
BENCHMARK(BM_TableRowRecipe)
    ->ArgNames({"table", "MB"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 10, 40}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
