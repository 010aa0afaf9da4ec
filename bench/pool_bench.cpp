// The proxy pool's costs: recording a harvest of 100,000 items (new, then all seen before) and
// listing the working set of 1,000,000 stored proxies as JSON, each beside the simplest raw SQLite
// program doing the same work (one prepared statement in one transaction; one plain SELECT); and a
// whole harvest of 100,000 items run as `find` runs it, with and without the pool.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/headless_window.h"
#include "cli/pool_command.h"
#include "hundred_thousand_pages.h"
#include "pool/list_stream.h"
#include "pool/pool_output.h"
#include "pool/pool_store.h"
#include "setup/harvest_setup.h"
#include "testweb/server.h"

namespace {

std::filesystem::path Scratch(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("harvora-pool-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

void Remove(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix);
    }
}

std::vector<Pool::HarvestItem> Items(std::size_t count) {
    std::vector<Pool::HarvestItem> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back({std::to_string(10 + i / 16'777'216 % 200) + "." + std::to_string(i / 65536 % 256) + "." +
                             std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ":" +
                             std::to_string(1024 + i % 50'000),
                         "http",
                         {"source " + std::to_string(i % 30)}});
    }
    return items;
}

std::unique_ptr<Pool::PoolStore> Open(const std::filesystem::path& file) {
    std::string error;
    auto store = Pool::PoolStore::Open(file, Pool::OpenMode::Create, error);
    if (!store) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    return store;
}

void BM_RecordNewHarvest(benchmark::State& state) {
    const auto items = Items(static_cast<std::size_t>(state.range(0)));
    const auto file = Scratch("record.sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        Remove(file);
        auto store = Open(file);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->RecordHarvest(items, 1'800'000'000).recorded);
    }
    Remove(file);
}
BENCHMARK(BM_RecordNewHarvest)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What keeping the working set's list index costs the writes that touch it: recording a check of
// each of 100,000 proxies that works (each enters the working set), and a harvest that lists the
// same 100,000 working proxies again (each one's row in the working set changes). Harvests of new or
// failing proxies never touch it.
std::vector<Pool::CheckRecord> WorkingChecks(const std::vector<Pool::HarvestItem>& items, Pool::UnixTime at) {
    std::vector<Pool::CheckRecord> checks(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        (void)Pool::SplitAddress(items[i].address, checks[i].result);
        checks[i].checkedAt = at;
        checks[i].result.outcome = Check::Outcome::Working;
        checks[i].result.protocols = Check::Bit(Check::Protocol::Http);
        checks[i].result.anonymity = Check::Anonymity::Elite;
        checks[i].result.timings.totalMs = static_cast<double>(20 + i % 5000);
        checks[i].result.exitAddress = "9.9.9.9";
        checks[i].result.country = "DE";
    }
    return checks;
}

void BM_RecordWorkingChecks(benchmark::State& state) {
    const auto items = Items(static_cast<std::size_t>(state.range(0)));
    const auto checks = WorkingChecks(items, 1'800'000'100);
    const auto file = Scratch("checks.sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        Remove(file);
        auto store = Open(file);
        (void)store->RecordHarvest(items, 1'800'000'000);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->RecordChecks(checks).Ok());
    }
    Remove(file);
}
BENCHMARK(BM_RecordWorkingChecks)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A harvest that lists again 100,000 proxies the pool holds: unchecked (0), or all working (1).
void BM_RecordSeenHarvest(benchmark::State& state) {
    const auto items = Items(static_cast<std::size_t>(state.range(0)));
    const auto file = Scratch("seen.sqlite");
    Remove(file);
    auto store = Open(file);
    (void)store->RecordHarvest(items, 1'800'000'000);
    if (state.range(1) == 1) {
        (void)store->RecordChecks(WorkingChecks(items, 1'800'000'100));
    }
    Pool::UnixTime now = 1'800'000'200;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->RecordHarvest(items, ++now).recorded);
    }
    store.reset();
    Remove(file);
}
BENCHMARK(BM_RecordSeenHarvest)->Args({100'000, 0})->Args({100'000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw floor: the same addresses into a one-column table, one statement, one transaction.
void BM_RawInsert(benchmark::State& state) {
    const auto items = Items(static_cast<std::size_t>(state.range(0)));
    const auto file = Scratch("raw.sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        Remove(file);
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE p(a TEXT UNIQUE)", nullptr,
                     nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO p VALUES(?1)", -1, &insert, nullptr);
        for (const auto& item : items) {
            sqlite3_bind_text(insert, 1, item.address.data(), static_cast<int>(item.address.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    Remove(file);
}
BENCHMARK(BM_RawInsert)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pool of 1,000,000 proxies, all in the working set with latencies, built once.
const std::filesystem::path& MillionPool() {
    static const std::filesystem::path file = [] {
        const auto path = Scratch("million.sqlite");
        Remove(path);
        auto store = Open(path);
        (void)store->RecordHarvest(Items(1'000'000), 1'800'000'000);
        (void)store->Db().Execute(
            "UPDATE proxy SET check_count = 1, alive = 1, last_check = 1800000100, outcome = 'working', "
            "protocols = 'http', anonymity = 'elite', latency_ms = id % 5000, country = 'DE'");
        return path;
    }();
    return file;
}

void BM_ListAliveJson(benchmark::State& state) {
    auto store = Open(MillionPool());
    Pool::ListQuery query;
    query.alive = true;
    query.format = Pool::OutputFormat::Json;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Handed on in pieces, as pool list writes stdout.
        (void)Pool::StreamList(*store, query, 1'800'000'200, 1 << 16, [&](std::string_view text) {
            bytes += text.size();
            return true;
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ListAliveJson)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The raw floor: the same rows selected and their two main columns read, nothing formatted.
void BM_RawSelectAlive(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(MillionPool().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT address, latency_ms FROM proxy WHERE alive = 1 ORDER BY latency_ms", -1, &select,
                           nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
            ++rows;
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_RawSelectAlive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A harvest that accepts 100,000 items from the loopback test web (50 plain lists of 2,000 new
// addresses), run as `find` runs it: with --no-db (0), and recorded in a new pool (1) the way find
// records it once the list is out. The difference of the two is what the pool costs a harvest.
void BM_HarvestHundredThousand(benchmark::State& state) {
    const bool record = state.range(0) != 0;
    const auto file = Scratch("harvest.sqlite");
    std::size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Remove(file);
        state.ResumeTiming();
        TestWeb::Server web;
        Setup::HarvestSetup setup;
        setup.options.fetch.proxy = web.ProxyUrl();
        setup.options.retryPause = std::chrono::milliseconds(1);
        Bench::ServeHundredThousandItems(web, setup.options, 78, 3128);
        Cli::HeadlessWindow window(nullptr);
        Setup::HarvestList harvested;
        const std::atomic<bool> never{false};
        if (!Cli::HarvestOnce(setup, window, record ? &harvested : nullptr, never, nullptr)) {
            state.SkipWithError("the harvest did not finish");
            return;
        }
        if (record && !Cli::RecordHarvest(file, harvested, true)) {
            state.SkipWithError("the harvest was not recorded");
            return;
        }
        items = window.Rows().size();
    }
    state.counters["items"] = static_cast<double>(items);
    Remove(file);
}
BENCHMARK(BM_HarvestHundredThousand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The scratch folder goes with the process.
const struct ScratchCleanup {
    ~ScratchCleanup() { std::filesystem::remove_all(Scratch("x").parent_path()); }
} scratchCleanup;

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
