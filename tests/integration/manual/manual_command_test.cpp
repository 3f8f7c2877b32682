// velmora manual against camsim: what the program prints and returns, and what the camera saw.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim_fixture.h"
#include "headless_run.h"

namespace velmora {
namespace {

// The capabilities leave out ele_zoom, on which the refused lens command in
// UsageErrorsAndMissingCameras depends. The lens test at the end starts a camera with a profile of
// its own.
const char* kProfile =
    "serial = MANCAM\n"
    "device_type = NVS-IPCAM-T31\n"
    "password = 907382\n"
    "cloud_id = VMMAN0001\n"
    "video_size = 320x240\n"
    "capabilities = ptz_control,alarm_led,mobile_net\n";

using Result = testing::HeadlessRun;

// Every call starts the program anew, so what one command leaves for the next is kept by the
// camera or the workspace. The discovery port points the program at this simulator, search targets
// from the caller's environment are removed, and the locale decides the language of the lines that
// the tests compare.
Result Manual(testing::Camsim& sim, const std::string& args, const std::string& locale = "zh_CN.UTF-8") {
    const std::string ws = sim.dir() + "/workspace";
    std::filesystem::create_directories(ws);
    return testing::RunHeadless("env -u VELMORA_NETSDK_SEARCH_TARGETS LC_ALL=" + locale + " VELMORA_NETSDK_DISCOVERY_PORT=" +
                                    std::to_string(sim.discoveryPort()) + " " VELMORA_BINARY_DIR "/bin/velmora manual " +
                                    args + " --workspace " + ws,
                                ws + ".stderr");
}

// Takes the second word of the reply and cuts it at the @ sign. The first word is read and
// overwritten. An empty reply gives an empty serial, which the fixture's SetUp treats as a
// failure.
std::string Serial(testing::Camsim& sim) {
    std::istringstream in(sim.control("list"));
    std::string w;
    in >> w >> w;
    return w.substr(0, w.find('@'));
}

class ManualCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.ready());
        sn = Serial(sim);
        ASSERT_FALSE(sn.empty());
    }
    std::string Get(const std::string& key) { return sim.get(sn, key); }
    // Lamp, IO and PTZ requests are not answered, so the camera may apply the program's last
    // request just after the program has ended: reads the key once it equals `want` or after a
    // bounded wait, whichever comes first.
    std::string Settled(const std::string& key, const std::string& want) {
        // The result of the wait is not needed: after 3 seconds at most the key is read anyway, so
        // a failed comparison prints the value the camera really had.
        sim.waitFor(sn, key, want, 3000);
        return Get(key);
    }
    // Each test gets a fresh simulator, so its counters start anew and the tests can expect
    // absolute numbers.
    testing::Camsim sim{{"--fleet", "1"}, kProfile};
    std::string sn;
};

