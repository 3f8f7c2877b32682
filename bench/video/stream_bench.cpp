// (b) Latency from camsim handing a video frame to the socket until its decoded picture is in
// the frame sink, over loopback: camsim's media hub, the SDK's live stream and our decoder in
// one process so both ends read the same clock. Yardstick: decoding and converting the same
// frames with plain libavcodec + libswscale in the same run (the work no pipeline can avoid).
//
// (c) CPU of a camsim process serving 20 live streams (10 cameras x 2 channels, 1280x720 and
// 640x360 at 25 fps), measured from /proc over a fixed wall time once every stream runs.
// Yardstick: one live libx264 encoder (ultrafast, zero latency) producing 1280x720 at 25 fps in
// the same run - what a camsim that encoded live would pay per stream.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "../../tests/integration/netsdk/camsim_fixture.h"
#include "camera_sdk.h"
#include "kv_player.h"
#include "live_stream.h"
#include "media_hub.h"
#include "picture.h"
#include "plain_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace media = velmora::media;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Nearest-rank value for p from 0 to 1, 0 for an empty list. It sorts its own copy, so callers
// keep their order. With 75 values, p = 0.99 gives 0.99 * 74 + 0.5 = 73.76, hence index 73.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// ---------------------------------------------------------------- (b) latency

struct LatencyProbe {
    // Guards both maps, which the send observer and the sink fill while the benchmark thread polls
    // them. player is set before the stream starts and is read without the lock.
    std::mutex mutex;
    std::map<uint64_t, int64_t> sent;       // stream timestamp -> ns
    std::map<uint64_t, int64_t> shown;      // stream timestamp -> ns
    int player = 0;

    // Takes the time before the lock, so waiting for the mutex does not count as latency. emplace
    // keeps the first time if a timestamp is shown again.
    static void Sink(int, const KV_PLAYER_IMAGE* im, void* user) {
        auto* p = static_cast<LatencyProbe*>(user);
        int64_t now = NowNs();
        std::lock_guard lock(p->mutex);
        p->shown.emplace(uint64_t(im->timestamp), now);
    }
    // Feeds the player from the live stream. The 16-byte block carries the frame flag at offset 0
    // and the timestamp at offset 8; that timestamp comes back with the picture in Sink and is the
    // key that pairs it with its send time.
    static void Stream(int, int kind, const uint8_t* data, int length, const _KV_FRAME_INFO* info) {
        auto* p = static_cast<LatencyProbe*>(info->pUser);
        uint8_t block[16] = {};
        std::memcpy(block, &info->nFrameFlag, 4);
        std::memcpy(block + 8, &info->nTimestamp, 8);
        // 36 and 536 are the offset and size of the video part in _KV_MEDIA_HEADER. Audio data
        // matches neither branch and is dropped.
        if (kind == KV_STREAM_MEDIA_HEADER) KV_PLAYER_SetupDecoder(p->player, KV_PLAYER_VIDEO, data + 36, 536, 0);
        else if (kind == KV_STREAM_VIDEO) KV_PLAYER_DecodeFrame(p->player, KV_PLAYER_VIDEO, data, length, block, 16);
    }
};

