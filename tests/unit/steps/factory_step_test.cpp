#include "run/factory_step.h"

#include <cstring>

#include "device/request_texts.h"
#include "step_fixture.h"

namespace velmora {
namespace {

using testing::FakeRun;

class FactoryStepTest : public ::testing::Test {
protected:
    FactoryStepTest() : step(run, [this] { ++reportsContinued; }) { run.steps = {&step}; }
    FakeRun run;
    FactorySettingsStep step;
    int reportsContinued = 0;
};

TEST(PtzDirection, TemplateValueToRequestText) {
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {0, "<REQUEST_PARAM  level_direction=\"0\" vert_direction=\"0\"   />"},
        {1, "<REQUEST_PARAM  level_direction=\"0\" vert_direction=\"1\"   />"},
        {2, "<REQUEST_PARAM  level_direction=\"1\" vert_direction=\"0\"   />"},
        {3, "<REQUEST_PARAM  level_direction=\"1\" vert_direction=\"1\"   />"},
    };
    for (const auto& c : cases) {
        FakeRun run;
        FactorySettingsStep step(run);
        run.cfg.enablePtzDirction = 1;
        run.cfg.ptzDirction = c.value;
        step.ApplyFactorySettings();
        const auto sent = run.Calls("SystemControl", request::kPtzDirection);
        ASSERT_EQ(sent.size(), 1u) << c.value;
        EXPECT_EQ(sent[0].text, c.text) << c.value;
        EXPECT_EQ(sent[0].handle, 7);
    }
}

TEST(Iccid, Cleaning) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"8986031234567890123SIM1", "8986031234567890123"},
        {"89860312345678901234567", "8986031234567890123"},  // issuer 898603: 19 digits
        {"89861112345678901234", "8986111234567890123"},
        {"89852012345678901234567", "89852012345678901234"},  // any other issuer: 20
        {"8944SIM", "8944"},
        {"", ""},
        {"SIM", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanIccid(c.in), c.out) << c.in;
}

TEST(SdAnswer, Parsing) {
    const auto s = ParseSdAnswer(
        R"(<RESPONSE_PARAM><Storage Name="sd2" Mounted="1" Total="100" Used="40" Free="60" Percent="40"/>)"
        R"(<Storage Name="cf" Mounted="1" Total="9"/><Storage Name="usb" Mounted="1" Total="5" Used="1"/></RESPONSE_PARAM>)");
    EXPECT_EQ(s.sd1, SdRecord{});
    EXPECT_EQ(s.sd2, (SdRecord{1, 100, 40, 60, 40}));
    EXPECT_EQ(s.usb, (SdRecord{1, 5, 1, 0, 0}));
    // Another root, or no XML at all: everything zero.
    EXPECT_EQ(ParseSdAnswer(R"(<OTHER><Storage Name="sd1" Mounted="1"/></OTHER>)").sd1, SdRecord{});
    EXPECT_EQ(ParseSdAnswer("garbage <<").sd1, SdRecord{});
}

