// The sender and the line store against a real PostgreSQL: what arrives and how it reads in
// SQL, a crash between the server's commit and the local mark, the server stopped and started
// in the middle of the queue, schemas older and newer than the program's, and passwords.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pg_database_test.h"
#include "results/line/line_shipper.h"
#include "results/line/line_store.h"
#include "results/results_store.h"
#include "sample_record.h"
#include "temp_dir.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::PgCluster;
using testing::SmallRecord;
using testing::TempDir;
using testing::TypicalRecord;

// A condition of a real peer, looked at every 20 ms for at most `limit`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The steady clock keeps the limit right when the wall clock is set during the test. The
    // condition is tried before the limit is looked at, so it runs at least once even with a limit
    // of zero, and a slow condition such as an SQL query can overrun the limit by its own time.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Pads the number to the twelve digits of a UUID's last group, so Id(12) ends in 000000000012. The
// ids are fixed, which lets the SQL of a test name the row it wants.
std::string Id(int n) { return "00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n); }

// Every test starts with an empty line store of its own database.
class LineStoreTest : public testing::PgDatabaseTest {
protected:

    // Builds a sender on the same SQLite file that `store` writes. An empty password stands for
    // the cluster's own, so the case of no password at all cannot be tried through this helper and
    // goes to LineStore::Connect directly.
    std::unique_ptr<LineShipper> Shipper(bool migrate = true, LockedSecret password = {}) {
        ShipperOptions o;
        o.storePath = store_path;
        o.url = url;
        o.password = password.empty() ? cluster->password() : password;
        o.migrate = migrate;
        o.batch = 7;  // several batches for a handful of runs
        o.poll = 50ms;
        // The pauses between attempts stay between 50 and 200 ms, so a test that brings the server
        // back sees the next attempt well within its wait.
        o.firstRetry = 50ms;
        o.longestRetry = 200ms;
        return std::make_unique<LineShipper>(std::move(o));
    }
    // A connection of the test's own, to drive single steps that the sender would otherwise take
    // by itself. A failure is reported here with its text and the null pointer still returned,
    // because a gtest ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<LineStore> Connect() {
        std::string error;
        std::unique_ptr<LineStore> server = LineStore::Connect(url, cluster->password(), &error);
        EXPECT_TRUE(server) << error;
        return server;
    }
    // Looks at the database past the code under test. Answers are compared as text, so numbers are
    // expected as strings, and a statement that returns no rows gives an empty one.
    std::string Sql(const std::string& sql) { return cluster->Query(sql, database); }

    TempDir dir;
    // The order of these three members matters: the path needs the directory and the store needs
    // the path. Destruction runs the other way, so the store is closed before the directory object
    // goes.
    std::string store_path = dir / "Results/results.sqlite";
    // The sender and some tests open this file too, so a writer that meets a lock waits up to two
    // seconds instead of failing at once.
    ResultsStore store{store_path, {.busyTimeoutMs = 2000}};
};

