/*
 * Keeps the test runs of a station in one SQLite file: a run is a row of searchable columns plus
 * its full JSON, with its measurements in a second table. The constructor opens the file, brings
 * its layout up to date and prepares the statements, in that order; a store that cannot be used is
 * reported, or moved aside and replaced by a new one. Write stores a whole record in one
 * transaction, and the reading methods answer from the columns or rebuild records from the JSON.
 * Two queues live beside the runs: reports waiting for the factory server, and runs whose ship_seq
 * is ahead of shipped_seq, waiting for the line store. Failures end up as text in last_error_ or
 * in the returned result.
 */
#include "results/results_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/file_util.h"
#include "app/workspace.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The layouts, oldest first: entry i brings a store from version i to version i + 1. A new
// layout is one more entry; a store is never changed but by this list.
const std::vector<std::string>& Migrations() {
    // The position in this list is the version number, so entries can only be appended. A store at
    // version 1 runs entries 1 and 2 and never sees entry 0 again; a change to an old entry would
    // reach new stores only.
    static const std::vector<std::string> steps = {
        // 1: runs and their measurements.
        "CREATE TABLE runs ("
        "  record_id TEXT PRIMARY KEY NOT NULL,"
        "  station_id TEXT NOT NULL,"
        "  template TEXT NOT NULL,"
        "  serial TEXT NOT NULL,"
        "  day TEXT NOT NULL,"
        "  start_ms INTEGER NOT NULL,"
        "  end_ms INTEGER NOT NULL,"
        "  outcome TEXT NOT NULL,"
        "  attempt INTEGER NOT NULL,"
        "  first_failure_phase TEXT,"
        "  record_json TEXT NOT NULL);"
        "CREATE INDEX runs_by_day ON runs(day, serial, start_ms);"
        "CREATE INDEX runs_by_serial ON runs(serial, start_ms);"
        "CREATE INDEX runs_by_outcome ON runs(outcome);"
        "CREATE INDEX runs_by_start ON runs(start_ms);"
        "CREATE TABLE measurements ("
        "  record_id TEXT NOT NULL,"
        "  phase TEXT NOT NULL,"
        "  name TEXT NOT NULL,"
        "  value_num REAL,"
        "  value_text TEXT,"
        // No declared type: a limit keeps what it is, a number or a text ("5.2" stays a text).
        "  low,"
        "  high,"
        "  comparison TEXT NOT NULL,"
        "  outcome TEXT NOT NULL,"
        "  counted INTEGER NOT NULL);"
        "CREATE INDEX measurements_by_record ON measurements(record_id);"
        "CREATE INDEX measurements_by_name ON measurements(name);",
        // 2: reports that did not reach the factory server, kept to be sent again.
        "CREATE TABLE pending_reports ("
        "  serial TEXT PRIMARY KEY NOT NULL,"
        "  mac TEXT NOT NULL,"
        "  uuid TEXT NOT NULL,"
        "  cloud_id TEXT NOT NULL,"
        "  model TEXT NOT NULL,"
        "  sim TEXT NOT NULL,"
        "  iccid TEXT NOT NULL,"
        "  template TEXT NOT NULL,"
        "  record_id TEXT NOT NULL,"
        "  result TEXT NOT NULL,"
        "  reason TEXT NOT NULL,"
        "  kept_ms INTEGER NOT NULL,"
        "  attempts INTEGER NOT NULL);",
        // 3: the copy to the line store. Every change a line store must see (a run's start, its
        // end, a later change of an ended run) takes the next ship_seq; shipped_seq is the change
        // the line store last committed. The runs held before are queued in start order.
        "ALTER TABLE runs ADD COLUMN ship_seq INTEGER NOT NULL DEFAULT 0;"
        "ALTER TABLE runs ADD COLUMN shipped_seq INTEGER NOT NULL DEFAULT 0;"
        "UPDATE runs SET ship_seq = o.n FROM (SELECT record_id, row_number() OVER (ORDER BY start_ms, record_id) AS n "
        "  FROM runs) AS o WHERE runs.record_id = o.record_id;"
        "CREATE INDEX runs_by_ship_seq ON runs(ship_seq);"
        "CREATE INDEX runs_to_ship ON runs(ship_seq) WHERE ship_seq > shipped_seq;"
        "CREATE TABLE ship_status ("
        "  id INTEGER PRIMARY KEY CHECK (id = 1),"
        "  server TEXT NOT NULL,"
        "  last_error TEXT NOT NULL,"
        "  last_error_ms INTEGER NOT NULL,"
        "  last_shipped_ms INTEGER NOT NULL);",
    };
    return steps;
}

// ReadRunRow reads these columns by position (0 to 9) and Write binds them by position (1 to 10),
// so a change of order here must be made in both.
constexpr const char* kRunColumns =
    "record_id, station_id, template, serial, day, start_ms, end_ms, outcome, attempt, first_failure_phase";

// SQLite's extended codes keep the primary code in the low byte: SQLITE_IOERR_WRITE is 778, and
// 778 & 0xff gives 10, SQLITE_IOERR. Without the mask the comparisons below would miss the
// extended forms.
int Primary(int code) { return code & 0xff; }

