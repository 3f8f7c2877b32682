// The dashboard over the line store, against a real PostgreSQL: the same runs kept in a
// station's SQLite store and shipped from it to the line store give the same answers, call for
// call; the line's rows by station; and a server stopped, a schema of another version or a
// refused password answered with the reason, never a crash.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "dashboard/dashboard_api.h"
#include "dashboard/dashboard_launch.h"
#include "dashboard/dashboard_server.h"
#include "dashboard/postgres_dashboard_source.h"
#include "dashboard/sqlite_dashboard_source.h"
#include "line_fixture.h"
#include "pg_database_test.h"
#include "results/line/line_store.h"
#include "results/results_store.h"
#include "ship_store.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::kLineStart;
using testing::PgCluster;
using testing::TempDir;

constexpr int64_t kDayMs = 24 * 3600 * 1000;

std::string Id(int n) { return "00000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n); }

Json::Value Parse(const std::string& body) {
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(body, v)) << body;
    return v;
}

class LineDashboardTest : public testing::PgDatabaseTest {
protected:
    // The records kept by the station's store, then shipped from it as the sender does.
    void Fill(const std::vector<RunRecord>& runs) {
        ResultsStore store(store_path);
        for (const RunRecord& r : runs) ASSERT_TRUE(store.Write(r)) << store.LastError();
        ASSERT_EQ(testing::ShipEverything(store, url, cluster->password()), "");
        ASSERT_EQ(Sql("SELECT count(*) FROM velmora.runs"), std::to_string(runs.size()));
    }
    std::string Sql(const std::string& sql) { return cluster->Query(sql, database); }

    TempDir dir;
    std::string store_path = dir / "Results/results.sqlite";
    std::string day = LocalDay(kLineStart);
};

TEST_F(LineDashboardTest, EveryAnswerEqualsTheStationStoresForTheSameRuns) {
    Fill(testing::LineOfThreeStations());
    SqliteDashboardSource station(store_path);
    PostgresDashboardSource line(url, cluster->password());
    DashboardApi local(station, [this] { return day; }, "en");
    DashboardApi shared(line, [this] { return day; }, "en");
    const std::string before = LocalDay(kLineStart - kDayMs);
    using Endpoint = ApiAnswer (DashboardApi::*)(const RequestParams&);
    const RequestParams filters[] = {
        {},
        {{"station", "line-1"}},
        {{"station", "line-2"}},
        {{"station", "line-3"}},
        {{"station", "elsewhere"}},
        {{"template", "X1_标准"}},
        {{"from", before}},
        {{"from", before}, {"to", day}},
        {{"from", before}, {"to", day}, {"station", "line-2"}},
        {{"from", "2024-01-01"}},
    };
    int compared = 0;
    for (Endpoint endpoint : {&DashboardApi::Summary, &DashboardApi::Pareto, &DashboardApi::MeasurementNames}) {
        for (const RequestParams& params : filters) {
            const ApiAnswer a = (local.*endpoint)(params), b = (shared.*endpoint)(params);
            ASSERT_EQ(a.status, 200) << a.body;
            EXPECT_EQ(b.status, a.status);
            EXPECT_EQ(b.body, a.body);
            ++compared;
        }
    }
    const RequestParams lists[] = {
        {},
        {{"per_page", "2"}},
        {{"per_page", "2"}, {"page", "2"}},
        {{"per_page", "2"}, {"page", "4"}},
        {{"serial", "S1"}},
        {{"serial", "S"}, {"outcome", "FAIL"}},
        {{"serial", "%"}},
        {{"serial", "P"}, {"from", before}, {"to", day}},
        {{"outcome", "RUNNING"}},
        {{"station", "line-3"}, {"per_page", "1"}},
    };
    for (const RequestParams& params : lists) {
        const ApiAnswer a = local.Runs(params), b = shared.Runs(params);
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_EQ(b.body, a.body);
        ++compared;
    }
    for (const char* name : {"wifi.link_quality", "sd1.total_mb", "wifi.rssi", kCycleTimeName, "phase2.value8", "none.such"}) {
        for (const RequestParams& params : filters) {
            const ApiAnswer a = local.Measurement(name, params), b = shared.Measurement(name, params);
            ASSERT_EQ(a.status, 200) << a.body;
            EXPECT_EQ(b.body, a.body) << name;
            ++compared;
        }
    }
    for (int i = 1; i <= 11; ++i) {
        const ApiAnswer a = local.Run(Id(i), {}), b = shared.Run(Id(i), {});
        EXPECT_EQ(a.status, i <= 10 ? 200 : 404) << Id(i);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.body, a.body) << Id(i);
        ++compared;
    }
    // The page's lists and the live run; only where the runs come from differs.
    Json::Value info_a = Parse(local.Info({}).body), info_b = Parse(shared.Info({}).body);
    EXPECT_EQ(info_b["source"].asString(), "line store " + url);
    info_a.removeMember("source");
    info_b.removeMember("source");
    EXPECT_EQ(info_b, info_a);
    EXPECT_EQ(info_b["stations"].size(), 3u);
    for (const char* at : {"", "line-1", "line-3", "elsewhere"}) {
        std::string error_a, error_b;
        EXPECT_EQ(shared.LiveRun(at, &error_b), local.LiveRun(at, &error_a)) << at;
        EXPECT_EQ(error_b, "");
    }
    std::string error;
    EXPECT_EQ(Parse(shared.LiveRun("", &error))["serial"].asString(), "S6");
    EXPECT_EQ(compared, 30 + 10 + 60 + 11);

    // The answers compared are the hand-worked ones, not two empty pages.
    const Json::Value s = Parse(shared.Summary({}).body);
    EXPECT_EQ(s["runs"].asInt(), 7);
    EXPECT_EQ(s["running"].asInt(), 1);
    EXPECT_EQ(Parse(shared.Pareto({}).body)["rows"][0]["phase"].asString(), "sd");
    EXPECT_EQ(Parse(shared.Measurement("wifi.link_quality", {}).body)["count"].asInt(), 7);
    EXPECT_EQ(Parse(shared.Runs({{"per_page", "2"}, {"page", "4"}}).body)["runs"].size(), 2u);
}

