// What the dashboard's page costs over a line store in a private PostgreSQL (unix socket):
// 100,000 runs (VELMORA_BENCH_LINE_DASHBOARD_RUNS to change it) of three stations, 2,740 a day
// each (8,220 a day for the line, about twelve days), one in nine failing, one unit in eleven
// tested twice, four numeric measurements a run. The rows are written straight into the line
// store's tables by SQL: the dashboard reads the rows, not how they came.
//   summary (with its rows by station) and Pareto of one day, the run list's first page of one
//   day, a measurement's distribution of one day, all through the API (the JSON the page
//   gets), beside the bare SELECT of the day's runs (the yardstick: what the server costs at
//   least for the summary's rows).
// Skips with a message when PostgreSQL's server programs are missing.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "dashboard/dashboard_api.h"
#include "dashboard/postgres_dashboard_source.h"
#include "pg_cluster.h"
#include "results/line/line_store.h"

namespace {

using namespace velmora;

int LineRuns() {
    const char* env = std::getenv("VELMORA_BENCH_LINE_DASHBOARD_RUNS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 100000;
}

// Run i: station line-(i % 3 + 1), its (i / 3)th run of the station, every 12 s from 05:00 UTC
// (2,740 a station-day); outcomes and measurements as the station store's benchmark makes them.
constexpr const char* kFillRuns = R"sql(
INSERT INTO velmora.runs (record_id, revision, station_id, template, serial, attempt, day, start_time, end_time,
  cycle_ms, waits_ms, outcome, first_failure_phase, first_failure_measurement, record)
SELECT id, 1, station, 'X1', serial, 1, (start AT TIME ZONE 'UTC')::date, start, start + interval '11.7 s', 11700, 11549,
  CASE WHEN failed THEN 'FAIL' ELSE 'PASS' END,
  CASE WHEN failed THEN phase END, CASE WHEN failed THEN phase || '.signal' END,
  jsonb_build_object('record_id', id, 'serial', serial)
FROM (SELECT lpad(to_hex(i), 8, '0') || '-0000-4000-8000-' || lpad(to_hex(i), 12, '0') AS id,
             'line-' || (i % 3 + 1) AS station, 'LN' || (1000000000 + i - i / 11) AS serial,
             timestamptz '2025-03-05 05:00:00+00' + ((i / 3) / 2740) * interval '1 day' + ((i / 3) % 2740) * interval '12 s' AS start,
             i % 11 = 10 OR i % 13 = 0 AS failed,
             (ARRAY['wifi', 'sd', 'mobile'])[i % 3 + 1] AS phase
      FROM generate_series(0, $1::integer - 1) AS i) AS runs
)sql";

constexpr const char* kFillMeasurements = R"sql(
INSERT INTO velmora.measurements (record_id, phase, name, value_num, units, low_num, comparison, outcome, counted, day,
  station_id, serial, template)
SELECT r.record_id, 'phase' || k, CASE WHEN k = 1 THEN 'wifi.link_quality' ELSE 'phase' || k || '.value' || k END,
  CASE WHEN k = 1 THEN 50 + (hashtext(r.record_id) & 1023) % 37 ELSE 40 + k * 1.25 END, '%', CASE WHEN k = 1 THEN 50 ELSE 30 END,
  'GT', 'PASS', true, r.day, r.station_id, r.serial, r.template
FROM velmora.runs r, generate_series(1, 4) AS k
)sql";

struct Line {
    testing::PgCluster cluster;
    std::string url;
    std::string day;  // a day in the middle
    std::string error;

    Line() {
        if (!cluster.error().empty()) {
            error = cluster.error();
            return;
        }
        cluster.Query("CREATE DATABASE line");
        url = cluster.Url("line");
        std::unique_ptr<LineStore> store = LineStore::Connect(url, cluster.password(), &error);
        if (!store || !store->Migrate(&error)) return;
        const std::string runs = std::to_string(LineRuns());
        const char* values[] = {runs.c_str()};
        std::fprintf(stderr, "filling a line store with %s runs...\n", runs.c_str());
        for (const char* sql : {kFillRuns, kFillMeasurements, "ANALYZE"}) {
            PGresult* r = PQexecParams(store->connection(), sql, sql == kFillRuns ? 1 : 0, nullptr, values, nullptr,
                                       nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
            PQclear(r);
            if (!error.empty()) return;
        }
        day = cluster.Query("SELECT to_char(min(day) + (max(day) - min(day)) / 2, 'YYYY-MM-DD') FROM velmora.runs", "line");
    }
};

Line& TheLine() {
    static Line line;
    return line;
}

struct Fixture {
    PostgresDashboardSource source{TheLine().url, TheLine().cluster.password()};
    DashboardApi api{source, [] { return TheLine().day; }, "en"};
};
Fixture& Api() {
    static Fixture f;
    return f;
}

bool Ready(benchmark::State& state) {
    if (const std::string why = testing::PgCluster::MissingReason(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return false;
    }
    if (!TheLine().error.empty()) {
        state.SkipWithError(TheLine().error.c_str());
        return false;
    }
    return true;
}

void Measure(benchmark::State& state, const std::function<ApiAnswer(DashboardApi&)>& ask) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        const ApiAnswer a = ask(Api().api);
        if (a.status != 200) state.SkipWithError(a.body.c_str());
        benchmark::DoNotOptimize(a.body);
    }
}

void BM_LineSummaryOfADay(benchmark::State& state) { Measure(state, [](DashboardApi& api) { return api.Summary({}); }); }
void BM_LineParetoOfADay(benchmark::State& state) { Measure(state, [](DashboardApi& api) { return api.Pareto({}); }); }
void BM_LineRunsPageOfADay(benchmark::State& state) { Measure(state, [](DashboardApi& api) { return api.Runs({}); }); }
void BM_LineDistributionOfADay(benchmark::State& state) {
    Measure(state, [](DashboardApi& api) { return api.Measurement("wifi.link_quality", {}); });
}

// The yardstick: the day's runs, the columns the summary needs, straight from libpq.
void BM_BareSelectOfADaysRuns(benchmark::State& state) {
    if (!Ready(state)) return;
    std::string error;
    const std::unique_ptr<LineStore> store = LineStore::Connect(TheLine().url, TheLine().cluster.password(), &error);
    const char* values[] = {TheLine().day.c_str()};
    for (auto _ : state) {
        PGresult* r = PQexecParams(store->connection(),
                                   "SELECT station_id, serial, start_time, end_time, outcome, first_failure_phase, waits_ms "
                                   "FROM velmora.runs WHERE day = $1::date",
                                   1, nullptr, values, nullptr, nullptr, 0);
        benchmark::DoNotOptimize(PQntuples(r));
        PQclear(r);
    }
}

BENCHMARK(BM_LineSummaryOfADay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineParetoOfADay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineRunsPageOfADay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineDistributionOfADay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSelectOfADaysRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
