// The dashboard's figures against hand-worked numbers: over a small line day written through
// the results store, read back through the SQLite source and the API, and the capability of a
// measurement for each kind of limit.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>

#include "dashboard/dashboard_api.h"
#include "dashboard/dashboard_figures.h"
#include "dashboard/sqlite_dashboard_source.h"
#include "line_fixture.h"
#include "temp_dir.h"

namespace velmora {
namespace {

// Uses EXPECT_ because the ASSERT_ macros return without a value, which a function returning
// Json::Value cannot do. Text that is not JSON is reported with the body, and the test goes on.
Json::Value Parse(const ApiAnswer& a) {
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(a.body, v)) << a.body;
    return v;
}

// Gives each test its own store holding the line day, read through the real SQLite source and API.
// The members depend on one another in declaration order: path needs dir, source needs path, and
// api needs source. SetUp() writes the store after source is built, which works because a source
// accepts a file that appears later.
class LineDayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::WriteLineDay(path)); }
    // Takes the endpoint as a member pointer, so those that need nothing but parameters share one
    // call. Measurement() and Run() also take a name or id and are called directly.
    ApiAnswer Ask(ApiAnswer (DashboardApi::*endpoint)(const RequestParams&), RequestParams params = {}) {
        return (api.*endpoint)(params);
    }

    testing::TempDir dir;
    std::string path = dir / "Results/results.sqlite";
    std::string day = LocalDay(testing::kLineStart);
    SqliteDashboardSource source{path};
    // The API asks this function for the current day, so requests without a from land on the line
    // day whatever the real date is.
    DashboardApi api{source, [this] { return day; }, "en"};
};

TEST_F(LineDayTest, TheTilesCountRetestsAndYieldsByUnit) {
    const ApiAnswer a = Ask(&DashboardApi::Summary);
    ASSERT_EQ(a.status, 200) << a.body;
    const Json::Value s = Parse(a);
    EXPECT_EQ(s["from"].asString(), day);
    EXPECT_EQ(s["runs"].asInt(), 7);
    EXPECT_EQ(s["units"].asInt(), 5);
    EXPECT_EQ(s["passed"].asInt(), 2);
    // The aborted run counts as failed: four FAIL runs and one ABORTED.
    EXPECT_EQ(s["failed"].asInt(), 5);
    EXPECT_DOUBLE_EQ(s["first_pass_yield"].asDouble(), 0.2);
    EXPECT_DOUBLE_EQ(s["last_pass_yield"].asDouble(), 0.4);
    EXPECT_EQ(s["first_pass_units"].asInt(), 1);
    EXPECT_EQ(s["last_pass_units"].asInt(), 2);
    // Seven runs of five units leave 7 - 5 = 2 retests, those of S1 and S3.
    EXPECT_EQ(s["retests"].asInt(), 2);
    // Seven cycles of 11.7 s, of which 11.549 s are the specified waits.
    const Json::Value& t = s["throughput"];
    EXPECT_EQ(t["cameras"].asInt(), 7);
    // One camera per cycle: 3600 / 11.7 is about 307.7 an hour, and with the waits alone 3600 /
    // 11.549 is about 311.7.
    EXPECT_NEAR(t["per_hour"].asDouble(), 3600.0 / 11.7, 1e-9);
    EXPECT_NEAR(t["limit_per_hour"].asDouble(), 3600.0 / 11.549, 1e-9);
    // The runs start one minute apart, from 12:00 to 12:06 UTC, so they share a single hour.
    ASSERT_EQ(t["hours"].size(), 1u);
    EXPECT_EQ(t["hours"][0]["cameras"].asInt(), 7);
}

TEST_F(LineDayTest, TheTilesHaveARowPerStationOfTheirRunsAlone) {
    const Json::Value s = Parse(Ask(&DashboardApi::Summary));
    // The rows need not add up to the tiles. S3 ran at both stations, so the units are 5 + 1 = 6
    // against 5 overall, and its second run is a retest overall but not at line-1, which leaves 1
    // retest there against 2.
    ASSERT_EQ(s["stations"].size(), 2u) << s;
    const struct {
        const char* station;
        int runs, units, passed, failed, retests;
        double fpy, lpy;
    } want[] = {
        // S3 was tested first at line-2: at line-1 its retest is the unit's first run.
        {"line-1", 6, 5, 2, 4, 1, 0.2, 0.4},
        {"line-2", 1, 1, 0, 1, 0, 0.0, 0.0},
    };
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        const Json::Value& row = s["stations"][i];
        SCOPED_TRACE(want[i].station);
        EXPECT_EQ(row["station_id"].asString(), want[i].station);
        EXPECT_EQ(row["runs"].asInt(), want[i].runs);
        EXPECT_EQ(row["units"].asInt(), want[i].units);
        EXPECT_EQ(row["passed"].asInt(), want[i].passed);
        EXPECT_EQ(row["failed"].asInt(), want[i].failed);
        EXPECT_EQ(row["retests"].asInt(), want[i].retests);
        EXPECT_DOUBLE_EQ(row["first_pass_yield"].asDouble(), want[i].fpy);
        EXPECT_DOUBLE_EQ(row["last_pass_yield"].asDouble(), want[i].lpy);
    }
    // With a station filter there is nothing to compare, so the list of rows comes back empty.
    EXPECT_EQ(Parse(Ask(&DashboardApi::Summary, {{"station", "line-1"}}))["stations"].size(), 0u);
}

