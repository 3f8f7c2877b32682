// Live view over loopback: camsim's media hub on one side, the SDK's live streams on the other,
// our decoder behind the stream callback.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <thread>

#include "live_stream.h"
#include "live_test_util.h"
#include "media_hub.h"
#include "../../unit/video/video_test_util.h"

using camsim::video::FaultPlan;
using camsim::video::MediaCamera;
using camsim::video::MediaHub;
using livetest::Delivery;
using livetest::StreamRecorder;
using velmora::netsdk::LiveStreams;

namespace livetest {
// A StreamRecorder's destructor calls this, so a stream opened by a test ends before the recorder
// it writes to is gone, even when an ASSERT leaves the test early.
void StopStreams() { LiveStreams::instance().stopAll(); }
}  // namespace livetest

namespace {

// The address in network byte order, as inet_pton writes it; it binds each test camera to this
// machine only.
in_addr Loopback() {
    in_addr a{};
    inet_pton(AF_INET, "127.0.0.1", &a);
    return a;
}

// Gives each test a two-channel camera description, a media hub and helpers to publish the camera
// and play from it. A test adjusts camera first, then calls addCamera, which fills id and port,
// and only then play, which connects to that port. Both helpers use the same credentials, so a
// plain play is accepted and a test has to pass another password to be refused.
class LiveStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        KV_PLAYER_Init();
        camera.serial = "LIVE-0001";
        camera.user = "admin";
        camera.password = "pw-123";
        camera.channels = 2;
        camera.width[0] = camera.width[1] = 640;
        camera.height[0] = camera.height[1] = 360;
        camera.loop.seconds = 2;
        camera.loop.keyInterval = 10;
    }
    void TearDown() override {
        // Streams end before the players are released, because a recorder's callback decodes into
        // its player.
        LiveStreams::instance().stopAll();
        KV_PLAYER_ReleaseAll();
    }
    // Publishes camera as it stands now, so set its fields before the call. The ASSERT needs a
    // void function and leaves only this helper when it fails; the calling test goes on.
    void addCamera() {
        id = hub.addCamera(camera, Loopback(), 0, &port);
        ASSERT_GE(id, 1);
    }
    // Returns the stream handle, 1 or more, or a value below 1 when the start is refused. The
    // address of rec travels as the user value that Callback casts back, so rec has to outlive the
    // stream.
    int play(int channel, StreamRecorder& rec, const std::string& password = "pw-123") {
        return LiveStreams::instance().realPlay("127.0.0.1", channel, 0, "admin", password, port,
                                                &StreamRecorder::Callback, &rec, 3000);
    }

    MediaCamera camera;
    MediaHub hub;
    int id = 0;
    uint16_t port = 0;
};

struct OrderCase {
    const char* name;
    velmora::media::AudioCodec audio;
};
class StreamOrder : public LiveStreamTest, public ::testing::WithParamInterface<OrderCase> {};

// Runs once per audio setting and checks the log entry by entry: the header first, rising video
// timestamps, and the same handle and user value on each delivery.
TEST_P(StreamOrder, HeaderFirstThenFramesWithTheirInformationAndTheCallersValue) {
    camera.audio = GetParam().audio;
    addCamera();
    videotest::Recorder sink;
    int player = KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink);
    // Declared after sink and so destroyed before it: the stream stops while sink still exists.
    StreamRecorder rec(player);
    int handle = play(0, rec);
    ASSERT_GE(handle, 1);
    const bool audio = GetParam().audio != velmora::media::AudioCodec::None;
    // Without audio the second condition is met at once; otherwise both kinds must reach 30, so
    // the loop below has entries of each to check.
    ASSERT_TRUE(rec.waitFor([&](const auto& log) {
        return StreamRecorder::Count(log, KV_STREAM_VIDEO) >= 30 && (!audio || StreamRecorder::Count(log, KV_STREAM_AUDIO) >= 30);
    }));
    auto log = rec.log();
    ASSERT_EQ(log.front().kind, KV_STREAM_MEDIA_HEADER);
    // 848 bytes are the three parts StreamRecorder::play relies on: 36 in front, 536 for video and
    // 276 for audio.
    EXPECT_EQ(log.front().size, 848u);
    EXPECT_EQ(log.front().audioFlag, audio);
    uint64_t lastVideo = 0;
    bool firstVideo = true;
    for (const Delivery& d : log) {
        EXPECT_EQ(d.handle, handle);
        EXPECT_EQ(d.user, &rec);
        if (d.kind == KV_STREAM_VIDEO) {
            EXPECT_NE(d.flag, 0u);
            // The first frame has no predecessor to compare with, so its key flag is checked
            // instead; later frames must have strictly greater timestamps.
            if (firstVideo) {
                EXPECT_EQ(d.flag, 1u) << "the stream starts on a key frame";
            } else {
                EXPECT_GT(d.timestamp, lastVideo);
            }
            firstVideo = false;
            lastVideo = d.timestamp;
        } else if (d.kind == KV_STREAM_AUDIO) {
            EXPECT_TRUE(audio);
            // G.711 stores one byte per sample, so each delivery holds 160 samples.
            EXPECT_EQ(d.size, 160u);
        }
    }
    // Pictures reach sink through the player, not through the log, so they need a wait of their
    // own.
    ASSERT_TRUE(sink.waitFor([](const auto& seen) { return seen.size() >= 5; }));
    for (const auto& s : sink.seen()) EXPECT_EQ(s.text.serial + "/" + s.text.channel, "LIVE-0001/CH 0");
    EXPECT_EQ(rec.corrupt(), 0);
}

