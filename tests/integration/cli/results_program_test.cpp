// `velmora results ...` as an operator runs it, on a store the test fills through the store
// itself: the tables, the views, the exports, and the refusals.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

#include "results/results_store.h"
#include "run_command.h"
#include "sample_record.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::SmallRecord;

// Single-quotes a string for the shell. Nothing can be escaped inside single quotes, so an
// embedded quote closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'. An
// empty string becomes '' and still counts as one word.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class ResultsProgramTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Must stay declared after dir: members are initialized in declaration order, and this path is
    // built from dir.
    std::string ws = dir / "ws";

    // args goes in unquoted so that the shell splits it into words; a value with spaces or quotes
    // needs Quote first. TZ=UTC0 fixes the local times that the tests compare as text, and
    // dropping VELMORA_HOME leaves --workspace as the only choice of workspace.
    testing::CommandResult Run(const std::string& args) const {
        return testing::RunCommand("env -u VELMORA_HOME TZ=UTC0 LANG=C XDG_CONFIG_HOME=" + Quote(dir / "config") + " " +
                                   Quote(std::string(VELMORA_BINARY_DIR) + "/bin/velmora") + " results " + args +
                                   " --workspace " + Quote(ws));
    }
    // S1 failed on wifi then passed; S2 passed.
    void Fill() const {
        // The store is local to Fill, so it is destroyed before Run starts the program on the same
        // file.
        ResultsStore store(dir / "ws/Results/results.sqlite");
        ASSERT_TRUE(store.Usable()) << store.Opened();
        // Milliseconds since the epoch, so the steps of 60000 below put the three runs at 02:15,
        // 02:16 and 02:17.
        const int64_t t = 1741140900000;  // 2025-03-05 02:15:00 UTC
        RunRecord first = SmallRecord("11111111-0000-4000-8000-000000000001", "S1", t);
        first.attempt = 1;
        RunRecord again = SmallRecord("22222222-0000-4000-8000-000000000002", "S1", t + 60000);
        // SmallRecord gives a failed run, so a passing one needs both the outcome changed and the
        // first failure cleared.
        again.outcome = Outcome::Pass;
        again.firstFailure.reset();
        RunRecord other = SmallRecord("33333333-0000-4000-8000-000000000003", "S2", t + 120000);
        other.outcome = Outcome::Pass;
        other.firstFailure.reset();
        for (const RunRecord& r : {first, again, other}) ASSERT_TRUE(store.Write(r)) << store.LastError();
    }
};

TEST_F(ResultsProgramTest, AnEmptyWorkspaceSaysSo) {
    const auto list = Run("list");
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_NE(list.out.find("no runs recorded yet"), std::string::npos) << list.out;
    EXPECT_EQ(Run("summary").exit_code, 0);
    EXPECT_EQ(Run("export").exit_code, 0);
    // Listing nothing succeeds, but asking for one particular run that is not there exits with 1.
    const auto show = Run("show S1");
    EXPECT_EQ(show.exit_code, 1);
    EXPECT_NE(show.out.find("no runs recorded yet"), std::string::npos) << show.out;
}

TEST_F(ResultsProgramTest, WrongWordsAreUsageErrorsInTheStationsWording) {
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"list --outcome maybe", "--outcome: wants PASS, FAIL, ERROR, ABORTED or RUNNING, not 'maybe'"},
        {"list --day 2025-02-30", "--day: wants a day as YYYY-MM-DD, not '2025-02-30'"},
        {"summary --day today", "--day: wants a day as YYYY-MM-DD, not 'today'"},
        {"export --format xml", "--format: wants jsonl, csv or openhtf, not 'xml'"},
        {"export --since 5pm", "--since: wants a local time as YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, not '5pm'"},
    };
    // Exit code 2 marks a command line that was refused, as distinct from 1 for a run that is not
    // found. 2025-02-30 has the right shape but is no calendar day, so the shape alone is not
    // enough.
    for (const Case& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ":\n" << r.out;
        EXPECT_NE(r.out.find("usage: velmora results"), std::string::npos) << r.out;
    }
}