TEST_F(LineDayTest, TheFiltersNarrowTheRuns) {
    // An unknown station is an empty answer with status 200, not an error. A from without a to
    // does not run on to the current day: 2024-03-05 alone finds nothing, although the line day
    // comes later.
    const struct {
        RequestParams params;
        int runs;
    } cases[] = {
        {{{"station", "line-2"}}, 1},
        {{{"station", "line-1"}}, 6},
        {{{"station", "elsewhere"}}, 0},
        {{{"template", "X1_标准"}}, 7},
        {{{"from", "2025-01-01"}, {"to", "2025-12-31"}}, 7},
        {{{"from", "2024-03-05"}}, 0},
    };
    for (const auto& c : cases) {
        const ApiAnswer a = Ask(&DashboardApi::Summary, c.params);
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(Parse(a)["runs"].asInt(), c.runs) << a.body;
    }
}

// Shares are taken of the 5 failed runs and added up in row order: 2/5, then 4/5, then 5/5. The
// phases sd and wifi tie at 2, and the check by position expects sd first.
TEST_F(LineDayTest, TheParetoRanksFirstFailuresWithTheirCumulativeShare) {
    const Json::Value p = Parse(Ask(&DashboardApi::Pareto));
    EXPECT_EQ(p["failed"].asInt(), 5);
    ASSERT_EQ(p["rows"].size(), 3u) << p;
    const struct {
        const char* phase;
        int runs;
        double cumulative;
        const char* measurement;
    } want[] = {{"sd", 2, 0.4, "sd1.total_mb"}, {"wifi", 2, 0.8, "wifi.link_quality"}, {"(aborted)", 1, 1.0, nullptr}};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        const Json::Value& row = p["rows"][i];
        EXPECT_EQ(row["phase"].asString(), want[i].phase) << i;
        EXPECT_EQ(row["runs"].asInt(), want[i].runs) << i;
        EXPECT_DOUBLE_EQ(row["share"].asDouble(), want[i].runs / 5.0) << i;
        EXPECT_DOUBLE_EQ(row["cumulative"].asDouble(), want[i].cumulative) << i;
        // The aborted run has no first failure, so its row has no measurement to blame.
        if (want[i].measurement) {
            ASSERT_EQ(row["measurements"].size(), 1u) << row;
            EXPECT_EQ(row["measurements"][0]["name"].asString(), want[i].measurement);
            EXPECT_EQ(row["measurements"][0]["runs"].asInt(), 2);
        } else {
            EXPECT_EQ(row["measurements"].size(), 0u) << row;
        }
    }
}

TEST_F(LineDayTest, AMeasurementsDistributionHasItsLimitAndCpk) {
    const ApiAnswer a = api.Measurement("wifi.link_quality", {});
    ASSERT_EQ(a.status, 200) << a.body;
    const Json::Value d = Parse(a);
    // 41.5 71.5 45 60 60 66 41.5: mean 55.0714, s 12.2998, Cpk (55.0714 - 50) / (3 s) = 0.1374.
    EXPECT_EQ(d["count"].asInt(), 7);
    EXPECT_EQ(d["units"].asString(), "%");
    // The sum is 385.5 over 7 values. The deviation divides by n - 1 = 6, giving the square root
    // of about 151.29. The aborted run still adds its 41.5, since the measurement was taken before
    // it ended.
    EXPECT_NEAR(d["mean"].asDouble(), 55.0714286, 1e-6);
    EXPECT_NEAR(d["stddev"].asDouble(), 12.2998258, 1e-6);
    EXPECT_NEAR(d["cpk"].asDouble(), 0.1374390, 1e-6);
    EXPECT_EQ(d["low"].asDouble(), 50);
    // There is a lower limit alone, so the missing upper one is null rather than a number, and Cpk
    // uses the lower side.
    EXPECT_TRUE(d["high"].isNull());
    int binned = 0;
    for (const Json::Value& n : d["bins"]) binned += n.asInt();
    // The bins must add up to the count, which shows that no value fell outside them, the lowest
    // and highest included.
    EXPECT_EQ(binned, 7);
    const Json::Value cycle = Parse(api.Measurement(kCycleTimeName, {}));
    EXPECT_EQ(cycle["count"].asInt(), 6);  // the aborted run has no cycle of its own
    EXPECT_DOUBLE_EQ(cycle["mean"].asDouble(), 11.7);
    EXPECT_TRUE(cycle["cpk"].isNull());
    const Json::Value names = Parse(Ask(&DashboardApi::MeasurementNames))["names"];
    ASSERT_EQ(names.size(), 4u) << names;  // the cycle time, then the numeric ones by name (no firmware text)
    EXPECT_EQ(names[0].asString(), kCycleTimeName);
    EXPECT_EQ(names[1].asString(), "sd1.total_mb");
    EXPECT_EQ(names[3].asString(), "wifi.rssi");
}