TEST_F(FactoryStepTest, Phase1WritesModesFlipAndWaitsForTheDirection) {
    run.cfg.enableLightMode = 1;
    run.cfg.ligtMode = 1;
    run.cfg.ircutMode = 1;  // sent as 2
    run.cfg.enableVideoDirection = 2;
    run.cfg.enablePtzDirction = 1;
    run.cfg.ptzDirction = 3;
    run.cfg.enablePtzStep = 1;
    run.cfg.ptzStepHorStep = 120;
    run.cfg.ptzStepVerStep = 60;
    step.ApplyFactorySettings();
    const auto fc = run.Calls("SetFactoryCfg");
    ASSERT_EQ(fc.size(), 1u);
    EXPECT_EQ(fc[0].code, 11);
    EXPECT_EQ(fc[0].value1, 1);
    EXPECT_EQ(fc[0].value2, 2);
    EXPECT_EQ(fc[0].text, "SN1");
    EXPECT_EQ(run.Calls("SystemControl", request::kFlip).at(0).text, "<REQUEST_PARAM  Flip=\"3\" />");
    EXPECT_TRUE(run.Calls("SystemControl", request::kPtzStep).empty());  // waits for 1103

    EXPECT_TRUE(run.Answer(request::kFlip, ""));
    EXPECT_TRUE(run.HasLine("视频翻转", "成功", InfoKind::Pass));
    EXPECT_TRUE(run.Answer(request::kPtzDirection, "<RESPONSE_PARAM Result=\"0\" />"));
    EXPECT_TRUE(run.HasLine("云台方向", "成功", InfoKind::Pass));
    ASSERT_EQ(run.Calls("SystemControl", request::kPtzStep).size(), 1u);
    EXPECT_EQ(run.Calls("SystemControl", request::kPtzStep)[0].text,
              "<REQUEST_PARAM level_step = \"120\" vert_step = \"60\" </REQUEST_PARAM>");
    run.Answer(request::kPtzStep, "");
    ASSERT_EQ(run.Calls("SystemControl", request::kPtzStepRead).size(), 1u);
    run.Answer(request::kPtzStepRead, R"(<RESPONSE_PARAM level_step="120" vert_step="60" default_level_step="1" default_vert_step="1" />)");
    EXPECT_TRUE(run.HasLine("云台步长", "成功", InfoKind::Pass)) << run.Dump();
    EXPECT_TRUE(run.HasLine("云台步长", "水平步长--120，垂直步长--60", InfoKind::Plain));
    ASSERT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.phases[0].first, Phase::FactorySettings);
    EXPECT_EQ(run.state.failCount, 0);
    // The limits were disarmed: nothing more happens later.
    run.clock.advance(60000);
    EXPECT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.state.failCount, 0);
}

TEST_F(FactoryStepTest, LightModeOffClearsModesAndNoFlipNoDirectionGoesToPhase2) {
    step.ApplyFactorySettings();
    const auto fc = run.Calls("SetFactoryCfg");
    ASSERT_EQ(fc.size(), 1u);
    EXPECT_EQ(fc[0].code, 15);
    EXPECT_EQ(fc[0].value1, 2);
    EXPECT_EQ(fc[0].value2, 2);
    EXPECT_TRUE(run.Calls("SystemControl").empty());
    ASSERT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.phases[0].first, Phase::FactorySettings);
}

TEST_F(FactoryStepTest, GunStepWithAllCornersZeroUsesTheShortForm) {
    run.cfg.enablePtzStep = 1;
    run.cfg.enableGunStep = 1;
    run.cfg.gunLeftDown_x = run.cfg.gunLeftDown_y = run.cfg.gunRightTop_x = run.cfg.gunRightTop_y = 0;
    step.ApplyFactorySettings();
    EXPECT_EQ(run.Calls("SystemControl", request::kPtzStep).at(0).text,
              "<REQUEST_PARAM level_step = \"100\" vert_step = \"100\" </REQUEST_PARAM>");
    run.cfg.gunRightTop_y = 5;
    step.OnReset();
    run.sdk.clearCalls();
    step.ApplyFactorySettings();
    EXPECT_NE(run.Calls("SystemControl", request::kPtzStep).at(0).text.find("right_up_y = \"5\""),
              std::string::npos);
}

TEST_F(FactoryStepTest, ReadBackWithZeroStepFailsAndShowsTheDefault) {
    run.cfg.enablePtzStep = 1;
    run.cfg.ptzStepHorStep = 100;
    run.cfg.ptzStepVerStep = 60;
    step.ApplyFactorySettings();
    run.Answer(request::kPtzStep, "");
    run.Answer(request::kPtzStepRead, R"(<RESPONSE_PARAM level_step="0" vert_step="60" default_level_step="120" default_vert_step="9" />)");
    EXPECT_TRUE(run.HasLine("云台步长", "失败", InfoKind::Fail));
    EXPECT_TRUE(run.HasLine("云台步长", "水平步长--120，垂直步长--60", InfoKind::Plain)) << run.Dump();
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.phases.back().first, Phase::FactorySettings);
}

