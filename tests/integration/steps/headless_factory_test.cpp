// The headless station (velmora --headless --test SERIAL --json) against camsim: templates that
// switch the factory settings, the status checks, the item list and the firmware check on; the
// information lines it prints and what the camera recorded must agree.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim_fixture.h"
#include "run_command.h"
#include "templates.h"
#include "test_config.h"

namespace velmora {
namespace {

struct JsonLine {
    std::string kind, title, text;
};

struct StationRun {
    int exit_code = -1;
    std::string out;
    std::vector<JsonLine> lines;

    bool Has(const std::string& kind, const std::string& title, const std::string& text) const {
        for (const auto& l : lines)
            if (l.kind == kind && l.title == title && l.text == text) return true;
        return false;
    }
    int Count(const std::string& kind) const {
        int n = 0;
        for (const auto& l : lines) n += l.kind == kind;
        return n;
    }
};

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

StationRun Velmora(testing::Camsim& sim, const std::string& ws, const std::string& args) {
    const std::string cmd = "env LC_ALL=zh_CN.UTF-8 VELMORA_NETSDK_SEARCH_TARGETS=127.255.255.255 VELMORA_NETSDK_DISCOVERY_PORT=" +
                            std::to_string(sim.discoveryPort()) + " timeout 180 " VELMORA_BINARY_DIR
                            "/bin/velmora --headless --workspace " + ws + " --json " + args;
    StationRun r;
    const auto res = testing::RunCommand(cmd);
    r.exit_code = res.exit_code;
    r.out = res.out;
    std::istringstream in(res.out);
    Json::CharReaderBuilder b;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '{') continue;
        Json::Value v;
        std::string err;
        std::istringstream ls(line);
        if (!Json::parseFromStream(b, ls, &v, &err)) continue;
        r.lines.push_back({v["kind"].asString(), v["title"].asString(), v["text"].asString()});
    }
    return r;
}

StationRun TestCamera(testing::Camsim& sim, const std::string& ws, const std::string& serial) {
    return Velmora(sim, ws, "--test " + serial + " --test-wait 20");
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

    const StationRun r = TestCamera(sim, ws, "HFWIFI01");
    ASSERT_TRUE(r.Has("pass", "", kEndLine)) << r.out;
    EXPECT_TRUE(r.Has("pass", "灯光模式[双光]--工作模式[自动])", "")) << r.out;
    EXPECT_TRUE(r.Has("pass", "视频翻转", "成功"));
    EXPECT_TRUE(r.Has("pass", "云台方向", "成功"));
    EXPECT_TRUE(r.Has("pass", "云台步长", "成功"));
    EXPECT_TRUE(r.Has("plain", "云台步长", "水平步长--150，垂直步长--75"));
    EXPECT_TRUE(r.Has("plain", "SD卡1容量", "2048 / 30436 (MB)")) << r.out;
    EXPECT_TRUE(r.Has("pass", "Wi-FI:", "信号 68")) << r.out;
    for (int kind = 1; kind <= 15; ++kind) {
        if (kind == 2) continue;
        EXPECT_TRUE(r.Has("plain", "自动测试项", ItemKindName(kind) + "开始测试")) << kind;
        EXPECT_TRUE(r.Has("pass", "自动测试项", ItemKindName(kind) + "结束")) << kind;
    }
    EXPECT_TRUE(r.Has("pass", "固件版本检查", "版本匹配，跳过升级"));
    EXPECT_EQ(r.Count("fail"), 0) << r.out;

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
        const StationRun r = TestCamera(sim, ws, c.serial);
        ASSERT_TRUE(r.Has("pass", "", kEndLine)) << r.out;
        EXPECT_TRUE(r.Has("pass", "SIM卡号", c.sim_line)) << r.out;
        EXPECT_TRUE(r.Has("box", "sim", c.sim_line)) << r.out;
        EXPECT_EQ(r.Count("fail"), 0) << r.out;
    }
}

}  // namespace
}  // namespace velmora
