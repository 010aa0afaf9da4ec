// harvora-cli pool list / pool stats / pool prune, and the recording of a harvest in the pool.
#include "cli/pool_command.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cli/check_command.h"
#include "cli/commands.h"
#include "cli/standard_output.h"
#include "pool/list_stream.h"
#include "pool/pool_output.h"
#include "pool/pool_store.h"
#include "store/count_text.h"

namespace Cli {
namespace {

// Output is handed to stdio in pieces of this size, so a million rows never sit in memory.
constexpr std::size_t OutputChunk = 1 << 16;

// Succeeds only when stdio accepted every byte; a short write counts as failure.
bool Write(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Returns null after printing the store's own error text, so callers only need to pick an exit
// status.
std::unique_ptr<Pool::PoolStore> OpenPool(const std::filesystem::path& file, Pool::OpenMode mode) {
    std::string error;
    auto store = Pool::PoolStore::Open(file, mode, error);
    if (!store) {
        std::fprintf(stderr, "harvora-cli: %s\n", error.c_str());
    }
    return store;
}

}  // namespace

// Setup::ChoosePool picks between the given file, the demo pool and the default. Its notice, when
// there is one, goes to stderr unless quiet is set.
std::filesystem::path ChosenPool(const std::optional<std::filesystem::path>& file, bool demo, bool quiet) {
    const Setup::PoolChoice pool = Setup::ChoosePool(file, demo);
    if (!quiet && !pool.notice.empty()) {
        std::fprintf(stderr, "%s\n", pool.notice.c_str());
    }
    return pool.file;
}

void AddPoolListOptions(CLI::App& command, PoolListArgs& args) {
    command.add_flag("--alive", args.alive, "Only proxies in the working set");
    command.add_flag("--new", args.newOnly, "Only proxies first listed by the latest harvest");
    command.add_flag("--gone", args.gone, "Only proxies the latest harvest no longer listed");
    // Each of these value options appends its name and value to args.filters in command-line
    // order. A repeated option is appended twice, and ApplyFilter decides what that means.
    for (const char* name : {"anonymity", "protocol", "country", "max-ms", "seen-within", "format", "limit", "sort"}) {
        // Built once on the first loop pass. help.at throws for a name missing from the map, so
        // every name in the loop's list needs an entry here.
        static const std::map<std::string, std::string> help = {
            {"anonymity", "That level or better: elite, anonymous (and elite) or transparent (any judged)"},
            {"protocol", "http, https, socks4 or socks5"},
            {"country", "Two-letter country code"},
            {"max-ms", "Latest working check no slower than N ms"},
            {"seen-within", "Harvested or checked within a duration (90s, 30m, 24h, 7d)"},
            {"format", "txt (ip:port lines), csv or json"},
            {"limit", "At most N proxies"},
            {"sort", "latency (default), last-seen (latest harvest first, never harvested last) or first-seen"}};
        // The lambda keeps name, a pointer to a string literal that lives for the whole program,
        // and args by reference, so args must outlive parsing.
        command.add_option_function<std::string>(
            std::string("--") + name,
            [&args, name](const std::string& value) { args.filters.emplace_back(name, value); }, help.at(name));
    }
}

int RunPoolList(const PoolListArgs& args) {
    Pool::ListQuery query;
    query.alive = args.alive;
    query.newOnly = args.newOnly;
    query.gone = args.gone;
    // Filters are checked before the pool is opened, so a bad value gives exit 2 even when the
    // pool file is missing.
    for (const auto& [name, value] : args.filters) {
        if (auto error = Pool::ApplyFilter(name, value, query)) {
            std::fprintf(stderr, "harvora-cli: pool list: %s\n", error->c_str());
            return ExitUsage;
        }
    }
    auto store = OpenPool(ChosenPool(args.poolFile, args.demo), Pool::OpenMode::MustExist);
    if (!store) {
        return ExitError;
    }
    // A failed write stops the list; FinishStandardOutput says why.
    const Pool::SqlStatus status = Pool::StreamList(*store, query, Pool::Now(), OutputChunk, [](std::string_view text) {
                                       return Write(text);
                                   }).read;
    // A write that failed (a full disk, a closed pipe) left its mark on stdout: said once here.
    const bool delivered = FinishStandardOutput();
    if (!status.Ok()) {
        std::fprintf(stderr, "harvora-cli: %s: %s\n", store->File().c_str(), status.message.c_str());
        return ExitError;
    }
    return delivered ? ExitOk : ExitError;
}

int RunPoolStats(const PoolStatsArgs& args) {
    auto store = OpenPool(ChosenPool(args.poolFile, args.demo), Pool::OpenMode::MustExist);
    if (!store) {
        return ExitError;
    }
    Pool::PoolStats stats;
    if (const Pool::SqlStatus status = store->Stats(stats); !status.Ok()) {
        std::fprintf(stderr, "harvora-cli: %s: %s\n", store->File().c_str(), status.message.c_str());
        return ExitError;
    }
    (void)Write(args.format == "json" ? Pool::StatsJson(stats) : Pool::StatsText(stats));
    return FinishStandardOutput() ? ExitOk : ExitError;
}

int RunPoolPrune(const PoolPruneArgs& args) {
    // Parsed before the pool is opened; a value such as 30d or 12h passes, and "30 days" would
    // give exit 2.
    const std::optional<std::chrono::seconds> olderThan = Pool::ParseDuration(args.olderThan);
    if (!olderThan) {
        std::fprintf(stderr, "harvora-cli: pool prune: bad --older-than '%s' (a duration such as 30d or 12h)\n",
                     args.olderThan.c_str());
        return ExitUsage;
    }
    // Prune has no --demo, so only an explicit or default pool is pruned.
    auto store = OpenPool(ChosenPool(args.poolFile, false), Pool::OpenMode::MustExist);
    if (!store) {
        return ExitError;
    }
    std::error_code ignored;
    // With the error_code overload, a size that cannot be read comes back as the all-ones
    // uintmax_t value instead of throwing.
    const auto sizeBefore = std::filesystem::file_size(store->File(), ignored);
    Pool::PruneReport report;
    Pool::SqlStatus status = store->Prune(Pool::Now(), *olderThan, 0, report);
    // What was removed before a failure stays removed: said either way.
    std::printf(
        "Removed %zu proxies not listed, not working and not taken in within %s, and %zu check results "
        "older than %lld days\n",
        report.proxies, args.olderThan.c_str(), report.checks,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::days>(Pool::CheckHistoryKept).count()));
    if (status.Ok()) {
        // Vacuum runs only after a successful prune, and it is what gives the second size printed
        // below.
        status = store->Vacuum();
    }
    if (!status.Ok()) {
        (void)FinishStandardOutput();
        std::fprintf(stderr, "harvora-cli: %s: %s\n", store->File().c_str(), status.message.c_str());
        return ExitError;
    }
    std::printf("%s: %ju bytes, %ju before\n", store->File().c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(store->File(), ignored)),
                static_cast<std::uintmax_t>(sizeBefore));
    return FinishStandardOutput() ? ExitOk : ExitError;
}

