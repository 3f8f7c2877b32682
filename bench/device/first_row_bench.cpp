// Start-to-first-row: how long after the search starts a station lists the first camera, with
// the real SDK against camsim on loopback and the station's timers run on the wall clock. The
// yardstick in the same run is how long the SDK itself takes to hold the camera's record (the
// earliest any station could list it); the ratio says what the station's timing adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "camsim_fixture.h"
#include "sdk_station.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

struct Station : testing::SdkStation<testing::ScriptedNet> {
    explicit Station(const testing::Camsim& sim) : SdkStation([&](NetSdk&) { testing::InitSdkFor(sim); }) {
        net.localIp = "127.0.0.1";
    }
    // Starts the search and runs the timers in step with real time until `done` holds;
    // returns the seconds it took (or a negative value after 5 s).
    double RunFromStart(const std::function<bool()>& done) {
        disc.StopSearch();
        table.ClearDevices();
        const int64_t base = sched.now();
        const auto t0 = Clock::now();
        disc.StartSearch();
        while (Clock::now() - t0 < std::chrono::seconds(5)) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
            sched.advance(base + elapsed - sched.now());
            if (done()) return std::chrono::duration<double>(Clock::now() - t0).count();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return -1;
    }
};

std::unique_ptr<testing::Camsim> g_sim;
double g_worst[2] = {0, 0};  // slowest start-to-record and start-to-row, seconds
std::unique_ptr<Station> g_station;

Station& Ensure() {
    if (!g_station) {
        g_sim = std::make_unique<testing::Camsim>(
            std::vector<std::string>{}, "serial = FIRSTROW\ndevice_type = NVS-IPCAM-T31\n");
        if (!g_sim->ready()) {
            std::fprintf(stderr, "camsim did not start\n");
            std::exit(1);
        }
        g_station = std::make_unique<Station>(*g_sim);
    }
    return *g_station;
}

void Run(benchmark::State& state, bool rows) {
    Station& st = Ensure();
    for (auto _ : state) {
        const double s = st.RunFromStart([&] {
            return rows ? st.list.rowCount() > 0 : st.sdk.GetSearchIPCCount() > 0;
        });
        if (s < 0) {
            state.SkipWithError("nothing listed within 5 s");
            return;
        }
        state.SetIterationTime(s);
        g_worst[rows] = std::max(g_worst[rows], s);
        if (std::getenv("FIRST_ROW_TRACE")) std::fprintf(stderr, "%s %.1f ms\n", rows ? "row" : "sdk", s * 1000);
    }
}

// Yardstick: the SDK holds the camera's record.
void BM_StartToFirstRecordInSdk(benchmark::State& state) { Run(state, false); }
// The station lists the camera (must stay within 300 ms).
void BM_StartToFirstRow(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_StartToFirstRecordInSdk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartToFirstRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (velmora::g_worst[0] > 0)
        std::printf("slowest start-to-first-row %.0f ms (limit 300 ms), %.1f x the SDK's start-to-record %.0f ms\n",
                    velmora::g_worst[1] * 1000, velmora::g_worst[1] / velmora::g_worst[0],
                    velmora::g_worst[0] * 1000);
    velmora::g_station.reset();  // logs out and cleans the library up
    velmora::g_sim.reset();
    return 0;
}
