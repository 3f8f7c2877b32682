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
    const std::string ws = sim.dir() + "/ws";
    std::filesystem::create_directories(ws + "/Data/TestForm");
    std::filesystem::create_directories(ws + "/Data/Firmware");
    cfg.setTemplateDir(ws + "/Data/TestForm/");
    cfg.name = "Factory";
    EXPECT_TRUE(cfg.Save());
    std::ofstream(ws + "/Data/config.ini") << "[Config]\r\ntestFormName=Factory\r\nuser=admin\r\npass=admin123\r\n";
    return ws;
}

HeadlessRun TestCamera(testing::Camsim& sim, const std::string& ws, const std::string& serial) {
    return testing::RunHeadless(testing::HeadlessCommand(sim.discoveryPort(),
                                                         "VELMORA_NETSDK_SEARCH_TARGETS=127.255.255.255",
                                                         "--workspace " + ws + " --test " + serial + " --test-wait 20"),
                                ws + ".stderr");
}

constexpr const char* kEndLine = "当前设备测试结束，请进行手动测试或开始下一台测试";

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
    for (int kind = 1; kind <= 15; ++kind) cfg.items.push_back({kind, kind >= 10 && kind <= 12 ? 2 : 1});
    const std::string ws = Workspace(sim, cfg);

    const HeadlessRun r = TestCamera(sim, ws, "HFWIFI01");
    ASSERT_TRUE(r.Has("pass", "", kEndLine)) << r.All();
    EXPECT_TRUE(r.Has("pass", "灯光模式[双光]--工作模式[自动])", "")) << r.All();
    EXPECT_TRUE(r.Has("pass", "视频翻转", "成功"));
    EXPECT_TRUE(r.Has("pass", "云台方向", "成功"));
    EXPECT_TRUE(r.Has("pass", "云台步长", "成功"));
    EXPECT_TRUE(r.Has("plain", "云台步长", "水平步长--150，垂直步长--75"));
    EXPECT_TRUE(r.Has("plain", "SD卡1容量", "2048 / 30436 (MB)")) << r.All();
    EXPECT_TRUE(r.Has("pass", "Wi-FI:", "信号 68")) << r.All();
    for (int kind = 1; kind <= 15; ++kind) {
        if (kind == 2) continue;
        EXPECT_TRUE(r.Has("plain", "自动测试项", ItemKindName(kind) + "开始测试")) << kind;
        EXPECT_TRUE(r.Has("pass", "自动测试项", ItemKindName(kind) + "结束")) << kind;
    }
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
    EXPECT_EQ(wifi->comparison, Comparison::Gt);
    EXPECT_EQ(wifi->outcome, Outcome::Pass);
    const Measurement* sd = Find(*record, "sd", "sd1.total_mb");
    ASSERT_NE(sd, nullptr) << r.All();
    EXPECT_EQ(sd->value.number, 30436);
    const Measurement* firmware = Find(*record, "firmware", "firmware.version");
    ASSERT_NE(firmware, nullptr) << r.All();
    ASSERT_TRUE(firmware->low);
    EXPECT_EQ(firmware->low->text, "V3.1.2");
    EXPECT_EQ(firmware->comparison, Comparison::Eq);
    EXPECT_EQ(firmware->outcome, Outcome::Pass);
    for (const PhaseRecord& p : record->phases) EXPECT_NE(p.outcome, Outcome::Fail) << p.name;

    // What the camera recorded agrees with the lines.
    const std::string sn = "HFWIFI01";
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
        EXPECT_EQ(sim.get(sn, k), "0") << k;
        EXPECT_NEAR(std::atoi(sim.get(sn, k + "_on_ms").c_str()), 2000, 800) << k;
    }
    EXPECT_EQ(sim.get(sn, "ptz_moving"), "none");
    EXPECT_EQ(sim.get(sn, "ptz_moves"), "4");
    EXPECT_EQ(sim.get(sn, "ptz_stops"), "12");
    EXPECT_NEAR(std::atoi(sim.get(sn, "ptz_last_move_ms").c_str()), 1000, 700);
    EXPECT_EQ(sim.get(sn, "ptz_restores"), "1");
    EXPECT_EQ(sim.get(sn, "mic_tests"), "1");
    EXPECT_EQ(sim.get(sn, "sensor"), "2");
    EXPECT_EQ(sim.get(sn, "day_night"), "NightMode");
}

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
        cfg.g4_signal_floor = 20;
        const std::string ws = Workspace(sim, cfg);
        const HeadlessRun r = TestCamera(sim, ws, c.serial);
        ASSERT_TRUE(r.Has("pass", "", kEndLine)) << r.All();
        EXPECT_TRUE(r.Has("pass", "SIM卡号", c.sim_line)) << r.All();
        EXPECT_TRUE(r.Has("box", "sim", c.sim_line)) << r.All();
        const std::optional<RunRecord> record = r.Verdict();
        ASSERT_TRUE(record) << r.All();
        EXPECT_EQ(record->outcome, Outcome::Pass) << r.All();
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

}  // namespace
}  // namespace velmora
