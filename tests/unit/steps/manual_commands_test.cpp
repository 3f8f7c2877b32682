// The manual buttons, PTZ panel and keys on the virtual clock: what each sends, the line it
// writes and what its timer undoes when.
#include "run/manual_commands.h"

#include <set>

#include "run/item_player.h"
#include "device/request_texts.h"
#include "step_fixture.h"

namespace velmora {
namespace {

using testing::FakeCall;
using testing::FakeRun;

// Runs ManualCommands against a fake SDK and a clock that moves when a test advances it. A test
// presses a button or key, compares the recorded SDK calls and written lines, then steps the clock
// to the exact millisecond where an undo or stop is due. Camera answers are fed in by hand through
// run.Answer, so a command that waits for one stays pending until the test supplies it or resets.
// Button states, speed and hook results are plain members that a test sets or reads directly.
class ManualTest : public ::testing::Test {
protected:
    ManualTest() {
        ManualCommands::Hooks hooks;
        // The hooks capture this and read the members when called, so a test can change speed,
        // disabled or hidden at any time without building the commands again.
        hooks.ptzSpeed = [this] { return speed; };
        hooks.enabled = [this](int ctl) { return !disabled.count(ctl); };
        hooks.visible = [this](int ctl) { return !hidden.count(ctl); };
        hooks.networkCheck = [this](bool wifi) { netChecks.push_back(wifi); };
        hooks.printLabel = [this] { ++prints; };
        hooks.refreshList = [this] { ++refreshes; };
        manual = std::make_unique<ManualCommands>(run, std::move(hooks));
        run.steps = {&items, manual.get()};
        run.device->caps.ptz_control = 1;
    }
    // Every SDK call as "Name code text" in order, for comparing whole sequences.
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        // value1 is added for PTZControl and PTZPreset alone; for other calls a difference in
        // value1 does not show in the result. Text is appended when there is some, so a bare
        // request reads "SystemControl 1102".
        for (const FakeCall& c : run.sdk.calls()) {
            std::string s = c.name + " " + std::to_string(c.code);
            if (c.name == "PTZControl" || c.name == "PTZPreset") s += " " + std::to_string(c.value1);
            if (!c.text.empty()) s += " " + c.text;
            out.push_back(s);
        }
        return out;
    }
    // Joins title and text with a bar, so a line without text ends in one, as in "MCU测试|". The
    // line's kind is left out; a test that cares about it has to look at run.lines.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& l : run.lines) out.push_back(l.title + "|" + l.text);
        return out;
    }
    // Forgets what was recorded but leaves the clock, running timers, device state and view
    // messages alone. An undo started before the call therefore still shows up afterwards.
    void Clear() {
        run.sdk.clearCalls();
        run.lines.clear();
    }

    // run is declared first because items and manual are both built from it; members are destroyed
    // in reverse, so it also outlives them.
    FakeRun run;
    int speed = 5;
    std::set<int> disabled, hidden;
    std::vector<bool> netChecks;
    int prints = 0, refreshes = 0;
    AutoItemPlayer items{run, [this] { return speed; }};
    std::unique_ptr<ManualCommands> manual;
};

// The missing blank before Output and the closing newline belong to the expected text, since
// requests are compared character by character.
const std::string kIo0On = "<REQUEST_PARAM ChannelNo=\"0\"Output=\"1\"/>\n";

// One button press with everything it may cause. An undoMs of 0 skips the timed part, and the undo
// lists then stay empty.
struct TimedCase {
    ManualCommand command;
    std::vector<std::string> sent;   // at the press
    std::vector<std::string> lines;  // at the press
    int undoMs;                      // when the undo comes (0: none)
    std::vector<std::string> undoSent;
    std::vector<std::string> undoLines;
};

