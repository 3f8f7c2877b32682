/*
 * Drives FactorySettingsStep through a FakeRun that records its SDK requests, display lines,
 * phases and failure count, on a clock that moves when a test advances it. ApplyFactorySettings
 * writes the light modes, flip, PTZ direction and PTZ step, the step size waiting for the
 * direction's answer or time limit; StartStatusChecks asks for the SD card and then the WiFi or 4G
 * state. A test fills cfg and caps first, calls one of these, and feeds replies with run.Answer. A
 * failure line may be counted in state.failCount or merely shown, so the tests check line and
 * count separately. Link, Mobile and DriveNetworkChecks play the camera's side of the longer
 * network sequences.
 */
#include "run/factory_step.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "device/request_texts.h"
#include "step_fixture.h"

namespace velmora {
namespace {

using testing::FakeRun;

// Shared set-up for tests that need one run and one step. run is declared before step because the
// step is constructed with a reference to it, and members are built in declaration order.
class FactoryStepTest : public ::testing::Test {
protected:
    // The step has to be registered in run.steps for run.Answer to deliver replies to it. The
    // callback stands for the report that waits for a SIM number and just counts its calls.
    FactoryStepTest() : step(run, [this] { ++reportsContinued; }) { run.steps = {&step}; }
    FakeRun run;
    FactorySettingsStep step;
    // Initialised after step, so the callback must not run while the step is being constructed.
    int reportsContinued = 0;
};

// The template value is a two-bit number: bit 1 becomes level_direction and bit 0 vert_direction.
// Value 2 is binary 10, hence level 1 and vert 0.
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
    // A fresh run for each value keeps the recorded requests apart, so exactly one direction
    // request is expected. The step is not put into run.steps because no answer is delivered here.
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

// What follows the leading digits is dropped, then the number is cut to the length of its issuer:
// 19 digits for the prefixes 898603 and 898611, 20 for others. A shorter number stays as it is,
// and input without digits gives an empty string.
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

// Entries are matched by the Name attribute, not by position. The unknown name cf is ignored
// without disturbing the entry after it.
TEST(SdAnswer, Parsing) {
    const auto s = ParseSdAnswer(
        R"(<RESPONSE_PARAM><Storage Name="sd2" Mounted="1" Total="100" Used="40" Free="60" Percent="40"/>)"
        R"(<Storage Name="cf" Mounted="1" Total="9"/><Storage Name="usb" Mounted="1" Total="5" Used="1"/></RESPONSE_PARAM>)");
    // No sd1 entry in the answer leaves its record at the zero defaults, the same as a card
    // reported as not mounted.
    EXPECT_EQ(s.sd1, SdRecord{});
    // The record's fields run mounted, total, used, free, percent.
    EXPECT_EQ(s.sd2, (SdRecord{1, 100, 40, 60, 40}));
    // Free and Percent are missing from the usb entry and read as 0; they are not worked out from
    // Total 5 and Used 1.
    EXPECT_EQ(s.usb, (SdRecord{1, 5, 1, 0, 0}));
    // Another root, or no XML at all: everything zero.
    EXPECT_EQ(ParseSdAnswer(R"(<OTHER><Storage Name="sd1" Mounted="1"/></OTHER>)").sd1, SdRecord{});
    EXPECT_EQ(ParseSdAnswer("garbage <<").sd1, SdRecord{});
}

// Walks the whole successful chain: direction and flip go out at once, the direction's answer
// releases the step write, the write's answer releases the read-back, and the read-back ends the
// phase. Sending the step size earlier would break the order checked here.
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
    // Code 11 sets the modes, with the light mode in value1 and the IR-cut mode in value2. The
    // second is sent one higher than the template has it, so 1 becomes 2.
    EXPECT_EQ(fc[0].code, 11);
    EXPECT_EQ(fc[0].value1, 1);
    EXPECT_EQ(fc[0].value2, 2);
    EXPECT_EQ(fc[0].text, "SN1");
    // The flip value is translated as well: template value 2 goes out as Flip 3.
    EXPECT_EQ(run.Calls("SystemControl", request::kFlip).at(0).text, "<REQUEST_PARAM  Flip=\"3\" />");
    EXPECT_TRUE(run.Calls("SystemControl", request::kPtzStep).empty());  // waits for 1103

    // An empty answer text is enough to confirm a write; the read-back further down is the request
    // whose content is parsed.
    EXPECT_TRUE(run.Answer(request::kFlip, ""));
    EXPECT_TRUE(run.HasLine("视频翻转", "成功", InfoKind::Pass));
    EXPECT_TRUE(run.Answer(request::kPtzDirection, "<RESPONSE_PARAM Result=\"0\" />"));
    EXPECT_TRUE(run.HasLine("云台方向", "成功", InfoKind::Pass));
    ASSERT_EQ(run.Calls("SystemControl", request::kPtzStep).size(), 1u);
    // This string is compared byte for byte, including the spaces around the equals signs and the
    // way the tag is closed. A change to the request builder that looks harmless shows up here.
    EXPECT_EQ(run.Calls("SystemControl", request::kPtzStep)[0].text,
              "<REQUEST_PARAM level_step = \"120\" vert_step = \"60\" </REQUEST_PARAM>");
    run.Answer(request::kPtzStep, "");
    ASSERT_EQ(run.Calls("SystemControl", request::kPtzStepRead).size(), 1u);
    run.Answer(request::kPtzStepRead, R"(<RESPONSE_PARAM level_step="120" vert_step="60" default_level_step="1" default_vert_step="1" />)");
    EXPECT_TRUE(run.HasLine("云台步长", "成功", InfoKind::Pass)) << run.Dump();
    // The line shows the steps the camera reported, 120 and 60. The defaults of 1 in the same
    // answer play no part, because neither reported step is 0.
    EXPECT_TRUE(run.HasLine("云台步长", "水平步长--120，垂直步长--60", InfoKind::Plain));
    ASSERT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.phases[0].first, Phase::FactorySettings);
    EXPECT_EQ(run.state.failCount, 0);
    // The limits were disarmed: nothing more happens later.
    run.clock.advance(60000);
    EXPECT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.state.failCount, 0);
}

