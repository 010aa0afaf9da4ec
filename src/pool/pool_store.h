// The proxy pool: one SQLite file that remembers every harvested proxy (when and where it was
// seen) and every check of it, and answers the pool's queries. Not thread-safe: one object per
// thread, or one lock around it; several processes may share the file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_result.h"
#include "pool/list_query.h"
#include "pool/sqlite.h"

namespace Pool {

// Seconds since the epoch: what every time in the pool is stored as.
using UnixTime = std::int64_t;
[[nodiscard]] UnixTime Now();

// The schema this build writes; files of an older one are upgraded when opened for writing.
constexpr int SchemaVersion = 6;

// Stamped in every pool's header (PRAGMA application_id; "HRVA" in ASCII), so that a database of
// another program is told apart from a pool even while it holds no tables.
constexpr std::int64_t ApplicationId = 0x48525641;

// Check results are kept for 7 days: what a proxy's uptime over a week and its p90 latency are
// computed from. At most 1000 a proxy within them, some three times the 336 of a working proxy's
// half-hourly rechecks, so manual checks fit and reports of bad proxies sent in a loop cannot
// grow the file: some 100 bytes a result, at most about 100 KB a proxy.
constexpr std::chrono::seconds CheckHistoryKept = std::chrono::days(7);
constexpr std::int64_t MaxChecksPerProxy = 1000;
// A proxy that no harvest listed, that did not work and that the pool has held for this long is
// removed by a prune.
constexpr std::chrono::seconds DefaultStaleAfter = std::chrono::days(30);
// The prune after each harvest removes at most this many proxies and as many check results, so it
// costs a harvest little whatever the pool has gathered; `pool prune` removes them all.
constexpr std::size_t AutoPruneLimit = 50'000;

// $XDG_DATA_HOME/harvora/pool.sqlite, or ~/.local/share/harvora/pool.sqlite.
[[nodiscard]] std::filesystem::path DefaultPoolPath();

// One accepted item of a harvest, with the sites or sources that listed it.
struct HarvestItem {
    std::string address;  // "ip:port"
    std::string protocol = "http";
    std::vector<std::string> sources;
};

// One item as a HarvestFeed hands it over; the views stay valid while the feed lives.
struct HarvestEntry {
    std::string_view address;  // "ip:port"
    std::string_view protocol;
    std::span<const std::string> sources;
};

// A harvest's items as RecordHarvest reads them, by position, so that a large harvest is written
// from whatever compact form its owner keeps instead of a record built per item.
class HarvestFeed {
public:
    virtual ~HarvestFeed() = default;
    [[nodiscard]] virtual std::size_t Size() const = 0;
    [[nodiscard]] virtual HarvestEntry Entry(std::size_t index) const = 0;
};

// What a prune removed.
struct PruneReport {
    std::size_t proxies = 0;
    std::size_t checks = 0;
};

// What a harvest's recording did; error says why notRecorded items were lost (a full disk, a
// read-only file), empty when all went in. An address the harvest handed over twice counts once.
struct RecordReport {
    std::int64_t harvestId = 0;
    std::size_t recorded = 0;
    std::size_t newItems = 0;
    std::size_t notRecorded = 0;
    std::string error;
    PruneReport pruned;      // by the prune that follows a harvest recorded whole
    std::string pruneError;  // why that prune stopped; the harvest is recorded all the same
};

// One check of one proxy as the checker reported it, and when. reportedBad marks a failure that a
// client of the API reported: it counts as a failed check and makes the proxy due at once. A
// skipped result (never contacted: a private or reserved address, no judge for its protocols)
// marks a proxy the pool holds as skipped, left out of recheck rounds for SkippedRecheck.
struct CheckRecord {
    Check::CheckResult result;
    UnixTime checkedAt = 0;
    bool reportedBad = false;
};

// "ip:port", or "[v6]:port": the form the pool keys proxies by.
[[nodiscard]] std::string AddressOf(const Check::CheckResult& result);
// The reverse: host and port of "ip:port" or "[v6]:port"; false for anything else.
[[nodiscard]] bool SplitAddress(std::string_view address, Check::CheckResult& result);

// A proxy as the pool knows it. Harvest fields are 0 for one only ever checked, check fields
// empty or -1 for one never checked. Text is std::string for a row of its own (ProxyRow), or
// std::string_view for one read in passing (ProxyRowView), whose texts live as long as the call
// that hands it over.
template <typename Text>
struct BasicProxyRow {
    Text address;
    Text protocol;
    UnixTime firstSeen = 0, lastSeen = 0;
    std::int64_t timesSeen = 0;
    Text state;  // "working", "failing", "unchecked" or "skipped"
    UnixTime lastCheck = 0;
    Text outcome, protocols, anonymity, anonymityHeader, exitAddress, country;
    Text tampered;  // protocols the latest check found tampered with ("https"), working or not
    std::int64_t latencyMs = -1;
    Text sources;        // comma-separated
    bool isNew = false;  // first listed by the latest harvest