// Opens the pool at once so a failure is reported before checking starts. If it fails, Record
// tries again for each batch.
CheckRecording::CheckRecording(std::filesystem::path pool, bool quiet) : m_file(std::move(pool)), m_quiet(quiet) {
    (void)Open();
}

CheckRecording::~CheckRecording() = default;

// Does nothing once a store is open. An error is printed only when it differs from the last one,
// so the same failure repeated over many batches appears once.
bool CheckRecording::Open() {
    if (m_store) {
        return true;
    }
    std::string error;
    m_store = Pool::PoolStore::Open(m_file, Pool::OpenMode::Create, error);
    if (!m_store && error != m_lastError) {
        std::fprintf(stderr, "harvora-cli: %s; check results are not recorded in the pool\n", error.c_str());
        m_lastError = error;
    }
    return m_store != nullptr;
}

// NotChecked results are left out, and every record in a batch gets the same timestamp. A batch
// with nothing judged neither opens the pool nor counts as lost.
void CheckRecording::Record(const std::vector<Check::CheckResult>& batch) {
    std::vector<Pool::CheckRecord> records;
    const Pool::UnixTime now = Pool::Now();
    for (const Check::CheckResult& result : batch) {
        if (result.outcome != Check::Outcome::NotChecked) {
            records.push_back({result, now, false});
        }
    }
    if (records.empty()) {
        return;
    }
    if (!Open()) {
        m_lost += records.size();
        return;
    }
    if (const Pool::SqlStatus status = m_store->RecordChecks(records); !status.Ok()) {
        const std::string error = m_file.string() + ": " + status.message;
        if (error != m_lastError) {
            std::fprintf(stderr, "harvora-cli: %s; check results are not recorded in the pool\n", error.c_str());
            m_lastError = error;
        }
        // Dropping the store makes the next Record call Open again, so one failure does not doom
        // the batches after it.
        m_store.reset();  // opened afresh for the next batch (a disk with room again, a lock let go)
        m_lost += records.size();
        return;
    }
    m_recorded += records.size();
}

