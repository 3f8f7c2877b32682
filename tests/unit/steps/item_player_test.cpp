/*
 * Plays a configured list of timed camera tests on a manual clock and checks the commands sent,
 * the lines written and the exact millisecond at which each stage ends. PlayItem starts an item;
 * its timer, or for some kinds the camera's answers, ends it and leads to the next, and the end of
 * the list writes a banner and finishes Phase::Items. The item list and state.itemIndex must be
 * set before PlayItem, and the player must be in the run's steps for timers and answers to reach
 * it. Items that get no answer are cut off by the limits in AnswerLimits.
 */
#include "run/item_player.h"

#include "device/request_texts.h"
#include "step_fixture.h"
#include "run/templates.h"

namespace velmora {
namespace {

using testing::FakeRun;

class ItemPlayerTest : public ::testing::Test {
protected:
    // The player gets the speed through a callback and not as a fixed number. The run and the
    // speed are declared before the player, so they exist when it is built and outlive it.
    ItemPlayerTest() : player(run, [this] { return speed; }) {
        run.steps = {&player};
        run.device->caps.ptz_control = 1;
    }
    // An item is a kind and a time in seconds.
    void Play(std::vector<_TEST_ITEM> items) {
        run.cfg.items = std::move(items);
        run.state.itemIndex = 0;
        player.PlayItem(0);
    }
    bool Done() const { return !run.finishes.empty(); }

    FakeRun run;
    int speed = 4;
    AutoItemPlayer player;
};

TEST_F(ItemPlayerTest, WifiItemWritesNothingAndLastsOneSecond) {
    // The 30 configured seconds have no effect on this kind: it ends after 1000 ms, and the banner
    // is the only line.
    Play({{2, 30}});
    run.clock.advance(999);
    EXPECT_FALSE(Done());
    run.clock.advance(1);
    ASSERT_TRUE(Done());
    EXPECT_EQ(run.finishes[0].first, Phase::Items);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0].title, "**********测试完成************");
    EXPECT_EQ(run.lines[0].kind, InfoKind::Banner);
    // An index of -1 means that no item is playing.
    EXPECT_EQ(run.state.itemIndex, -1);
}

TEST_F(ItemPlayerTest, PtzItemWithoutPtzLastsHalfASecond) {
    run.device->caps.ptz_control = 0;
    // Without PTZ support the 10 seconds are not waited for. The start and end lines are still
    // written, but no movement command goes out.
    Play({{4, 10}});
    run.clock.advance(500);
    EXPECT_TRUE(Done());
    EXPECT_TRUE(run.HasLine("自动测试项", "云台向上转动开始测试", InfoKind::Plain)) << run.Dump();
    EXPECT_TRUE(run.HasLine("自动测试项", "云台向上转动结束", InfoKind::Pass));
    EXPECT_TRUE(run.Calls("PTZControl").empty());
}

TEST_F(ItemPlayerTest, PtzItemMovesStopsThreeTimesAndEndsOneAndAHalfSecondsLater) {
    Play({{7, 5}});
    auto moves = run.Calls("PTZControl");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].code, KV_PTZ_RIGHT);
    EXPECT_EQ(moves[0].value1, 4);
    // Both speed values carry the 4 that the callback returned.
    EXPECT_EQ(moves[0].value2, 4);
    EXPECT_TRUE(run.state.ptzMoving);
    run.clock.advance(4999);
    EXPECT_EQ(run.Calls("PTZControl", KV_PTZ_STOP).size(), 0u);
    run.clock.advance(1);
    EXPECT_EQ(run.Calls("PTZControl", KV_PTZ_STOP).size(), 3u);
    EXPECT_FALSE(run.state.ptzMoving);
    run.clock.advance(1499);
    EXPECT_FALSE(Done());
    run.clock.advance(1);
    EXPECT_TRUE(Done());
    // 5000 ms of movement plus 1500 ms after the stops.
    EXPECT_EQ(run.finishes[0].second, 6500);
}