// The last argument turns the case name into the test's suffix, for example
// Live/StreamOrder.…/video_only. Such names may hold only letters, digits and underscores, and
// must be unique.
INSTANTIATE_TEST_SUITE_P(Live, StreamOrder,
                         ::testing::Values(OrderCase{"video_only", velmora::media::AudioCodec::None},
                                           OrderCase{"with_alaw_tone", velmora::media::AudioCodec::G711ALaw}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both streams come from one camera and run together; the channel text in each sink shows that no
// picture reached the other stream's player.
TEST_F(LiveStreamTest, TwoChannelsStreamAtOnceIntoTwoPlayers) {
    addCamera();
    videotest::Recorder sink0, sink1;
    StreamRecorder rec0(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink0));
    StreamRecorder rec1(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink1));
    int h0 = play(0, rec0), h1 = play(1, rec1);
    ASSERT_GE(h0, 1);
    ASSERT_GE(h1, 1);
    EXPECT_NE(h0, h1);
    auto enough = [](const auto& seen) { return seen.size() >= 10; };
    ASSERT_TRUE(sink0.waitFor(enough));
    ASSERT_TRUE(sink1.waitFor(enough));
    for (const auto& s : sink0.seen()) EXPECT_EQ(s.text.channel, "CH 0");
    for (const auto& s : sink1.seen()) EXPECT_EQ(s.text.channel, "CH 1");
    EXPECT_EQ(hub.streams(id), 2);
}

TEST_F(LiveStreamTest, RefusedStartsReturnBelowOne) {
    addCamera();
    StreamRecorder rec;
    // Each call is a lambda, so the start happens inside the loop. With two channels the valid
    // indices are 0 and 1, which makes 2 the first one out of range.
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"wrong password", [&] { return play(0, rec, "wrong"); }},
        {"no such channel", [&] { return play(2, rec); }},
        {"bad address", [&] { return LiveStreams::instance().realPlay("300.1.1.1", 0, 0, "admin", "pw-123", port, &StreamRecorder::Callback, &rec, 1000); }},
        {"nothing listening", [&] {
             MediaHub other;
             uint16_t freePort = 0;
             int otherId = other.addCamera(camera, Loopback(), 0, &freePort);
             other.removeCamera(otherId);  // the port closes (or at least never answers)
             return LiveStreams::instance().realPlay("127.0.0.1", 0, 0, "admin", "pw-123", freePort, &StreamRecorder::Callback, &rec, 1000);
         }},
    };
    for (const Case& c : cases) EXPECT_LT(c.call(), 1) << c.what;
    // A refused start must leave nothing behind: no delivery to the recorder and no stream in the
    // count.
    EXPECT_TRUE(rec.log().empty());
    EXPECT_EQ(LiveStreams::instance().count(), 0);
}

TEST_F(LiveStreamTest, StopAllReturnsOnlyWhenNoCallbackCanRunAnyMore) {
    addCamera();
    videotest::Recorder sink0, sink1;
    StreamRecorder rec0(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink0));
    StreamRecorder rec1(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink1));
    ASSERT_GE(play(0, rec0), 1);
    ASSERT_GE(play(1, rec1), 1);
    // Both streams must be delivering before the stop, or the test would pass without a callback
    // to race against.
    ASSERT_TRUE(rec0.waitFor([](const auto& log) { return log.size() >= 10; }));
    ASSERT_TRUE(rec1.waitFor([](const auto& log) { return log.size() >= 10; }));
    ASSERT_EQ(LiveStreams::instance().stopAll(), 0);
    // Set only after stopAll has returned: callbacks that finish during the stop are allowed, and
    // any that begins from here on is counted by take.
    rec0.markStopped();
    rec1.markStopped();
    // The camera sees both viewers go; by then any late callback would have shown up.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         hub.streams(id) > 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hub.streams(id), 0);
    EXPECT_EQ(rec0.afterStop(), 0);
    EXPECT_EQ(rec1.afterStop(), 0);
    EXPECT_EQ(LiveStreams::instance().count(), 0);
}