// Each command is checked at the press, one millisecond before its undo, at the undo and long
// after it. For the white light that means the on request at 0, silence at 1499, and the off
// request with its line at 1500.
TEST_F(ManualTest, TimedCommandsSendWriteAndUndoOnTime) {
    const std::vector<TimedCase> cases = {
        {ManualCommand::WhiteLight,
         {"SystemControl 1101 <REQUEST_PARAM index=\"1\" open=\"1\" brightness=\"100\" />"},
         {"白光灯|开启"}, 1500,
         {"SystemControl 1101 <REQUEST_PARAM index=\"1\" open=\"0\" brightness=\"0\" />"}, {"白光灯|关闭"}},
        {ManualCommand::IrLamp,
         {"SystemControl 1101 <REQUEST_PARAM index=\"2\" open=\"1\" brightness=\"100\" />"},
         {"红外灯|开启"}, 3000,
         {"SystemControl 1101 <REQUEST_PARAM index=\"2\" open=\"0\" brightness=\"0\" />"}, {"红外灯|关闭"}},
        {ManualCommand::AlarmLamp,
         {"SystemControl 1101 <REQUEST_PARAM index=\"3\" open=\"1\" brightness=\"100\" />"},
         {"红蓝警灯|开启"}, 3000,
         {"SystemControl 1101 <REQUEST_PARAM index=\"3\" open=\"0\" brightness=\"0\" />"}, {"红蓝警灯|关闭"}},
        {ManualCommand::IoTest,
         {"SystemControl 1042 " + kIo0On, "SystemControl 1042 <REQUEST_PARAM ChannelNo=\"1\"Output=\"1\"/>\n",
          "SystemControl 1042 <REQUEST_PARAM ChannelNo=\"2\"Output=\"1\"/>\n",
          "SystemControl 1042 <REQUEST_PARAM ChannelNo=\"3\"Output=\"1\"/>\n"},
         {"IO测试|所有通道输出打开"}, 3000,
         {"SystemControl 1042 <REQUEST_PARAM ChannelNo=\"0\"Output=\"0\"/>\n",
          "SystemControl 1042 <REQUEST_PARAM ChannelNo=\"1\"Output=\"0\"/>\n",
          "SystemControl 1042 <REQUEST_PARAM ChannelNo=\"2\"Output=\"0\"/>\n",
          "SystemControl 1042 <REQUEST_PARAM ChannelNo=\"3\"Output=\"0\"/>\n"},
         {"IO测试|结束"}},
        {ManualCommand::AlarmAudio,
         {"SystemControl 1084 <REQUEST_PARAM FileName=\"//opt//ch//attention.mp3\" PlayTimes=\"1\"/>"},
         {"播放报警语音|"}, 1000,
         {"SystemControl 1021 <REQUEST_PARAM\n\t\t\t\t\t\t    SearchMode=\"0\"\n\t\t\t\t\t\t\tRecordMode=\"SCHEDULE\"\n"
          "\t\t\t\t\t\t\tMediaType=\"OEMMP3\"\n\t\t\t\t\t\t\tStreamIndex=\"0\"\n\t\t\t\t\t\t\tPage=\"0\"\n\t\t\t\t\t\t\t/>"},
         {}},
        {ManualCommand::Mic, {"SystemControl 1102"}, {"Mic测试|"}, 0, {}, {}},
        {ManualCommand::Mcu, {"SystemControl 1130"}, {"MCU测试|"}, 0, {}, {}},
        {ManualCommand::PtzReset,
         {"PTZControlEx 0 <xml><cmd>PtzRestore</cmd></xml>", "PTZControlEx 0 <xml><cmd>PtzReboot</cmd></xml>"},
         {}, 0, {}, {}},
        {ManualCommand::IrCutDay, {"GetDeviceConfig 504"}, {"IRcut 白天|"}, 0, {}, {}},
        {ManualCommand::AudioOn, {"GetDeviceConfig 502"}, {}, 0, {}, {}},
    };
    // All cases share one fixture and one running clock, so every case has to end with nothing
    // left over for the next.
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(ManualCommandInfoOf(c.command).word);
        // Also drops whatever the reset at the end of the previous case may have sent.
        Clear();
        EXPECT_EQ(manual->Run(c.command), ManualCommands::kDone);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(Lines(), c.lines);
        Clear();
        if (c.undoMs > 0) {
            // Stopping one millisecond short proves the undo is not early; the next step of 1
            // proves it is not late.
            run.clock.advance(c.undoMs - 1);
            EXPECT_TRUE(Sent().empty());
            run.clock.advance(1);
            EXPECT_EQ(Sent(), c.undoSent);
            EXPECT_EQ(Lines(), c.undoLines);
            Clear();
        }
        // Ten seconds is well past the longest undo of 3000 ms, so a repeating timer, or an undo
        // on a command that should have none, would show here.
        run.clock.advance(10000);
        EXPECT_TRUE(Sent().empty()) << "the undo came twice";
        // The alarm sound still waits for its file list, which no camera sends here.
        EXPECT_EQ(manual->Pending(), c.command == ManualCommand::AlarmAudio || c.command == ManualCommand::IrCutDay ||
                                         c.command == ManualCommand::AudioOn);
        // Ends the wait of a command that got no answer. Without it AlarmAudio would still be
        // pending when the Mic case expects nothing to be.
        manual->OnReset();
    }
}

