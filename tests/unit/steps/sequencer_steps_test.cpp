// The real sequencer with the real factory step, firmware step and item player (report and
// label as pass-throughs), on the fake SDK and the virtual clock: the run as a whole, and what a
// stop leaves behind on the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "../run/sequencer_station.h"
#include "run/factory_step.h"
#include "run/firmware_step.h"
#include "run/item_player.h"
#include "run/run_recorder.h"
#include "support/recording_steps.h"
#include "device/request_texts.h"

namespace velmora {
namespace {

using testing::FakeCameraSdk;

// The sequencer with the real factory step, firmware step and item player.
// Report and label are recording steps (the template reports and prints nothing).
struct Station : testing::SequencerStation {
    testing::Journal journal;

    explicit Station(bool auto_video = false) {
        seq.SetAutoVideo(auto_video);
        seq.SetObserver({[this] { moments.push_back("released"); }, [this] { moments.push_back("stopped"); },
                         [this](const RunRecord& r) {
                             records.push_back(r);
                             moments.push_back(std::string("record ") + OutcomeName(r.outcome));
                         }});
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
    // The template asks for V2.0.0 of the X1 and the station has its image; the camera carries V1.
    void OldFirmwareCamera() {
        config.enableFirmwareVerCheck = 1;
        config.firmware_model = "X1";
        config.firmware_version = "V2.0.0";
        config.firmware_name = "x1-200";
        config.testTfCard = 0;  // a camera without storage: only its firmware is judged here
        dir.Put("Firmware/x1-200.bin", "image");
        sdk.searchList[0].record.SetFirmware(kOldFirmware);
    }
    void Dropped() {  // the restarting camera's connection ends
        sdk.EmitStatus(dev()->handle, 5, "");
        sched.runPosted();
    }
    bool HasLine(const testing::InfoLine& l) const {
        return std::find(view.lines.begin(), view.lines.end(), l) != view.lines.end();
    }
    static constexpr const char* kOldFirmware = "IPC-X1 V1.0.0 x 2026-01-01 10:00:00";
    static constexpr const char* kNewFirmware = "IPC-X1 V2.0.0 x 2026-02-01 10:00:00";
    std::vector<std::string> moments;
    std::vector<RunRecord> records;
};

const std::string kNotBack = "升级后设备未在规定时间内以新版本重新上线，请检查设备";

// Auto-video: a camera that never comes back after its upload must not hold the line. After the
// station's limit (180 s unless deploy.ini says otherwise) its firmware check fails, its run
// ends, it is let go (it does not answer) and the next camera is tested.
TEST(SequencerWithSteps, AutoVideoACameraThatNeverReturnsAfterItsUpgradeFailsAndTheLineGoesOn) {
    Station st(true);
    st.OldFirmwareCamera();
    st.seq.StartStopTest();
    st.sched.advance(100);
    ASSERT_TRUE(st.dev());
    st.sdk.EmitStatus(st.dev()->handle, 4, "");
    st.sched.runPosted();
    st.view.firstFrame.at(0)();
    st.sdk.EmitAux(st.dev()->handle, 1020, "ptz_control");
    st.sched.advance(10);
    ASSERT_EQ(st.sdk.count("Upgrade"), 1) << st.view.Dump();
    st.sdk.EmitStatus(st.dev()->handle, 14, "300");
    st.sched.runPosted();
    ASSERT_TRUE(st.seq.AwaitingReboot());
    const int64_t uploaded = st.sched.now();
    // It restarts: its connection drops, it answers neither the search nor the probe, for good.
    st.sdk.searchList.clear();
    st.Dropped();
    EXPECT_EQ(st.Lines("设备登录"), 1);  // only the login's own line
    st.sched.advance(180000 - 1);
    EXPECT_EQ(st.Lines(kNotBack), 0);
    EXPECT_TRUE(st.records.empty());
    st.sched.advance(1);
    EXPECT_TRUE(st.HasLine({"固件版本检查", kNotBack, InfoKind::Fail})) << st.view.Dump();
    EXPECT_EQ(st.sched.now() - uploaded, 180000);
    st.sched.advance(1000);
    EXPECT_EQ(st.Lines("当前设备测试结束"), 1);
    ASSERT_EQ(st.records.size(), 1u);
    const RunRecord& r = st.records[0];
    EXPECT_EQ(r.outcome, Outcome::Fail);
    EXPECT_EQ(ExitCodeFor(r), 1);
    ASSERT_EQ(r.countedFailures.size(), 1u) << st.view.Dump();
    EXPECT_EQ(r.countedFailures[0].phase, "firmware");
    EXPECT_EQ(r.countedFailures[0].measurement, "firmware.version");
    // Released on the first unanswered probe, then the next camera is taken.
    st.sched.advance(200);
    EXPECT_EQ(st.moments, (std::vector<std::string>{"record FAIL", "released"}));
    st.sdk.searchList = {{FakeCameraSdk::MakeRecord("SN2", "192.168.1.201")}};
    st.sched.advance(1100);
    ASSERT_TRUE(st.dev());
    EXPECT_EQ(st.dev()->serial, "SN2");
}

// Manual mode (the headless --test run): the camera back on its new version is verified from
// the device list and the run ends, so the headless run ends with its verdict.
TEST(SequencerWithSteps, ManualModeTheUpgradedCameraBackOnItsNewVersionIsVerifiedAndTheRunEnds) {
    Station st;
    st.OldFirmwareCamera();
    st.disc.StartSearch();  // the station lists cameras all the time in manual mode
    st.sched.advance(100);
    st.StartLoggedIn("ptz_control");
    st.sched.advance(10);
    ASSERT_EQ(st.sdk.count("Upgrade"), 1) << st.view.Dump();
    st.sdk.EmitStatus(st.dev()->handle, 14, "300");
    st.sched.runPosted();
    st.Dropped();
    EXPECT_EQ(st.Lines("设备登录"), 1);  // the drop of a restarting camera is no failure
    st.sched.advance(20000);               // restarting: still listed with the version it had
    EXPECT_TRUE(st.records.empty());
    st.sdk.searchList[0].record.SetFirmware(Station::kNewFirmware);
    st.sched.advance(1000);
    EXPECT_TRUE(st.HasLine({"固件版本检查", "测试通过", InfoKind::Pass})) << st.view.Dump();
    st.sched.advance(1000);
    EXPECT_EQ(st.Lines("当前设备测试结束"), 1);
    ASSERT_EQ(st.records.size(), 1u);
    EXPECT_EQ(st.records[0].outcome, Outcome::Pass) << st.view.Dump();
    EXPECT_EQ(st.records[0].firmwareAfter, Station::kNewFirmware);
    EXPECT_EQ(st.view.values[ValueBox::Firmware], Station::kNewFirmware);
    st.sched.advance(200000);  // the limit does not fire after the camera is back
    EXPECT_EQ(st.Lines(kNotBack), 0);
    EXPECT_EQ(st.records.size(), 1u);
}

TEST(SequencerWithSteps, PhasesItemsAndTheEndLine) {
    Station st;
    st.config.testTfCard = 0;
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

// Answers the camera's status-check requests as they go out (the fake SDK relays them as the
// real one would), except those with the code `silent`; moves the clock on 100 ms at a time
// until the end line (at most 2 min). Returns the index of the end line in the view, -1 if none.
int RunToTheEnd(Station& st, int silent, const std::string& link, const std::string& mobile, const std::string& sd) {
    std::map<int, size_t> answered;
    const int h = st.dev()->handle;
    auto sent = [&](int code) {
        size_t n = 0;
        for (const auto& c : st.sdk.calls())
            if (c.code == code && (c.name == "SystemControl" || c.name == "GetDeviceConfig" || c.name == "SetDevcieConfig"))
                ++n;
        return n;
    };
    for (int t = 0; t <= 120000; t += 100) {
        for (int code : {request::kSdStatus, request::kWifiConfigRead, request::kWifiConfigWrite, request::kWifiRestart,
                         request::kWifiLinkStatus, request::kMobileStatus}) {
            while (answered[code] < sent(code)) {
                ++answered[code];
                if (code == silent) continue;
                const std::string& text = code == request::kWifiLinkStatus ? link
                                          : code == request::kMobileStatus ? mobile
                                          : code == request::kSdStatus     ? sd
                                                                           : std::string();
                st.sdk.EmitAux(h, code, text.c_str());
                st.sched.runPosted();
            }
        }
        for (size_t i = 0; i < st.view.lines.size(); ++i)
            if (st.view.lines[i].text.find("当前设备测试结束") != std::string::npos) return static_cast<int>(i);
        st.sched.advance(100);
    }
    return -1;
}

int LineIndex(const Station& st, const testing::InfoLine& line) {
    const auto it = std::find(st.view.lines.begin(), st.view.lines.end(), line);
    return it == st.view.lines.end() ? -1 : static_cast<int>(it - st.view.lines.begin());
}

const PhaseRecord* RecordPhase(const RunRecord& r, const std::string& name) {
    for (const PhaseRecord& p : r.phases)
        if (p.name == name) return &p;
    return nullptr;
}

// The run ends only once every check beside the walk has its result or reached its limit; each
// result is written before the end line and carried by the run record (outcome, exit code).
TEST(SequencerWithSteps, TheEndWaitsForEveryStatusCheckAndTheRecordJudgesIt) {
    const std::string sd_mounted =
        R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="1" Total="30436" Used="2048" Percent="6"/></RESPONSE_PARAM>)";
    const std::string no_sim = R"(<Network4GStatus ICCID="" nSimStatus="0" nSignalLevel="25"/>)";
    const std::string weak = R"(<Network4GStatus ICCID="89860312345" nSimStatus="1" nSignalLevel="5"/>)";
    const std::string good4g = R"(<Network4GStatus ICCID="89860312345" nSimStatus="1" nSignalLevel="25"/>)";
    const std::string link = R"(<RESPONSE_PARAM><WifiLink ESSID="ap" LinkQuality="70"/></RESPONSE_PARAM>)";
    const struct {
        const char* name;
        int devType;
        const char* caps;
        int silent;
        std::string mobile;
        std::vector<testing::InfoLine> before;  // lines that must come before the end line
        Outcome outcome;
        int exitCode;
        std::vector<std::pair<const char*, Outcome>> phases;
    } cases[] = {
        {"4G camera whose SIM cannot be read", 2, "mobile_net,storage_support", 0, no_sim,
         {{"4G测试", "还在获取4G信息请等待", InfoKind::Pass}, {"SIM卡号", "获取失败", InfoKind::Fail}},
         Outcome::Fail, 1, {{"mobile", Outcome::Fail}, {"sd", Outcome::Pass}}},
        {"4G camera with a signal under the floor", 2, "mobile_net,storage_support", 0, weak,
         {{"流量卡", "状态:可用    信号:5", InfoKind::Fail}, {"SIM卡号", "89860312345", InfoKind::Pass}},
         Outcome::Fail, 1, {{"mobile", Outcome::Fail}}},
        {"4G camera that never answers its status", 2, "mobile_net,storage_support", request::kMobileStatus, good4g,
         {{"SIM卡号", "获取失败", InfoKind::Fail}}, Outcome::Fail, 1, {{"mobile", Outcome::Fail}}},
        {"ordinary camera with WiFi and 4G: both judged", 0, "wireless_station,mobile_net,storage_support", 0, good4g,
         {{"WIFI测试", "还在获取WIFI信息请等待", InfoKind::Pass}, {"Wi-FI:", "信号 70", InfoKind::Pass},
          {"流量卡", "状态:可用    信号:25", InfoKind::Plain}, {"SIM卡号", "89860312345", InfoKind::Pass}},
         Outcome::Pass, 0, {{"wifi", Outcome::Pass}, {"mobile", Outcome::Pass}, {"sd", Outcome::Pass}}},
        {"SD card that never answers", 0, "storage_support", request::kSdStatus, good4g,
         {{"SD卡", "还在获取SD卡信息请等待", InfoKind::Pass}, {"SD卡", "获取失败", InfoKind::Fail}},
         Outcome::Fail, 1, {{"sd", Outcome::Fail}}},
    };
    for (const auto& c : cases) {
        Station st;
        st.config.devType = c.devType;
        st.config.wifi_ssid = "ap";
        st.config.wifi_signal_floor = 50;
        st.config.g4_signal_floor = 20;
        st.StartLoggedIn(c.caps);
        const int end = RunToTheEnd(st, c.silent, link, c.mobile, sd_mounted);
        ASSERT_GE(end, 0) << c.name;
        for (const auto& l : c.before) {
            const int at = LineIndex(st, l);
            EXPECT_GE(at, 0) << c.name << ": " << l.title << " " << l.text;
            EXPECT_LT(at, end) << c.name << ": " << l.title << " " << l.text;
        }
        const RunRecord& r = st.seq.Record();
        ASSERT_TRUE(r.Finished()) << c.name;
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(ExitCodeFor(r), c.exitCode) << c.name;
        for (const auto& [phase, outcome] : c.phases) {
            const PhaseRecord* p = RecordPhase(r, phase);
            ASSERT_NE(p, nullptr) << c.name << ": " << phase;
            EXPECT_EQ(p->outcome, outcome) << c.name << ": " << phase;
        }
        st.seq.StartStopTest();
    }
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
