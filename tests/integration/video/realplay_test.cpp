// Live view and talk through the SDK's C functions against a camsim process, with our decoder
// behind the stream callback, as the station wires them.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "../netsdk/camsim_fixture.h"
#include "../../unit/video/video_test_util.h"
#include "live_test_util.h"
#include "picture.h"
#include "snapshot.h"

using livetest::StreamRecorder;
using velmora::testing::Camsim;
using velmora::testing::EventLog;

namespace livetest {
void StopStreams() { KV_NETSDK_IPC_StopAllRealPlay(); }
}  // namespace livetest

namespace {

const char* kSerial = "NVS-VIDEO-0001";
const char* kProfile =
    "serial = NVS-VIDEO-0001\n"
    "device_type = NVS-IPCAM-2CHN-X1\n"
    "password = pw-video\n"
    "second_channel = 1\n"
    "media_port = 0\n"
    "video_size = 640x360\n"
    "video_size2 = 320x240\n"
    "video_key_interval = 25\n"
    "audio = g711a\n";

class RealPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        velmora::testing::InitSdkFor(sim);
        KV_PLAYER_Init();
        events = std::make_unique<EventLog>();
        auto rec = velmora::testing::FindRecord(kSerial);
        ASSERT_TRUE(rec);
        record = *rec;
        ASSERT_GT(record.nMediaPort, 0);
        login = KV_NETSDK_IPC_Login(record.szIp, record.nLoginPort, "admin", "pw-video");
        ASSERT_GE(login, 1);
        ASSERT_TRUE(events->waitStatus(login, KV_EVENT_LOGIN_OK));
    }
    void TearDown() override {
        KV_NETSDK_IPC_StopAllRealPlay();
        KV_PLAYER_ReleaseAll();
        // The SDK's threads end before the event log they report to.
        KV_NETSDK_IPC_Cleanup();
        events.reset();
    }
    int play(int channel, StreamRecorder& rec, const char* password = "pw-video", int stream_type = 0) {
        return KV_NETSDK_IPC_RealPlay(record.szIp, channel, stream_type, "admin", password, 1, record.nMediaPort,
                                      &StreamRecorder::Callback, &rec);
    }

    Camsim sim{{}, kProfile};
    std::unique_ptr<EventLog> events;
    _IPC_SEARCH_INFO record{};
    int login = 0;
};

TEST_F(RealPlayTest, TwoChannelsDecodeAndTheFirstFrameFollowsTheKeyFrameRequest) {
    videotest::Recorder sink0, sink1;
    QImage first;
    StreamRecorder rec0(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink0));
    StreamRecorder rec1(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink1));
    int s0 = play(0, rec0);
    ASSERT_GE(s0, 1);
    ASSERT_EQ(KV_NETSDK_IPC_CreateIFrame(login, 0, 0), 0);
    int s1 = play(1, rec1);
    ASSERT_GE(s1, 1);
    ASSERT_EQ(KV_NETSDK_IPC_CreateIFrame(login, 1, 0), 0);
    ASSERT_TRUE(sim.waitFor(kSerial, "iframe_requests", "2"));

    // Each key-frame request brings the header again and then a key frame.
    for (StreamRecorder* rec : {&rec0, &rec1}) {
        ASSERT_TRUE(rec->waitFor([](const auto& log) {
            size_t headers = 0;
            for (size_t i = 0; i < log.size(); ++i)
                if (log[i].kind == KV_STREAM_MEDIA_HEADER && ++headers == 2)
                    return i + 1 < log.size() && log[i + 1].kind != KV_STREAM_MEDIA_HEADER;
            return false;
        }));
        auto log = rec->log();
        EXPECT_EQ(log.front().kind, KV_STREAM_MEDIA_HEADER);
        EXPECT_TRUE(log.front().audioFlag);
        size_t headers = 0;
        for (size_t i = 0; i + 1 < log.size(); ++i) {
            if (log[i].kind != KV_STREAM_MEDIA_HEADER) continue;
            // Audio may come in between; the next video frame is a key frame.
            for (size_t j = i + 1; j < log.size(); ++j)
                if (log[j].kind == KV_STREAM_VIDEO) {
                    EXPECT_EQ(log[j].flag, 1u) << "after header " << headers;
                    break;
                }
            ++headers;
        }
    }
    ASSERT_TRUE(sink0.waitFor([](const auto& seen) { return seen.size() >= 10; }));
    ASSERT_TRUE(sink1.waitFor([](const auto& seen) { return seen.size() >= 10; }));
    for (const auto& s : sink0.seen()) EXPECT_EQ(s.text.serial + "/" + s.text.channel, std::string(kSerial) + "/CH 0");
    for (const auto& s : sink1.seen()) EXPECT_EQ(s.text.serial + "/" + s.text.channel, std::string(kSerial) + "/CH 1");
    EXPECT_EQ(sink0.seen().back().width, 640);
    EXPECT_EQ(sink1.seen().back().width, 320);
    EXPECT_EQ(rec0.corrupt() + rec1.corrupt(), 0);
}

