// The whole station (`velmora --headless --test SERIAL` against camsim on loopback) with its
// line store set to a private PostgreSQL: the run's record is in the line store once when the
// program ends, and a server stopped in the middle of the run neither delays the run's end nor
// loses its record, which arrives after the next start once the server is back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "camsim_fixture.h"
#include "headless_run.h"
#include "pg_cluster.h"

namespace velmora {
namespace {

using testing::HeadlessRun;
using testing::PgCluster;

// The station's default account, so that the camera accepts its login.
const char* kProfile =
    "serial = PGCAM\n"
    "device_type = NVS-IPCAM-T31\n"
    "password = 907382\n"
    "cloud_id = VMPG0001\n"
    "video_size = 320x240\n"
    "capabilities = storage_support\n";

// The longest the program may take from its run's end to its own end when the line store is
// away: below the wait it allows a server that takes the runs, so a wait on a dead server fails.
constexpr int64_t kEndOnTimeMs = 2500;

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class StationLineStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = PgCluster::MissingReason(); !why.empty()) GTEST_SKIP() << why;
        cluster = std::make_unique<PgCluster>();
        ASSERT_TRUE(cluster->error().empty()) << cluster->error();
        sim = std::make_unique<testing::Camsim>(std::vector<std::string>{"--fleet", "1"}, kProfile);
        ASSERT_TRUE(sim->ready());
        std::istringstream list(sim->control("list"));
        std::string word;
        list >> word >> word;
        serial = word.substr(0, word.find('@'));
        ASSERT_FALSE(serial.empty());
        ws = sim->dir() + "/workspace";
        std::filesystem::create_directories(ws + "/Data/TestForm");
        // One 4 s item: long enough to stop the server while the camera is under test.
        std::ofstream(ws + "/Data/TestForm/TestConfig.xml")
            << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<TEST_CONFIG><CONFIG_OPTIONS uploadServer=\"0\"/>"
               "<CONFIG_ITEMS count=\"1\"><ITEM type=\"11\" sec=\"4\"/></CONFIG_ITEMS></TEST_CONFIG>\n";
        // The station's address and password as an operator sets them, and the schema.
        const HeadlessRun login = Results("login " + Quote(cluster->Url()), std::string(cluster->password().view()));
        ASSERT_EQ(login.exitCode, 0) << login.All();
        const HeadlessRun migrate = Results("migrate " + Quote(cluster->Url()));
        ASSERT_EQ(migrate.exitCode, 0) << migrate.All();
    }

    // What every program of the station runs with (and no PGPASSWORD): its own key folder,
    // no libpq password file.
    std::string Env() const {
        return "PGPASSFILE=/nonexistent XDG_CONFIG_HOME=" + Quote(sim->dir() + "/config");
    }
    HeadlessRun Results(const std::string& args, const std::string& input = "") {
        std::ofstream(sim->dir() + "/stdin") << input << "\n";
        return testing::RunHeadless("env -u PGPASSWORD LANG=C " + Env() + " " VELMORA_BINARY_DIR "/bin/velmora results " + args +
                                        " --workspace " + Quote(ws) + " < " + Quote(sim->dir() + "/stdin"),
                                    ws + ".results.stderr");
    }
    // `velmora --headless --test SERIAL`; `endedMs`: the wall clock when the program had ended.
    HeadlessRun TestCamera(const std::string& sn, int waitSeconds, int64_t* endedMs = nullptr) {
        HeadlessRun run = testing::RunHeadless(
            "env -u PGPASSWORD " + testing::HeadlessCommand(sim->discoveryPort(), Env(),
                                     "--workspace " + Quote(ws) + " --test " + sn + " --test-wait " +
                                         std::to_string(waitSeconds)),
            ws + ".stderr");
        if (endedMs) *endedMs = NowMillis();
        return run;
    }
    std::string Count(const std::string& table, const std::string& recordId, const std::string& where = "true") {
        return cluster->Query("SELECT count(*) FROM velmora." + table + " WHERE record_id = '" + recordId +
                              "' AND " + where);
    }
    // The record is in the line store once, finished as the station judged it, with each of its
    // phases and measurements once.
    void ExpectStoredOnce(const RunRecord& record) {
        EXPECT_EQ(Count("runs", record.recordId), "1");
        EXPECT_EQ(Count("runs", record.recordId, "outcome = '" + std::string(OutcomeName(record.outcome)) + "'"), "1");
        size_t measurements = 0;
        for (const PhaseRecord& p : record.phases) measurements += p.measurements.size();
        EXPECT_EQ(Count("phases", record.recordId), std::to_string(record.phases.size()));
        EXPECT_EQ(Count("measurements", record.recordId), std::to_string(measurements));
    }

    std::unique_ptr<PgCluster> cluster;
    std::unique_ptr<testing::Camsim> sim;
    std::string serial;
    std::string ws;
};

TEST_F(StationLineStoreTest, TheRunIsInTheLineStoreOnceWhenTheProgramEnds) {
    const HeadlessRun run = TestCamera(serial, 20);
    ASSERT_EQ(run.exitCode, 0) << run.All();
    const std::optional<RunRecord> record = run.Verdict();
    ASSERT_TRUE(record) << run.All();
    EXPECT_EQ(record->outcome, Outcome::Pass);
    ASSERT_FALSE(record->phases.empty());
    ExpectStoredOnce(*record);
    EXPECT_EQ(cluster->Query("SELECT count(*) FROM velmora.runs"), "1");
    EXPECT_NE(Results("status").Out().find("waiting         0 run(s)"), std::string::npos);

    // The next start of the station sends nothing again.
    EXPECT_EQ(TestCamera("NOSUCHCAM", 1).exitCode, 4);
    ExpectStoredOnce(*record);
    EXPECT_EQ(cluster->Query("SELECT count(*) FROM velmora.runs"), "1");
}

TEST_F(StationLineStoreTest, AServerStoppedMidRunDelaysNothingAndGetsTheRunAfterTheNextStart) {
    HeadlessRun run;
    int64_t endedMs = 0;
    std::thread station([&] { run = TestCamera(serial, 20, &endedMs); });
    // The run's start reaches the server; then the server stops while the camera is under test.
    std::string running;
    for (int i = 0; i < 300 && running != "1"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running = cluster->Query("SELECT count(*) FROM velmora.runs WHERE outcome = 'RUNNING'");
    }
    const bool stopped = running == "1" && cluster->Stop();
    station.join();
    ASSERT_EQ(running, "1") << run.All();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(run.exitCode, 0) << run.All();
    const std::optional<RunRecord> record = run.Verdict();
    ASSERT_TRUE(record) << run.All();
    EXPECT_EQ(record->outcome, Outcome::Pass);
    EXPECT_LT(endedMs - record->endTimeMillis, kEndOnTimeMs) << "the program waited for a server that was away";
    EXPECT_NE(Results("status").Out().find("waiting         1 run(s)"), std::string::npos);

    // Back again: the run is still the running one there until a station program runs again.
    ASSERT_TRUE(cluster->Start()) << cluster->error();
    EXPECT_EQ(Count("runs", record->recordId, "outcome = 'RUNNING'"), "1");
    EXPECT_EQ(TestCamera("NOSUCHCAM", 1).exitCode, 4);
    ExpectStoredOnce(*record);
    EXPECT_NE(Results("status").Out().find("waiting         0 run(s)"), std::string::npos);
}

}  // namespace
}  // namespace velmora
