// Decode cost through KV_PLAYER_DecodeFrame up to the frame sink, against a plain libavcodec
// decode loop of the same packets with the same decoder settings (the yardstick), run
// alternately in the same iterations so load from elsewhere hits both alike.
//
// With a painted size (the last two arguments) the player scales and converts in one step,
// as the station's video window asks it to.
//
// Counters: wall_ms/frame of each side and their ratio (player / plain); cpu_ratio compares the
// process CPU time, which also counts the RGB conversion on the presenter thread. A second
// yardstick, plain decode plus the same RGB conversion on one thread, shows what a
// straightforward decode-and-convert loop would cost.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>

#include "kv_player.h"
#include "loop.h"
#include "plain_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace media = velmora::media;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::shared_ptr<const camsim::video::VideoLoop> LoopFor(int w, int h) {
    camsim::video::LoopSpec spec;
    spec.seconds = 2;
    spec.keyInterval = 25;
    spec.crf = 23;
    return camsim::video::LoopCache::shared().get({"BENCH-0001", 0, w, h}, spec);
}

struct SinkCount {
    std::mutex mutex;
    std::condition_variable seen;
    unsigned last = 0;
    static void Sink(int, const KV_PLAYER_IMAGE* im, void* user) {
        auto* s = static_cast<SinkCount*>(user);
        {
            std::lock_guard lock(s->mutex);
            s->last = im->sequence;
        }
        s->seen.notify_all();
    }
    // Sleeps (no spinning, which would take a core from the decoder) until picture `sequence`
    // is in the sink, at most 10 s.
    void waitFor(unsigned sequence) {
        std::unique_lock lock(mutex);
        seen.wait_for(lock, std::chrono::seconds(10), [&] { return last == sequence; });
    }
};

void BM_DecodeToSink(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto loop = LoopFor(w, h);
    if (!loop) {
        state.SkipWithError("encoder missing");
        return;
    }
    KV_PLAYER_Init();
    SinkCount sink;
    int player = KV_PLAYER_CreatePlayer(&SinkCount::Sink, &sink);
    std::vector<uint8_t> part(media::kVideoPartSize);
    media::WriteVideoPart(part.data(), loop->info());
    KV_PLAYER_SetupDecoder(player, KV_PLAYER_VIDEO, part.data(), int(part.size()), 0);
    // A window's painted size: the player scales and converts in one step.
    if (state.range(2) > 0) KV_PLAYER_SetOutputSize(player, int(state.range(2)), int(state.range(3)));
    videobench::PlainDecoder plain, plainConvert;
    uint8_t info[16] = {};
    double plainWall = 0, plainCpu = 0, convWall = 0, playerWall = 0, playerCpu = 0;
    unsigned sent = 0;
    size_t frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        double c0 = CpuSeconds();
        benchmark::DoNotOptimize(plain.run(*loop, false));
        auto t1 = Clock::now();
        double c1 = CpuSeconds();
        benchmark::DoNotOptimize(plainConvert.run(*loop, true));
        auto t2 = Clock::now();
        double c2 = CpuSeconds();
        for (const auto& f : loop->frames) {
            info[0] = f.key ? 1 : 2;
            KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, f.data.data(), int(f.data.size()), info, 16);
        }
        sent += unsigned(loop->frames.size());
        // Until the newest picture is in the sink (the sink always gets the newest).
        sink.waitFor(sent);
        auto t3 = Clock::now();
        double c3 = CpuSeconds();
        plainWall += std::chrono::duration<double>(t1 - t0).count();
        plainCpu += c1 - c0;
        convWall += std::chrono::duration<double>(t2 - t1).count();
        playerWall += std::chrono::duration<double>(t3 - t2).count();
        playerCpu += c3 - c2;
        frames += loop->frames.size();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
    }
    KV_PLAYER_DeletePlayer(player);
    double n = double(frames);
    state.counters["plain_ms/frame"] = plainWall / n * 1e3;
    state.counters["plain+rgb_ms/frame"] = convWall / n * 1e3;
    state.counters["player_ms/frame"] = playerWall / n * 1e3;
    state.counters["ratio"] = playerWall / plainWall;
    state.counters["ratio_vs_plain+rgb"] = playerWall / convWall;
    state.counters["cpu_ratio"] = plainCpu > 0 ? playerCpu / plainCpu : 0;
}

// Args: stream width, height, painted width, height (0 0: the stream's size). 1080p into a
// 960x540 window is the station's main video window on a 1080p screen.
BENCHMARK(BM_DecodeToSink)
    ->Args({1280, 720, 0, 0})
    ->Args({1920, 1080, 0, 0})
    ->Args({1920, 1080, 960, 540})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