// The sub stream (stream type 1) of either channel: the same camera's picture at half the main
// stream's width and height, for panes too small to show the main stream.
TEST_F(RealPlayTest, TheSubStreamIsHalfTheMainStream) {
    struct Case {
        int channel, width, height;
    } cases[] = {{0, 320, 180}, {1, 160, 120}};
    for (const Case& c : cases) {
        videotest::Recorder sink;
        StreamRecorder rec(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink));
        ASSERT_GE(play(c.channel, rec, "pw-video", 1), 1) << "channel " << c.channel;
        ASSERT_EQ(KV_NETSDK_IPC_CreateIFrame(login, c.channel, 0), 0);
        ASSERT_TRUE(sink.waitFor([](const auto& seen) { return seen.size() >= 5; })) << "channel " << c.channel;
        for (const auto& s : sink.seen()) {
            EXPECT_EQ(s.width, c.width) << "channel " << c.channel;
            EXPECT_EQ(s.height, c.height) << "channel " << c.channel;
            EXPECT_EQ(s.text.channel, "CH " + std::to_string(c.channel));
        }
        EXPECT_EQ(rec.corrupt(), 0);
        KV_NETSDK_IPC_StopAllRealPlay();
    }
}

// The picture of a camsim stream saved as PNG: serial and clock are readable in the file.
TEST_F(RealPlayTest, ADecodedFrameOfTheStreamIsSavedAsPng) {
    std::mutex mutex;
    QImage image;
    struct Grab {
        std::mutex* mutex;
        QImage* image;
        static void Sink(int, const KV_PLAYER_IMAGE* im, void* user) {
            auto* g = static_cast<Grab*>(user);
            std::lock_guard lock(*g->mutex);
            if (im->sequence >= 10 && g->image->isNull()) *g->image = camsim::video::ToQImage(*im);
        }
    } grab{&mutex, &image};
    StreamRecorder rec(KV_PLAYER_CreatePlayer(&Grab::Sink, &grab));
    ASSERT_GE(play(0, rec), 1);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        std::lock_guard lock(mutex);
        if (!image.isNull()) break;
    }
    std::lock_guard lock(mutex);
    ASSERT_FALSE(image.isNull());
    auto dir = std::filesystem::path(VELMORA_BINARY_DIR) / "test-output" / "video";
    std::filesystem::create_directories(dir);
    QString file = QString::fromStdString((dir / "camsim_stream_ch0.png").string());
    ASSERT_TRUE(image.save(file, "PNG"));
    QImage back(file);
    auto text = camsim::video::ReadPictureText(back.width(), back.height(), [&](int x, int y) { return qGray(back.pixel(x, y)); });
    EXPECT_EQ(text.serial, kSerial);
    EXPECT_EQ(text.channel, "CH 0");
    EXPECT_EQ(text.clock.size(), 11u);
    EXPECT_EQ(text.clock.find('?'), std::string::npos) << text.clock;
}

TEST_F(RealPlayTest, RefusedAndBadStarts) {
    StreamRecorder rec;
    EXPECT_LT(play(0, rec, "wrong"), 1);
    EXPECT_LT(play(5, rec), 1);
    EXPECT_LT(KV_NETSDK_IPC_RealPlay(record.szIp, 0, 0, "admin", "pw-video", 0, record.nMediaPort,
                                     &StreamRecorder::Callback, &rec), 1);  // transport must be TCP
    EXPECT_LT(KV_NETSDK_IPC_RealPlay(record.szIp, 0, 0, "admin", "pw-video", 1, record.nMediaPort, nullptr, &rec), 1);
    EXPECT_EQ(KV_NETSDK_IPC_CreateIFrame(login + 100, 0, 0), KV_ERR_BAD_HANDLE);
    EXPECT_TRUE(rec.log().empty());
}

