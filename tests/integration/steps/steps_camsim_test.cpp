// The factory step, the firmware step and the item player against camsim over the real SDK
// library: each step runs as the sequencer runs it (answers and events relayed to the station
// thread, timers on a clock that follows real time), and the camera's recorded state must say
// what the information lines claim.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "camsim_fixture.h"
#include "device/event_relay.h"
#include "run/factory_step.h"
#include "run/firmware_step.h"
#include "run/item_player.h"
#include "device/net_sdk.h"
#include "step_fixture.h"
#include "run/templates.h"

namespace velmora {
namespace {

// The join delay of 1500 ms and the reboot time of 800 ms make the steps wait for the camera
// instead of finding the result at once. The firmware V3.1.2 is the version that the upgrade tests
// start from.
constexpr const char* kWifiCamera = R"(serial = VLMFAC01
device_type = NVS-IPCAM-P21
firmware = IPC-P21 V3.1.2 build 2025-03-01 09:30:00
password = admin123
capabilities = ptz_control,audio_support,wireless_station,storage_support,alarm_led
wifi_signal = 68
router_ssid = FactoryAP
router_key = ap-pass-1
wifi_join_ms = 1500
sd1_mounted = 1
sd1_total = 30436
sd1_used = 2048
audio_files = /opt/ch/alarm1.mp3
reboot_ms = 800
)";

// Has storage support but no mounted card, so the storage check has something to report as
// missing.
constexpr const char* kDualSimCamera = R"(serial = VLMFAC02
device_type = NVS-IPCAM-G4D
firmware = IPC-G4D V2.0.7 build 2025-02-11 14:00:00
password = admin123
capabilities = mobile_net,dual4gswitch,storage_support
g4_iccid = 89860321234567890123SIM1
g4_iccid_list = 89860321234567890123,89860117654321098765
g4_signal = 21
sd1_mounted = 0
sd2_mounted = 0
)";

// Has no storage support, so the wait in Station::Login is met by mobile_net alone.
constexpr const char* kSingleSimCamera = R"(serial = VLMFAC03
device_type = NVS-IPCAM-G4
firmware = IPC-G4 V2.0.7 build 2025-02-11 14:00:00
password = admin123
capabilities = mobile_net
g4_iccid = 898603212345678901234567SIM1
g4_signal = 30
)";

// The station side: the real library, the relay, the three steps, and a run whose virtual
// clock is moved on by the real time that passes.
struct Station {
    // The order of these members matters: run holds a reference to sdk, relay uses run's clock,
    // and the steps refer to run. Members are built from top to bottom and destroyed in reverse,
    // so each one outlives those that use it.
    NetSdk sdk;
    testing::RecordingRun run{sdk};
    // The current device is fetched through a function, so the relay sees whichever device is
    // current at the time of the call.
    EventRelay relay{run.clock, [this] { return run.state.currentDevice; }};
    FactorySettingsStep factory{run};
    FirmwareUpgradeStep firmware;
    AutoItemPlayer items{run, [] { return 5; }};
    testing::Camsim& sim;
    std::string serial;

    // The handlers are installed before Login, because the login answer and the capabilities
    // arrive through them; Login would otherwise wait until its timeout. Login is a method of its
    // own because gtest's fatal assertions do not compile in a constructor.
    Station(testing::Camsim& camsim, const std::string& sn, const std::string& firmware_dir)
        : firmware(run, firmware_dir, firmware_dir), sim(camsim), serial(sn) {
        testing::InitSdkFor(sim);
        relay.Register(sdk);
        run.steps = {&factory, &firmware, &items};
        // An accepted login counts only if its handle is the device's present one, so an event for
        // another session cannot mark this one as logged in.
        relay.SetStatusHandler(status_event::kLoginAccepted, [this](CDeviceBase& d, const StatusEvent& e) {
            if (e.handle == d.handle) d.loggedIn = 1;
        });
        for (int type : {status_event::kUploadDone, status_event::kUploadFailed, status_event::kUploadProgress})
            relay.SetStatusHandler(type, [this](CDeviceBase&, const StatusEvent& e) {
                run.Status(e.type, std::string(e.text));
            });
        // This answer fills in the device's capabilities, which Login waits for before any step
        // may run.
        relay.SetAuxHandler(1020, [](CDeviceBase& d, int, std::string_view text) { d.SetCapabilities(text); });
        // The answers that are passed on to the steps. A step that comes to depend on a further
        // code needs it added here, or the answer will not reach it in these tests.
        for (int code : {1103, 1104, 1106, 1107, 1014, 306, 326, 1027, 1026, 1037, 1021, 504, 524})
            relay.SetAuxHandler(code, [this](CDeviceBase&, int c, std::string_view text) {
                run.Answer(c, std::string(text));
            });
        // The steps are asked in the order of run.steps, and the first to accept the event ends
        // the search.
        relay.SetFactoryHandler([this](int code, int light, int work) {
            for (StepEvents* s : run.steps)
                if (s->OnFactoryEvent(code, light, work)) return;
        });
        Login();
    }
    // The session is closed first, then the callbacks are removed before Cleanup and before the
    // members are destroyed, so that the library holds no pointer into a relay that is gone.
    ~Station() {
        if (run.device->handle > 0) run.device->Logout();
        sdk.SetStatusEventCallBack(nullptr, nullptr);
        sdk.SetAUXResponseCallBack(nullptr, nullptr);
        sdk.SetFactoryCallBack(nullptr, nullptr);
        sdk.Cleanup();
    }

