// The command line's subcommands. Each returns the process exit status.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/pool_command.h"
#include "parse/generic_recipes.h"
#include "report/page_record.h"
#include "setup/harvest_setup.h"
#include "setup/pool_items.h"

namespace Cli {

// ExitNothingDownloaded: a harvest in which every page and source failed, which a script must be
// able to tell from one that worked (a harvest that downloaded pages but found nothing new is 0).
enum ExitStatus : int { ExitOk = 0, ExitError = 1, ExitUsage = 2, ExitNothingDownloaded = 3, ExitInterrupted = 130 };

struct FindArgs {
    Setup::SetupRequest setup;
    std::optional<std::filesystem::path> output;  // the saved-list format; stdout lines otherwise
    bool quiet = false;
    bool check = false;  // check the list at the end, and print or save the check's results instead
    CheckSettings checkSettings;
    std::optional<std::filesystem::path> report;  // every page's record, .json or .html
};

// One harvest from Find to "Finished"; interrupted ends it early.
int RunFind(const FindArgs& args, const std::atomic<bool>& interrupted);

// The set-up's warnings (a bad configuration file's lines, a missing file) on stderr, one a line.
void PrintSetupWarnings(const Setup::HarvestSetup& setup);

class HeadlessWindow;
// The harvest itself, over a window of the caller's: harvested (when given: it costs memory in
// proportion to the harvest) gets every item accepted or held in reserve (what the pool
// records), pages (when given) the record of every page. False when interrupted.
[[nodiscard]] bool HarvestOnce(const Setup::HarvestSetup& setup, HeadlessWindow& window, Setup::HarvestList* harvested,
                               const std::atomic<bool>& interrupted, std::vector<Report::PageRecord>* pages = nullptr);

struct ServeArgs {
    Setup::SetupRequest setup;  // the pool, and the harvests of --harvest-every
    std::string listen = "127.0.0.1:8899";
    std::string token;                               // seen by every local user: tokenFile is safer
    std::optional<std::filesystem::path> tokenFile;  // a private file holding the token
    std::optional<std::string> harvestEvery;         // a duration: 6h, 30m
    std::optional<std::string> recheckEvery;         // a duration: re-check what is due this often
};

// The pool's HTTP API until interrupted, harvesting into the pool and re-checking it on schedules.
int RunServe(const ServeArgs& args, const std::atomic<bool>& interrupted);

// The first harvest's page queue after Find, one entry a line.
int RunCatalogue(const Setup::SetupRequest& setup);

struct ParseArgs {
    int site = 0;            // a site's recipe, or
    std::string formatName;  // a source format's recipe
    int maxItems = Parse::DefaultListItemCap;
    std::vector<std::string> files;  // none: standard input
    bool explain = false;            // every candidate with its verdict
    bool noExclude = false;
    std::optional<std::filesystem::path> exclusionFile;
};

// One site's recipe, or a source format's, over saved pages, as a worker would run it.
int RunParse(const ParseArgs& args);

}  // namespace Cli