TEST_F(FactoryStepTest, StepRefusalsAndUnreadableReadBackFailAndGoOn) {
    // Both steps 0: refused locally.
    run.cfg.enablePtzStep = 1;
    run.cfg.ptzStepHorStep = run.cfg.ptzStepVerStep = 0;
    step.ApplyFactorySettings();
    EXPECT_TRUE(run.Calls("SystemControl", request::kPtzStep).empty());
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.phases.back().first, Phase::FactorySettings);

    // Read-back that is not XML.
    run.cfg.ptzStepHorStep = 10;
    step.ApplyFactorySettings();
    run.Answer(request::kPtzStep, "");
    run.Answer(request::kPtzStepRead, "");
    EXPECT_EQ(run.state.failCount, 2);
    EXPECT_EQ(run.phases.size(), 2u);

    // The read-back request itself cannot be sent.
    step.ApplyFactorySettings();
    run.sdk.systemControlResult = -5;
    run.Answer(request::kPtzStep, "");
    EXPECT_EQ(run.state.failCount, 3);
    EXPECT_EQ(run.phases.size(), 3u);
}

// A camera that never confirms: a counted fail line after the limit, and the chain goes on.
TEST_F(FactoryStepTest, SilentCameraMeetsTheTimeLimits) {
    run.cfg.enablePtzDirction = 1;
    run.cfg.enablePtzStep = 1;
    step.ApplyFactorySettings();
    run.clock.advance(kPtzDirectionAnswerMs - 1);
    EXPECT_TRUE(run.lines.empty());
    run.clock.advance(1);
    EXPECT_TRUE(run.HasLine("云台方向", "失败", InfoKind::Fail)) << run.Dump();
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.Calls("SystemControl", request::kPtzStep).size(), 1u);  // went on to the step
    run.Answer(request::kPtzStep, "");                                   // write confirmed...
    run.clock.advance(kPtzStepAnswerMs);                                  // ...read-back never
    EXPECT_TRUE(run.HasLine("云台步长", "失败", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 2);
    ASSERT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.phases[0].first, Phase::FactorySettings);
    EXPECT_EQ(run.phases[0].second, kPtzDirectionAnswerMs + kPtzStepAnswerMs);
    // A late read-back changes nothing.
    run.Answer(request::kPtzStepRead, R"(<RESPONSE_PARAM level_step="100" vert_step="100"/>)");
    run.Answer(request::kPtzDirection, "");
    EXPECT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.state.failCount, 2);
}

TEST_F(FactoryStepTest, SdAnswers) {
    const struct {
        const char* xml;
        int percent;
        const char* label;
        const char* lineTitle;
        const char* lineText;
        InfoKind kind;
    } cases[] = {
        {R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="1" Total="30436" Used="2048" Free="28388" Percent="6"/></RESPONSE_PARAM>)",
         6, "SD卡1容量2048 / 30436 (MB)", "SD卡1容量", "2048 / 30436 (MB)", InfoKind::Plain},
        {R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="0"/><Storage Name="sd2" Mounted="1" Total="100" Used="50" Percent="50"/></RESPONSE_PARAM>)",
         50, "SD卡2容量50 / 100 (MB)", "SD卡2容量", "50 / 100 (MB)", InfoKind::Plain},
        {R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="0"/></RESPONSE_PARAM>)", 0, "SD卡未挂载", "SD卡",
         "未挂载", InfoKind::Fail},
    };
    for (const auto& c : cases) {
        run.lines.clear();
        EXPECT_TRUE(run.Answer(request::kSdStatus, c.xml));
        EXPECT_EQ(run.view.sdPercent, c.percent) << c.xml;
        EXPECT_EQ(run.view.sdLabel, c.label);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(run.lines[0].title, c.lineTitle);
        EXPECT_EQ(run.lines[0].text, c.lineText);
        EXPECT_EQ(run.lines[0].kind, c.kind);
    }
    EXPECT_EQ(run.state.failCount, 0);  // an unmounted card is not counted
}

TEST_F(FactoryStepTest, Phase2AsksForSdOnlyWithStorageAndPostsPhase3AtOnce) {
    run.device->caps.storage_support = 1;
    step.StartStatusChecks();
    EXPECT_EQ(run.Calls("SystemControl", request::kSdStatus).size(), 1u);
    EXPECT_EQ(run.phases.back().first, Phase::StatusChecks);
    run.cfg.testTfCard = 0;
    run.sdk.clearCalls();
    step.StartStatusChecks();
    EXPECT_TRUE(run.Calls("SystemControl", request::kSdStatus).empty());
}