// The second press at 1000 ms moves the switch-off from 1500 to 2500 ms; the first press must not
// leave its own timer running.
TEST_F(ManualTest, SecondPressRestartsTheLightTimer) {
    manual->Run(ManualCommand::WhiteLight);
    run.clock.advance(1000);
    manual->Run(ManualCommand::WhiteLight);
    EXPECT_EQ(run.Calls("SystemControl", 1101).size(), 2u);
    // This is 2499 ms after the first press. Had the old timer survived, it would have sent a
    // third request at 1500.
    run.clock.advance(1499);
    EXPECT_EQ(run.Calls("SystemControl", 1101).size(), 2u);
    run.clock.advance(1);
    ASSERT_EQ(run.Calls("SystemControl", 1101).size(), 3u);
    EXPECT_EQ(run.Calls("SystemControl", 1101)[2].text, request::Light(1, false));
    // One switch-off serves both presses, so the count stays at three.
    run.clock.advance(5000);
    EXPECT_EQ(run.Calls("SystemControl", 1101).size(), 3u);
}

// Each direction runs for 1000 ms, is stopped by three stop commands in a row, and the next begins
// 500 ms later, which gives a move every 1500 ms.
TEST_F(ManualTest, PtzTestMovesDownUpLeftRightWithStops) {
    EXPECT_EQ(manual->Run(ManualCommand::PtzTest), ManualCommands::kDone);
    std::vector<std::pair<int64_t, std::string>> timeline;
    size_t seen = 0;
    // Samples every 100 ms and stamps each new call with the time of the sample that finds it, so
    // a call between two samples would get the later time. Looking before advancing catches the
    // first move at 0, which Run sends itself.
    for (int t = 0; t <= 6000; t += 100) {
        const auto calls = run.Calls("PTZControl");
        for (; seen < calls.size(); ++seen)
            timeline.push_back({run.clock.now(), std::to_string(calls[seen].code) + "@" + std::to_string(calls[seen].value1)});
        run.clock.advance(100);
    }
    // Entries are code@speed: 18 down, 17 up, 19 left, 20 right and 26 stop, all at the fixture's
    // speed of 5.
    const std::vector<std::pair<int64_t, std::string>> expected = {
        {0, "18@5"},    {1000, "26@5"}, {1000, "26@5"}, {1000, "26@5"}, {1500, "17@5"},
        {2500, "26@5"}, {2500, "26@5"}, {2500, "26@5"}, {3000, "19@5"}, {4000, "26@5"},
        {4000, "26@5"}, {4000, "26@5"}, {4500, "20@5"}, {5500, "26@5"}, {5500, "26@5"},
        {5500, "26@5"}};
    EXPECT_EQ(timeline, expected);
    // Each move writes a line and the stops write none, so sixteen calls leave four lines.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"云台测试|---向下转动", "云台测试|---向上转动",
                                                 "云台测试|---向左转动", "云台测试|---向右转动"}));
    EXPECT_FALSE(run.state.ptzMoving);
    EXPECT_FALSE(manual->Pending());
}

TEST_F(ManualTest, PtzTestInsideAnItemEndsTheItemAtOnce) {
    // The item index is set by hand to stand inside the first of two items.
    run.cfg.items = {{2, 1}, {2, 1}};
    run.state.itemIndex = 1;
    manual->Run(ManualCommand::PtzTest);
    // At 5500 ms the last three stops go out, and the item is still the current one; it has to end
    // within the next 100 ms.
    run.clock.advance(5500);
    EXPECT_EQ(run.state.itemIndex, 1);
    run.clock.advance(100);
    EXPECT_EQ(run.state.itemIndex, 2) << "the next item started when the PTZ test ended";
}