TEST_F(ResultsProgramTest, ListsShowsExportsAndSummarizesTheRuns) {
    Fill();
    const auto list = Run("list --outcome pass");
    ASSERT_EQ(list.exit_code, 0) << list.out;
    EXPECT_NE(list.out.find("START"), std::string::npos);
    EXPECT_NE(list.out.find("2025-03-05 02:16:00  S1"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("33333333"), std::string::npos);
    EXPECT_EQ(list.out.find("11111111"), std::string::npos);  // the failed run is left out
    EXPECT_NE(Run("list --day 2025-03-05 --serial S1").out.find("FAIL     wifi"), std::string::npos);
    EXPECT_NE(Run("list --day 2025-03-06").out.find("no runs match"), std::string::npos);

    // No serial starts with 1111, so this finds the first run by the beginning of its id.
    const auto show = Run("show 1111");
    ASSERT_EQ(show.exit_code, 0) << show.out;
    EXPECT_NE(show.out.find("wifi.link_quality  FAIL  41.5 %"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("50 < x"), std::string::npos);
    EXPECT_NE(show.out.find("first failure  wifi: WiFi信号 41.5% < 50%"), std::string::npos) << show.out;
    const auto json = Run("show S1 --json");
    ASSERT_EQ(json.exit_code, 0);
    RunRecord latest;
    ASSERT_TRUE(RecordFromJson(json.out, latest)) << json.out;
    EXPECT_EQ(latest.recordId, "22222222-0000-4000-8000-000000000002");  // a serial shows its latest run
    const auto unknown = Run("show S9");
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.out.find("no run with the id or serial number S9"), std::string::npos) << unknown.out;

    // Both bounds are inclusive. The second run starts exactly at 02:16:00 and is kept, and an
    // --until without a time covers the whole day; read as midnight it would drop every run.
    const auto jsonl = Run("export --since 2025-03-05T02:16:00 --until 2025-03-05");
    ASSERT_EQ(jsonl.exit_code, 0);
    std::istringstream lines(jsonl.out);
    std::string line, ids;
    while (std::getline(lines, line)) {
        RunRecord r;
        ASSERT_TRUE(RecordFromJson(line, r)) << line;
        // The ids differ in their first digit, so the collected string shows both which runs came
        // out and their order, oldest first.
        ids += r.recordId.substr(0, 1);
    }
    EXPECT_EQ(ids, "23");
    // Only the first run starts by 02:15:00, so the output holds the single record parsed below.
    const auto htf = Run("export --format openhtf --until 2025-03-05T02:15:00");
    std::istringstream htf_in(htf.out);
    Json::Value record;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), htf_in, &record, &errors)) << htf.out;
    EXPECT_EQ(record["dut_id"].asString(), "S1");
    EXPECT_EQ(record["phases"][2]["measurements"]["wifi.link_quality"]["validators"][0].asString(), "50 < x");
    const auto csv = Run("export --format csv");
    EXPECT_EQ(csv.out.rfind("record_id,station_id,serial,", 0), 0u);
    // Counting newlines gives 13 only if the last row ends in one too and no field contains a line
    // break.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 3 * 4);  // header + 4 measurements a run

    const auto summary = Run("summary --day 2025-03-05");
    ASSERT_EQ(summary.exit_code, 0);
    // S1 failed first and S2 passed, so the first-pass yield is 1 of 2; both passed in their
    // latest run, so the last-pass yield is 2 of 2. Three runs on two units make one retest, and
    // the only failure is wifi, hence 100 %.
    for (const char* want : {"runs              3", "units             2", "first-pass yield  50.0 % (1 of 2 units)",
                             "last-pass yield   100.0 % (2 of 2 units)", "retests           1", "  wifi   1     100.0 %"})
        EXPECT_NE(summary.out.find(want), std::string::npos) << want << "\n" << summary.out;
}

}  // namespace
}  // namespace velmora