TEST_F(ItemPlayerTest, WhiteLightItem) {
    Play({{10, 3}});
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0].text, "白光灯测试开始测试");
    auto sent = run.Calls("SystemControl", request::kLight);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, request::Light(1, true));
    run.clock.advance(2999);
    EXPECT_EQ(run.Calls("SystemControl", request::kLight).size(), 1u);
    run.clock.advance(1);
    // The lamp goes off exactly when the time is up, and this kind has no extra time after it, so
    // the list is done in the same instant.
    sent = run.Calls("SystemControl", request::kLight);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].text, request::Light(1, false));
    EXPECT_TRUE(run.HasLine("自动测试项", "白光灯测试结束", InfoKind::Pass));
    EXPECT_TRUE(Done());
    EXPECT_EQ(run.state.failCount, 0);
}

// Every kind: the command it sends first and how long it lasts on a camera that answers.
TEST_F(ItemPlayerTest, KindsToCommandsAndDurations) {
    // Each item is given 2 seconds. Lamp, sensor, microphone and PTZ reset items last just that,
    // while movements add their 1500 ms after the stop and so take 3500 ms.
    const struct {
        int kind;
        const char* call;
        int code;
        std::string text;
        int durationMs;
    } cases[] = {
        {1, "SystemControl", request::kMicTest, "", 2000},
        {10, "SystemControl", request::kLight, request::Light(1, true), 2000},
        {11, "SystemControl", request::kLight, request::Light(2, true), 2000},
        {12, "SystemControl", request::kLight, request::Light(3, true), 2000},
        {13, "SystemControl", request::kSensor, request::Sensor(1), 2000},
        {14, "SystemControl", request::kSensor, request::Sensor(2), 2000},
        {15, "PTZControlEx", 0, request::PtzRestore(), 2000},
        {4, "PTZControl", KV_PTZ_UP, "", 3500},
        {5, "PTZControl", KV_PTZ_DOWN, "", 3500},
        {6, "PTZControl", KV_PTZ_LEFT, "", 3500},
    };
    for (const auto& c : cases) {
        FakeRun run;
        run.device->caps.ptz_control = 1;
        AutoItemPlayer player(run, [] { return 3; });
        run.steps = {&player};
        run.cfg.items = {{c.kind, 2}};
        run.state.itemIndex = 0;
        player.PlayItem(0);
        const auto calls = run.Calls(c.call, c.code);
        ASSERT_FALSE(calls.empty()) << c.kind;
        if (!c.text.empty()) {
            // Only the first call is compared, since a kind may send more than one; kind 15, for
            // example, sends a second command right away.
            EXPECT_EQ(calls[0].text, c.text) << c.kind;
        }
        run.clock.advance(c.durationMs - 1);
        EXPECT_TRUE(run.finishes.empty()) << c.kind;
        run.clock.advance(1);
        EXPECT_EQ(run.finishes.size(), 1u) << c.kind;
        EXPECT_EQ(run.lines.size(), 3u) << c.kind << run.Dump();  // start, end, banner
    }
}

// The time is limited before it is turned into milliseconds: 2147483647 seconds times 1000 would
// not fit an int. The line names the item by its place in the list and shows the old and the new
// value.
TEST_F(ItemPlayerTest, ItemTimesOutsideOneToFifteenSecondsAreClampedWithALineNamingTheItem) {
    const struct {
        int sec;
        int runsMs;
        const char* line;  // "" when the time is in range
    } cases[] = {
        {2147483647, 15000, "1. 白光灯测试: 测试时间超出范围(1-15秒) 2147483647 -> 15"},
        {16, 15000, "1. 白光灯测试: 测试时间超出范围(1-15秒) 16 -> 15"},
        {0, 1000, "1. 白光灯测试: 测试时间超出范围(1-15秒) 0 -> 1"},
        {-5, 1000, "1. 白光灯测试: 测试时间超出范围(1-15秒) -5 -> 1"},
        {-2147483647 - 1, 1000, "1. 白光灯测试: 测试时间超出范围(1-15秒) -2147483648 -> 1"},
        {15, 15000, ""},
        {1, 1000, ""},
    };
    for (const auto& c : cases) {
        FakeRun run;
        AutoItemPlayer player(run, [] { return 3; });
        run.steps = {&player};
        run.cfg.items = {{10, c.sec}};
        run.state.itemIndex = 0;
        player.PlayItem(0);
        EXPECT_EQ(run.HasLine("自动测试项", c.line, InfoKind::Plain), *c.line != '\0') << c.sec << run.Dump();
        // The start line, preceded or joined by the clamp line when the time was changed.
        EXPECT_EQ(run.lines.size(), *c.line ? 2u : 1u) << c.sec << run.Dump();
        run.clock.advance(c.runsMs - 1);
        EXPECT_TRUE(run.finishes.empty()) << c.sec;
        run.clock.advance(1);
        EXPECT_EQ(run.finishes.size(), 1u) << c.sec;
    }
}