// Auto-repeat delivers many key-down events for one press. Thirty of them over 990 ms must give a
// single move, since the later ones find the key already held.
TEST_F(ManualTest, ArrowKeyHeldSendsOneMoveAndTheReleaseThreeStops) {
    for (int repeat = 0; repeat < 30; ++repeat) {
        manual->KeyDown(manual_key::kLeft);
        run.clock.advance(33);  // auto-repeat for about a second
    }
    ASSERT_EQ(run.Calls("PTZControl").size(), 1u);
    EXPECT_EQ(run.Calls("PTZControl")[0].code, KV_PTZ_LEFT);
    EXPECT_TRUE(run.state.ptzMoving);
    manual->KeyUp();
    // The stops follow the release after 100 ms, not at once: none at 99, all three at 100.
    run.clock.advance(99);
    EXPECT_EQ(run.Calls("PTZControl", KV_PTZ_STOP).size(), 0u);
    run.clock.advance(1);
    EXPECT_EQ(run.Calls("PTZControl", KV_PTZ_STOP).size(), 3u);
    EXPECT_FALSE(run.state.ptzMoving);
    manual->KeyDown(manual_key::kLeft);
    EXPECT_EQ(run.Calls("PTZControl", KV_PTZ_LEFT).size(), 2u) << "a new press after the release moves again";
}

TEST_F(ManualTest, KeysReachTheirCommandsWithTheirCodes) {
    const std::vector<std::pair<int, int>> ptz = {{manual_key::kUp, 17}, {manual_key::kDown, 18},
                                                  {manual_key::kLeft, 19}, {manual_key::kRight, 20},
                                                  {'Y', 14}, {'H', 13}, {'U', 11}, {'J', 12}};
    for (auto [key, code] : ptz) {
        Clear();
        manual->KeyDown(key);
        manual->KeyUp();
        // Checked before the clock moves, so the stops due 100 ms after the release are not yet
        // among the calls.
        ASSERT_EQ(run.Calls("PTZControl").size(), 1u) << key;
        EXPECT_EQ(run.Calls("PTZControl")[0].code, code) << key;
        // Lets this key's stops go out, so the next key starts from a resting PTZ; the next Clear
        // removes them from the record.
        run.clock.advance(100);
    }
    // E and D share code 1101, so this shows that each reaches a light but not which one. The
    // clock stands still in this loop, which keeps the undo requests of the lights and the alarm
    // sound out of the counts.
    const std::vector<std::pair<int, int>> systems = {{'Q', 1102}, {'A', 1084}, {'E', 1101}, {'D', 1101}};
    for (auto [key, code] : systems) {
        Clear();
        manual->KeyDown(key);
        manual->KeyUp();
        EXPECT_EQ(run.Calls("SystemControl", code).size(), 1u) << static_cast<char>(key);
    }
    Clear();
    manual->KeyDown('C');  // only a caption letter
    manual->KeyUp();
    manual->KeyDown('X');
    manual->KeyUp();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ManualTest, DisabledButtonsDoNothingThroughTheirKeys) {
    // The enabled hook reports these controls as off, and the keys pressed below must respect that
    // just as a click on the button would.
    disabled = {manual_ctl::kWhiteLight, manual_ctl::kMic, manual_ctl::kPtzLeft, manual_ctl::kFactoryReset,
                manual_ctl::kPresetButtons[0], manual_ctl::kPrint, manual_ctl::kRefresh};
    for (int key : std::initializer_list<int>{'E', 'Q', manual_key::kLeft, 'Z', 'O', 'V', manual_key::kF5}) {
        manual->KeyDown(key);
        manual->KeyUp();
    }
    // Waits past the 100 ms stop delay, so stops sent for a move that never started would be seen
    // too.
    run.clock.advance(200);
    EXPECT_TRUE(Sent().empty()) << ::testing::PrintToString(Sent());
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(prints + refreshes, 0);
    // Enabling the controls again and repeating two of the keys shows that the silence above came
    // from the disabled state and not from unassigned keys.
    disabled.clear();
    manual->KeyDown('V');
    manual->KeyUp();
    manual->KeyDown(manual_key::kF5);
    manual->KeyUp();
    EXPECT_EQ(prints, 1);
    EXPECT_EQ(refreshes, 1);
}