    void Login() {
        // "OK SN@ip:port"
        const std::string list = sim.control("list");
        const auto at = list.find('@'), colon = list.rfind(':');
        ASSERT_NE(at, std::string::npos) << list;
        CDeviceBase& d = *run.device;
        d.serial = serial;
        d.firmware = sim.get(serial, "firmware");  // what discovery would have copied
        d.ip = list.substr(at + 1, colon - at - 1);
        d.loginPort = std::atoi(list.c_str() + colon + 1);
        d.user = "admin";
        d.password = "admin123";
        // Cleared before the call, so that the wait below is met by this login's own event and not
        // by an earlier state.
        d.handle = 0;
        d.loggedIn = 0;
        ASSERT_EQ(d.Login(), 0);
        // Being logged in is not enough, because the capabilities come in a separate answer. Each
        // profile has storage support, mobile network or both, so a sum above zero shows that they
        // have arrived.
        ASSERT_TRUE(RunUntil([&] { return d.loggedIn == 1 && d.caps.storage_support + d.caps.mobile_net > 0; }));
    }

    // Moves the clock on by the real time that passed, in small steps, until `done` holds.
    bool RunUntil(const std::function<bool()>& done, int timeout_ms = 15000) {
        using Clock = std::chrono::steady_clock;
        // The deadline is measured in real time. The virtual clock moves in this loop alone, so
        // between two calls of RunUntil it stands still and timers set on it do not come due.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        auto last = Clock::now();
        while (Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto now = Clock::now();
            // Whole milliseconds are added and the rest is dropped: 10.7 ms moves the clock by 10.
            // The virtual clock can therefore lag slightly behind real time but does not run ahead
            // of it.
            run.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
            last = now;
            // Tested after the clock has moved, so what this pass set off is already visible. A
            // timeout returns false and leaves the message to the caller.
            if (done()) return true;
        }
        return false;
    }
    // Reads a recorded value as a number; atoi gives 0 for text that does not start with one.
    int Int(const std::string& key) { return std::atoi(sim.get(serial, key).c_str()); }
};

