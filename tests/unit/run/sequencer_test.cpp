// The sequencer on the virtual clock, with the fake SDK behind the real relay and discovery, a
// recording view and recording steps.
#include <gtest/gtest.h>

#include <algorithm>

#include "results/result_sink.h"
#include "support/recording_steps.h"
#include "sequencer_station.h"
#include "run/templates.h"

namespace velmora {
namespace {

using testing::FakeCameraSdk;
using testing::InfoLine;

const std::string kEndLine = "当前设备测试结束，请进行手动测试或开始下一台测试";
const std::string kStartBanner = std::string(25, '*') + "开始测试" + std::string(25, '*');

struct Station : testing::SequencerStation {
    testing::Journal journal;
    testing::RecordingSteps steps;
    std::vector<std::string> moments;
    std::vector<RunRecord> records;

    explicit Station(bool auto_video = false) {
        seq.SetAutoVideo(auto_video);
        steps = testing::WireRecordingSteps(seq, sched, journal);
        seq.SetObserver({[this] { moments.push_back("released"); },
                         [this] { moments.push_back("stopped"); },
                         [this](const RunRecord& r) {
                             records.push_back(r);
                             moments.push_back(std::string("record ") + OutcomeName(r.outcome));
                         }});
        net.localIp = "192.168.1.50";
    }

