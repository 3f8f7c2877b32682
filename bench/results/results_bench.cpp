// What keeping a run costs the station, and how the reports scale with the store.
//   (a) Write() of a typical run (10 phases, 20 measurements, 60 lines) against a bare SQLite
//       insert of the same JSON as one row in one transaction (same WAL and sync settings).
//   (b) the day's Summary and List by serial in a store of N runs against the bare SELECT each
//       needs. N is the benchmark argument: 20,000 by default; VELMORA_BENCH_RESULTS_RUNS=1000000
//       builds (once, slowly) a store of a million. bytes_per_run is the store's size over N.
// Prints each pair's ratio after the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "results/results_store.h"
#include "results/sqlite_db.h"
#include "sample_record.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

// Measures writing a run and two reports of the results store, each beside plain SQLite doing
// comparable work, and prints the ratios at the end. The synthetic runs depend only on their
// index, so the report benchmarks can work out a day and a retested serial without searching the
// store. A large store is built once for each size and shared by the benchmarks that read it. The
// reporter keeps each time under its benchmark's name, and main looks the pairs up by those names,
// so registration and lookup must agree. The files live in one temporary directory that main
// deletes.
constexpr int64_t kFirstStart = 1741140900000;
// At one run every 30 s, 2,000 runs span 16 h 40 min, so one day's block ends before the next
// begins.
constexpr int kRunsPerDay = 2000;
constexpr int64_t kDayMs = 24 * 3600 * 1000;

// The static makes the directory on the first call and returns the same path from then on.
std::string BenchDir() {
    static const std::string dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "velmora-results-bench-XXXXXX").string();
        return std::string(mkdtemp(tmpl.data()));
    }();
    return dir;
}

// An unset variable, text that is not a number, zero and negatives all give 20,000. It is called
// at registration and again in main, and both calls must agree for the ratio names to match.
int StoreRuns() {
    const char* env = std::getenv("VELMORA_BENCH_RESULTS_RUNS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 20000;
}

std::string Id(int64_t n) { return testing::NumberedRecordId(uint64_t(n), uint32_t(n & 0xffffffff)); }

// Serial i: about one unit in ten is tested twice, on the same day.
RunRecord SyntheticRun(int64_t i) {
    // Every eleventh step repeats a unit number: runs 10 and 11 are both unit 10, runs 21 and 22
    // both unit 20.
    const int64_t unit = i - i / 11;
    // Run 4,500 falls on day 2 in slot 500, which is 4 h 10 min after that day's first start.
    const int64_t start = kFirstStart + (i / kRunsPerDay) * kDayMs + (i % kRunsPerDay) * 30000;
    RunRecord r = testing::TypicalRecord(Id(i), "LN" + std::to_string(1000000000 + unit), start);
    // The first run of a retested pair fails by the first condition; its retest passes unless its
    // index divides by 13. Run 10 fails and run 11 passes, while run 143 fails as a retest.
    // Together 23 runs in 143 fail, about 16 %.
    if (i % 11 == 10 || i % 13 == 0) {
        r.outcome = Outcome::Fail;
        r.firstFailure = FailureRef{i % 2 ? "wifi" : "sd", "", "failed"};
    }
    return r;
}

// ---- (a) one run's write ----

void BM_Yardstick_BareInsert(benchmark::State& state) {
    const std::string path = BenchDir() + "/bare.sqlite";
    SqliteDb db;
    db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
            "CREATE TABLE IF NOT EXISTS runs (record_id TEXT PRIMARY KEY, record_json TEXT)");
    SqliteStatement insert;
    insert.Prepare(db, "INSERT INTO runs VALUES (?, ?)");
    // Serialized once before the loop, so the yardstick pays for storing the JSON and not for
    // making it.
    const std::string json = RecordToJson(testing::TypicalRecord("x", "S", kFirstStart));
    int64_t n = 0;
    for (auto _ : state) {
        db.Exec("BEGIN IMMEDIATE");
        {
            // Prepared once outside the loop; the scope ends this use of the statement before
            // COMMIT.
            StatementUse s(insert);
            // record_id is the primary key, so each insert needs a new id.
            s->Bind(1, Id(n++));
            s->Bind(2, json);
            benchmark::DoNotOptimize(s->Step());
        }
        db.Exec("COMMIT");
    }
}

void BM_WriteTypicalRun(benchmark::State& state) {
    ResultsStore store(BenchDir() + "/write.sqlite");
    RunRecord r = testing::TypicalRecord("x", "S", kFirstStart);
    int64_t n = 0;
    for (auto _ : state) {
        // Only the id changes between writes, which makes each one a new run of the same size.
        r.recordId = Id(n++);
        if (!store.Write(r)) state.SkipWithError(store.LastError().c_str());
    }
    state.counters["json_bytes"] = static_cast<double>(RecordToJson(r).size());
}

// ---- (b) the reports over N runs ----

struct BigStore {
    std::string path;
    std::unique_ptr<ResultsStore> store;
    // A second, read-only connection to the same file, for the bare SELECTs of the yardsticks.
    SqliteDb raw;
    double bytesPerRun = 0;
};