bool IsDamage(int code) { return Primary(code) == SQLITE_NOTADB || Primary(code) == SQLITE_CORRUPT; }
bool IsLock(int code) { return Primary(code) == SQLITE_BUSY || Primary(code) == SQLITE_LOCKED; }

// Local time to the second, such as "20250305-101500", for use in a file name. Two calls within
// one second give the same text, which is why MoveAside adds a counter.
std::string LocalStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

// The latest time a record knows of: where a killed run stopped.
int64_t LastKnownTime(const RunRecord& r) {
    // Takes the maximum over everything with a time, so fields still at 0 do no harm: a start of
    // 1000, a phase end of 4000 and a last line at 5200 give 5200.
    int64_t last = std::max(r.startTimeMillis, r.endTimeMillis);
    for (const PhaseRecord& p : r.phases) last = std::max({last, p.startTimeMillis, p.endTimeMillis});
    for (const RecordLine& l : r.lines) last = std::max(last, l.timeMillis);
    return last;
}

// An absent limit becomes NULL, which keeps it apart from a limit of 0 or an empty text. Numbers
// and texts are bound as different types, and the untyped low and high columns store them as
// bound.
void BindValue(SqliteStatement& s, int index, const std::optional<RecordValue>& v) {
    if (!v)
        s.BindNull(index);
    else if (v->isNumber)
        s.Bind(index, v->number);
    else
        s.Bind(index, v->text);
}

// The indexes follow kRunColumns. An outcome name that is not known is shown as Error, so one odd
// row does not hide the run or stop a listing.
RunRow ReadRunRow(const SqliteStatement& s) {
    RunRow row;
    row.recordId = s.Text(0);
    row.stationId = s.Text(1);
    row.templateName = s.Text(2);
    row.serial = s.Text(3);
    row.day = s.Text(4);
    row.startTimeMillis = s.Int(5);
    row.endTimeMillis = s.Int(6);
    row.outcome = OutcomeFromName(s.Text(7)).value_or(Outcome::Error);
    row.attempt = static_cast<int>(s.Int(8));
    row.firstFailurePhase = s.Text(9);
    return row;
}

// The next change number of the line-store queue (inside a write transaction).
constexpr const char* kNextShipSeq = "(SELECT coalesce(max(ship_seq), 0) + 1 FROM runs)";

// One write transaction; rolled back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start. Another writer is therefore met here, in Began,
    // and not halfway through, and what is read inside (the layout version, the highest ship_seq)
    // cannot be changed by others before the commit.
    explicit Transaction(SqliteDb& db) : db_(db), rc_(db.Exec("BEGIN IMMEDIATE")) {}
    ~Transaction() {
        // A COMMIT that fails leaves done_ false, so it is rolled back here too; otherwise the
        // connection could stay inside the transaction and the next BEGIN would fail.
        if (rc_ == SQLITE_OK && !done_) db_.Exec("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool Began() const { return rc_ == SQLITE_OK; }
    bool Commit() {
        done_ = db_.Exec("COMMIT") == SQLITE_OK;
        return done_;
    }

private:
    SqliteDb& db_;
    int rc_;
    bool done_ = false;
};

}  // namespace

std::string ResultsStorePath(const Workspace& ws) { return ws.ExeDir + "/Results/results.sqlite"; }

// The version is the number of steps, so appending a step raises it without a second constant to
// keep in line.
int ResultsSchemaVersion() { return static_cast<int>(Migrations().size()); }

ResultsStore::ResultsStore(std::string path) : ResultsStore(std::move(path), Options{}) {}

// Success returns early with no message. Otherwise the file stays where it is when the store is
// read-only, was opened without recover, or failed with kOther, such as a folder that cannot be
// created, where a new file would not help. The remaining faults go to MoveAside.
ResultsStore::ResultsStore(std::string path, Options options) : path_(std::move(path)), options_(options) {
    std::string why;
    Fault fault = OpenFile(&why);
    if (fault == Fault::kNone) fault = Migrate(&why);
    if (fault == Fault::kNone && Prepare()) return;
    // Prepare gives no reason of its own, so the message is taken from the connection, and that
    // has to happen before Close.
    if (fault == Fault::kNone) why = "could not be read (" + db_.ErrorMessage() + ")";
    db_.Close();
    if (options_.readOnly || !options_.recover || fault == Fault::kOther) {
        opened_ = "the results store " + path_ + " " + why +
                  (options_.readOnly || !options_.recover ? "; the station sets it aside when it next starts" : "");
        last_error_ = opened_;
        return;
    }
    MoveAside(why);
}