// With the template's default switches the light modes are still written, as a clear (code 15,
// both values 2) instead of a set (code 11). With no PTZ or flip request to wait for, the phase
// ends within the call, without an answer or clock movement.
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

// The four gun corners decide the form of the request. If all are 0, the request carries just the
// two step sizes; a single non-zero corner is enough to bring the corner attributes in.
TEST_F(FactoryStepTest, GunStepWithAllCornersZeroUsesTheShortForm) {
    run.cfg.enablePtzStep = 1;
    run.cfg.enableGunStep = 1;
    run.cfg.gunLeftDown_x = run.cfg.gunLeftDown_y = run.cfg.gunRightTop_x = run.cfg.gunRightTop_y = 0;
    step.ApplyFactorySettings();
    EXPECT_EQ(run.Calls("SystemControl", request::kPtzStep).at(0).text,
              "<REQUEST_PARAM level_step = \"100\" vert_step = \"100\" </REQUEST_PARAM>");
    run.cfg.gunRightTop_y = 5;
    step.OnReset();
    // Forgets the first request, so that at(0) below is the one from the second pass.
    run.sdk.clearCalls();
    step.ApplyFactorySettings();
    // gunRightTop_y is sent under the attribute name right_up_y. Only this fragment is checked,
    // not the rest of the long form.
    EXPECT_NE(run.Calls("SystemControl", request::kPtzStep).at(0).text.find("right_up_y = \"5\""),
              std::string::npos);
}

// A reported step of 0 means the setting was not taken, so the line fails even though the vertical
// step came back right. For display, the zero value is replaced by the camera's default while a
// non-zero one is kept: 0 with default 120 shows 120, and 60 with default 9 stays 60.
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

// Three ways the step size can fail without a time limit running out. In each the failure is
// counted once and the phase still ends, so the number of phases grows along with failCount.
TEST_F(FactoryStepTest, StepRefusalsAndUnreadableReadBackFailAndGoOn) {
    // Both steps 0: refused locally.
    run.cfg.enablePtzStep = 1;
    // With nothing to send there is also no answer to wait for, so the failure and the end of the
    // phase come within the call.
    run.cfg.ptzStepHorStep = run.cfg.ptzStepVerStep = 0;
    step.ApplyFactorySettings();
    EXPECT_TRUE(run.Calls("SystemControl", request::kPtzStep).empty());
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.phases.back().first, Phase::FactorySettings);

    // Read-back that is not XML.
    run.cfg.ptzStepHorStep = 10;
    // Horizontal 10 with vertical still 0 is accepted and sent: the local refusal needs both steps
    // to be 0.
    step.ApplyFactorySettings();
    run.Answer(request::kPtzStep, "");
    // The same empty text that confirmed the write counts as a failure here, since the read-back
    // has to contain the step values.
    run.Answer(request::kPtzStepRead, "");
    EXPECT_EQ(run.state.failCount, 2);
    EXPECT_EQ(run.phases.size(), 2u);

    // The read-back request itself cannot be sent.
    step.ApplyFactorySettings();
    // Set after ApplyFactorySettings so that the step write itself still goes out. Set earlier, it
    // would make the write fail and the read-back would not be reached.
    run.sdk.systemControlResult = -5;
    run.Answer(request::kPtzStep, "");
    EXPECT_EQ(run.state.failCount, 3);
    EXPECT_EQ(run.phases.size(), 3u);
}

// A camera that never confirms: a counted fail line after the limit, and the chain goes on.
TEST_F(FactoryStepTest, SilentCameraMeetsTheTimeLimits) {
    // The default limits, read from the type rather than written as numbers, so the test follows a
    // change of the defaults.
    const AnswerLimits limits;
    run.cfg.enablePtzDirction = 1;
    run.cfg.enablePtzStep = 1;
    step.ApplyFactorySettings();
    // One millisecond short of the limit there must be no line at all; the next millisecond brings
    // the failure. The pair pins the limit exactly.
    run.clock.advance(limits.ptzDirectionMs - 1);
    EXPECT_TRUE(run.lines.empty());
    run.clock.advance(1);
    EXPECT_TRUE(run.HasLine("云台方向", "失败", InfoKind::Fail)) << run.Dump();
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.Calls("SystemControl", request::kPtzStep).size(), 1u);  // went on to the step
    run.Answer(request::kPtzStep, "");                                   // write confirmed...
    run.clock.advance(limits.ptzStepMs);                                  // ...read-back never
    EXPECT_TRUE(run.HasLine("云台步长", "失败", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 2);
    ASSERT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.phases[0].first, Phase::FactorySettings);
    // The recorded time is the sum of both limits: the step's limit starts when the direction's
    // has run out, not at the beginning of the phase.
    EXPECT_EQ(run.phases[0].second, limits.ptzDirectionMs + limits.ptzStepMs);
    // A late read-back changes nothing.
    run.Answer(request::kPtzStepRead, R"(<RESPONSE_PARAM level_step="100" vert_step="100"/>)");
    // An answer to the direction request is stale too. If it were still acted on, it could start
    // the step write again and end the phase a second time.
    run.Answer(request::kPtzDirection, "");
    EXPECT_EQ(run.phases.size(), 1u);
    EXPECT_EQ(run.state.failCount, 2);
}

