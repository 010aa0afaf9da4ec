// The pool's SQLite file: schema and migrations, recording of harvests and checks, queries.
#include "pool/pool_store.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "pool/schedule.h"
#include "pool/source_names.h"

namespace Pool {
namespace {

// Items per write transaction: large enough that a harvest of 100,000 costs a handful of commits,
// small enough that a crash loses little and a reader waits little for the write lock.
constexpr std::size_t HarvestBatch = 10'000;
// How long a statement waits for another process's transaction (a harvest beside a serve) before
// it fails as busy; the wait polls within it, so a busy file is a wait, not a failure.
constexpr std::chrono::milliseconds BusyTimeout{10'000};
// A write that still found the file busy is tried again after a pause, doubling from the first, up
// to this many times (some 57 s in all): only a writer that holds one transaction that long (a
// VACUUM of a large pool) costs a harvest or a check round its results.
constexpr int BusyRetries = 4;
constexpr std::chrono::milliseconds FirstRetryPause{500};
// Between two batches of a harvest the write lock is left free this long, so another process's
// writer (whose waits poll at least every millisecond) takes its turn instead of waiting out the
// whole harvest: some 0.3 s over the 140 batches of 1.4 million items.
constexpr std::chrono::milliseconds WriterTurn{2};

// A file this version can read without upgrading it: version 2 has every table and column read
// here, only an index differs. A read-only file of it is listed as it is (slower) instead of refused.
constexpr std::int64_t OldestReadableVersion = 2;

// Version 1 knew harvests only; version 2 added checks and the schedule.
const char* const SchemaV1 = R"sql(
CREATE TABLE harvora_schema(version INTEGER NOT NULL);
INSERT INTO harvora_schema(version) VALUES(0);
CREATE TABLE harvest(
    id INTEGER PRIMARY KEY,
    started INTEGER NOT NULL,
    items INTEGER NOT NULL DEFAULT 0,
    new_items INTEGER NOT NULL DEFAULT 0);
CREATE TABLE proxy(
    id INTEGER PRIMARY KEY,
    address TEXT NOT NULL UNIQUE,
    protocol TEXT NOT NULL DEFAULT 'http',
    first_seen INTEGER,
    last_seen INTEGER,
    times_seen INTEGER NOT NULL DEFAULT 0,
    first_harvest INTEGER,
    last_harvest INTEGER);
CREATE TABLE source(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE proxy_source(
    proxy_id INTEGER NOT NULL,
    source_id INTEGER NOT NULL,
    last_harvest INTEGER NOT NULL,
    PRIMARY KEY(proxy_id, source_id)) WITHOUT ROWID;
CREATE INDEX proxy_first_harvest ON proxy(first_harvest);
)sql";

const char* const SchemaV2 = R"sql(
ALTER TABLE proxy ADD COLUMN check_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE proxy ADD COLUMN fail_bits INTEGER NOT NULL DEFAULT 0;
ALTER TABLE proxy ADD COLUMN fail_streak INTEGER NOT NULL DEFAULT 0;
ALTER TABLE proxy ADD COLUMN alive INTEGER NOT NULL DEFAULT 0;
ALTER TABLE proxy ADD COLUMN last_check INTEGER;
ALTER TABLE proxy ADD COLUMN next_check INTEGER;
ALTER TABLE proxy ADD COLUMN outcome TEXT;
ALTER TABLE proxy ADD COLUMN protocols TEXT;
ALTER TABLE proxy ADD COLUMN anonymity TEXT;
ALTER TABLE proxy ADD COLUMN anonymity_header TEXT;
ALTER TABLE proxy ADD COLUMN latency_ms INTEGER;
ALTER TABLE proxy ADD COLUMN exit_address TEXT;
ALTER TABLE proxy ADD COLUMN country TEXT;
CREATE TABLE check_result(
    id INTEGER PRIMARY KEY,
    proxy_id INTEGER NOT NULL,
    checked_at INTEGER NOT NULL,
    outcome TEXT NOT NULL,
    protocols TEXT NOT NULL,
    anonymity TEXT NOT NULL,
    anonymity_header TEXT NOT NULL,
    connect_ms INTEGER, handshake_ms INTEGER, tls_ms INTEGER, first_byte_ms INTEGER, total_ms INTEGER,
    exit_address TEXT NOT NULL,
    country TEXT NOT NULL);
CREATE INDEX check_result_proxy ON check_result(proxy_id, checked_at);
CREATE INDEX proxy_alive ON proxy(alive, latency_ms);
CREATE INDEX proxy_next_check ON proxy(next_check);
)sql";

// Version 3 lists the working set from an index that holds every field a list shows, in the list's
// order: a long list reads it front to back instead of looking up each proxy in the table. Only
// working proxies are in it, so recording a harvest's new (unchecked) proxies does not touch it.
const char* const SchemaV3 = R"sql(
DROP INDEX proxy_alive;
CREATE INDEX proxy_working ON proxy(
    latency_ms, id, address, protocol, first_seen, last_seen, times_seen, alive, check_count, last_check, outcome,
    protocols, anonymity, anonymity_header, exit_address, country, first_harvest, last_harvest)
    WHERE alive = 1;
)sql";

// Version 4 keeps the protocols a check found tampered with (a CONNECT tunnel to another
// certificate) beside those that worked; the working set's index holds it like every listed field.
const char* const SchemaV4 = R"sql(
ALTER TABLE proxy ADD COLUMN tampered TEXT;
ALTER TABLE check_result ADD COLUMN tampered TEXT;
DROP INDEX proxy_working;
CREATE INDEX proxy_working ON proxy(
    latency_ms, id, address, protocol, first_seen, last_seen, times_seen, alive, check_count, last_check, outcome,
    protocols, anonymity, anonymity_header, exit_address, country, first_harvest, last_harvest, tampered)
    WHERE alive = 1;
)sql";

// Version 5: a harvest counts once complete (its row is written with its first batch and marked
// complete after its last); older files wrote the row at the start, so their non-empty harvests are
// taken as complete. A proxy backs off only once out of the working set (backoff_streak), and a due
// proxy handed to a recheck round is leased to it (lease_until). Working proxies that the old rule
// had backed off are due again 30 min (WorkingRecheck) after their latest check.
const char* const SchemaV5 = R"sql(
ALTER TABLE harvest ADD COLUMN complete INTEGER NOT NULL DEFAULT 0;
UPDATE harvest SET complete = 1 WHERE items > 0;
ALTER TABLE proxy ADD COLUMN backoff_streak INTEGER NOT NULL DEFAULT 0;
ALTER TABLE proxy ADD COLUMN lease_until INTEGER;
UPDATE proxy SET backoff_streak = fail_streak WHERE alive = 0;
UPDATE proxy SET next_check = min(next_check, last_check + 1800) WHERE alive = 1;
)sql";

