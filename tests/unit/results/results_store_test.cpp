// The results store on disk: what a write keeps, replacing a run, runs left RUNNING by a killed
// station, counting earlier runs, the queries of the reports, and files that cannot be used.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/workspace.h"
#include "results/results_store.h"
#include "sample_record.h"
#include "temp_dir.h"

// The filters and options are written with designated initializers, naming only what a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::SmallRecord;
using testing::TempDir;
using testing::TypicalRecord;

// A connection of the test's own, as another program (or the sqlite3 tool) would have it.
struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~RawDb() { sqlite3_close(db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    int Exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    std::string Text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            out = t ? reinterpret_cast<const char*>(t) : "<null>";
        }
        sqlite3_finalize(s);
        return out;
    }
};

class StoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir / "Results/results.sqlite";
    ResultsStore::Options quick{.busyTimeoutMs = 50};
};

TEST_F(StoreTest, AWrittenRunReadsBackWithItsMeasurementRows) {
    ResultsStore store(path, quick);
    ASSERT_TRUE(store.Usable()) << store.Opened();
    EXPECT_EQ(store.Opened(), "");
    const RunRecord r = SmallRecord();
    ASSERT_TRUE(store.Write(r)) << store.LastError();

    FindResult found = store.Find(r.recordId);
    ASSERT_TRUE(found.record) << found.error;
    EXPECT_EQ(RecordToJson(*found.record), RecordToJson(r));

    RawDb raw(path);
    EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.Text("PRAGMA user_version"), std::to_string(ResultsSchemaVersion()));
    EXPECT_EQ(raw.Text("SELECT serial || '|' || template || '|' || day || '|' || outcome || '|' || attempt || '|' || "
                       "first_failure_phase || '|' || end_ms FROM runs"),
              r.serial + "|" + r.templateName + "|" + r.Day() + "|FAIL|2|wifi|" + std::to_string(r.endTimeMillis));
    EXPECT_EQ(raw.Text("SELECT count(*) FROM measurements WHERE record_id='" + r.recordId + "'"), "4");
    EXPECT_EQ(raw.Text("SELECT typeof(value_num) || typeof(value_text) || typeof(low) || typeof(high) || comparison "
                       "FROM measurements WHERE name='firmware.version'"),
              "nulltexttextnullEQ");
    EXPECT_EQ(raw.Text("SELECT value_num || ' ' || low || ' ' || outcome || ' ' || counted FROM measurements "
                       "WHERE name='wifi.link_quality'"),
              "41.5 50.0 FAIL 1");
}

TEST_F(StoreTest, WritingTheSameRunAgainReplacesItAndItsMeasurements) {
    ResultsStore store(path, quick);
    RunRecord r = SmallRecord();
    r.outcome = Outcome::Running;
    r.endTimeMillis = 0;
    r.firstFailure.reset();
    ASSERT_TRUE(store.Write(r));
    r.outcome = Outcome::Pass;
    r.endTimeMillis = r.startTimeMillis + 9000;
    r.phases[2].measurements.pop_back();
    r.phases[2].measurements[0].value = RecordValue::Number(77);
    ASSERT_TRUE(store.Write(r)) << store.LastError();

    EXPECT_EQ(store.TotalRuns(), 1);
    RawDb raw(path);
    EXPECT_EQ(raw.Text("SELECT count(*) FROM measurements"), "3");
    EXPECT_EQ(raw.Text("SELECT value_num FROM measurements WHERE name='wifi.link_quality'"), "77.0");
    EXPECT_EQ(raw.Text("SELECT outcome || ' ' || end_ms || ' ' || ifnull(first_failure_phase, '-') FROM runs"),
              "PASS " + std::to_string(r.endTimeMillis) + " -");
    EXPECT_EQ(store.Find(r.recordId).record->outcome, Outcome::Pass);
}

