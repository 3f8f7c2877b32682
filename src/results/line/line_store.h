#pragma once
// LineStore: one connection to the line store (PostgreSQL, libpq) and what the station does
// there: check or migrate the schema, and ship a batch of run records in one transaction.
// Blocking calls: only the sender's thread and the `velmora results` commands use it, never
// the station thread.
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/locked_secret.h"
#include "results/results_store.h"

namespace velmora {

// The schema version this program writes in the line store.
int LineSchemaVersion();

enum class ShipResult {
    kCommitted,  // the server committed the batch
    kRejected,   // the server refused the data itself (a record it cannot store); nothing kept
    kFailed,     // the server or the way to it failed; nothing known to be kept
};

class LineStore {
public:
    // Connects to `url` (checked, without a password) with `password` (may be empty: then
    // libpq's own sources, ~/.pgpass or PGPASSWORD, still apply). Null with `error` set to
    // what the operator can do when the connection fails; `refused` (when given) tells a
    // server that refused the password (or wants one) from one that could not be reached.
    static std::unique_ptr<LineStore> Connect(const std::string& url, const LockedSecret& password, std::string* error,
                                              bool* refused = nullptr);
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    // The schema version the server holds: 0 for none yet; nullopt when it cannot be read.
    std::optional<int> SchemaVersion(std::string* error);
    // Brings the schema to LineSchemaVersion(), one step at a time in one transaction (other
    // stations migrating at the same moment wait for it). False when the server's schema is
    // newer than this program's, or a step failed (nothing changed then).
    bool Migrate(std::string* error) { return MigrateTo(LineSchemaVersion(), error); }
    // The same, up to `version` only (a server kept at an older schema, in tests).
    bool MigrateTo(int version, std::string* error);
    // True when the server's schema is the one this program writes; otherwise `error` says
    // whether it is older (migrate it) or newer (update the station).
    bool CheckSchema(std::string* error);

    // The records of `items` in one transaction. A change the server already has (same or a
    // newer change number) leaves its rows as they are.
    ShipResult Ship(const std::vector<ShipItem>& items, std::string* error);

    // False once the connection is broken; a new one must be made.
    bool Healthy() const;
    const std::string& url() const { return url_; }

private:
    LineStore(PGconn* conn, std::string url);
    bool Exec(const char* sql, std::string* error);
    std::string Why(const char* doing, const PGresult* result) const;

    PGconn* conn_;
    std::string url_;
    bool staged_ = false;  // the session's staging table exists
};

}  // namespace velmora
