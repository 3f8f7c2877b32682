/*
 * Implements the moves, open and close of the two handle owners, plus one-value queries built from
 * both. Each object owns at most one handle, and null stands for none, so a closed or moved-from
 * object can be closed or destroyed again. QueryInt and QueryText prepare a temporary statement,
 * step it once and finalize it on return.
 */
#include "results/sqlite_db.h"

namespace velmora {

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
    if (this != &other) {
        Close();
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

int SqliteDb::Open(const std::string& path, int flags, std::string* error) {
    Close();
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before Close. SQLite leaves the
        // handle null when it could not allocate one; then the code's general text is used.
        if (error) *error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        Close();
    } else {
        sqlite3_extended_result_codes(db_, 1);
    }
    return rc;
}

void SqliteDb::Close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

int SqliteDb::Exec(const std::string& sql) {
    return db_ ? sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}

std::optional<int64_t> SqliteDb::QueryInt(const std::string& sql) {
    SqliteStatement s;
    if (s.Prepare(*this, sql) != SQLITE_OK || s.Step() != SQLITE_ROW) return std::nullopt;
    return s.Int(0);
}

std::optional<std::string> SqliteDb::QueryText(const std::string& sql) {
    SqliteStatement s;
    if (s.Prepare(*this, sql) != SQLITE_OK || s.Step() != SQLITE_ROW) return std::nullopt;
    return s.Text(0);
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

int SqliteStatement::Prepare(const SqliteDb& db, const std::string& sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (!db.IsOpen()) return SQLITE_MISUSE;
    return sqlite3_prepare_v3(db.get(), sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt_, nullptr);
}

std::string SqliteStatement::Text(int column) const {
    // Text is fetched before the byte count: the fetch may convert the value, and the count must
    // describe the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

}  // namespace velmora