TEST_F(StoreTest, RunsLeftRunningAreMarkedAbortedAtTheLastTimeTheyKnew) {
    RunRecord killed = SmallRecord("aaaaaaaa-0000-4000-8000-000000000001", "KILLED1");
    killed.outcome = Outcome::Running;
    killed.endTimeMillis = 0;
    killed.cycleMs = 0;
    killed.phases[2].endTimeMillis = 0;  // the phase was still running
    killed.lines.push_back({"plain", "WiFi", "查询中", killed.startTimeMillis + 6200});
    const RunRecord done = SmallRecord("bbbbbbbb-0000-4000-8000-000000000002", "DONE1");
    {
        ResultsStore store(path, quick);
        ASSERT_TRUE(store.Write(killed));
        ASSERT_TRUE(store.Write(done));
        EXPECT_EQ(store.AbortedAtOpen(), 0);
    }
    {
        ResultsStore reader(path, {.busyTimeoutMs = 50, .readOnly = true});  // the reports change nothing
        EXPECT_EQ(reader.AbortedAtOpen(), 0);
        EXPECT_EQ(reader.Find(killed.recordId).record->outcome, Outcome::Running);
    }
    ResultsStore store(path, quick);
    EXPECT_EQ(store.AbortedAtOpen(), 1);
    EXPECT_EQ(store.Opened(), "");
    const RunRecord r = *store.Find(killed.recordId).record;
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    EXPECT_EQ(r.endTimeMillis, killed.startTimeMillis + 6200);
    EXPECT_EQ(r.cycleMs, 6200);
    const std::vector<RunRow> rows = store.List({.serial = "KILLED1"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, Outcome::Aborted);
    EXPECT_EQ(rows[0].endTimeMillis, killed.startTimeMillis + 6200);
    EXPECT_EQ(RecordToJson(*store.Find(done.recordId).record), RecordToJson(done));
    ResultsStore again(path, quick);
    EXPECT_EQ(again.AbortedAtOpen(), 0);
}

// Reports that did not reach the factory server are kept, one a serial (the newest), until they
// are dropped; a command beside a running station opens without touching its RUNNING run.
TEST_F(StoreTest, PendingReportsAreKeptOneASerialUntilDropped) {
    RunRecord running = SmallRecord("cccccccc-0000-4000-8000-000000000003", "RUN1");
    running.outcome = Outcome::Running;
    running.endTimeMillis = 0;
    PendingReport first{"SN1", "m1", "u1", "VLM1", "X1", "8986", "8986,8987", "T31", "rec-1", "失败[000000004]",
                        "网络异常", 1000, 0};
    PendingReport second = first;
    second.serial = "SN2";
    second.keptMillis = 2000;
    {
        ResultsStore station(path, quick);
        ASSERT_TRUE(station.Write(running));
        ASSERT_TRUE(station.KeepPendingReport(second));
        ASSERT_TRUE(station.KeepPendingReport(first));
        first.reason = "经销商登录失败[账号或密码错误]";
        first.result = "失败[100000003]";
        ASSERT_TRUE(station.KeepPendingReport(first)) << station.LastError();  // replaces SN1's
    }
    ResultsStore beside(path, {.busyTimeoutMs = 50, .recover = false});
    ASSERT_TRUE(beside.Usable()) << beside.Opened();
    EXPECT_EQ(beside.AbortedAtOpen(), 0);
    EXPECT_EQ(beside.Find(running.recordId).record->outcome, Outcome::Running);
    std::vector<PendingReport> kept = beside.PendingReports();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].serial, "SN1");  // oldest first
    EXPECT_EQ(kept[0].result, "失败[100000003]");
    EXPECT_EQ(kept[0].reason, "经销商登录失败[账号或密码错误]");
    EXPECT_EQ(kept[0].iccid, "8986,8987");
    EXPECT_EQ(kept[0].sim, "8986");
    EXPECT_EQ(kept[0].templateName, "T31");
    EXPECT_EQ(kept[0].recordId, "rec-1");
    EXPECT_EQ(kept[1].serial, "SN2");
    ASSERT_TRUE(beside.NotePendingAttempt("SN2", "网络异常"));
    ASSERT_TRUE(beside.DropPendingReport("SN1"));
    kept = beside.PendingReports();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].serial, "SN2");
    EXPECT_EQ(kept[0].attempts, 1);
    // A reader keeps nothing.
    ResultsStore reader(path, {.busyTimeoutMs = 50, .readOnly = true});
    EXPECT_FALSE(reader.KeepPendingReport(first));
    EXPECT_EQ(reader.PendingReports().size(), 1u);
}

