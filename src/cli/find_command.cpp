// harvora-cli find: one harvest through the same engine and scheduler as the window.
#include <unistd.h>

#include <cstdio>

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

// The list into -o's file, or one address a line to stdout; false, said on stderr, when it did
// not get there.
bool PutList(const FindArgs& args, const Store::RowTable& rows) {
    if (args.output) {
        if (!Store::WriteList(*args.output, rows)) {
            std::fprintf(stderr, "Save File Failed\n");
            return false;
        }
        return true;
    }
    for (const Store::RowView row : rows) {
        std::printf("%.*s:%.*s\n", static_cast<int>(row.address.size()), row.address.data(),
                    static_cast<int>(row.port.size()), row.port.data());
    }
    return FinishStandardOutput();
}

// One line per site and source, failed and empty ones first, then the line that says why the
// harvest came out as it did.
void PrintSummary(const std::vector<Report::PageRecord>& records) {
    for (const Report::OwnerSummary& owner : Report::Summarise(records)) {
        std::fprintf(stderr, "  %s\n", Report::SummaryLine(owner).c_str());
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
int CheckHarvest(const FindArgs& args, const Store::RowTable& rows, const Setup::HarvestList& harvested,
                 const std::vector<Report::PageRecord>& pages, const std::atomic<bool>& interrupted) {
    if (!args.quiet) {
        std::fprintf(stderr, "Finished\n%s listed; checking them\n",
                     Store::CountOf(static_cast<std::int64_t>(rows.size()), "proxy", "proxies").c_str());
    }
    if (!ReportPages(args, pages)) {
        return ExitError;
    }
    Check::ProxyListReader reader;
    for (const Store::RowView row : rows) {
        reader.Add(std::string(row.address) + ":" + std::string(row.port) + "\n");
    }
    CheckSettings settings = args.checkSettings;
    settings.output = args.output;
    settings.quiet = args.quiet;
    settings.request.demo = args.setup.demo;
    settings.pool = args.setup;
    const int status = CheckList(settings, reader.Finish(), interrupted);
    if (!args.setup.noPool && !RecordHarvest(Setup::PoolPath(args.setup), harvested, args.quiet)) {
        return ExitError;
    }
    return status;
}

}  // namespace

int RunFind(const FindArgs& args, const std::atomic<bool>& interrupted) {
    Setup::HarvestSetup setup;
    if (auto error = Setup::PrepareHarvest(args.setup, setup)) {
        std::fprintf(stderr, "harvora-cli: %s\n", error->c_str());
        return ExitError;
    }
    PrintSetupWarnings(setup);

    const bool showProgress = !args.quiet && ::isatty(STDERR_FILENO);
    HeadlessWindow window(showProgress ? stderr : nullptr);
    Setup::HarvestList harvested;
    std::vector<Report::PageRecord> pages;
    if (!HarvestOnce(setup, window, args.setup.noPool ? nullptr : &harvested, interrupted, &pages)) {
        std::fprintf(stderr, "\nharvora-cli: interrupted\n");
        return ExitInterrupted;
    }

    if (args.check) {
        return CheckHarvest(args, window.Rows(), harvested, pages, interrupted);
    }
    if (!PutList(args, window.Rows())) {
        return ExitError;
    }
    if (!args.quiet) {
        std::fprintf(stderr, "Finished\n");
        // The list's rows, and the window's "all found" counter as the window shows it.
        std::fprintf(stderr, "%s listed, %d found%s%s\n",
                     Store::CountOf(static_cast<std::int64_t>(window.Rows().size()), "proxy", "proxies").c_str(),
                     window.AllProxyNumber(), args.output ? ", saved to " : "",
                     args.output ? args.output->c_str() : "");
    }
    if (!ReportPages(args, pages)) {
        return ExitError;
    }
    // After the list is out: a pool that cannot take the harvest loses none of it.
    if (!args.setup.noPool && !RecordHarvest(Setup::PoolPath(args.setup), harvested, args.quiet)) {
        return ExitError;
    }
    return ExitOk;
}

}  // namespace Cli
