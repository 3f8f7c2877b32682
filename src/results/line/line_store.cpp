#include "results/line/line_store.h"

#include <set>
#include <string_view>
#include <utility>

#include "results/line/line_batch.h"
#include "results/line/line_schema.h"

namespace velmora {
namespace {

// Serialises the migrations of every station on one server (pg_advisory_xact_lock's key).
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(736101)";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result Run(PGconn* conn, const char* sql) { return Result(PQexec(conn, sql), &PQclear); }

bool Succeeded(const PGresult* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

// The data of a record, not the way to the server, is what the server refused: data
// exceptions (class 22) and broken constraints (class 23).
bool IsDataRefusal(const PGresult* r) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return state && (std::string_view(state).substr(0, 2) == "22" || std::string_view(state).substr(0, 2) == "23");
}

// Rolled back unless committed.
class PgTransaction {
public:
    explicit PgTransaction(PGconn* conn) : conn_(conn) { began_ = Succeeded(Run(conn_, "BEGIN").get()); }
    ~PgTransaction() {
        if (began_ && !done_) Run(conn_, "ROLLBACK");
    }
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    bool Began() const { return began_; }
    Result Commit() {
        Result r = Run(conn_, "COMMIT");
        done_ = true;
        return r;
    }

private:
    PGconn* conn_;
    bool began_ = false;
    bool done_ = false;
};

// The rows of `copy` into its table. The result is the COPY's own (or why it never began).
Result CopyInto(PGconn* conn, const LineCopy& copy) {
    Result began(PQexec(conn, copy.sql.c_str()), &PQclear);
    if (PQresultStatus(began.get()) != PGRES_COPY_IN) return began;
    const std::string bytes = copy.rows.Bytes();
    const bool sent = PQputCopyData(conn, bytes.data(), static_cast<int>(bytes.size())) == 1;
    PQputCopyEnd(conn, sent ? nullptr : "the station could not send the rows");
    Result done(PQgetResult(conn), &PQclear);
    // The connection is ready for the next statement only after its last result.
    while (PGresult* more = PQgetResult(conn)) PQclear(more);
    return done;
}

// `statement` with its columns, each sent as a binary array.
Result RunStatement(PGconn* conn, const LineStatement& statement) {
    std::vector<std::string> bytes;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    std::vector<Oid> types;
    bytes.reserve(statement.columns.size());
    for (const PgArray& column : statement.columns) {
        bytes.push_back(column.Bytes());
        values.push_back(bytes.back().data());
        lengths.push_back(static_cast<int>(bytes.back().size()));
        formats.push_back(1);
        types.push_back(column.ArrayOid());
    }
    return Result(PQexecParams(conn, statement.sql.c_str(), static_cast<int>(values.size()), types.data(),
                               values.data(), lengths.data(), formats.data(), 0),
                  &PQclear);
}

}  // namespace

int LineSchemaVersion() { return static_cast<int>(LineMigrations().size()); }

std::unique_ptr<LineStore> LineStore::Connect(const std::string& url, const LockedSecret& password,
                                              std::string* error, bool* refused) {
    // Before the address, so the address's own options win; the password after it. A server
    // that does not answer is given up in seconds, never left to the system's TCP timeouts.
    std::vector<const char*> keys = {"connect_timeout", "tcp_user_timeout", "keepalives_idle",
                                     "fallback_application_name", "dbname"};
    std::vector<const char*> values = {"5", "10000", "10", "velmora", url.c_str()};
    if (!password.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn && PQstatus(conn) == CONNECTION_OK) return std::unique_ptr<LineStore>(new LineStore(conn, url));
    const std::string why = conn ? Trimmed(PQerrorMessage(conn)) : "out of memory";
    const bool asked = conn && PQconnectionNeedsPassword(conn);
    PQfinish(conn);
    const bool wrong = why.find("password authentication failed") != std::string::npos;
    if (refused) *refused = asked || wrong;
    if (asked)
        *error = "the line store " + url + " wants a password and none is stored: store it with `velmora results login " +
                 url + "`";
    else if (wrong)
        *error = "the line store " + url + " refused the password (" + why +
                 "): store the right one with `velmora results login " + url + "`";
    else
        *error = "the line store " + url + " cannot be reached (" + why + "): check the address, the server and the network";
    return nullptr;
}

LineStore::LineStore(PGconn* conn, std::string url) : conn_(conn), url_(std::move(url)) {
    // Errors come back as words; the server's notices ("relation exists, skipping") stay quiet.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

LineStore::~LineStore() { PQfinish(conn_); }

bool LineStore::Healthy() const { return PQstatus(conn_) == CONNECTION_OK; }

std::string LineStore::Why(const char* doing, const PGresult* result) const {
    const std::string detail = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    return std::string(doing) + " in the line store " + url_ + " failed: " +
           (detail.empty() ? Trimmed(PQerrorMessage(conn_)) : detail);
}

bool LineStore::Exec(const char* sql, std::string* error) {
    const Result r = Run(conn_, sql);
    if (Succeeded(r.get())) return true;
    *error = Why("a statement", r.get());
    return false;
}

std::optional<int> LineStore::SchemaVersion(std::string* error) {
    // Two statements: a query that names a missing table fails when it is parsed.
    const Result exists = Run(conn_, "SELECT to_regclass('velmora.schema_version') IS NOT NULL");
    if (!Succeeded(exists.get()) || PQntuples(exists.get()) != 1) {
        *error = Why("reading the schema version", exists.get());
        return std::nullopt;
    }
    if (std::string_view(PQgetvalue(exists.get(), 0, 0)) != "t") return 0;
    const Result r = Run(conn_, "SELECT coalesce(max(version), 0) FROM velmora.schema_version");
    if (!Succeeded(r.get()) || PQntuples(r.get()) != 1) {
        *error = Why("reading the schema version", r.get());
        return std::nullopt;
    }
    return std::stoi(PQgetvalue(r.get(), 0, 0));
}

namespace {

std::string NewerSchema(const std::string& url, int found) {
    return "the line store " + url + " has schema version " + std::to_string(found) +
           ", newer than this station's program knows (" + std::to_string(LineSchemaVersion()) +
           "): update velmora on this station, or point ResultsServer at a line store of this version; nothing "
           "was changed there";
}

}  // namespace

bool LineStore::MigrateTo(int version, std::string* error) {
    PgTransaction tx(conn_);
    if (!tx.Began()) return *error = Why("starting the migration", nullptr), false;
    if (!Exec(kMigrationLock, error) || !Exec("CREATE SCHEMA IF NOT EXISTS velmora", error) ||
        !Exec("CREATE TABLE IF NOT EXISTS velmora.schema_version (version integer PRIMARY KEY, "
              "applied_at timestamptz NOT NULL DEFAULT now())",
              error))
        return false;
    const std::optional<int> found = SchemaVersion(error);
    if (!found) return false;
    if (*found > LineSchemaVersion()) return *error = NewerSchema(url_, *found), false;
    for (int v = *found; v < version && v < LineSchemaVersion(); ++v) {
        if (!Exec(LineMigrations()[static_cast<size_t>(v)].c_str(), error)) return false;
        const std::string mark = "INSERT INTO velmora.schema_version (version) VALUES (" + std::to_string(v + 1) + ")";
        if (!Exec(mark.c_str(), error)) return false;
    }
    const Result done = tx.Commit();
    if (!Succeeded(done.get())) return *error = Why("committing the migration", done.get()), false;
    return true;
}

bool LineStore::CheckSchema(std::string* error) {
    const std::optional<int> found = SchemaVersion(error);
    if (!found) return false;
    if (*found == LineSchemaVersion()) return true;
    if (*found > LineSchemaVersion()) return *error = NewerSchema(url_, *found), false;
    *error = "the line store " + url_ + " has schema version " + std::to_string(*found) + ", this station writes " +
             std::to_string(LineSchemaVersion()) + ": run `velmora results migrate " + url_ +
             "` (or set ResultsServerMigrate=1 in deploy.ini)";
    return false;
}

ShipResult LineStore::Ship(const std::vector<ShipItem>& items, std::string* error) {
    return Ship(LineBatch(items), error);
}

ShipResult LineStore::Ship(const LineBatch& batch, std::string* error) {
    if (batch.items().empty()) return ShipResult::kCommitted;
    if (!batch.readable()) return *error = batch.error(), ShipResult::kRejected;
    PgTransaction tx(conn_);
    if (!tx.Began()) return *error = Why("starting a batch", nullptr), ShipResult::kFailed;
    auto failed = [&](const char* doing, const PGresult* r) {
        *error = Why(doing, r);
        return IsDataRefusal(r) ? ShipResult::kRejected : ShipResult::kFailed;
    };
    std::set<std::string> written, replaced;
    {
        const Result r = RunStatement(conn_, batch.Runs());
        if (!Succeeded(r.get())) return failed("storing runs", r.get());
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            written.insert(PQgetvalue(r.get(), i, 0));
            if (std::string_view(PQgetvalue(r.get(), i, 1)) == "t") replaced.insert(PQgetvalue(r.get(), i, 0));
        }
    }
    // The phases and measurements of a run written now replace what the server had of it.
    if (!replaced.empty()) {
        const Result r = RunStatement(conn_, LineBatch::Forget(replaced));
        if (!Succeeded(r.get())) return failed("storing phases and measurements", r.get());
    }
    if (!written.empty()) {
        for (const LineCopy& copy : {batch.Phases(written), batch.Measurements(written)}) {
            const Result r = CopyInto(conn_, copy);
            if (!Succeeded(r.get())) return failed("storing phases and measurements", r.get());
        }
    }
    const Result done = tx.Commit();
    if (!Succeeded(done.get())) return failed("committing a batch", done.get());
    return ShipResult::kCommitted;
}

}  // namespace velmora