// Returns false as soon as any result went unrecorded. The count of recorded results is printed
// only when quiet is off.
bool CheckRecording::Finish() {
    if (m_lost > 0) {
        std::fprintf(stderr, "harvora-cli: %zu check results were not recorded in the pool (%s)\n", m_lost,
                     m_file.c_str());
        return false;
    }
    if (!m_quiet) {
        std::fprintf(stderr, "Pool: %zu check results recorded (%s)\n", m_recorded, m_file.c_str());
    }
    return true;
}

namespace {

// What the schedule says is due, as the checker's targets; nothing, said on stderr, when the pool
// could not tell.
std::optional<Check::ProxyList> DueTargets(const std::filesystem::path& file, std::size_t limit) {
    // The store is closed when this function returns, before any check runs; the recording uses a
    // connection of its own.
    auto store = OpenPool(file, Pool::OpenMode::MustExist);
    if (!store) {
        return std::nullopt;
    }
    std::vector<Pool::DueProxy> due;
    if (const Pool::SqlStatus status = store->Due(Pool::Now(), limit, due); !status.Ok()) {
        std::fprintf(stderr, "harvora-cli: %s: %s\n", store->File().c_str(), status.message.c_str());
        return std::nullopt;
    }
    Check::ProxyList list;
    for (const Pool::DueProxy& proxy : due) {
        Check::CheckResult parts;
        // The CheckResult only lends its host and port fields. An address that does not split is
        // dropped without a word, and a protocol that does not parse becomes 0.
        if (Pool::SplitAddress(proxy.address, parts)) {
            list.targets.push_back({parts.host, parts.port, Check::ParseProtocols(proxy.protocol).value_or(0)});
        }
    }
    return list;
}

}  // namespace

int RunPoolRecheck(const PoolRecheckArgs& args, const std::atomic<bool>& interrupted) {
    const std::filesystem::path file = ChosenPool(args.poolFile, args.settings.request.demo, args.settings.quiet);
    // The pool is closed again before the checks: their results go in through a connection of their own.
    std::optional<Check::ProxyList> list = DueTargets(file, args.limit);
    if (!list) {
        return ExitError;
    }
    // A copy, so the settings can carry the file ChosenPool picked, which may be the demo pool,
    // without touching args.
    CheckSettings settings = args.settings;
    settings.pool.poolFile = file;
    if (list->targets.empty()) {
        if (!settings.quiet) {
            std::fprintf(stderr, "Nothing in the pool is due for a recheck\n");
        }
        return ExitOk;
    }
    if (!settings.quiet) {
        // For example, one due proxy prints "1 proxy that is due", and three print "3 proxies that
        // are due".
        std::fprintf(stderr, "Rechecking %s that %s due\n",
                     Store::CountOf(static_cast<std::int64_t>(list->targets.size()), "proxy", "proxies").c_str(),
                     list->targets.size() == 1 ? "is" : "are");
    }
    return CheckList(settings, std::move(*list), interrupted);
}

