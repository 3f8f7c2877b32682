// Wall time of one `velmora --headless --test SERIAL` against a camsim camera on loopback, with a
// template without items, report or print: the only specified wait of such a run is the 1 s
// before the end-of-test line (the first picture arrives within it). station_ms is the wall
// time minus that second. Yardstick in the same run: the same program started and closed with
// nothing to do (`--exit-after 0`), which is process start, workspace, settings and SDK.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "camsim_fixture.h"

namespace {

constexpr double kEndOfTestWaitMs = 1000;

double RunMs(const std::string& cmd, int* rc) {
    const auto begin = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

struct Line {
    velmora::testing::Camsim sim{{"--fleet", "1"},
                                 "serial = BENCHCAM\npassword = 907382\ncloud_id = BENCHID\nvideo_size = 320x240\n"};
    std::string ws = sim.dir() + "/workspace";
    std::string env;
    Line() {
        std::filesystem::create_directories(ws + "/Data/TestForm");
        std::ofstream(ws + "/Data/TestForm/TestConfig.xml")
            << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<TEST_CONFIG><CONFIG_OPTIONS uploadServer=\"0\" "
               "testTfCard=\"0\" enableAutoPrint=\"0\" enableFirmwareVerCheck=\"0\"/><CONFIG_ITEMS/></TEST_CONFIG>\n";
        env = "env -u VELMORA_NETSDK_SEARCH_TARGETS XDG_CONFIG_HOME=" + sim.dir() +
              "/home VELMORA_NETSDK_DISCOVERY_PORT=" + std::to_string(sim.discoveryPort()) + " ";
    }
};

void BM_TestRun(benchmark::State& state) {
    Line line;
    if (!line.sim.ready()) {
        state.SkipWithError("camsim did not start");
        return;
    }
    double station = 0;
    for (auto _ : state) {
        int rc = 0;
        const double ms = RunMs(line.env + VELMORA_BINARY_DIR "/bin/velmora --headless --json --workspace " + line.ws +
                                    " --test BENCHCAM >/dev/null 2>&1",
                                &rc);
        if (rc != 0) state.SkipWithError("the test run did not pass");
        state.SetIterationTime(ms / 1000);
        station += ms - kEndOfTestWaitMs;
    }
    state.counters["station_ms"] = station / double(state.iterations());
}
BENCHMARK(BM_TestRun)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Yardstick_StartAndClose(benchmark::State& state) {
    Line line;
    for (auto _ : state) {
        int rc = 0;
        const double ms = RunMs(line.env + VELMORA_BINARY_DIR "/bin/velmora --headless --workspace " + line.ws +
                                    " --exit-after 0 >/dev/null 2>&1",
                                &rc);
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_Yardstick_StartAndClose)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