// Seven runs at 3 a page make pages of 3, 3 and 1. The first holds S5, S4 and the retest of S3,
// and the third holds the oldest run, S1's first, with more set to false.
TEST_F(LineDayTest, TheRunListIsNewestFirstInPages) {
    const Json::Value first = Parse(Ask(&DashboardApi::Runs, {{"per_page", "3"}}));
    ASSERT_EQ(first["runs"].size(), 3u);
    EXPECT_TRUE(first["more"].asBool());
    EXPECT_EQ(first["runs"][0]["serial"].asString(), "S5");
    EXPECT_EQ(first["runs"][2]["serial"].asString(), "S3");
    const Json::Value last = Parse(Ask(&DashboardApi::Runs, {{"per_page", "3"}, {"page", "3"}}));
    ASSERT_EQ(last["runs"].size(), 1u);
    EXPECT_FALSE(last["more"].asBool());
    EXPECT_EQ(last["runs"][0]["serial"].asString(), "S1");
    const Json::Value s3 = Parse(Ask(&DashboardApi::Runs, {{"serial", "S3"}}));
    EXPECT_EQ(s3["runs"].size(), 2u);
    const Json::Value passed = Parse(Ask(&DashboardApi::Runs, {{"outcome", "PASS"}}));
    ASSERT_EQ(passed["runs"].size(), 2u);
    // S4 passed after S1's retest did, so it leads the two.
    EXPECT_EQ(passed["runs"][0]["serial"].asString(), "S4");
    const Json::Value prefix = Parse(Ask(&DashboardApi::Runs, {{"serial", "S"}}));
    EXPECT_EQ(prefix["runs"].size(), 7u);
    // Taken as an SQL wildcard, the percent sign would match all seven runs.
    const Json::Value none = Parse(Ask(&DashboardApi::Runs, {{"serial", "%"}}));  // no pattern, a plain text
    EXPECT_EQ(none["runs"].size(), 0u);
}

TEST_F(LineDayTest, ARunIsItsPublishedRecordAndTheLiveRunTheLatest) {
    // This is S3's first run, the one made at line-2.
    const std::string id = "00000000-0000-4000-8000-000000000004";
    const ApiAnswer a = api.Run(id, {});
    ASSERT_EQ(a.status, 200) << a.body;
    RunRecord r;
    // The body has to read back as a record through RecordFromJson(), so the endpoint's JSON and
    // the record format must change together.
    ASSERT_TRUE(RecordFromJson(a.body, r)) << a.body;
    EXPECT_EQ(r.serial, "S3");
    EXPECT_EQ(r.stationId, "line-2");
    EXPECT_EQ(api.Run("00000000-0000-4000-8000-000000000009", {}).status, 404);
    std::string error;
    Json::Value live;
    // Without a station the latest run of the whole line is given, even though it has ended; with
    // one, the latest run at that station.
    ASSERT_TRUE(Json::Reader().parse(api.LiveRun("", &error), live));
    EXPECT_EQ(live["serial"].asString(), "S5");
    EXPECT_EQ(live["phase"].asString(), "wifi");
    EXPECT_EQ(live["lines"].size(), 2u);
    ASSERT_TRUE(Json::Reader().parse(api.LiveRun("line-2", &error), live));
    EXPECT_EQ(live["serial"].asString(), "S3");
    // A station without runs gives an empty text and leaves error empty, so a caller tells this
    // case from a failed read by looking at error.
    EXPECT_EQ(api.LiveRun("elsewhere", &error), "");
    EXPECT_EQ(error, "");
}