// Builds the store on the first call for a size and returns the same one afterwards. The
// benchmarks call it before their timed loops, so the long fill is not measured.
BigStore& StoreOf(int runs) {
    static std::map<int, std::unique_ptr<BigStore>> stores;
    auto& slot = stores[runs];
    if (slot) return *slot;
    slot = std::make_unique<BigStore>();
    slot->path = BenchDir() + "/big-" + std::to_string(runs) + ".sqlite";
    {
        // The scope closes the writing store before the file is measured and reopened read-only.
        ResultsStore fill(slot->path);
        for (int64_t i = 0; i < runs; ++i) fill.Write(SyntheticRun(i));
    }
    uintmax_t bytes = fs::file_size(slot->path);
    // SQLite normally folds the write-ahead log into the database on the last close; if a log
    // remains, its bytes belong to the store's size too.
    if (fs::exists(slot->path + "-wal")) bytes += fs::file_size(slot->path + "-wal");
    slot->bytesPerRun = static_cast<double>(bytes) / runs;
    slot->store = std::make_unique<ResultsStore>(slot->path, ResultsStore::Options{.busyTimeoutMs = 2000,
                                                                                   .checkIntegrity = false,
                                                                                   .readOnly = true});
    slot->raw.Open(slot->path, SQLITE_OPEN_READONLY, nullptr);
    return *slot;
}

// A day in the middle of the store, and a serial tested twice.
std::string MiddleDay(int runs) { return SyntheticRun(runs / 2).Day(); }
// Rounds the middle index down to a multiple of 11 and adds 10, the first run of a pair. With
// 20,000 runs that is 10,009, and it shares unit 9,100 with run 10,010. From 23 runs up, both runs
// of the pair lie inside the store.
std::string RetestedSerial(int runs) { return SyntheticRun((runs / 2) / 11 * 11 + 10).serial; }

void BM_Yardstick_ScanDay(benchmark::State& state) {
    BigStore& big = StoreOf(static_cast<int>(state.range(0)));
    SqliteStatement s;
    s.Prepare(big.raw, "SELECT serial, start_ms, outcome, first_failure_phase FROM runs WHERE day=?");
    const std::string day = MiddleDay(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StatementUse use(s);
        use->Bind(1, day);
        // Despite its name this sums text lengths, so that the columns are really read from each
        // row.
        int64_t rows = 0;
        while (use->Step() == SQLITE_ROW) rows += use->Text(0).size() + use->Text(2).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["bytes_per_run"] = big.bytesPerRun;
}

void BM_SummaryOfADay(benchmark::State& state) {
    BigStore& big = StoreOf(static_cast<int>(state.range(0)));
    const std::string day = MiddleDay(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const DaySummary s = big.store->Summary(day);
        // An empty day would make the report look fast, so it counts as an error.
        if (s.runs == 0) state.SkipWithError("the day has no runs");
        benchmark::DoNotOptimize(s.firstPassYield);
    }
    state.counters["bytes_per_run"] = big.bytesPerRun;
}

void BM_Yardstick_SelectSerial(benchmark::State& state) {
    BigStore& big = StoreOf(static_cast<int>(state.range(0)));
    SqliteStatement s;
    s.Prepare(big.raw, "SELECT record_id, start_ms FROM runs WHERE serial=? ORDER BY start_ms");
    const std::string serial = RetestedSerial(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StatementUse use(s);
        use->Bind(1, serial);
        // Adds up the start times to make the loop read the column; the sum has no other use.
        int64_t rows = 0;
        while (use->Step() == SQLITE_ROW) rows += use->Int(1);
        benchmark::DoNotOptimize(rows);
    }
}

void BM_ListBySerial(benchmark::State& state) {
    BigStore& big = StoreOf(static_cast<int>(state.range(0)));
    RunFilter filter;
    filter.serial = RetestedSerial(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::vector<RunRow> rows = big.store->List(filter);
        // Exactly two rows prove that the filter found the test and its retest.
        if (rows.size() != 2) state.SkipWithError("the retested serial should have two runs");
        benchmark::DoNotOptimize(rows.data());
    }
}

// The fixed count becomes part of the benchmark's name, as /iterations:2000, which main has to
// spell out to find the result.
BENCHMARK(BM_Yardstick_BareInsert)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteTypicalRun)->Iterations(2000)->Unit(benchmark::kMicrosecond);
// The argument is evaluated during static initialization, before main runs, and is appended to the
// name, as in /20000.
BENCHMARK(BM_Yardstick_ScanDay)->Arg(StoreRuns())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SummaryOfADay)->Arg(StoreRuns())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Yardstick_SelectSerial)->Arg(StoreRuns())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListBySerial)->Arg(StoreRuns())->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The time is per iteration and in the benchmark's own unit, so a ratio is meaningful only
        // if both sides are registered with the same unit, as these pairs are.
        for (const Run& r : runs) ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Ratio(const char* what, const std::string& ours, const std::string& yardstick) {
        // A pair is skipped when a filter left one side out. Asking count() first keeps operator[]
        // from inserting a zero entry.
        if (ns_.count(ours) && ns_.count(yardstick) && ns_[yardstick] > 0)
            std::printf("ratio %-28s %6.2f  (%s / %s)\n", what, ns_[ours] / ns_[yardstick], ours.c_str(),
                        yardstick.c_str());
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string n = "/" + std::to_string(StoreRuns());
    reporter.Ratio("write vs bare insert", "BM_WriteTypicalRun/iterations:2000", "BM_Yardstick_BareInsert/iterations:2000");
    reporter.Ratio("summary vs day scan", "BM_SummaryOfADay" + n, "BM_Yardstick_ScanDay" + n);
    reporter.Ratio("list vs serial select", "BM_ListBySerial" + n, "BM_Yardstick_SelectSerial" + n);
    // The large stores are statics and still open at this point; POSIX lets their files be
    // unlinked while in use.
    std::filesystem::remove_all(BenchDir());
    benchmark::Shutdown();
    return 0;
}
