// Cameras per hour of a station with 1, 2, 4 and 8 test sockets, on the virtual clock: the whole
// Station with the fake SDK; each camera answers at once, shows its picture and sends its
// capabilities when a socket takes it, and is unplugged when its end line is written (the
// operator keeps the sockets full). What is left of a camera's cycle is the specified waits
// (discovery's passes, the end line, the release after the echo probe fails), so the rate
// measures how well the sockets overlap those waits. Yardstick in the same run: 1 socket.
#include <benchmark/benchmark.h>

#include <string>

#include "support/socket_station.h"

namespace velmora {
namespace {

constexpr int kCameras = 24;

// Virtual milliseconds the station takes to test kCameras cameras with `sockets` sockets.
int64_t LineMs(int sockets) {
    testing::SocketStation st(sockets);
    if (!st.ready) return -1;
    int plugged = 0, done = 0;
    auto plug = [&] {
        const std::string serial = "SN" + std::to_string(plugged);
        st.Plug(serial, "192.168.1." + std::to_string(201 + plugged % 50));
        ++plugged;
    };
    for (int i = 0; i < sockets; ++i) plug();
    st.station->StartStopTest();
    std::vector<std::string> answered(static_cast<size_t>(sockets));
    const int64_t start = st.clock.now();
    for (int step = 0; done < kCameras && step < 100000; ++step) {
        st.clock.advance(50);
        for (int s = 0; s < sockets; ++s) {
            auto d = st.station->sequencer(s).CurrentDevice();
            if (!d) continue;
            if (answered[static_cast<size_t>(s)] != d->serial) {
                answered[static_cast<size_t>(s)] = d->serial;
                st.Answer(s);
            } else if (st.views[s].CountLines("当前设备测试结束") > 0) {
                st.views[s].lines.clear();
                st.Unplug(d->serial);
                ++done;
                if (plugged < kCameras) plug();
            }
        }
    }
    return done == kCameras ? st.clock.now() - start : -1;
}

void BM_CamerasPerHour(benchmark::State& state) {
    const int sockets = static_cast<int>(state.range(0));
    int64_t one = 0, many = 0;
    for (auto _ : state) {
        one = LineMs(1);
        many = LineMs(sockets);
        if (one <= 0 || many <= 0) state.SkipWithError("the line did not test every camera");
    }
    const double perHour = 3600000.0 * kCameras / double(many);
    state.counters["cameras_per_hour"] = perHour;
    state.counters["one_socket_per_hour"] = 3600000.0 * kCameras / double(one);
    state.counters["ratio_to_one_socket"] = double(one) / double(many);
}
BENCHMARK(BM_CamerasPerHour)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
BENCHMARK_MAIN();