ResultsStore::Fault ResultsStore::OpenFile(std::string* why) {
    // Only a writing store may create folders. The parent is empty for a bare file name, which
    // means the current folder and needs no creation.
    if (!options_.readOnly) {
        const fs::path folder = fs::path(path_).parent_path();
        if (!folder.empty() && !CreateDirectoryPath(folder.string())) {
            *why = "cannot be made: the folder " + folder.string() + " cannot be created";
            return Fault::kOther;
        }
    }
    // Without SQLITE_OPEN_CREATE, a reader of a missing store gets an error and not an empty file.
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use one
    // store at the same time.
    const int flags = (options_.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    std::string error;
    const int rc = db_.Open(path_, flags, &error);
    if (rc != SQLITE_OK) {
        *why = "cannot be opened (" + error + ")";
        return IsDamage(rc) ? Fault::kDamaged : Fault::kOther;
    }
    sqlite3_busy_timeout(db_.get(), options_.busyTimeoutMs);
    // Reads the connection's latest error, so it must be called directly after the failed
    // statement. SQLite reads the file only when a statement needs it, so a file that is no
    // database can pass Open and be recognised here.
    auto classify = [&](const char* step) {
        const int code = db_.ErrorCode();
        if (IsDamage(code)) {
            *why = "is damaged (" + db_.ErrorMessage() + ")";
            return Fault::kDamaged;
        }
        if (IsLock(code)) {
            *why = "is held by another program (" + db_.ErrorMessage() + ")";
            return Fault::kLocked;
        }
        *why = std::string("cannot be ") + step + " (" + db_.ErrorMessage() + ")";
        return Fault::kOther;
    };
    if (!options_.readOnly) {
        // WAL: the reports read while the station writes; NORMAL syncs at checkpoints, and a
        // power cut loses at most the last phase's update, never the file.
        if (db_.Exec("PRAGMA journal_mode=WAL") != SQLITE_OK) return classify("opened");
        // The WAL mode is stored in the file, but this setting belongs to the connection and has
        // to be given at each open.
        if (db_.Exec("PRAGMA synchronous=NORMAL") != SQLITE_OK) return classify("opened");
    }
    // quick_check answers with the single text "ok" for a sound file and with a description of the
    // trouble otherwise. No answer at all means the check itself failed, and the error code
    // decides which fault that is.
    if (options_.checkIntegrity) {
        const std::optional<std::string> check = db_.QueryText("PRAGMA quick_check");
        if (!check) return classify("checked");
        if (*check != "ok") {
            *why = "is damaged (the integrity check says: " + *check + ")";
            return Fault::kDamaged;
        }
    }
    return Fault::kNone;
}

// A reader only checks the version. It accepts an older layout, and methods that need a table or
// column added later then fail with their own message. A writer does everything in one
// transaction: the steps, the new version and the aborted runs are all kept, or none of them.
ResultsStore::Fault ResultsStore::Migrate(std::string* why) {
    const int known = ResultsSchemaVersion();
    auto newer = [&](int64_t version) {
        *why = "was written by a newer station program (layout version " + std::to_string(version) +
               ", this program knows up to " + std::to_string(known) + ")";
        return Fault::kNewer;
    };
    // In the writing path, the return value is built before the Transaction is destroyed, so the
    // error is read before the ROLLBACK can replace it.
    auto failed = [&] {
        const int code = db_.ErrorCode();
        *why = std::string(IsLock(code) ? "is held by another program" : IsDamage(code) ? "is damaged" : "cannot be updated") +
               " (" + db_.ErrorMessage() + ")";
        return IsLock(code) ? Fault::kLocked : IsDamage(code) ? Fault::kDamaged : Fault::kOther;
    };
    if (options_.readOnly) {
        const std::optional<int64_t> version = db_.QueryInt("PRAGMA user_version");
        if (!version) return failed();
        if (*version > known) return newer(*version);
        return Fault::kNone;
    }
    Transaction tx(db_);
    if (!tx.Began()) return failed();
    // Read only after the write lock is held. When two programs start together, the second waits,
    // then finds the new version and does not run the same steps again.
    const std::optional<int64_t> version = db_.QueryInt("PRAGMA user_version");
    if (!version) return failed();
    if (*version > known) return newer(*version);
    // A new file has user_version 0 and runs every step; a store at version 2 runs only entry 2,
    // which adds the ship columns; a current store skips the loop.
    for (int64_t v = *version; v < known; ++v)
        if (db_.Exec(Migrations()[static_cast<size_t>(v)]) != SQLITE_OK) return failed();
    if (db_.Exec("PRAGMA user_version=" + std::to_string(known)) != SQLITE_OK) return failed();
    // This comes after the steps because the update uses ship_seq, which an older store only has
    // once they are done. A writer opened without recover leaves RUNNING rows alone, since such a
    // run may still be going on in another program.
    const int aborted = options_.recover ? MarkRunningAborted() : 0;
    if (aborted < 0 || !tx.Commit()) return failed();
    // Set after the commit, so the count does not report changes that were rolled back.
    aborted_at_open_ = aborted;
    return Fault::kNone;
}

// Ends the runs still marked RUNNING and returns how many there were, or -1 on a database error.
// It opens no transaction itself and relies on the one held by Migrate, which undoes a partial
// pass.
int ResultsStore::MarkRunningAborted() {
    struct Left {
        std::string id, json;
        int64_t start = 0, end = 0;
    };
    // All rows are collected before the first update, so the SELECT does not walk a table that is
    // being changed under it.
    std::vector<Left> left;
    {
        SqliteStatement s;
        if (s.Prepare(db_, "SELECT record_id, record_json, start_ms, end_ms FROM runs WHERE outcome='RUNNING'") != SQLITE_OK)
            return -1;
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) left.push_back({s.Text(0), s.Text(1), s.Int(2), s.Int(3)});
        if (rc != SQLITE_DONE) return -1;
    }
    SqliteStatement update;
    // The subquery is worked out at each execution. With a highest ship_seq of 7, two runs left
    // over get 8 and 9, and both go to the line store with their new outcome.
    if (update.Prepare(db_, std::string("UPDATE runs SET outcome='ABORTED', end_ms=?, record_json=?, ship_seq=") +
                                kNextShipSeq + " WHERE record_id=?") != SQLITE_OK)
        return -1;
    for (const Left& run : left) {
        RunRecord record;
        // Used when the stored JSON cannot be read: the row still becomes ABORTED, and its end is
        // not before its start. A run with start 1000 and end 0 gets end 1000, and its JSON stays
        // as it was.
        int64_t end = std::max(run.start, run.end);
        std::string json = run.json;
        // The JSON is changed along with the columns because List and Summary read the columns
        // while Find and Export read the JSON; both must tell the same outcome and end.
        if (RecordFromJson(run.json, record)) {
            end = LastKnownTime(record);
            record.outcome = Outcome::Aborted;
            record.endTimeMillis = end;
            record.cycleMs = end - record.startTimeMillis;
            json = RecordToJson(record);
        }
        StatementUse use(update);
        use->Bind(1, end);
        use->Bind(2, json);
        use->Bind(3, run.id);
        if (use->Step() != SQLITE_DONE) return -1;
    }
    return static_cast<int>(left.size());
}

