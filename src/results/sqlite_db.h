#pragma once
// Owning wrappers of a SQLite connection and its prepared statements, so that every handle is
// closed on every path. Only what the results store needs.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class SqliteStatement;

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb() { Close(); }
    SqliteDb(SqliteDb&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    SqliteDb& operator=(SqliteDb&& other) noexcept;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens (flags as sqlite3_open_v2). The result code; on failure the connection is closed
    // and `error` holds SQLite's words.
    int Open(const std::string& path, int flags, std::string* error);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }

    // Runs statements without results. The result code (SQLITE_OK when all ran).
    int Exec(const std::string& sql);
    // The first column of the first row of `sql` as an integer or a text.
    std::optional<int64_t> QueryInt(const std::string& sql);
    std::optional<std::string> QueryText(const std::string& sql);

    int ErrorCode() const { return db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE; }
    std::string ErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : "the results store is not open"; }

private:
    sqlite3* db_ = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement() { sqlite3_finalize(stmt_); }
    SqliteStatement(SqliteStatement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Compiles `sql`; the result code.
    int Prepare(const SqliteDb& db, const std::string& sql);
    bool IsPrepared() const { return stmt_ != nullptr; }

    // Parameters count from 1, as in SQLite.
    void Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void Bind(int index, const std::string& value) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void BindNull(int index) { sqlite3_bind_null(stmt_, index); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(stmt_); }
    // Ready for the next use: parameters cleared.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    double Double(int column) const { return sqlite3_column_double(stmt_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    int Type(int column) const { return sqlite3_column_type(stmt_, column); }
    std::string Text(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Keeps a statement's parameters and cursor for one use: reset when it goes out of scope, so
// a cached statement never holds a read lock or stale parameters.
class StatementUse {
public:
    explicit StatementUse(SqliteStatement& s) : s_(s) {}
    ~StatementUse() { s_.Reset(); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    SqliteStatement* operator->() { return &s_; }
    SqliteStatement& operator*() { return s_; }

private:
    SqliteStatement& s_;
};

}  // namespace velmora
