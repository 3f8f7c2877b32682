// Live video of several test sockets at once: each socket's camera streams into its own decoder
// (HeadlessVideo, as the headless station), and one socket's run ending or releasing its camera
// stops only that socket's stream. The station runs on the virtual clock with the fake camera
// SDK; the test plays the cameras' side of the streams with a pre-encoded picture loop.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "../video/video_test_util.h"
#include "run/sequencer.h"
#include "support/socket_station.h"
#include "velmora/wire/media.h"

namespace velmora {
namespace {

using testing::SocketStation;
using testing::SocketVideo;

// The live-view handle of each camera's channel 0 by its address.
std::map<std::string, int> StreamsByIp(const testing::FakeCameraSdk& sdk) {
    std::map<std::string, int> by;
    for (const testing::FakeCall& c : sdk.callsNamed("RealPlay"))
        if (c.value2 == 0) by[c.text] = c.handle;
    return by;
}

// The camera's side of `stream`: its media header, then the loop's frames at the camera's pace,
// the station thread running what the decoder posted after each, until `done` holds. Bounded in
// frames and in time; false when `done` never held (or the stream was not playing).
bool PlayUntil(SocketStation& st, int stream, const std::function<bool()>& done) {
    const auto loop = videotest::Loop("NVS-SOCKET", 0, 320, 180);
    if (!loop) return false;
    uint8_t header[media::kHeaderSize] = {};
    media::WriteHeader(header, 0, loop->info(), nullptr);
    if (!st.sdk.Deliver(stream, KV_STREAM_MEDIA_HEADER, header, int(sizeof header))) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 1000 && std::chrono::steady_clock::now() < deadline; ++i) {
        const camsim::video::EncodedFrame& f = loop->frames[size_t(i) % loop->frames.size()];
        const uint32_t flag = f.key ? 1 : 2;
        if (!st.sdk.Deliver(stream, KV_STREAM_VIDEO, f.data.data(), int(f.data.size()), flag, uint64_t(i) * 40000))
            return false;
        st.clock.runPosted();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the decoder's thread shows it
    }
    st.clock.runPosted();
    return done();
}

TEST(SocketVideo, ReleasingOneSocketLeavesTheOthersStreamDeliveringPictures) {
    SocketStation st(2, false, SocketVideo::Decoded);
    ASSERT_TRUE(st.ready);
    st.StartWithTwoCameras();
    auto a = st.station->sequencer(0).CurrentDevice();
    auto b = st.station->sequencer(1).CurrentDevice();
    ASSERT_TRUE(a && b);
    st.sdk.EmitStatus(a->handle, 4, "");
    st.sdk.EmitStatus(b->handle, 4, "");
    st.clock.runPosted();
    std::map<std::string, int> streams = StreamsByIp(st.sdk);
    ASSERT_EQ(streams.size(), 2u);
    const int streamA = streams.at(a->ip), streamB = streams.at(b->ip);
    ASSERT_TRUE(st.sdk.Playing(streamA));
    ASSERT_TRUE(st.sdk.Playing(streamB));
    const int videoWaitA = TimerId(Timer::VideoWait), videoWaitB = kSocketTimerStride + videoWaitA;
    ASSERT_TRUE(st.clock.isRunning(videoWaitA));
    ASSERT_TRUE(st.clock.isRunning(videoWaitB));

    // Socket 0's camera shows its picture, ends its run and is unplugged; socket 1's camera has
    // not sent a picture yet.
    ASSERT_TRUE(PlayUntil(st, streamA, [&] { return !st.clock.isRunning(videoWaitA); }));
    st.sdk.EmitAux(a->handle, 1020, "");
    st.clock.advance(3000);
    ASSERT_EQ(st.views[0].CountLines("当前设备测试结束"), 1);
    st.Unplug(a->serial);
    st.clock.advance(300);
    ASSERT_EQ(st.SocketOf(a->serial), -1);

    EXPECT_FALSE(st.sdk.Playing(streamA));
    EXPECT_TRUE(st.sdk.Playing(streamB)) << "socket 1's stream was stopped with socket 0's";
    EXPECT_EQ(st.sdk.count("StopAllRealPlay"), 0);
    for (const testing::FakeCall& c : st.sdk.callsNamed("StopRealPlay")) EXPECT_NE(c.handle, streamB);
    ASSERT_TRUE(st.clock.isRunning(videoWaitB)) << "socket 1 still waits for its picture";

    // Socket 1's picture arrives on its stream, within its wait: its video check passes.
    ASSERT_TRUE(PlayUntil(st, streamB, [&] { return !st.clock.isRunning(videoWaitB); }));
    st.sdk.EmitAux(b->handle, 1020, "");
    st.clock.advance(3000);
    EXPECT_EQ(st.views[1].CountLines("长时间未获取到视频流"), 0);
    EXPECT_EQ(st.views[1].CountLines("当前设备测试结束"), 1);
    std::map<std::string, RunRecord> by;
    for (const RunRecord& r : st.records.Finished()) by[r.serial] = r;
    ASSERT_EQ(by.size(), 2u);
    for (const std::string& serial : {a->serial, b->serial}) {
        EXPECT_EQ(by[serial].outcome, Outcome::Pass)
            << serial << ": " << (by[serial].firstFailure ? by[serial].firstFailure->text : "");
        EXPECT_TRUE(by[serial].uncountedFailures.empty()) << serial;
    }
}

// A socket's channel started again replaces its own stream only; stopping a socket's video
// twice stops nothing of another socket's.
TEST(SocketVideo, EachViewStopsOnlyTheStreamsItStarted) {
    SocketStation st(2, false, SocketVideo::Decoded);
    ASSERT_TRUE(st.ready);
    VideoSource source;
    source.ip = "192.168.1.201";
    source.mediaPort = 554;
    testing::DecodedSocketView& zero = *st.decoded[0];
    testing::DecodedSocketView& one = *st.decoded[1];
    ASSERT_TRUE(zero.video.Start(source, 0, [] {}));
    ASSERT_TRUE(one.video.Start(source, 0, [] {}));
    ASSERT_TRUE(zero.video.Start(source, 0, [] {}));  // again: the first of zero's streams ends
    EXPECT_EQ(st.sdk.PlayingStreams(), (std::vector<int>{2, 3}));
    zero.video.Stop();
    zero.video.Stop();
    EXPECT_EQ(st.sdk.PlayingStreams(), (std::vector<int>{2}));
    one.video.Stop();
    EXPECT_TRUE(st.sdk.PlayingStreams().empty());
    EXPECT_EQ(st.sdk.count("StopRealPlay"), 3);
    EXPECT_EQ(st.sdk.count("StopAllRealPlay"), 0);
}

}  // namespace
}  // namespace velmora