TEST_F(FactoryStepTest, NetworkModulesMissingForTheDeviceType) {
    run.cfg.devType = 1;
    run.state.netQueryPending = true;
    step.StartStatusChecks();
    EXPECT_TRUE(run.HasLine("Wi-FI:", "WIFI设备测试，未发现WIFI模块，请检查设备", InfoKind::Fail));
    EXPECT_FALSE(run.state.netQueryPending);
    run.cfg.devType = 2;
    step.StartStatusChecks();
    EXPECT_TRUE(run.HasLine("SIM卡:", "4G设备测试, 未发现能力集，请检查设备4G模块", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 2);
    // An ordinary camera with neither module: no query, no line.
    run.cfg.devType = 0;
    run.lines.clear();
    step.StartStatusChecks();
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.phases.size(), 3u);
}

TEST_F(FactoryStepTest, EmptySsidSkipsTheWifiCheckUncounted) {
    run.cfg.devType = 1;
    run.device->caps.wireless_station = 1;
    step.StartStatusChecks();
    EXPECT_TRUE(run.HasLine("Wi-FI:", "SSID为空，跳过", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 0);
    EXPECT_TRUE(run.Calls("GetDeviceConfig").empty());
}

TEST_F(FactoryStepTest, WifiJoinAndSignalJudgement) {
    run.cfg.devType = 1;
    run.cfg.wifi_ssid = "factory-ap";
    run.cfg.wifi_pass = "secret-pw";
    run.cfg.wifi_signal_floor = 50;
    run.device->caps.wireless_station = 1;
    run.sdk.wifiXml = "<NetworkWIFIConfig/>";
    step.StartStatusChecks();
    EXPECT_TRUE(run.state.netQueryPending);
    ASSERT_EQ(run.Calls("GetDeviceConfig", request::kWifiConfigRead).size(), 1u);

    run.Answer(request::kWifiConfigRead, "<NetworkWIFIConfig SSID=\"\"/>");
    const auto rec = run.Calls("XmlGetNetworkWifiConfig").at(0).wifi;
    EXPECT_STREQ(rec.szSSID, "factory-ap");
    EXPECT_STREQ(rec.szKey, "secret-pw");
    EXPECT_STREQ(rec.szEncryptType, "wpa");
    EXPECT_EQ(rec.bAuth, 1);
    EXPECT_EQ(rec.bEnable, 1);
    EXPECT_TRUE(run.HasLine("Wi-FI:", "[SSID:factory-ap,Password:******]", InfoKind::Plain)) << run.Dump();
    for (const auto& l : run.lines) EXPECT_EQ(l.text.find("secret-pw"), std::string::npos);
    EXPECT_EQ(run.Calls("SetDevcieConfig", request::kWifiConfigWrite).at(0).text, "<NetworkWIFIConfig/>");

    run.Answer(request::kWifiConfigWrite, "");
    EXPECT_EQ(run.Calls("SystemControl", request::kWifiRestart).size(), 1u);
    run.Answer(request::kWifiRestart, "");
    run.clock.advance(2999);
    EXPECT_TRUE(run.Calls("SystemControl", request::kWifiLinkStatus).empty());
    run.clock.advance(1);
    ASSERT_EQ(run.Calls("SystemControl", request::kWifiLinkStatus).size(), 1u);

    // Quality at, above and below the floor.
    const struct {
        int quality;
        InfoKind kind;
    } cases[] = {{50, InfoKind::Fail}, {51, InfoKind::Pass}, {12, InfoKind::Fail}};
    for (const auto& c : cases) {
        run.lines.clear();
        run.Answer(request::kWifiLinkStatus, "<RESPONSE_PARAM><WifiLink ESSID=\"factory-ap\" LinkQuality=\"" +
                                                 std::to_string(c.quality) + "\"/></RESPONSE_PARAM>");
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(run.lines[0].text, "信号 " + std::to_string(c.quality));
        EXPECT_EQ(run.lines[0].kind, c.kind) << c.quality;
    }
    EXPECT_TRUE(run.state.netInfoReceived);
    EXPECT_EQ(run.state.failCount, 0);
}

TEST_F(FactoryStepTest, CameraAlreadyJoinedIsNotReconfigured) {
    run.cfg.devType = 0;
    run.cfg.wifi_ssid = "ap";
    run.cfg.wifi_pass = "k";
    run.device->caps.wireless_station = 1;
    _NETWORK_WIFI_CONFIG joined{};
    std::strcpy(joined.szSSID, "ap");
    std::strcpy(joined.szKey, "k");
    run.sdk.wifiFromXml = joined;
    step.StartStatusChecks();
    run.Answer(request::kWifiConfigRead, "<NetworkWIFIConfig SSID=\"ap\" Key=\"k\"/>");
    EXPECT_TRUE(run.Calls("SetDevcieConfig").empty());
    EXPECT_TRUE(run.HasLine("Wi-FI:", "获取设备WIFI信息", InfoKind::Plain));
    run.clock.advance(3000);
    EXPECT_EQ(run.Calls("SystemControl", request::kWifiLinkStatus).size(), 1u);
}

TEST_F(FactoryStepTest, WifiThatNeverJoinsIsAskedElevenTimes) {
    run.cfg.devType = 1;
    run.cfg.wifi_ssid = "ap";
    run.device->caps.wireless_station = 1;
    step.StartStatusChecks();
    run.state.netRetryCount = 0;
    run.StartTimer(Timer::NetStatus, 3000);
    for (int i = 0; i < 40; ++i) {
        run.clock.advance(3000);
        const auto asked = run.Calls("SystemControl", request::kWifiLinkStatus).size();
        if (asked > static_cast<size_t>(i)) run.Answer(request::kWifiLinkStatus, "<RESPONSE_PARAM><WifiLink ESSID=\"\" LinkQuality=\"0\"/></RESPONSE_PARAM>");
    }
    EXPECT_EQ(run.Calls("SystemControl", request::kWifiLinkStatus).size(), 11u);
    EXPECT_TRUE(run.HasLine("Wi-FI:", "获取失败", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_TRUE(run.state.netInfoReceived);
}

std::string Mobile(const std::string& iccid, const std::string& list = "", int signal = 25, int sim = 1) {
    return "<Network4GStatus Manufacturer=\"Q\" Model=\"EC\" IMEI=\"86\" ICCID=\"" + iccid +
           "\" nSimStatus=\"" + std::to_string(sim) + "\" nSignalLevel=\"" + std::to_string(signal) +
           "\" IccidList=\"" + list + "\"/>";
}

TEST_F(FactoryStepTest, MobileSingleSim) {
    run.cfg.devType = 2;
    run.cfg.g4_signal_floor = 20;
    run.device->caps.mobile_net = 1;
    step.StartStatusChecks();
    EXPECT_EQ(run.Calls("SystemControl", request::kMobileStatus).size(), 1u);
    run.Answer(request::kMobileStatus, Mobile("8986031234567890123SIM1"));
    EXPECT_TRUE(run.HasLine("流量卡", "状态:可用    信号:25", InfoKind::Plain)) << run.Dump();
    EXPECT_TRUE(run.HasLine("SIM卡号", "8986031234567890123", InfoKind::Pass));
    EXPECT_EQ(run.view.boxes[ValueBox::SimNumber], "8986031234567890123");
    EXPECT_EQ(run.device->mobileStatus.ICCID, "8986031234567890123");
    EXPECT_TRUE(run.state.netInfoReceived);
    // Weak signal and no usable SIM: an uncounted fail line.
    run.lines.clear();
    run.Answer(request::kMobileStatus, Mobile("89852012345678901234567", "", 19, 0));
    EXPECT_TRUE(run.HasLine("流量卡", "状态:不可用    信号:19", InfoKind::Fail));
    EXPECT_TRUE(run.HasLine("SIM卡号", "89852012345678901234", InfoKind::Pass));
    EXPECT_EQ(run.state.failCount, 0);
}

TEST_F(FactoryStepTest, MobileDualSimShowsTheList) {
    run.device->caps.mobile_net = 1;
    run.device->caps.dual4gswitch = 1;
    run.cfg.devType = 2;
    step.StartStatusChecks();
    run.Answer(request::kMobileStatus, Mobile("898603111", "898603111,898611222"));
    EXPECT_EQ(run.view.boxes[ValueBox::SimNumber], "898603111,898611222");
    EXPECT_TRUE(run.HasLine("SIM卡号", "898603111,898611222", InfoKind::Pass));
}

TEST_F(FactoryStepTest, DualSimWithOneEntryRetriesTwentyOneTimesAndShowsNoNumber) {
    run.device->caps.mobile_net = 1;
    run.device->caps.dual4gswitch = 1;
    run.cfg.devType = 2;
    step.StartStatusChecks();
    for (int i = 0; i < 60; ++i) {
        const auto asked = run.Calls("SystemControl", request::kMobileStatus).size();
        if (asked > static_cast<size_t>(i)) run.Answer(request::kMobileStatus, Mobile("898603111", "898603111"));
        run.clock.advance(3000);
    }
    EXPECT_EQ(run.Calls("SystemControl", request::kMobileStatus).size(), 21u);
    EXPECT_TRUE(run.HasLine("SIM卡号", "获取失败", InfoKind::Pass)) << run.Dump();
    EXPECT_EQ(run.view.boxes.count(ValueBox::SimNumber), 0u);
    EXPECT_EQ(run.state.failCount, 0);
    EXPECT_TRUE(run.state.netInfoReceived);
}

TEST_F(FactoryStepTest, MobileAnswerForAWaitingReportContinuesIt) {
    run.device->caps.mobile_net = 1;
    run.state.reportWaitsForSim = true;
    run.Answer(request::kMobileStatus, "<Other ICCID=\"1\"/>");  // incomplete: retried
    EXPECT_EQ(reportsContinued, 0);
    run.Answer(request::kMobileStatus, Mobile("89860399"));
    EXPECT_EQ(reportsContinued, 1);
    EXPECT_FALSE(run.state.reportWaitsForSim);
    EXPECT_FALSE(run.state.netInfoReceived);
}

TEST_F(FactoryStepTest, FactoryEvents) {
    EXPECT_TRUE(step.OnFactoryEvent(12, 1, 2));
    EXPECT_TRUE(run.HasLine("灯光模式[全彩]--工作模式[外部控制])", "", InfoKind::Pass)) << run.Dump();
    EXPECT_EQ(run.view.boxes[ValueBox::LightMode], "全彩");
    EXPECT_EQ(run.view.boxes[ValueBox::WorkMode], "外部控制");
    step.OnFactoryEvent(12, 0, 0);  // once per run
    EXPECT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.view.boxes[ValueBox::LightMode], "全彩");
    step.OnFactoryEvent(14, 0, 0);
    EXPECT_TRUE(run.HasLine("灯光模式,工作模式", "清除成功", InfoKind::Pass));
    step.OnFactoryEvent(16, 7, 0);  // out of range: empty name
    EXPECT_EQ(run.view.boxes[ValueBox::LightMode], "");
    EXPECT_EQ(run.view.boxes[ValueBox::WorkMode], "自动");
    EXPECT_EQ(run.lines.size(), 2u);
    EXPECT_FALSE(step.OnFactoryEvent(13, 0, 0));
    step.OnReset();
    step.OnFactoryEvent(12, 0, 0);
    EXPECT_EQ(run.lines.size(), 3u);
}

TEST_F(FactoryStepTest, OtherAnswersAreLeftToOthers) {
    EXPECT_FALSE(run.Answer(request::kOemMp3List, ""));
    EXPECT_FALSE(run.Answer(request::kVideoCaptureRead, ""));
    EXPECT_FALSE(run.Answer(request::kP2PConfigWrite, ""));  // seen, not claimed
    EXPECT_EQ(run.Calls("SystemControl", request::kWifiRestart).size(), 1u);
}

}  // namespace
}  // namespace velmora