// The process ID keeps parallel runs apart, and leftovers under the same name are removed first.
// The result ends in a slash because callers append file names directly, as in dir + "fw.bin".
std::string FreshDir(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("velmora-steps-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

// Lets the camsim program write an image that carries the given version. The quotes are needed
// because version strings contain spaces. Returns false if the command fails.
bool MakeImage(const std::string& path, const std::string& version) {
    const std::string cmd = std::string(VELMORA_BINARY_DIR "/bin/camsim") + " --make-image '" + path +
                            "' --version '" + version + "' --payload-size 200000";
    return std::system(cmd.c_str()) == 0;
}

TEST(StepsAgainstCamsim, WifiCameraWithEveryOptionAndOneItemOfEachKind) {
    testing::Camsim sim({}, kWifiCamera);
    ASSERT_TRUE(sim.ready());
    const std::string dir = FreshDir("wifi");
    Station st(sim, "VLMFAC01", dir);
    auto& run = st.run;
    TestConfigModel& cfg = run.cfg;
    cfg.devType = 1;
    cfg.enableLightMode = 1;
    cfg.ligtMode = 1;
    cfg.ircutMode = 1;
    cfg.enableVideoDirection = 2;
    cfg.enablePtzDirction = 1;
    cfg.ptzDirction = 3;
    cfg.enablePtzStep = 1;
    cfg.ptzStepHorStep = 120;
    cfg.ptzStepVerStep = 60;
    cfg.testTfCard = 1;
    cfg.wifi_ssid = "FactoryAP";
    cfg.wifi_pass = "ap-pass-1";
    cfg.wifi_signal_floor = 50;

    // Phase 1: modes, flip, direction, step with read-back; then phase 2 is posted.
    st.factory.ApplyFactorySettings();
    ASSERT_TRUE(st.RunUntil([&] { return !run.phases.empty(); })) << run.Dump();
    EXPECT_EQ(run.phases[0].first, Phase::FactorySettings);
    ASSERT_TRUE(st.RunUntil([&] { return !run.view.boxes[ValueBox::LightMode].empty(); })) << run.Dump();
    EXPECT_TRUE(run.HasLine("灯光模式[全彩]--工作模式[外部控制])", "", InfoKind::Pass)) << run.Dump();
    EXPECT_TRUE(run.HasLine("视频翻转", "成功", InfoKind::Pass));
    EXPECT_TRUE(run.HasLine("云台方向", "成功", InfoKind::Pass));
    EXPECT_TRUE(run.HasLine("云台步长", "成功", InfoKind::Pass));
    EXPECT_TRUE(run.HasLine("云台步长", "水平步长--120，垂直步长--60", InfoKind::Plain));
    EXPECT_EQ(sim.get("VLMFAC01", "light_mode"), "1");
    EXPECT_EQ(sim.get("VLMFAC01", "work_mode"), "2");
    EXPECT_EQ(sim.get("VLMFAC01", "flip"), "3");
    EXPECT_EQ(sim.get("VLMFAC01", "ptz_level_direction"), "1");
    EXPECT_EQ(sim.get("VLMFAC01", "ptz_vert_direction"), "1");
    EXPECT_EQ(sim.get("VLMFAC01", "ptz_level_step"), "120");
    EXPECT_EQ(sim.get("VLMFAC01", "ptz_vert_step"), "60");

    // Phase 2: SD card, WiFi join and signal.
    st.factory.StartStatusChecks();
    ASSERT_TRUE(st.RunUntil([&] { return run.state.netInfoReceived; }, 30000)) << run.Dump();
    EXPECT_TRUE(run.HasLine("SD卡1容量", "2048 / 30436 (MB)", InfoKind::Plain)) << run.Dump();
    EXPECT_EQ(run.view.sdPercent, 6);
    EXPECT_TRUE(run.HasLine("Wi-FI:", "[SSID:FactoryAP,Password:******]", InfoKind::Plain));
    EXPECT_TRUE(run.HasLine("Wi-FI:", "信号 68", InfoKind::Pass)) << run.Dump();
    EXPECT_EQ(sim.get("VLMFAC01", "wifi_joined_ssid"), "FactoryAP");
    EXPECT_EQ(sim.get("VLMFAC01", "wifi_key"), "ap-pass-1");
    EXPECT_EQ(run.state.failCount, 0) << run.Dump();

    // Phase 5: one item of every kind.
    run.lines.clear();
    for (int kind = 1; kind <= 15; ++kind) cfg.items.push_back({kind, kind >= 10 && kind <= 12 ? 2 : 1});
    run.state.itemIndex = 0;
    st.items.PlayItem(0);
    ASSERT_TRUE(st.RunUntil([&] { return !run.finishes.empty(); }, 60000)) << run.Dump();
    EXPECT_EQ(run.finishes[0].first, Phase::Items);
    for (int kind = 1; kind <= 15; ++kind) {
        if (kind == 2) continue;
        EXPECT_TRUE(run.HasLine("自动测试项", ItemKindName(kind) + "开始测试", InfoKind::Plain)) << kind;
        EXPECT_TRUE(run.HasLine("自动测试项", ItemKindName(kind) + "结束", InfoKind::Pass)) << kind;
    }
    EXPECT_EQ(run.lines.back().title, "**********测试完成************");
    EXPECT_EQ(run.state.failCount, 0) << run.Dump();
    // The lamps were on for their two seconds and are off now.
    for (int lamp = 1; lamp <= 3; ++lamp) {
        const std::string k = "light" + std::to_string(lamp);
        EXPECT_EQ(sim.get("VLMFAC01", k), "0") << k;
        EXPECT_NEAR(st.Int(k + "_on_ms"), 2000, 800) << k;
    }
    // Four moves, each stopped (three stops each), the last one to the right for about 1 s.
    EXPECT_EQ(sim.get("VLMFAC01", "ptz_moving"), "none");
    EXPECT_EQ(st.Int("ptz_moves"), 4);
    EXPECT_EQ(st.Int("ptz_stops"), 12);
    EXPECT_EQ(sim.get("VLMFAC01", "ptz_last_move"), "right");
    EXPECT_NEAR(st.Int("ptz_last_move_ms"), 1000, 700);
    EXPECT_EQ(st.Int("ptz_restores"), 1);
    EXPECT_EQ(st.Int("ptz_reboots"), 1);
    EXPECT_EQ(st.Int("mic_tests"), 1);
    EXPECT_EQ(sim.get("VLMFAC01", "sensor"), "2");
    EXPECT_EQ(sim.get("VLMFAC01", "day_night"), "NightMode");
    EXPECT_EQ(sim.get("VLMFAC01", "capture_ircut"), "3");
    EXPECT_GE(st.Int("plays"), 3);  // attention, the listed file, attention again at the end

    // Finishing stage 2: an older camera firmware is upgraded from the image and verified.
    cfg.enableFirmwareVerCheck = 1;
    cfg.firmware_model = "P21";
    cfg.firmware_version = "V3.1.3";
    cfg.firmware_name = "p21-313";
    const std::string version = "IPC-P21 V3.1.3 build 2025-06-01 08:00:00";
    ASSERT_TRUE(MakeImage(dir + "p21-313.bin", version));
    run.lines.clear();
    st.firmware.CheckAndUpgrade();
    EXPECT_TRUE(run.HasLine("固件版本检查", "版本不匹配，开始升级固件", InfoKind::Plain));
    ASSERT_TRUE(st.RunUntil([&] { return run.state.awaitingReboot || !run.endTests.empty(); })) << run.Dump();
    EXPECT_TRUE(run.HasLine("固件版本检查", "固件上传成功设备正在重启，请不要断电", InfoKind::Plain)) << run.Dump();
    ASSERT_TRUE(sim.waitFor("VLMFAC01", "firmware", version, 10000));
    st.firmware.PostUpgradeCheck(version);
    EXPECT_TRUE(run.HasLine("固件版本检查", "测试通过", InfoKind::Pass)) << run.Dump();
    EXPECT_EQ(run.endTests.size(), 1u);
    EXPECT_EQ(run.state.failCount, 0);
    std::filesystem::remove_all(dir);
}

TEST(StepsAgainstCamsim, FirmwareImagesTheCameraRefuses) {
    testing::Camsim sim({}, kWifiCamera);
    ASSERT_TRUE(sim.ready());
    const std::string dir = FreshDir("refused");
    Station st(sim, "VLMFAC01", dir);
    auto& run = st.run;
    run.cfg.enableFirmwareVerCheck = 1;
    // Differs from the camera's V3.1.2, so the check leads to an upload both times.
    run.cfg.firmware_version = "V3.1.3";
    run.cfg.firmware_name = "fw";
    // Another model's image, then a damaged one: each upload fails, a counted line, end.
    ASSERT_TRUE(MakeImage(dir + "fw.bin", "IPC-Q9 V3.1.3 build 2025-06-01 08:00:00"));
    st.firmware.CheckAndUpgrade();
    ASSERT_TRUE(st.RunUntil([&] { return !run.endTests.empty(); })) << run.Dump();
    EXPECT_TRUE(run.HasLine("固件版本检查", "上传失败", InfoKind::Fail)) << run.Dump();

    ASSERT_TRUE(MakeImage(dir + "fw.bin", "IPC-P21 V3.1.3 build 2025-06-01 08:00:00"));
    {
        // Opened for reading and writing, because opening for output alone would empty the file.
        // One byte, 100 from the end, is overwritten and the size stays the same. The inner block
        // closes the stream, so the change is on disk before the upload.
        std::fstream f(dir + "fw.bin", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-100, std::ios::end);
        f.put('\x7f');
    }
    st.firmware.CheckAndUpgrade();
    // The first upload has already left one entry, so the second failure is recognised by the
    // count reaching 2.
    ASSERT_TRUE(st.RunUntil([&] { return run.endTests.size() == 2; })) << run.Dump();
    EXPECT_EQ(run.state.failCount, 2);
    // Neither refused image may have changed the camera's version.
    EXPECT_EQ(sim.get("VLMFAC01", "firmware"), "IPC-P21 V3.1.2 build 2025-03-01 09:30:00");
    std::filesystem::remove_all(dir);
}

TEST(StepsAgainstCamsim, FourGCamerasDualAndSingleSim) {
    {
        testing::Camsim sim({}, kDualSimCamera);
        ASSERT_TRUE(sim.ready());
        Station st(sim, "VLMFAC02", FreshDir("dual"));
        st.run.cfg.devType = 2;
        st.run.cfg.g4_signal_floor = 20;
        // Two answers without SIM numbers first: the step asks again 3 s later.
        ASSERT_EQ(sim.control("fault VLMFAC02 g4_incomplete 1"), "OK");
        st.factory.StartStatusChecks();
        ASSERT_TRUE(st.RunUntil([&] { return st.run.state.netInfoReceived; }, 20000)) << st.run.Dump();
        EXPECT_TRUE(st.run.HasLine("流量卡", "状态:可用    信号:21", InfoKind::Plain)) << st.run.Dump();
        EXPECT_TRUE(st.run.HasLine("SIM卡号", "89860321234567890123,89860117654321098765", InfoKind::Pass));
        EXPECT_EQ(st.run.view.boxes[ValueBox::SimNumber], "89860321234567890123,89860117654321098765");
        EXPECT_EQ(st.Int("g4_queries"), 2);
        // No card mounted.
        EXPECT_TRUE(st.run.HasLine("SD卡", "未挂载", InfoKind::Fail));
        EXPECT_EQ(st.run.state.failCount, 0);
    }
    {
        testing::Camsim sim({}, kSingleSimCamera);
        ASSERT_TRUE(sim.ready());
        Station st(sim, "VLMFAC03", FreshDir("single"));
        st.run.cfg.devType = 2;
        st.run.cfg.g4_signal_floor = 50;
        st.factory.StartStatusChecks();
        ASSERT_TRUE(st.RunUntil([&] { return st.run.state.netInfoReceived; })) << st.run.Dump();
        EXPECT_TRUE(st.run.HasLine("流量卡", "状态:可用    信号:30", InfoKind::Fail)) << st.run.Dump();
        EXPECT_TRUE(st.run.HasLine("SIM卡号", "8986032123456789012", InfoKind::Pass));
        EXPECT_EQ(st.run.device->mobileStatus.ICCID, "8986032123456789012");
    }
}

// A camera that never answers the WiFi write: after 3 s that request is a failed try, the
// check asks for the WiFi status instead and ends with its counted fail line within its 11
// tries (30 s here), never waiting for the lost answer.
TEST(StepsAgainstCamsim, CameraThatNeverAnswersTheWifiWrite) {
    testing::Camsim sim({}, kWifiCamera);
    ASSERT_TRUE(sim.ready());
    Station st(sim, "VLMFAC01", FreshDir("nowrite"));
    ASSERT_EQ(sim.control("fault VLMFAC01 no_answer 326"), "OK");
    auto& run = st.run;
    run.cfg.devType = 1;
    run.cfg.testTfCard = 0;
    run.cfg.wifi_ssid = "FactoryAP";
    run.cfg.wifi_pass = "ap-pass-1";
    st.factory.StartStatusChecks();
    ASSERT_TRUE(st.RunUntil([&] { return run.state.netInfoReceived; }, 45000)) << run.Dump();
    EXPECT_TRUE(run.HasLine("Wi-FI:", "[SSID:FactoryAP,Password:******]", InfoKind::Plain)) << run.Dump();
    EXPECT_FALSE(run.HasLine("Wi-FI:", "配置WIFI成功, 正在重启网络", InfoKind::Plain));
    EXPECT_TRUE(run.HasLine("Wi-FI:", "获取失败", InfoKind::Fail)) << run.Dump();
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(st.Int("wifi_status_queries"), 10);  // the write was the first of 11 tries
}

TEST(StepsAgainstCamsim, CameraThatNeverConfirmsThePtzDirection) {
    testing::Camsim sim({}, kWifiCamera);
    ASSERT_TRUE(sim.ready());
    Station st(sim, "VLMFAC01", FreshDir("silent"));
    ASSERT_EQ(sim.control("fault VLMFAC01 no_answer 1103"), "OK");
    st.run.cfg.enablePtzDirction = 1;
    st.run.cfg.enablePtzStep = 1;
    st.run.cfg.ptzStepHorStep = 90;
    st.run.cfg.ptzStepVerStep = 45;
    st.factory.ApplyFactorySettings();
    ASSERT_TRUE(st.RunUntil([&] { return !st.run.phases.empty(); })) << st.run.Dump();
    EXPECT_TRUE(st.run.HasLine("云台方向", "失败", InfoKind::Fail));
    EXPECT_TRUE(st.run.HasLine("云台步长", "成功", InfoKind::Pass)) << st.run.Dump();
    EXPECT_EQ(st.run.state.failCount, 1);
    EXPECT_GE(st.run.phases[0].second, AnswerLimits{}.ptzDirectionMs);
    EXPECT_EQ(sim.get("VLMFAC01", "ptz_level_step"), "90");
}

}  // namespace
}  // namespace velmora
