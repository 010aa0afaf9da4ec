// harvora-cli find: one harvest through the same engine and scheduler as the window.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/headless_window.h"
#include "cli/standard_output.h"
#include "engine/engine.h"
#include "report/summary.h"
#include "setup/pool_items.h"
#include "store/count_text.h"
#include "store/list_writer.h"
#include "testweb/server.h"

namespace Cli {
namespace {

void SaveFailed(const std::filesystem::path& file, const std::error_code& reason) {
    std::fprintf(stderr, "harvora-cli: Save File Failed: %s: %s\n", file.c_str(), reason.message().c_str());
}

// The files a harvest ends by writing, tried before it starts: a folder that is not there or may
// not be written would otherwise cost the whole harvest. False, said on stderr, when one cannot be
// written.
bool OutputsWritable(const FindArgs& args) {
    if (args.output) {
        if (const std::error_code reason = Store::CheckWritable(*args.output)) {
            SaveFailed(*args.output, reason);
            return false;
        }
    }
    if (args.report) {
        if (const std::error_code reason = Store::CheckWritable(*args.report)) {
            std::fprintf(stderr, "harvora-cli: %s: cannot write the report: %s\n", args.report->c_str(),
                         reason.message().c_str());
            return false;
        }
    }
    return true;
}

// The list into -o's file (its failure and reason in saveError, said last), or one address a line
// to stdout (a failure said on stderr at once); false when it did not get there.
bool PutList(const FindArgs& args, const Store::RowTable& rows, std::error_code& saveError) {
    if (args.output) {
        return Store::WriteList(*args.output, rows, &saveError);
    }
    for (const Store::RowView row : rows) {
        std::printf("%.*s:%.*s\n", static_cast<int>(row.address.size()), row.address.data(),
                    static_cast<int>(row.port.size()), row.port.data());
    }
    return FinishStandardOutput();
}

// One line per site and source, failed and empty ones first, then the line that says why the
// harvest came out as it did (and sums up the sites that were not requested at all).
void PrintSummary(const std::vector<Report::PageRecord>& records) {
    for (const Report::OwnerSummary& owner : Report::Summarise(records)) {
        if (!owner.NotRequested()) {
            std::fprintf(stderr, "  %s\n", Report::SummaryLine(owner).c_str());
        }
    }
    std::fprintf(stderr, "%s\n", Report::ItemsLine(Report::Totals(records)).c_str());
    std::fprintf(stderr, "%s\n", Report::ClosingLine(records).c_str());
}

// The summary (unless quiet) and the --report file; false, said on stderr, when the file could
// not be written.
bool ReportPages(const FindArgs& args, const std::vector<Report::PageRecord>& records) {
    if (!args.quiet) {
        PrintSummary(records);
    }
    std::string error;
    if (args.report && !Report::WriteReport(*args.report, records, error)) {
        std::fprintf(stderr, "harvora-cli: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Every page and source failed: nothing reached the harvest to find proxies in.
bool NothingDownloaded(const std::vector<Report::PageRecord>& records) {
    return std::none_of(records.begin(), records.end(),
                        [](const Report::PageRecord& record) { return record.outcome == Report::Outcome::Ok; });
}

}  // namespace

void PrintSetupWarnings(const Setup::HarvestSetup& setup) {
    for (const std::string& warning : setup.warnings) {
        std::fprintf(stderr, "harvora-cli: %s\n", warning.c_str());
    }
}

bool HarvestOnce(const Setup::HarvestSetup& setup, HeadlessWindow& window, Setup::HarvestList* harvested,
                 const std::atomic<bool>& interrupted, std::vector<Report::PageRecord>* pages) {
    Engine::HarvestEngine engine(window, setup.options);
    // Loaded before Find so that a whole harvest sees the same exclusions.
    engine.StartExclusionLoader(setup.exclusionFile).wait();
    engine.OnFind();
    if (window.Run(engine, interrupted) == HeadlessWindow::RunEnd::Interrupted) {
        return false;
    }
    if (harvested != nullptr) {
        *harvested = Setup::HarvestList::Of(engine.State());
    }
    if (pages != nullptr) {
        *pages = engine.State().Pages().Snapshot();
    }
    return true;
}

namespace {

// find --check: the harvest's report, then a check of its list; the pool gets the harvest either way.
int CheckHarvest(const FindArgs& args, const std::filesystem::path& pool, const Store::RowTable& rows,
                 const Setup::HarvestList& harvested, const std::vector<Report::PageRecord>& pages,
                 const std::atomic<bool>& interrupted) {
    if (!args.quiet) {
        std::fprintf(stderr, "Finished\n%s listed; checking them\n",
                     Store::CountOf(static_cast<std::int64_t>(rows.size()), "proxy", "proxies").c_str());
    }
    const bool reported = ReportPages(args, pages);
    Check::ProxyListReader reader;
    for (const Store::RowView row : rows) {
        reader.Add(std::string(row.address) + ":" + std::string(row.port) + "\n");
    }
    CheckSettings settings = args.checkSettings;
    settings.output = args.output;
    settings.quiet = args.quiet;
    settings.request.demo = args.setup.demo;
    settings.pool = args.setup;
    settings.pool.poolFile = pool;
    const int status = CheckList(settings, reader.Finish(), interrupted);
    const bool recorded = args.setup.noPool || RecordHarvest(pool, harvested, args.quiet);
    if (status != ExitOk) {
        return status;
    }
    if (!reported || !recorded) {
        return ExitError;
    }
    return NothingDownloaded(pages) ? ExitNothingDownloaded : ExitOk;
}

}  // namespace

int RunFind(const FindArgs& args, const std::atomic<bool>& interrupted) {
    if (!OutputsWritable(args)) {
        return ExitError;
    }
    Setup::HarvestSetup setup;
    if (auto error = Setup::PrepareHarvest(args.setup, setup)) {
        std::fprintf(stderr, "harvora-cli: %s\n", error->c_str());
        return ExitError;
    }
    PrintSetupWarnings(setup);
    if (auto error = Setup::NothingToHarvest(setup)) {
        std::fprintf(stderr, "harvora-cli: %s\n", error->c_str());
        return ExitUsage;
    }
    const std::filesystem::path pool =
        args.setup.noPool ? std::filesystem::path() : ChosenPool(args.setup.poolFile, args.setup.demo, args.quiet);

    const bool showProgress = !args.quiet && ::isatty(STDERR_FILENO);
    HeadlessWindow window(showProgress ? stderr : nullptr);
    Setup::HarvestList harvested;
    std::vector<Report::PageRecord> pages;
    if (!HarvestOnce(setup, window, args.setup.noPool ? nullptr : &harvested, interrupted, &pages)) {
        std::fprintf(stderr, "\nharvora-cli: interrupted\n");
        return ExitInterrupted;
    }

    if (args.check) {
        return CheckHarvest(args, pool, window.Rows(), harvested, pages, interrupted);
    }
    // A list that could not be written loses nothing else: the summary, the report and the pool
    // still get the harvest, and the failure is said last.
    std::error_code saveError;
    const bool listed = PutList(args, window.Rows(), saveError);
    if (!args.quiet) {
        std::fprintf(stderr, "Finished\n");
        // The list's rows, and the window's "all found" counter as the window shows it.
        std::fprintf(stderr, "%s listed, %d found%s%s\n",
                     Store::CountOf(static_cast<std::int64_t>(window.Rows().size()), "proxy", "proxies").c_str(),
                     window.AllProxyNumber(), args.output && listed ? ", saved to " : "",
                     args.output && listed ? args.output->c_str() : "");
    }
    const bool reported = ReportPages(args, pages);
    const bool recorded = args.setup.noPool || RecordHarvest(pool, harvested, args.quiet);
    if (args.output && !listed) {
        SaveFailed(*args.output, saveError);
    }
    if (!listed || !reported || !recorded) {
        return ExitError;
    }
    return NothingDownloaded(pages) ? ExitNothingDownloaded : ExitOk;
}

}  // namespace Cli