TEST_F(LiveStreamTest, AKeyFrameRequestRepeatsTheHeaderAndSendsAKeyFrameNext) {
    // At 40 ms a frame, 25 frames are about a second. The request goes out after about three, so
    // the key frame that follows comes from the request and not from the regular interval.
    camera.loop.keyInterval = 25;
    addCamera();
    StreamRecorder rec;
    ASSERT_GE(play(0, rec), 1);
    ASSERT_TRUE(rec.waitFor([](const auto& log) { return StreamRecorder::Count(log, KV_STREAM_VIDEO) >= 3; }));
    hub.requestKeyFrame(id, 0);
    ASSERT_TRUE(rec.waitFor([](const auto& log) {
        size_t headers = StreamRecorder::Count(log, KV_STREAM_MEDIA_HEADER);
        // Waiting for a video entry at the end ensures that something follows the second header,
        // which the index second + 1 below needs.
        return headers == 2 && log.back().kind == KV_STREAM_VIDEO;
    }));
    auto log = rec.log();
    size_t second = 0;
    // Starts at 1 to pass over the header that opened the stream; second stays 0 if no other is
    // found.
    for (size_t i = 1; i < log.size(); ++i)
        if (log[i].kind == KV_STREAM_MEDIA_HEADER) second = i;
    ASSERT_GT(second, 0u);
    ASSERT_LT(second + 1, log.size());
    EXPECT_EQ(log[second + 1].kind, KV_STREAM_VIDEO);
    EXPECT_EQ(log[second + 1].flag, 1u);
}

TEST_F(LiveStreamTest, FaultsReachTheStationAsTheyShould) {
    struct Case {
        const char* name;
        FaultPlan faults;
        velmora::media::AudioCodec audio;
    } cases[] = {
        {"no video", {.noVideo = true}, velmora::media::AudioCodec::G711MuLaw},
        {"corrupted frames", {.corruptEvery = 4}, velmora::media::AudioCodec::None},
        {"stall", {.stallAfter = 5, .stallMs = 600}, velmora::media::AudioCodec::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.faults = c.faults;
        camera.audio = c.audio;
        // A hub for each case, so the camera is published with that case's faults; the fixture's
        // own hub stays unused here.
        MediaHub local;
        uint16_t localPort = 0;
        ASSERT_GE(local.addCamera(camera, Loopback(), 0, &localPort), 1);
        videotest::Recorder sink;
        StreamRecorder rec(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink));
        ASSERT_GE(LiveStreams::instance().realPlay("127.0.0.1", 0, 0, "admin", "pw-123", localPort,
                                                   &StreamRecorder::Callback, &rec, 3000), 1);
        if (c.faults.noVideo) {
            // Audio proves that the stream is alive, so the absence of video is the fault and not
            // a dead connection.
            ASSERT_TRUE(rec.waitFor([](const auto& log) { return StreamRecorder::Count(log, KV_STREAM_AUDIO) >= 25; }));
            EXPECT_EQ(StreamRecorder::Count(rec.log(), KV_STREAM_VIDEO), 0u);
            EXPECT_EQ(sink.count(), 0u);
        } else if (c.faults.corruptEvery) {
            ASSERT_TRUE(rec.waitFor([](const auto& log) { return StreamRecorder::Count(log, KV_STREAM_VIDEO) >= 30; }));
            EXPECT_GT(rec.corrupt(), 0);
            // Pictures must still come out although some frames were rejected as corrupt.
            ASSERT_TRUE(sink.waitFor([](const auto& seen) { return seen.size() >= 3; }));
            for (const auto& s : sink.seen()) EXPECT_EQ(s.text.serial, "LIVE-0001");
        } else {
            // Eight frames make the indices up to ts[5] valid, with the stall already past.
            ASSERT_TRUE(rec.waitFor([](const auto& log) { return StreamRecorder::Count(log, KV_STREAM_VIDEO) >= 8; }));
            std::vector<uint64_t> ts;
            for (const auto& d : rec.log())
                if (d.kind == KV_STREAM_VIDEO) ts.push_back(d.timestamp);
            // Five frames, ts[0] to ts[4], come before the stall. Timestamps count microseconds:
            // 600 ms gives a gap of at least 600000, while the normal gap is 40000, or 25 frames a
            // second.
            EXPECT_GE(ts[5] - ts[4], 600000u) << "the sixth frame comes after the stall";
            EXPECT_EQ(ts[4] - ts[3], 40000u);
        }
        // Needed inside the loop: rec's destructor would stop the stream only after the players
        // had been released.
        LiveStreams::instance().stopAll();
        KV_PLAYER_ReleaseAll();
    }
}

TEST_F(LiveStreamTest, UnpluggingEndsTheStreamAndRefusesNewOnes) {
    addCamera();
    StreamRecorder rec;
    ASSERT_GE(play(0, rec), 1);
    ASSERT_TRUE(rec.waitFor([](const auto& log) { return log.size() >= 5; }));
    // Going silent has to end the running stream as well as refuse new ones; clearing it lets the
    // same camera and port serve again.
    hub.setSilent(id, true);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         hub.streams(id) > 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hub.streams(id), 0);
    StreamRecorder again;
    EXPECT_LT(play(0, again), 1);
    hub.setSilent(id, false);
    EXPECT_GE(play(0, again), 1);
}

}  // namespace