// The states of a row, from its fields; 'skipped' marks one the checker would not contact.
const char* const StateOfRow = R"sql(
    CASE WHEN outcome = 'skipped' THEN 'skipped' WHEN check_count = 0 THEN 'unchecked'
         WHEN alive = 1 THEN 'working' ELSE 'failing' END)sql";

// Runs a write (one whole transaction, rolled back when it fails) again while the file is busy.
template <typename Write>
SqlStatus RetryWhenBusy(const Write& write) {
    SqlStatus status = write();
    auto pause = FirstRetryPause;
    for (int retry = 0; retry < BusyRetries && status.Busy(); ++retry) {
        std::this_thread::sleep_for(pause);
        pause *= 2;
        status = write();
    }
    return status;
}

// Version 6 keeps what a prune needs beyond the checks of the last week: when the pool took the
// proxy in and when a check last found it working.
const char* const SchemaV6 = R"sql(
ALTER TABLE proxy ADD COLUMN added INTEGER;
ALTER TABLE proxy ADD COLUMN last_working INTEGER;
UPDATE proxy SET
    last_working = coalesce(
        (SELECT max(checked_at) FROM check_result WHERE proxy_id = proxy.id AND outcome = 'working'),
        CASE WHEN outcome = 'working' THEN last_check END),
    added = coalesce(first_seen, (SELECT min(checked_at) FROM check_result WHERE proxy_id = proxy.id), last_check);
)sql";

// Rows a prune removes in one transaction: a few milliseconds of the write lock.
constexpr std::size_t PruneBatch = 10'000;

// Which proxies a prune removes, with ?1 the time before which they count as stale.
constexpr const char* StaleProxy =
    "alive = 0 AND coalesce(last_seen, 0) < ?1 AND coalesce(last_working, 0) < ?1 AND coalesce(added, 0) < ?1";

std::string Describe(const std::filesystem::path& file, const SqlStatus& status) {
    return file.string() + ": " + status.message;
}

// How an existing file is opened. A reader needs the write-ahead log's index file beside the pool;
// in a folder it may not write, that file cannot be made, so a pool no writer has open (no log
// beside it, and none can appear while the folder stays closed to writers) is read as immutable.
enum class Access { ReadWrite, ReadOnly, Immutable };

Access AccessFor(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const bool folderWritable = ::access(folder.c_str(), W_OK) == 0;
    if (folderWritable && ::access(file.c_str(), W_OK) == 0) {
        return Access::ReadWrite;
    }
    std::error_code ignored;
    if (!folderWritable && !std::filesystem::exists(file.string() + "-wal", ignored)) {
        return Access::Immutable;
    }
    return Access::ReadOnly;
}

void BindTiming(Statement& statement, int index, double ms) {
    if (ms < 0) {
        statement.BindNull(index);
    } else {
        statement.Bind(index, static_cast<std::int64_t>(std::llround(ms)));
    }
}

}  // namespace

UnixTime Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::filesystem::path DefaultPoolPath() {
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return base / "harvora" / "pool.sqlite";
}

std::string AddressOf(const Check::CheckResult& result) {
    const bool v6 = result.host.find(':') != std::string::npos;
    return (v6 ? "[" + result.host + "]" : result.host) + ":" + std::to_string(result.port);
}

bool SplitAddress(std::string_view address, Check::CheckResult& result) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    std::string_view host = address.substr(0, colon);
    const std::string_view port = address.substr(colon + 1);
    if (host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || error != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
        return false;
    }
    result.host = std::string(host);
    result.port = static_cast<std::uint16_t>(value);
    return true;
}

const std::vector<const char*>& Migrations() {
    static const std::vector<const char*> migrations{SchemaV1, SchemaV2, SchemaV3, SchemaV4, SchemaV5, SchemaV6};
    return migrations;
}

std::unique_ptr<PoolStore> PoolStore::Open(const std::filesystem::path& file, OpenMode mode, std::string& error) {
    if (file.empty()) {
        error = "no place for the pool: set HOME or XDG_DATA_HOME, or give --db FILE";
        return nullptr;
    }
    std::error_code ignored;
    const bool exists = std::filesystem::exists(file, ignored);
    if (!exists && mode == OpenMode::MustExist) {
        error = file.string() + ": no pool here yet (a harvest with the pool in use creates it)";
        return nullptr;
    }
    if (!exists && file.has_parent_path()) {
        std::error_code made;
        std::filesystem::create_directories(file.parent_path(), made);
        if (made) {
            error = file.parent_path().string() + ": " + made.message();
            return nullptr;
        }
    }
    std::unique_ptr<PoolStore> store(new PoolStore());
    store->m_file = file;
    const Access access = exists ? AccessFor(file) : Access::ReadWrite;
    const SqlStatus opened = access == Access::Immutable ? store->m_db.OpenImmutable(file)
                                                         : store->m_db.Open(file, !exists, access == Access::ReadOnly);
    if (!opened.Ok()) {
        error = Describe(file, opened);
        return nullptr;
    }
    // An empty file (touch, mktemp) holds nothing to lose; any other is someone's database.
    std::error_code sized;
    const bool blank = !exists || std::filesystem::file_size(file, sized) == 0;
    if (auto problem = store->Prepare(blank)) {
        error = std::move(*problem);
        return nullptr;
    }
    return store;
}

