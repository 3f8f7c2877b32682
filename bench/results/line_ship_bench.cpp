// What the line store takes, against a private PostgreSQL (fsync on, unix socket):
//   (a) records shipped per second by the sender (batches of 500 typical runs: 10 phases,
//       20 measurements, 60 lines), next to the yardstick of a bare batched INSERT of the same
//       JSON into a one-column table (what the server costs at least);
//   (b) 20 simulated stations writing at once, each its own results store and sender: the
//       time from a run's end to its row in PostgreSQL (p50, p99; received_at is the server's
//       transaction time) and the line's records per second.
// Skips with a message when PostgreSQL's server programs are missing.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pg_cluster.h"
#include "results/line/line_shipper.h"
#include "results/line/line_store.h"
#include "results/results_store.h"
#include "sample_record.h"

namespace {

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Times the line store's intake against one PostgreSQL server that starts on the first Cluster()
// call and is shared by the benchmarks here. Each iteration takes a new database, whose name comes
// from a shared counter, so rows of earlier iterations never mix in. Skip() has to come first in a
// benchmark, before anything else reaches for the server. The first two benchmarks prepare their
// data with the timer paused and time only the way into the database. The third runs writers and
// senders together and reads its latencies from the stored rows.
testing::PgCluster& Cluster() {
    static testing::PgCluster cluster(testing::PgCluster::Options{.durable = true});
    return cluster;
}

// Raised by FreshDatabase() before it creates anything, so the first database is bench1.
int database_count = 0;

// Names the database made last. The twenty-station benchmark relies on this to query the database
// it has just filled, so no other may be created in between.
std::string DatabaseName() { return "bench" + std::to_string(database_count); }

// A fresh database of its own for each measurement.
std::string FreshDatabase() {
    ++database_count;
    Cluster().Query("CREATE DATABASE " + DatabaseName());
    return Cluster().Url(DatabaseName());
}

// mkdtemp writes the chosen name over the X's in place, hence the mutable local string. The caller
// removes the directory.
std::string FreshDir() {
    std::string tmpl = (fs::temp_directory_path() / "velmora-line-bench-XXXXXX").string();
    return std::string(mkdtemp(tmpl.data()));
}

// The arguments change places: the run number goes first and the station second.
std::string Id(int station, int n) { return testing::NumberedRecordId(uint64_t(n), uint32_t(station)); }

// Wall-clock time since the epoch, because it becomes a run's end time and is later subtracted
// from the server's received_at. A steady clock could not be compared with that.
int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns true when the benchmark must return at once. The check for missing programs comes before
// the first Cluster() call, since that call constructs the server.
bool Skip(benchmark::State& state) {
    if (const std::string why = testing::PgCluster::MissingReason(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return true;
    }
    if (!Cluster().error().empty()) {
        state.SkipWithError(Cluster().error().c_str());
        return true;
    }
    return false;
}

ShipperOptions Sender(const std::string& store, const std::string& url) {
    ShipperOptions o;
    o.storePath = store;
    o.url = url;
    o.password = Cluster().password();
    o.migrate = true;
    return o;
}

void BM_ShipBatched(benchmark::State& state) {
    if (Skip(state)) return;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = FreshDir();
        const std::string url = FreshDatabase();
        {
            // The inner scope closes this store before the shipper is given the same file.
            ResultsStore store(dir + "/results.sqlite");
            for (int i = 0; i < n; ++i)
                store.Write(testing::TypicalRecord(Id(1, i), "SN" + std::to_string(i), 1741140900000 + i * 1000));
        }
        std::string error;
        // The tables are created while the timer is paused, so building the schema is not counted
        // as shipping.
        LineStore::Connect(url, Cluster().password(), &error)->Migrate(&error);
        state.ResumeTiming();
        // The measured part begins with constructing the sender, so its start-up and connection
        // count along with the records.
        LineShipper shipper(Sender(dir + "/results.sqlite", url));
        if (!shipper.WaitUntilShipped(600s)) state.SkipWithError(shipper.Status().lastError.c_str());
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    // Gives records per second: three iterations of 5,000 make 15,000 items.
    state.SetItemsProcessed(state.iterations() * n);
}
// Real time is needed because the server works in another process, whose time the benchmark's CPU
// clock does not see.
BENCHMARK(BM_ShipBatched)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The yardstick: the same JSON, 500 a statement, into one jsonb column, one transaction each.
void BM_BareInsertSameJson(benchmark::State& state) {
    if (Skip(state)) return;
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> batches;
    std::string batch;
    for (int i = 0; i < n; ++i) {
        batch += (batch.empty() ? "[" : ",") +
                 RecordToJson(testing::TypicalRecord(Id(1, i), "SN" + std::to_string(i), 1741140900000 + i * 1000));
        // Closes a batch at every 500th record and at the last one, so a remainder is kept: 5,000
        // records make ten batches, 1,200 would make 500, 500 and 200.
        if ((i + 1) % 500 == 0 || i + 1 == n) {
            batches.push_back(batch + "]");
            batch.clear();
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string url = FreshDatabase();
        const std::string password(Cluster().password().view());
        const char* keys[] = {"dbname", "password", nullptr};
        const char* values[] = {url.c_str(), password.c_str(), nullptr};
        // The final 1 lets libpq expand dbname as a whole connection string, which is why the URL
        // can stand there. The password follows it because later keywords override what the string
        // sets.
        PGconn* conn = PQconnectdbParams(keys, values, 1);
        PQclear(PQexec(conn, "CREATE TABLE bare (r jsonb)"));
        state.ResumeTiming();
        for (const std::string& b : batches) {
            const char* param[] = {b.c_str()};
            PQclear(PQexec(conn, "BEGIN"));
            // One parameter carries the whole array and the server unfolds it into rows, so a
            // batch costs one INSERT round trip.
            PQclear(PQexecParams(conn, "INSERT INTO bare SELECT e FROM jsonb_array_elements($1::jsonb) e", 1, nullptr,
                                 param, nullptr, nullptr, 0));
            PQclear(PQexec(conn, "COMMIT"));
        }
        PQfinish(conn);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BareInsertSameJson)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 20 stations, each writing a finished run every `period` ms for `seconds`, each with its
// sender at the station's settings (poll 500 ms).
void BM_TwentyStationsEndToRow(benchmark::State& state) {
    if (Skip(state)) return;
    constexpr int kStations = 20;
    // At 100 ms over 10 s a station writes at most about 100 runs, the line about 2,000; the time
    // spent in Write() lowers that a little.
    const auto period = std::chrono::milliseconds(state.range(0));
    constexpr auto kWriting = 10s;
    // Declared outside the loop because the counters are set after it; they hold the values of the
    // last iteration.
    double p50 = 0, p99 = 0, rows = 0, elapsed = 0;
    for (auto _ : state) {
        const std::string url = FreshDatabase();
        std::string error;
        LineStore::Connect(url, Cluster().password(), &error)->Migrate(&error);
        std::vector<std::string> dirs;
        std::vector<std::unique_ptr<ResultsStore>> stores;
        std::vector<std::unique_ptr<LineShipper>> senders;
        for (int s = 0; s < kStations; ++s) {
            dirs.push_back(FreshDir());
            stores.push_back(std::make_unique<ResultsStore>(dirs.back() + "/results.sqlite"));
            senders.push_back(std::make_unique<LineShipper>(Sender(dirs.back() + "/results.sqlite", url)));
        }
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> writers;
        for (int s = 0; s < kStations; ++s)
            writers.emplace_back([&, s] {
                // Each thread writes only to its own store, and the vectors do not grow while the
                // threads run. The station number is captured by value because the loop variable
                // moves on; the rest is captured by reference and outlives the threads, which are
                // joined below.
                for (int i = 0; std::chrono::steady_clock::now() - start < kWriting; ++i) {
                    const int64_t now = NowMillis();
                    // The factor of 100,000 keeps the stations' serials apart: run 7 of station 3
                    // is SN300007. The run starts 9 s before its end.
                    RunRecord r = testing::TypicalRecord(Id(s, i), "SN" + std::to_string(s * 100000 + i), now - 9000);
                    r.stationId = "station-" + std::to_string(s);
                    // The end time is taken just before Write(), so the latency includes the local
                    // write, the wait for the sender and the trip to the server.
                    r.endTimeMillis = now;
                    stores[static_cast<size_t>(s)]->Write(r);
                    std::this_thread::sleep_for(period);
                }
            });
        for (std::thread& t : writers) t.join();
        for (auto& sender : senders) sender->WaitUntilShipped(60s);
        // The elapsed time includes draining the senders, so rows_per_s covers the whole way and
        // not only the 10 s of writing.
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The server computes both percentiles, in seconds, and joins them with the row count into
        // one string, which sscanf splits at the spaces.
        const std::string stats = Cluster().Query(
            "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY extract(epoch FROM received_at - end_time)) || ' ' || "
            "percentile_cont(0.99) WITHIN GROUP (ORDER BY extract(epoch FROM received_at - end_time)) || ' ' || count(*) "
            "FROM velmora.runs",
            DatabaseName());
        std::sscanf(stats.c_str(), "%lf %lf %lf", &p50, &p99, &rows);
        // The senders go first, as they work on the store files; then the stores close, and only
        // then are the directories deleted.
        senders.clear();
        stores.clear();
        for (const std::string& d : dirs) fs::remove_all(d);
    }
    state.counters["p50_end_to_row_s"] = p50;
    state.counters["p99_end_to_row_s"] = p99;
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = rows / elapsed;
}
BENCHMARK(BM_TwentyStationsEndToRow)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// The server is a function-local static, so it is destroyed only after main returns, when the
// benchmarks are done with it.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