// Must follow Migrate, since the statements are compiled against the current layout. The chain
// stops at the first failure, which leaves that error on the connection for the caller to report.
bool ResultsStore::Prepare() {
    if (options_.readOnly) return true;
    // The update on conflict keeps the row and its shipped_seq; replacing the row would reset that
    // to 0. Example with a highest ship_seq of 7: the start inserts 8, phase updates still RUNNING
    // keep 8, and the end takes 9. A line store that already has 8 then sees the run queued again.
    return upsert_run_.Prepare(db_,
                               std::string("INSERT INTO runs (") + kRunColumns +
                                   ", record_json, ship_seq) VALUES (?,?,?,?,?,?,?,?,?,?,?," + kNextShipSeq +
                                   ") "
                                   // The start goes to the line store, and every write of an ended
                                   // run; the phases in between stay here.
                                   "ON CONFLICT(record_id) DO UPDATE SET station_id=excluded.station_id, "
                                   "template=excluded.template, serial=excluded.serial, day=excluded.day, "
                                   "start_ms=excluded.start_ms, end_ms=excluded.end_ms, outcome=excluded.outcome, "
                                   "attempt=excluded.attempt, first_failure_phase=excluded.first_failure_phase, "
                                   "record_json=excluded.record_json, ship_seq=CASE WHEN excluded.outcome<>'RUNNING' "
                                   "THEN excluded.ship_seq ELSE runs.ship_seq END") == SQLITE_OK &&
           delete_measurements_.Prepare(db_, "DELETE FROM measurements WHERE record_id=?") == SQLITE_OK &&
           insert_measurement_.Prepare(db_,
                                       "INSERT INTO measurements (record_id, phase, name, value_num, value_text, "
                                       "low, high, comparison, outcome, counted) VALUES (?,?,?,?,?,?,?,?,?,?)") ==
               SQLITE_OK &&
           count_runs_.Prepare(db_, "SELECT count(*) FROM runs WHERE serial=? AND template=?") == SQLITE_OK;
}

// Expects the connection to be closed. Renames the store, then tries once to start a new one at
// the old path; if that fails too, the store stays closed and nothing more is moved.
void ResultsStore::MoveAside(const std::string& why) {
    std::string aside = path_ + ".broken-" + LocalStamp();
    // The first name tried ends in the stamp alone, the next ones in "-2", "-3" and so on, for
    // stores set aside within the same second.
    for (int n = 2; fs::exists(aside) && n < 100; ++n)
        aside = path_ + ".broken-" + LocalStamp() + "-" + std::to_string(n);
    std::error_code ec;
    fs::rename(path_, aside, ec);
    if (ec) {
        opened_ = "the results store " + path_ + " " + why + ", and it cannot be moved aside (" + ec.message() +
                  "): move or delete it, then start the station again; no run record is kept until then";
        last_error_ = opened_;
        return;
    }
    // The journal files go with it, under names SQLite finds when the moved file is opened.
    for (const char* suffix : {"-wal", "-shm"}) {
        // The -wal file can hold committed runs that are not in the main file yet, so leaving it
        // behind would lose them from the moved store. An error here is ignored because the main
        // file has already been moved and the new store is still needed.
        std::error_code ignored;
        if (fs::exists(path_ + suffix)) fs::rename(path_ + suffix, aside + suffix, ignored);
    }
    moved_to_ = aside;
    // opened_ is filled although the new store may work well: it is then a notice of what
    // happened. last_error_ is set only if the new store fails as well.
    opened_ = "the results store " + path_ + " " + why + "; it was moved to " + aside +
              " (nothing in it was deleted) and a new store was started";
    std::string again;
    Fault fault = OpenFile(&again);
    if (fault == Fault::kNone) fault = Migrate(&again);
    if (fault == Fault::kNone && Prepare()) return;
    if (fault == Fault::kNone) again = "cannot be read (" + db_.ErrorMessage() + ")";
    db_.Close();
    opened_ += ", but the new store " + again + "; no run record is kept until that is fixed";
    last_error_ = opened_;
}

