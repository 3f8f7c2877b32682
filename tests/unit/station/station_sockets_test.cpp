// Test sockets: the station tests several cameras at once in auto-video mode, each in a socket
// of its own (run state, timers, information list, record), sharing device access, discovery
// and the label printer. All under the virtual clock with the fake camera SDK.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/background.h"
#include "app/socket_clock.h"
#include "app/test_log.h"
#include "app/velmora_app.h"
#include "app/virtual_scheduler.h"
#include "device/device_base.h"
#include "results/result_sink.h"
#include "run/sequencer.h"
#include "run/socket_board.h"
#include "run/test_config.h"
#include "server/dealer_state.h"
#include "station/station.h"
#include "support/fake_camera_sdk.h"
#include "support/recording_host.h"
#include "support/socket_station.h"

namespace velmora {
namespace {

using testing::FakeCameraSdk;
using testing::KeptRecords;
using testing::RecordingView;
using testing::SocketStation;

// Each socket's timers are its own: the same timer in two sockets is two station timers, and
// killing one leaves the other.
TEST(SocketClock, KeepsEachSocketsTimersApart) {
    VirtualScheduler station;
    std::vector<int> fired;
    station.setTimerHandler([&](int id) { fired.push_back(id); });
    SocketClock zero(station, 0), one(station, 1), five(station, 5);
    const int video = TimerId(Timer::VideoWait);
    zero.start(video, 1000);
    one.start(video, 1500);
    five.start(video, 500);
    EXPECT_TRUE(station.isRunning(video));
    EXPECT_TRUE(station.isRunning(kSocketTimerStride + video));
    EXPECT_TRUE(station.isRunning(5 * kSocketTimerStride + video));
    one.kill(video);
    EXPECT_TRUE(zero.isRunning(video));
    EXPECT_FALSE(one.isRunning(video));
    EXPECT_TRUE(five.isRunning(video));
    station.advance(1000);
    EXPECT_EQ(fired, (std::vector<int>{5 * kSocketTimerStride + video, video, 5 * kSocketTimerStride + video}));
    for (int id : fired) EXPECT_EQ(SocketTimer(id), video);
    EXPECT_EQ(SocketOfTimer(fired.front()), 5);
    EXPECT_EQ(five.socket(), 5);
    // The highest timer number of a socket stays inside its block.
    EXPECT_LT(TimerId(Timer::EarlyCollect), kSocketTimerStride);
}

TEST(TestSockets, OneSocketIsTheStationAsItWas) {
    SocketStation st(1);
    ASSERT_TRUE(st.ready);
    EXPECT_EQ(st.station->SocketCount(), 1);
    EXPECT_EQ(st.station->board(), nullptr);
    st.StartWithTwoCameras();
    // One camera at a time, on the timer numbers the station always used.
    EXPECT_EQ(st.SocketOf("SNA"), 0);
    EXPECT_EQ(st.SocketOf("SNB"), -1);
    st.sdk.EmitStatus(st.station->sequencer().CurrentDevice()->handle, 4, "");
    st.clock.runPosted();
    EXPECT_TRUE(st.clock.isRunning(TimerId(Timer::VideoWait)));
    EXPECT_FALSE(st.clock.isRunning(kSocketTimerStride + TimerId(Timer::VideoWait)));
    ASSERT_TRUE(st.Answer(0));  // the login is confirmed once; the picture and the capabilities follow
    st.clock.advance(3000);
    ASSERT_EQ(st.records.Finished().size(), 1u);
    EXPECT_EQ(st.records.Finished()[0].socket, 0);
}

TEST(TestSockets, WithoutAViewPerSocketTheStationHasOne) {
    SocketStation st(1);
    VirtualScheduler clock;
    RecordingView view;
    FakeCameraSdk sdk;
    testing::ScriptedNet net;
    StationParts parts;
    parts.sdk = &sdk;
    parts.net = &net;
    parts.results = &st.records;
    parts.background = [](Scheduler& s) { return MakeInlineRunner(s); };
    Station station(st.app, clock, st.dealer, view, {}, StationChoices{true, false, 3}, std::move(parts));
    EXPECT_EQ(station.SocketCount(), 1);
    EXPECT_EQ(station.board(), nullptr);
}

TEST(TestSockets, TwoCamerasRunAtOnceEachInItsSocketWithItsOwnRecordAndTimers) {
    SocketStation st(2);
    ASSERT_TRUE(st.ready);
    ASSERT_EQ(st.station->SocketCount(), 2);
    ASSERT_NE(st.station->board(), nullptr);
    st.StartWithTwoCameras();
    ASSERT_EQ(st.SocketOf("SNA"), 0);
    ASSERT_EQ(st.SocketOf("SNB"), 1);
    // Both video waits run at once, each under its socket's own timer number.
    const int video = TimerId(Timer::VideoWait);
    ASSERT_TRUE(st.Answer(0));
    EXPECT_FALSE(st.clock.isRunning(video));  // socket 0 has its picture
    auto b = st.station->sequencer(1).CurrentDevice();
    st.sdk.EmitStatus(b->handle, 4, "");
    st.clock.runPosted();
    EXPECT_TRUE(st.clock.isRunning(kSocketTimerStride + video));
    st.sdk.EmitAux(b->handle, 1020, "");
    // Socket 1 never gets a picture: its fail line comes in its own list only, after its own
    // 14 ticks, while socket 0 has ended its run.
    st.clock.advance(13000);
    EXPECT_EQ(st.views[1].CountLines("长时间未获取到视频流"), 0);
    EXPECT_EQ(st.views[0].CountLines("当前设备测试结束"), 1);
    st.clock.advance(2000);
    EXPECT_EQ(st.views[1].CountLines("长时间未获取到视频流"), 1);
    EXPECT_EQ(st.views[0].CountLines("长时间未获取到视频流"), 0);
    EXPECT_EQ(st.views[1].CountLines("当前设备测试结束"), 1);
    EXPECT_EQ(st.views[0].CountLines("SNB"), 0);
    EXPECT_EQ(st.views[1].CountLines("SNA"), 0);

    const std::vector<RunRecord> done = st.records.Finished();
    ASSERT_EQ(done.size(), 2u);
    std::map<std::string, RunRecord> by;
    for (const RunRecord& r : done) by[r.serial] = r;
    EXPECT_EQ(by["SNA"].socket, 0);
    EXPECT_EQ(by["SNB"].socket, 1);
    EXPECT_EQ(by["SNA"].ip, "192.168.1.201");
    EXPECT_EQ(by["SNB"].ip, "192.168.1.202");
    EXPECT_EQ(by["SNA"].outcome, Outcome::Pass) << (by["SNA"].firstFailure ? by["SNA"].firstFailure->text : "");
    ASSERT_TRUE(by["SNB"].firstFailure || !by["SNB"].uncountedFailures.empty());
    EXPECT_EQ(by["SNB"].uncountedFailures.at(0).phase, "video");
    EXPECT_TRUE(by["SNA"].uncountedFailures.empty());
    EXPECT_NE(by["SNA"].recordId, by["SNB"].recordId);
}

TEST(TestSockets, UnpluggingOneCameraReleasesOnlyItsSocket) {
    SocketStation st(2);
    st.StartWithTwoCameras();
    ASSERT_TRUE(st.Answer(0));
    ASSERT_TRUE(st.Answer(1));
    auto a = st.station->sequencer(0).CurrentDevice();
    // SNB's connection ends in the middle of its run: its socket is released after 5 s.
    st.Unplug("SNB");
    st.sdk.EmitStatus(st.station->sequencer(1).CurrentDevice()->handle, 5, "");
    st.clock.advance(5100);
    EXPECT_EQ(st.SocketOf("SNB"), -1);
    EXPECT_FALSE(st.station->sequencer(1).CurrentDevice());
    EXPECT_TRUE(st.station->sequencer(1).Running()) << "the socket waits for the next camera";
    EXPECT_EQ(st.station->sequencer(0).CurrentDevice(), a) << "socket 0 keeps its camera";
    EXPECT_EQ(st.views[0].CountLines("设备登录"), 1) << "nothing of socket 1's loss in socket 0";
    std::map<std::string, RunRecord> by;
    for (const RunRecord& r : st.records.Finished()) by[r.serial] = r;
    ASSERT_TRUE(by.count("SNB"));
    EXPECT_TRUE(by["SNB"].lost);
    EXPECT_EQ(by["SNB"].socket, 1);
    // SNA's run went on to its end line; its camera stays in socket 0 until it is unplugged.
    EXPECT_EQ(st.views[0].CountLines("当前设备测试结束"), 1);
    EXPECT_EQ(by["SNA"].socket, 0);
    EXPECT_FALSE(by["SNA"].lost);
    st.Unplug("SNA");
    st.clock.advance(200);
    EXPECT_EQ(st.SocketOf("SNA"), -1);
}

TEST(TestSockets, ACameraBeyondTheSocketsWaitsForAFreeOne) {
    SocketStation st(2);
    st.Plug("SNA", "192.168.1.201");
    st.Plug("SNB", "192.168.1.202");
    st.Plug("SNC", "192.168.1.203");
    st.station->StartStopTest();
    st.clock.advance(3000);
    EXPECT_EQ(st.SocketOf("SNA"), 0);
    EXPECT_EQ(st.SocketOf("SNB"), 1);
    EXPECT_EQ(st.SocketOf("SNC"), -1);
    for (const auto& call : st.sdk.callsNamed("Login")) EXPECT_NE(call.text, "192.168.1.203");
    // SNA ends its run and is unplugged: SNC takes socket 0, SNB stays in socket 1.
    ASSERT_TRUE(st.Answer(0));
    st.clock.advance(3000);
    ASSERT_EQ(st.views[0].CountLines("当前设备测试结束"), 1);
    st.Unplug("SNA");
    st.clock.advance(3000);
    EXPECT_EQ(st.SocketOf("SNC"), 0);
    EXPECT_EQ(st.SocketOf("SNB"), 1);
}

// A camera that answers a broadcast while a socket is free is taken shortly after it, not at the
// periodic pass a second later; one socket keeps its passes as they were.
TEST(TestSockets, ACameraAnsweringABroadcastIsTakenSoonAfterIt) {
    for (int sockets : {1, 2}) {
        SocketStation st(sockets);
        st.station->StartStopTest();
        st.clock.advance(2500);
        // The camera's answer comes with the next broadcast.
        const int sent = st.sdk.count("SendSearchMsg");
        for (int t = 0; t < 2000 && st.sdk.count("SendSearchMsg") == sent; t += 10) st.clock.advance(10);
        ASSERT_GT(st.sdk.count("SendSearchMsg"), sent);
        st.Plug("SNA", "192.168.1.201");
        st.clock.advance(300);
        EXPECT_EQ(st.SocketOf("SNA"), sockets == 1 ? -1 : 0) << sockets << " sockets";
        st.clock.advance(1000);
        EXPECT_EQ(st.SocketOf("SNA"), 0) << sockets << " sockets";
    }
}

// Cameras that arrive together with the same factory address: each gets its own address, and
// each record says which.
TEST(TestSockets, CamerasOnOneAddressAreEachGivenTheirOwn) {
    struct Case {
        const char* name;
        const char* factoryIp;
        std::vector<std::string> want;  // the addresses the three cameras are tested at
        int moves;
    };
    const Case cases[] = {
        {"in the station's network", "192.168.1.201", {"192.168.1.201", "192.168.1.202", "192.168.1.203"}, 2},
        {"the address always moved", "192.168.0.123", {"192.168.1.201", "192.168.1.202", "192.168.1.203"}, 3},
        {"another network", "10.1.1.9", {"192.168.1.201", "192.168.1.202", "192.168.1.203"}, 3},
    };
    for (const Case& c : cases) {
        SocketStation st(3);
        for (const char* serial : {"SN1", "SN2", "SN3"}) st.Plug(serial, c.factoryIp);
        st.station->StartStopTest();
        st.clock.advance(5000);
        std::vector<std::string> got;
        for (int i = 0; i < 3; ++i) {
            auto d = st.station->sequencer(i).CurrentDevice();
            ASSERT_TRUE(d) << c.name << ": socket " << i;
            got.push_back(d->ip);
        }
        std::vector<std::string> sorted = got;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, c.want) << c.name;
        EXPECT_EQ(st.sdk.count("ModifyIPC"), c.moves) << c.name;
        for (const auto& [id, r] : st.records.runs) {
            auto d = st.station->sequencer(r.socket).CurrentDevice();
            EXPECT_EQ(r.ip, d->ip) << c.name << " " << r.serial;
        }
    }
}

TEST(TestSockets, LabelsPrintOneAtATimeInTheOrderTheRunsEnded) {
    SocketStation st(2, true);
    ASSERT_NE(st.worker, nullptr);
    st.StartWithTwoCameras();
    // Socket 1's camera is ready first, so its label is asked for first.
    ASSERT_TRUE(st.Answer(1));
    st.clock.advance(500);
    ASSERT_TRUE(st.Answer(0));
    st.clock.advance(3000);
    ASSERT_EQ(st.worker->jobs.size(), 2u) << "both labels wait for the one printer";
    EXPECT_TRUE(st.printer->serials.empty());
    ASSERT_TRUE(st.worker->RunOne());
    EXPECT_EQ(st.printer->serials, std::vector<std::string>{"SNB"});
    st.clock.advance(100);
    EXPECT_EQ(st.views[1].CountLines("打印完成"), 1);
    EXPECT_EQ(st.views[0].CountLines("打印完成"), 0) << "socket 0's label is still waiting";
    ASSERT_TRUE(st.worker->RunOne());
    st.clock.advance(3000);
    EXPECT_EQ(st.printer->serials, (std::vector<std::string>{"SNB", "SNA"}));
    EXPECT_FALSE(st.printer->overlapped);
    EXPECT_EQ(st.views[0].CountLines("打印完成"), 1);
    for (const RunRecord& r : st.records.Finished()) EXPECT_EQ(r.label.state, "printed") << r.serial;
    EXPECT_EQ(st.records.Finished().size(), 2u);
}

}  // namespace
}  // namespace velmora