std::optional<std::string> PoolStore::Prepare(bool blank) {
    const std::string name = m_file.string();
    // Reading the catalogue is the first thing done and writes nothing, so a file that is not a
    // database, or not ours, is refused before anything could change it.
    SqlStatus status;
    const auto tables = m_db.QueryInt("SELECT count(*) FROM sqlite_master", &status);
    if (!tables) {
        if ((status.code & 0xff) == SQLITE_NOTADB) {
            return name + ": not a Harvora pool (not an SQLite database); left as it is";
        }
        return Describe(m_file, status) + "; left as it is";
    }
    const auto ours =
        m_db.QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'harvora_schema'");
    const std::int64_t applicationId = m_db.QueryInt("PRAGMA application_id").value_or(0);
    // A pool of an older Harvora has the schema table but no id yet: it is stamped below.
    const bool foreignId = applicationId != 0 && applicationId != ApplicationId;
    const bool foreignTables = *tables > 0 && ours.value_or(0) == 0;
    const bool foreignEmpty = *tables == 0 && !blank && applicationId != ApplicationId;
    if (foreignId || foreignTables || foreignEmpty) {
        return name + ": an SQLite database of another program, not a Harvora pool; left as it is";
    }
    std::int64_t version = *tables == 0 ? 0 : m_db.QueryInt("SELECT max(version) FROM harvora_schema").value_or(0);
    if (version > SchemaVersion) {
        return name + ": written by a newer Harvora (pool version " + std::to_string(version) +
               ", this one knows up to " + std::to_string(SchemaVersion) + "); left as it is";
    }
    // A harvest and a serve share the file: waiting out the other's transaction is normal.
    m_db.SetBusyTimeout(BusyTimeout);
    // A new file is claimed before anything else is written to it, so that a second process
    // opening it meanwhile adopts it rather than refusing it as someone else's empty database.
    if (blank && applicationId == 0 && !m_db.ReadOnly()) {
        if (const SqlStatus claimed =
                m_db.Execute(("PRAGMA application_id = " + std::to_string(ApplicationId)).c_str());
            !claimed.Ok()) {
            return Describe(m_file, claimed);
        }
    }
    if (version >= OldestReadableVersion && m_db.ReadOnly()) {
        m_version = version;
        return std::nullopt;  // readable as it is; every write will say the file is read-only
    }
    // WAL lets readers (serve, pool list) go on while a harvest writes, and a crash leaves at most
    // the batch in flight uncommitted.
    if (const SqlStatus wal = m_db.Execute("PRAGMA journal_mode = WAL"); !wal.Ok()) {
        return Describe(m_file, wal);
    }
    if (const SqlStatus sync = m_db.Execute("PRAGMA synchronous = NORMAL"); !sync.Ok()) {
        return Describe(m_file, sync);
    }
    if (version == SchemaVersion && applicationId == ApplicationId) {
        return std::nullopt;
    }
    Transaction transaction(m_db);
    if (const SqlStatus begun = transaction.Begin(); !begun.Ok()) {
        return Describe(m_file, begun);
    }
    // Another process may have upgraded the file while this one waited for the lock.
    const auto hasVersion =
        m_db.QueryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'harvora_schema'");
    version = hasVersion.value_or(0) == 0 ? 0 : m_db.QueryInt("SELECT max(version) FROM harvora_schema").value_or(0);
    for (std::int64_t next = version; next < SchemaVersion; ++next) {
        if (const SqlStatus migrated = m_db.Execute(Migrations()[static_cast<std::size_t>(next)]); !migrated.Ok()) {
            return name + ": upgrading the pool to version " + std::to_string(next + 1) +
                   " failed: " + migrated.message + "; left as it was";
        }
    }
    Statement setVersion;
    if (const SqlStatus prepared = m_db.Prepare("UPDATE harvora_schema SET version = ?1", setVersion); !prepared.Ok()) {
        return Describe(m_file, prepared);
    }
    setVersion.Bind(1, static_cast<std::int64_t>(SchemaVersion));
    if (const int code = setVersion.Step(); code != SQLITE_DONE) {
        return Describe(m_file, m_db.LastError(code));
    }
    if (const SqlStatus stamped = m_db.Execute(("PRAGMA application_id = " + std::to_string(ApplicationId)).c_str());
        !stamped.Ok()) {
        return Describe(m_file, stamped);
    }
    if (const SqlStatus committed = transaction.Commit(); !committed.Ok()) {
        return Describe(m_file, committed) + "; left as it was";
    }
    return std::nullopt;
}

SqlStatus PoolStore::SourceId(const std::string& name, std::int64_t& id) {
    if (const auto known = m_sourceIds.find(name); known != m_sourceIds.end()) {
        id = known->second;
        return {};
    }
    Statement upsert;
    SqlStatus status = m_db.Prepare(
        "INSERT INTO source(name) VALUES(?1) ON CONFLICT(name) DO UPDATE SET name = excluded.name RETURNING id",
        upsert);
    if (!status.Ok()) {
        return status;
    }
    upsert.Bind(1, name);
    if (const int code = upsert.Step(); code != SQLITE_ROW) {
        return m_db.LastError(code);
    }
    id = upsert.Int(0);
    // Cached only once the row is surely there: a rolled-back batch must not leave a stale id.
    return {};
}