// Both commands run although their buttons are reported disabled. With mobile_net set and no
// wireless station, the network check is asked for with false, meaning not Wi-Fi.
TEST_F(ManualTest, NetworkTestAndPtzResetIgnoreTheButtonState) {
    disabled = {manual_ctl::kNetworkTest, manual_ctl::kPtzReset};
    run.device->caps.mobile_net = 1;
    EXPECT_EQ(manual->Run(ManualCommand::NetworkTest), ManualCommands::kDone);
    EXPECT_EQ(netChecks, std::vector<bool>{false});
    EXPECT_EQ(manual->Run(ManualCommand::PtzReset), ManualCommands::kDone);
    EXPECT_EQ(run.Calls("PTZControlEx").size(), 2u);
}

// An empty SSID ends the command before the network check is called, and the result is kNothing
// rather than kRefused.
TEST_F(ManualTest, NetworkTestOnWifiWithoutSsidWritesOneRedLineAndSendsNothing) {
    run.device->caps.wireless_station = 1;
    run.cfg.wifi_ssid.clear();
    EXPECT_EQ(manual->Run(ManualCommand::NetworkTest), ManualCommands::kNothing);
    EXPECT_TRUE(netChecks.empty());
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0].title, "Wi-FI:");
    EXPECT_EQ(run.lines[0].text, "SSID为空，跳过");
    EXPECT_EQ(run.lines[0].kind, InfoKind::Fail);
    // The line is of kind Fail, yet the run's failure count stays at 0: this manual command does
    // not count against the device.
    EXPECT_EQ(run.state.failCount, 0);
    // With an SSID set, the same command reaches the check and passes true for Wi-Fi.
    run.cfg.wifi_ssid = "line";
    manual->Run(ManualCommand::NetworkTest);
    EXPECT_EQ(netChecks, std::vector<bool>{true});
}

TEST_F(ManualTest, LensButtonsFollowTheCapabilities) {
    struct Case {
        int ele_zoom, stitch;
        ManualCommand command;
        std::string sent, line;
    };
    // ele_zoom takes precedence: with both capabilities set, RightLens sends 1127 and not 1057.
    // StitchMode depends on twolens_stitch, so a device with zoom alone gets nothing from it.
    // Empty strings stand for no call and no line.
    const std::vector<Case> cases = {
        {1, 0, ManualCommand::LeftLens, "SystemControl 1127 <REQUEST_PARAM  SensorID=\"1\" />", "双目变焦|A镜头"},
        {1, 1, ManualCommand::RightLens, "SystemControl 1127 <REQUEST_PARAM  SensorID=\"2\" />", "双目变焦|B镜头"},
        {0, 1, ManualCommand::LeftLens, "SystemControl 1057 <REQUEST_PARAM TwoLensWorkMode=\"1\" />", "双目拼接|左镜头"},
        {0, 1, ManualCommand::RightLens, "SystemControl 1057 <REQUEST_PARAM TwoLensWorkMode=\"2\" />", "双目拼接|右镜头"},
        {0, 1, ManualCommand::StitchMode, "SystemControl 1057 <REQUEST_PARAM TwoLensWorkMode=\"0\" />",
         "双目拼接|拼接校正模式"},
        {0, 0, ManualCommand::LeftLens, "", ""},
        {0, 0, ManualCommand::RightLens, "", ""},
        {1, 0, ManualCommand::StitchMode, "", ""},
    };
    for (const Case& c : cases) {
        Clear();
        run.device->caps.ele_zoom = c.ele_zoom;
        run.device->caps.twolens_stitch = c.stitch;
        manual->Run(c.command);
        EXPECT_EQ(Sent(), c.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent})
            << ManualCommandInfoOf(c.command).word;
        EXPECT_EQ(Lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
    // The B key wants the button shown, too.
    Clear();
    // With ele_zoom set the left lens would send 1127, as in the first case, so the hidden button
    // is what keeps the key silent here.
    run.device->caps.ele_zoom = 1;
    hidden = {manual_ctl::kLeftLens};
    manual->KeyDown('B');
    manual->KeyUp();
    EXPECT_TRUE(run.Calls("SystemControl").empty());
}

// The switch is a chain driven by answers: read the capture settings (504), write them back with
// the new IR-cut mode, and after the acknowledgement (524) send the mode request. Each answer
// triggers the next step, so their order matters.
TEST_F(ManualTest, IrCutDayAndNightAnswers) {
    _VIDEO_CAPTURE_CONFIG rec{};
    // The fake returns this record for the 504 answer. Brightness 40 must come back in the write,
    // which proves that the camera's own settings are kept and not replaced by defaults.
    rec.nBrightness = 40;
    run.sdk.captureFromXml = rec;
    manual->Run(ManualCommand::IrCutDay);
    EXPECT_TRUE(manual->Pending());
    ASSERT_TRUE(run.Answer(504, "<Capture />"));
    auto writes = run.Calls("SetVideoCaptureConfig");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].capture.nIrcutMode, 3);
    EXPECT_EQ(writes[0].capture.nBrightness, 40);
    Clear();
    // The first acknowledgement triggers the DayMode request and one more write with code 524.
    ASSERT_TRUE(run.Answer(524, ""));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"SystemControl 1046 <REQUEST_PARAM Mode=\"DayMode\"/>",
                                                "SetDevcieConfig 524 <Capture IrcutMode=\"0\" />"}));
    // That second write is acknowledged with 524 as well. If the command still listened, it would
    // answer its own write again and again, so the wait has to end with the first one.
    EXPECT_FALSE(run.Answer(524, "")) << "the day write's own acknowledgement does nothing";
    EXPECT_FALSE(manual->Pending());

    Clear();
    // Night follows the same chain but ends with the mode request; there is no second 524 write as
    // there is for day.
    manual->Run(ManualCommand::IrCutNight);
    run.Answer(504, "<Capture />");
    Clear();
    run.Answer(524, "");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"SystemControl 1046 <REQUEST_PARAM Mode=\"NightMode\"/>"}));
}

