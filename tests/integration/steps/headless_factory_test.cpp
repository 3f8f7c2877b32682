// The headless station (velmora --headless --test SERIAL --json) against camsim: templates that
// switch the factory settings, the status checks, the item list and the firmware check on; the
// information lines it prints and what the camera recorded must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim_fixture.h"
#include "headless_run.h"
#include "run/run_recorder.h"
#include "run/templates.h"
#include "run/test_config.h"

namespace velmora {
namespace {

using testing::HeadlessRun;

// A workspace whose current template is `cfg` and whose default account is camsim's.
std::string Workspace(testing::Camsim& sim, TestConfigModel& cfg) {
    // Everything is created below the simulator's own directory, so each Camsim instance brings a
    // separate workspace.
    const std::string ws = sim.dir() + "/ws";
    std::filesystem::create_directories(ws + "/Data/TestForm");
    std::filesystem::create_directories(ws + "/Data/Firmware");
    // The directory has to be set before Save, which writes the template there. The name must
    // equal testFormName in config.ini, as that entry selects the current template.
    cfg.setTemplateDir(ws + "/Data/TestForm/");
    cfg.name = "Factory";
    // EXPECT rather than ASSERT, because gtest's fatal assertions can be used only in functions
    // returning void.
    EXPECT_TRUE(cfg.Save());
    std::ofstream(ws + "/Data/config.ini") << "[Config]\r\ntestFormName=Factory\r\nuser=admin\r\npass=admin123\r\n";
    return ws;
}

// Runs the whole program once for one serial. The search target is the loopback broadcast address
// and the port is the simulator's, so discovery stays on this machine.
HeadlessRun TestCamera(testing::Camsim& sim, const std::string& ws, const std::string& serial) {
    return testing::RunHeadless(testing::HeadlessCommand(sim.discoveryPort(),
                                                         "VELMORA_NETSDK_SEARCH_TARGETS=127.255.255.255",
                                                         "--workspace " + ws + " --test " + serial + " --test-wait 20"),
                                ws + ".stderr");
}

// Matched against the printed line character by character. Its kind is "pass" even when the camera
// fails: it says that the automatic run reached its end, and the verdict is in the record and the
// exit code.
constexpr const char* kEndLine = "当前设备测试结束，请进行手动测试或开始下一台测试";

// Switches off upload, printing, the firmware check and the card test, so a test turns on only
// what it judges. All other members keep the defaults of TestConfigModel.
TestConfigModel QuietTemplate() {
    TestConfigModel cfg;
    cfg.uploadServer = 0;
    cfg.enableAutoPrint = 0;
    cfg.enableFirmwareVerCheck = 0;
    cfg.testTfCard = 0;
    return cfg;
}

// A measurement of the record by phase and name; nullptr when it is not there.
const Measurement* Find(const RunRecord& record, const std::string& phase, const std::string& name) {
    // Returns the first match as a pointer into `record`, so the record has to outlive the result;
    // do not pass a temporary.
    for (const PhaseRecord& p : record.phases)
        if (p.name == phase)
            for (const Measurement& m : p.measurements)
                if (m.name == name) return &m;
    return nullptr;
}

TEST(HeadlessFactoryRun, WifiCameraWithEveryOptionAndOneItemOfEachKind) {
    testing::Camsim sim({}, R"(serial = HFWIFI01
device_type = NVS-IPCAM-P21
firmware = IPC-P21 V3.1.2 build 2025-03-01 09:30:00
password = admin123
capabilities = ptz_control,audio_support,wireless_station,storage_support,alarm_led
wifi_signal = 68
router_ssid = FactoryAP
router_key = ap-pass-1
sd1_mounted = 1
sd1_total = 30436
sd1_used = 2048
)");
    ASSERT_TRUE(sim.ready());
    // The settings below are chosen to agree with the profile above: the WiFi name and key are the
    // router's, and model and version are those in the firmware string. Every check can then pass,
    // and a failure points at the station.
    TestConfigModel cfg = QuietTemplate();
    cfg.devType = 1;
    cfg.enableLightMode = 1;
    cfg.ligtMode = 2;
    cfg.ircutMode = 0;
    cfg.enableVideoDirection = 2;
    cfg.enablePtzDirction = 1;
    cfg.ptzDirction = 1;
    cfg.enablePtzStep = 1;
    cfg.ptzStepHorStep = 150;
    cfg.ptzStepVerStep = 75;
    cfg.testTfCard = 1;
    cfg.wifi_ssid = "FactoryAP";
    cfg.wifi_pass = "ap-pass-1";
    cfg.enableFirmwareVerCheck = 1;
    cfg.firmware_model = "P21";
    cfg.firmware_version = "V3.1.2";
    // One item for each kind from 1 to 15, in order; the second member is 2 for kinds 10 to 12 and
    // 1 for the others.
    for (int kind = 1; kind <= 15; ++kind) cfg.items.push_back({kind, kind >= 10 && kind <= 12 ? 2 : 1});
    const std::string ws = Workspace(sim, cfg);

    const HeadlessRun r = TestCamera(sim, ws, "HFWIFI01");
    // Checked first and fatally, since the lines and camera values below are only complete once
    // the run has reached its end.
    ASSERT_TRUE(r.Has("pass", "", kEndLine)) << r.All();
    EXPECT_TRUE(r.Has("pass", "灯光模式[双光]--工作模式[自动])", "")) << r.All();
    EXPECT_TRUE(r.Has("pass", "视频翻转", "成功"));
    EXPECT_TRUE(r.Has("pass", "云台方向", "成功"));
    EXPECT_TRUE(r.Has("pass", "云台步长", "成功"));
    EXPECT_TRUE(r.Has("plain", "云台步长", "水平步长--150，垂直步长--75"));
    // Used before total, straight from sd1_used and sd1_total in the profile.
    EXPECT_TRUE(r.Has("plain", "SD卡1容量", "2048 / 30436 (MB)")) << r.All();
    EXPECT_TRUE(r.Has("pass", "Wi-FI:", "信号 68")) << r.All();
    for (int kind = 1; kind <= 15; ++kind) {
        // Kind 2 is in the item list, but this test expects no automatic start and end lines for
        // it.
        if (kind == 2) continue;
        EXPECT_TRUE(r.Has("plain", "自动测试项", ItemKindName(kind) + "开始测试")) << kind;
        EXPECT_TRUE(r.Has("pass", "自动测试项", ItemKindName(kind) + "结束")) << kind;
    }
    // The camera already runs V3.1.2, so no upgrade starts, and the test can do without an image
    // in Data/Firmware.
    EXPECT_TRUE(r.Has("pass", "固件版本检查", "版本匹配，跳过升级"));

    // The verdict's record holds the same run as data: each check's value with the limit it was
    // judged by.
    const std::optional<RunRecord> record = r.Verdict();
    ASSERT_TRUE(record) << r.All();
    EXPECT_EQ(record->outcome, Outcome::Pass);
    EXPECT_EQ(ExitCodeFor(*record), 0);  // nothing failed, counted or not
    const Measurement* wifi = Find(*record, "wifi", "wifi.link_quality");
    ASSERT_NE(wifi, nullptr) << r.All();
    EXPECT_EQ(wifi->value.number, 68);
    ASSERT_TRUE(wifi->low);
    EXPECT_EQ(wifi->low->number, cfg.wifi_signal_floor);
    // The WiFi limit is strict: a signal equal to the floor would not pass. The floor is the
    // template's default here, because this test does not set one.
    EXPECT_EQ(wifi->comparison, Comparison::Gt);
    EXPECT_EQ(wifi->outcome, Outcome::Pass);
    const Measurement* sd = Find(*record, "sd", "sd1.total_mb");
    ASSERT_NE(sd, nullptr) << r.All();
    EXPECT_EQ(sd->value.number, 30436);
    const Measurement* firmware = Find(*record, "firmware", "firmware.version");
    ASSERT_NE(firmware, nullptr) << r.All();
    ASSERT_TRUE(firmware->low);
    // For the firmware the limit is the template's version text, compared for equality rather than
    // as a minimum.
    EXPECT_EQ(firmware->low->text, "V3.1.2");
    EXPECT_EQ(firmware->comparison, Comparison::Eq);
    EXPECT_EQ(firmware->outcome, Outcome::Pass);
    // Looks at the remaining phases too, so a failed phase cannot hide behind the measurements
    // picked out above.
    for (const PhaseRecord& p : record->phases) EXPECT_NE(p.outcome, Outcome::Fail) << p.name;

    // What the camera recorded agrees with the lines.
    const std::string sn = "HFWIFI01";
    // light_mode and work_mode repeat the template's ligtMode and ircutMode. The camera codes
    // other settings its own way: enableVideoDirection 2 arrives as flip 3, and ptzDirction 1 as
    // level 0 and vertical 1.
    EXPECT_EQ(sim.get(sn, "light_mode"), "2");
    EXPECT_EQ(sim.get(sn, "work_mode"), "0");
    EXPECT_EQ(sim.get(sn, "flip"), "3");
    EXPECT_EQ(sim.get(sn, "ptz_level_direction"), "0");
    EXPECT_EQ(sim.get(sn, "ptz_vert_direction"), "1");
    EXPECT_EQ(sim.get(sn, "ptz_level_step"), "150");
    EXPECT_EQ(sim.get(sn, "ptz_vert_step"), "75");
    EXPECT_EQ(sim.get(sn, "wifi_joined_ssid"), "FactoryAP");
    for (int lamp = 1; lamp <= 3; ++lamp) {
        const std::string k = "light" + std::to_string(lamp);
        // Each lamp must be off again at the end, not merely have been switched on.
        EXPECT_EQ(sim.get(sn, k), "0") << k;
        // Allows 1200 to 2800 ms of light, because the time is measured across two processes. Text
        // that is not a number becomes 0 through atoi and falls outside the range.
        EXPECT_NEAR(std::atoi(sim.get(sn, k + "_on_ms").c_str()), 2000, 800) << k;
    }
    // The camera must not be left turning. The move and stop counts after it are exact, so one
    // lost or additional command fails the test.
    EXPECT_EQ(sim.get(sn, "ptz_moving"), "none");
    EXPECT_EQ(sim.get(sn, "ptz_moves"), "4");
    EXPECT_EQ(sim.get(sn, "ptz_stops"), "12");
    // Accepts 300 to 1700 ms for the last move.
    EXPECT_NEAR(std::atoi(sim.get(sn, "ptz_last_move_ms").c_str()), 1000, 700);
    EXPECT_EQ(sim.get(sn, "ptz_restores"), "1");
    EXPECT_EQ(sim.get(sn, "mic_tests"), "1");
    EXPECT_EQ(sim.get(sn, "sensor"), "2");
    EXPECT_EQ(sim.get(sn, "day_night"), "NightMode");
}

// Covers a camera with two SIMs, whose line shows both numbers of the list in full, and one with a
// single SIM. The latter reports 24 digits followed by "SIM1", and the station shows the first 19:
// 8986032123456789012.
TEST(HeadlessFactoryRun, FourGCamerasShowTheirSimNumbers) {
    const struct {
        const char* serial;
        const char* profile;
        const char* sim_line;
    } cases[] = {
        {"HF4GDUAL", R"(serial = HF4GDUAL
device_type = NVS-IPCAM-G4D
firmware = IPC-G4D V2.0.7 build 2025-02-11 14:00:00
password = admin123
capabilities = mobile_net,dual4gswitch
g4_iccid = 89860321234567890123SIM1
g4_iccid_list = 89860321234567890123,89860117654321098765
g4_signal = 21
)",
         "89860321234567890123,89860117654321098765"},
        {"HF4GONE", R"(serial = HF4GONE
device_type = NVS-IPCAM-G4
firmware = IPC-G4 V2.0.7 build 2025-02-11 14:00:00
password = admin123
capabilities = mobile_net
g4_iccid = 898603212345678901234567SIM1
g4_signal = 30
)",
         "8986032123456789012"},
    };
    for (const auto& c : cases) {
        testing::Camsim sim({}, c.profile);
        ASSERT_TRUE(sim.ready());
        TestConfigModel cfg = QuietTemplate();
        cfg.devType = 2;
        // The two cameras report 21 and 30, so both pass. Unlike the WiFi check, this one is
        // recorded as Ge, and a signal of exactly 20 would pass too.
        cfg.g4_signal_floor = 20;
        const std::string ws = Workspace(sim, cfg);
        const HeadlessRun r = TestCamera(sim, ws, c.serial);
        ASSERT_TRUE(r.Has("pass", "", kEndLine)) << r.All();
        EXPECT_TRUE(r.Has("pass", "SIM卡号", c.sim_line)) << r.All();
        // The same text has to reach the information line, the "sim" box, the measurement and the
        // record's iccid member; each is checked because they are separate outputs of one value.
        EXPECT_TRUE(r.Has("box", "sim", c.sim_line)) << r.All();
        const std::optional<RunRecord> record = r.Verdict();
        ASSERT_TRUE(record) << r.All();
        EXPECT_EQ(record->outcome, Outcome::Pass) << r.All();
        // Uncounted failures are ruled out as well, since the outcome can be Pass while some are
        // listed.
        EXPECT_TRUE(record->countedFailures.empty() && record->uncountedFailures.empty()) << r.All();
        const Measurement* signal = Find(*record, "mobile", "mobile.signal");
        ASSERT_NE(signal, nullptr) << r.All();
        ASSERT_TRUE(signal->low);
        EXPECT_EQ(signal->low->number, 20);
        EXPECT_EQ(signal->comparison, Comparison::Ge);
        EXPECT_EQ(signal->outcome, Outcome::Pass);
        const Measurement* iccid = Find(*record, "mobile", "mobile.iccid");
        ASSERT_NE(iccid, nullptr) << r.All();
        EXPECT_EQ(iccid->value.text, c.sim_line);
        EXPECT_EQ(record->iccid, c.sim_line);
    }
}