RecheckRound RecheckDue(const std::filesystem::path& pool, const Setup::CheckRequest& request,
                        const std::atomic<bool>& stop) {
    RecheckRound round;
    std::optional<Check::ProxyList> list = DueTargets(pool, MaxRecheck);
    // An unreadable pool gives ok false. An empty due list gives ok true, with due and the
    // counters all 0.
    if (!list || list->targets.empty()) {
        round.ok = list.has_value();
        return round;
    }
    round.due = list->targets.size();
    Setup::CheckSetup setup;
    // Here due is already set while ok stays false, so the caller sees a round that found work but
    // could not run it.
    if (const auto error = Setup::PrepareCheck(request, setup)) {
        std::fprintf(stderr, "harvora-cli: recheck: %s\n", error->c_str());
        return round;
    }
    // Quiet, so a round that records everything stays silent on stderr; only failures are printed.
    CheckRecording recording(pool, true);
    const Check::RunSummary summary = RunInBatches(
        setup.options, list->targets, false,
        [&](const std::vector<Check::CheckResult>& batch) {
            // Each batch is recorded before it is counted, so the counters also cover results that
            // failed to reach the pool.
            recording.Record(batch);
            for (const Check::CheckResult& result : batch) {
                round.skipped += result.outcome == Check::Outcome::Skipped ? 1 : 0;
                round.checked += Check::Judged(result.outcome) ? 1 : 0;
                round.working += result.outcome == Check::Outcome::Working ? 1 : 0;
            }
        },
        stop);
    // ok stays false while the counters keep whatever the batches that did run recorded.
    if (!summary.error.empty()) {
        std::fprintf(stderr, "harvora-cli: recheck: %s\n", summary.error.c_str());
        return round;
    }
    // What an interrupted round did check is already recorded.
    round.ok = recording.Finish();
    // Proxies left unchecked because no judge was available make the round fail even when every
    // recorded result reached the pool.
    if (summary.notChecked > 0) {
        std::fprintf(stderr, "harvora-cli: recheck: %zu proxies were not checked: no judge was left to ask\n",
                     summary.notChecked);
        round.ok = false;
    }
    return round;
}

// Opens with Create, so the first harvest can create the pool file. A failure to record makes the
// result false, while a failed prune only adds a warning.
bool RecordHarvest(const std::filesystem::path& pool, const Pool::HarvestFeed& items, bool quiet) {
    auto store = OpenPool(pool, Pool::OpenMode::Create);
    if (!store) {
        std::fprintf(stderr, "harvora-cli: the harvest's %s not recorded in the pool\n",
                     Store::CountOf(static_cast<std::int64_t>(items.Size()), "proxy was", "proxies were").c_str());
        return false;
    }
    const Pool::RecordReport report = store->RecordHarvest(items, Pool::Now());
    if (!report.error.empty()) {
        std::fprintf(stderr, "harvora-cli: %s; %zu of %s not recorded in the pool\n", report.error.c_str(),
                     report.notRecorded,
                     Store::CountOf(static_cast<std::int64_t>(items.Size()), "proxy", "proxies").c_str());
        return false;
    }
    if (!report.pruneError.empty()) {
        std::fprintf(stderr, "harvora-cli: %s; the pool was not pruned after the harvest\n", report.pruneError.c_str());
    }
    if (!quiet) {
        std::fprintf(stderr, "Pool: %zu recorded, %zu new, %zu seen before (%s)\n", report.recorded, report.newItems,
                     report.recorded - report.newItems, store->File().c_str());
        if (report.pruned.proxies > 0 || report.pruned.checks > 0) {
            std::fprintf(stderr, "Pool: pruned %zu stale proxies and %zu old check results\n", report.pruned.proxies,
                         report.pruned.checks);
        }
    }
    return true;
}

}  // namespace Cli