TEST(DashboardSource, AStoreNotMadeYetIsALineWithoutRuns) {
    testing::TempDir dir;
    // The same source is asked before and after the store is written. A missing file must read as
    // an empty list without an error, and must not be remembered as missing.
    SqliteDashboardSource source(dir / "Results/results.sqlite");
    const auto runs = source.Runs({"2025-03-05", "2025-03-05", "", ""});
    EXPECT_FALSE(runs.failed());
    ASSERT_TRUE(runs.value);
    EXPECT_TRUE(runs.value->empty());
    ASSERT_TRUE(testing::WriteLineDay(dir / "Results/results.sqlite"));
    EXPECT_EQ(source.Runs({"2025-03-05", "2025-03-05", "", ""}).value->size(), 7u);  // seen once it is there
}

TEST(DashboardSource, AFileThatIsNoStoreIsSaidNotHidden) {
    testing::TempDir dir;
    // An SQLite file begins with a fixed header, which a block of x characters lacks. Reading it
    // as an empty day would hide a broken store, so the result must fail and name the file.
    dir.Put("results.sqlite", std::string(4096, 'x'));
    SqliteDashboardSource source(dir / "results.sqlite");
    const auto runs = source.Runs({"2025-03-05", "2025-03-05", "", ""});
    EXPECT_TRUE(runs.failed());
    EXPECT_NE(runs.error.find(dir / "results.sqlite"), std::string::npos) << runs.error;
}

MeasurementSample Sample(double v, std::optional<double> low, std::optional<double> high) { return {v, low, high, ""}; }

// With limits 40 and 100 the sides are (60 - 40) / 30 = 0.67 and (100 - 60) / 30 = 1.33, and the
// smaller counts. A lower limit of 65 gives (60 - 65) / 30 = -0.17, which is kept negative and not
// cut off at zero.
TEST(Distribution, CpkTakesTheNearerLimitOverThreeSigma) {
    // 50 60 70: mean 60, s 10.
    const struct {
        std::optional<double> low, high;
        std::optional<double> cpk;
    } cases[] = {
        {40, 100, 20.0 / 30},
        {40, std::nullopt, 20.0 / 30},
        {std::nullopt, 100, 40.0 / 30},
        {65, 100, -5.0 / 30},  // the mean outside its limit: a negative capability
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const Distribution d = Distribute({Sample(50, c.low, c.high), Sample(60, c.low, c.high), Sample(70, c.low, c.high)});
        EXPECT_DOUBLE_EQ(d.mean, 60);
        // Dividing by n - 1 gives the square root of 200 / 2 = 10; dividing by n would give about
        // 8.16.
        EXPECT_DOUBLE_EQ(d.stddev, 10);
        ASSERT_EQ(d.cpk.has_value(), c.cpk.has_value());
        if (c.cpk) {
            EXPECT_NEAR(*d.cpk, *c.cpk, 1e-12);
        }
    }
    // One value, or no spread: no capability, and the value still has a bin.
    const Distribution one = Distribute({Sample(5, 0, 10)});
    EXPECT_FALSE(one.cpk);
    // The limits 0 to 10 over the default 20 bins make each 0.5 wide, so 5 falls in bin 5 / 0.5 =
    // 10.
    EXPECT_EQ(one.bins[10], 1);
    const Distribution flat = Distribute({Sample(5, std::nullopt, std::nullopt), Sample(5, std::nullopt, std::nullopt)});
    EXPECT_FALSE(flat.cpk);
    // Equal values without limits span nothing, yet the default number of bins must still come
    // back.
    EXPECT_EQ(flat.bins.size(), 20u);
}

// The range 40 to 60 comes from the limits, as the values reach from 45 to 55 only. Four bins are
// 5 wide, so 45 goes to (45 - 40) / 5 = 1 and 55 to 3: a value on an edge belongs to the bin that
// starts there.
TEST(Distribution, TheBinsSpanTheValuesAndTheLimits) {
    const Distribution d = Distribute({Sample(45, 40, 60), Sample(55, 40, 60)}, 4);
    EXPECT_DOUBLE_EQ(d.binStart, 40);
    EXPECT_DOUBLE_EQ(d.binWidth, 5);
    EXPECT_EQ(d.bins, (std::vector<int>{0, 1, 0, 1}));
    // The highest value falls in the last bin, not past it.
    EXPECT_EQ(Distribute({Sample(40, 40, 60), Sample(60, 40, 60)}, 4).bins, (std::vector<int>{1, 0, 0, 1}));
}

}  // namespace
}  // namespace velmora