// A store of the first layout (runs and measurements only) keeps its runs and gains the table
// of kept reports when the station opens it.
TEST_F(StoreTest, AStoreOfTheFirstLayoutIsMigratedAndKeepsItsRuns) {
    const RunRecord r = SmallRecord();
    {
        ResultsStore store(path, quick);
        ASSERT_TRUE(store.Write(r));
    }
    {
        RawDb raw(path);
        // The first layout: no kept reports, no line-store queue.
        ASSERT_EQ(raw.Exec("DROP TABLE pending_reports; DROP TABLE ship_status; DROP INDEX runs_to_ship; "
                           "DROP INDEX runs_by_ship_seq; ALTER TABLE runs DROP COLUMN ship_seq; "
                           "ALTER TABLE runs DROP COLUMN shipped_seq; PRAGMA user_version=1"),
                  SQLITE_OK);
    }
    {
        ResultsStore reader(path, {.busyTimeoutMs = 50, .readOnly = true});
        EXPECT_TRUE(reader.Usable()) << reader.Opened();  // an older layout reads as it is
        EXPECT_TRUE(reader.Find(r.recordId).record);
    }
    ResultsStore store(path, quick);
    ASSERT_TRUE(store.Usable()) << store.Opened();
    EXPECT_EQ(store.Opened(), "");
    EXPECT_EQ(RecordToJson(*store.Find(r.recordId).record), RecordToJson(r));
    EXPECT_TRUE(store.PendingReports().empty());
    EXPECT_TRUE(store.KeepPendingReport({"SN1", "m", "u", "VLM1", "X1", "", "", "T", "r", "", "why", 1, 0}));
    RawDb raw(path);
    EXPECT_EQ(raw.Text("PRAGMA user_version"), std::to_string(ResultsSchemaVersion()));
    EXPECT_EQ(raw.Text("SELECT count(*) FROM pending_reports"), "1");
    // The runs held before the line store existed wait for it too.
    EXPECT_EQ(store.ShipQueueLength(), 1);
}

TEST_F(StoreTest, CountsTheRunsOfASerialWithATemplate) {
    ResultsStore store(path, quick);
    struct Run {
        const char* id;
        const char* serial;
        const char* tmpl;
    } runs[] = {{"r1", "S1", "A"}, {"r2", "S1", "A"}, {"r3", "S1", "B"}, {"r4", "S2", "A"}};
    for (const Run& run : runs) {
        RunRecord r = SmallRecord(run.id, run.serial);
        r.templateName = run.tmpl;
        ASSERT_TRUE(store.Write(r));
    }
    ASSERT_TRUE(store.Write(SmallRecord("r1", "S1")));  // rewritten, not counted twice
    struct Case {
        const char* serial;
        const char* tmpl;
        int runs;
    } cases[] = {{"S1", "A", 1}, {"S1", "B", 1}, {"S2", "A", 1}, {"S3", "A", 0}, {"S1", "X1_标准", 1}};
    // r1 was rewritten with the sample's own template.
    for (const Case& c : cases) EXPECT_EQ(store.CountRuns(c.serial, c.tmpl), c.runs) << c.serial << " " << c.tmpl;
}