    // The same row with the other kind of text: a copy for a view, a view of a copy.
    template <typename Other>
    explicit operator BasicProxyRow<Other>() const {
        return {Other(address),
                Other(protocol),
                firstSeen,
                lastSeen,
                timesSeen,
                Other(state),
                lastCheck,
                Other(outcome),
                Other(protocols),
                Other(anonymity),
                Other(anonymityHeader),
                Other(exitAddress),
                Other(country),
                Other(tampered),
                latencyMs,
                Other(sources),
                isNew};
    }
};
using ProxyRow = BasicProxyRow<std::string>;
using ProxyRowView = BasicProxyRow<std::string_view>;

struct PoolStats {
    std::int64_t total = 0;
    std::map<std::string, std::int64_t> byState, byAnonymity, byCountry;  // states as a row's
    struct SourceCount {
        std::string name;
        std::int64_t listed = 0;
        std::int64_t working = 0;  // share = working / listed
    };
    std::vector<SourceCount> bySource;  // most working first
    std::int64_t harvests = 0;          // complete ones: an unfinished harvest is left out
    UnixTime lastHarvest = 0;
};

// What a proxy due for a recheck is checked with.
struct DueProxy {
    std::string address;
    std::string protocol;
};

// Create: a missing file is made (a harvest, a check, serve). MustExist: a missing file is an
// error (the pool's queries have nothing to show).
enum class OpenMode { Create, MustExist };

class PoolStore {
public:
    // Opens the pool at file (created with its folder when missing and opened for writing),
    // upgrading an older schema in one transaction. Refuses, with a message naming the file and
    // touching nothing, a file that is not SQLite, a database of another program, or a newer schema.
    [[nodiscard]] static std::unique_ptr<PoolStore> Open(const std::filesystem::path& file, OpenMode mode,
                                                         std::string& error);
    PoolStore(const PoolStore&) = delete;
    PoolStore& operator=(const PoolStore&) = delete;

