// What the dashboard's page costs over a year of a busy station: a store of 1,000,000 runs
// (VELMORA_BENCH_DASHBOARD_RUNS to change it), 2,740 a day, about one in nine failing and one
// unit in eleven tested twice. The store is built once, in the temporary folder, and kept for
// the next run (velmora-dashboard-bench-N.sqlite).
//   summary and Pareto of one day, the run list's first page of one day and of the whole year,
//   a measurement's distribution of one day; each through the API (the JSON the page gets) and
//   once through HTTP on loopback, beside the bare SELECT of the same rows (the yardstick).
// Counters: rss_mb and peak_rss_mb, the memory of this process, which holds the server.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dashboard/dashboard_api.h"
#include "dashboard/dashboard_server.h"
#include "dashboard/sqlite_dashboard_source.h"
#include "results/results_store.h"
#include "results/sqlite_db.h"
#include "sample_record.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr int64_t kFirstStart = 1741150800000;  // 2025-03-05 05:00 UTC
constexpr int kRunsPerDay = 2740;
constexpr int64_t kDayMs = 24 * 3600 * 1000;

int StoreRuns() {
    const char* env = std::getenv("VELMORA_BENCH_DASHBOARD_RUNS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 1000000;
}

std::string Id(int64_t n) { return testing::NumberedRecordId(uint64_t(n), uint32_t(n & 0xffffffff)); }

RunRecord SyntheticRun(int64_t i) {
    const int64_t unit = i - i / 11;
    const int64_t start = kFirstStart + (i / kRunsPerDay) * kDayMs + (i % kRunsPerDay) * 30000;
    RunRecord r = testing::TypicalRecord(Id(i), "LN" + std::to_string(1000000000 + unit), start, 10, 4, 30);
    r.phases[1].measurements[0] = testing::Numeric("wifi.link_quality", 50 + static_cast<double>(i % 37), "%", 50,
                                                   std::nullopt, Comparison::Gt);
    r.stationId = i % 2 ? "line-1" : "line-2";
    if (i % 11 == 10 || i % 13 == 0) {
        r.outcome = Outcome::Fail;
        const char* phase = i % 3 == 0 ? "wifi" : i % 3 == 1 ? "sd" : "mobile";
        r.firstFailure = FailureRef{phase, std::string(phase) + ".signal", "failed"};
        r.countedFailures = {*r.firstFailure};
    }
    return r;
}

// Rows straight into the store's tables in large transactions: the store's own Write() would
// take an hour for a million runs, and the dashboard reads the rows, not how they came.
void Build(const std::string& path, int runs) {
    fs::remove(path);
    { ResultsStore store(path); }  // the layout
    SqliteDb db;
    std::string error;
    db.Open(path, SQLITE_OPEN_READWRITE, &error);
    db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF");
    SqliteStatement run, measurement;
    run.Prepare(db, "INSERT INTO runs (record_id, station_id, template, serial, day, start_ms, end_ms, outcome, attempt, "
                    "first_failure_phase, record_json) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    measurement.Prepare(db, "INSERT INTO measurements (record_id, phase, name, value_num, value_text, low, high, comparison, "
                            "outcome, counted) VALUES (?,?,?,?,NULL,?,NULL,?,?,1)");
    db.Exec("BEGIN");
    for (int64_t i = 0; i < runs; ++i) {
        const RunRecord r = SyntheticRun(i);
        {
            StatementUse s(run);
            s->Bind(1, r.recordId);
            s->Bind(2, r.stationId);
            s->Bind(3, r.templateName);
            s->Bind(4, r.serial);
            s->Bind(5, r.Day());
            s->Bind(6, r.startTimeMillis);
            s->Bind(7, r.endTimeMillis);
            s->Bind(8, std::string(OutcomeName(r.outcome)));
            s->Bind(9, static_cast<int64_t>(r.attempt));
            s->Bind(10, r.firstFailure ? r.firstFailure->phase : std::string());
            s->Bind(11, RecordToJson(r));
            s->Step();
        }
        for (const PhaseRecord& p : r.phases)
            for (const Measurement& m : p.measurements) {
                if (!m.value.isNumber) continue;
                StatementUse s(measurement);
                s->Bind(1, r.recordId);
                s->Bind(2, p.name);
                s->Bind(3, m.name);
                s->Bind(4, m.value.number);
                if (m.low && m.low->isNumber) s->Bind(5, m.low->number); else s->BindNull(5);
                s->Bind(6, std::string(ComparisonName(m.comparison)));
                s->Bind(7, std::string(OutcomeName(m.outcome)));
                s->Step();
            }
        if (i % 50000 == 49999) db.Exec("COMMIT; BEGIN");
    }
    db.Exec("COMMIT");
    db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

const std::string& StorePath() {
    static const std::string path = [] {
        const int runs = StoreRuns();
        const std::string p = (fs::temp_directory_path() / ("velmora-dashboard-bench-" + std::to_string(runs) + ".sqlite")).string();
        bool ready = false;
        if (fs::exists(p)) {
            ResultsStore store(p, {.busyTimeoutMs = 2000, .checkIntegrity = false, .readOnly = true});
            ready = store.TotalRuns() == runs;
        }
        if (!ready) {
            std::fprintf(stderr, "building a store of %d runs in %s (once)...\n", runs, p.c_str());
            Build(p, runs);
        }
        return p;
    }();
    return path;
}

// A day in the middle of the year.
std::string MidDay() { return LocalDay(kFirstStart + (StoreRuns() / kRunsPerDay / 2) * kDayMs + 3600000); }
std::string LastDay() { return LocalDay(kFirstStart + ((StoreRuns() - 1) / kRunsPerDay) * kDayMs + 3600000); }

double ReadStatusMb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return 0;
}

void Memory(benchmark::State& state) {
    state.counters["rss_mb"] = ReadStatusMb("VmRSS:");
    state.counters["peak_rss_mb"] = ReadStatusMb("VmHWM:");
}

struct Fixture {
    SqliteDashboardSource source{StorePath()};
    DashboardApi api{source, [] { return MidDay(); }, "en"};
};
Fixture& Api() {
    static Fixture f;
    return f;
}

void Check(benchmark::State& state, const ApiAnswer& a) {
    if (a.status != 200) state.SkipWithError(a.body.c_str());
}

void BM_Summary(benchmark::State& state) {
    for (auto _ : state) {
        const ApiAnswer a = Api().api.Summary({});
        Check(state, a);
        benchmark::DoNotOptimize(a.body);
    }
    Memory(state);
}

void BM_Pareto(benchmark::State& state) {
    for (auto _ : state) {
        const ApiAnswer a = Api().api.Pareto({});
        Check(state, a);
        benchmark::DoNotOptimize(a.body);
    }
    Memory(state);
}

void BM_RunsPageOfADay(benchmark::State& state) {
    for (auto _ : state) {
        const ApiAnswer a = Api().api.Runs({});
        Check(state, a);
        benchmark::DoNotOptimize(a.body);
    }
    Memory(state);
}

void BM_RunsPageOfTheYear(benchmark::State& state) {
    const RequestParams whole = {{"from", LocalDay(kFirstStart)}, {"to", LastDay()}};
    for (auto _ : state) {
        const ApiAnswer a = Api().api.Runs(whole);
        Check(state, a);
        benchmark::DoNotOptimize(a.body);
    }
    Memory(state);
}

void BM_DistributionOfADay(benchmark::State& state) {
    for (auto _ : state) {
        const ApiAnswer a = Api().api.Measurement("wifi.link_quality", {});
        Check(state, a);
        benchmark::DoNotOptimize(a.body);
    }
    Memory(state);
}

// The same summary as the page asks it: through the server on loopback.
void BM_SummaryOverHttp(benchmark::State& state) {
    DashboardOptions options;
    options.listen = {"127.0.0.1", 0};
    DashboardServer server(Api().source, options);
    std::string why;
    if (!server.Start(&why)) return state.SkipWithError(why.c_str());
    httplib::Client client("127.0.0.1", server.port());
    const std::string target = "/api/summary?from=" + MidDay();
    for (auto _ : state) {
        const auto r = client.Get(target.c_str());
        if (!r || r->status != 200) return state.SkipWithError("the summary was not answered");
        benchmark::DoNotOptimize(r->body);
    }
    Memory(state);
}

// Yardsticks: the bare statements that read the same rows and hand back nothing.
void Bare(benchmark::State& state, const std::string& sql, const std::string& day) {
    SqliteDb db;
    std::string error;
    db.Open(StorePath(), SQLITE_OPEN_READONLY, &error);
    SqliteStatement s;
    s.Prepare(db, sql);
    for (auto _ : state) {
        StatementUse use(s);
        use->Bind(1, day);
        int64_t rows = 0;
        while (use->Step() == SQLITE_ROW) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}

void BM_BareDayScan(benchmark::State& state) {
    Bare(state, "SELECT serial, start_ms, end_ms, outcome, first_failure_phase FROM runs WHERE day=?", MidDay());
}
void BM_BareDayPage(benchmark::State& state) {
    Bare(state, "SELECT record_id, serial, outcome FROM runs WHERE day=? ORDER BY start_ms DESC LIMIT 51", MidDay());
}

BENCHMARK(BM_BareDayScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pareto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryOverHttp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDayPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunsPageOfADay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunsPageOfTheYear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistributionOfADay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