// Once the 1000 ms are over the command asks for the file list (1021) and stays pending until it
// arrives. Of the two files listed, the first is played, once, with 1083, and that ends the wait.
TEST_F(ManualTest, AlarmAudioPlaysTheFirstListedFile) {
    manual->Run(ManualCommand::AlarmAudio);
    run.clock.advance(1000);
    ASSERT_EQ(run.Calls("SystemControl", 1021).size(), 1u);
    EXPECT_TRUE(manual->Pending());
    ASSERT_TRUE(run.Answer(1021, R"(<RECORD_LIST><RECORD_FILE FilePath="/a/one.mp3"/><RECORD_FILE FilePath="/b.mp3"/></RECORD_LIST>)"));
    auto plays = run.Calls("SystemControl", 1083);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].text, "<REQUEST_PARAM FileName=\"/a/one.mp3\" PlayTimes=\"1\"/>");
    EXPECT_FALSE(manual->Pending());
}

TEST_F(ManualTest, AudioOnSwitchesBothAudioSwitchesAndReportsTheAcknowledgement) {
    // The text the fake returns when the settings are turned into XML. Finding exactly this text
    // in the 522 write shows that the result of the conversion is what gets sent.
    run.sdk.audioXml = "<AudioConfig AudioInEnable=\"1\" AudioOutEnable=\"1\" />";
    manual->Run(ManualCommand::AudioOn);
    ASSERT_TRUE(run.Answer(502, "<AudioConfig AudioInEnable=\"0\" AudioOutEnable=\"0\" InVolume=\"50\" />"));
    const auto text = run.sdk.callsNamed("XmlGetAudioConfig");
    ASSERT_EQ(text.size(), 1u);
    // code and value2 hold the two switches as the fake recorded them: both are 1 although the
    // camera answered with both at 0.
    EXPECT_EQ(text[0].code, 1);
    EXPECT_EQ(text[0].value2, 1);
    auto writes = run.Calls("SetDevcieConfig", 522);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].text, run.sdk.audioXml);
    // Success is not reported when the write goes out; the line waits for the 522 acknowledgement.
    EXPECT_TRUE(run.lines.empty());
    ASSERT_TRUE(run.Answer(522, ""));
    EXPECT_EQ(Lines(), std::vector<std::string>{"开启音频|成功"});
    EXPECT_FALSE(manual->Pending());
}