    // Records a harvest's items in batched transactions. Each address counts once per harvest,
    // linked to the sources of its first entry: a second entry of it (the same proxy listed twice)
    // is passed over, in whichever batch it comes. A failed batch is rolled back and the rest not
    // tried; the report says how many items were and were not recorded. The harvest's row is
    // written with its first batch and marked complete after its last: an empty harvest leaves no
    // row, and an unfinished one never becomes the latest harvest of --new and --gone.
    [[nodiscard]] RecordReport RecordHarvest(const HarvestFeed& items, UnixTime now);
    [[nodiscard]] RecordReport RecordHarvest(const std::vector<HarvestItem>& items, UnixTime now);
    // Records checks (a proxy not yet in the pool is added) and schedules each proxy's next one;
    // a recorded result ends the proxy's lease. A proxy's results older than CheckHistoryKept, or
    // past its newest MaxChecksPerProxy, go.
    [[nodiscard]] SqlStatus RecordChecks(const std::vector<CheckRecord>& checks);
    // Removes check results older than CheckHistoryKept, and proxies that are not in the working
    // set and that no harvest listed, no check found working and the pool did not take in within
    // staleAfter before now; with their sources and checks. At most limit of each (0: no limit), in
    // short transactions that leave other writers their turn. A harvest is followed by one such
    // prune (AutoPruneLimit, DefaultStaleAfter).
    [[nodiscard]] SqlStatus Prune(UnixTime now, std::chrono::seconds staleAfter, std::size_t limit,
                                  PruneReport& report);
    // Gives the space that removed rows left back to the file system (the whole file is rewritten).
    [[nodiscard]] SqlStatus Vacuum();

    // Streams the rows the query selects in its order, until visit returns false. Only what the
    // query's format shows is read: the address alone for txt, every field and the sources for csv
    // and json. The row's texts are the file's own as read, valid until visit returns.
    [[nodiscard]] SqlStatus List(const ListQuery& query, UnixTime now,
                                 const std::function<bool(const ProxyRowView&)>& visit);
    [[nodiscard]] SqlStatus Stats(PoolStats& stats);
    // Proxies whose next check is due at now, at most limit, leased to the caller for DueLease:
    // another call skips them until their results are recorded or the lease runs out. Overdue
    // working proxies come first, then never checked ones, then the failing and the skipped.
    [[nodiscard]] SqlStatus Due(UnixTime now, std::size_t limit, std::vector<DueProxy>& due);
    // Every proxy of the working set with its latest latency (-1 when not measured).
    [[nodiscard]] SqlStatus WorkingSet(
        const std::function<void(std::string_view address, std::int64_t latencyMs)>& visit);
    // Whether the pool holds the address at all.
    [[nodiscard]] bool Contains(const std::string& address);
    // When each of a harvest's addresses that the pool holds was first harvested, and by which
    // harvest (0 and 0 for one only ever checked); addresses it does not hold are left out.
    [[nodiscard]] SqlStatus FirstSeen(
        const HarvestFeed& items,
        const std::function<void(std::string_view address, UnixTime firstSeen, std::int64_t firstHarvest)>& visit);

    const std::filesystem::path& File() const { return m_file; }
    // Fixed statements only: tests and tools use it for pragmas such as integrity_check.
    Database& Db() { return m_db; }

private:
    PoolStore() = default;
    // blank: the file was missing or empty before this open, so nothing of anyone's is in it.
    [[nodiscard]] std::optional<std::string> Prepare(bool blank);
    // Records items [begin, end) in one transaction; the first batch writes the harvest's row and
    // sets report.harvestId once it is committed.
    [[nodiscard]] SqlStatus RecordBatch(const HarvestFeed& items, std::size_t begin, std::size_t end, UnixTime now,
                                        RecordReport& report);
    [[nodiscard]] SqlStatus RecordCheck(const CheckRecord& check);
    [[nodiscard]] SqlStatus RecordSkip(const CheckRecord& check);
    // The condition a harvest row meets when it counts: complete, or, in a file older than the
    // column (read as it is), not empty.
    [[nodiscard]] const char* CompleteHarvest() const;
    [[nodiscard]] SqlStatus SourceId(const std::string& name, std::int64_t& id);

    std::filesystem::path m_file;
    Database m_db;
    std::int64_t m_version = SchemaVersion;           // below it only for a read-only file of an older version
    std::map<std::string, std::int64_t> m_sourceIds;  // cache of the source table
};

// The migrations from an empty file to SchemaVersion, one text per version (index 0 makes
// version 1). Exposed so that tests can build a file of an older version.
[[nodiscard]] const std::vector<const char*>& Migrations();

}  // namespace Pool