// The firmware phase of a --test run against camsim: the run ends once the upgrade is judged,
// whichever way it goes, so the program ends with the record's exit code. The station waits
// 10 s for the camera's return (deploy.ini UpgradeRebootSeconds) instead of its 180 s.
TEST(HeadlessFactoryRun, AnUpgradeRunEndsOnceTheUpgradeIsJudged) {
    // A readable version has a date and time after the number. The last case leaves them out with
    // "X1 V1.0.0", so the station cannot read it and fails the camera without starting an upgrade.
    const std::string kOld = "X1 V1.0.0 x 2026-01-01 10:00:00";
    const std::string kNew = "X1 V2.0.0 x 2026-02-01 10:00:00";
    // Exit code 5 goes with a Pass outcome that carries warnings, and 1 with a failed camera. The
    // third case gives the image the old version: the upgrade runs and the camera returns, but it
    // is still judged as failed.
    const struct {
        const char* name;
        std::string cameraFirmware;
        std::string imageVersion;
        const char* fault;  // camsim fault of the camera, or nullptr
        int exitCode;
        const char* line;  // the firmware line that judges the run
        const char* kind;
        bool upgraded;     // an upgrade was started
    } cases[] = {
        // Passed with warnings: the template names no WiFi to check (and the restart may cut the
        // picture short).
        {"back on the new version", kOld, kNew, nullptr, 5, "测试通过", "pass", true},
        {"never back", kOld, kNew, "upgrade_never_returns", 1, "升级后设备未在规定时间内以新版本重新上线，请检查设备",
         "fail", true},
        {"back on the version it had", kOld, kOld, nullptr, 1, "升级后设备未在规定时间内以新版本重新上线，请检查设备",
         "fail", true},
        {"a version that cannot be read", "X1 V1.0.0", kNew, nullptr, 1, "无法读取设备固件版本，请检查设备", "fail",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A restart of 1000 ms is well inside the 10 s window, so a camera that does come back is
        // not failed for being slow.
        testing::Camsim sim({}, "serial = HFUPG01\ndevice_type = NVS-IPCAM-X1\nfirmware = " + c.cameraFirmware +
                                    "\npassword = admin123\nreboot_ms = 1000\nvideo_size = 320x240\n");
        ASSERT_TRUE(sim.ready());
        if (c.fault) {
            // The fault is set before the station starts, so it is already in force when the
            // upgrade is sent.
            ASSERT_EQ(sim.control(std::string("fault HFUPG01 ") + c.fault + " on"), "OK");
        }
        TestConfigModel cfg = QuietTemplate();
        cfg.enableFirmwareVerCheck = 1;
        cfg.firmware_model = "X1";
        // V2.0.0 differs from the V1.0.0 the camera runs, and that is what makes the station start
        // an upgrade.
        cfg.firmware_version = "V2.0.0";
        // The image name without its extension; the station needs the file x1-200.bin that is made
        // below in Data/Firmware.
        cfg.firmware_name = "x1-200";
        const std::string ws = Workspace(sim, cfg);
        // Written after Workspace, which creates the Data directory, and before the run that reads
        // it.
        std::ofstream(ws + "/Data/deploy.ini") << "[Deploy]\r\nUpgradeRebootSeconds=10\r\n";
        const std::string image = ws + "/Data/Firmware/x1-200.bin";
        // camsim builds the image with the case's version inside, so the version the camera
        // reports afterwards comes from the image. The path is in single quotes for the shell.
        ASSERT_EQ(std::system((VELMORA_BINARY_DIR "/bin/camsim --make-image '" + image + "' --version '" +
                               c.imageVersion + "' --payload-size 50000 >/dev/null")
                                  .c_str()),
                  0);

        const HeadlessRun r = TestCamera(sim, ws, "HFUPG01");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.All();
        EXPECT_TRUE(r.Has(c.kind, "固件版本检查", c.line)) << r.All();
        EXPECT_EQ(r.Has("pass", "固件版本检查", "正在升级，请不要断电"), c.upgraded) << r.All();
        // Expected in the failing cases too: a failed upgrade must not keep the run from ending.
        EXPECT_TRUE(r.Has("pass", "", kEndLine)) << r.All();
        const std::optional<RunRecord> record = r.Verdict();
        ASSERT_TRUE(record) << r.All();
        EXPECT_EQ(record->outcome, c.exitCode == 1 ? Outcome::Fail : Outcome::Pass);
        // The camera goes offline while it upgrades, and that absence must not be recorded as a
        // lost camera, even when it never returns.
        EXPECT_FALSE(record->lost);
        if (c.exitCode == 1) {
            // The firmware phase must be the only counted failure, so the verdict blames the
            // upgrade and not a side effect of the restart.
            ASSERT_EQ(record->countedFailures.size(), 1u) << r.All();
            EXPECT_EQ(record->countedFailures[0].phase, "firmware");
        } else {
            EXPECT_TRUE(record->countedFailures.empty()) << r.All();
            // The station's record and the camera's own state have to name the same new version.
            EXPECT_EQ(record->firmwareAfter, kNew);
            EXPECT_EQ(sim.get("HFUPG01", "firmware"), kNew);
        }
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The index of the first information line with this kind, title and text; -1 when none.
int LineAt(const HeadlessRun& r, const std::string& kind, const std::string& title, const std::string& text) {
    // Forms the start of a JSON line, so members printed after "text" do not matter. The closing
    // quote makes the text match in full. Nothing is escaped here, so arguments must not contain
    // quotes or backslashes.
    const std::string want = "{\"kind\":\"" + kind + "\",\"title\":\"" + title + "\",\"text\":\"" + text + "\"";
    for (size_t i = 0; i < r.lines.size(); ++i)
        if (r.lines[i].rfind(want, 0) == 0) return static_cast<int>(i);
    return -1;
}

// The members stand in the order of LineAt's arguments.
struct ExpectedLine {
    const char* kind;
    const char* title;
    const char* text;
};

// Every check beside the walk (SD card, WiFi, 4G) has its line before the end line, and the
// verdict judges it: a 4G signal under the floor, an SD card that never answers, an SD test on
// a camera without storage fail the camera; a camera with both WiFi and 4G has both judged.
// The missing-module lines read as written (the catalogue gives them keys of their own).
TEST(HeadlessFactoryRun, EveryStatusCheckIsJudgedBeforeTheEnd) {
    // devType 1 demands a WiFi module and 2 a 4G module, so a camera without it fails. With
    // devType 0 the station judges what the camera reports: HFBOTH1 has both capabilities and gets
    // lines for both.
    const struct {
        const char* name;
        const char* serial;
        const char* caps;
        const char* extra;  // more profile lines
        const char* fault;  // camsim fault, "" none
        int devType;
        int testTfCard;
        std::vector<ExpectedLine> lines;
        Outcome outcome;
        int exitCode;
    } cases[] = {
        {"4G signal under the floor", "HFSIG01", "mobile_net", "g4_signal = 5\n", "", 2, 0,
         {{"fail", "流量卡", "状态:可用    信号:5"}, {"pass", "SIM卡号", "8986031234567890123"}}, Outcome::Fail, 1},
        {"SD card that never answers", "HFSD01", "storage_support", "sd1_mounted = 1\nsd1_total = 100\n",
         "no_answer 1014", 0, 1, {{"fail", "SD卡", "获取失败"}}, Outcome::Fail, 1},
        {"SD test without storage", "HFSD02", "ptz_control", "", "", 0, 1,
         {{"fail", "SD卡", "未发现能力集，请检查设备SD卡"}}, Outcome::Fail, 1},
        {"WiFi and 4G both judged", "HFBOTH1", "wireless_station,mobile_net",
         "router_ssid = FactoryAP\nrouter_key = ap-pass-1\nwifi_signal = 68\ng4_signal = 30\n", "", 0, 0,
         {{"pass", "Wi-FI:", "信号 68"}, {"plain", "流量卡", "状态:可用    信号:30"},
          {"pass", "SIM卡号", "8986031234567890123"}},
         Outcome::Pass, 0},
        {"WiFi camera without its module", "HFNOWIFI", "ptz_control", "", "", 1, 0,
         {{"fail", "Wi-FI:", "WIFI设备测试，未发现WIFI模块，请检查设备"}}, Outcome::Fail, 1},
        {"4G camera without its module", "HFNO4G", "ptz_control", "", "", 2, 0,
         {{"fail", "SIM卡:", "4G设备测试, 未发现能力集，请检查设备4G模块"}}, Outcome::Fail, 1},
    };
    for (const auto& c : cases) {
        testing::Camsim sim({}, std::string("serial = ") + c.serial +
                                    "\ndevice_type = NVS-IPCAM-X1\nfirmware = IPC-X1 V1.0.0 build 2025-01-01 00:00:00\n"
                                    "password = admin123\ncapabilities = " + c.caps + "\n" + c.extra);
        ASSERT_TRUE(sim.ready()) << c.name;
        // An empty string means that the case has no fault, so nothing is sent to the simulator.
        if (*c.fault) {
            ASSERT_EQ(sim.control(std::string("fault ") + c.serial + " " + c.fault), "OK") << c.name;
        }
        TestConfigModel cfg = QuietTemplate();
        cfg.devType = c.devType;
        cfg.testTfCard = c.testTfCard;
        // Set for all cases alike, whether or not the camera has WiFi.
        cfg.wifi_ssid = "FactoryAP";
        cfg.wifi_pass = "ap-pass-1";
        // The floors separate the cases: WiFi 68 is above 50, 4G 30 is above 20, and 4G 5 is below
        // 20 and fails.
        cfg.wifi_signal_floor = 50;
        cfg.g4_signal_floor = 20;
        const std::string ws = Workspace(sim, cfg);
        const HeadlessRun r = TestCamera(sim, ws, c.serial);
        const int end = LineAt(r, "pass", "", kEndLine);
        // Fatal, because without the end line's index the order checks below would have nothing to
        // compare with.
        ASSERT_GE(end, 0) << c.name << "\n" << r.All();
        for (const ExpectedLine& l : c.lines) {
            const int at = LineAt(r, l.kind, l.title, l.text);
            // Needed beside the order check: a line that was not printed gives -1, which is less
            // than `end` and would pass as early enough.
            EXPECT_GE(at, 0) << c.name << ": " << l.title << " " << l.text << "\n" << r.All();
            EXPECT_LT(at, end) << c.name << ": " << l.title << " " << l.text;
        }
        const std::optional<RunRecord> record = r.Verdict();
        ASSERT_TRUE(record) << c.name << "\n" << r.All();
        EXPECT_EQ(record->outcome, c.outcome) << c.name << "\n" << r.All();
        EXPECT_EQ(ExitCodeFor(*record), c.exitCode) << c.name;
        // Checks the process itself, while the line before checks the code computed from the
        // record; the two must agree.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
    }
}

// A camera that already holds the test router's WiFi has joined it by the time the station
// asks: the station does not write it again and reads its signal 3 s later (a re-test).
TEST(HeadlessFactoryRun, ACameraAlreadyOnTheRouterIsJudgedWithoutRewriting) {
    // The wifi_ssid and wifi_key entries equal the router's, which puts the camera on the network
    // from the start. wifi_restarts begins at 0 so that any rewrite of the settings would show.
    testing::Camsim sim({}, R"(serial = HFJOINED
device_type = NVS-IPCAM-P21
firmware = IPC-P21 V3.1.2 build 2025-03-01 09:30:00
password = admin123
capabilities = wireless_station
wifi_signal = 68
router_ssid = FactoryAP
router_key = ap-pass-1
wifi_enable = 1
wifi_ssid = FactoryAP
wifi_key = ap-pass-1
wifi_auth = 1
wifi_encrypt = wpa
wifi_restarts = 0
)");
    ASSERT_TRUE(sim.ready());
    TestConfigModel cfg = QuietTemplate();
    cfg.devType = 1;
    cfg.wifi_ssid = "FactoryAP";
    cfg.wifi_pass = "ap-pass-1";
    const std::string ws = Workspace(sim, cfg);
    const HeadlessRun r = TestCamera(sim, ws, "HFJOINED");
    ASSERT_TRUE(r.Has("pass", "", kEndLine)) << r.All();
    EXPECT_TRUE(r.Has("plain", "Wi-FI:", "获取设备WIFI信息")) << r.All();
    // The single plain line is the query for the camera's WiFi data; writing a configuration would
    // add another line with this title.
    EXPECT_EQ(r.CountTitled("plain", "Wi-FI:"), 1) << "no configuration written: " << r.All();
    EXPECT_TRUE(r.Has("pass", "Wi-FI:", "信号 68")) << r.All();
    // The camera's side of the same claim: its WiFi was not restarted, and one status query was
    // enough to judge the signal.
    EXPECT_EQ(sim.get("HFJOINED", "wifi_restarts"), "0");
    EXPECT_EQ(sim.get("HFJOINED", "wifi_status_queries"), "1");
    const std::optional<RunRecord> record = r.Verdict();
    ASSERT_TRUE(record) << r.All();
    EXPECT_EQ(record->outcome, Outcome::Pass) << r.All();
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
}  // namespace velmora
