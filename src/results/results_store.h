#pragma once
// ResultsStore: the station's own run records, in SQLite (WAL) at <workspace>/Results/
// results.sqlite. One row a run (its few columns for the queries, and the whole record as
// JSON), one row a measurement (for distributions). Opening never loses what is there: a file
// that is damaged, locked by another program or of a newer layout is moved aside as
// results.sqlite.broken-<YYYYmmdd-HHMMSS> (with its -wal and -shm) and a new store started;
// Opened() then says so for the operator.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "results/result_sink.h"
#include "results/results_summary.h"
#include "results/run_record.h"
#include "results/sqlite_db.h"

namespace velmora {

struct Workspace;

// <workspace>/Results/results.sqlite
std::string ResultsStorePath(const Workspace& ws);

// The layout version this program writes (PRAGMA user_version).
int ResultsSchemaVersion();

// A run as the list shows it.
struct RunRow {
    std::string recordId;
    std::string stationId;
    std::string templateName;
    std::string serial;
    std::string day;
    int64_t startTimeMillis = 0;
    int64_t endTimeMillis = 0;
    Outcome outcome = Outcome::Running;
    int attempt = 1;
    std::string firstFailurePhase;
};

struct RunFilter {
    std::string day;  // "YYYY-MM-DD"; empty: every day
    std::string serial;
    std::optional<Outcome> outcome;
    std::string templateName;
    int limit = 0;  // the most recent `limit` runs; 0: all
};

// What Find() found: the record, or why none.
struct FindResult {
    std::optional<RunRecord> record;
    std::string error;  // "no run with id or serial X", "the id prefix 3f fits 4 runs: ..."
};

// A change of a run waiting for the line store, with the record as it is now.
struct ShipItem {
    std::string recordId;
    int64_t seq = 0;  // the change's number: the line store keeps the highest it was sent
    std::string day;  // the run's local day, as the station groups it
    std::string json;
};

// What the sender last saw of the line store, kept in the store for `velmora results status`.
struct ShipStatus {
    std::string server;     // the address, never with a password
    std::string lastError;  // empty when the last attempt succeeded
    int64_t lastErrorMillis = 0;
    int64_t lastShippedMillis = 0;
};

class ResultsStore : public ResultSink {
public:
    struct Options {
        int busyTimeoutMs = 2000;    // how long another writer may hold the file at open
        bool checkIntegrity = true;  // PRAGMA quick_check at open
        bool readOnly = false;       // for the reports: nothing is created, recovered or moved
        // Only the station recovers: it marks runs left RUNNING as ABORTED and moves a store it
        // cannot use aside. A command that writes beside a running station (the re-sending of
        // kept reports, a label reprint) opens without recovering and leaves a store it cannot
        // use as it is: the open just fails.
        bool recover = true;
    };

    // Opens the store at `path`, creating the folder and the file when missing. Runs left
    // RUNNING (the station was killed) are marked ABORTED, unless read-only.
    explicit ResultsStore(std::string path);
    ResultsStore(std::string path, Options options);
    ~ResultsStore() override = default;
    ResultsStore(const ResultsStore&) = delete;
    ResultsStore& operator=(const ResultsStore&) = delete;

    // False when no store could be opened at all (then Write fails and LastError says why).
    bool Usable() const { return db_.IsOpen(); }
    // What the operator should read after the open: empty when the file opened as it was;
    // otherwise what was wrong, where the old file went, and that a new store was started.
    const std::string& Opened() const { return opened_; }
    // Where the damaged file was moved; empty when nothing was moved.
    const std::string& MovedAsideTo() const { return moved_to_; }
    // How many runs found RUNNING were marked ABORTED at the open.
    int AbortedAtOpen() const { return aborted_at_open_; }
    const std::string& path() const { return path_; }

    // ResultSink
    bool Write(const RunRecord& record) override;
    int CountRuns(const std::string& serial, const std::string& templateName) override;
    std::string LastError() const override { return last_error_; }
    bool KeepPendingReport(const PendingReport& report) override;
    std::vector<PendingReport> PendingReports() override;
    bool DropPendingReport(const std::string& serial) override;
    // A send of the kept report failed again: one more attempt, and why.
    bool NotePendingAttempt(const std::string& serial, const std::string& reason);

    // Runs in the order they started (the most recent `limit` when limited).
    std::vector<RunRow> List(const RunFilter& filter);
    // The run with this record id, else the latest run of this serial, else the run whose id
    // starts with `key` (when only one does).
    FindResult Find(const std::string& key);
    // Every record that started in [since, until), in start order, one at a time; `each`
    // returns false to stop. False when the store could not be read (LastError says why).
    bool Export(int64_t sinceMillis, int64_t untilMillis, const std::function<bool(const RunRecord&)>& each);
    DaySummary Summary(const std::string& day);
    // Every run held.
    int64_t TotalRuns();

    // The line-store queue. The sender reads and marks it on a connection of its own.
    // The oldest `limit` changes the line store has not committed, oldest first. False when the
    // store could not be read (LastError says why).
    bool NextToShip(int limit, std::vector<ShipItem>* items);
    // The line store committed these changes. A run changed again since stays queued. False
    // when the mark could not be kept: the changes are sent again, and the line store ignores
    // what it already has.
    bool MarkShipped(const std::vector<ShipItem>& items);
    // How many runs wait for the line store; nullopt when the store cannot say (LastError).
    std::optional<int64_t> ShipQueueLength();
    bool SaveShipStatus(const ShipStatus& status);
    // Nothing when no sender has written one yet (or the store cannot be read).
    std::optional<ShipStatus> LoadShipStatus();

    // Tests of a full disk: the file may grow to `pages` pages at most.
    void SetMaxPagesForTesting(int pages);

private:
    // Why an open failed; kNone when it succeeded.
    enum class Fault { kNone, kDamaged, kLocked, kNewer, kOther };
    Fault OpenFile(std::string* why);
    Fault Migrate(std::string* why);
    int MarkRunningAborted();
    bool Prepare();
    void MoveAside(const std::string& why);
    bool Fail(const std::string& what);
    std::string WriteFailure() const;

    std::string path_;
    Options options_;
    SqliteDb db_;
    std::string opened_;
    std::string moved_to_;
    std::string last_error_;
    int aborted_at_open_ = 0;

    SqliteStatement upsert_run_;
    SqliteStatement delete_measurements_;
    SqliteStatement insert_measurement_;
    SqliteStatement count_runs_;
};

}  // namespace velmora