TEST_F(LineDashboardTest, TheTilesHaveARowPerStationWhenTheLineHasSeveral) {
    Fill(testing::LineOfThreeStations());
    PostgresDashboardSource line(url, cluster->password());
    DashboardApi api(line, [this] { return day; }, "en");
    const Json::Value s = Parse(api.Summary({}).body);
    ASSERT_EQ(s["stations"].size(), 3u) << s;
    const struct {
        const char* station;
        int runs, running, units, passed, failed, retests;
        double fpy, lpy;
    } want[] = {
        // S1 FAIL then PASS, S2 FAIL, S3's retest FAIL: three units, S1 passed at the end.
        {"line-1", 4, 0, 3, 1, 3, 1, 0.0, 1.0 / 3},
        {"line-2", 1, 0, 1, 0, 1, 0, 0.0, 0.0},
        // S4 PASS, S5 ABORTED, S6 running.
        {"line-3", 2, 1, 2, 1, 1, 0, 0.5, 0.5},
    };
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        const Json::Value& row = s["stations"][i];
        SCOPED_TRACE(want[i].station);
        EXPECT_EQ(row["station_id"].asString(), want[i].station);
        EXPECT_EQ(row["runs"].asInt(), want[i].runs);
        EXPECT_EQ(row["running"].asInt(), want[i].running);
        EXPECT_EQ(row["units"].asInt(), want[i].units);
        EXPECT_EQ(row["passed"].asInt(), want[i].passed);
        EXPECT_EQ(row["failed"].asInt(), want[i].failed);
        EXPECT_EQ(row["retests"].asInt(), want[i].retests);
        EXPECT_DOUBLE_EQ(row["first_pass_yield"].asDouble(), want[i].fpy);
        EXPECT_DOUBLE_EQ(row["last_pass_yield"].asDouble(), want[i].lpy);
        EXPECT_EQ(row["throughput"]["cameras"].asInt(), want[i].runs);
        EXPECT_FALSE(row["throughput"].isMember("hours"));
    }
    // One station chosen, or a day of one station: no rows by station.
    EXPECT_EQ(Parse(api.Summary({{"station", "line-3"}}).body)["stations"].size(), 0u);
    EXPECT_EQ(Parse(api.Summary({{"from", LocalDay(kLineStart - kDayMs)}}).body)["stations"].size(), 0u);
    // The station filter narrows every answer to its runs.
    EXPECT_EQ(Parse(api.Summary({{"station", "line-3"}}).body)["runs"].asInt(), 2);
    EXPECT_EQ(Parse(api.Pareto({{"station", "line-3"}}).body)["rows"][0]["phase"].asString(), "(aborted)");
    const Json::Value listed = Parse(api.Runs({{"station", "line-2"}, {"from", LocalDay(kLineStart - kDayMs)}, {"to", day}}).body);
    ASSERT_EQ(listed["runs"].size(), 3u);
    for (const Json::Value& r : listed["runs"]) EXPECT_EQ(r["station_id"].asString(), "line-2");
}