// Returns false so that a bool method can end with "return Fail(...)". Methods with another result
// use the comma form, which records the message and then returns the value after the comma.
bool ResultsStore::Fail(const std::string& what) {
    last_error_ = what;
    return false;
}

// Describes the connection's latest error, so it has to be called before any other statement runs
// on it, a rollback included. The callers manage this because the return value is built before
// their Transaction is destroyed.
std::string ResultsStore::WriteFailure() const {
    const int code = db_.ErrorCode();
    const std::string detail = db_.ErrorMessage();
    const std::string folder = fs::path(path_).parent_path().string();
    std::string what;
    switch (Primary(code)) {
        case SQLITE_FULL:
            what = "disk full (" + detail + "): free space on the disk of " + folder;
            break;
        case SQLITE_READONLY:
            what = "the results store is read-only (" + detail + "): let the station write " + path_;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            what = "another program holds the results store (" + detail + "): close it (" + path_ + ")";
            break;
        case SQLITE_IOERR:
            what = "the disk could not be written (" + detail + "): check the disk of " + folder;
            break;
        default:
            what = detail + " (" + path_ + ")";
    }
    return "the run record could not be kept: " + what;
}

// Stores the record as it now stands and can be called again and again for the same recordId as
// the run goes on. If any step fails, the rollback leaves the state of the previous successful
// call, with its measurements.
bool ResultsStore::Write(const RunRecord& r) {
    if (!Usable()) return Fail("the run record could not be kept: " + opened_);
    if (options_.readOnly) return Fail("the run record could not be kept: the results store was opened for reading");
    Transaction tx(db_);
    if (!tx.Began()) return Fail(WriteFailure());
    {
        // Parameters 1 to 10 follow kRunColumns and 11 is the JSON. ship_seq is not bound, because
        // the statement works it out under the write lock.
        StatementUse s(upsert_run_);
        s->Bind(1, r.recordId);
        s->Bind(2, r.stationId);
        s->Bind(3, r.templateName);
        s->Bind(4, r.serial);
        s->Bind(5, r.Day());
        s->Bind(6, r.startTimeMillis);
        s->Bind(7, r.endTimeMillis);
        s->Bind(8, std::string(OutcomeName(r.outcome)));
        s->Bind(9, static_cast<int64_t>(r.attempt));
        if (r.firstFailure)
            s->Bind(10, r.firstFailure->phase);
        else
            s->BindNull(10);
        s->Bind(11, RecordToJson(r));
        if (s->Step() != SQLITE_DONE) return Fail(WriteFailure());
    }
    {
        // The measurements table has no unique key, so without this the rows would pile up: 2
        // measurements written after one phase and 5 after the next would leave 7 rows where the
        // record has 5.
        StatementUse s(delete_measurements_);
        s->Bind(1, r.recordId);
        if (s->Step() != SQLITE_DONE) return Fail(WriteFailure());
    }
    for (const PhaseRecord& p : r.phases) {
        for (const Measurement& m : p.measurements) {
            StatementUse s(insert_measurement_);
            s->Bind(1, r.recordId);
            s->Bind(2, p.name);
            s->Bind(3, m.name);
            // One of the two value columns is filled and the other is NULL, so a query can tell a
            // number from a text without knowing the measurement.
            if (m.value.isNumber) {
                s->Bind(4, m.value.number);
                s->BindNull(5);
            } else {
                s->BindNull(4);
                s->Bind(5, m.value.text);
            }
            BindValue(*s, 6, m.low);
            BindValue(*s, 7, m.high);
            s->Bind(8, std::string(ComparisonName(m.comparison)));
            s->Bind(9, std::string(OutcomeName(m.outcome)));
            s->Bind(10, static_cast<int64_t>(m.counted ? 1 : 0));
            if (s->Step() != SQLITE_DONE) return Fail(WriteFailure());
        }
    }
    if (!tx.Commit()) return Fail(WriteFailure());
    // Only a completed write clears the message here. The other methods leave an older one
    // standing, so a filled last_error_ does not by itself mean that the latest call failed.
    last_error_.clear();
    return true;
}

// Counts rows of every outcome, RUNNING included, so a new run counts itself once its first Write
// is done. A failure also gives 0, and only last_error_ tells it from a unit that has no runs.
int ResultsStore::CountRuns(const std::string& serial, const std::string& templateName) {
    if (!Usable()) return Fail("the earlier runs cannot be counted: " + opened_), 0;
    SqliteStatement adhoc;
    SqliteStatement* statement = &count_runs_;
    if (!count_runs_.IsPrepared()) {  // read-only stores prepare nothing up front
        if (adhoc.Prepare(db_, "SELECT count(*) FROM runs WHERE serial=? AND template=?") != SQLITE_OK)
            return Fail("the earlier runs cannot be counted: " + db_.ErrorMessage()), 0;
        statement = &adhoc;
    }
    StatementUse s(*statement);
    s->Bind(1, serial);
    s->Bind(2, templateName);
    if (s->Step() != SQLITE_ROW) return Fail("the earlier runs cannot be counted: " + db_.ErrorMessage()), 0;
    return static_cast<int>(s->Int(0));
}

