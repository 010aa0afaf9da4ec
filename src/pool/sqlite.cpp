// The SQLite handle owners.
#include "pool/sqlite.h"

#include <thread>

namespace Pool {

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement this one held is finalised before it takes the other's; finalising a null
        // handle does nothing.
        sqlite3_finalize(m_statement);
        m_statement = other.m_statement;
        // The source is left empty so its destructor does not finalise the handle that now belongs
        // here.
        other.m_statement = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_statement);
}

void Statement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_statement, index, value);
}

void Statement::Bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the viewed string need not outlive the call.
    sqlite3_bind_text(m_statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void Statement::Bind(int index, double value) {
    sqlite3_bind_double(m_statement, index, value);
}

void Statement::BindNull(int index) {
    sqlite3_bind_null(m_statement, index);
}

int Statement::Step() {
    return sqlite3_step(m_statement);
}

void Statement::Reset() {
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the bound values; clearing them too means an unbound parameter reads as
    // NULL in the next use, not as the previous value.
    sqlite3_clear_bindings(m_statement);
}

std::string_view Statement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (text == nullptr) {
        // A NULL column gives an empty view.
        return {};
    }
    // The view points into the statement's row and holds only until the next Step or Reset.
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = other.m_db;
        other.m_db = nullptr;
        // The busy handler was given the address of the heap BusyWait, so the wait moves with the
        // connection and that address stays valid.
        m_wait = std::move(other.m_wait);
    }
    return *this;
}

Database::~Database() {
    sqlite3_close_v2(m_db);
}

SqlStatus Database::Open(const std::filesystem::path& file, bool create, bool readOnly) {
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !readOnly) {
        // A read-only open never creates the file.
        flags |= SQLITE_OPEN_CREATE;
    }
    // File names are taken as plain paths here: no URI flag.
    return OpenWith(file.string(), flags);
}

SqlStatus Database::OpenImmutable(const std::filesystem::path& file) {
    // A URI names the file so that it can carry the flag; its characters that mean something in a
    // URI are escaped.
    std::string uri = "file:";
    for (const char c : file.string()) {
        // Left as they are, these would be read as an escape, the start of the query or a
        // fragment.
        if (c == '%' || c == '?' || c == '#') {
            static const char* const hex = "0123456789ABCDEF";
            uri += '%';
            // For example '#' (0x23) becomes %23.
            uri += hex[static_cast<unsigned char>(c) >> 4];
            uri += hex[static_cast<unsigned char>(c) & 0xf];
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    return OpenWith(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

SqlStatus Database::OpenWith(const std::string& name, int flags) {
    // A connection is used by one thread at a time (its owner's lock sees to that), so SQLite's own
    // per-call mutex is not needed.
    flags |= SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        SqlStatus status{code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
        // SQLite can hand back a handle even when opening fails; its message is read first, then
        // it is closed.
        sqlite3_close_v2(db);
        return status;
    }
    // The old connection is closed only once the new one is open, so a failed open leaves it as it
    // was.
    sqlite3_close_v2(m_db);
    m_db = db;
    // A busy handler belongs to the old connection; SetBusyTimeout has to be called again for the
    // new one.
    m_wait.reset();
    // With extended codes on, a busy failure can carry more than SQLITE_BUSY, which is why
    // SqlStatus::Busy masks with 0xff.
    sqlite3_extended_result_codes(m_db, 1);
    return {};
}

void Database::SetBusyTimeout(std::chrono::milliseconds timeout) {
    if (!m_wait) {
        m_wait = std::make_unique<BusyWait>();
    }
    m_wait->timeout = timeout;
    // The handler gets the address of the BusyWait, which stays put while the Database is moved.
    sqlite3_busy_handler(m_db, &Database::OnBusy, m_wait.get());
}

int Database::OnBusy(void* data, int tries) {
    auto* wait = static_cast<BusyWait*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) {
        // The first try of a wait marks its start; the time-out is measured from it.
        wait->started = now;
    }
    if (now - wait->started >= wait->timeout) {
        // Returning 0 stops the waiting, and the statement fails with SQLITE_BUSY.
        return 0;
    }
    // Between 0.1 and 1 ms, varied so that the tries do not fall into step with the other writer's
    // commits: one of them lands in the moment between two of its transactions.
    const auto pause = std::chrono::microseconds(100 + (tries * 7919) % 900);
    std::this_thread::sleep_for(pause);
    return 1;
}

SqlStatus Database::Prepare(std::string_view sql, Statement& statement) {
    sqlite3_stmt* raw = nullptr;
    const int code =
        sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (code != SQLITE_OK) {
        // On failure the caller's statement keeps what it held.
        return LastError(code);
    }
    // The move assignment finalises any statement the target held before.
    statement = Statement(raw);
    return {};
}

SqlStatus Database::Execute(const char* sql) {
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return code == SQLITE_OK ? SqlStatus{} : LastError(code);
}

std::optional<std::int64_t> Database::QueryInt(const char* sql, SqlStatus* status) {
    Statement statement;
    SqlStatus prepared = Prepare(sql, statement);
    if (!prepared.Ok()) {
        if (status != nullptr) {
            *status = prepared;
        }
        // A failed prepare gives no value; status is set only if the caller passed one.
        return std::nullopt;
    }
    const int code = statement.Step();
    if (code == SQLITE_ROW) {
        return statement.Int(0);
    }
    if (status != nullptr && code != SQLITE_DONE) {
        *status = LastError(code);
    }
    // No row and a failed step both give no value; only the failed step sets status.
    return std::nullopt;
}

SqlStatus Database::LastError(int code) const {
    return {code, m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(code)};
}

Transaction::~Transaction() {
    // A transaction that was begun but not committed is rolled back, and its result is ignored.
    if (m_open) {
        (void)m_db.Execute("ROLLBACK");
    }
}

SqlStatus Transaction::Begin() {
    if (m_kind == Kind::Read && m_db.InTransaction()) {
        // Joining leaves m_open false, so this object never rolls back the outer transaction.
        return {};
    }
    SqlStatus status = m_db.Execute(m_kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    // Only a successful BEGIN marks the transaction open, so a failed one is not rolled back.
    m_open = status.Ok();
    return status;
}

SqlStatus Transaction::Commit() {
    SqlStatus status = m_db.Execute("COMMIT");
    if (status.Ok()) {
        // After a failed COMMIT the transaction stays open, and the destructor rolls it back.
        m_open = false;
    }
    return status;
}

}  // namespace Pool