SqlStatus PoolStore::RecordBatch(const HarvestFeed& items, std::size_t begin, std::size_t end, UnixTime now,
                                 RecordReport& report) {
    Transaction transaction(m_db);
    if (SqlStatus begun = transaction.Begin(); !begun.Ok()) {
        return begun;
    }
    // The harvest's row goes in with its first batch: a harvest that records nothing leaves none.
    std::int64_t harvestId = report.harvestId;
    if (harvestId == 0) {
        Statement start;
        if (SqlStatus prepared = m_db.Prepare("INSERT INTO harvest(started, items) VALUES(?1, ?2)", start);
            !prepared.Ok()) {
            return prepared;
        }
        start.Bind(1, now);
        start.Bind(2, static_cast<std::int64_t>(items.Size()));
        if (const int code = start.Step(); code != SQLITE_DONE) {
            return m_db.LastError(code);
        }
        harvestId = m_db.LastInsertId();
    }
    // Each proxy is looked up first, then inserted or updated by its id: an upsert with RETURNING
    // took twice as long per item (SQLite gathers the returned rows in a table of their own).
    Statement find, insert, update, firstUpdate, link;
    SqlStatus status = m_db.Prepare("SELECT id, first_harvest, last_harvest FROM proxy WHERE address = ?1", find);
    if (status.Ok()) {
        status = m_db.Prepare(R"sql(
            INSERT INTO proxy(address, protocol, first_seen, last_seen, times_seen, first_harvest, last_harvest, added)
            VALUES(?1, ?2, ?3, ?3, 1, ?4, ?4, ?3))sql",
                              insert);
    }
    // A proxy harvested before keeps its first-seen fields, and their index is left alone.
    if (status.Ok()) {
        status = m_db.Prepare(
            "UPDATE proxy SET last_seen = ?2, times_seen = times_seen + 1, last_harvest = ?3 WHERE id = ?1", update);
    }
    if (status.Ok()) {
        status = m_db.Prepare(R"sql(
            UPDATE proxy SET last_seen = ?2, times_seen = times_seen + 1, last_harvest = ?3,
                first_seen = coalesce(first_seen, ?2), first_harvest = ?3
            WHERE id = ?1)sql",
                              firstUpdate);
    }
    if (status.Ok()) {
        status = m_db.Prepare(R"sql(
            INSERT INTO proxy_source(proxy_id, source_id, last_harvest) VALUES(?1, ?2, ?3)
            ON CONFLICT(proxy_id, source_id) DO UPDATE SET last_harvest = excluded.last_harvest)sql",
                              link);
    }
    if (!status.Ok()) {
        return status;
    }
    std::map<std::string, std::int64_t> sourcesBefore = m_sourceIds;
    const auto fail = [&](SqlStatus failed) {
        m_sourceIds = std::move(sourcesBefore);
        return failed;
    };
    std::size_t batchRecorded = 0, batchNew = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const HarvestEntry item = items.Entry(i);
        find.Bind(1, item.address);
        std::int64_t proxyId = 0;
        bool isNew = true;
        if (const int code = find.Step(); code == SQLITE_ROW) {
            proxyId = find.Int(0);
            // Known before this harvest (or only ever checked: then this is its first harvest).
            isNew = find.IsNull(1);
            const bool listedTwice = !find.IsNull(2) && find.Int(2) == harvestId;
            find.Reset();
            if (listedTwice) {
                continue;  // counted once per harvest, with the sources of its first listing
            }
            Statement& seen = isNew ? firstUpdate : update;
            seen.Bind(1, proxyId);
            seen.Bind(2, now);
            seen.Bind(3, harvestId);
            if (const int updated = seen.Step(); updated != SQLITE_DONE) {
                return fail(m_db.LastError(updated));
            }
            seen.Reset();
        } else if (code == SQLITE_DONE) {
            find.Reset();
            insert.Bind(1, item.address);
            insert.Bind(2, item.protocol);
            insert.Bind(3, now);
            insert.Bind(4, harvestId);
            if (const int inserted = insert.Step(); inserted != SQLITE_DONE) {
                return fail(m_db.LastError(inserted));
            }
            insert.Reset();
            proxyId = m_db.LastInsertId();
        } else {
            return fail(m_db.LastError(code));
        }
        ++batchRecorded;
        batchNew += isNew ? 1 : 0;
        for (const std::string& source : item.sources) {
            std::int64_t sourceId = 0;
            if (status = SourceId(source, sourceId); !status.Ok()) {
                return fail(std::move(status));
            }
            m_sourceIds.try_emplace(source, sourceId);  // no node made when it is known
            link.Bind(1, proxyId);
            link.Bind(2, sourceId);
            link.Bind(3, harvestId);
            if (const int linked = link.Step(); linked != SQLITE_DONE) {
                return fail(m_db.LastError(linked));
            }
            link.Reset();
        }
    }
    if (status = transaction.Commit(); !status.Ok()) {
        return fail(std::move(status));
    }
    report.harvestId = harvestId;
    report.recorded += batchRecorded;
    report.newItems += batchNew;
    return {};
}

namespace {

// A list of records seen as a feed.
class ItemsFeed final : public HarvestFeed {
public:
    explicit ItemsFeed(const std::vector<HarvestItem>& items) : m_items(items) {}
    std::size_t Size() const override { return m_items.size(); }
    HarvestEntry Entry(std::size_t index) const override {
        const HarvestItem& item = m_items[index];
        return {item.address, item.protocol, item.sources};
    }

private:
    const std::vector<HarvestItem>& m_items;
};

}  // namespace

RecordReport PoolStore::RecordHarvest(const std::vector<HarvestItem>& items, UnixTime now) {
    return RecordHarvest(ItemsFeed(items), now);
}

RecordReport PoolStore::RecordHarvest(const HarvestFeed& items, UnixTime now) {
    const std::size_t count = items.Size();
    RecordReport report;
    report.notRecorded = count;
    SqlStatus status;
    for (std::size_t begin = 0; begin < count; begin += HarvestBatch) {
        if (begin > 0) {
            std::this_thread::sleep_for(WriterTurn);
        }
        const std::size_t end = std::min(count, begin + HarvestBatch);
        status = RetryWhenBusy([&] { return RecordBatch(items, begin, end, now, report); });
        if (!status.Ok()) {
            report.error = Describe(m_file, status);
            return report;
        }
        report.notRecorded = count - end;
    }
    if (report.harvestId == 0) {
        return report;  // nothing to record: no harvest to become the latest
    }
    status = RetryWhenBusy([&] {
        Statement finish;
        SqlStatus prepared = m_db.Prepare("UPDATE harvest SET new_items = ?1, complete = 1 WHERE id = ?2", finish);
        if (!prepared.Ok()) {
            return prepared;
        }
        finish.Bind(1, static_cast<std::int64_t>(report.newItems));
        finish.Bind(2, report.harvestId);
        const int code = finish.Step();
        return code == SQLITE_DONE ? SqlStatus{} : m_db.LastError(code);
    });
    if (!status.Ok()) {
        report.error = Describe(m_file, status);
        return report;
    }
    if (status = Prune(now, DefaultStaleAfter, AutoPruneLimit, report.pruned); !status.Ok()) {
        report.pruneError = Describe(m_file, status);
    }
    return report;
}

SqlStatus PoolStore::RecordChecks(const std::vector<CheckRecord>& checks) {
    return RetryWhenBusy([&] {
        Transaction transaction(m_db);
        if (SqlStatus begun = transaction.Begin(); !begun.Ok()) {
            return begun;
        }
        for (const CheckRecord& check : checks) {
            if (check.result.outcome == Check::Outcome::NotChecked && !check.reportedBad) {
                continue;  // never judged (no judge was left to ask): says nothing of the proxy
            }
            // Never contacted: says nothing of the proxy's health, only that rounds should pass it over.
            const bool skipped = check.result.outcome == Check::Outcome::Skipped && !check.reportedBad;
            if (SqlStatus status = skipped ? RecordSkip(check) : RecordCheck(check); !status.Ok()) {
                return status;
            }
        }
        return transaction.Commit();
    });
}