TEST_F(LineStoreTest, FinishedAndRunningRunsArriveWithTheirPhasesAndMeasurements) {
    const RunRecord failed = SmallRecord(Id(1), "SN-A", 1741140900000);
    // The last three arguments start with the number of phases and of measurements: 10 phases and
    // 20 measurements here, the 20 being counted in SQL below.
    RunRecord passed = TypicalRecord(Id(2), "SN-B", 1741140960000, 10, 20, 5);
    // The other two runs belong to line-1, so a second station is needed to show that the yield
    // view groups by station.
    passed.stationId = "line-2";
    RunRecord running = SmallRecord(Id(3), "SN-C", 1741141000000);
    running.outcome = Outcome::Running;
    // A run still under way has no end yet, which the record expresses as zero.
    running.endTimeMillis = 0;
    for (const RunRecord& r : {failed, passed, running}) ASSERT_TRUE(store.Write(r));
    auto shipper = Shipper();
    ASSERT_TRUE(shipper->WaitUntilShipped(20s)) << shipper->Status().lastError;

    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.runs"), "3");
    // In PostgreSQL a null in a chain of || makes the whole result null, so one column that did
    // not arrive spoils the entire comparison. The difference of the two times is an interval,
    // here 11.7 seconds.
    EXPECT_EQ(Sql("SELECT serial || ' ' || outcome || ' ' || first_failure_phase || ' ' || template || ' ' || day || ' ' || "
                  "attempt || ' ' || (end_time - start_time) FROM velmora.runs WHERE record_id = '" + Id(1) + "'"),
              "SN-A FAIL wifi X1_标准 " + failed.Day() + " 2 00:00:11.7");
    EXPECT_EQ(Sql("SELECT string_agg(name || ':' || outcome, ',' ORDER BY position) FROM velmora.phases "
                  "WHERE record_id = '" + Id(1) + "'"),
              "login:PASS,sd:PASS,wifi:FAIL");
    // The value 41.5 is below the limit of 50 that GT asks it to exceed, hence FAIL. This
    // measurement has no upper limit, and coalesce turns that null into a dash so that it does not
    // blank the whole line.
    EXPECT_EQ(Sql("SELECT value_num || ' ' || low_num || ' ' || coalesce(high_num::text, '-') || ' ' || comparison || "
                  "' ' || outcome || ' ' || units || ' ' || station_id FROM velmora.measurements "
                  "WHERE name = 'wifi.link_quality'"),
              "41.5 50 - GT FAIL % line-1");
    // Texts have columns of their own beside the numeric ones, and for EQ the expected text stands
    // in the column of the low limit.
    EXPECT_EQ(Sql("SELECT value_text || '|' || low_text || '|' || comparison FROM velmora.measurements "
                  "WHERE name = 'firmware.version'"),
              "X1 V5.2.0|X1 V5.2.0|EQ");
    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.measurements WHERE record_id = '" + Id(2) + "'"), "20");
    EXPECT_EQ(Sql("SELECT record->>'serial' FROM velmora.runs WHERE record_id = '" + Id(2) + "'"), "SN-B");
    EXPECT_EQ(Sql("SELECT serial FROM velmora.running"), "SN-C");
    // The KPI views: one unit per station; line-1's first run failed at the WiFi check.
    EXPECT_EQ(Sql("SELECT string_agg(station_id || ' ' || units || ' ' || first_pass_units || ' ' || first_pass_yield, "
                  "',' ORDER BY station_id) FROM velmora.first_pass_yield"),
              "line-1 1 0 0.0000,line-2 1 1 1.0000");
    EXPECT_EQ(Sql("SELECT phase || ' ' || runs || ' ' || share || ' ' || cumulative FROM velmora.first_failures"),
              "wifi 1 1.0000 1.0000");
    // The queue gets shorter by the local mark, not by the server's commit, so zero shows that
    // both halves of the delivery were done.
    EXPECT_EQ(store.ShipQueueLength(), 0);

    // The running camera ends: its row becomes the finished run, once.
    running.outcome = Outcome::Pass;
    // The record id stays the same, so this write is a newer change of a run already sent. The
    // sender is still alive and has to notice the change by itself.
    running.endTimeMillis = running.startTimeMillis + 9000;
    ASSERT_TRUE(store.Write(running));
    ASSERT_TRUE(WaitFor([&] { return Sql("SELECT outcome FROM velmora.runs WHERE serial = 'SN-C'") == "PASS"; }, 20s));
    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.running"), "0");
    // Three phases and not six: those sent with the running state were replaced, not added to.
    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.phases WHERE record_id = '" + Id(3) + "'"), "3");
}

