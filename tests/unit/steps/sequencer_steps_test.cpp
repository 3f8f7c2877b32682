// The real sequencer with the real factory step, firmware step and item player (report and
// label as pass-throughs), on the fake SDK and the virtual clock: the run as a whole, and what a
// stop leaves behind on the camera.
#include <gtest/gtest.h>

#include <algorithm>

#include "../run/sequencer_station.h"
#include "run/factory_step.h"
#include "run/firmware_step.h"
#include "run/item_player.h"
#include "support/recording_steps.h"
#include "device/request_texts.h"

namespace velmora {
namespace {

using testing::FakeCameraSdk;

// The sequencer with the real factory step, firmware step and item player.
// Report and label are recording steps (the template reports and prints nothing).
struct Station : testing::SequencerStation {
    testing::Journal journal;

    Station() {
        SequencerSteps steps;
        steps.report = std::make_unique<testing::RecordingReportStep>(seq, journal);
        steps.label = std::make_unique<testing::RecordingLabelPrinter>(sched, journal);
        steps.factory = std::make_unique<FactorySettingsStep>(seq);
        steps.firmware = std::make_unique<FirmwareUpgradeStep>(seq, dir / "Firmware/", dir / "");
        steps.items = std::make_unique<AutoItemPlayer>(seq, [] { return 3; });
        seq.SetSteps(std::move(steps));
    }
    void StartLoggedIn(const char* caps) {
        SelectCamera();
        seq.StartStopTest();
        sdk.EmitStatus(dev()->handle, 4, "");
        sched.runPosted();
        view.firstFrame.at(0)();
        sdk.EmitAux(dev()->handle, 1020, caps);
        sched.runPosted();
    }
};

TEST(SequencerWithSteps, PhasesItemsAndTheEndLine) {
    Station st;
    st.config.enableVideoDirection = 1;
    st.config.enablePtzDirction = 1;
    st.config.ptzDirction = 2;
    st.config.items = {{10, 2}, {4, 1}};
    st.StartLoggedIn("ptz_control");
    const int h = st.dev()->handle;
    // Phase 1 waits for the PTZ direction; its confirmation moves the run on.
    EXPECT_EQ(st.sdk.callsNamed("SystemControl").back().text,
              "<REQUEST_PARAM  level_direction=\"1\" vert_direction=\"0\"   />");
    // Answers for another login are not this camera's.
    st.sdk.EmitAux(h + 1, request::kFlip, "");
    st.sdk.EmitAux(h + 1, request::kPtzDirection, "");
    st.sched.advance(10);
    EXPECT_EQ(st.Lines("视频翻转"), 0);
    EXPECT_EQ(st.Lines("云台方向"), 0);
    st.sdk.EmitAux(h, request::kFlip, "");
    st.sdk.EmitAux(h, request::kPtzDirection, "");
    st.sched.advance(10);
    EXPECT_EQ(st.Lines("出厂配置设置完毕"), 1);
    EXPECT_EQ(st.Lines("白光灯测试开始测试"), 1);
    st.sched.advance(2000);
    EXPECT_EQ(st.Lines("白光灯测试结束"), 1);
    st.sched.advance(1000 + 1500);
    EXPECT_EQ(st.sdk.count("PTZControl"), 4);  // one move, three stops
    EXPECT_EQ(st.Lines("测试完成"), 1);
    st.sched.advance(1000);
    EXPECT_EQ(st.Lines("当前设备测试结束"), 1);
    // Nothing failed, and the items phase was passed in the record.
    EXPECT_EQ(st.seq.State().failCount, 0);
    EXPECT_TRUE(st.seq.Record().countedFailures.empty());
    const auto items = std::find_if(st.seq.Record().phases.begin(), st.seq.Record().phases.end(),
                                    [](const PhaseRecord& p) { return p.name == "items"; });
    ASSERT_NE(items, st.seq.Record().phases.end());
    EXPECT_EQ(items->outcome, Outcome::Pass);
}

TEST(SequencerWithSteps, StopDuringALampItemSwitchesTheLampOffBeforeLoggingOut) {
    Station st;
    st.config.items = {{11, 10}, {12, 10}};
    st.StartLoggedIn("ptz_control");
    st.sched.advance(100);
    ASSERT_EQ(st.Lines("红外灯测试开始测试"), 1);
    st.sdk.clearCalls();
    st.seq.StartStopTest();  // stop
    const auto calls = st.sdk.calls();
    const auto off = std::find_if(calls.begin(), calls.end(), [](const testing::FakeCall& c) {
        return c.name == "SystemControl" && c.text == request::Light(2, false);
    });
    const auto logout = std::find_if(calls.begin(), calls.end(),
                                     [](const testing::FakeCall& c) { return c.name == "Logout"; });
    ASSERT_NE(off, calls.end());
    ASSERT_NE(logout, calls.end());
    EXPECT_LT(off - calls.begin(), logout - calls.begin());
    // The pending item end still fires once; no further item starts.
    st.sched.advance(20000);
    EXPECT_EQ(st.sdk.count("SystemControl"), 1);
    EXPECT_EQ(st.Lines("红蓝警灯测试"), 0);
}

}  // namespace
}  // namespace velmora