SqlStatus PoolStore::RecordCheck(const CheckRecord& check) {
    const Check::CheckResult& result = check.result;
    const std::string address = AddressOf(result);
    const std::string protocols = Check::ProtocolNames(result.protocols);
    const std::string_view outcome = check.reportedBad ? "reported-bad" : Check::OutcomeName(result.outcome);
    Statement find;
    SqlStatus status = m_db.Prepare(
        "SELECT id, fail_bits, check_count, fail_streak, backoff_streak, next_check FROM proxy "
        "WHERE address = ?1",
        find);
    if (!status.Ok()) {
        return status;
    }
    find.Bind(1, address);
    std::int64_t proxyId = 0;
    CheckHistory history;
    std::optional<UnixTime> scheduled;
    if (const int code = find.Step(); code == SQLITE_ROW) {
        proxyId = find.Int(0);
        history.failBits = static_cast<std::uint32_t>(find.Int(1));
        history.count = static_cast<int>(find.Int(2));
        history.failStreak = static_cast<int>(find.Int(3));
        history.backoffStreak = static_cast<int>(find.Int(4));
        if (!find.IsNull(5)) {
            scheduled = find.Int(5);
        }
    } else if (code == SQLITE_DONE) {
        Statement add;
        if (status = m_db.Prepare("INSERT INTO proxy(address, protocol, added) VALUES(?1, ?2, ?3) RETURNING id", add);
            !status.Ok()) {
            return status;
        }
        add.Bind(1, address);
        add.Bind(3, check.checkedAt);
        add.Bind(2, protocols.empty() ? std::string_view("http")
                                      : std::string_view(protocols).substr(0, protocols.find(',')));
        if (const int added = add.Step(); added != SQLITE_ROW) {
            return m_db.LastError(added);
        }
        proxyId = add.Int(0);
    } else {
        return m_db.LastError(code);
    }

    const bool failed = check.reportedBad || result.outcome != Check::Outcome::Working;
    history = AfterCheck(history, failed);
    // A client's report brings the next check forward (the next round confirms it or not); a
    // check's result schedules the one after it and ends the round's lease.
    const UnixTime next = check.reportedBad ? std::min(scheduled.value_or(check.checkedAt), check.checkedAt)
                                            : check.checkedAt + NextCheckDelay(history).count();
    // A failed check keeps what the last working one measured (protocols, anonymity, latency):
    // the proxy leaves the working set by the history rule, not by losing its details.
    Statement update;
    status = m_db.Prepare(R"sql(
        UPDATE proxy SET check_count = ?2, fail_bits = ?3, fail_streak = ?4, alive = ?5, last_check = ?6,
            next_check = ?7, outcome = ?8, backoff_streak = ?17,
            lease_until = CASE WHEN ?18 THEN lease_until END,
            protocols = CASE WHEN ?9 THEN ?10 ELSE protocols END,
            anonymity = CASE WHEN ?9 THEN ?11 ELSE anonymity END,
            anonymity_header = CASE WHEN ?9 THEN ?12 ELSE anonymity_header END,
            latency_ms = CASE WHEN ?9 THEN ?13 ELSE latency_ms END,
            exit_address = CASE WHEN ?9 THEN ?14 ELSE exit_address END,
            country = CASE WHEN ?15 <> '' THEN ?15 ELSE country END,
            tampered = ?16,
            last_working = CASE WHEN ?9 THEN ?6 ELSE last_working END
        WHERE id = ?1)sql",
                          update);
    if (!status.Ok()) {
        return status;
    }
    update.Bind(1, proxyId);
    update.Bind(2, static_cast<std::int64_t>(history.count));
    update.Bind(3, static_cast<std::int64_t>(history.failBits));
    update.Bind(4, static_cast<std::int64_t>(history.failStreak));
    update.Bind(5, static_cast<std::int64_t>(InWorkingSet(history) ? 1 : 0));
    update.Bind(6, check.checkedAt);
    update.Bind(7, next);
    update.Bind(8, outcome);
    update.Bind(9, static_cast<std::int64_t>(failed ? 0 : 1));
    update.Bind(10, protocols);
    update.Bind(11, Check::AnonymityName(result.anonymity));
    update.Bind(12, result.revealingHeader);
    BindTiming(update, 13, result.timings.totalMs);
    update.Bind(14, result.exitAddress);
    update.Bind(15, result.country);
    const std::string tampered = Check::ProtocolNames(result.tampered);
    update.Bind(16, tampered);
    update.Bind(17, static_cast<std::int64_t>(history.backoffStreak));
    update.Bind(18, static_cast<std::int64_t>(check.reportedBad ? 1 : 0));
    if (const int code = update.Step(); code != SQLITE_DONE) {
        return m_db.LastError(code);
    }

    Statement insert;
    status = m_db.Prepare(R"sql(
        INSERT INTO check_result(proxy_id, checked_at, outcome, protocols, anonymity, anonymity_header, connect_ms,
            handshake_ms, tls_ms, first_byte_ms, total_ms, exit_address, country, tampered)
        VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14))sql",
                          insert);
    if (!status.Ok()) {
        return status;
    }
    insert.Bind(1, proxyId);
    insert.Bind(2, check.checkedAt);
    insert.Bind(3, outcome);
    insert.Bind(4, protocols);
    insert.Bind(5, Check::AnonymityName(result.anonymity));
    insert.Bind(6, result.revealingHeader);
    BindTiming(insert, 7, result.timings.connectMs);
    BindTiming(insert, 8, result.timings.proxyHandshakeMs);
    BindTiming(insert, 9, result.timings.tlsMs);
    BindTiming(insert, 10, result.timings.firstByteMs);
    BindTiming(insert, 11, result.timings.totalMs);
    insert.Bind(12, result.exitAddress);
    insert.Bind(13, result.country);
    insert.Bind(14, tampered);
    if (const int code = insert.Step(); code != SQLITE_DONE) {
        return m_db.LastError(code);
    }
    // The proxy's history stays within its limits as it grows: a walk over its own results only.
    Statement trim;
    status = m_db.Prepare(R"sql(
        DELETE FROM check_result WHERE proxy_id = ?1 AND (checked_at < ?2 OR id IN (
            SELECT id FROM check_result WHERE proxy_id = ?1 ORDER BY checked_at DESC, id DESC LIMIT -1 OFFSET ?3)))sql",
                          trim);
    if (!status.Ok()) {
        return status;
    }
    trim.Bind(1, proxyId);
    trim.Bind(2, check.checkedAt - CheckHistoryKept.count());
    trim.Bind(3, MaxChecksPerProxy);
    if (const int code = trim.Step(); code != SQLITE_DONE) {
        return m_db.LastError(code);
    }
    return {};
}

