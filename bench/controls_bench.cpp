// The result list under load: refresh batches of 2,000 rows up to 15,000 (the longest batch is
// what the user feels as a pause), sorting 100,000 rows by the address column, and the memory
// that 100,000 rows take. Runs on Qt's offscreen platform unless another one is chosen.
#include "controls/result_list_ctrl.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

const QString kColumns = QStringLiteral("                  Proxy,398;  Port,98;  No,108");

struct Row {
    std::string address;
    std::string port;
};

std::vector<Row> RandomRows(size_t count) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> octet(1, 254);
    std::uniform_int_distribution<int> port(11, 65000);
    std::vector<Row> rows(count);
    for (Row& row : rows) {
        row.address = std::to_string(octet(random)) + "." + std::to_string(octet(random)) + "." +
                      std::to_string(octet(random)) + "." + std::to_string(octet(random));
        row.port = std::to_string(port(random));
    }
    return rows;
}

void Fill(Controls::CResultListCtrl& list, const std::vector<Row>& rows, size_t from, size_t to) {
    list.BeginBatch();
    for (size_t i = from; i < to; ++i) {
        list.AppendRow({rows[i].address, rows[i].port, std::to_string(i)});
    }
    list.EndBatch();
}

// Resident memory of the process in bytes.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0;
}

void BM_AppendRefreshBatches(benchmark::State& state) {
    constexpr size_t kRows = 15000;
    constexpr size_t kBatch = 2000;
    const std::vector<Row> rows = RandomRows(kRows);
    double longestMs = 0;
    for (auto _ : state) {
        Controls::CResultListCtrl list;
        (void)list.DefineColumns(kColumns);
        list.resize(800, 500);
        list.show();
        QCoreApplication::processEvents();
        for (size_t from = 0; from < kRows; from += kBatch) {
            const auto start = std::chrono::steady_clock::now();
            Fill(list, rows, from, std::min(kRows, from + kBatch));
            list.repaint();  // the window shows each batch before the next timer tick
            QCoreApplication::processEvents();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longestMs = std::max(longestMs, took.count());
        }
    }
    state.counters["longest_batch_ms"] = longestMs;
}
BENCHMARK(BM_AppendRefreshBatches)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SortByAddress(benchmark::State& state) {
    const std::vector<Row> rows = RandomRows(100000);
    Controls::CResultListCtrl list;
    (void)list.DefineColumns(kColumns);
    list.resize(800, 500);
    list.show();
    Fill(list, rows, 0, rows.size());
    QCoreApplication::processEvents();
    bool ascending = true;
    for (auto _ : state) {
        list.SortByColumn(0, ascending);
        list.repaint();
        ascending = !ascending;
    }
}
BENCHMARK(BM_SortByAddress)->Unit(benchmark::kMillisecond);

// A column filled in once the rows are shown (the first-seen times after a harvest is recorded,
// the check's "checking" marks): row by row, each row's change told to the view (range(1) = 0),
// against the whole column told once (range(1) = 1), and the raw baseline: the same texts
// assigned into a plain vector, no model and no view (range(1) = 2).
void BM_FillColumnOfShownRows(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const bool whole = state.range(1) == 1;
    if (state.range(1) == 2) {
        std::vector<std::string> column(count * 4);
        const std::string text = "2026-12-13 07:21 new";
        for (auto _ : state) {
            for (std::size_t row = 0; row < count; ++row) {
                column[row * 4 + 3] = text;
            }
            benchmark::DoNotOptimize(column.data());
        }
        return;
    }
    const std::vector<Row> rows = RandomRows(count);
    Controls::CResultListCtrl list;
    (void)list.DefineColumns(kColumns);
    list.AddColumns(QStringLiteral("First seen,150"));
    list.resize(800, 500);
    list.show();
    Fill(list, rows, 0, rows.size());
    QCoreApplication::processEvents();
    std::vector<std::pair<std::uint32_t, std::string>> cells;
    for (std::size_t row = 0; row < count; ++row) {
        cells.emplace_back(list.StoredIndex(static_cast<int>(row)), "2026-12-13 07:21 new");
    }
    for (auto _ : state) {
        if (whole) {
            list.SetStoredColumn(3, cells);
        } else {
            for (const auto& [stored, text] : cells) {
                list.SetStoredCells(stored, 3, std::span(&text, 1));
            }
        }
        list.repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FillColumnOfShownRows)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_MemoryOf100kRows(benchmark::State& state) {
    const std::vector<Row> rows = RandomRows(100000);
    for (auto _ : state) {
        const double before = ResidentBytes();
        Controls::CResultListCtrl list;
        (void)list.DefineColumns(kColumns);
        list.resize(800, 500);
        list.show();
        Fill(list, rows, 0, rows.size());
        list.SortByColumn(0, true);
        list.repaint();
        QCoreApplication::processEvents();
        state.counters["rows_MiB"] = (ResidentBytes() - before) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_MemoryOf100kRows)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