// Median time to decode and convert one frame. One decoder takes the whole loop because predicted
// frames need the ones before them; the median keeps the first frame, which also sets up the
// scaler, from weighing on the result.
double PlainDecodeConvertMs(const camsim::video::VideoLoop& loop) {
    videobench::PlainDecoder plain;
    std::vector<double> per;
    for (const auto& f : loop.frames) {
        auto t0 = Clock::now();
        plain.decodeOne(f, true);
        per.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return Percentile(per, 0.5);
}

// Each iteration plays one fresh stream from the hub through the SDK into a new player, then pairs
// send and show times by timestamp. Latencies of all iterations go into one list, from which the
// counters are taken at the end.
void BM_CamsimToSinkLatency(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    KV_PLAYER_Init();
    camsim::video::MediaCamera cam;
    cam.serial = "LATENCY-1";
    cam.password = "pw";
    cam.width[0] = w;
    cam.height[0] = h;
    camsim::video::MediaHub hub;
    in_addr lo{};
    inet_pton(AF_INET, "127.0.0.1", &lo);
    uint16_t port = 0;
    // Asks for port 0 and gets the port in use back through the last argument; realPlay connects
    // to it.
    int id = hub.addCamera(cam, lo, 0, &port);
    auto loop = camsim::video::LoopCache::shared().get({cam.serial, 0, w, h}, cam.loop);
    LatencyProbe probe;
    // ns is later subtracted from NowNs values, so the hub has to stamp it from the steady clock
    // too.
    hub.setSendObserver([&](int, int, uint64_t ts, int64_t ns) {
        std::lock_guard lock(probe.mutex);
        probe.sent.emplace(ts, ns);
    });
    std::vector<double> latency;
    for (auto _ : state) {
        probe.player = KV_PLAYER_CreatePlayer(&LatencyProbe::Sink, &probe);
        {
            // Timestamps count from the start of a stream, so entries left from the previous
            // iteration would pair with the wrong frames.
            std::lock_guard lock(probe.mutex);
            probe.sent.clear();
            probe.shown.clear();
        }
        int handle = velmora::netsdk::LiveStreams::instance().realPlay("127.0.0.1", 0, 0, "admin", "pw", port,
                                                                       &LatencyProbe::Stream, &probe);
        if (handle < 1) {
            state.SkipWithError("stream did not start");
            break;
        }
        // Three seconds of stream (75 frames at 25 fps), bounded.
        for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
            // Sleeps before taking the lock, so the callbacks can record while this thread waits.
            // If the ten seconds run out first, the frames seen so far are used.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard lock(probe.mutex);
            if (probe.shown.size() >= 75) break;
        }
        // The stream goes first because its callback feeds the player deleted next.
        velmora::netsdk::LiveStreams::instance().stopAll();
        KV_PLAYER_DeletePlayer(probe.player);
        std::lock_guard lock(probe.mutex);
        // A picture without a recorded send time is left out. Nanoseconds become milliseconds: a
        // gap of 4,200,000 counts as 4.2.
        for (auto& [ts, shownNs] : probe.shown)
            if (auto it = probe.sent.find(ts); it != probe.sent.end())
                latency.push_back(double(shownNs - it->second) / 1e6);
    }
    // Runs after the streams have been stopped, so the two measurements do not compete for the
    // processor.
    double yard = PlainDecodeConvertMs(*loop);
    state.counters["median_ms"] = Percentile(latency, 0.5);
    state.counters["p99_ms"] = Percentile(latency, 0.99);
    state.counters["frames"] = double(latency.size());
    state.counters["yardstick_decode+rgb_ms"] = yard;
    state.counters["median_ratio"] = yard > 0 ? Percentile(latency, 0.5) / yard : 0;
    hub.removeCamera(id);
}
// The iteration count is fixed, as each iteration plays about three seconds of live video.
BENCHMARK(BM_CamsimToSinkLatency)->Args({1280, 720})->Args({1920, 1080})->Iterations(2)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- (c) camsim CPU

double ProcessCpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The process name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last one.
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Counting starts at 3 because the pid and the name, fields 1 and 2, lie before the cut.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

int CamsimPid() {
    // camsim is our child; find it by its parent.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        if (close == std::string::npos || text.find("(camsim)") == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string st;
        int ppid = 0;
        // The first two fields after the name are the process state and the parent's pid.
        rest >> st >> ppid;
        if (ppid == getpid()) return std::stoi(name);
    }
    return 0;
}

