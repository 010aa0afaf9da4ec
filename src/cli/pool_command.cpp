// harvora-cli pool list / pool stats, and the recording of a harvest in the pool.
#include "cli/pool_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <set>
#include <string_view>

#include "cli/check_command.h"
#include "cli/commands.h"
#include "engine/engine.h"
#include "pool/pool_output.h"
#include "pool/pool_store.h"
#include "sources/source_list.h"

namespace Cli {
namespace {

// Output is handed to stdio in pieces of this size, so a million rows never sit in memory.
constexpr std::size_t OutputChunk = 1 << 16;

// "1.2.3.4 : 80" as a page may space it, the way the result list shows it: "1.2.3.4:80".
std::string Trimmed(const std::string& item) {
    const std::size_t colon = item.find(':');
    auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
            text.remove_suffix(1);
        }
        return text;
    };
    if (colon == std::string::npos) {
        return item;
    }
    const std::string_view text(item);
    return std::string(trim(text.substr(0, colon))) + ":" + std::string(trim(text.substr(colon + 1)));
}

bool Write(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

std::unique_ptr<Pool::PoolStore> OpenPool(const std::optional<std::filesystem::path>& file, Pool::OpenMode mode) {
    std::string error;
    auto store = Pool::PoolStore::Open(file ? *file : Pool::DefaultPoolPath(), mode, error);
    if (!store) {
        std::fprintf(stderr, "harvora-cli: %s\n", error.c_str());
    }
    return store;
}

}  // namespace

void AddPoolListOptions(CLI::App& command, PoolListArgs& args) {
    command.add_flag("--alive", args.alive, "Only proxies in the working set");
    command.add_flag("--new", args.newOnly, "Only proxies first listed by the latest harvest");
    command.add_flag("--gone", args.gone, "Only proxies the latest harvest no longer listed");
    for (const char* name : {"anonymity", "protocol", "country", "max-ms", "seen-within", "format", "limit", "sort"}) {
        static const std::map<std::string, std::string> help = {
            {"anonymity", "elite, anonymous or transparent"},
            {"protocol", "http, https, socks4 or socks5"},
            {"country", "Two-letter country code"},
            {"max-ms", "Latest working check no slower than N ms"},
            {"seen-within", "Harvested or checked within a duration (90s, 30m, 24h, 7d)"},
            {"format", "txt (ip:port lines), csv or json"},
            {"limit", "At most N proxies"},
            {"sort", "latency (default), last-seen or first-seen"}};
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
    for (const auto& [name, value] : args.filters) {
        if (auto error = Pool::ApplyFilter(name, value, query)) {
            std::fprintf(stderr, "harvora-cli: pool list: %s\n", error->c_str());
            return ExitUsage;
        }
    }
    auto store = OpenPool(args.poolFile, Pool::OpenMode::MustExist);
    if (!store) {
        return ExitError;
    }
    Pool::RowWriter writer(query.format);
    std::string out;
    bool written = true;
    writer.Begin(out);
    const Pool::SqlStatus status = store->List(query, Pool::Now(), [&](const Pool::ProxyRow& row) {
        writer.Row(row, out);
        if (out.size() >= OutputChunk) {
            written = Write(out);
            out.clear();
        }
        return written;
    });
    writer.End(out);
    written = written && Write(out) && std::fflush(stdout) == 0;
    if (!status.Ok()) {
        std::fprintf(stderr, "harvora-cli: %s: %s\n", store->File().c_str(), status.message.c_str());
        return ExitError;
    }
    if (!written) {
        std::fprintf(stderr, "harvora-cli: writing the list failed\n");
        return ExitError;
    }
    return ExitOk;
}

int RunPoolStats(const PoolStatsArgs& args) {
    auto store = OpenPool(args.poolFile, Pool::OpenMode::MustExist);
    if (!store) {
        return ExitError;
    }
    Pool::PoolStats stats;
    if (const Pool::SqlStatus status = store->Stats(stats); !status.Ok()) {
        std::fprintf(stderr, "harvora-cli: %s: %s\n", store->File().c_str(), status.message.c_str());
        return ExitError;
    }
    if (!Write(args.format == "json" ? Pool::StatsJson(stats) : Pool::StatsText(stats)) || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "harvora-cli: writing the statistics failed\n");
        return ExitError;
    }
    return ExitOk;
}

