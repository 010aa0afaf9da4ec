// A small owner of SQLite's C handles: one connection, prepared statements with bound values,
// results as values. Handles are move-only, so a statement is finalised exactly once.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Pool {

// The outcome of one SQLite call: SQLITE_OK, SQLITE_ROW or SQLITE_DONE are success; anything
// else keeps the library's code and message.
struct SqlStatus {
    int code = SQLITE_OK;
    std::string message;

    bool Ok() const { return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE; }
    // Another connection held the lock past the wait: worth another try later.
    bool Busy() const { return (code & 0xff) == SQLITE_BUSY; }
};

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement) : m_statement(statement) {}
    Statement(Statement&& other) noexcept : m_statement(other.m_statement) { other.m_statement = nullptr; }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Values are bound by position (1-based), never pasted into the text.
    void Bind(int index, std::int64_t value);
    void Bind(int index, std::string_view value);
    void Bind(int index, double value);
    void BindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    [[nodiscard]] int Step();
    // Ready for new values: clears the bindings too.
    void Reset();

    std::int64_t Int(int column) const { return sqlite3_column_int64(m_statement, column); }
    double Real(int column) const { return sqlite3_column_double(m_statement, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    std::string_view Text(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};

class Database {
public:
    Database() = default;
    Database(Database&& other) noexcept : m_db(other.m_db), m_wait(std::move(other.m_wait)) { other.m_db = nullptr; }
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens an existing file (create false) or creates it. Nothing is written by opening.
    [[nodiscard]] SqlStatus Open(const std::filesystem::path& file, bool create, bool readOnly);
    // Opens a file that nothing can change while it is open (its folder cannot take the write-ahead
    // log a writer needs, and none is there): read without locks or the shared-memory file.
    [[nodiscard]] SqlStatus OpenImmutable(const std::filesystem::path& file);
    // How long a statement waits for another connection's lock before it fails as busy. The wait
    // polls often (SQLite's own waits grow to 100 ms between tries, and miss the moment between two
    // transactions of a writer that commits back to back).
    void SetBusyTimeout(std::chrono::milliseconds timeout);
    bool IsOpen() const { return m_db != nullptr; }
    bool ReadOnly() const { return m_db != nullptr && sqlite3_db_readonly(m_db, "main") == 1; }

    // Statements of the program's own text only; values go through Bind.
    [[nodiscard]] SqlStatus Prepare(std::string_view sql, Statement& statement);
    // Runs fixed statements (schema, pragmas, transaction control) that take no values.
    [[nodiscard]] SqlStatus Execute(const char* sql);
    // The first column of the first row of a fixed query, if it has one.
    [[nodiscard]] std::optional<std::int64_t> QueryInt(const char* sql, SqlStatus* status = nullptr);

    SqlStatus LastError(int code) const;
    std::int64_t Changes() const { return sqlite3_changes64(m_db); }
    std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
    bool InTransaction() const { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

private:
    struct BusyWait {
        std::chrono::milliseconds timeout{0};
        std::chrono::steady_clock::time_point started;
    };
    static int OnBusy(void* wait, int tries);
    [[nodiscard]] SqlStatus OpenWith(const std::string& name, int flags);

    sqlite3* m_db = nullptr;
    std::unique_ptr<BusyWait> m_wait;  // where the busy handler keeps its start, fixed across moves
};

// Holds a transaction and rolls it back unless committed. A write takes the write lock at once
// (BEGIN IMMEDIATE, so a second writer waits its busy time-out here instead of failing mid-way); a
// read sees one state of the file across all its statements while a writer goes on (WAL). A read
// begun inside an open transaction joins it.
class Transaction {
public:
    enum class Kind { Write, Read };
    explicit Transaction(Database& db, Kind kind = Kind::Write) : m_db(db), m_kind(kind) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    [[nodiscard]] SqlStatus Begin();
    [[nodiscard]] SqlStatus Commit();

private:
    Database& m_db;
    Kind m_kind;
    bool m_open = false;
};

}  // namespace Pool