TEST_F(LineDashboardTest, AServerStoppedIsAnsweredWithTheReasonAndTheNextQuestionAfterItIsBackIsAnswered) {
    Fill(testing::LineOfThreeStations());
    PostgresDashboardSource line(url, cluster->password());
    DashboardOptions options;
    options.listen = {"127.0.0.1", 0};
    DashboardServer server(line, options);
    std::string why;
    ASSERT_TRUE(server.Start(&why)) << why;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(30, 0);
    const std::string target = "/api/summary?from=" + day;
    auto get = [&] {
        const auto r = client.Get(target.c_str());
        return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string("no answer"));
    };
    ASSERT_EQ(get().first, 200);  // connected

    ASSERT_TRUE(cluster->Stop());
    // The connection in use breaks, then no new one can be made: both are said.
    const auto broken = get();
    const auto refused = get();
    ASSERT_TRUE(cluster->Start()) << cluster->error();
    EXPECT_EQ(broken.first, 503) << broken.second;
    EXPECT_NE(Parse(broken.second)["error"].asString().find("the line store " + url), std::string::npos) << broken.second;
    EXPECT_EQ(refused.first, 503) << refused.second;
    EXPECT_NE(Parse(refused.second)["error"].asString().find("cannot be reached"), std::string::npos) << refused.second;
    EXPECT_NE(Parse(refused.second)["error"].asString().find("check the address, the server and the network"),
              std::string::npos);

    const auto back = get();
    EXPECT_EQ(back.first, 200) << back.second;
    EXPECT_EQ(Parse(back.second)["runs"].asInt(), 7);
}

TEST_F(LineDashboardTest, ASchemaOfAnotherVersionOrARefusedPasswordIsSaidPlainly) {
    struct Case {
        const char* what;
        std::string prepare;  // SQL run in the database first
        std::string password;
        int status;
        std::string says;
    };
    const std::string migrate = "run `velmora results migrate ";
    const Case cases[] = {
        {"older", "", "", 503, "has schema version 1, this program reads " + std::to_string(LineSchemaVersion()) + ": " + migrate},
        {"newer", "INSERT INTO velmora.schema_version (version) VALUES (99)", "", 503,
         "has schema version 99, newer than this program reads"},
        {"wrong password", "", "not-the-password-42", 503, "refused the password"},
        {"no schema yet", "DROP SCHEMA velmora CASCADE", "", 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string db = NewDatabase();
        std::string error;
        {
            const std::unique_ptr<LineStore> server = LineStore::Connect(cluster->Url(db), cluster->password(), &error);
            ASSERT_TRUE(server) << error;
            ASSERT_TRUE(server->MigrateTo(std::string(c.what) == "older" ? 1 : LineSchemaVersion(), &error)) << error;
        }
        if (!c.prepare.empty()) {
            ASSERT_EQ(cluster->Query(c.prepare, db), "");
        }
        PostgresDashboardSource line(cluster->Url(db), c.password.empty() ? SealedSecret(cluster->password()) : c.password);
        DashboardApi api(line, [this] { return day; }, "en");
        for (const ApiAnswer& a : {api.Summary({}), api.Runs({}), api.Info({})}) {
            EXPECT_EQ(a.status, c.status) << a.body;
            if (c.status == 200) continue;
            EXPECT_NE(Parse(a.body)["error"].asString().find(c.says), std::string::npos) << a.body;
            if (!c.password.empty()) {
                EXPECT_EQ(a.body.find(c.password), std::string::npos);
            }
        }
        if (c.status == 200) {
            EXPECT_EQ(Parse(api.Summary({}).body)["runs"].asInt(), 0);
        }
    }
}

TEST(LineDashboardAddress, AnAddressWithAPasswordOrOfAnotherKindIsRefusedBeforeAnyConnect) {
    const struct {
        const char* url;
        const char* says;  // nullptr: a source
    } cases[] = {
        {"postgresql://velmora:hunter2@db.line/results", "a password never goes in an address"},
        {"postgresql://velmora@db.line/results?password=hunter2", "a password never goes in an address"},
        {"postgresql://velmora@db line/results", "a space or a control character"},
        {"mysql://velmora@db.line/results", "or a line store (postgresql://"},
        {"postgresql://velmora@db.line/results?sslmode=require", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string why;
        bool asked = false;
        const std::unique_ptr<DashboardSource> source = OpenDashboardSource(
            c.url, "/nowhere/results.sqlite",
            [&asked] {
                asked = true;
                return SealedSecret("s3cret");
            },
            &why);
        if (!c.says) {
            ASSERT_TRUE(source) << why;
            EXPECT_EQ(source->Describe(), std::string("line store ") + c.url);
            EXPECT_TRUE(asked);
            continue;
        }
        EXPECT_FALSE(source);
        EXPECT_FALSE(asked);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find("hunter2"), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace velmora