TEST_F(StoreTest, ListFindAndExportAnswerTheReportsQueries) {
    ResultsStore store(path, quick);
    const int64_t day1 = SmallRecord().startTimeMillis;
    const int64_t day2 = day1 + 24 * 3600 * 1000;
    struct Run {
        const char* id;
        const char* serial;
        int64_t start;
        Outcome outcome;
        const char* tmpl;
    } runs[] = {
        {"c0000000-0000-4000-8000-000000000003", "S1", day1 + 3000, Outcome::Pass, "A"},
        {"a0000000-0000-4000-8000-000000000001", "S1", day1 + 1000, Outcome::Fail, "A"},
        {"a1000000-0000-4000-8000-000000000002", "S2", day1 + 2000, Outcome::Pass, "B"},
        {"d0000000-0000-4000-8000-000000000004", "S1", day2, Outcome::Fail, "A"},
    };
    for (const Run& run : runs) {
        RunRecord r = SmallRecord(run.id, run.serial, run.start);
        r.outcome = run.outcome;
        r.templateName = run.tmpl;
        ASSERT_TRUE(store.Write(r));
    }
    auto ids = [](const std::vector<RunRow>& rows) {
        std::string s;
        for (const RunRow& r : rows) s += r.recordId.substr(0, 2) + " ";
        return s;
    };
    const std::string d1 = SmallRecord().Day();
    struct Case {
        RunFilter filter;
        const char* ids;
    } cases[] = {
        {{}, "a0 a1 c0 d0 "},
        {{.day = d1}, "a0 a1 c0 "},
        {{.serial = "S1"}, "a0 c0 d0 "},
        {{.outcome = Outcome::Fail}, "a0 d0 "},
        {{.templateName = "B"}, "a1 "},
        {{.day = d1, .serial = "S1", .outcome = Outcome::Pass}, "c0 "},
        {{.limit = 2}, "c0 d0 "},  // the most recent two, oldest first
        {{.serial = "nobody"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(store.List(c.filter)), c.ids) << c.ids;

    struct Lookup {
        const char* key;
        const char* id;  // "" when not found
        const char* error;
    } lookups[] = {
        {"a0000000-0000-4000-8000-000000000001", "a0", ""},
        {"S1", "d0", ""},  // a serial: its latest run
        {"c0", "c0", ""},
        {"A1000", "a1", ""},  // a prefix in capitals
        {"a", "", "more than one run"},
        {"zz", "", "no run with the id or serial number zz"},
    };
    for (const Lookup& l : lookups) {
        const FindResult f = store.Find(l.key);
        EXPECT_EQ(f.record ? f.record->recordId.substr(0, 2) : "", l.id) << l.key;
        EXPECT_NE(f.error.find(l.error), std::string::npos) << l.key << ": " << f.error;
    }

    std::string exported;
    ASSERT_TRUE(store.Export(day1 + 1000, day2, [&](const RunRecord& r) {
        exported += r.recordId.substr(0, 2) + " ";
        return true;
    }));
    EXPECT_EQ(exported, "a0 a1 c0 ");  // since inclusive, until exclusive, in start order
    exported.clear();
    ASSERT_TRUE(store.Export(0, INT64_MAX, [&](const RunRecord& r) {
        exported += r.recordId.substr(0, 2) + " ";
        return exported.size() < 6;
    }));
    EXPECT_EQ(exported, "a0 a1 ");  // stopped by the reader
}

TEST_F(StoreTest, SummaryCountsTheRunsOfOneDay) {
    ResultsStore store(path, quick);
    const int64_t t = SmallRecord().startTimeMillis;
    struct Run {
        const char* id;
        const char* serial;
        int64_t start;
        Outcome outcome;
        const char* failed_phase;
    } runs[] = {
        {"r1", "S1", t + 1, Outcome::Fail, "wifi"}, {"r2", "S1", t + 2, Outcome::Pass, nullptr},
        {"r3", "S2", t + 3, Outcome::Pass, nullptr}, {"r4", "S3", t + 4, Outcome::Running, nullptr},
        {"r5", "S4", t + 86400000, Outcome::Fail, "sd"},  // the next day
    };
    for (const Run& run : runs) {
        RunRecord r = SmallRecord(run.id, run.serial, run.start);
        r.outcome = run.outcome;
        r.firstFailure.reset();
        if (run.failed_phase) r.firstFailure = FailureRef{run.failed_phase, "", ""};
        ASSERT_TRUE(store.Write(r));
    }
    const DaySummary s = store.Summary(SmallRecord().Day());
    EXPECT_EQ(s.runs, 3);
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(s.units, 2);
    EXPECT_EQ(s.passed, 2);
    EXPECT_EQ(s.failed, 1);
    EXPECT_DOUBLE_EQ(s.firstPassYield, 0.5);
    EXPECT_DOUBLE_EQ(s.lastPassYield, 1.0);
    EXPECT_EQ(s.retests, 1);
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_EQ(s.failures[0].phase, "wifi");
}

// A file the station cannot use is moved aside whole and a new store started.
TEST_F(StoreTest, AnUnusableFileIsMovedAsideAndANewStoreStarted) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> spoil;
        const char* says;
    } cases[] = {
        {"garbage", [&](const std::string& p) { dir.Put(fs::relative(p, dir.path()), std::string(8192, 'x')); },
         "is damaged"},
        {"truncated",
         [&](const std::string& p) {
             {
                 ResultsStore store(p, quick);
                 for (int i = 0; i < 40; ++i)
                     store.Write(TypicalRecord("t" + std::to_string(i), "S", 1741140900000 + i));
             }
             fs::resize_file(p, fs::file_size(p) / 2);
         },
         "is damaged"},
        {"newer",
         [&](const std::string& p) {
             { ResultsStore store(p, quick); store.Write(SmallRecord()); }
             RawDb(p).Exec("PRAGMA user_version=99");
         },
         "was written by a newer station program (layout version 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir / (std::string(c.name) + "/results.sqlite");
        fs::create_directories(fs::path(p).parent_path());
        c.spoil(p);
        const auto before = fs::file_size(p);
        ResultsStore store(p, quick);
        EXPECT_TRUE(store.Usable());
        EXPECT_NE(store.Opened().find(c.says), std::string::npos) << store.Opened();
        ASSERT_NE(store.MovedAsideTo(), "");
        EXPECT_NE(store.Opened().find("moved to " + store.MovedAsideTo()), std::string::npos) << store.Opened();
        EXPECT_NE(store.MovedAsideTo().find("results.sqlite.broken-"), std::string::npos);
        EXPECT_EQ(fs::file_size(store.MovedAsideTo()), before);  // nothing lost
        EXPECT_EQ(store.TotalRuns(), 0);
        EXPECT_TRUE(store.Write(SmallRecord())) << store.LastError();
    }
    // The newer file still holds its run, under a name the sqlite3 tool opens with its journal.
    int asides = 0;
    for (const auto& entry : fs::directory_iterator(dir / "newer")) {
        const std::string name = entry.path().filename().string();
        if (name.find(".broken-") == std::string::npos || name.ends_with("-wal") || name.ends_with("-shm")) continue;
        ++asides;
        EXPECT_EQ(RawDb(entry.path().string()).Text("SELECT count(*) FROM runs"), "1");
    }
    EXPECT_EQ(asides, 1);
}

TEST_F(StoreTest, AFileHeldByAnotherProgramIsMovedAsideWithItsJournal) {
    { ResultsStore store(path, quick); ASSERT_TRUE(store.Write(SmallRecord())); }
    RawDb other(path);
    ASSERT_EQ(other.Exec("PRAGMA journal_mode=WAL; BEGIN IMMEDIATE; "
                         "UPDATE runs SET attempt=attempt+1"), SQLITE_OK);
    ASSERT_TRUE(fs::exists(path + "-wal"));
    ResultsStore store(path, quick);
    EXPECT_NE(store.Opened().find("is held by another program"), std::string::npos) << store.Opened();
    EXPECT_TRUE(fs::exists(store.MovedAsideTo()));
    EXPECT_TRUE(fs::exists(store.MovedAsideTo() + "-wal"));
    EXPECT_TRUE(store.Write(SmallRecord()));
    EXPECT_EQ(other.Exec("COMMIT"), SQLITE_OK);  // the other program keeps its file
}

TEST_F(StoreTest, AReportOnADamagedFileSaysSoAndMovesNothing) {
    dir.Put("Results/results.sqlite", "this is not a database, it is a shopping list.........");
    ResultsStore reader(path, {.busyTimeoutMs = 50, .readOnly = true});
    EXPECT_FALSE(reader.Usable());
    EXPECT_NE(reader.Opened().find("is damaged"), std::string::npos) << reader.Opened();
    EXPECT_NE(reader.Opened().find("sets it aside when it next starts"), std::string::npos);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(reader.MovedAsideTo(), "");
}

TEST_F(StoreTest, AWriteThatFindsTheDiskFullFailsWithTheReasonAndKeepsWhatWasThere) {
    ResultsStore store(path, quick);
    ASSERT_TRUE(store.Write(SmallRecord()));
    store.SetMaxPagesForTesting(1);  // never below the pages in use: the file may not grow
    RunRecord big = TypicalRecord("big", "S9", 1741140900000, 10, 20, 600);
    EXPECT_FALSE(store.Write(big));
    EXPECT_EQ(store.LastError().rfind("the run record could not be kept: disk full (", 0), 0u) << store.LastError();
    EXPECT_EQ(store.TotalRuns(), 1);
    EXPECT_EQ(store.CountRuns("S9", big.templateName), 0);  // the failed write left nothing half-done
}

TEST_F(StoreTest, TheStoreLivesInTheWorkspaceResultsFolder) {
    Workspace ws = Workspace::At(dir.path() + "/");
    EXPECT_EQ(ResultsStorePath(ws), dir.path() + "/Results/results.sqlite");
    ResultsStore store(ResultsStorePath(ws), quick);
    EXPECT_TRUE(store.Usable());
    EXPECT_TRUE(fs::is_directory(dir / "Results"));
}

}  // namespace
}  // namespace velmora
