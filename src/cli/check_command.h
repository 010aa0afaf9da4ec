// harvora-cli check and judge, and the check that `find --check` runs after a harvest.
#pragma once

#include <CLI/CLI.hpp>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/proxy_list.h"
#include "setup/check_setup.h"
#include "setup/harvest_setup.h"

namespace Cli {

// The options every check takes (check, find --check).
struct CheckSettings {
    Setup::CheckRequest request;
    std::string format = "txt";
    std::optional<std::filesystem::path> output;
    bool alive = false;
    std::string anonymity;  // "elite" or "anonymous" (anonymous or better)
    std::string country;
    std::optional<double> maxMs;
    bool quiet = false;
    Setup::SetupRequest pool;  // only its pool fields: where results are recorded (--db, --no-db)
};

// Adds the check options to a subcommand; `withOutput` adds -o and -q as well. Returns the
// options added.
std::vector<CLI::Option*> AddCheckOptions(CLI::App& command, CheckSettings& settings, bool withOutput);

struct CheckArgs {
    CheckSettings settings;          // settings.request.demo: the loopback demo
    std::vector<std::string> files;  // none or "-": standard input; none in the demo: its sample list
};

int RunCheck(const CheckArgs& args, const std::atomic<bool>& interrupted);

// Runs the checks on a thread of their own while this thread takes their results in batches
// (onBatch, at least once a progress period while results come) and, with showProgress, redraws
// the progress line on stderr. Returns when the run has ended and its last batch was taken.
Check::RunSummary RunInBatches(const Check::CheckOptions& options, const std::vector<Check::ProxyTarget>& targets,
                               bool showProgress,
                               const std::function<void(const std::vector<Check::CheckResult>&)>& onBatch,
                               const std::atomic<bool>& interrupted);

// Checks a list already read (find --check), printing or saving as `check` does.
int CheckList(const CheckSettings& settings, Check::ProxyList list, const std::atomic<bool>& interrupted);

struct JudgeArgs {
    std::string listen;  // ADDR:PORT
    std::string tlsCert;
    std::string tlsKey;
    int delayMs = 0;  // added before every answer (measuring latency)
};

// Serves the judge until interrupted.
int RunJudge(const JudgeArgs& args, const std::atomic<bool>& interrupted);

}  // namespace Cli