// CPU seconds per wall second of one live x264 encoder at 1280x720, 25 fps.
double LiveEncoderCpuShare(double seconds) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = 1280;
    ctx->height = 720;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = {1, 25};
    ctx->gop_size = 25;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    // Preset and tune are read when the encoder opens, so they must be set before avcodec_open2.
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 1280;
    frame->height = 720;
    av_frame_get_buffer(frame, 0);
    AVPacket* pkt = av_packet_alloc();
    camsim::video::PictureSpec pic{"YARDSTICK", 0, 1280, 720};
    double cpu = 0;
    int frames = int(seconds * 25);
    for (int i = 0; i < frames; ++i) {
        auto c0 = std::clock();
        // The encoder may still hold a reference to the buffers of the last frame; this gives the
        // frame its own before they are drawn over.
        av_frame_make_writable(frame);
        // Picture time in milliseconds, 40 per frame at 25 fps. The two chroma planes have half
        // the width and height. Drawing falls inside the timed part.
        camsim::video::RenderPicture(pic, i * 40, {frame->data[0], frame->linesize[0], 1280, 720},
                                     {frame->data[1], frame->linesize[1], 640, 360},
                                     {frame->data[2], frame->linesize[2], 640, 360});
        frame->pts = i;
        avcodec_send_frame(ctx, frame);
        while (avcodec_receive_packet(ctx, pkt) == 0) av_packet_unref(pkt);
        cpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return cpu / seconds;
}

// Receives a stream and only counts its callbacks, whatever their kind. The counter is atomic
// because library threads raise it while the benchmark thread reads it.
struct Drain {
    static void Stream(int, int, const uint8_t*, int, const _KV_FRAME_INFO* info) {
        ++*static_cast<std::atomic<uint64_t>*>(info->pUser);
    }
};

// Starts camsim as a child process, finds its ten cameras by search, opens both channels of each
// and waits for the streams to settle. Then it compares the child's CPU time over a fixed interval
// with the yardstick encoder.
void BM_CamsimServing20Streams(benchmark::State& state) {
    const char* profile =
        "serial = CPU-CAM\n"
        "password = pw\n"
        "second_channel = 1\n"
        "media_port = 0\n"
        "video_size = 1280x720\n"
        "video_size2 = 640x360\n";
    velmora::testing::Camsim sim({"--fleet", "10"}, profile);
    if (!sim.ready()) {
        state.SkipWithError("camsim did not start");
        return;
    }
    int pid = CamsimPid();
    velmora::testing::InitSdkFor(sim);
    auto records = velmora::testing::SearchUntil(10);
    if (records.size() < 10 || pid <= 0) {
        state.SkipWithError("cameras not found");
        return;
    }
    // The streams hold pointers to these counters, so the vector must keep its size and outlive
    // them.
    std::vector<std::atomic<uint64_t>> perStream(20);
    size_t n = 0;
    for (const auto& r : records)
        for (int ch = 0; ch < 2; ++ch, ++n)
            if (KV_NETSDK_IPC_RealPlay(r.szIp, ch, 0, "admin", "pw", 1, r.nMediaPort, &Drain::Stream, &perStream[n]) < 1)
                state.SkipWithError("stream did not start");
    auto total = [&] {
        uint64_t t = 0;
        for (auto& f : perStream) t += f.load();
        return t;
    };
    // Loops are encoded on first use (20 of them here); measure once every stream delivers and
    // the encoding is over.
    for (auto deadline = Clock::now() + std::chrono::seconds(120); Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::all_of(perStream.begin(), perStream.end(), [](auto& f) { return f.load() >= 50; })) break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double seconds = 5;
    double share = 0, yard = 0;
    uint64_t delivered = 0;
    for (auto _ : state) {
        double c0 = ProcessCpuSeconds(pid);
        uint64_t f0 = total();
        auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // A sleep can last longer than asked, so the share is taken over the measured time: 1.5
        // CPU seconds in 5.0 give 0.30, shown as 30 %.
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        share = (ProcessCpuSeconds(pid) - c0) / wall;
        delivered = total() - f0;
        yard = LiveEncoderCpuShare(2.0);
        // Reports the sampling interval alone, leaving out the time the yardstick took.
        state.SetIterationTime(wall);
    }
    // Has to come before perStream goes out of scope, since the callbacks write to it.
    KV_NETSDK_IPC_StopAllRealPlay();
    KV_NETSDK_IPC_Cleanup();
    state.counters["camsim_cpu_%"] = share * 100;
    state.counters["frames_per_s"] = double(delivered) / seconds;
    state.counters["one_live_720p_encoder_cpu_%"] = yard * 100;
    // Compares all 20 streams together with one encoder; below 1, serving them all costs less than
    // encoding one live.
    state.counters["ratio"] = yard > 0 ? share / yard : 0;
}
BENCHMARK(BM_CamsimServing20Streams)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