// The limits are the station's (deploy.ini), not fixed numbers.
TEST_F(FactoryStepTest, TheLimitsComeFromTheStationSettings) {
    run.limits.ptzDirectionMs = 1200;
    run.limits.sdCardMs = 700;
    run.cfg.enablePtzDirction = 1;
    run.device->caps.storage_support = 1;
    // Both parts are started at time 0 without waiting for each other, so two limits run side by
    // side: the SD card's ends at 700 ms and the direction's at 1200 ms.
    step.ApplyFactorySettings();
    step.StartStatusChecks();
    run.clock.advance(699);
    EXPECT_TRUE(run.lines.empty()) << run.Dump();
    run.clock.advance(1);
    EXPECT_TRUE(run.HasLine("SD卡", "获取失败", InfoKind::Fail)) << run.Dump();
    // 700 + 500 = 1200 ms, the direction's own limit. The SD failure before it neither stopped nor
    // restarted that limit.
    run.clock.advance(500);
    EXPECT_TRUE(run.HasLine("云台方向", "失败", InfoKind::Fail)) << run.Dump();
    EXPECT_EQ(run.state.failCount, 2);
}

// Judges one SD answer per case. The first mounted card supplies the figures: sd1 when it is
// mounted, sd2 when sd1 is not. The view's label is the line's title and text joined, and with no
// mounted card the percentage is 0.
TEST(FactoryStepSd, AnswersToTheSdQuery) {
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
        FakeRun run;
        FactorySettingsStep step(run);
        run.steps = {&step};
        run.device->caps.storage_support = 1;
        step.StartStatusChecks();
        // The flag is raised by the request and has to drop with the answer, whatever the answer
        // says about the card.
        EXPECT_TRUE(run.state.sdQueryPending);
        EXPECT_TRUE(run.Answer(request::kSdStatus, c.xml));
        EXPECT_FALSE(run.state.sdQueryPending);
        EXPECT_EQ(run.view.sdPercent, c.percent) << c.xml;
        EXPECT_EQ(run.view.sdLabel, c.label);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(run.lines[0].title, c.lineTitle);
        EXPECT_EQ(run.lines[0].text, c.lineText);
        EXPECT_EQ(run.lines[0].kind, c.kind);
        EXPECT_EQ(run.state.failCount, 0);  // an unmounted card is not counted
        // The answer stopped the limit.
        run.clock.advance(60000);
        EXPECT_EQ(run.lines.size(), 1u);
    }
}

// SD figures that no card can have (below zero, more used than there is) are a counted failure
// with the figures shown, not a capacity.
TEST(FactoryStepSd, FiguresNoCardCanHaveAreACountedFailure) {
    // The third case is the narrow one: 101 used of 100 is one too many. All three report Percent
    // 0, so it is the sizes that get them rejected.
    for (const char* xml : {R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="1" Total="-5" Used="0" Percent="0"/></RESPONSE_PARAM>)",
                            R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="1" Total="100" Used="-1" Percent="0"/></RESPONSE_PARAM>)",
                            R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="1" Total="100" Used="101" Percent="0"/></RESPONSE_PARAM>)"}) {
        SCOPED_TRACE(xml);
        FakeRun run;
        FactorySettingsStep step(run);
        run.steps = {&step};
        run.device->caps.storage_support = 1;
        step.StartStatusChecks();
        EXPECT_TRUE(run.Answer(request::kSdStatus, xml));
        ASSERT_EQ(run.lines.size(), 1u) << run.Dump();
        EXPECT_EQ(run.lines[0].title, "SD卡1容量");
        // The title still names the card, as for a good reading; the marker in the text is what
        // tells the operator that the figures themselves are wrong.
        EXPECT_NE(run.lines[0].text.find("(读数无效)"), std::string::npos) << run.lines[0].text;
        EXPECT_EQ(run.lines[0].kind, InfoKind::Fail);
        EXPECT_EQ(run.state.failCount, 1);
        EXPECT_EQ(run.view.sdPercent, 0);
    }
}