TEST_F(RealPlayTest, StopAllAndCleanupInTheMiddleOfTheStreamsAreSafe) {
    for (bool cleanup : {false, true}) {
        SCOPED_TRACE(cleanup ? "cleanup" : "stop all");
        videotest::Recorder sink;
        StreamRecorder rec0(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink));
        StreamRecorder rec1(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink));
        ASSERT_GE(play(0, rec0), 1);
        ASSERT_GE(play(1, rec1), 1);
        ASSERT_TRUE(rec0.waitFor([](const auto& log) { return log.size() >= 20; }));
        ASSERT_TRUE(rec1.waitFor([](const auto& log) { return log.size() >= 20; }));
        EXPECT_EQ(cleanup ? KV_NETSDK_IPC_Cleanup() : KV_NETSDK_IPC_StopAllRealPlay(), 0);
        rec0.markStopped();
        rec1.markStopped();
        // Decoders close while the camera is still sending to nobody.
        KV_PLAYER_ReleaseAll();
        size_t shown = sink.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let a stray callback show itself
        EXPECT_EQ(rec0.afterStop() + rec1.afterStop(), 0);
        EXPECT_EQ(sink.count(), shown);
        if (cleanup) break;
    }
}

// Two cameras' videos at once, as two test sockets stream: stopping one stream by its handle
// ends that one alone; the other keeps delivering and its pictures keep coming.
TEST_F(RealPlayTest, StoppingOneStreamLeavesTheOtherReceiving) {
    videotest::Recorder sink;
    StreamRecorder stopped, going(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink));
    const int first = play(0, stopped);
    const int second = play(0, going);
    ASSERT_GE(first, 1);
    ASSERT_GE(second, 1);
    ASSERT_NE(first, second);
    ASSERT_TRUE(stopped.waitFor([](const auto& log) { return log.size() >= 10; }));
    ASSERT_TRUE(sink.waitFor([](const auto& seen) { return seen.size() >= 5; }));

    ASSERT_EQ(KV_NETSDK_IPC_StopRealPlay(first), 0);
    stopped.markStopped();
    const size_t delivered = going.log().size(), shown = sink.count();
    // Another second of the camera's 25 frames a second reaches the stream left playing.
    EXPECT_TRUE(going.waitFor([&](const auto& log) { return log.size() >= delivered + 25; }));
    EXPECT_TRUE(sink.waitFor([&](const auto& seen) { return seen.size() >= shown + 20; }));
    EXPECT_EQ(stopped.afterStop(), 0);
    for (const auto& d : going.log()) EXPECT_EQ(d.handle, second);

    struct Case {
        int handle;
        int result;
    } cases[] = {{first, KV_ERR_BAD_HANDLE}, {0, KV_ERR_BAD_HANDLE}, {-1, KV_ERR_BAD_HANDLE},
                 {second + 100, KV_ERR_BAD_HANDLE}, {second, 0}, {second, KV_ERR_BAD_HANDLE}};
    for (const Case& c : cases) EXPECT_EQ(KV_NETSDK_IPC_StopRealPlay(c.handle), c.result) << "handle " << c.handle;
    going.markStopped();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let a stray callback show itself
    EXPECT_EQ(going.afterStop(), 0);
    EXPECT_EQ(going.corrupt(), 0);
}

