// The station's video window as it runs live: frames fed from a stream thread at 25 fps (every
// picture is shown on a 60 Hz screen), decoded, converted to the window's size and painted by
// CPlayWnd. Yardstick in the same run: plain libavcodec decoding the same frames at the same
// pace (so both pay alike for waking the decoder's threads and for cold caches). Counter: process CPU per frame of the window path over
// that of plain decoding (goal: at most 1.3).
//
//   window/1920/1080/1495/822   1080p into the main video area of a 1920x1080 screen
//   window/1280/720/1495/822    720p enlarged into it
//   panes/640/360/4             four socket panes (480x270) showing a 720p camera's sub stream
//
// Offscreen platform unless QT_QPA_PLATFORM says otherwise (xvfb-run with QT_QPA_PLATFORM=xcb
// measures the window on an X server).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/play_wnd.h"
#include "kv_player.h"
#include "loop.h"
#include "plain_decoder.h"
#include "velmora/wire/media.h"

namespace {

namespace media = velmora::media;
constexpr double kGoal = 1.3;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::shared_ptr<const camsim::video::VideoLoop> LoopFor(int w, int h, int channel) {
    camsim::video::LoopSpec spec;
    spec.seconds = 2;
    spec.keyInterval = 25;
    spec.crf = 23;
    return camsim::video::LoopCache::shared().get({"BENCH-0001", channel, w, h}, spec);
}

// A live stream's pace: one frame every 40 ms (25 fps), as the camera sends them; the screen
// refreshes faster, so every picture is painted.
constexpr auto kFramePeriod = std::chrono::milliseconds(40);

template <typename DecodeOne>
void AtLivePace(const camsim::video::VideoLoop& loop, DecodeOne decode) {
    auto due = std::chrono::steady_clock::now();
    for (const auto& f : loop.frames) {
        decode(f);
        due += kFramePeriod;
        std::this_thread::sleep_until(due);
    }
}

void FeedLive(velmora::CPlayWnd& wnd, const camsim::video::VideoLoop& loop) {
    uint8_t info[16] = {};
    AtLivePace(loop, [&](const camsim::video::EncodedFrame& f) {
        info[0] = f.key ? 1 : 2;
        KV_PLAYER_DecodeFrame(wnd.player(), KV_PLAYER_VIDEO, f.data.data(), int(f.data.size()), info, 16);
    });
}

// The yardstick at the same pace, one thread per stream: CPU seconds.
double PlainLive(const camsim::video::VideoLoop& loop, int streams) {
    std::vector<std::unique_ptr<videobench::PlainDecoder>> plain;
    for (int i = 0; i < streams; ++i) plain.push_back(std::make_unique<videobench::PlainDecoder>());
    const double c0 = CpuSeconds();
    std::vector<std::thread> threads;
    for (auto& p : plain)
        threads.emplace_back([&loop, d = p.get()] {
            AtLivePace(loop, [d](const camsim::video::EncodedFrame& f) { benchmark::DoNotOptimize(d->decodeOne(f)); });
        });
    for (auto& t : threads) t.join();
    return CpuSeconds() - c0;
}

void Setup(velmora::CPlayWnd& wnd, const camsim::video::VideoLoop& loop) {
    std::vector<uint8_t> part(media::kVideoPartSize);
    media::WriteVideoPart(part.data(), loop.info());
    KV_PLAYER_SetupDecoder(wnd.player(), KV_PLAYER_VIDEO, part.data(), int(part.size()), 0);
}

// Runs the windows' streams to the end with the event loop turning; returns the CPU seconds.
double RunWindows(std::vector<std::unique_ptr<velmora::CPlayWnd>>& windows, const camsim::video::VideoLoop& loop) {
    for (auto& w : windows) Setup(*w, loop);
    const double c0 = CpuSeconds();
    std::atomic<int> running{int(windows.size())};
    QEventLoop events;
    std::vector<std::thread> feeders;
    for (auto& w : windows)
        feeders.emplace_back([&, wnd = w.get()] {
            FeedLive(*wnd, loop);
            if (--running == 0) QMetaObject::invokeMethod(&events, &QEventLoop::quit, Qt::QueuedConnection);
        });
    events.exec();
    for (auto& t : feeders) t.join();
    return CpuSeconds() - c0;
}

// Each case's ratio, for the summary against the goal.
std::map<std::string, double>& Ratios() {
    static std::map<std::string, double> ratios;
    return ratios;
}

void Report(benchmark::State& state, const std::string& name, double windowCpu, double plainCpu, size_t frames) {
    const double n = double(frames);
    Ratios()[name] = plainCpu > 0 ? windowCpu / plainCpu : 0;
    state.counters["plain_cpu_ms/frame"] = plainCpu / n * 1e3;
    state.counters["window_cpu_ms/frame"] = windowCpu / n * 1e3;
    state.counters["cpu_ratio"] = plainCpu > 0 ? windowCpu / plainCpu : 0;
    state.counters["goal"] = kGoal;
}

// Args: stream width, height, window width, height.
void BM_Window(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto loop = LoopFor(w, h, 0);
    if (!loop) {
        state.SkipWithError("encoder missing");
        return;
    }
    std::vector<std::unique_ptr<velmora::CPlayWnd>> windows;
    windows.push_back(std::make_unique<velmora::CPlayWnd>(0));
    windows[0]->resize(int(state.range(2)), int(state.range(3)));
    windows[0]->show();
    if (!QTest::qWaitForWindowExposed(windows[0].get())) {
        state.SkipWithError("window not exposed");
        return;
    }
    double windowCpu = 0, plainCpu = 0;
    size_t frames = 0;
    for (auto _ : state) {
        plainCpu += PlainLive(*loop, 1);
        const double cpu = RunWindows(windows, *loop);
        windowCpu += cpu;
        frames += loop->frames.size();
        state.SetIterationTime(cpu);
    }
    Report(state, "window " + std::to_string(w) + "x" + std::to_string(h) + " into " + std::to_string(state.range(2)) + "x" + std::to_string(state.range(3)),
           windowCpu, plainCpu, frames);
}

// Args: sub stream width, height, panes. The panes share one window, 2 by 2.
void BM_Panes(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), panes = int(state.range(2));
    auto loop = LoopFor(w, h, 1);
    if (!loop) {
        state.SkipWithError("encoder missing");
        return;
    }
    QWidget top;
    auto* grid = new QGridLayout(&top);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    std::vector<std::unique_ptr<velmora::CPlayWnd>> windows;
    for (int i = 0; i < panes; ++i) {
        windows.push_back(std::make_unique<velmora::CPlayWnd>(i));
        grid->addWidget(windows.back().get(), i / 2, i % 2);
    }
    top.resize(2 * 480, ((panes + 1) / 2) * 270);
    top.show();
    if (!QTest::qWaitForWindowExposed(&top)) {
        state.SkipWithError("window not exposed");
        return;
    }
    double windowCpu = 0, plainCpu = 0;
    size_t frames = 0;
    for (auto _ : state) {
        plainCpu += PlainLive(*loop, panes);
        const double cpu = RunWindows(windows, *loop);
        windowCpu += cpu;
        frames += loop->frames.size() * size_t(panes);
        state.SetIterationTime(cpu);
    }
    for (auto& wnd : windows) grid->removeWidget(wnd.get());
    Report(state, std::to_string(panes) + " panes of " + std::to_string(w) + "x" + std::to_string(h), windowCpu, plainCpu,
           frames);
}

BENCHMARK(BM_Window)->Name("window")->Args({1920, 1080, 1495, 822})->Args({1280, 720, 1495, 822})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Panes)->Name("panes")->Args({640, 360, 4})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KV_PLAYER_Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nProcess CPU per frame against plain decoding of the same frames (goal at most %.1f):\n", kGoal);
    for (const auto& [name, r] : Ratios())
        std::printf("  %-32s %5.2f  %s\n", name.c_str(), r, r <= kGoal ? "meets the goal" : "above the goal");
    benchmark::Shutdown();
    return 0;
}