// Filters left empty do not restrict, and the set ones must all match. The newest runs are chosen
// first and then turned round: with starts 1 to 5 and a limit of 2, the query gives 5, 4 and the
// caller gets 4, 5. A limit of 0 or less means no limit.
std::vector<RunRow> ResultsStore::List(const RunFilter& filter) {
    std::vector<RunRow> rows;
    if (!Usable()) return Fail(opened_), rows;
    std::string sql = std::string("SELECT ") + kRunColumns + " FROM runs WHERE 1";
    std::vector<std::string> texts;
    // Column names come from the fixed calls below; the values are only collected and bound later.
    // Each call adds one placeholder and one text, so the order of texts is the order of the
    // parameters. "WHERE 1" lets every condition start with AND.
    auto where = [&](const char* column, const std::string& value) {
        sql += std::string(" AND ") + column + "=?";
        texts.push_back(value);
    };
    if (!filter.day.empty()) where("day", filter.day);
    if (!filter.serial.empty()) where("serial", filter.serial);
    if (filter.outcome) where("outcome", OutcomeName(*filter.outcome));
    if (!filter.templateName.empty()) where("template", filter.templateName);
    sql += " ORDER BY start_ms DESC, record_id DESC";
    if (filter.limit > 0) sql += " LIMIT " + std::to_string(filter.limit);
    SqliteStatement s;
    if (s.Prepare(db_, sql) != SQLITE_OK) return Fail("the runs cannot be listed: " + db_.ErrorMessage()), rows;
    // SQLite counts parameters from 1 and the vector from 0.
    for (size_t i = 0; i < texts.size(); ++i) s.Bind(static_cast<int>(i + 1), texts[i]);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) rows.push_back(ReadRunRow(s));
    // The rows read before the error are still returned, so a caller that needs the full list must
    // look at last_error_ too.
    if (rc != SQLITE_DONE) Fail("the runs cannot be listed: " + db_.ErrorMessage());
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// Tries the key as a full record id, then as a serial number, where the newest run wins, then as
// the start of an id. An exact match therefore wins over a prefix that would fit several runs.
// Messages go into the result and not into last_error_.
FindResult ResultsStore::Find(const std::string& key) {
    FindResult found;
    if (!Usable()) return {std::nullopt, opened_};
    if (key.empty()) return {std::nullopt, "name a run by its record id (or the start of it) or a serial number"};
    auto one = [&](const std::string& sql, const std::string& a, const std::string* b, int* matches) {
        SqliteStatement s;
        std::vector<std::string> json;
        if (s.Prepare(db_, sql) != SQLITE_OK) return json;
        s.Bind(1, a);
        if (b) s.Bind(2, *b);
        while (s.Step() == SQLITE_ROW) json.push_back(s.Text(0));
        if (matches) *matches = static_cast<int>(json.size());
        return json;
    };
    auto parsed = [&](const std::string& json) {
        RunRecord record;
        std::string why;
        if (!RecordFromJson(json, record, &why)) return FindResult{std::nullopt, "the stored record of " + key + " cannot be read: " + why};
        return FindResult{std::move(record), {}};
    };
    std::vector<std::string> hit = one("SELECT record_json FROM runs WHERE record_id=?", key, nullptr, nullptr);
    if (hit.empty()) hit = one("SELECT record_json FROM runs WHERE serial=? ORDER BY start_ms DESC LIMIT 1", key, nullptr, nullptr);
    if (!hit.empty()) return parsed(hit.front());
    std::string prefix = key;
    // Only the prefix search uses the lower-case form, so "AB12" finds an id that starts with
    // "ab12"; the two exact searches take the key as typed.
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
    // 0x7f sorts after every printable ASCII character, so the range from prefix to past holds the
    // ids that start with the prefix, and the primary key's index can serve it. For "ab1", the id
    // "ab12" lies inside and "ab2" outside.
    const std::string past = prefix + "\x7f";
    int matches = 0;
    // Two rows are enough to tell a unique match from an ambiguous one, however many ids share the
    // prefix.
    hit = one("SELECT record_json FROM runs WHERE record_id>=? AND record_id<? LIMIT 2", prefix, &past, &matches);
    if (matches == 1) return parsed(hit.front());
    if (matches > 1)
        return {std::nullopt, "more than one run has an id starting with " + key + ": give more of the id"};
    return {std::nullopt, "no run with the id or serial number " + key + " in " + path_};
}