SqlStatus PoolStore::RecordSkip(const CheckRecord& check) {
    // Only a proxy the pool holds: a skipped address of a checked list is not worth a row. Out of
    // the working set, as nothing will confirm it; its history stays for a check that may come.
    Statement skip;
    if (SqlStatus status = m_db.Prepare(
            "UPDATE proxy SET outcome = 'skipped', alive = 0, lease_until = NULL, next_check = ?2 WHERE address = ?1",
            skip);
        !status.Ok()) {
        return status;
    }
    skip.Bind(1, AddressOf(check.result));
    skip.Bind(2, check.checkedAt + SkippedRecheck.count());
    const int code = skip.Step();
    return code == SQLITE_DONE ? SqlStatus{} : m_db.LastError(code);
}

const char* PoolStore::CompleteHarvest() const {
    return m_version >= 5 ? "complete = 1" : "items > 0";
}

SqlStatus PoolStore::Prune(UnixTime now, std::chrono::seconds staleAfter, std::size_t limit, PruneReport& report) {
    const auto wanted = [&](std::size_t done) {
        return static_cast<std::int64_t>(limit == 0 ? PruneBatch : std::min(PruneBatch, limit - done));
    };
    // Results of checks, oldest first: rows are numbered in the order they were recorded, so the
    // walk by number ends soon after the last old one.
    Statement oldChecks;
    SqlStatus status = m_db.Prepare(R"sql(
        DELETE FROM check_result WHERE id IN (
            SELECT id FROM check_result WHERE checked_at < ?1 ORDER BY id LIMIT ?2))sql",
                                    oldChecks);
    if (!status.Ok()) {
        return status;
    }
    while (limit == 0 || report.checks < limit) {
        const std::int64_t batch = wanted(report.checks);
        status = RetryWhenBusy([&] {
            oldChecks.Reset();
            oldChecks.Bind(1, now - CheckHistoryKept.count());
            oldChecks.Bind(2, batch);
            const int code = oldChecks.Step();
            return code == SQLITE_DONE ? SqlStatus{} : m_db.LastError(code);
        });
        if (!status.Ok()) {
            return status;
        }
        const std::int64_t removed = m_db.Changes();
        report.checks += static_cast<std::size_t>(removed);
        if (removed < batch) {
            break;
        }
        std::this_thread::sleep_for(WriterTurn);
    }

    // Stale proxies are found without a lock held, then removed in a write transaction each batch
    // that asks again: a harvest or a check in between keeps its proxy.
    Statement candidates, removeProxy, removeChecks, removeSources;
    status = m_db.Prepare(std::string("SELECT id FROM proxy WHERE ") + StaleProxy + " AND id > ?2 ORDER BY id LIMIT ?3",
                          candidates);
    if (status.Ok()) {
        status = m_db.Prepare(std::string("DELETE FROM proxy WHERE ") + StaleProxy + " AND id = ?2", removeProxy);
    }
    if (status.Ok()) {
        status = m_db.Prepare("DELETE FROM check_result WHERE proxy_id = ?1", removeChecks);
    }
    if (status.Ok()) {
        status = m_db.Prepare("DELETE FROM proxy_source WHERE proxy_id = ?1", removeSources);
    }
    if (!status.Ok()) {
        return status;
    }
    const UnixTime staleBefore = now - staleAfter.count();
    std::vector<std::int64_t> ids;
    for (std::int64_t after = 0; limit == 0 || report.proxies < limit;) {
        ids.clear();
        candidates.Bind(1, staleBefore);
        candidates.Bind(2, after);
        candidates.Bind(3, wanted(report.proxies));
        int code = SQLITE_ROW;
        while ((code = candidates.Step()) == SQLITE_ROW) {
            ids.push_back(candidates.Int(0));
        }
        candidates.Reset();
        if (code != SQLITE_DONE) {
            return m_db.LastError(code);
        }
        if (ids.empty()) {
            break;
        }
        if (after > 0) {
            std::this_thread::sleep_for(WriterTurn);
        }
        after = ids.back();
        std::size_t removed = 0;
        status = RetryWhenBusy([&] {
            removed = 0;
            Transaction transaction(m_db);
            if (SqlStatus begun = transaction.Begin(); !begun.Ok()) {
                return begun;
            }
            for (const std::int64_t id : ids) {
                removeProxy.Bind(1, staleBefore);
                removeProxy.Bind(2, id);
                int step = removeProxy.Step();
                removeProxy.Reset();
                if (step == SQLITE_DONE && m_db.Changes() == 1) {
                    ++removed;
                    for (Statement* linked : {&removeChecks, &removeSources}) {
                        linked->Bind(1, id);
                        step = linked->Step();
                        linked->Reset();
                        if (step != SQLITE_DONE) {
                            break;
                        }
                    }
                }
                if (step != SQLITE_DONE) {
                    return m_db.LastError(step);
                }
            }
            return transaction.Commit();
        });
        if (!status.Ok()) {
            return status;
        }
        report.proxies += removed;
    }
    return {};
}

SqlStatus PoolStore::Vacuum() {
    return RetryWhenBusy([&] { return m_db.Execute("VACUUM"); });
}