// The SD query runs beside the phases. StatusChecks is reported while the answer is still
// outstanding, so code that needs the result must look at sdQueryPending and not at the phase.
TEST_F(FactoryStepTest, AnSdQueryWithoutAnswerFailsCountedAtItsLimit) {
    run.device->caps.storage_support = 1;
    step.StartStatusChecks();
    ASSERT_EQ(run.Calls("SystemControl", request::kSdStatus).size(), 1u);
    EXPECT_EQ(run.phases.back().first, Phase::StatusChecks);  // the walk goes on meanwhile
    run.clock.advance(AnswerLimits{}.sdCardMs - 1);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_TRUE(run.state.sdQueryPending);
    run.clock.advance(1);
    EXPECT_TRUE(run.HasLine("SD卡", "获取失败", InfoKind::Fail)) << run.Dump();
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_FALSE(run.state.sdQueryPending);
    // An answer after the limit changes nothing.
    EXPECT_TRUE(run.Answer(request::kSdStatus, R"(<RESPONSE_PARAM><Storage Name="sd1" Mounted="1" Total="9"/></RESPONSE_PARAM>)"));
    EXPECT_EQ(run.lines.size(), 1u);
    // Still -1: neither the time-out nor the late answer wrote a percentage to the view.
    EXPECT_EQ(run.view.sdPercent, -1);

    // A request that cannot even be sent fails the same way, at once.
    FakeRun refused;
    FactorySettingsStep refused_step(refused);
    refused.steps = {&refused_step};
    refused.device->caps.storage_support = 1;
    refused.sdk.systemControlResult = -5;
    // No clock movement follows this call. The failure line, the count and the cleared flag have
    // to be there when it returns.
    refused_step.StartStatusChecks();
    EXPECT_TRUE(refused.HasLine("SD卡", "获取失败", InfoKind::Fail)) << refused.Dump();
    EXPECT_EQ(refused.state.failCount, 1);
    EXPECT_FALSE(refused.state.sdQueryPending);
}

TEST_F(FactoryStepTest, TheSdTestOnACameraWithoutStorageIsACountedFailure) {
    step.StartStatusChecks();  // testTfCard is 1 by default, the camera reports no storage
    EXPECT_TRUE(run.Calls("SystemControl", request::kSdStatus).empty());
    EXPECT_TRUE(run.HasLine("SD卡", "未发现能力集，请检查设备SD卡", InfoKind::Fail)) << run.Dump();
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_FALSE(run.state.sdQueryPending);
    EXPECT_EQ(run.phases.back().first, Phase::StatusChecks);
    // Without the SD test in the template nothing is asked and nothing is said.
    run.cfg.testTfCard = 0;
    run.lines.clear();
    step.StartStatusChecks();
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(run.state.failCount, 1);
}

// The device type says which module a camera must have: 1 needs WiFi, 2 needs 4G. A required
// module missing from the capabilities is one counted failure, while type 0 requires neither and
// passes in silence.
TEST_F(FactoryStepTest, NetworkModulesMissingForTheDeviceType) {
    run.cfg.testTfCard = 0;
    run.cfg.devType = 1;
    // Raised by hand so that the check below proves StartStatusChecks lowers it when there is
    // nothing to ask.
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
    // One phase report for each of the three starts: a missing module does not hold up the walk.
    EXPECT_EQ(run.phases.size(), 3u);
}