TEST_F(LineStoreTest, ABatchCommittedButNotMarkedArrivesOnceWhenSentAgain) {
    for (int i = 1; i <= 10; ++i) ASSERT_TRUE(store.Write(SmallRecord(Id(i), "SN-" + std::to_string(i), 1741140900000 + i)));
    {
        // The station dies after the server's commit, before its own mark.
        auto server = Connect();
        ASSERT_TRUE(server);
        std::string error;
        ASSERT_TRUE(server->Migrate(&error)) << error;
        std::vector<ShipItem> items;
        // Takes six of the ten runs by hand, as the sender would. Reading them does not remove
        // them from the queue.
        ASSERT_TRUE(store.NextToShip(6, &items));
        // MarkShipped is left out after this commit, which leaves the two sides exactly as a crash
        // at this point would: six runs on the server, ten still queued.
        ASSERT_EQ(server->Ship(items, &error), ShipResult::kCommitted) << error;
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.runs"), "6");
    EXPECT_EQ(store.ShipQueueLength(), 10);
    auto shipper = Shipper();
    ASSERT_TRUE(shipper->WaitUntilShipped(20s)) << shipper->Status().lastError;
    // Six runs are now sent a second time. Equal counts of rows and of distinct ids show that no
    // run was doubled; the same goes for the 30 phases and 40 measurements below, three and four
    // for each of ten runs.
    EXPECT_EQ(Sql("SELECT count(*) || ' ' || count(DISTINCT record_id) FROM velmora.runs"), "10 10");
    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.phases"), "30");
    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.measurements"), "40");
}

TEST_F(LineStoreTest, RunsWaitWhileTheServerIsDownAndArriveOnceItIsBack) {
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(store.Write(SmallRecord(Id(i), "SN-" + std::to_string(i), 1741140900000 + i)));
    auto shipper = Shipper();
    ASSERT_TRUE(shipper->WaitUntilShipped(20s)) << shipper->Status().lastError;
    ASSERT_TRUE(cluster->Stop());
    for (int i = 6; i <= 30; ++i) {
        // Writes go to the local SQLite file alone, so each one must succeed while the server is
        // stopped.
        ASSERT_TRUE(store.Write(SmallRecord(Id(i), "SN-" + std::to_string(i), 1741140900000 + i)));  // never waits
    }
    // The connection in use breaks first; the next ones cannot be made.
    const bool failed = WaitFor([&] { return shipper->Status().lastError.find("cannot be reached") != std::string::npos; }, 20s);
    // Taken while the server is still down, since a successful delivery clears the error. The
    // checks come after the restart, so that a failed ASSERT cannot leave the test with the
    // cluster stopped.
    const ShipperStatus down = shipper->Status();
    // A second, read-only connection reads the status from the file, as another program would, and
    // so shows that the sender writes its state there and does not only hold it in memory.
    ResultsStore reader(store_path, {.busyTimeoutMs = 2000, .readOnly = true});
    const std::string kept = reader.LoadShipStatus().value_or(ShipStatus{}).lastError;  // for `results status`
    ASSERT_TRUE(cluster->Start()) << cluster->error();
    ASSERT_TRUE(failed) << down.lastError;
    EXPECT_TRUE(down.failing);
    // Runs 6 to 30 were written after the stop: 25 in all. The first five were marked before it
    // and must not be queued again.
    EXPECT_EQ(down.queued, 25);
    EXPECT_NE(kept.find("cannot be reached"), std::string::npos) << kept;

    ASSERT_TRUE(shipper->WaitUntilShipped(30s)) << shipper->Status().lastError;
    EXPECT_EQ(Sql("SELECT count(*) || ' ' || count(DISTINCT record_id) FROM velmora.runs"), "30 30");
    EXPECT_EQ(shipper->Status().lastError, "");
}

TEST_F(LineStoreTest, AStationRestartedInTheMiddleOfTheQueueSendsTheRestOnce) {
    for (int i = 1; i <= 40; ++i) ASSERT_TRUE(store.Write(SmallRecord(Id(i), "SN-" + std::to_string(i), 1741140900000 + i)));
    {
        auto first = Shipper();
        // One finished batch is enough to stop. With 40 runs in batches of 7 there are six
        // batches, so the sender normally ends with part of the queue left, perhaps between a
        // commit and its mark; the outcome has to be the same wherever it stops.
        ASSERT_TRUE(WaitFor([&] { return first->Status().shipped > 0; }, 20s));
    }  // stopped wherever it was
    auto second = Shipper();
    ASSERT_TRUE(second->WaitUntilShipped(20s)) << second->Status().lastError;
    EXPECT_EQ(Sql("SELECT count(*) || ' ' || count(DISTINCT record_id) FROM velmora.runs"), "40 40");
}

TEST_F(LineStoreTest, AnOlderSchemaIsMigratedOnlyWhenAllowedAndKeepsItsRows) {
    auto server = Connect();
    ASSERT_TRUE(server);
    std::string error;
    // Stops the migration at the first version, to get a database as an older program would have
    // left it.
    ASSERT_TRUE(server->MigrateTo(1, &error)) << error;
    ASSERT_TRUE(store.Write(SmallRecord(Id(1), "SN-1", 1741140900000)));
    std::vector<ShipItem> items;
    ASSERT_TRUE(store.NextToShip(10, &items));
    ASSERT_EQ(server->Ship(items, &error), ShipResult::kCommitted) << error;  // a station of version 1 wrote it
    // Marked here by hand, so that the queue afterwards holds only the second run and its length
    // of 1 below has one meaning.
    ASSERT_TRUE(store.MarkShipped(items));

    // The check reports the difference and changes nothing. The expected text takes the current
    // version from LineSchemaVersion(), so it stays right when a version is added.
    EXPECT_FALSE(server->CheckSchema(&error));
    EXPECT_NE(error.find("has schema version 1, this station writes " + std::to_string(LineSchemaVersion()) +
                         ": run `velmora results migrate"),
              std::string::npos)
        << error;
    ASSERT_TRUE(store.Write(SmallRecord(Id(2), "SN-2", 1741140900001)));
    {
        // A sender that may not migrate has to report the old schema and keep the run. The block
        // ends it before the permitted one starts, so that only one sender works on the queue.
        auto refused = Shipper(/*migrate=*/false);
        ASSERT_TRUE(WaitFor([&] { return refused->Status().failing; }, 20s));
        EXPECT_NE(refused->Status().lastError.find("velmora results migrate"), std::string::npos);
    }
    EXPECT_EQ(store.ShipQueueLength(), 1);
    auto shipper = Shipper(/*migrate=*/true);
    ASSERT_TRUE(shipper->WaitUntilShipped(20s)) << shipper->Status().lastError;
    EXPECT_EQ(Sql("SELECT max(version) FROM velmora.schema_version"), std::to_string(LineSchemaVersion()));
    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.runs"), "2");
    // The view has to count the row written under version 1 as well as the new one, so the sum
    // covers both sides of the migration.
    EXPECT_EQ(Sql("SELECT sum(units) FROM velmora.first_pass_yield"), "2");
}

TEST_F(LineStoreTest, ANewerSchemaIsRefusedAndNothingIsLostOrChanged) {
    auto server = Connect();
    ASSERT_TRUE(server);
    std::string error;
    ASSERT_TRUE(server->Migrate(&error)) << error;
    // A version far above the program's own stands in for a later release. The empty result is
    // what an INSERT without RETURNING gives.
    ASSERT_EQ(Sql("INSERT INTO velmora.schema_version (version) VALUES (99)"), "");
    const std::string expected = "has schema version 99, newer than this station's program knows (" +
                                 std::to_string(LineSchemaVersion()) + "): update velmora on this station";
    EXPECT_FALSE(server->CheckSchema(&error));
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    // Without this the text left by CheckSchema would satisfy the next search even if Migrate said
    // nothing.
    error.clear();
    EXPECT_FALSE(server->Migrate(&error));
    EXPECT_NE(error.find(expected), std::string::npos) << error;

    ASSERT_TRUE(store.Write(SmallRecord(Id(1), "SN-1", 1741140900000)));
    // Permission to migrate makes no difference here: a newer schema is refused all the same, and
    // the run stays queued for a later program.
    auto shipper = Shipper(/*migrate=*/true);
    ASSERT_TRUE(WaitFor([&] { return shipper->Status().failing; }, 20s));
    EXPECT_NE(shipper->Status().lastError.find(expected), std::string::npos);
    EXPECT_EQ(Sql("SELECT count(*) FROM velmora.runs"), "0");
    EXPECT_EQ(Sql("SELECT max(version) FROM velmora.schema_version"), "99");
    EXPECT_EQ(store.ShipQueueLength(), 1);
}

TEST_F(LineStoreTest, AWrongOrMissingPasswordIsSaidPlainlyAndNeverShown) {
    struct Case {
        const char* password;
        bool refused;
        const char* said;
    };
    const Case cases[] = {
        {"not-the-password-42", true, "refused the password"},
        {"", true, "wants a password and none is stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        std::string error;
        bool refused = false;
        // An empty password with no ~/.pgpass: libpq has none to offer.
        setenv("PGPASSFILE", (dir / "none").c_str(), 1);
        EXPECT_FALSE(LineStore::Connect(url, LockedSecret(c.password), &error, &refused));
        EXPECT_EQ(refused, c.refused);
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_NE(error.find("velmora results login " + url), std::string::npos) << error;
        // Searching for an empty string finds it at position 0 in every text, so this check makes
        // sense only for a password that has characters.
        if (*c.password) {
            EXPECT_EQ(error.find(c.password), std::string::npos) << error;
        }
    }
    ASSERT_TRUE(store.Write(SmallRecord(Id(1), "SN-1", 1741140900000)));
    auto shipper = Shipper(true, LockedSecret("not-the-password-42"));
    ASSERT_TRUE(WaitFor([&] { return shipper->Status().failing; }, 20s));
    EXPECT_EQ(shipper->Status().lastError.find("not-the-password-42"), std::string::npos);
    EXPECT_EQ(store.ShipQueueLength(), 1);
}

TEST_F(LineStoreTest, TlsSettingsGoToLibpqAsGiven) {
    // libpq judges the TLS options itself (over the test's unix socket it uses no TLS at all,
    // as libpq does for every unix socket); a value it does not know is its own refusal.
    std::string error;
    // The address already carries a query part, so the extra setting is joined with an ampersand.
    EXPECT_FALSE(LineStore::Connect(url + "&sslmode=sometimes", cluster->password(), &error));
    EXPECT_NE(error.find("invalid sslmode value: \"sometimes\""), std::string::npos) << error;
    EXPECT_TRUE(LineStore::Connect(url + "&sslmode=require", cluster->password(), &error)) << error;
}

// The revision rule: a newer change replaces the run's row and its phases and measurements, the
// same change again or an older one leaves them as they are.
TEST_F(LineStoreTest, OnlyANewerChangeReplacesARun) {
    auto server = Connect();
    ASSERT_TRUE(server);
    std::string error;
    ASSERT_TRUE(server->Migrate(&error)) << error;
    // Builds the item by hand instead of taking it from the store, so that the test can choose the
    // revision, including an older or repeated one.
    auto change = [&](int64_t revision, const RunRecord& r) {
        return ShipItem{r.recordId, revision, r.Day(), RecordToJson(r)};
    };
    const RunRecord first = TypicalRecord(Id(1), "SN-1", 1741140900000, 4, 8, 2);
    // The same run with other counts, 2 phases and 2 measurements against 4 and 8, so the counts
    // alone tell which change the server holds.
    const RunRecord second = TypicalRecord(Id(1), "SN-1", 1741140900000, 2, 2, 2);
    struct Step {
        int64_t revision;
        const RunRecord* record;
        const char* kept;  // revision, phases, measurements afterwards
    };
    for (const Step& step : {Step{5, &first, "5 4 8"}, Step{5, &second, "5 4 8"}, Step{3, &second, "5 4 8"},
                             Step{6, &second, "6 2 2"}, Step{6, &first, "6 2 2"}}) {
        // A change that is passed over still counts as committed. The sender can then mark it and
        // move on, where an error would keep it in the queue.
        ASSERT_EQ(server->Ship({change(step.revision, *step.record)}, &error), ShipResult::kCommitted) << error;
        // The counts have no condition because the database holds a single run. If the replaced
        // change left its rows behind, revision 6 would show 6 phases and 10 measurements.
        EXPECT_EQ(Sql("SELECT revision || ' ' || (SELECT count(*) FROM velmora.phases) || ' ' || "
                      "(SELECT count(*) FROM velmora.measurements) FROM velmora.runs"),
                  step.kept)
            << "after revision " << step.revision;
    }
}

// A record edited outside the station: one that does not read as a run record (the station
// refuses it before sending), and one that reads but holds what the server cannot store (a
// zero character, which PostgreSQL's texts and jsonb refuse).
struct EditedRecord {
    const char* what;
    // Must match the stored JSON character for character. Both texts are put between single quotes
    // in an SQL statement, so they cannot contain one.
    const char* from;
    const char* to;
    const char* said;
};

class EditedRecordTest : public LineStoreTest, public ::testing::WithParamInterface<EditedRecord> {};

TEST_P(EditedRecordTest, IsPassedOverAndTheRestArrive) {
    const EditedRecord& edit = GetParam();
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(store.Write(SmallRecord(Id(i), "SN-" + std::to_string(i), 1741140900000 + i)));
    {
        // Edits the file through SQLite itself, since ResultsStore would write a proper record and
        // not a damaged one.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(store_path.c_str(), &raw), SQLITE_OK);
        const std::string sql = std::string("UPDATE runs SET record_json = replace(record_json, '") + edit.from + "', '" +
                                edit.to + "') WHERE record_id = '" + Id(2) + "'";
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // This counts the row chosen by its id, whether or not replace() found its text. That the
        // edit took effect shows in the rejection below.
        EXPECT_EQ(sqlite3_changes(raw), 1);
        sqlite3_close(raw);
    }
    {
        auto server = Connect();
        std::string error;
        ASSERT_TRUE(server->Migrate(&error)) << error;
        std::vector<ShipItem> items;
        ASSERT_TRUE(store.NextToShip(10, &items));
        // One bad record rejects the whole batch, including the two good runs. It is the sender
        // further down that has to get the good ones through.
        EXPECT_EQ(server->Ship(items, &error), ShipResult::kRejected);
        EXPECT_NE(error.find(edit.said), std::string::npos) << error;
        EXPECT_EQ(Sql("SELECT count(*) FROM velmora.runs"), "0");  // a batch is kept whole or not at all
    }
    auto shipper = Shipper();
    // An empty queue is the sign to wait for: the bad run has to leave it too, or it would hold up
    // everything behind it.
    ASSERT_TRUE(WaitFor([&] { return store.ShipQueueLength() == 0; }, 20s)) << shipper->Status().lastError;
    EXPECT_EQ(Sql("SELECT string_agg(serial, ',' ORDER BY serial) FROM velmora.runs"), "SN-1,SN-3");
    EXPECT_EQ(Sql("SELECT count(DISTINCT record_id) FROM velmora.phases"), "2");
    EXPECT_NE(shipper->Status().passedOver.find("the run " + Id(2) + " cannot be stored in the line store"),
              std::string::npos)
        << shipper->Status().passedOver;
    EXPECT_EQ(store.List({}).size(), 3u);  // the station keeps it
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditedRecordTest,
    ::testing::Values(
        EditedRecord{"a value of the wrong kind", "\"socket\":0", "\"socket\":\"x\"",
                     "the run 00000000-0000-4000-8000-000000000002 cannot be sent (its record does not read: socket "
                     "is not a number)"},
        EditedRecord{"a zero character", "\"serial\":\"SN-2\"", "\"serial\":\"SN\\u0000-2\"",
                     "storing runs in the line store"}),
    [](const ::testing::TestParamInfo<EditedRecord>& info) { return info.index == 0 ? "WrongKind" : "ZeroCharacter"; });

}  // namespace
}  // namespace velmora