// A stream callback that stops all live view itself (docs/protocol.md allows it), as a window
// closing on a decoder error would: on its first delivery once it is armed.
struct SelfStopper {
    std::vector<StreamRecorder*> others;
    std::atomic<bool> armed{false};
    std::atomic<int> afterStop{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> stopResult{1};

    static void Callback(int, int, const uint8_t*, int, const _KV_FRAME_INFO* info) {
        auto* self = static_cast<SelfStopper*>(info->pUser);
        if (self->stopped) {
            ++self->afterStop;
            return;
        }
        if (!self->armed) return;
        self->stopResult = KV_NETSDK_IPC_StopAllRealPlay();
        for (StreamRecorder* other : self->others) other->markStopped();
        self->stopped = true;
    }
};

TEST_F(RealPlayTest, StopAllFromInsideAStreamCallbackIsSafe) {
    // The stopping stream's thread must not touch its stream once the callback returns (the
    // sanitizer runs of this test catch any such read or race). Two ways, many rounds each:
    // - the stopping stream is the first of several and stops once the others run: stopping
    //   lets the others go before it, which leaves the most time for it to be freed while its
    //   thread is still in the callback;
    // - it is started last and stops on its very first delivery, while RealPlay may still be
    //   starting it.
    constexpr int kOthers = 24;
    for (const bool stopperFirst : {true, false}) {
        for (int round = 0; round < (stopperFirst ? 30 : 10); ++round) {
            SCOPED_TRACE(std::string(stopperFirst ? "first of several" : "first delivery") + ", round " +
                         std::to_string(round));
            SelfStopper stopper;
            std::vector<std::unique_ptr<StreamRecorder>> others;
            for (int i = 0; i < kOthers; ++i) {
                others.push_back(std::make_unique<StreamRecorder>());
                stopper.others.push_back(others.back().get());
            }
            auto playStopper = [&] {
                return KV_NETSDK_IPC_RealPlay(record.szIp, 0, 0, "admin", "pw-video", 1, record.nMediaPort,
                                              &SelfStopper::Callback, &stopper);
            };
            if (stopperFirst) {
                ASSERT_GE(playStopper(), 1);
            }
            for (int i = 0; i < kOthers; ++i) ASSERT_GE(play(i % 2, *others[i]), 1);
            stopper.armed = true;
            if (!stopperFirst) {
                ASSERT_GE(playStopper(), 1);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stopper.stopped && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(stopper.stopped);
            EXPECT_EQ(stopper.stopResult.load(), 0);
            // A new stream starts and delivers after the self-stop: the library is in order.
            StreamRecorder again;
            ASSERT_GE(play(0, again), 1);
            ASSERT_TRUE(again.waitFor([](const auto& log) { return log.size() >= 3; }));
            EXPECT_EQ(KV_NETSDK_IPC_StopAllRealPlay(), 0);
            again.markStopped();
            EXPECT_EQ(stopper.afterStop.load(), 0);
            for (const auto& other : others) EXPECT_EQ(other->afterStop(), 0);
            EXPECT_EQ(again.afterStop(), 0);
        }
    }
}

TEST_F(RealPlayTest, TalkOpensOnEventSixFeedsTheCameraAndClosesOnEventSeven) {
    EXPECT_EQ(sim.control(std::string("talk ") + kSerial + " start"), "OK");
    ASSERT_TRUE(events->waitStatus(login, KV_EVENT_TALK_READY));
    ASSERT_EQ(KV_NETSDK_IPC_AddTalk(login), 0);
    ASSERT_TRUE(sim.waitFor(kSerial, "talk_open", "1"));
    // Twenty-five frames of 20 ms: half a second of (silent) station audio reached the camera.
    bool fed = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !fed && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        fed = std::atoi(sim.get(kSerial, "talk_frames").c_str()) >= 25;
    EXPECT_TRUE(fed);
    EXPECT_EQ(sim.control(std::string("talk ") + kSerial + " stop"), "OK");
    ASSERT_TRUE(events->waitStatus(login, KV_EVENT_TALK_END));
    EXPECT_EQ(KV_NETSDK_IPC_StopVoiceCom(login), 0);
    EXPECT_EQ(KV_NETSDK_IPC_StopTalk(), 0);
    ASSERT_TRUE(sim.waitFor(kSerial, "talk_open", "0"));
    EXPECT_EQ(KV_NETSDK_IPC_AddTalk(login + 100), KV_ERR_BAD_HANDLE);
}

TEST_F(RealPlayTest, CamsimVideoFaultsThroughItsControlInterface) {
    struct Case {
        const char* fault;
        std::function<bool(StreamRecorder&)> check;
    } cases[] = {
        {"no_video on", [](StreamRecorder& rec) {
             bool audio = rec.waitFor([](const auto& log) { return StreamRecorder::Count(log, KV_STREAM_AUDIO) >= 25; });
             return audio && StreamRecorder::Count(rec.log(), KV_STREAM_VIDEO) == 0;
         }},
        {"corrupt_frames 3", [](StreamRecorder& rec) {
             return rec.waitFor([&](const auto&) { return rec.corrupt() >= 2; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim.control(std::string("fault ") + kSerial + " " + c.fault), "OK");
        videotest::Recorder sink;
        StreamRecorder rec(KV_PLAYER_CreatePlayer(&videotest::Recorder::Sink, &sink));
        ASSERT_GE(play(0, rec), 1);
        EXPECT_TRUE(c.check(rec));
        for (const auto& s : sink.seen()) EXPECT_EQ(s.text.serial, kSerial);
        KV_NETSDK_IPC_StopAllRealPlay();
        ASSERT_EQ(sim.control(std::string("fault ") + kSerial + " clear"), "OK");
    }
    EXPECT_EQ(sim.control(std::string("fault ") + kSerial + " no_such_fault 1"), "ERR unknown fault no_such_fault");
}

}  // namespace