// The module is there but the template names no network. That is a gap in the settings and not a
// fault of the camera, so the line is shown as a failure without being counted, and no
// configuration is read.
TEST_F(FactoryStepTest, EmptySsidSkipsTheWifiCheckUncounted) {
    run.cfg.testTfCard = 0;
    run.cfg.devType = 1;
    run.device->caps.wireless_station = 1;
    step.StartStatusChecks();
    EXPECT_TRUE(run.HasLine("Wi-FI:", "SSID为空，跳过", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 0);
    EXPECT_TRUE(run.Calls("GetDeviceConfig").empty());
}

// Builds the camera's answer to the WiFi link query. An empty essid stands for a camera that has
// joined no network.
std::string Link(const std::string& essid, int quality) {
    return "<RESPONSE_PARAM><WifiLink ESSID=\"" + essid + "\" LinkQuality=\"" + std::to_string(quality) +
           "\"/></RESPONSE_PARAM>";
}

// Builds the camera's answer to the 4G status query. The defaults describe a good camera: signal
// 25, above the floor of 20 used below, and a usable SIM (1). list is the comma-separated pair of
// numbers of a dual-SIM camera.
std::string Mobile(const std::string& iccid, const std::string& list = "", int signal = 25, int sim = 1) {
    return "<Network4GStatus Manufacturer=\"Q\" Model=\"EC\" IMEI=\"86\" ICCID=\"" + iccid +
           "\" nSimStatus=\"" + std::to_string(sim) + "\" nSignalLevel=\"" + std::to_string(signal) +
           "\" IccidList=\"" + list + "\"/>";
}

// Follows a camera that is not yet on the test network: read the configuration, write the new one,
// restart the network, wait 3 s, ask for the link. Each request goes out only after the answer to
// the one before it.
TEST_F(FactoryStepTest, WifiJoinAndSignalJudgement) {
    run.cfg.testTfCard = 0;
    run.cfg.devType = 1;
    run.cfg.wifi_ssid = "factory-ap";
    run.cfg.wifi_pass = "secret-pw";
    run.cfg.wifi_signal_floor = 50;
    run.device->caps.wireless_station = 1;
    // The text the fake SDK returns when a WiFi record is turned into XML. Finding it in the write
    // request below shows that the step sends the SDK's text on unchanged.
    run.sdk.wifiXml = "<NetworkWIFIConfig/>";
    step.StartStatusChecks();
    EXPECT_TRUE(run.state.netQueryPending);
    EXPECT_EQ(run.state.netCheck, NetCheck::Wifi);
    ASSERT_EQ(run.Calls("GetDeviceConfig", request::kWifiConfigRead).size(), 1u);

    run.Answer(request::kWifiConfigRead, "<NetworkWIFIConfig SSID=\"\"/>");
    // The record handed to the SDK for conversion. The key must be the real one here, while the
    // display line masks it.
    const auto rec = run.Calls("XmlGetNetworkWifiConfig").at(0).wifi;
    EXPECT_STREQ(rec.szSSID, "factory-ap");
    EXPECT_STREQ(rec.szKey, "secret-pw");
    EXPECT_STREQ(rec.szEncryptType, "wpa");
    EXPECT_EQ(rec.bAuth, 1);
    EXPECT_EQ(rec.bEnable, 1);
    EXPECT_TRUE(run.HasLine("Wi-FI:", "[SSID:factory-ap,Password:******]", InfoKind::Plain)) << run.Dump();
    // Checks every line so far, because the password must not reach the display in some other line
    // either.
    for (const auto& l : run.lines) EXPECT_EQ(l.text.find("secret-pw"), std::string::npos);
    EXPECT_EQ(run.Calls("SetDevcieConfig", request::kWifiConfigWrite).at(0).text, "<NetworkWIFIConfig/>");

    run.Answer(request::kWifiConfigWrite, "");
    EXPECT_EQ(run.Calls("SystemControl", request::kWifiRestart).size(), 1u);
    run.Answer(request::kWifiRestart, "");
    // The wait starts at the restart's answer and lasts 3000 ms, so at 2999 ms the link must not
    // have been asked for yet.
    run.clock.advance(2999);
    EXPECT_TRUE(run.Calls("SystemControl", request::kWifiLinkStatus).empty());
    run.clock.advance(1);
    ASSERT_EQ(run.Calls("SystemControl", request::kWifiLinkStatus).size(), 1u);
    // Cleared so that the last check can count: one signal line, and no second one from the stray
    // answer.
    run.lines.clear();
    run.Answer(request::kWifiLinkStatus, Link("factory-ap", 51));
    EXPECT_TRUE(run.HasLine("Wi-FI:", "信号 51", InfoKind::Pass)) << run.Dump();
    EXPECT_TRUE(run.state.netInfoReceived);
    EXPECT_EQ(run.state.netCheck, NetCheck::None);
    EXPECT_EQ(run.state.failCount, 0);
    // The check is over: a stray status answer changes nothing.
    run.Answer(request::kWifiLinkStatus, Link("factory-ap", 12));
    EXPECT_EQ(run.lines.size(), 1u);
}

// A camera already joined to the test router (same SSID and key) is not reconfigured; its
// status is read 3 s later and judged against the floor (at the floor is a fail line, uncounted).
// A link quality above 100 is no reading of the signal: a counted failure, not a strong signal.
TEST(FactoryStepWifi, AlreadyJoinedCameraIsJudgedByItsSignal) {
    const struct {
        int quality;
        const char* text;
        InfoKind kind;
        int fails;
    } cases[] = {{50, "信号 50", InfoKind::Fail, 0},
                 {51, "信号 51", InfoKind::Pass, 0},
                 {12, "信号 12", InfoKind::Fail, 0},
                 {150, "信号 150(读数无效)", InfoKind::Fail, 1}};
    // The signal has to be above the floor: with a floor of 50, 50 fails and 51 passes. A weak but
    // valid WiFi signal is shown without being counted, unlike a weak 4G signal; the impossible
    // 150 is counted.
    for (const auto& c : cases) {
        FakeRun run;
        FactorySettingsStep step(run);
        run.steps = {&step};
        run.cfg.testTfCard = 0;
        run.cfg.devType = 0;
        run.cfg.wifi_ssid = "ap";
        run.cfg.wifi_pass = "k";
        run.cfg.wifi_signal_floor = 50;
        run.device->caps.wireless_station = 1;
        // Zeroed first, so the fields not set here hold no leftover values and the record equals a
        // plain parsed configuration.
        _NETWORK_WIFI_CONFIG joined{};
        std::strcpy(joined.szSSID, "ap");
        std::strcpy(joined.szKey, "k");
        // The step sees the configuration through the SDK's parser, which the fake answers with
        // this record. The XML passed to Answer below just matches it.
        run.sdk.wifiFromXml = joined;
        step.StartStatusChecks();
        run.Answer(request::kWifiConfigRead, "<NetworkWIFIConfig SSID=\"ap\" Key=\"k\"/>");
        // No write means the network settings were left alone, so there is no restart to wait for
        // either.
        EXPECT_TRUE(run.Calls("SetDevcieConfig").empty());
        EXPECT_TRUE(run.HasLine("Wi-FI:", "获取设备WIFI信息", InfoKind::Plain));
        run.clock.advance(2999);
        EXPECT_TRUE(run.Calls("SystemControl", request::kWifiLinkStatus).empty());
        run.clock.advance(1);
        ASSERT_EQ(run.Calls("SystemControl", request::kWifiLinkStatus).size(), 1u);
        run.Answer(request::kWifiLinkStatus, Link("ap", c.quality));
        EXPECT_TRUE(run.HasLine("Wi-FI:", c.text, c.kind)) << run.Dump();
        EXPECT_EQ(run.state.failCount, c.fails) << c.quality;
        EXPECT_TRUE(run.state.netInfoReceived);
    }
}

// Plays the network checks against a camera that answers every request as it goes out,
// except the requests with the code `silent`: 306 with a configuration of no network, 326 and
// 1027 with their acks, 1026 with `link`, 1037 with `mobile`. The clock moves on 100 ms at a
// time; returns the time the checks had their result (netInfoReceived), -1 if not in 2 min.
int64_t DriveNetworkChecks(FakeRun& run, int silent, const std::string& link, const std::string& mobile) {
    // Requests of each code handled so far. Comparing this with the number sent finds new requests
    // without hooking into the fake.
    std::map<int, size_t> answered;
    // Counts the requests of a code under the SDK function that carries it: configuration read and
    // write have functions of their own, the other codes go through SystemControl.
    auto sent = [&](int code) {
        if (code == request::kWifiConfigRead) return run.Calls("GetDeviceConfig", code).size();
        if (code == request::kWifiConfigWrite) return run.Calls("SetDevcieConfig", code).size();
        return run.Calls("SystemControl", code).size();
    };
    for (int64_t t = 0; t <= 120000; t += 100) {
        // The codes stand in the order of the sequence, so one pass can answer a whole chain. An
        // answer to the read triggers the write, which is answered in the same pass at the same
        // clock time.
        for (int code : {request::kWifiConfigRead, request::kWifiConfigWrite, request::kWifiRestart,
                         request::kWifiLinkStatus, request::kMobileStatus}) {
            while (answered[code] < sent(code)) {
                // Counted before the silent check. Otherwise the continue would meet the same
                // unanswered request again and the loop would not end.
                ++answered[code];
                if (code == silent) continue;
                run.Answer(code, code == request::kWifiLinkStatus ? link
                                 : code == request::kMobileStatus ? mobile
                                 : code == request::kWifiConfigRead ? "<NetworkWIFIConfig SSID=\"\"/>"
                                                                    : "");
            }
        }
        // Checked after the answers and before the clock moves, so the returned time is when the
        // result came, to 100 ms. It is the clock's absolute time, hence callers start with a
        // fresh run at 0.
        if (run.state.netInfoReceived) return run.clock.now();
        run.clock.advance(100);
    }
    return -1;
}

// A request of the WiFi or 4G check that is never answered counts as a failed try after 3 s:
// the check keeps its tries (WiFi 11, 4G 21) and its fail line, and never hangs.
TEST(FactoryStepNetwork, UnansweredRequestsAreFailedTriesWithinTheFixedLimits) {
    // The answer for the status queries in the rows where another request is the silent one: the
    // camera speaks, but has no network.
    const std::string not_joined = Link("", 0);
    const struct {
        const char* name;
        int devType;
        int silent;
        const char* failTitle;
        int64_t endsAt;        // when the fail line comes
        size_t statusQueries;  // WiFi or 4G status queries asked
    } cases[] = {
        // 306 silent: one try, then 10 status queries that find no network.
        {"WiFi configuration never answered", 1, request::kWifiConfigRead, "Wi-FI:", 30000, 10},
        {"WiFi write never answered", 1, request::kWifiConfigWrite, "Wi-FI:", 30000, 10},
        {"network restart never answered", 1, request::kWifiRestart, "Wi-FI:", 30000, 10},
        // Restart answered; the first status query 3 s later, then 11 silent ones, 3 s each.
        {"WiFi status never answered", 1, request::kWifiLinkStatus, "Wi-FI:", 3000 + 11 * 3000, 11},
        {"4G status never answered", 2, request::kMobileStatus, "SIM卡号", 21 * 3000, 21},
    };
    for (const auto& c : cases) {
        FakeRun run;
        FactorySettingsStep step(run);
        run.steps = {&step};
        run.cfg.testTfCard = 0;
        run.cfg.devType = c.devType;
        run.cfg.wifi_ssid = "ap";
        // Only the module under test is present, so the other check cannot add its own requests or
        // failure line.
        run.device->caps.wireless_station = c.devType == 1;
        run.device->caps.mobile_net = c.devType == 2;
        step.StartStatusChecks();
        const int64_t ended = DriveNetworkChecks(run, c.silent, not_joined, Mobile("8986"));
        EXPECT_EQ(ended, c.endsAt) << c.name << "\n" << run.Dump();
        EXPECT_TRUE(run.HasLine(c.failTitle, "获取失败", InfoKind::Fail)) << c.name << "\n" << run.Dump();
        EXPECT_EQ(run.state.failCount, 1) << c.name;
        const int status = c.devType == 1 ? request::kWifiLinkStatus : request::kMobileStatus;
        EXPECT_EQ(run.Calls("SystemControl", status).size(), c.statusQueries) << c.name;
        // Nothing is left running: no further query, no second fail line.
        run.clock.advance(60000);
        EXPECT_EQ(run.Calls("SystemControl", status).size(), c.statusQueries) << c.name;
        EXPECT_EQ(run.state.failCount, 1) << c.name;
    }
}

// The link queries go out at 3, 6 ... 33 s. They are answered at once, so the end is at 33 s, 3 s
// earlier than with silent queries, where the last one still has to expire.
TEST(FactoryStepNetwork, WifiThatNeverJoinsIsAskedElevenTimes) {
    FakeRun run;
    FactorySettingsStep step(run);
    run.steps = {&step};
    run.cfg.testTfCard = 0;
    run.cfg.devType = 1;
    run.cfg.wifi_ssid = "ap";
    run.device->caps.wireless_station = 1;
    step.StartStatusChecks();
    // Configured and restarted at 0; the status is asked 3 s later and then every 3 s.
    EXPECT_EQ(DriveNetworkChecks(run, 0, Link("", 0), ""), 11 * 3000);
    EXPECT_EQ(run.Calls("SystemControl", request::kWifiLinkStatus).size(), 11u);
    EXPECT_TRUE(run.HasLine("Wi-FI:", "获取失败", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 1);
}

// An ordinary camera with both modules has both judged: the WiFi first, then the 4G, and the
// network checks are pending until the last one has its result.
TEST(FactoryStepNetwork, ACameraWithWifiAnd4gHasBothJudged) {
    FakeRun run;
    FactorySettingsStep step(run);
    run.steps = {&step};
    run.cfg.testTfCard = 0;
    run.cfg.devType = 0;
    run.cfg.wifi_ssid = "ap";
    run.cfg.wifi_signal_floor = 50;
    run.cfg.g4_signal_floor = 20;
    run.device->caps.wireless_station = 1;
    run.device->caps.mobile_net = 1;
    step.StartStatusChecks();
    // With both modules present the 4G query must wait for the WiFi result, not start beside it.
    EXPECT_TRUE(run.Calls("SystemControl", request::kMobileStatus).empty());
    const int64_t ended = DriveNetworkChecks(run, 0, Link("ap", 70), Mobile("89860311", "", 12));
    // The link is asked for at 3 s, its answer starts the 4G query, and that is answered in the
    // same pass. An end before the 4G result would leave the query count below at 0.
    EXPECT_EQ(ended, 3000);
    EXPECT_TRUE(run.HasLine("Wi-FI:", "信号 70", InfoKind::Pass)) << run.Dump();
    EXPECT_EQ(run.Calls("SystemControl", request::kWifiLinkStatus).size(), 1u);
    EXPECT_EQ(run.Calls("SystemControl", request::kMobileStatus).size(), 1u);
    EXPECT_TRUE(run.HasLine("流量卡", "状态:可用    信号:12", InfoKind::Fail)) << run.Dump();
    EXPECT_TRUE(run.HasLine("SIM卡号", "89860311", InfoKind::Pass));
    EXPECT_EQ(run.state.failCount, 1);  // the 4G signal under its floor
    // The WiFi line comes first.
    const auto at = [&](const std::string& title) {
        return std::find_if(run.lines.begin(), run.lines.end(), [&](const testing::Line& l) { return l.title == title; });
    };
    EXPECT_LT(at("Wi-FI:"), at("流量卡"));
}

// The 4G check judges the camera: a signal under the floor and a SIM number that cannot be read
// are counted failures of the 4G line.
TEST(FactoryStepNetwork, MobileAnswersAreJudged) {
    const struct {
        const char* name;
        std::string answer;
        bool dual;
        std::vector<testing::Line> lines;
        int fails;
    } cases[] = {
        {"single SIM, good signal", Mobile("8986031234567890123SIM1"), false,
         {{"流量卡", "状态:可用    信号:25", InfoKind::Plain}, {"SIM卡号", "8986031234567890123", InfoKind::Pass}}, 0},
        {"weak signal, no usable SIM", Mobile("89852012345678901234567", "", 19, 0), false,
         {{"流量卡", "状态:不可用    信号:19", InfoKind::Fail}, {"SIM卡号", "89852012345678901234", InfoKind::Pass}}, 1},
        {"dual SIM", Mobile("898603111", "898603111,898611222"), true,
         {{"流量卡", "状态:可用    信号:25", InfoKind::Plain}, {"SIM卡号", "898603111,898611222", InfoKind::Pass}}, 0},
        // A level outside 0 to 100 is no reading of the signal: failed, whatever the floor.
        {"signal level above 100", Mobile("8986031234567890123", "", 255), false,
         {{"流量卡", "状态:可用    信号:255(读数无效)", InfoKind::Fail}, {"SIM卡号", "8986031234567890123", InfoKind::Pass}}, 1},
        {"negative signal level", Mobile("8986031234567890123", "", -3), false,
         {{"流量卡", "状态:可用    信号:-3(读数无效)", InfoKind::Fail}, {"SIM卡号", "8986031234567890123", InfoKind::Pass}}, 1},
    };
    for (const auto& c : cases) {
        FakeRun run;
        FactorySettingsStep step(run);
        run.steps = {&step};
        run.cfg.testTfCard = 0;
        run.cfg.devType = 2;
        run.cfg.g4_signal_floor = 20;
        run.device->caps.mobile_net = 1;
        run.device->caps.dual4gswitch = c.dual;
        step.StartStatusChecks();
        // The first 4G query goes out with the call itself; there is no 3 s wait as after a WiFi
        // restart.
        EXPECT_EQ(run.Calls("SystemControl", request::kMobileStatus).size(), 1u);
        run.Answer(request::kMobileStatus, c.answer);
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(run.lines.size(), c.lines.size()) << c.name << "\n" << run.Dump();
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(run.lines[i].title, c.lines[i].title) << c.name;
            EXPECT_EQ(run.lines[i].text, c.lines[i].text) << c.name;
            EXPECT_EQ(run.lines[i].kind, c.lines[i].kind) << c.name;
        }
        // The box shows the same text as the SIM line: the cleaned number for a single SIM, the
        // pair for a dual one.
        EXPECT_EQ(run.view.boxes[ValueBox::SimNumber], c.lines.back().text) << c.name;
        EXPECT_EQ(run.state.failCount, c.fails) << c.name;
        EXPECT_TRUE(run.state.netInfoReceived);
        run.clock.advance(60000);  // the limit was stopped by the answer
        EXPECT_EQ(run.state.failCount, c.fails) << c.name;
    }
}

// A dual-SIM camera must list two numbers; one entry counts as not ready and is asked for again,
// even though its ICCID is readable.
TEST_F(FactoryStepTest, DualSimWithOneEntryRetriesTwentyOneTimesAndShowsNoNumber) {
    run.cfg.testTfCard = 0;
    run.device->caps.mobile_net = 1;
    run.device->caps.dual4gswitch = 1;
    run.cfg.devType = 2;
    step.StartStatusChecks();
    // 21 queries have 20 gaps of 3 s. The last is answered at once, so the end is at 60 s and not
    // at 63 s as with a silent camera.
    EXPECT_EQ(DriveNetworkChecks(run, 0, "", Mobile("898603111", "898603111")), 20 * 3000);
    EXPECT_EQ(run.Calls("SystemControl", request::kMobileStatus).size(), 21u);
    EXPECT_TRUE(run.HasLine("SIM卡号", "获取失败", InfoKind::Fail)) << run.Dump();
    // count() rather than an index, which would create the entry it is looking for.
    EXPECT_EQ(run.view.boxes.count(ValueBox::SimNumber), 0u);
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_TRUE(run.state.netInfoReceived);
}

// The same 4G answer can also be wanted by a report outside the network check. A usable number
// then calls the callback once and clears the waiting flag; an incomplete answer does neither.
TEST_F(FactoryStepTest, MobileAnswerForAWaitingReportContinuesIt) {
    run.device->caps.mobile_net = 1;
    run.state.reportWaitsForSim = true;
    run.Answer(request::kMobileStatus, "<Other ICCID=\"1\"/>");  // incomplete: retried
    EXPECT_EQ(reportsContinued, 0);
    run.Answer(request::kMobileStatus, Mobile("89860399"));
    EXPECT_EQ(reportsContinued, 1);
    EXPECT_FALSE(run.state.reportWaitsForSim);
    // No network check was started here, so continuing the report must not mark one as finished.
    EXPECT_FALSE(run.state.netInfoReceived);
}

// The events carry the light mode first and the work mode second, as indexes into name lists:
// light mode 1 and work mode 2 in the first event, work mode 0 in the third.
TEST_F(FactoryStepTest, FactoryEvents) {
    EXPECT_TRUE(step.OnFactoryEvent(12, 1, 2));
    EXPECT_TRUE(run.HasLine("灯光模式[全彩]--工作模式[外部控制])", "", InfoKind::Pass)) << run.Dump();
    EXPECT_EQ(run.view.boxes[ValueBox::LightMode], "全彩");
    EXPECT_EQ(run.view.boxes[ValueBox::WorkMode], "外部控制");
    // The repeat is dropped whole: it adds no line and leaves the boxes alone, so the values 0, 0
    // do not replace the names shown.
    step.OnFactoryEvent(12, 0, 0);  // once per run
    EXPECT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.view.boxes[ValueBox::LightMode], "全彩");
    step.OnFactoryEvent(14, 0, 0);
    EXPECT_TRUE(run.HasLine("灯光模式,工作模式", "清除成功", InfoKind::Pass));
    // Event 16 updates the boxes without adding a line. An index outside the names, such as 7,
    // gives an empty text while the valid work mode beside it is still shown.
    step.OnFactoryEvent(16, 7, 0);  // out of range: empty name
    EXPECT_EQ(run.view.boxes[ValueBox::LightMode], "");
    EXPECT_EQ(run.view.boxes[ValueBox::WorkMode], "自动");
    EXPECT_EQ(run.lines.size(), 2u);
    EXPECT_FALSE(step.OnFactoryEvent(13, 0, 0));
    // Reset lets event 12 be reported again, as for the next camera. The lines already recorded
    // stay, which is why the count goes from 2 to 3.
    step.OnReset();
    step.OnFactoryEvent(12, 0, 0);
    EXPECT_EQ(run.lines.size(), 3u);
}

// The return value tells the caller whether the answer belonged to this step. False leaves it for
// other steps.
TEST_F(FactoryStepTest, OtherAnswersAreLeftToOthers) {
    EXPECT_FALSE(run.Answer(request::kOemMp3List, ""));
    EXPECT_FALSE(run.Answer(request::kVideoCaptureRead, ""));
    EXPECT_FALSE(run.Answer(request::kP2PConfigWrite, ""));  // seen, not claimed
    // The P2P write's answer still has an effect although it is not claimed: the step sends a
    // network restart for it. Dropping the unclaimed case from the step would lose that restart.
    EXPECT_EQ(run.Calls("SystemControl", request::kWifiRestart).size(), 1u);
}

}  // namespace
}  // namespace velmora