// The range includes sinceMillis but not untilMillis, so a run starting exactly on the border of
// two adjoining ranges is exported once, in the later one. Records are read and handed over one at
// a time, so a long range is not held in memory.
bool ResultsStore::Export(int64_t sinceMillis, int64_t untilMillis, const std::function<bool(const RunRecord&)>& each) {
    if (!Usable()) return Fail(opened_);
    SqliteStatement s;
    if (s.Prepare(db_, "SELECT record_id, record_json FROM runs WHERE start_ms>=? AND start_ms<? "
                       "ORDER BY start_ms, record_id") != SQLITE_OK)
        return Fail("the runs cannot be read: " + db_.ErrorMessage());
    s.Bind(1, sinceMillis);
    s.Bind(2, untilMillis);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        RunRecord record;
        std::string why;
        // One unreadable record ends the export with false, after the earlier ones have already
        // been handed to the callback.
        if (!RecordFromJson(s.Text(1), record, &why)) return Fail("the stored record " + s.Text(0) + " cannot be read: " + why);
        // A callback that returns false ends the export early, and this counts as success: the
        // caller wanted no more, nothing failed.
        if (!each(record)) return true;
    }
    if (rc != SQLITE_DONE) return Fail("the runs cannot be read: " + db_.ErrorMessage());
    return true;
}

// Works from the columns alone and reads no JSON. When the query cannot start, the caller gets the
// summary of a day without runs; when it breaks off, the summary covers the rows read so far.
// last_error_ is set in both cases.
DaySummary ResultsStore::Summary(const std::string& day) {
    std::vector<SummaryRun> runs;
    if (!Usable()) return Fail(opened_), SummarizeDay(day, {});
    SqliteStatement s;
    if (s.Prepare(db_, "SELECT serial, start_ms, outcome, first_failure_phase FROM runs WHERE day=?") != SQLITE_OK)
        return Fail("the day cannot be read: " + db_.ErrorMessage()), SummarizeDay(day, {});
    s.Bind(1, day);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        runs.push_back({s.Text(0), s.Int(1), OutcomeFromName(s.Text(2)).value_or(Outcome::Error), s.Text(3)});
    if (rc != SQLITE_DONE) Fail("the day cannot be read: " + db_.ErrorMessage());
    return SummarizeDay(day, std::move(runs));
}

// The serial is the primary key, so one report is kept for each unit: a newer one replaces the
// older one whole, with its time and its attempts.
bool ResultsStore::KeepPendingReport(const PendingReport& r) {
    if (!Usable() || options_.readOnly) return Fail("the report could not be kept: " + (opened_.empty() ? std::string("the results store was opened for reading") : opened_));
    SqliteStatement s;
    if (s.Prepare(db_, "INSERT OR REPLACE INTO pending_reports (serial, mac, uuid, cloud_id, model, sim, iccid, "
                       "template, record_id, result, reason, kept_ms, attempts) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)") !=
        SQLITE_OK)
        return Fail("the report could not be kept: " + db_.ErrorMessage());
    int i = 0;
    // The order must match the column list above: eleven texts, then kept_ms as parameter 12 and
    // attempts as 13. The same order is used for reading in PendingReports.
    for (const std::string* text : {&r.serial, &r.mac, &r.uuid, &r.cloudId, &r.model, &r.sim, &r.iccid,
                                    &r.templateName, &r.recordId, &r.result, &r.reason})
        s.Bind(++i, *text);
    s.Bind(++i, r.keptMillis);
    s.Bind(++i, static_cast<int64_t>(r.attempts));
    if (s.Step() != SQLITE_DONE) return Fail(WriteFailure());
    return true;
}

// Oldest report first, with the serial deciding between equal times so that the order is stable.
// If reading breaks off, the reports read so far are returned and last_error_ is set.
std::vector<PendingReport> ResultsStore::PendingReports() {
    std::vector<PendingReport> kept;
    if (!Usable()) return Fail(opened_), kept;
    SqliteStatement s;
    if (s.Prepare(db_, "SELECT serial, mac, uuid, cloud_id, model, sim, iccid, template, record_id, result, reason, "
                       "kept_ms, attempts FROM pending_reports ORDER BY kept_ms, serial") != SQLITE_OK)
        return Fail("the kept reports cannot be read: " + db_.ErrorMessage()), kept;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        PendingReport r;
        int i = 0;
        for (std::string* text : {&r.serial, &r.mac, &r.uuid, &r.cloudId, &r.model, &r.sim, &r.iccid,
                                  &r.templateName, &r.recordId, &r.result, &r.reason})
            *text = s.Text(i++);
        r.keptMillis = s.Int(i++);
        r.attempts = static_cast<int>(s.Int(i));
        kept.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) Fail("the kept reports cannot be read: " + db_.ErrorMessage());
    return kept;
}

// A serial with no kept report is no error: the statement deletes nothing, ends normally, and the
// result is true.
bool ResultsStore::DropPendingReport(const std::string& serial) {
    if (!Usable() || options_.readOnly) return Fail("the kept report cannot be removed: the results store is not writable");
    SqliteStatement s;
    if (s.Prepare(db_, "DELETE FROM pending_reports WHERE serial=?") != SQLITE_OK) return Fail(db_.ErrorMessage());
    s.Bind(1, serial);
    if (s.Step() != SQLITE_DONE) return Fail(WriteFailure());
    return true;
}