TEST_F(ManualCommandTest, LampsGoOnAndOffAfterTheirTimes) {
    struct Case {
        const char* command;
        // The number in the camera's keys: index 2 reads light2, light2_brightness and
        // light2_on_ms.
        int index;
        const char* line;
        int onMs;
        // The titles as the shipped language file names them.
    } cases[] = {{"white-light", 1, "白光灯测试", 1500}, {"ir-lamp", 2, "红外灯测试", 3000}, {"alarm-lamp", 3, "红蓝警灯测试", 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = Manual(sim, sn + " " + c.command);
        EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
        const std::string i = std::to_string(c.index);
        EXPECT_NE(r.Out().find(std::string("[plain] ") + c.line + ":  开启\n"), std::string::npos) << r.Out();
        // The line for switching on is plain and only the one for switching off is a pass, so a
        // command is reported as passed once the lamp's time is over.
        EXPECT_NE(r.Out().find(std::string("[pass] ") + c.line + ":  关闭\n"), std::string::npos) << r.Out();
        EXPECT_EQ(Settled("light" + i, "0"), "0");
        EXPECT_EQ(Settled("light" + i + "_brightness", "0"), "0");
        // On the camera's clock; the connection adds a little either way.
        const int on_ms = std::stoi(Get("light" + i + "_on_ms"));
        // For the white light's 1500 ms this accepts 1400 to 2999 ms, for the other two lamps 2900
        // to 4499 ms. The duration is read after the lamp was seen off, when it is complete.
        EXPECT_GE(on_ms, c.onMs - 100);
        EXPECT_LT(on_ms, c.onMs + 1500);
    }
}

TEST_F(ManualCommandTest, IoOutputsOpenThenCloseAfterThreeSeconds) {
    const Result r = Manual(sim, sn + " io-test");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_NE(r.Out().find("IO测试:  所有通道输出打开"), std::string::npos) << r.Out();
    EXPECT_NE(r.Out().find("IO测试:  结束"), std::string::npos) << r.Out();
    // Four channels, each opened and closed, make eight writes. This is waited for first because a
    // channel also reads 0 before it is opened, so the zeros below prove nothing until all the
    // writes are in.
    EXPECT_EQ(Settled("io_writes", "8"), "8");
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(Settled("io" + std::to_string(ch), "0"), "0") << ch;
    EXPECT_GE(r.seconds, 3.0);
}

TEST_F(ManualCommandTest, PtzTestMovesFourWaysAndStopsEachTime) {
    const Result r = Manual(sim, sn + " ptz-test");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    for (const char* step : {"向下转动", "向上转动", "向左转动", "向右转动"})
        EXPECT_NE(r.Out().find(std::string("云台测试:  ---") + step), std::string::npos) << r.Out();
    EXPECT_EQ(Settled("ptz_moves", "4"), "4");
    // Three stop requests for each of the four moves. The single held move in the next test
    // accordingly expects three.
    EXPECT_EQ(Settled("ptz_stops", "12"), "12");
    EXPECT_EQ(Settled("ptz_moving", "none"), "none");
    const std::string log = Get("ptz_log");
    // The log keeps the order of the moves, which the counters cannot show: down comes before up,
    // and left before right.
    EXPECT_LT(log.find("down"), log.find("up")) << log;
    EXPECT_LT(log.find("left"), log.find("right")) << log;
}

TEST_F(ManualCommandTest, HeldMoveStopsAfterTheRelease) {
    // The number is how long the move is held, in milliseconds; the program has to send the stop
    // itself when that time is over.
    const Result r = Manual(sim, sn + " ptz-left 400");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_EQ(Settled("ptz_moving", "none"), "none");
    EXPECT_EQ(Settled("ptz_stops", "3"), "3");
}

TEST_F(ManualCommandTest, PresetsAreSetCalledAndDeleted) {
    EXPECT_EQ(Manual(sim, sn + " preset-set 17").exitCode, 0);
    // 255 is the highest number allowed, the counterpart of the refused 256 below.
    EXPECT_EQ(Manual(sim, sn + " preset-set 255").exitCode, 0);
    EXPECT_EQ(Settled("ptz_presets", "17,255"), "17,255");
    EXPECT_EQ(Manual(sim, sn + " preset-call 17").exitCode, 0);
    EXPECT_EQ(Settled("ptz_last_preset", "17"), "17");
    EXPECT_EQ(Manual(sim, sn + " preset-delete 255").exitCode, 0);
    // Deleting one preset must leave the other in place.
    EXPECT_EQ(Settled("ptz_presets", "17"), "17");
    // A number out of range is the command line's fault, said before the camera is looked for.
    const Result refused = Manual(sim, sn + " preset-call 256");
    // Exit code 2 stands for a wrong command line, unlike the 1 for a camera that is missing or
    // cannot do what is asked.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("preset-call wants a preset number from 1 to 255, not '256'"), std::string::npos)
        << refused.err;
}

// Every line says what was done, in the station's language: the preset verbs and held moves
// (which the window shows no line for) and the lamps.
TEST_F(ManualCommandTest, EachCommandSaysWhatWasDoneInTheStationsLanguage) {
    struct Case {
        const char* locale;
        std::string args;
        std::vector<std::string> lines;
    } cases[] = {
        {"C", "preset-set 3", {"[pass] Preset:  Set 3\n"}},
        {"zh_CN.UTF-8", "preset-call 3", {"[pass] 预置位:  调用 3\n"}},
        {"C", "ptz-left 500", {"[pass] PTZ:  turn left 500 ms\n"}},
        {"zh_TW.UTF-8", "zoom-in 300", {"[pass] 雲臺:  變倍+ 300 ms\n"}},
        {"C", "white-light", {"[plain] White light:  On\n", "[pass] White light:  Off\n"}},
        {"zh_TW.UTF-8", "alarm-lamp", {"[plain] 紅藍警燈測試:  開啟\n", "[pass] 紅藍警燈測試:  關閉\n"}},
    };
    // The order of the cases matters for the presets: number 3 is set by the first case before the
    // second one calls it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args + " " + c.locale);
        const Result r = Manual(sim, sn + " " + c.args, c.locale);
        EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
        for (const std::string& line : c.lines) EXPECT_NE(r.Out().find(line), std::string::npos) << r.Out();
    }
    // Of all these commands only preset-set adds to the list, so the 3 appears once and the call
    // left it alone.
    EXPECT_EQ(Settled("ptz_presets", "3"), "3");
}