TEST_F(ItemPlayerTest, PtzResetSendsRestoreThenReboot) {
    Play({{15, 1}});
    // The clock has not moved, so both commands go out at the start of the item, in this order.
    const auto ex = run.Calls("PTZControlEx");
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0].text, "<xml><cmd>PtzRestore</cmd></xml>");
    EXPECT_EQ(ex[1].text, "<xml><cmd>PtzReboot</cmd></xml>");
}

TEST_F(ItemPlayerTest, InvalidItemEndsTheListThere) {
    // Kind 0 is not valid. The list ends after the first lamp at 1000 ms and does not skip ahead,
    // so lamp 2 of the third item is never addressed.
    Play({{10, 1}, {0, 5}, {11, 1}});
    run.clock.advance(10000);
    EXPECT_EQ(run.finishes.size(), 1u);
    EXPECT_EQ(run.finishes[0].second, 1000);
    for (const auto& c : run.Calls("SystemControl", request::kLight)) EXPECT_EQ(c.text.find("index=\"2\""), std::string::npos);
}

TEST_F(ItemPlayerTest, AlarmItemWithAnEmptyListRunsItsTime) {
    Play({{3, 4}});
    EXPECT_EQ(run.Calls("SystemControl", request::kAttentionSound).size(), 1u);
    run.clock.advance(1000);
    ASSERT_EQ(run.Calls("SystemControl", request::kOemMp3List).size(), 1u);
    EXPECT_EQ(run.Calls("SystemControl", request::kOemMp3List)[0].text, request::OemMp3Query());
    run.clock.advance(500);
    EXPECT_TRUE(run.Answer(request::kOemMp3List, "<RECORD_LIST Total=\"0\"></RECORD_LIST>"));
    EXPECT_TRUE(run.Calls("SystemControl", request::kPlayFile).empty());
    // The item's 4 seconds count from the answer: 1000 ms before the query, 500 ms until the
    // answer, then 4000 ms, which makes 5500 ms in all.
    run.clock.advance(3999);
    EXPECT_FALSE(Done());
    run.clock.advance(1);
    EXPECT_TRUE(Done());
    EXPECT_EQ(run.Calls("SystemControl", request::kAttentionSound).size(), 2u);  // stopped at the end
    EXPECT_EQ(run.state.failCount, 0);
}

TEST_F(ItemPlayerTest, AlarmItemPlaysTheFirstListedFile) {
    Play({{3, 1}});
    run.clock.advance(1000);
    run.Answer(request::kOemMp3List,
               R"(<RECORD_LIST Total="2"><RECORD_FILE FilePath="/opt/ch/a.mp3"/><RECORD_FILE FilePath="/opt/ch/b.mp3"/></RECORD_LIST>)");
    const auto played = run.Calls("SystemControl", request::kPlayFile);
    // Two files are listed, but one play command is sent.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].text, request::PlayFile("/opt/ch/a.mp3"));
}

