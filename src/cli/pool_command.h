// The command line's use of the proxy pool: recording a harvest, `pool list`, `pool stats` and
// `pool prune`.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "pool/list_query.h"
#include "pool/pool_store.h"

namespace CLI {
class App;
}

namespace Cli {

// The filters of `pool list` as given; each goes through Pool::ApplyFilter, as the API's do.
struct PoolListArgs {
    std::optional<std::filesystem::path> poolFile;  // default: Setup::ChoosePool's
    bool demo = false;                              // the demo's own pool
    bool alive = false, newOnly = false, gone = false;
    std::vector<std::pair<std::string, std::string>> filters;  // name, value in the order given
};
// The filters; --db is the caller's, from the shared option table.
void AddPoolListOptions(CLI::App& command, PoolListArgs& args);

struct PoolStatsArgs {
    std::optional<std::filesystem::path> poolFile;
    bool demo = false;  // the demo's own pool
    std::string format = "txt";
};

struct PoolPruneArgs {
    std::optional<std::filesystem::path> poolFile;
    std::string olderThan = "30d";  // a duration as ParseDuration reads it
};

// A proxy due more often than this per run waits for the next: a run of this size takes minutes
// at the checker's default concurrency, and a recheck every half hour must end within it.
inline constexpr std::size_t MaxRecheck = 100'000;

struct PoolRecheckArgs {
    std::optional<std::filesystem::path> poolFile;  // with settings.request.demo: Setup::ChoosePool's
    CheckSettings settings;                         // as check takes them; the results go to the pool and the output
    std::size_t limit = MaxRecheck;
};

// The pool a command means (Setup::ChoosePool), said on stderr unless quiet when it is the demo's own.
[[nodiscard]] std::filesystem::path ChosenPool(const std::optional<std::filesystem::path>& file, bool demo,
                                               bool quiet = false);

int RunPoolList(const PoolListArgs& args);
int RunPoolStats(const PoolStatsArgs& args);
// Prunes the pool to the end and gives the space back, saying what went.
int RunPoolPrune(const PoolPruneArgs& args);
// Checks the proxies that the schedule says are due, recording the results.
int RunPoolRecheck(const PoolRecheckArgs& args, const std::atomic<bool>& interrupted);

// One recheck with nothing printed but its failures, for serve's schedule: what is due, checked
// until done or stopped, and recorded.
struct RecheckRound {
    std::size_t due = 0;
    std::size_t checked = 0;  // contacted: the skipped ones are not
    std::size_t working = 0;
    std::size_t skipped = 0;  // private or reserved addresses the checker would not contact
    bool ok = false;          // false: the pool, the judges or the recording failed (said on stderr)
};
[[nodiscard]] RecheckRound RecheckDue(const std::filesystem::path& pool, const Setup::CheckRequest& request,
                                      const std::atomic<bool>& stop);

// Records a run's check results in the pool batch by batch as they arrive, one transaction each,
// so that a run cut short (a crash, kill -9) keeps what it had checked. The pool is opened at
// once, before the run; one that cannot be opened, or a batch it refuses, is said on stderr once
// and the results are counted as not recorded (a later batch tries the pool afresh).
class CheckRecording {
public:
    CheckRecording(std::filesystem::path pool, bool quiet);
    CheckRecording(const CheckRecording&) = delete;
    CheckRecording& operator=(const CheckRecording&) = delete;
    ~CheckRecording();

    // A skipped result marks the proxy skipped; an unchecked one (no judge was left) is not recorded.
    void Record(const std::vector<Check::CheckResult>& batch);
    // Says how many were recorded (unless quiet) or not; false when some were not.
    [[nodiscard]] bool Finish();

private:
    [[nodiscard]] bool Open();

    std::filesystem::path m_file;
    bool m_quiet;
    std::unique_ptr<Pool::PoolStore> m_store;
    std::string m_lastError;  // said once, however many batches meet it
    std::size_t m_recorded = 0;
    std::size_t m_lost = 0;
};

// Records a harvest's items in the pool and tells on stderr what is new (unless quiet). False,
// with the reason on stderr, when the pool could not be opened or some items were not recorded.
[[nodiscard]] bool RecordHarvest(const std::filesystem::path& pool, const Pool::HarvestFeed& items, bool quiet);

}  // namespace Cli