TEST_F(ManualTest, FactoryResetRebootsAndRestoresOnlyAfterTheCameraTookIt) {
    EXPECT_EQ(manual->Run(ManualCommand::FactoryReset), ManualCommands::kDone);
    std::vector<std::string> names;
    for (const auto& c : run.sdk.calls()) names.push_back(c.name);
    // The order matters: the reboot and the restore by serial number may follow only once
    // RestoreConfig has been accepted.
    EXPECT_EQ(names, (std::vector<std::string>{"RestoreConfig", "RebootDVR", "RestoreIPCBySn"}));
    const auto restore = run.sdk.callsNamed("RestoreIPCBySn");
    EXPECT_EQ(restore[0].text, "SN1");
    EXPECT_EQ(restore[0].user, "admin");
    EXPECT_TRUE(run.lines.empty());
    Clear();
    // RestoreConfig now fails. The command has to stop there with kRefused, so a camera that did
    // not take the reset is not rebooted either.
    run.sdk.otherResult = -3;
    EXPECT_EQ(manual->Run(ManualCommand::FactoryReset), ManualCommands::kRefused);
    EXPECT_EQ(run.sdk.count("RestoreConfig"), 1);
    EXPECT_EQ(run.sdk.count("RebootDVR") + run.sdk.count("RestoreIPCBySn"), 0);
}

// The line is written after the SDK accepts the request, so a refusal leaves the list empty and is
// reported through the return value.
TEST_F(ManualTest, MicRefusedWritesNoLine) {
    run.sdk.systemControlResult = -1;
    EXPECT_EQ(manual->Run(ManualCommand::Mic), ManualCommands::kRefused);
    EXPECT_TRUE(run.lines.empty());
}

TEST_F(ManualTest, NoDeviceOrNotLoggedIn) {
    // A device that is present but not logged in gives kNothing, which is different from kRefused:
    // no SDK call was tried at all.
    run.device->loggedIn = 0;
    EXPECT_EQ(manual->Run(ManualCommand::Mic), ManualCommands::kNothing);
    EXPECT_EQ(manual->Run(ManualCommand::FactoryReset), ManualCommands::kNothing);
    EXPECT_EQ(manual->PtzPress(manual_ctl::kPtzUp), ManualCommands::kNothing);
    EXPECT_TRUE(Sent().empty());
    // Without a current device the whole command table is run, so a new command that uses the
    // device without checking for it fails here.
    run.state.currentDevice.reset();
    for (const auto& c : ManualCommandTable()) EXPECT_EQ(manual->Run(c.command), ManualCommands::kNothing) << c.word;
    EXPECT_TRUE(Sent().empty());
}

// Input outside 1 to 255, empty text and text that is no number all end the same way: no preset
// call and one message box.
TEST_F(ManualTest, PresetEntryAcceptsOneTo255) {
    struct Case {
        std::string text;
        int command;
        bool sent;
    };
    // 0 and 256 lie just outside the range, 1 and 255 are its ends. A leading blank is accepted,
    // as in " 17". The commands 8, 9 and 39 are passed on unchanged.
    const std::vector<Case> cases = {{"0", 8, false}, {"256", 39, false}, {"", 39, false}, {"abc", 39, false},
                                     {"-5", 39, false}, {"255", 9, true}, {"1", 8, true}, {" 17", 39, true}};
    for (const Case& c : cases) {
        Clear();
        // Clear does not touch the view's messages, so they are emptied separately; otherwise the
        // count of one below would grow from case to case.
        run.view.messages.clear();
        manual->PresetEntry(c.text, c.command);
        const auto sent = run.Calls("PTZPreset");
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u) << c.text;
            EXPECT_EQ(sent[0].code, c.command);
            EXPECT_EQ(sent[0].value1, PresetEntryNumber(c.text));
            EXPECT_TRUE(run.view.messages.empty());
        } else {
            EXPECT_TRUE(sent.empty()) << c.text;
            ASSERT_EQ(run.view.messages.size(), 1u) << c.text;
            EXPECT_EQ(run.view.messages[0].first, "请输入1-255之间的数字");
            EXPECT_EQ(run.view.messages[0].second, "提示");
        }
    }
}

