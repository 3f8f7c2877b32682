/*
 * Stores batches of run records in PostgreSQL over one libpq connection and keeps the schema there
 * in step with the migrations this program carries. A caller connects, migrates or checks the
 * schema, then ships. A batch travels as one JSON parameter into a temporary table, and the SQL
 * statements that follow read it from there to fill runs, phases and measurements in one
 * transaction. The revision of a record decides whether its rows are written, so a batch whose
 * fate is unknown can be sent again. The temporary table belongs to the session, and staged_
 * remembers that it was made.
 */
#include "results/line/line_store.h"

#include <string_view>
#include <utility>

#include "results/line/line_schema.h"

namespace velmora {
namespace {

// Serialises the migrations of every station on one server (pg_advisory_xact_lock's key).
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(736101)";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// PQexec accepts several statements in one string and stops at the first that fails, so a
// migration step may hold more than one. Result frees what comes back on every way out of the
// caller.
Result Run(PGconn* conn, const char* sql) { return Result(PQexec(conn, sql), &PQclear); }

// The parameter travels as text apart from the SQL, so quotes inside it need no escaping. With no
// type list given, its type comes from the cast in the statement ($1::jsonb in kFill).
Result RunWith(PGconn* conn, const char* sql, const std::string& param) {
    const char* values[] = {param.c_str()};
    return Result(PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0), &PQclear);
}

// A null result, which libpq returns when it is out of memory or could not send, reads as
// PGRES_FATAL_ERROR and so counts as a failure too.
bool Succeeded(const PGresult* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string Trimmed(const char* text) {
    // libpq ends its messages with a newline and may spread them over several lines; "a\nb\n"
    // becomes "a b", which fits inside one sentence.
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

// The data of a record, not the way to the server, is what the server refused: data
// exceptions (class 22) and broken constraints (class 23).
bool IsDataRefusal(const PGresult* r) {
    // An error raised by libpq itself, such as a lost connection, has no SQLSTATE. The field is
    // then null and the failure counts as one of the way to the server.
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return state && (std::string_view(state).substr(0, 2) == "22" || std::string_view(state).substr(0, 2) == "23");
}

// Rolled back unless committed.
class PgTransaction {
public:
    // When BEGIN fails, Began() stays false and the destructor sends nothing. Callers must test it
    // before they run statements, which would otherwise each commit on their own.
    explicit PgTransaction(PGconn* conn) : conn_(conn) { began_ = Succeeded(Run(conn_, "BEGIN").get()); }
    ~PgTransaction() {
        if (began_ && !done_) Run(conn_, "ROLLBACK");
    }
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    bool Began() const { return began_; }
    Result Commit() {
        Result r = Run(conn_, "COMMIT");
        // Set even when COMMIT failed, since a failed COMMIT leaves no transaction to roll back.
        // PostgreSQL answers COMMIT in an already failed transaction with a successful ROLLBACK,
        // so callers must leave at the first failed statement and never get here after one.
        done_ = true;
        return r;
    }

private:
    PGconn* conn_;
    bool began_ = false;
    bool done_ = false;
};

// The batch as the statements below read it: [{"revision":N,"day":"D","record":{...}}, ...].
std::string BatchJson(const std::vector<ShipItem>& items) {
    std::string json = "[";
    for (const ShipItem& item : items) {
        // Only the opening bracket is there before the first item, so a size above 1 means a comma
        // is due.
        if (json.size() > 1) json += ',';
        // The record is pasted in as it is and must be one complete JSON value; the day must need
        // no escaping. An item with seq 7 becomes {"revision":7,"day":"...","record":{...}}.
        json += "{\"revision\":" + std::to_string(item.seq) + ",\"day\":\"" + item.day + "\",\"record\":" + item.json + "}";
    }
    return json + "]";
}

// A temporary table is seen by its own session only, so stations don't mix their batches. ON
// COMMIT DELETE ROWS empties it after a batch, and the next one starts clean without a statement
// of its own.
constexpr const char* kStage =
    "CREATE TEMP TABLE IF NOT EXISTS ship_input (record_id text, revision bigint, day date, r jsonb) "
    "ON COMMIT DELETE ROWS";

// One row for each array element. The ->> operator takes a field out as text for the casts, while
// -> keeps the record as jsonb for the later statements to take apart.
constexpr const char* kFill =
    "INSERT INTO ship_input SELECT e->'record'->>'record_id', (e->>'revision')::bigint, (e->>'day')::date, e->'record' "
    "FROM jsonb_array_elements($1::jsonb) AS e";

// A newer change replaces the row; the same change again, or an older one, leaves it.
constexpr const char* kUpsertRuns = R"sql(
INSERT INTO velmora.runs AS old (record_id, revision, station_id, software_version, template, template_sha256, mode,
  socket, serial, mac, uuid, model, firmware_before, firmware_after, cloud_id, iccid, attempt, day, start_time,
  end_time, cycle_ms, waits_ms, outcome, lost, first_failure_phase, first_failure_measurement, first_failure_text,
  report_result, label_state, record)
SELECT record_id, revision, r->>'station_id', r->>'software_version', r->'template'->>'name',
  r->'template'->>'sha256', r->>'mode', (r->>'socket')::integer, r->>'serial', r->>'mac', r->>'uuid', r->>'model',
  r->>'firmware_before', r->>'firmware_after', r->>'cloud_id', r->>'iccid', coalesce((r->>'attempt')::integer, 1), day,
  to_timestamp((r->>'start_time_millis')::bigint / 1000.0),
  CASE WHEN (r->>'end_time_millis')::bigint > 0 THEN to_timestamp((r->>'end_time_millis')::bigint / 1000.0) END,
  (r->>'cycle_ms')::bigint, (r->>'waits_ms')::bigint, r->>'outcome', coalesce((r->>'lost')::boolean, false),
  r->'first_failure'->>'phase', nullif(r->'first_failure'->>'measurement', ''), r->'first_failure'->>'text',
  r->'report'->>'result', r->'label'->>'state', r
FROM ship_input
ON CONFLICT (record_id) DO UPDATE SET revision = excluded.revision, station_id = excluded.station_id,
  software_version = excluded.software_version, template = excluded.template,
  template_sha256 = excluded.template_sha256, mode = excluded.mode, socket = excluded.socket,
  serial = excluded.serial, mac = excluded.mac, uuid = excluded.uuid, model = excluded.model,
  firmware_before = excluded.firmware_before, firmware_after = excluded.firmware_after,
  cloud_id = excluded.cloud_id, iccid = excluded.iccid, attempt = excluded.attempt, day = excluded.day,
  start_time = excluded.start_time, end_time = excluded.end_time, cycle_ms = excluded.cycle_ms,
  waits_ms = excluded.waits_ms, outcome = excluded.outcome, lost = excluded.lost,
  first_failure_phase = excluded.first_failure_phase, first_failure_measurement = excluded.first_failure_measurement,
  first_failure_text = excluded.first_failure_text, report_result = excluded.report_result,
  label_state = excluded.label_state, record = excluded.record, received_at = now()
WHERE old.revision < excluded.revision
)sql";

// The phases and measurements of the runs now at the change sent (a change sent again writes
// the same rows again).
constexpr const char* kCurrent =
    "FROM ship_input s JOIN velmora.runs cur ON cur.record_id = s.record_id AND cur.revision = s.revision";

// Statements 0 and 1 delete the old phases and measurements, 2 and 3 insert the new ones, so they
// must run in this order and after kUpsertRuns. All four match the revision now in runs: if
// revision 7 is stored and 5 arrives, the upsert leaves 7, nothing matches, and the rows of 7
// survive. The index must be 0 to 3.
const std::string& ReplaceStatements(int i) {
    static const std::string statements[] = {
        std::string("DELETE FROM velmora.phases p USING ship_input s, velmora.runs cur "
                    "WHERE p.record_id = s.record_id AND cur.record_id = s.record_id AND cur.revision = s.revision"),
        std::string("DELETE FROM velmora.measurements m USING ship_input s, velmora.runs cur "
                    "WHERE m.record_id = s.record_id AND cur.record_id = s.record_id AND cur.revision = s.revision"),
        std::string("INSERT INTO velmora.phases (record_id, position, name, outcome, start_time, end_time) "
                    "SELECT s.record_id, ph.position, ph.p->>'name', ph.p->>'outcome', "
                    "CASE WHEN (ph.p->>'start_time_millis')::bigint > 0 "
                    "THEN to_timestamp((ph.p->>'start_time_millis')::bigint / 1000.0) END, "
                    "CASE WHEN (ph.p->>'end_time_millis')::bigint > 0 "
                    "THEN to_timestamp((ph.p->>'end_time_millis')::bigint / 1000.0) END ") +
            kCurrent + ", jsonb_array_elements(s.r->'phases') WITH ORDINALITY AS ph(p, position)",
        std::string("INSERT INTO velmora.measurements (record_id, phase, name, value_num, value_text, units, low_num, "
                    "low_text, high_num, high_text, comparison, outcome, counted, day, station_id, serial, template) "
                    "SELECT s.record_id, ph->>'name', m.key, "
                    "CASE WHEN jsonb_typeof(m.value->'value') = 'number' THEN (m.value->>'value')::float8 END, "
                    "CASE WHEN jsonb_typeof(m.value->'value') = 'string' THEN m.value->>'value' END, "
                    "m.value->>'units', "
                    "CASE WHEN jsonb_typeof(m.value->'low') = 'number' THEN (m.value->>'low')::float8 END, "
                    "CASE WHEN jsonb_typeof(m.value->'low') = 'string' THEN m.value->>'low' END, "
                    "CASE WHEN jsonb_typeof(m.value->'high') = 'number' THEN (m.value->>'high')::float8 END, "
                    "CASE WHEN jsonb_typeof(m.value->'high') = 'string' THEN m.value->>'high' END, "
                    "coalesce(m.value->>'comparison', 'NONE'), coalesce(m.value->>'outcome', 'PASS'), "
                    "coalesce((m.value->>'counted')::boolean, true), s.day, s.r->>'station_id', s.r->>'serial', "
                    "s.r->'template'->>'name' ") +
            kCurrent +
            ", jsonb_array_elements(s.r->'phases') AS ph, jsonb_each(ph->'measurements') AS m "
            "ON CONFLICT DO NOTHING",
    };
    return statements[i];
}

}  // namespace

// Migration number v, counted from 0, takes the schema from version v to v + 1, so the length of
// the list is the newest version. Steps may only be added at its end.
int LineSchemaVersion() { return static_cast<int>(LineMigrations().size()); }

std::unique_ptr<LineStore> LineStore::Connect(const std::string& url, const LockedSecret& password,
                                              std::string* error, bool* refused) {
    // Before the address, so the address's own options win; the password after it. A server
    // that does not answer is given up in seconds, never left to the system's TCP timeouts.
    std::vector<const char*> keys = {"connect_timeout", "tcp_user_timeout", "keepalives_idle",
                                     "fallback_application_name", "dbname"};
    // connect_timeout and keepalives_idle are in seconds, tcp_user_timeout in milliseconds: 5 s to
    // connect, 10 s for sent data to be acknowledged, 10 s idle before a keepalive. The pointers
    // are borrowed, so url and password must outlive the connect call.
    std::vector<const char*> values = {"5", "10000", "10", "velmora", url.c_str()};
    if (!password.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 lets libpq expand dbname as a whole connection string. Without it the address
    // would be taken for the name of a database.
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn && PQstatus(conn) == CONNECTION_OK) return std::unique_ptr<LineStore>(new LineStore(conn, url));
    // The message and the password question below both read from conn, so they come before
    // PQfinish. PQfinish accepts the null conn of the out-of-memory case.
    const std::string why = conn ? Trimmed(PQerrorMessage(conn)) : "out of memory";
    const bool asked = conn && PQconnectionNeedsPassword(conn);
    PQfinish(conn);
    // A failed connect yields no PGresult and so no SQLSTATE to test; the wording of the message
    // is what tells a wrong password from a server out of reach.
    const bool wrong = why.find("password authentication failed") != std::string::npos;
    // Written only on failure. After a successful connect it keeps the value the caller gave it.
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

// Takes over conn, which the destructor closes. Connect only passes one that is already open.
LineStore::LineStore(PGconn* conn, std::string url) : conn_(conn), url_(std::move(url)) {
    // Errors come back as words; the server's notices ("relation exists, skipping") stay quiet.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

LineStore::~LineStore() { PQfinish(conn_); }

// Reads the state libpq holds and sends nothing, so a connection that broke while idle still looks
// healthy until a statement fails on it.
bool LineStore::Healthy() const { return PQstatus(conn_) == CONNECTION_OK; }

// A null result stands for a failure whose result is already gone, as after BEGIN. The
// connection's last message is used then, and also when the result carries no text of its own.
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

// Inside MigrateTo this runs within the open transaction and after the lock, so it sees what
// another station has just committed.
std::optional<int> LineStore::SchemaVersion(std::string* error) {
    // Two statements: a query that names a missing table fails when it is parsed.
    const Result exists = Run(conn_, "SELECT to_regclass('velmora.schema_version') IS NOT NULL");
    if (!Succeeded(exists.get()) || PQntuples(exists.get()) != 1) {
        *error = Why("reading the schema version", exists.get());
        return std::nullopt;
    }
    // Booleans arrive as the text "t" or "f". A missing table means version 0, not an error; an
    // empty table gives 0 as well, through the coalesce below.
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

// Every early return leaves tx to roll back, and PostgreSQL undoes schema changes like any others,
// so a failure at step 3 of 4 also takes back steps 1 and 2.
bool LineStore::MigrateTo(int version, std::string* error) {
    PgTransaction tx(conn_);
    if (!tx.Began()) return *error = Why("starting the migration", nullptr), false;
    // The lock comes first. Two stations that find version 0 together would otherwise both create
    // the tables; with it, the second waits for the first to commit, then reads the finished
    // version and has no step left to run. The server releases the lock when the transaction ends.
    if (!Exec(kMigrationLock, error) || !Exec("CREATE SCHEMA IF NOT EXISTS velmora", error) ||
        !Exec("CREATE TABLE IF NOT EXISTS velmora.schema_version (version integer PRIMARY KEY, "
              "applied_at timestamptz NOT NULL DEFAULT now())",
              error))
        return false;
    const std::optional<int> found = SchemaVersion(error);
    if (!found) return false;
    if (*found > LineSchemaVersion()) return *error = NewerSchema(url_, *found), false;
    // From version 2 to 4, this runs steps [2] and [3] and records 3 and 4. A version at or below
    // the one found runs no step, and one above the list stops at its end.
    for (int v = *found; v < version && v < LineSchemaVersion(); ++v) {
        if (!Exec(LineMigrations()[static_cast<size_t>(v)].c_str(), error)) return false;
        const std::string mark = "INSERT INTO velmora.schema_version (version) VALUES (" + std::to_string(v + 1) + ")";
        if (!Exec(mark.c_str(), error)) return false;
    }
    const Result done = tx.Commit();
    if (!Succeeded(done.get())) return *error = Why("committing the migration", done.get()), false;
    return true;
}

// Only an exact match passes, because the statements in Ship name the columns of this one schema.
// It changes nothing on the server.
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
    if (items.empty()) return ShipResult::kCommitted;
    // Done before the batch's transaction: made inside it, the table would vanish with a rollback
    // while staged_ still said it was there. If the second statement fails, the flag stays false
    // and both run again next time, which IF NOT EXISTS allows.
    if (!staged_) {
        // Kept uncompressed: every statement of the batch reads each record again.
        if (!Exec(kStage, error) || !Exec("ALTER TABLE ship_input ALTER COLUMN r SET STORAGE EXTERNAL", error))
            return ShipResult::kFailed;
        staged_ = true;
    }
    PgTransaction tx(conn_);
    if (!tx.Began()) return *error = Why("starting a batch", nullptr), ShipResult::kFailed;
    // Builds the error text while the result and the connection still hold it; tx rolls back only
    // after the return value is made.
    auto failed = [&](const char* doing, const PGresult* r) {
        *error = Why(doing, r);
        // A day such as 2025-02-30 raises class 22 and gives kRejected, where the same batch would
        // fail again. A deadlock (40P01) gives kFailed, where a later try may succeed.
        return IsDataRefusal(r) ? ShipResult::kRejected : ShipResult::kFailed;
    };
    {
        const Result r = RunWith(conn_, kFill, BatchJson(items));
        if (!Succeeded(r.get())) return failed("reading a batch of runs", r.get());
    }
    {
        // A record_id may appear only once in a batch, as ON CONFLICT DO UPDATE refuses to touch
        // the same row twice in one statement.
        const Result r = Run(conn_, kUpsertRuns);
        if (!Succeeded(r.get())) return failed("storing runs", r.get());
    }
    // The bound must equal the number of statements in ReplaceStatements.
    for (int i = 0; i < 4; ++i) {
        const Result r = Run(conn_, ReplaceStatements(i).c_str());
        if (!Succeeded(r.get())) return failed("storing phases and measurements", r.get());
    }
    const Result done = tx.Commit();
    // If the connection drops during COMMIT, the batch may have been stored all the same. Sending
    // it again is harmless: the equal revision leaves runs alone and rewrites the same phases and
    // measurements.
    if (!Succeeded(done.get())) return failed("committing a batch", done.get());
    return ShipResult::kCommitted;
}

}  // namespace velmora