SqlStatus PoolStore::List(const ListQuery& query, UnixTime now, const std::function<bool(const ProxyRowView&)>& visit) {
    // One state of the file for every statement below, while a harvest may be writing.
    Transaction reading(m_db, Transaction::Kind::Read);
    if (SqlStatus begun = reading.Begin(); !begun.Ok()) {
        return begun;
    }
    SqlStatus status;
    const std::string latestSql = std::string("SELECT coalesce(max(id), 0) FROM harvest WHERE ") + CompleteHarvest();
    const std::int64_t latestHarvest = m_db.QueryInt(latestSql.c_str(), &status).value_or(0);
    if (!status.Ok()) {
        return status;
    }
    // The text is assembled from fixed fragments only; every value is bound below.
    std::string where = " WHERE 1";
    std::vector<std::variant<std::int64_t, std::string>> values;
    auto condition = [&](const char* fragment, std::variant<std::int64_t, std::string> value) {
        where += fragment;
        values.push_back(std::move(value));
    };
    if (query.alive) {
        where += " AND p.alive = 1";
    }
    if (query.anonymity) {
        // A level means that level or better, as check's --anonymity does: "anonymous" keeps the elite too.
        const Check::Anonymity least = Check::ParseAnonymity(*query.anonymity).value_or(Check::Anonymity::Elite);
        const char* fragment = " AND p.anonymity IN (?";
        for (const Check::Anonymity level :
             {Check::Anonymity::Transparent, Check::Anonymity::Anonymous, Check::Anonymity::Elite}) {
            if (level >= least) {
                condition(fragment, std::string(Check::AnonymityName(level)));
                fragment = ", ?";
            }
        }
        where += ")";
    }
    if (query.protocol) {
        condition(" AND (instr(',' || coalesce(p.protocols, '') || ',', ?) > 0", "," + *query.protocol + ",");
        condition(" OR (p.check_count = 0 AND p.protocol = ?))", *query.protocol);
    }
    if (query.country) {
        condition(" AND p.country = ?", *query.country);
    }
    if (query.maxMs) {
        // A failing proxy keeps the latency of its last working check: no promise of speed now.
        condition(" AND p.alive = 1 AND p.latency_ms <= ?", *query.maxMs);
    }
    if (query.seenWithin) {
        condition(" AND max(coalesce(p.last_seen, 0), coalesce(p.last_check, 0)) >= ?",
                  now - query.seenWithin->count());
    }
    if (query.newOnly) {
        condition(" AND p.first_harvest = ?", latestHarvest);
    }
    if (query.gone) {
        condition(" AND p.last_harvest < ?", latestHarvest);
    }
    // By latency, the working set comes first, the measured ones in the order of its index (so it
    // streams without a sort or a lookup), then the unmeasured. The rest follow: a failing proxy's
    // latency is that of a working check long past, no reason to list it before a working one.
    std::vector<std::string> passes;
    switch (query.sort) {
        case SortKey::Latency:
            passes = {where + " AND p.alive = 1 AND p.latency_ms IS NOT NULL ORDER BY p.latency_ms, p.id",
                      where + " AND p.alive = 1 AND p.latency_ms IS NULL ORDER BY p.id"};
            if (!query.alive && !query.maxMs) {
                passes.push_back(where + " AND p.alive = 0 ORDER BY p.latency_ms IS NULL, p.latency_ms, p.id");
            }
            break;
        case SortKey::LastSeen:
            // last_seen is the latest harvest that listed a proxy: one only ever checked has none and goes last.
            passes = {where + " ORDER BY p.last_seen IS NULL, p.last_seen DESC, p.last_check DESC, p.id"};
            break;
        case SortKey::FirstSeen:
            passes = {where + " ORDER BY p.first_seen IS NULL, p.first_seen DESC, p.id"};
            break;
    }
    const bool everyField = query.format != OutputFormat::Txt;
    SourceNames sources(m_db);
    std::size_t listed = 0;
    ProxyRowView row;
    std::string rowSources;
    for (const std::string& pass : passes) {
        Statement statement;
        // A read-only file of an older version has no tampered column: nothing was found tampered.
        std::string sql = everyField ? std::string(R"sql(
            SELECT p.address, p.id, p.protocol, p.first_seen, p.last_seen, p.times_seen, p.alive, p.check_count,
                p.last_check, p.outcome, p.protocols, p.anonymity, p.anonymity_header, p.latency_ms,
                p.exit_address, p.country, p.first_harvest, )sql") +
                                           (m_version >= 4 ? "p.tampered" : "NULL") + " FROM proxy p"
                                     : "SELECT p.address FROM proxy p";
        sql += pass;
        if (query.limit > 0) {
            sql += " LIMIT ?";
        }
        if (status = m_db.Prepare(sql, statement); !status.Ok()) {
            return status;
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::visit([&](const auto& value) { statement.Bind(static_cast<int>(i + 1), value); }, values[i]);
        }
        if (query.limit > 0) {
            statement.Bind(static_cast<int>(values.size() + 1), static_cast<std::int64_t>(query.limit - listed));
        }
        // A missing value reads as 0 or as empty text: what the row holds for "never" and "unknown".
        int code = SQLITE_ROW;
        while ((code = statement.Step()) == SQLITE_ROW) {
            row.address = statement.Text(0);
            if (everyField) {
                row.protocol = statement.Text(2);
                row.firstSeen = statement.Int(3);
                row.lastSeen = statement.Int(4);
                row.timesSeen = statement.Int(5);
                row.outcome = statement.Text(9);
                row.state = row.outcome == "skipped" ? "skipped"
                            : statement.Int(7) == 0  ? "unchecked"
                            : statement.Int(6) != 0  ? "working"
                                                     : "failing";
                row.lastCheck = statement.Int(8);
                row.protocols = statement.Text(10);
                row.anonymity = statement.Text(11);
                row.anonymityHeader = statement.Text(12);
                row.latencyMs = statement.IsNull(13) ? -1 : statement.Int(13);
                row.exitAddress = statement.Text(14);
                row.country = statement.Text(15);
                const std::int64_t firstHarvest = statement.Int(16);
                row.isNew = firstHarvest != 0 && firstHarvest == latestHarvest;
                row.tampered = statement.Text(17);
                rowSources.clear();
                if (status = sources.Append(statement.Int(1), rowSources); !status.Ok()) {
                    return status;
                }
                row.sources = rowSources;
            }
            ++listed;
            if (!visit(row)) {
                return reading.Commit();
            }
        }
        if (code != SQLITE_DONE) {
            return m_db.LastError(code);
        }
        if (query.limit > 0 && listed >= query.limit) {
            break;
        }
    }
    return reading.Commit();
}