TEST_F(ManualCommandTest, AudioOnMicAlarmAudioAndPtzReset) {
    // Both directions are switched off beforehand, so that the ones read after the command can
    // only come from the command.
    sim.control("set " + sn + " audio_in_enable 0");
    sim.control("set " + sn + " audio_out_enable 0");
    Result r = Manual(sim, sn + " audio-on");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_NE(r.Out().find("开启音频:  成功"), std::string::npos) << r.Out();
    EXPECT_EQ(Settled("audio_in_enable", "1"), "1");
    EXPECT_EQ(Settled("audio_out_enable", "1"), "1");

    r = Manual(sim, sn + " mic");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_EQ(Settled("mic_tests", "1"), "1");

    r = Manual(sim, sn + " alarm-audio");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_EQ(Settled("record_queries", "1"), "1");
    // Only that something was played is checked, not how often.
    EXPECT_NE(std::stoi(Get("plays")), 0);

    r = Manual(sim, sn + " ptz-reset");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_EQ(Settled("ptz_restores", "1"), "1");
    EXPECT_EQ(Settled("ptz_reboots", "1"), "1");
}

TEST_F(ManualCommandTest, IrCutDayAndNight) {
    // Night goes first, so the camera is known to be in night mode when ir-day runs and the day
    // values must come from that command.
    Result r = Manual(sim, sn + " ir-night");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_EQ(Settled("day_night", "NightMode"), "NightMode");
    EXPECT_EQ(Settled("capture_ircut", "3"), "3");
    r = Manual(sim, sn + " ir-day");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_EQ(Settled("day_night", "DayMode"), "DayMode");
    EXPECT_EQ(Settled("capture_ircut", "0"), "0");
}

TEST_F(ManualCommandTest, FactoryResetRestoresTheProfileAndReboots) {
    // A changed setting that the reset has to undo; without it an unchanged picture would look the
    // same as a restored one.
    sim.control("set " + sn + " flip 3");
    const Result r = Manual(sim, sn + " factory-reset");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    // The reboot may come after the program has ended, hence the wait of up to 10 seconds. The two
    // keys below are read after it, when the reset has gone through.
    EXPECT_TRUE(sim.waitFor(sn, "reboots", "1", 10000)) << Get("reboots");
    EXPECT_NE(Get("restores"), "0");
    EXPECT_NE(Get("flip"), "3");
}

TEST_F(ManualCommandTest, UsageErrorsAndMissingCameras) {
    // Three kinds of wrong command line: an unknown command, a missing argument, and an argument
    // for a command that takes none.
    EXPECT_EQ(Manual(sim, sn + " no-such-button").exitCode, 2);
    EXPECT_EQ(Manual(sim, sn + " preset-call").exitCode, 2);
    EXPECT_EQ(Manual(sim, sn + " mic 5").exitCode, 2);
    // The short search time keeps the test from waiting long for a camera that does not exist.
    const Result missing = Manual(sim, "NOSUCHCAM mic --find-wait 2");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("not found"), std::string::npos) << missing.err;
    // A camera without the lens capabilities does nothing for the lens button.
    EXPECT_EQ(Manual(sim, sn + " left-lens").exitCode, 1);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(ManualCommandCapabilities, LensAndNetworkTest) {
    testing::Camsim sim({"--fleet", "1"},
                        "serial = LENSCAM\ndevice_type = NVS-IPCAM-T31\npassword = 907382\ncloud_id = VMLENS001\n"
                        "video_size = 320x240\ncapabilities = ele_zoom,mobile_net\ng4_iccid = 89860321234567890123SIM1\ng4_signal = 21\n");
    ASSERT_TRUE(sim.ready());
    const std::string sn = Serial(sim);
    // The right lens goes first, so the camera is on sensor 2 when left-lens runs and the 1
    // afterwards shows a real change.
    Result r = Manual(sim, sn + " right-lens");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_EQ(sim.get(sn, "sensor"), "2");
    r = Manual(sim, sn + " left-lens");
    EXPECT_EQ(r.exitCode, 0) << r.Out() << r.err;
    EXPECT_EQ(sim.get(sn, "sensor"), "1");
    // The 4G check of the network button: the camera is asked for its modem state.
    r = Manual(sim, sn + " network-test");
    EXPECT_EQ(sim.get(sn, "g4_queries"), "1") << r.Out() << r.err;
    // The profile's value is longer than what is shown: the line has its first 19 characters, and
    // the next digit and the SIM1 after it are dropped.
    EXPECT_NE(r.Out().find("SIM卡号:  8986032123456789012\n"), std::string::npos) << r.Out() << r.err;
    // A red line (the signal below the template's floor) is a failed check.
    EXPECT_EQ(r.exitCode, r.Out().find("[fail]") != std::string::npos ? 1 : 0) << r.Out() << r.err;
    EXPECT_LT(r.seconds, 20) << r.Out() << r.err;
}

}  // namespace
}  // namespace velmora