// Adds one to the attempts and keeps the newest reason only. kept_ms is left alone, so the report
// holds its place in PendingReports. An unknown serial changes nothing and still gives true.
bool ResultsStore::NotePendingAttempt(const std::string& serial, const std::string& reason) {
    if (!Usable() || options_.readOnly) return Fail("the kept report cannot be updated: the results store is not writable");
    SqliteStatement s;
    if (s.Prepare(db_, "UPDATE pending_reports SET attempts=attempts+1, reason=? WHERE serial=?") != SQLITE_OK)
        return Fail(db_.ErrorMessage());
    s.Bind(1, reason);
    s.Bind(2, serial);
    if (s.Step() != SQLITE_DONE) return Fail(WriteFailure());
    return true;
}

// Returns the runs in the order of their latest queued change. A run is listed once, in its
// present state, however often it changed: if its start (8) was not shipped before its end (9),
// only 9 appears.
bool ResultsStore::NextToShip(int limit, std::vector<ShipItem>* items) {
    items->clear();
    if (!Usable()) return Fail(opened_);
    SqliteStatement s;
    // The condition is the partial index's, so only the queued runs are visited.
    if (s.Prepare(db_, "SELECT record_id, ship_seq, day, record_json FROM runs WHERE ship_seq > shipped_seq "
                       "ORDER BY ship_seq LIMIT ?") != SQLITE_OK)
        return Fail("the runs for the line store cannot be read: " + db_.ErrorMessage());
    s.Bind(1, static_cast<int64_t>(limit));
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) items->push_back({s.Text(0), s.Int(1), s.Text(2), s.Text(3)});
    if (rc != SQLITE_DONE) {
        // A partial batch is dropped, so after a failure the caller has no items to send.
        items->clear();
        return Fail("the runs for the line store cannot be read: " + db_.ErrorMessage());
    }
    return true;
}

// To be called once the line store has committed the items, because a marked run leaves the queue.
// All marks go in together; if one fails, none is kept and the runs come up again in NextToShip.
bool ResultsStore::MarkShipped(const std::vector<ShipItem>& items) {
    if (!Usable() || options_.readOnly) return Fail("the shipped runs cannot be marked: the results store is not writable");
    Transaction tx(db_);
    if (!tx.Began()) return Fail(WriteFailure());
    SqliteStatement s;
    // Stores the number that was sent, not the present ship_seq. If a run was read at 8 and ended
    // meanwhile with 9, shipped_seq becomes 8 and the run stays queued. max() keeps a late call
    // with an older item from lowering the mark.
    if (s.Prepare(db_, "UPDATE runs SET shipped_seq = max(shipped_seq, ?) WHERE record_id = ?") != SQLITE_OK)
        return Fail(WriteFailure());
    for (const ShipItem& item : items) {
        StatementUse use(s);
        use->Bind(1, item.seq);
        use->Bind(2, item.recordId);
        if (use->Step() != SQLITE_DONE) return Fail(WriteFailure());
    }
    if (!tx.Commit()) return Fail(WriteFailure());
    return true;
}

// nullopt means the queue could not be read, which is different from 0, an empty queue.
std::optional<int64_t> ResultsStore::ShipQueueLength() {
    if (!Usable()) return Fail(opened_), std::nullopt;
    const std::optional<int64_t> n = db_.QueryInt("SELECT count(*) FROM runs WHERE ship_seq > shipped_seq");
    if (!n) Fail("the line-store queue cannot be read: " + db_.ErrorMessage());
    return n;
}

bool ResultsStore::SaveShipStatus(const ShipStatus& status) {
    if (!Usable() || options_.readOnly) return Fail("the line-store status cannot be kept: the results store is not writable");
    SqliteStatement s;
    // The table holds a single row, with id fixed to 1 by its CHECK. The whole row is replaced, so
    // the caller must pass every field, also those that did not change.
    if (s.Prepare(db_, "INSERT OR REPLACE INTO ship_status (id, server, last_error, last_error_ms, last_shipped_ms) "
                       "VALUES (1, ?, ?, ?, ?)") != SQLITE_OK)
        return Fail(WriteFailure());
    s.Bind(1, status.server);
    s.Bind(2, status.lastError);
    s.Bind(3, status.lastErrorMillis);
    s.Bind(4, status.lastShippedMillis);
    if (s.Step() != SQLITE_DONE) return Fail(WriteFailure());
    return true;
}

// nullopt stands both for a status that was never saved and for a failed read, and last_error_ is
// not set in either case.
std::optional<ShipStatus> ResultsStore::LoadShipStatus() {
    if (!Usable()) return std::nullopt;
    SqliteStatement s;
    if (s.Prepare(db_, "SELECT server, last_error, last_error_ms, last_shipped_ms FROM ship_status WHERE id = 1") !=
            SQLITE_OK ||
        s.Step() != SQLITE_ROW)
        return std::nullopt;
    return ShipStatus{s.Text(0), s.Text(1), s.Int(2), s.Int(3)};
}

// A store that is not usable and a failed query both give 0, without a message.
int64_t ResultsStore::TotalRuns() {
    if (!Usable()) return 0;
    return db_.QueryInt("SELECT count(*) FROM runs").value_or(0);
}

void ResultsStore::SetMaxPagesForTesting(int pages) {
    db_.QueryInt("PRAGMA max_page_count=" + std::to_string(pages));
}

}  // namespace velmora