SqlStatus PoolStore::Stats(PoolStats& stats) {
    stats = PoolStats{};
    // One state of the file for every count, while a harvest or a round may be writing.
    Transaction reading(m_db, Transaction::Kind::Read);
    if (SqlStatus begun = reading.Begin(); !begun.Ok()) {
        return begun;
    }
    auto group = [&](const char* sql, std::map<std::string, std::int64_t>& into) -> SqlStatus {
        Statement statement;
        if (SqlStatus status = m_db.Prepare(sql, statement); !status.Ok()) {
            return status;
        }
        int code = SQLITE_ROW;
        while ((code = statement.Step()) == SQLITE_ROW) {
            into[std::string(statement.Text(0))] = statement.Int(1);
        }
        return code == SQLITE_DONE ? SqlStatus{} : m_db.LastError(code);
    };
    SqlStatus status =
        group((std::string("SELECT") + StateOfRow + ", count(*) FROM proxy GROUP BY 1").c_str(), stats.byState);
    if (status.Ok()) {
        status =
            group("SELECT coalesce(nullif(anonymity, ''), 'unknown'), count(*) FROM proxy WHERE alive = 1 GROUP BY 1",
                  stats.byAnonymity);
    }
    if (status.Ok()) {
        status = group("SELECT coalesce(nullif(country, ''), '--'), count(*) FROM proxy WHERE alive = 1 GROUP BY 1",
                       stats.byCountry);
    }
    if (!status.Ok()) {
        return status;
    }
    for (const auto& [state, count] : stats.byState) {
        stats.total += count;
    }
    Statement sources;
    if (status = m_db.Prepare(R"sql(
            SELECT s.name, count(*), sum(p.alive) FROM proxy_source ps
            JOIN source s ON s.id = ps.source_id JOIN proxy p ON p.id = ps.proxy_id
            GROUP BY s.id ORDER BY 3 DESC, 2 DESC, s.name)sql",
                              sources);
        !status.Ok()) {
        return status;
    }
    int code = SQLITE_ROW;
    while ((code = sources.Step()) == SQLITE_ROW) {
        stats.bySource.push_back({std::string(sources.Text(0)), sources.Int(1), sources.Int(2)});
    }
    if (code != SQLITE_DONE) {
        return m_db.LastError(code);
    }
    const std::string harvests =
        std::string("SELECT count(*), coalesce(max(started), 0) FROM harvest WHERE ") + CompleteHarvest();
    Statement counted;
    if (status = m_db.Prepare(harvests, counted); !status.Ok()) {
        return status;
    }
    if (code = counted.Step(); code != SQLITE_ROW) {
        return m_db.LastError(code);
    }
    stats.harvests = counted.Int(0);
    stats.lastHarvest = counted.Int(1);
    counted = Statement();
    return reading.Commit();
}

SqlStatus PoolStore::Due(UnixTime now, std::size_t limit, std::vector<DueProxy>& due) {
    // Chosen and leased in one write transaction, so two rounds never take the same proxy.
    Transaction transaction(m_db);
    if (SqlStatus begun = transaction.Begin(); !begun.Ok()) {
        return begun;
    }
    // One pass a kind, each its own index range: the working set is never starved by a large
    // harvest's never-checked proxies, nor by the failing ones.
    const char* const passes[] = {
        "alive = 1 AND next_check <= ?1 ORDER BY next_check, id",
        "next_check IS NULL ORDER BY id",
        "alive = 0 AND next_check <= ?1 ORDER BY next_check, id",
    };
    Statement lease;
    SqlStatus status = m_db.Prepare("UPDATE proxy SET lease_until = ?2 WHERE id = ?1", lease);
    const std::size_t before = due.size();
    for (const char* pass : passes) {
        if (!status.Ok() || due.size() - before >= limit) {
            break;
        }
        Statement statement;
        status = m_db.Prepare(
            std::string(
                "SELECT id, address, protocol FROM proxy WHERE (lease_until IS NULL OR lease_until <= ?1) AND ") +
                pass + " LIMIT ?2",
            statement);
        if (!status.Ok()) {
            break;
        }
        statement.Bind(1, now);
        statement.Bind(2, static_cast<std::int64_t>(limit - (due.size() - before)));
        int code = SQLITE_ROW;
        while ((code = statement.Step()) == SQLITE_ROW) {
            lease.Bind(1, statement.Int(0));
            lease.Bind(2, now + DueLease.count());
            if (const int leased = lease.Step(); leased != SQLITE_DONE) {
                code = leased;
                break;
            }
            lease.Reset();
            due.push_back({std::string(statement.Text(1)), std::string(statement.Text(2))});
        }
        if (code != SQLITE_DONE) {
            status = m_db.LastError(code);
        }
    }
    if (status.Ok()) {
        status = transaction.Commit();
    }
    if (!status.Ok()) {
        due.resize(before);  // nothing was leased
    }
    return status;
}

SqlStatus PoolStore::WorkingSet(const std::function<void(std::string_view, std::int64_t)>& visit) {
    Statement statement;
    if (SqlStatus status =
            m_db.Prepare("SELECT address, coalesce(latency_ms, -1) FROM proxy WHERE alive = 1 ORDER BY id", statement);
        !status.Ok()) {
        return status;
    }
    int code = SQLITE_ROW;
    while ((code = statement.Step()) == SQLITE_ROW) {
        visit(statement.Text(0), statement.Int(1));
    }
    return code == SQLITE_DONE ? SqlStatus{} : m_db.LastError(code);
}

bool PoolStore::Contains(const std::string& address) {
    Statement statement;
    if (!m_db.Prepare("SELECT 1 FROM proxy WHERE address = ?1", statement).Ok()) {
        return false;
    }
    statement.Bind(1, address);
    return statement.Step() == SQLITE_ROW;
}

SqlStatus PoolStore::FirstSeen(
    const HarvestFeed& items,
    const std::function<void(std::string_view address, UnixTime firstSeen, std::int64_t firstHarvest)>& visit) {
    Statement lookup;
    if (SqlStatus status = m_db.Prepare(
            "SELECT coalesce(first_seen, 0), coalesce(first_harvest, 0) FROM proxy WHERE address = ?1", lookup);
        !status.Ok()) {
        return status;
    }
    // One read transaction: every answer from the same state of the file, and no lock taken per row.
    if (SqlStatus status = m_db.Execute("BEGIN"); !status.Ok()) {
        return status;
    }
    SqlStatus status;
    for (std::size_t i = 0; i < items.Size(); ++i) {
        const std::string_view address = items.Entry(i).address;
        lookup.Bind(1, address);
        if (const int code = lookup.Step(); code == SQLITE_ROW) {
            visit(address, lookup.Int(0), lookup.Int(1));
        } else if (code != SQLITE_DONE) {
            status = m_db.LastError(code);
            break;
        }
        lookup.Reset();
    }
    lookup = Statement();
    (void)m_db.Execute("COMMIT");
    return status;
}

}  // namespace Pool