    void LoginEvent(int type) {
        sdk.EmitStatus(dev()->handle, type, "");
        sched.runPosted();
    }
    void Capabilities(const char* text = "ptz_control") {
        sdk.EmitAux(dev()->handle, 1020, text);
        sched.runPosted();
    }
    // Manual start, accepted login, first picture.
    void StartLoggedIn() {
        SelectCamera();
        seq.StartStopTest();
        LoginEvent(4);
        ASSERT_FALSE(view.firstFrame.empty());
        view.firstFrame[0]();
    }
    bool HasLine(const InfoLine& l) const { return std::find(view.lines.begin(), view.lines.end(), l) != view.lines.end(); }
    std::vector<int> RunTimers() const {
        std::vector<int> ids;
        for (int id = 10003; id < 10100; ++id)
            if (sched.isRunning(id)) ids.push_back(id);
        return ids;
    }
};

TEST(Sequencer, StartWithoutASelectedRowOnlyAsksForOne) {
    Station st;
    st.seq.StartStopTest();
    ASSERT_EQ(st.view.boxes.size(), 1u);
    EXPECT_EQ(st.view.boxes[0], (std::pair<std::string, std::string>{"请选择一个测试设备", "提示"}));
    EXPECT_FALSE(st.seq.Running());
    EXPECT_TRUE(st.view.lines.empty());
    EXPECT_TRUE(st.view.runningShown.empty());
    EXPECT_EQ(st.sdk.count("Login"), 0);

    // A selected row whose camera is no longer in the table is refused the same way.
    st.list.AppendRow({"192.168.1.9", "GONE", ""});
    st.list.SelectRow(0);
    st.seq.StartStopTest();
    EXPECT_EQ(st.view.boxes.size(), 2u);
    EXPECT_FALSE(st.seq.Running());
}

TEST(Sequencer, AHealthyRunGoesFromLoginToTheEndLineInOrder) {
    Station st;
    st.SelectCamera();
    st.seq.StartStopTest();
    EXPECT_TRUE(st.seq.Running());
    EXPECT_EQ(st.view.runningShown, std::vector<bool>{true});
    EXPECT_EQ(st.sdk.count("Login"), 1);
    EXPECT_EQ(st.view.enabled[ControlGroup::StationConfig], false);
    EXPECT_EQ(st.view.values[ValueBox::Firmware], "V1.0.0");

    st.LoginEvent(4);
    EXPECT_EQ(st.dev()->loggedIn, 1);
    ASSERT_EQ(st.view.videoStartsMade.size(), 1u);
    EXPECT_EQ(st.view.videoStartsMade[0].channel, 0);
    EXPECT_EQ(st.view.videoStartsMade[0].source.ip, "192.168.1.201");
    EXPECT_EQ(st.sdk.count("CreateIFrame"), 1);
    EXPECT_TRUE(st.sched.isRunning(10003));
    st.view.firstFrame[0]();
    EXPECT_FALSE(st.sched.isRunning(10003));

    st.Capabilities("ptz_control storage_support");
    EXPECT_EQ(st.dev()->caps.storage_support, 1);
    EXPECT_EQ(st.journal, (testing::Journal{"authorise", "phase1", "phase2", "phase3"}));
    // No items, no report, no print, no firmware check: the end line follows one second later.
    EXPECT_EQ(st.Lines(kEndLine), 0);
    st.sched.advance(999);
    EXPECT_EQ(st.Lines(kEndLine), 0);
    st.sched.advance(1);
    EXPECT_EQ(st.Lines(kEndLine), 1);
    EXPECT_EQ(st.moments, (std::vector<std::string>{"record PASS"}));  // at the end line

    // The record: every phase the run went through, in order, with its outcome.
    ASSERT_EQ(st.records.size(), 1u);
    const RunRecord& r = st.records[0];
    std::vector<std::string> phases;
    for (const PhaseRecord& p : r.phases) phases.push_back(p.name + " " + OutcomeName(p.outcome));
    EXPECT_EQ(phases, (std::vector<std::string>{"login PASS", "video PASS", "cloud_id PASS", "factory_settings PASS",
                                                "status_checks PASS", "custom_config PASS", "items PASS",
                                                "report SKIP", "label SKIP", "firmware SKIP"}));
    EXPECT_EQ(r.serial, "SN1");
    EXPECT_EQ(r.mode, "manual");
    EXPECT_EQ(r.attempt, 1);
    EXPECT_FALSE(r.firstFailure);
    EXPECT_EQ(ExitCodeFor(r), 0);
    EXPECT_EQ(r.lines.size(), 8u);  // every line written, the end line last
    EXPECT_EQ(r.lines.back().text, kEndLine);
    for (const PhaseRecord& p : r.phases) EXPECT_LE(p.startTimeMillis, p.endTimeMillis) << p.name;
    // Start to end line on the station's clock: only the end line's one second was waited.
    EXPECT_EQ(r.cycleMs, 1000);
    EXPECT_EQ(r.waitsMs, 1000);

    const std::vector<InfoLine> want = {
        {"序列号", "SN1", InfoKind::Plain},
        {"", "V1.0.0", InfoKind::Plain},
        {kStartBanner, "", InfoKind::Banner},
        {"设备登录", "成功", InfoKind::Plain},
        {"视频测试", "测试通过", InfoKind::Pass},
        {"**********获取到设备的能力集开始出厂配置设置**********", "", InfoKind::Banner},
        {"**********出厂配置设置完毕**********", "", InfoKind::Banner},
        {"", kEndLine, InfoKind::Pass},
    };
    EXPECT_EQ(st.view.lines, want);
    EXPECT_TRUE(st.view.enabled[ControlGroup::ManualTests]);
    EXPECT_TRUE(st.view.enabled[ControlGroup::DeviceActions]);
    EXPECT_FALSE(st.view.enabled[ControlGroup::ReportButton]);  // no dealer logged in
    EXPECT_TRUE(st.RunTimers().empty());
    EXPECT_TRUE(st.seq.Running());  // manual mode: the operator stops
}

TEST(Sequencer, NoPictureFailsOnThe14thSecondWhileThePhasesRun) {
    Station st;
    st.SelectCamera();
    st.seq.StartStopTest();
    st.LoginEvent(4);
    st.sched.advance(5000);
    st.Capabilities();
    EXPECT_EQ(st.journal.size(), 4u);  // the phases do not wait for the picture
    st.sched.advance(8999);             // 13.999 s after the login
    EXPECT_EQ(st.Lines("长时间未获取到视频流"), 0);
    // The end line came first (the run is short); the record waits for the video's verdict.
    EXPECT_EQ(st.Lines(kEndLine), 1);
    EXPECT_TRUE(st.moments.empty());
    st.sched.advance(1);
    EXPECT_TRUE(st.HasLine({"视频测试", "长时间未获取到视频流", InfoKind::Fail}));
    EXPECT_FALSE(st.sched.isRunning(10003));
    EXPECT_EQ(st.seq.State().failCount, 0);  // not counted
    EXPECT_EQ(st.moments, (std::vector<std::string>{"record PASS"}));
    st.sched.advance(60000);
    EXPECT_EQ(st.Lines("长时间未获取到视频流"), 1);
    ASSERT_EQ(st.records.size(), 1u);
    const RunRecord& r = st.records[0];
    EXPECT_TRUE(r.countedFailures.empty());
    ASSERT_EQ(r.uncountedFailures.size(), 1u);
    EXPECT_EQ(r.uncountedFailures[0].phase, "video");
    EXPECT_EQ(r.uncountedFailures[0].text, "视频测试 长时间未获取到视频流");
    EXPECT_EQ(ExitCodeFor(r), 5);  // passed, with a warning
}

TEST(Sequencer, ALiveVideoThatCannotStartFailsAndEndsTheTest) {
    Station st;
    st.view.videoStarts = false;
    st.SelectCamera();
    st.seq.StartStopTest();
    st.LoginEvent(4);
    EXPECT_TRUE(st.HasLine({"视频测试", "失败", InfoKind::Fail}));
    EXPECT_EQ(st.seq.State().failCount, 1);
    EXPECT_FALSE(st.sched.isRunning(10003));
    st.sched.advance(1000);
    EXPECT_EQ(st.Lines(kEndLine), 1);
}

TEST(Sequencer, SecondVideoChannelStartsForATwoChannelCamera) {
    Station st;
    st.sdk.searchList[0].record.SetDeviceType("NVS-IPCAM-2CHN-T31");
    st.SelectCamera();
    st.seq.StartStopTest();
    ASSERT_EQ(st.dev()->dualLens, 1);
    st.LoginEvent(4);
    ASSERT_EQ(st.view.videoStartsMade.size(), 2u);
    EXPECT_EQ(st.view.videoStartsMade[1].channel, 1);
    EXPECT_EQ(st.view.secondVideo, std::vector<bool>{true});
    EXPECT_EQ(st.sdk.count("CreateIFrame"), 2);
    st.view.firstFrame[1]();  // either channel's first picture passes the video test
    EXPECT_EQ(st.Lines("测试通过"), 1);
    st.view.firstFrame[0]();
    EXPECT_EQ(st.Lines("测试通过"), 1);
}

TEST(Sequencer, LoginEventsAreJudgedByTheHandlerNotTheRelay) {
    Station st;
    st.SelectCamera();
    st.seq.StartStopTest();
    const int h = st.dev()->handle;
    st.sdk.EmitStatus(h + 7, 4, "");  // another session's acceptance
    st.sched.runPosted();
    EXPECT_EQ(st.dev()->loggedIn, 0);
    EXPECT_TRUE(st.view.videoStartsMade.empty());
    st.LoginEvent(4);
    st.LoginEvent(4);  // a second confirmation of the same session starts nothing more
    EXPECT_EQ(st.dev()->loggedIn, 1);
    EXPECT_EQ(st.view.videoStartsMade.size(), 1u);
    EXPECT_EQ(st.Lines("成功"), 1);
}

TEST(Sequencer, ItemsPlayAfterTheFactoryBannerAndNoItemsGoStraightToTheReport) {
    struct Case {
        const char* name;
        std::vector<_TEST_ITEM> items;
        testing::Journal want;
    } cases[] = {
        {"no items", {}, {"authorise", "phase1", "phase2", "phase3", "report 1"}},
        {"two items", {{10, 2}, {4, 3}},
         {"authorise", "phase1", "phase2", "phase3", "item 10", "item end 0", "item 4", "item end 1",
          "items done", "report 1"}},
    };
    for (const auto& c : cases) {
        Station st;
        st.config.items = c.items;
        st.config.uploadServer = 1;
        st.StartLoggedIn();
        st.Capabilities();
        st.sched.advance(10000);
        EXPECT_EQ(st.journal, c.want) << c.name;
        EXPECT_EQ(st.Lines("开始测试自动测试选项"), c.items.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(st.Lines(kEndLine), 1) << c.name;
    }
}

TEST(Sequencer, ACameraThatReportsDeviceReportIsBoundAndReported) {
    Station st;
    st.config.uploadServer = 1;
    st.StartLoggedIn();
    st.Capabilities("device_report");
    EXPECT_EQ(st.journal.back(), "bind+report 1");
}

TEST(Sequencer, ASecondCapabilitySetAfterAnUploadOrDuringARebootIsIgnored) {
    struct Case {
        const char* name;
        int uploadKind;
        bool awaitingReboot;
        size_t wantPhases;
    } cases[] = {
        {"no upload: the set starts the phases again", kUploadNothing, false, 8},
        {"after the custom configuration upload", kUploadCustomConfig, false, 4},
        {"after the firmware upload", kUploadFirmware, false, 4},
        {"while the camera reboots", kUploadNothing, true, 4},
    };
    for (const auto& c : cases) {
        Station st;
        st.StartLoggedIn();
        st.Capabilities("ptz_control");
        ASSERT_EQ(st.journal.size(), 4u) << c.name;
        st.seq.State().uploadKind = c.uploadKind;
        st.seq.State().awaitingReboot = c.awaitingReboot;
        st.Capabilities("mobile_net");
        EXPECT_EQ(st.journal.size(), c.wantPhases) << c.name;
        EXPECT_EQ(st.dev()->caps.mobile_net, c.wantPhases == 8 ? 1 : 0) << c.name;
    }
}

TEST(Sequencer, AFailedLoginReleasesAfterFiveSecondsAndTheRunGoesOn) {
    Station st;
    st.SelectCamera();
    st.seq.StartStopTest();
    st.LoginEvent(5);
    EXPECT_TRUE(st.HasLine({"设备登录", "失败", InfoKind::Fail}));
    EXPECT_TRUE(st.HasLine({"*******5S后重新开始测试********", "", InfoKind::Plain}));
    st.sched.advance(4999);
    EXPECT_TRUE(st.dev());
    st.sched.advance(1);
    EXPECT_FALSE(st.dev());
    EXPECT_EQ(st.moments, (std::vector<std::string>{"record ERROR", "released"}));
    ASSERT_EQ(st.records.size(), 1u);
    EXPECT_EQ(st.records[0].firstFailure->phase, "login");
    EXPECT_EQ(ExitCodeFor(st.records[0]), 3);
    EXPECT_TRUE(st.seq.Running());                             // the button still reads "停止测试"
    EXPECT_EQ(st.view.runningShown, std::vector<bool>{true});
    EXPECT_TRUE(st.view.lines.empty());                        // the list was emptied
    EXPECT_EQ(st.sdk.count("Logout"), 1);
    st.sched.advance(50);  // discovery starts again 50 ms after the release
    EXPECT_TRUE(st.disc.searching());
}

const InfoLine kWrongAccountLine{"设备登录", "失败账号密码错误，请停止测试，并填入正确的默认账号信息", InfoKind::Fail};

// Manual mode: the operator must correct the default account, so the run stops; the reason stays
// on the list until the next start.
TEST(Sequencer, AWrongPasswordStopsTheTestAndKeepsTheReasonOnTheList) {
    Station st;
    st.SelectCamera();
    st.seq.StartStopTest();
    st.LoginEvent(31);
    EXPECT_FALSE(st.seq.Running());
    EXPECT_EQ(st.view.runningShown, (std::vector<bool>{true, false}));
    EXPECT_EQ(st.moments, (std::vector<std::string>{"record ERROR", "stopped"}));
    EXPECT_FALSE(st.dev());
    EXPECT_EQ(st.view.clears, 1);  // at the start only
    ASSERT_FALSE(st.view.lines.empty());
    EXPECT_EQ(st.view.lines.back(), kWrongAccountLine);
    ASSERT_EQ(st.records.size(), 1u);
    EXPECT_EQ(ExitCodeFor(st.records[0]), 3);
    EXPECT_FALSE(st.records[0].lost);
    // The next start begins with an empty list.
    st.SelectCamera();
    st.seq.StartStopTest();
    EXPECT_EQ(st.view.clears, 2);
    EXPECT_FALSE(st.HasLine(kWrongAccountLine));
}

// Auto-video: one camera with the wrong password must not stop the line. Its run ends with the
// reason on the list, it is let go once unplugged, and the next camera is tested.
TEST(Sequencer, AutoVideoAWrongPasswordEndsThatCameraAndTheLineGoesOn) {
    Station st(true);
    st.seq.StartStopTest();
    st.sched.advance(100);
    ASSERT_TRUE(st.dev());
    st.net.answering.insert("192.168.1.201");
    st.LoginEvent(31);
    EXPECT_TRUE(st.seq.Running());
    EXPECT_EQ(st.view.runningShown, std::vector<bool>{true});
    EXPECT_TRUE(st.HasLine(kWrongAccountLine));
    EXPECT_EQ(st.view.clears, 1);
    st.sched.advance(1000);
    EXPECT_EQ(st.Lines(kEndLine), 1);
    ASSERT_EQ(st.records.size(), 1u);
    EXPECT_EQ(st.records[0].outcome, Outcome::Error);
    ASSERT_TRUE(st.records[0].firstFailure);
    EXPECT_EQ(st.records[0].firstFailure->text, kWrongAccountLine.title + " " + kWrongAccountLine.text);
    // Still plugged: held with its reason on the list (picking it up again would only repeat it).
    st.sched.advance(5000);
    EXPECT_TRUE(st.dev());
    EXPECT_TRUE(st.HasLine(kWrongAccountLine));
    EXPECT_EQ(st.sdk.count("Login"), 1);
    // Unplugged: released, and the next camera is taken.
    st.net.answering.clear();
    st.sdk.searchList = {{FakeCameraSdk::MakeRecord("SN2", "192.168.1.201")}};
    st.sched.advance(200);
    EXPECT_EQ(st.moments, (std::vector<std::string>{"record ERROR", "released"}));
    st.sched.advance(1100);
    ASSERT_TRUE(st.dev());
    EXPECT_EQ(st.dev()->serial, "SN2");
    EXPECT_EQ(st.sdk.count("Login"), 2);
    st.LoginEvent(4);
    EXPECT_TRUE(st.HasLine({"设备登录", "成功", InfoKind::Plain}));
}

// A camera whose connection ends in the middle of its run (unplugged): a counted failure, its
// run goes no further (no report, no label, no item), answers still on their way are dropped,
// the record says it was lost, and it is released after 5 s.
TEST(Sequencer, ACameraLostMidRunIsACountedFailureWithNoReportAndNoLabel) {
    struct Case {
        const char* name;
        std::function<void(Station&)> reach;
    } cases[] = {
        {"during an item", [](Station& st) {
             st.config.items = {{kItemWhiteLed, 3}};
             st.StartLoggedIn();
             st.Capabilities();
             st.sched.advance(1000);
         }},
        {"while the label prints", [](Station& st) {
             st.steps.label->answer = false;
             st.StartLoggedIn();
             st.Capabilities();
             ASSERT_TRUE(st.steps.label->pending);
         }},
        {"waiting for the cloud ID", [](Station& st) {
             st.steps.report->waitForCloudId = true;
             st.StartLoggedIn();
             st.Capabilities();
             st.sched.advance(2000);
         }},
    };
    for (const auto& c : cases) {
        Station st;
        st.config.uploadServer = 1;
        st.config.enableAutoPrint = 1;
        st.dealer.account = "d";
        st.dealer.accessToken = "t";
        c.reach(st);
        const testing::Journal before = st.journal;
        st.LoginEvent(5);
        EXPECT_TRUE(st.HasLine({"设备登录", "失败", InfoKind::Fail})) << c.name;
        EXPECT_EQ(st.seq.State().failCount, 1) << c.name;
        if (st.steps.label->pending) st.steps.label->pending({});  // the printer answers late
        st.sched.advance(4999);
        EXPECT_EQ(st.journal, before) << c.name;  // nothing more of the run
        EXPECT_EQ(st.Lines("打印完成"), 0) << c.name;
        EXPECT_EQ(st.Lines(kEndLine), 0) << c.name;
        EXPECT_TRUE(st.moments.empty()) << c.name;
        st.sched.advance(1);
        EXPECT_FALSE(st.dev()) << c.name;
        ASSERT_EQ(st.records.size(), 1u) << c.name;
        const RunRecord& r = st.records[0];
        EXPECT_TRUE(r.lost) << c.name;
        EXPECT_EQ(r.outcome, Outcome::Error) << c.name;
        EXPECT_EQ(ExitCodeFor(r), 3) << c.name;
        ASSERT_EQ(r.countedFailures.size(), 1u) << c.name;
        EXPECT_EQ(r.countedFailures[0].text, "设备登录 失败") << c.name;
        EXPECT_EQ(r.countedFailures[0].phase, "login") << c.name;
        EXPECT_NE(r.label.state, "printed") << c.name;
        EXPECT_TRUE(st.seq.Running()) << c.name;
        st.sched.advance(60000);
        EXPECT_EQ(st.journal, before) << c.name;
    }
}

// A login refused before it was accepted is not a lost camera: released after 5 s as before,
// not counted.
TEST(Sequencer, ALoginThatFailsIsNotALostCamera) {
    Station st;
    st.SelectCamera();
    st.seq.StartStopTest();
    st.LoginEvent(5);
    EXPECT_EQ(st.seq.State().failCount, 0);
    st.sched.advance(5000);
    ASSERT_EQ(st.records.size(), 1u);
    EXPECT_FALSE(st.records[0].lost);
    EXPECT_TRUE(st.records[0].countedFailures.empty());
}

TEST(Sequencer, ACloudIdThatNeverArrivesIsCheckedSeventeenTimes) {
    Station st;
    st.steps.report->waitForCloudId = true;
    st.StartLoggedIn();
    st.Capabilities();
    EXPECT_EQ(st.journal, testing::Journal{"authorise"});
    st.sched.advance(16000);
    EXPECT_EQ(st.Lines("长时间未获取到P2PID"), 0);
    EXPECT_EQ(st.journal.size(), 1u);
    st.sched.advance(1000);  // the 17th check
    EXPECT_TRUE(st.HasLine({"云ID", "长时间未获取到P2PID，请检查设备", InfoKind::Fail}));
    EXPECT_EQ(st.seq.State().failCount, 1);
    EXPECT_EQ(st.journal[1], "phase1");
    EXPECT_FALSE(st.sched.isRunning(10017));
}

TEST(Sequencer, ACloudIdThatArrivesContinuesByWaitPurposeAndSubmitsWhenLicensing) {
    struct Case {
        int purpose;
        bool licensing;
        testing::Journal want;
    } cases[] = {
        // The submission follows the continuation at once; the posted phase runs after it.
        {kWaitPhase0OrReport, true, {"authorise", "submit", "phase1", "phase2", "phase3", "report 1"}},
        {kWaitPhase0OrReport, false, {"authorise", "phase1", "phase2", "phase3", "report 1"}},
        {kWaitReportOrPrint, false, {"authorise", "report 1"}},
        {kWaitPrint, false, {"authorise"}},  // print again: printing is off, so straight on
    };
    for (const auto& c : cases) {
        Station st;
        st.config.uploadServer = 1;
        st.config.enableP2p = st.config.enableAutoLicense = c.licensing ? 1 : 0;
        st.steps.report->waitForCloudId = true;
        st.StartLoggedIn();
        st.Capabilities();
        st.seq.State().waitPurpose = c.purpose;
        st.sched.advance(3000);
        st.dev()->cloudId = "CLOUD1";
        st.sched.advance(1000);
        EXPECT_EQ(st.view.values[ValueBox::CloudId], "CLOUD1") << c.purpose;
        EXPECT_EQ(st.journal, c.want) << c.purpose;
        EXPECT_FALSE(st.sched.isRunning(10017));
    }
}

TEST(Sequencer, ACloudIdMissingAtReportTimeIsLoggedUnderTheLoadedTemplate) {
    Station st;
    st.StartLoggedIn();
    st.seq.State().waitPurpose = kWaitReportOrPrint;
    st.seq.State().cloudIdCountdown = 15;
    st.seq.StartTimer(Timer::CloudIdWait, 1000);
    st.sched.advance(17000);
    EXPECT_TRUE(st.HasLine({"上传系统", "失败设备云ID为空", InfoKind::Fail}));
    EXPECT_EQ(st.seq.State().failCount, 1);
    // One current template name: the log files the record under the name the run loaded.
    EXPECT_NE(st.log.folder().find("/CamA/"), std::string::npos) << st.log.folder();
    const std::string day = st.log.folder();
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(day)) text += st.dir.Get(e.path().string().substr(st.dir.path().size() + 1));
    EXPECT_NE(text.find("SN1"), std::string::npos);
    EXPECT_NE(text.find("[000000001]"), std::string::npos);
}

TEST(Sequencer, PrintStageDecidesByFailuresDealerAndSimNumber) {
    struct Case {
        const char* name;
        int devType;
        const char* caps;
        int failsBefore;
        bool dealer, noLoginNoPrint;
        LabelPrintResult print;
        std::vector<InfoLine> wantLines;  // the print stage's lines
        int wantBoxes;
        int wantPrints;
        const char* wantReason;  // the record's label.reason
    } cases[] = {
        {"one failed check: no label, plain line and a warning box", 0, "", 1, true, false, {},
         {{"打印标签", "存在失败的测试项目，请手动测试验证完成后，手动打印标签", InfoKind::Plain}}, 1, 0, "checks_failed"},
        {"no dealer and the box ticked: fail line and box", 0, "", 0, false, true, {},
         {{"打印标签", "测试工具未登录无法自动打印标签，请手动打印标签", InfoKind::Fail}}, 1, 0, "not_logged_in"},
        {"printed", 0, "", 0, true, true, {},
         {{"打印标签", "开始打印", InfoKind::Plain}, {"打印标签", "打印完成", InfoKind::Pass}}, 0, 1, "printed"},
        {"the printer failed", 0, "", 0, false, false, {-2, LabelReason::PrinterPaused}, {{"打印标签", "开始打印", InfoKind::Plain}}, 0, 1, "printer_paused"},
        {"4G camera without its module", 2, "", 0, true, false, {},
         {{"打印标签", "未发现能力集，请检查设备4G模块", InfoKind::Fail},
          {"打印标签", "存在失败的测试项目，请手动测试验证完成后，手动打印标签", InfoKind::Plain}}, 1, 0, "checks_failed"},
        {"4G camera without a SIM number", 2, "mobile_net", 0, true, false, {},
         {{"打印标签", "流量卡号为空，请获取到卡号后再手动操作", InfoKind::Fail},
          {"打印标签", "存在失败的测试项目，请手动测试验证完成后，手动打印标签", InfoKind::Plain}}, 1, 0, "checks_failed"},
    };
    for (const auto& c : cases) {
        Station st;
        st.config.enableAutoPrint = 1;
        st.config.devType = c.devType;
        st.seq.SetNoLoginNoPrint(c.noLoginNoPrint);
        if (c.dealer) {
            st.dealer.account = "d";
            st.dealer.accessToken = "t";
        }
        st.steps.label->result = c.print;
        st.StartLoggedIn();
        st.seq.State().failCount = c.failsBefore;
        const size_t before = st.view.lines.size() + 2;  // + the capability and factory banners
        st.Capabilities(c.caps);
        std::vector<InfoLine> got(st.view.lines.begin() + static_cast<long>(std::min(before, st.view.lines.size())),
                                  st.view.lines.end());
        EXPECT_EQ(got, c.wantLines) << c.name;
        EXPECT_EQ(static_cast<int>(st.view.boxes.size()), c.wantBoxes) << c.name;
        EXPECT_EQ(static_cast<int>(st.steps.label->printed.size()), c.wantPrints) << c.name;
        st.sched.advance(1000);
        EXPECT_EQ(st.Lines(kEndLine), 1) << c.name;
        EXPECT_EQ(st.seq.Record().label.reason, c.wantReason) << c.name;
    }
}

TEST(Sequencer, APrintWithoutCloudIdWaitsForItThenFailsWithoutCounting) {
    Station st;
    st.config.enableAutoPrint = 1;
    st.steps.label->result = {-1, LabelReason::NoCloudId};
    st.StartLoggedIn();
    st.Capabilities();
    EXPECT_TRUE(st.HasLine({"打印标签", "设备云ID为空，等待获取ID", InfoKind::Fail}));
    EXPECT_TRUE(st.sched.isRunning(10017));
    // Its countdown ends where the wait does: still waiting a moment before, over at it.
    const int64_t began = st.sched.now();
    EXPECT_EQ(st.seq.State().timedWait.what, TimedWaitFor::CloudId);
    EXPECT_EQ(st.seq.State().timedWait.deadline, began + 17000);
    st.sched.advance(16999);
    EXPECT_FALSE(st.HasLine({"打印标签", "失败设备云ID为空", InfoKind::Fail}));
    EXPECT_EQ(st.seq.State().timedWait.what, TimedWaitFor::CloudId);
    st.sched.advance(1);
    EXPECT_TRUE(st.HasLine({"打印标签", "失败设备云ID为空", InfoKind::Fail}));
    EXPECT_EQ(st.seq.State().timedWait.what, TimedWaitFor::Nothing);
    EXPECT_EQ(st.seq.State().failCount, 0);
    st.sched.advance(1000);
    EXPECT_EQ(st.Lines(kEndLine), 1);
    EXPECT_EQ(st.seq.Record().label.reason, "no_cloud_id");
}

TEST(Sequencer, ALabelAnswerAfterAStopIsDropped) {
    Station st;
    st.config.enableAutoPrint = 1;
    st.steps.label->answer = false;
    st.StartLoggedIn();
    st.Capabilities();
    ASSERT_TRUE(st.steps.label->pending);
    st.seq.StartStopTest();  // stop
    st.steps.label->pending({});
    st.sched.advance(5000);
    EXPECT_EQ(st.Lines("打印完成"), 0);
    EXPECT_EQ(st.seq.Record().label.reason, "not_reached");
    EXPECT_TRUE(st.RunTimers().empty());
}

TEST(Sequencer, TheWifiAndSimWaitsHoldThePrintUntilTheQueryEnds) {
    // WiFi camera: the print stage waits while the WiFi query runs, then prints.
    {
        Station st;
        st.config.devType = 1;
        st.config.enableAutoPrint = 1;
        st.dealer.account = "d";
        st.dealer.accessToken = "t";
        st.steps.factory->phase2 = [&] {
            st.seq.State().netQueryPending = true;
            st.seq.PhaseDone(Phase::StatusChecks);
        };
        st.StartLoggedIn();
        st.Capabilities();
        EXPECT_TRUE(st.HasLine({"WIFI测试", "还在获取WIFI信息请等待", InfoKind::Pass}));
        st.sched.advance(5000);
        EXPECT_TRUE(st.steps.label->printed.empty());
        st.seq.State().netInfoReceived = true;
        st.sched.advance(1000);
        EXPECT_EQ(st.steps.label->printed.size(), 1u);
        EXPECT_FALSE(st.sched.isRunning(10018));
    }
    // 4G camera whose SIM query ends without a number: one counted failure, no label.
    {
        Station st;
        st.config.devType = 2;
        st.config.enableAutoPrint = 1;
        st.steps.factory->phase2 = [&] {
            st.seq.State().netQueryPending = true;
            st.seq.State().netCheck = NetCheck::Mobile;
            st.seq.PhaseDone(Phase::StatusChecks);
        };
        st.StartLoggedIn();
        st.Capabilities("mobile_net");
        EXPECT_TRUE(st.HasLine({"打印标签", "流量卡号为空，等待获取流量卡号", InfoKind::Pass}));
        st.sched.advance(3000);
        st.seq.State().netInfoReceived = true;
        st.sched.advance(1000);
        EXPECT_TRUE(st.HasLine({"打印标签", "失败流量卡号为空", InfoKind::Fail}));
        EXPECT_EQ(st.seq.State().failCount, 1);
        EXPECT_TRUE(st.steps.label->printed.empty());
    }
    // The report's SIM wait with a number: the report is made again with its mode.
    {
        Station st;
        st.StartLoggedIn();
        st.dev()->mobileStatus.ICCID = "8986";
        st.seq.State().waitPurpose = kWaitPhase0OrReport;
        st.seq.State().reportArg = 1;
        st.seq.StartTimer(Timer::SimNumberWait, 1000);
        st.sched.advance(1000);
        EXPECT_EQ(st.journal, testing::Journal{"report 1"});
    }
}

TEST(Sequencer, StopDuringALampItemLetsThePendingItemEndOnceAndNothingFollows) {
    Station st;
    st.config.items = {{kItemWhiteLed, 5}, {kItemIrLamp, 5}};
    st.StartLoggedIn();
    st.Capabilities();
    ASSERT_EQ(st.journal.back(), "item 10");
    st.sched.advance(2000);
    st.seq.StartStopTest();
    EXPECT_TRUE(st.sched.isRunning(10021));
    st.sched.advance(3000);
    EXPECT_EQ(st.journal.back(), "item end 0");
    EXPECT_EQ(std::count(st.journal.begin(), st.journal.end(), "item 11"), 0);
    st.sched.advance(60000);
    EXPECT_TRUE(st.RunTimers().empty());
}

// After a stop from any state no timer of the run is left (discovery's own belong to the list).
TEST(Sequencer, AStopFromEveryStateLeavesNoTimerOfTheRun) {
    struct Case {
        const char* name;
        std::function<void(Station&)> reach;
    } cases[] = {
        {"logging in", [](Station& st) { st.SelectCamera(); st.seq.StartStopTest(); }},
        {"video wait", [](Station& st) { st.SelectCamera(); st.seq.StartStopTest(); st.LoginEvent(4); st.sched.advance(3000); }},
        {"cloud-ID wait", [](Station& st) { st.steps.report->waitForCloudId = true; st.StartLoggedIn(); st.Capabilities(); st.sched.advance(2000); }},
        {"item", [](Station& st) { st.config.items = {{kItemPtzUp, 9}}; st.StartLoggedIn(); st.Capabilities(); }},
        {"end line pending", [](Station& st) { st.StartLoggedIn(); st.Capabilities(); }},
        {"release pending", [](Station& st) { st.SelectCamera(); st.seq.StartStopTest(); st.LoginEvent(5); st.sched.advance(100); }},
        {"released, discovery about to restart", [](Station& st) { st.SelectCamera(); st.seq.StartStopTest(); st.LoginEvent(5); st.sched.advance(5000); }},
        {"ended", [](Station& st) { st.StartLoggedIn(); st.Capabilities(); st.sched.advance(2000); }},
    };
    for (const auto& c : cases) {
        Station st;
        c.reach(st);
        ASSERT_TRUE(st.seq.Running()) << c.name;
        st.seq.StartStopTest();
        EXPECT_FALSE(st.seq.Running()) << c.name;
        st.sched.advance(10000);  // a pending item ends once
        EXPECT_TRUE(st.RunTimers().empty()) << c.name << " " << (st.RunTimers().empty() ? 0 : st.RunTimers()[0]);
        EXPECT_EQ(st.seq.State().failCount, 0) << c.name;
        EXPECT_FALSE(st.dev()) << c.name;
        // Manual mode: the list is searched again.
        EXPECT_TRUE(st.disc.searching()) << c.name;
        EXPECT_EQ(st.view.listButtons.back(), true) << c.name;
    }
}

// The camera's answer to the address change comes back as a factory event through the relay:
// the station must hand it to discovery, or a camera of another subnet is never logged in.
TEST(Sequencer, AutoVideoMovesACameraOfAnotherSubnetAndLogsItInOnItsAnswer) {
    Station st(true);
    st.sdk.searchList = {{FakeCameraSdk::MakeRecord("SN1", "10.9.9.9")}};
    st.seq.StartStopTest();
    st.sched.advance(300);  // pickup, address change, the camera's confirmation (event 20)
    EXPECT_EQ(st.sdk.count("ModifyIPC"), 1);
    ASSERT_TRUE(st.dev());
    EXPECT_EQ(st.dev()->serial, "SN1");
    EXPECT_EQ(st.dev()->ip, "192.168.1.201");
    EXPECT_EQ(st.sdk.count("Login"), 1);
}

TEST(Sequencer, AutoVideoTakesACameraTestsItAndReleasesItWhenItIsUnplugged) {
    Station st(true);
    st.seq.StartStopTest();
    EXPECT_TRUE(st.disc.searching());
    EXPECT_EQ(st.sdk.count("Login"), 0);
    st.sched.advance(100);  // discovery start (50 ms) and its first collection pass
    ASSERT_TRUE(st.dev());
    EXPECT_EQ(st.dev()->serial, "SN1");
    EXPECT_TRUE(st.HasLine({"序列号:", "SN1", InfoKind::Plain}));
    st.LoginEvent(4);
    st.view.firstFrame.at(0)();
    st.Capabilities();
    st.net.answering.insert("192.168.1.201");
    st.sched.advance(1000);
    EXPECT_EQ(st.Lines(kEndLine), 1);
    EXPECT_TRUE(st.sched.isRunning(10007));
    st.sched.advance(500);
    EXPECT_TRUE(st.dev());  // still answering

    // Unplugged: the next probe gets no answer, the release follows 50 ms later, and discovery
    // starts again another 50 ms after that.
    st.net.answering.clear();
    st.sdk.searchList.clear();
    const int64_t probe_at = st.sched.now() + 50;
    st.sched.advance(50);
    EXPECT_TRUE(st.dev());
    EXPECT_FALSE(st.sched.isRunning(10007));
    EXPECT_TRUE(st.disc.searching());  // auto-video: discovery runs through the test
    st.sched.advance(50);
    EXPECT_FALSE(st.dev());
    EXPECT_EQ(st.sched.now(), probe_at + 50);
    EXPECT_FALSE(st.disc.searching());
    st.sched.advance(50);
    EXPECT_TRUE(st.disc.searching());
    EXPECT_TRUE(st.seq.Running());

    // The next camera is taken and tested.
    st.sdk.searchList = {{FakeCameraSdk::MakeRecord("SN2", "192.168.1.201")}};
    st.sched.advance(1100);
    ASSERT_TRUE(st.dev());
    EXPECT_EQ(st.dev()->serial, "SN2");

    // Stop in auto-video mode: discovery stops too.
    st.seq.StartStopTest();
    EXPECT_FALSE(st.disc.searching());
    EXPECT_TRUE(st.RunTimers().empty());
}

TEST(Sequencer, EventsReachTheStepsThatClaimThemAndTalkIsOpenedAndClosed) {
    Station st;
    st.StartLoggedIn();
    const int h = st.dev()->handle;
    st.sdk.EmitAux(h, 1103, "<ptz/>");
    st.sdk.EmitStatus(h, 54, "40");
    st.sdk.EmitFactory(12, 1, 2);
    st.sdk.EmitStatus(h, 6, "");
    st.sdk.EmitStatus(h, 36, "");
    st.sched.runPosted();
    EXPECT_EQ(st.steps.factory->answers, std::vector<std::string>{"1103:<ptz/>"});
    EXPECT_EQ(st.steps.firmware->statuses, std::vector<std::string>{"54:40"});
    EXPECT_EQ(st.steps.factory->factoryEvents, std::vector<std::string>{"12/1/2"});
    EXPECT_EQ(st.sdk.count("AddTalk"), 1);
    EXPECT_EQ(st.sdk.count("StopVoiceCom"), 1);
    EXPECT_EQ(st.sdk.count("StopTalk"), 1);
}

TEST(Sequencer, ATimerNobodyOwnsIsKilledAndLinesNeedARunningTest) {
    Station st;
    st.sched.start(10008, 1000);  // nothing claims it
    st.sched.advance(1000);
    EXPECT_FALSE(st.sched.isRunning(10008));
    st.seq.AddTestInfo("t", "x", InfoKind::Plain);
    EXPECT_TRUE(st.view.lines.empty());
}

TEST(Sequencer, APhasePostedByAStoppedRunIsDropped) {
    Station st;
    st.StartLoggedIn();
    st.seq.PhaseDone(Phase::CloudId);
    st.seq.StartStopTest();
    st.SelectCamera();
    st.seq.StartStopTest();  // a new run before the old phase is delivered
    st.sched.runPosted();
    EXPECT_TRUE(st.journal.empty());
}

TEST(Sequencer, DiscoveryReadsTheRunState) {
    Station st;
    st.config.wifi_ssid = "line-ap";
    st.config.wifi_pass = "line-secret";
    EXPECT_EQ(st.seq.WifiSsid(), "line-ap");
    EXPECT_EQ(st.seq.WifiPass(), "line-secret");
    st.StartLoggedIn();
    st.seq.State().awaitingReboot = true;
    EXPECT_TRUE(st.seq.AwaitingReboot());
    st.seq.PostUpgradeCheck("V2");
    EXPECT_EQ(st.journal, testing::Journal{"upgrade-check V2"});
}


// A results store that cannot keep anything (a full disk).
class RefusingSink final : public ResultSink {
public:
    bool Write(const RunRecord&) override {
        ++writes;
        return false;
    }
    int CountRuns(const std::string&, const std::string&) override { return 2; }
    std::string LastError() const override { return "the run record could not be kept: disk full"; }
    int writes = 0;
};

TEST(Sequencer, ARecordThatCannotBeKeptIsOneFailLineAndTheTestGoesOn) {
    Station st;
    RefusingSink sink;
    st.seq.SetResultSink(&sink);
    st.SelectCamera();
    st.seq.StartStopTest();
    st.LoginEvent(4);
    st.view.firstFrame[0]();
    st.Capabilities();
    st.sched.advance(1000);
    EXPECT_EQ(st.Lines(kEndLine), 1);
    EXPECT_GT(sink.writes, 3);  // tried at every phase, said once
    EXPECT_EQ(st.Lines("无法保存: the run record could not be kept: disk full"), 1);
    EXPECT_EQ(st.seq.State().failCount, 0);  // the camera is not failed for the station's disk
    ASSERT_EQ(st.records.size(), 1u);
    EXPECT_EQ(st.records[0].attempt, 3);  // two earlier runs of this serial and template
    EXPECT_EQ(ExitCodeFor(st.records[0]), 5);
    st.seq.StartStopTest();
}

}  // namespace
}  // namespace velmora