TEST_F(ItemPlayerTest, IrCutDayAndNight) {
    _VIDEO_CAPTURE_CONFIG cap{};
    // A value unlike zero shows that the write keeps the settings just read and changes nothing
    // but the IR-cut mode.
    cap.nBrightness = 55;
    cap.nIrcutMode = 2;
    run.sdk.captureFromXml = cap;
    Play({{8, 2}, {9, 2}});
    ASSERT_EQ(run.Calls("GetDeviceConfig", request::kVideoCaptureRead).size(), 1u);
    EXPECT_TRUE(run.Answer(request::kVideoCaptureRead, "<Capture IrcutMode=\"2\"/>"));
    // The steps are chained by answers: the read's answer triggers the first write with mode 3,
    // and that write's answer triggers the day command and a second write with mode 0.
    const auto written = run.Calls("SetVideoCaptureConfig");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].capture.nIrcutMode, 3);
    EXPECT_EQ(written[0].capture.nBrightness, 55);
    EXPECT_TRUE(run.Answer(request::kVideoCaptureWrite, ""));
    EXPECT_EQ(run.Calls("SystemControl", request::kDayNight).at(0).text, request::DayNight(true));
    EXPECT_EQ(run.Calls("SetDevcieConfig", request::kVideoCaptureWrite).at(0).text, "<Capture IrcutMode=\"0\" />");
    EXPECT_TRUE(run.Answer(request::kVideoCaptureWrite, ""));  // the day write's own answer
    run.clock.advance(2000);
    // Night item.
    EXPECT_EQ(run.Calls("GetDeviceConfig", request::kVideoCaptureRead).size(), 2u);
    run.Answer(request::kVideoCaptureRead, "<Capture/>");
    run.Answer(request::kVideoCaptureWrite, "");
    EXPECT_EQ(run.Calls("SystemControl", request::kDayNight).at(1).text, request::DayNight(false));
    run.clock.advance(2000);
    EXPECT_TRUE(Done());
    EXPECT_EQ(run.state.failCount, 0);
    // Later capture answers belong to the manual buttons.
    EXPECT_FALSE(run.Answer(request::kVideoCaptureRead, ""));
    EXPECT_FALSE(run.Answer(request::kVideoCaptureWrite, ""));
}

TEST_F(ItemPlayerTest, SilentCameraMeetsTheItemTimeLimits) {
    Play({{3, 1}, {8, 1}, {10, 1}});
    run.clock.advance(1000);  // list asked
    // The limits are read from AnswerLimits and not written as numbers, so the test follows a
    // change of the defaults.
    run.clock.advance(AnswerLimits{}.alarmListMs);
    EXPECT_TRUE(run.HasLine("自动测试项", ItemKindName(3) + "失败", InfoKind::Fail)) << run.Dump();
    EXPECT_EQ(run.Calls("SystemControl", request::kAttentionSound).size(), 2u);  // sound stopped
    EXPECT_EQ(run.state.failCount, 1);
    // The IR-cut item started; its read is answered but the write never is.
    run.Answer(request::kVideoCaptureRead, "<Capture/>");
    run.clock.advance(AnswerLimits{}.irCutMs);
    EXPECT_EQ(run.state.failCount, 2);
    // The lamp item still plays and the list ends.
    EXPECT_EQ(run.Calls("SystemControl", request::kLight).size(), 1u);
    run.clock.advance(1000);
    EXPECT_TRUE(Done());
    // The failed items end at their limits and the list goes on: 1000 ms before the list query,
    // the two limits, then 1000 ms of lamp.
    EXPECT_EQ(run.finishes[0].second, 1000 + AnswerLimits{}.alarmListMs + AnswerLimits{}.irCutMs + 1000);
}

TEST_F(ItemPlayerTest, StopDuringALampItemSwitchesItOffAndPlaysNoMore) {
    Play({{11, 5}, {12, 5}});
    run.clock.advance(2000);
    // Called while the device is still set, because switching the lamp off needs a camera to send
    // to. Lamp 3 of the second item must not come on afterwards.
    player.OnReset();  // the stop: device still current
    run.state.testRunning = false;
    auto lights = run.Calls("SystemControl", request::kLight);
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[1].text, request::Light(2, false));
    run.state.currentDevice.reset();
    run.clock.advance(10000);  // the pending item timer still fires once
    EXPECT_EQ(run.Calls("SystemControl", request::kLight).size(), 2u);
    EXPECT_TRUE(run.finishes.empty());
    EXPECT_FALSE(run.clock.isRunning(TimerId(Timer::ItemEnd)));
}

}  // namespace
}  // namespace velmora