bool RecordChecks(const std::filesystem::path& pool, const std::vector<Check::CheckResult>& results, bool quiet) {
    auto store = OpenPool(pool, Pool::OpenMode::Create);
    if (!store) {
        std::fprintf(stderr, "harvora-cli: the %zu check results were not recorded in the pool\n", results.size());
        return false;
    }
    std::vector<Pool::CheckRecord> records;
    records.reserve(results.size());
    const Pool::UnixTime now = Pool::Now();
    for (const Check::CheckResult& result : results) {
        records.push_back({result, now, false});
    }
    if (const Pool::SqlStatus status = store->RecordChecks(records); !status.Ok()) {
        std::fprintf(stderr, "harvora-cli: %s: %s; the %zu check results were not recorded in the pool\n",
                     store->File().c_str(), status.message.c_str(), results.size());
        return false;
    }
    if (!quiet) {
        std::fprintf(stderr, "Pool: %zu check results recorded (%s)\n", results.size(), store->File().c_str());
    }
    return true;
}

int RunPoolRecheck(const PoolRecheckArgs& args, const std::atomic<bool>& interrupted) {
    auto store = OpenPool(args.poolFile, Pool::OpenMode::MustExist);
    if (!store) {
        return ExitError;
    }
    std::vector<Pool::DueProxy> due;
    if (const Pool::SqlStatus status = store->Due(Pool::Now(), args.limit, due); !status.Ok()) {
        std::fprintf(stderr, "harvora-cli: %s: %s\n", store->File().c_str(), status.message.c_str());
        return ExitError;
    }
    CheckSettings settings = args.settings;
    settings.pool.poolFile = store->File();
    store.reset();  // the checks are recorded through a connection of their own
    if (due.empty()) {
        if (!settings.quiet) {
            std::fprintf(stderr, "Nothing in the pool is due for a recheck\n");
        }
        return ExitOk;
    }
    if (!settings.quiet) {
        std::fprintf(stderr, "Rechecking %zu proxies that are due\n", due.size());
    }
    Check::ProxyList list;
    for (const Pool::DueProxy& proxy : due) {
        Check::CheckResult parts;
        if (Pool::SplitAddress(proxy.address, parts)) {
            list.targets.push_back({parts.host, parts.port, Check::ParseProtocols(proxy.protocol).value_or(0)});
        }
    }
    return CheckList(settings, std::move(list), interrupted);
}

std::vector<Pool::HarvestItem> HarvestItems(Engine::EngineState& state) {
    // The same address can be both accepted and held in reserve; the pool counts it once.
    std::set<std::string> unique;
    std::vector<Pool::HarvestItem> items;
    for (const std::string& item : state.TakeHarvestedItems()) {
        Check::CheckResult parts;
        if (!Pool::SplitAddress(Trimmed(item), parts)) {
            continue;
        }
        std::string address = Pool::AddressOf(parts);
        if (!unique.insert(address).second) {
            continue;
        }
        const std::optional<std::size_t> source = state.SourceOf(item);
        const bool listed = source && *source < state.Options().sources.size();
        const Sources::Protocol protocol = state.ProtocolOf(item).value_or(Sources::Protocol::Http);
        items.push_back({std::move(address),
                         Sources::ProtocolName(protocol),
                         {listed ? state.Options().sources[*source].name : std::string(CatalogueSource)}});
    }
    return items;
}

bool RecordHarvest(const std::filesystem::path& pool, const std::vector<Pool::HarvestItem>& items, bool quiet) {
    auto store = OpenPool(pool, Pool::OpenMode::Create);
    if (!store) {
        std::fprintf(stderr, "harvora-cli: the harvest's %zu proxies were not recorded in the pool\n", items.size());
        return false;
    }
    const Pool::RecordReport report = store->RecordHarvest(items, Pool::Now());
    if (!report.error.empty()) {
        std::fprintf(stderr, "harvora-cli: %s; %zu of %zu proxies not recorded in the pool\n", report.error.c_str(),
                     report.notRecorded, items.size());
        return false;
    }
    if (!quiet) {
        std::fprintf(stderr, "Pool: %zu recorded, %zu new, %zu seen before (%s)\n", report.recorded, report.newItems,
                     report.recorded - report.newItems, store->File().c_str());
    }
    return true;
}

}  // namespace Cli