TEST_F(ManualTest, PresetButtonsAndTheirKeysSendTheTableEntries) {
    // This is a copy; the change to entry 4 takes effect through SetPresetTable. Entry 4 belongs
    // to the K key, which must then send command 8 with preset 85.
    auto table = manual->PresetTable();
    table[4] = {8, 85};
    manual->SetPresetTable(table);
    const std::vector<std::pair<int, std::pair<int, int>>> keys = {
        {'O', {39, 101}}, {'P', {39, 111}}, {'L', {39, 222}}, {'I', {39, 65}}, {'K', {8, 85}}, {'M', {39, 90}}};
    for (const auto& [key, entry] : keys) {
        Clear();
        manual->KeyDown(key);
        manual->KeyUp();
        const auto sent = run.Calls("PTZPreset");
        ASSERT_EQ(sent.size(), 1u) << static_cast<char>(key);
        EXPECT_EQ(sent[0].code, entry.first);
        EXPECT_EQ(sent[0].value1, entry.second);
    }
    // The caption takes its word from the command (8, 39 or 9), its number from the entry and its
    // key letter from the position. An unknown command such as 40 gets no word, just number and
    // key.
    EXPECT_EQ(PresetCaption(table[4], 4), "设置85\t\t(K)");
    EXPECT_EQ(PresetCaption(table[0], 0), "调用101\t\t(O)");
    EXPECT_EQ(PresetCaption({9, 7}, 5), "删除7\t\t(M)");
    EXPECT_EQ(PresetCaption({40, 7}, 1), "7\t\t(P)");
}

// What a stopped test leaves behind: the stop kills the undo timers, so the switch-off happens
// at the reset instead (a lamp or output left on, or a PTZ left turning, is a fault).
TEST_F(ManualTest, StopSwitchesOffWhatTheButtonsLeftOn) {
    manual->Run(ManualCommand::IrLamp);
    manual->Run(ManualCommand::IoTest);
    // The move is left without a release, so no stop has been requested when the reset comes.
    manual->PtzPress(manual_ctl::kPtzRight);
    // Removes the switch-on requests, so the counts below contain nothing but what the resets
    // send.
    Clear();
    manual->OnReset();
    items.OnReset();
    // A single light request: the IR lamp (index 2) was on and is switched off, while the lights
    // nobody pressed are left alone. The IO test opened four outputs, so four requests close them.
    EXPECT_EQ(run.Calls("SystemControl", 1101).size(), 1u);
    EXPECT_EQ(run.Calls("SystemControl", 1101)[0].text, request::Light(2, false));
    EXPECT_EQ(run.Calls("SystemControl", 1042).size(), 4u);
    EXPECT_EQ(run.Calls("PTZControl", KV_PTZ_STOP).size(), 3u);
    EXPECT_FALSE(run.state.ptzMoving);
}

TEST_F(ManualTest, UndoTimersDoNothingOnceTheTestStopped) {
    manual->Run(ManualCommand::WhiteLight);
    // Clears just the flag, without a reset. When the undo falls due at 1500 ms it must send
    // nothing.
    run.state.testRunning = false;
    Clear();
    run.clock.advance(1500);
    EXPECT_TRUE(Sent().empty());
}

// The release may never come when the window loses the focus mid-press: the movement stops anyway.
TEST_F(ManualTest, FocusLossStopsAHeldMove) {
    manual->KeyDown(manual_key::kUp);
    // Counts as a release: the three stops come after the same 100 ms, and the key is no longer
    // held. If it still were, the next press would be taken for auto-repeat and ignored.
    manual->FocusLost();
    run.clock.advance(100);
    EXPECT_EQ(run.Calls("PTZControl", KV_PTZ_STOP).size(), 3u);
    EXPECT_FALSE(manual->KeyHeld());
    manual->KeyDown(manual_key::kUp);
    EXPECT_EQ(run.Calls("PTZControl", KV_PTZ_UP).size(), 2u);
}

// Commands are looked up by word, so two entries with the same word would leave one of them out of
// reach. insert reports false for a word already in the set.
TEST_F(ManualTest, CommandWordsAreUnique) {
    std::set<std::string> words;
    for (const auto& c : ManualCommandTable()) EXPECT_TRUE(words.insert(c.word).second) << c.word;
    for (const char* w : {"mic", "alarm-audio", "ptz-test", "white-light", "ir-lamp", "alarm-lamp", "ir-day",
                          "ir-night", "io-test", "network-test", "audio-on", "ptz-reset", "factory-reset"})
        EXPECT_TRUE(ManualCommandByWord(w).has_value()) << w;
    EXPECT_FALSE(ManualCommandByWord("preset-call").has_value());
}

}  // namespace
}  // namespace velmora
