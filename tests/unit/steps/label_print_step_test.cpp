// The label print step: the station's checks and lines around a print, with a scripted output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "run/label_print_step.h"
#include "step_fixture.h"

namespace velmora {
namespace {

using testing::FakeRun;
using testing::Line;

// Takes the place of the real label output: it keeps what it was given and returns a prepared
// answer. A test changes the answer, the wait or the hook before it prints.
class ScriptedOutput final : public LabelOutput {
public:
    LabelDelivery Deliver(const TipsConfig& layout, const LabelDeviceValues& values, const std::string& app_link,
                          const LabelKeepWaiting& keep_waiting) override {
        ++calls;
        // Runs before the answer is returned, while the print still counts as under way.
        if (during) during(keep_waiting);
        lastLayout = layout;
        lastValues = values;
        lastLink = app_link;
        return answer;
    }
    // The step asks for this before delivery to work out a deadline; zero stands for an output
    // that does not wait.
    std::chrono::milliseconds JobWait() const override { return wait; }
    LabelDelivery answer{LabelError::kNone, 1, "label", "", ""};
    std::chrono::milliseconds wait{0};  // how long it would wait for the printer at most
    // Runs inside Deliver, as the printer's wait would: sees what the step passes to end it.
    std::function<void(const LabelKeepWaiting&)> during;
    int calls = 0;
    TipsConfig lastLayout;
    LabelDeviceValues lastValues;
    std::string lastLink;
};

// All four values have an accepted form, so a test that clears or spoils one of them knows which
// check has answered.
const LabelValues kValues{"VLMA-120034-KXRTE", "EF0123456789ABCD", "8986011234567890123", "A1:B2:C3:D4:E5:F6"};

class LabelPrintStepTest : public ::testing::Test {
protected:
    LabelPrintStepTest() : printer(run, output, [this] { return link; }) {}

    // Prints and delivers the answer; nothing before the posted events run. The answer's
    // reason is kept in `reason`.
    std::optional<int> Print(const TipsConfig& layout, const LabelValues& values) {
        // Filled by reference from the callback, which is safe for the local because the posted
        // events run before this function returns.
        std::optional<int> result;
        printer.PrintDeviceLabel(layout, values, [&](const LabelPrintResult& r) {
            result = r.result;
            reason = r.reason;
        });
        EXPECT_FALSE(result.has_value()) << "the answer must come as a posted event";
        run.clock.runPosted();
        return result;
    }
    std::string ReasonName() const { return reason ? LabelReasonName(*reason) : "(none)"; }

    FakeRun run;
    ScriptedOutput output;
    std::string link = "https://app.example/get";
    DeviceLabelPrinter printer;
    std::optional<LabelReason> reason;
};

const std::string kTitle = "打印标签";

TEST_F(LabelPrintStepTest, PrintedLabelPassesTheChecksAndCarriesTheDeviceValues) {
    TipsConfig layout = DefaultLabelLayout("");
    // Differs from the default so that the comparison below shows the caller's layout arriving
    // unchanged.
    layout.row = 2;
    EXPECT_EQ(Print(layout, kValues), 0);
    ASSERT_EQ(output.calls, 1);
    EXPECT_EQ(output.lastLayout, layout);
    EXPECT_EQ(output.lastValues.cloudId, kValues.cloudId);
    EXPECT_EQ(output.lastValues.serial, kValues.serial);
    EXPECT_EQ(output.lastValues.sim, kValues.sim);
    EXPECT_EQ(output.lastValues.mac, kValues.mac);
    EXPECT_EQ(output.lastLink, link);
    EXPECT_EQ(ReasonName(), "printed");
    // One line in all: a good delivery adds nothing to the line written when the checks passed.
    ASSERT_EQ(run.lines.size(), 1u) << run.Dump();
    EXPECT_TRUE(run.HasLine(kTitle, "成功", InfoKind::Pass)) << run.Dump();
}

// One refusal. The change spoils a fresh layout or a fresh set of values in a single way. A result
// of -1 is kept for the missing cloud ID, while -2 marks a refusal that has written its own fail
// line.
struct RefusalCase {
    const char* name;
    int devType;
    int mobileNet;
    std::function<void(TipsConfig&, LabelValues&)> change;
    int result;
    std::string line;  // empty: no line at all
    LabelReason reason;
};

TEST_F(LabelPrintStepTest, ChecksRefuseBeforeAnythingIsPrinted) {
    const RefusalCase cases[] = {
        {"fewer than five components", 0, 0,
         [](TipsConfig& l, LabelValues&) { l.components.resize(3); }, -2, "失败打印模板缺少组件，请检查模板文件",
         LabelReason::LayoutIncomplete},
        {"no components at all", 0, 0, [](TipsConfig& l, LabelValues&) { l.components.clear(); }, -2,
         "失败打印模板缺少组件，请检查模板文件", LabelReason::LayoutIncomplete},
        {"QR shown, no cloud ID", 0, 0, [](TipsConfig&, LabelValues& v) { v.cloudId.clear(); }, -1, "",
         LabelReason::NoCloudId},
        {"serial shown but empty", 0, 0, [](TipsConfig&, LabelValues& v) { v.serial.clear(); }, -2,
         "失败,设备SN为空.", LabelReason::NoSerial},
        {"SIM empty on a camera with a modem", 0, 1, [](TipsConfig&, LabelValues& v) { v.sim.clear(); }, -2,
         "失败流量卡号为空，请获取到卡号后再手动操作", LabelReason::NoSim},
        {"SIM empty on a 4G template without a modem", 2, 0, [](TipsConfig&, LabelValues& v) { v.sim.clear(); }, -2,
         "失败4G设备, 未发现能力集，请检查设备4G模块", LabelReason::NoMobileModule},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one run, so its lines and counters must be cleared or an earlier refusal
        // would be counted again.
        run.lines.clear();
        run.state.failCount = 0;
        output.calls = 0;
        run.cfg.devType = c.devType;
        // The same empty SIM number gives two different lines: with a modem reported the number is
        // missing, and with devType 2 and no modem reported the module is.
        run.device->caps.mobile_net = c.mobileNet;
        TipsConfig layout = DefaultLabelLayout("");
        LabelValues values = kValues;
        c.change(layout, values);
        EXPECT_EQ(Print(layout, values), c.result);
        EXPECT_EQ(ReasonName(), LabelReasonName(c.reason));
        EXPECT_EQ(output.calls, 0);
        EXPECT_EQ(run.state.timedWait.what, TimedWaitFor::Nothing) << "nothing was waited for";
        if (c.line.empty()) {
            EXPECT_TRUE(run.lines.empty()) << run.Dump();
            EXPECT_EQ(run.state.failCount, 0) << "the cloud ID is waited for, not failed";
        } else {
            // A label refused is a failed check: the camera leaves without its label.
            EXPECT_EQ(run.state.failCount, 1);
            ASSERT_EQ(run.lines.size(), 1u) << run.Dump();
            EXPECT_TRUE(run.HasLine(kTitle, c.line, InfoKind::Fail)) << run.Dump();
        }
    }
}

// A value out of its form is never printed: one counted fail line per value, shown inert.
TEST_F(LabelPrintStepTest, ValuesOutOfFormAreNotPrinted) {
    run.state.failCount = 0;
    LabelValues values = kValues;
    values.cloudId = "../../x;rm -rf";
    // The escape and bell characters must appear in the line as the visible text \x1b and \x07 and
    // not as control characters. The hex escape ends at the bracket, which is no hex digit.
    values.serial = "SN\x1b]0;owned\x07";
    EXPECT_EQ(Print(DefaultLabelLayout(""), values), -2);
    EXPECT_EQ(ReasonName(), "value_out_of_form");
    EXPECT_EQ(output.calls, 0);
    EXPECT_TRUE(run.HasLine(kTitle, "失败序列号格式不符: \"SN\\x1b]0;owned\\x07\"", InfoKind::Fail)) << run.Dump();
    EXPECT_TRUE(run.HasLine(kTitle, "失败云ID格式不符: \"../../x;rm -rf\"", InfoKind::Fail)) << run.Dump();
    // Checking does not stop at the first bad value: two values give two lines and two counts, but
    // a single result and reason.
    EXPECT_EQ(run.state.failCount, 2);
}

TEST_F(LabelPrintStepTest, EmptySimIsPrintedWhereNoSimIsExpected) {
    struct Case {
        int devType, mobileNet, simShown;
    };
    // An empty SIM number passes with devType 1 even if a modem is reported, with devType 0 when
    // none is, and with devType 2 as long as the SIM component is hidden.
    for (const Case c : {Case{1, 1, 1}, Case{0, 0, 1}, Case{2, 1, 0}}) {
        run.cfg.devType = c.devType;
        run.device->caps.mobile_net = c.mobileNet;
        TipsConfig layout = DefaultLabelLayout("");
        layout.components[kLabelIndexSim].bShow = c.simShown;
        LabelValues values = kValues;
        values.sim.clear();
        EXPECT_EQ(Print(layout, values), 0) << c.devType << "/" << c.mobileNet << "/" << c.simShown;
    }
    EXPECT_EQ(output.calls, 3);
}

TEST_F(LabelPrintStepTest, HiddenQrPrintsACameraWithoutCloudId) {
    TipsConfig layout = DefaultLabelLayout("");
    // The cloud ID is asked for because of the QR component, so hiding the component removes the
    // need for it.
    layout.components[kLabelIndexQr].bShow = 0;
    LabelValues values = kValues;
    values.cloudId.clear();
    EXPECT_EQ(Print(layout, values), 0);
    EXPECT_EQ(output.calls, 1);
}

TEST_F(LabelPrintStepTest, FailedDeliveryGivesItsOwnLineAndNeverSuccess) {
    // One way a delivery can fail. A message from the printer is added at the end of the line, but
    // the reason code stays the same with or without it.
    struct Case {
        LabelError error;
        std::string printerMessage;
        std::string line;
        std::string reason;  // the run record's code
    };
    const Case cases[] = {
        {LabelError::kNoPrinter, "", "失败未找到打印机", "printer_not_found"},
        {LabelError::kPrintServiceDown, "", "失败打印服务未运行", "print_service_down"},
        {LabelError::kPrinterStopped, "", "失败打印机已暂停", "printer_paused"},
        {LabelError::kNotAccepting, "", "失败打印机不接受打印任务", "printer_not_accepting"},
        {LabelError::kJobRefused, "", "失败打印任务被拒绝", "job_refused"},
        {LabelError::kQrFailed, "", "失败生成二维码失败请重试", "qr_failed"},
        {LabelError::kWriteFailed, "", "失败标签文件写入失败", "write_failed"},
        // CUPS took the job, the printer did not finish it: with the printer's own word when it
        // gave one.
        {LabelError::kJobFailed, "", "失败打印机未完成打印任务", "job_failed"},
        {LabelError::kJobFailed, "Media jam", "失败打印机未完成打印任务，打印机提示：Media jam", "job_failed"},
        {LabelError::kJobUnconfirmed, "", "失败打印任务已排队，但打印机未确认完成，请检查打印机", "job_unconfirmed"},
        {LabelError::kJobUnconfirmed, "Waiting for printer", "失败打印任务已排队，但打印机未确认完成，打印机提示：Waiting for printer",
         "job_unconfirmed"},
    };
    for (const auto& [error, message, line, code] : cases) {
        run.lines.clear();
        run.state.failCount = 0;
        // The detail text does not turn up in the expected lines; the printer's message, the last
        // field, does.
        output.answer = LabelDelivery{error, 0, "label", "detail", message};
        EXPECT_EQ(Print(DefaultLabelLayout(""), kValues), -2) << line;
        EXPECT_EQ(ReasonName(), code) << line;
        // Two lines although the print failed: the pass line belongs to the checks and is written
        // before the delivery result is known, then the failure follows.
        ASSERT_EQ(run.lines.size(), 2u) << run.Dump();
        EXPECT_TRUE(run.HasLine(kTitle, "成功", InfoKind::Pass)) << run.Dump();  // the checks passed
        EXPECT_TRUE(run.HasLine(kTitle, line, InfoKind::Fail)) << run.Dump();
        EXPECT_EQ(run.state.failCount, 1) << "a label the printer did not print fails the run: " << line;
    }
}

// The output's wait for the printer goes on while the run does, and ends once the run is
// stopped or released (the station thread tells the worker through posted events).
TEST_F(LabelPrintStepTest, TheWaitForThePrinterEndsWithTheRun) {
    LabelKeepWaiting keep_waiting;
    // Copies the callback out of the delivery so that it can be asked again after the print has
    // ended.
    output.during = [&](const LabelKeepWaiting& k) { keep_waiting = k; };
    std::optional<int> result;
    printer.PrintDeviceLabel(DefaultLabelLayout(""), kValues, [&](const LabelPrintResult& r) { result = r.result; });
    ASSERT_TRUE(keep_waiting) << "a print into a queue must be able to end its wait";
    EXPECT_TRUE(keep_waiting());
    run.clock.runPosted();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(keep_waiting()) << "still the same run";
    // Lets the station side answer the question just asked. The callback returns what it last
    // learned, so a change in the run shows up one round of posted events later.
    run.clock.runPosted();
    EXPECT_TRUE(keep_waiting());

    ++run.state.generation;  // stop or release
    EXPECT_TRUE(keep_waiting()) << "the worker learns it from the station thread, not at once";
    run.clock.runPosted();
    EXPECT_FALSE(keep_waiting());

    // A released camera ends it as well.
    output.during = [&](const LabelKeepWaiting& k) { keep_waiting = k; };
    // A new print is needed here, since the earlier callback belongs to a generation that is
    // already over.
    printer.PrintDeviceLabel(DefaultLabelLayout(""), kValues, [](const LabelPrintResult&) {});
    run.clock.runPosted();
    EXPECT_TRUE(keep_waiting());
    run.state.currentDevice.reset();
    run.clock.runPosted();
    EXPECT_FALSE(keep_waiting());
}

// While the worker waits on the printer, the run state says until when at most: the output's
// wait for each page's job. The answer ends it; an output that does not wait gives no countdown.
TEST_F(LabelPrintStepTest, ThePrintersWaitHasItsDeadlineUntilTheAnswer) {
    struct Case {
        int waitMs;
        int pages;
        TimedWaitFor what;
        int64_t forMs;
    };
    for (const Case& c : {Case{30000, 1, TimedWaitFor::Printer, 30000}, Case{30000, 3, TimedWaitFor::Printer, 90000},
                          Case{0, 2, TimedWaitFor::Nothing, 0}}) {
        SCOPED_TRACE(std::to_string(c.waitMs) + " ms x " + std::to_string(c.pages));
        // Moves the clock off zero, so that a deadline given as a bare duration would not pass for
        // a point in time. In the first case the deadline is 1234 + 30000 = 31234.
        run.clock.advance(1234);
        output.wait = std::chrono::milliseconds(c.waitMs);
        TipsConfig layout = DefaultLabelLayout("");
        // The row value is the number of pages, and each page's job may take the full wait: 30000
        // ms times 3 gives 90000 ms.
        layout.row = c.pages;
        std::optional<LabelPrintResult> answer;
        printer.PrintDeviceLabel(layout, kValues, [&](const LabelPrintResult& r) { answer = r; });
        // Checked before the posted events run, while the answer is still on its way; once it is
        // delivered the countdown must be gone.
        EXPECT_EQ(run.state.timedWait.what, c.what);
        if (c.what != TimedWaitFor::Nothing) {
            EXPECT_EQ(run.state.timedWait.deadline, run.clock.now() + c.forMs);
        }
        run.clock.runPosted();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result, 0);
        EXPECT_EQ(run.state.timedWait.what, TimedWaitFor::Nothing);
    }
}

TEST_F(LabelPrintStepTest, AnswerOfAStoppedRunIsDropped) {
    bool answered = false;
    // A failing answer is used because it would write a fail line if it were still handled after
    // the stop.
    output.answer = LabelDelivery{LabelError::kNoPrinter, 0, "", "", ""};
    printer.PrintDeviceLabel(DefaultLabelLayout(""), kValues, [&](const LabelPrintResult&) { answered = true; });
    ++run.state.generation;  // stop or release while the job ran
    run.clock.runPosted();
    EXPECT_FALSE(answered);
    // Only fail lines are ruled out, because the pass line of the checks may already stand from
    // before the stop.
    for (const Line& l : run.lines) EXPECT_NE(l.kind, InfoKind::Fail) << run.Dump();
}

// ---- the print button ----

class ScriptedPrinter final : public LabelPrinter {
public:
    explicit ScriptedPrinter(Scheduler& clock) : clock_(clock) {}
    void PrintDeviceLabel(const TipsConfig& layout, const LabelValues& values,
                          std::function<void(const LabelPrintResult&)> done) override {
        ++calls;
        lastLayout = layout;
        lastValues = values;
        // The answer is posted and not called directly, like that of the real printer. The result
        // is copied at the time of the call, so changing it later does not affect an answer
        // already on its way.
        clock_.post([done, r = result] { done(r); });
    }
    LabelPrintResult result;
    int calls = 0;
    TipsConfig lastLayout;
    LabelValues lastValues;

private:
    Scheduler& clock_;
};

class PrintButtonTest : public ::testing::Test {
protected:
    // Writes a real layout file, because the button reads its layout from the path in
    // printFormwork. This is done here and not in a constructor since a fatal assertion needs a
    // function that returns void.
    void SetUp() override {
        dir = std::string(VELMORA_BINARY_DIR) + "/print-button-test";
        std::filesystem::create_directories(dir);
        run.cfg.printFormwork = dir + "/Cam_printFrom.xml";
        layout = DefaultLabelLayout("");
        layout.num = 2;
        ASSERT_TRUE(SaveLabelLayout(layout, run.cfg.printFormwork));
        run.device->cloudId = "VLMA-1";
        run.device->mac = "A1:B2:C3:D4:E5:F6";
        run.device->mobileStatus.ICCID = "8986000000000000001";
    }
    // Runs the posted answer too, so the result line is there when this returns.
    void Press() {
        PrintLabelButton(run, printer, *run.device);
        run.clock.runPosted();
    }

    FakeRun run;
    ScriptedPrinter printer{run.clock};
    std::string dir;
    TipsConfig layout;
};

TEST_F(PrintButtonTest, PrintsTheTemplatesLayoutWithTheDevicesValues) {
    Press();
    ASSERT_EQ(printer.calls, 1);
    EXPECT_EQ(printer.lastLayout.num, 2);  // read from the template's layout file
    EXPECT_EQ(printer.lastValues.cloudId, "VLMA-1");
    // Not set by this fixture; it is the serial number of the FakeRun device.
    EXPECT_EQ(printer.lastValues.serial, "SN1");
    EXPECT_EQ(printer.lastValues.sim, "8986000000000000001");
    EXPECT_EQ(printer.lastValues.mac, "A1:B2:C3:D4:E5:F6");
    ASSERT_EQ(run.lines.size(), 2u) << run.Dump();
    EXPECT_EQ(run.lines[0].text, "开始打印");
    EXPECT_EQ(run.lines[1].text, "打印完成");
    EXPECT_EQ(run.lines[1].kind, InfoKind::Pass);

    // A dual-SIM list is the first SIM field.
    run.device->mobileStatus.IccidList = "8986000000000000002,8986000000000000003";
    Press();
    EXPECT_EQ(printer.lastValues.sim, "8986000000000000002,8986000000000000003");
}

// The button adds its own line for -1, since the print writes none for a missing cloud ID. For -2
// it stays silent so that the failure is not reported twice.
TEST_F(PrintButtonTest, ResultLines) {
    printer.result = {-1, LabelReason::NoCloudId};
    Press();
    EXPECT_TRUE(run.HasLine(kTitle, "失败设备云ID为空，请检查设备", InfoKind::Fail)) << run.Dump();
    run.lines.clear();
    printer.result = {-2, LabelReason::JobFailed};  // its line was written by the print itself
    Press();
    ASSERT_EQ(run.lines.size(), 1u) << run.Dump();
    EXPECT_EQ(run.lines[0].text, "开始打印");
}

TEST_F(PrintButtonTest, MissingSimNumberRefusesBeforePrinting) {
    // The list of SIM numbers is empty as well here, so no number is left to fall back on.
    run.device->mobileStatus.ICCID.clear();
    struct Case {
        int devType, mobileNet;
        std::string line;  // empty: printed
    };
    for (const Case& c : {Case{0, 1, "失败流量卡号为空，请获取到卡号后再手动操作"}, Case{2, 1, "失败流量卡号为空，请获取到卡号后再手动操作"},
                          Case{2, 0, "失败未发现能力集，请检查设备4G模块"}, Case{0, 0, ""}, Case{1, 1, ""}}) {
        run.lines.clear();
        printer.calls = 0;
        // With no number, a modem on devType 0 or 2 asks for the number, and devType 2 without a
        // modem reports the module. The other two combinations print.
        run.cfg.devType = c.devType;
        run.device->caps.mobile_net = c.mobileNet;
        Press();
        if (c.line.empty()) {
            EXPECT_EQ(printer.calls, 1) << c.devType << "/" << c.mobileNet;
        } else {
            EXPECT_EQ(printer.calls, 0) << c.devType << "/" << c.mobileNet;
            // The refusal is the single line, so it comes before the line that announces the start
            // of printing.
            ASSERT_EQ(run.lines.size(), 1u) << run.Dump();
            EXPECT_TRUE(run.HasLine(kTitle, c.line, InfoKind::Fail)) << run.Dump();
        }
    }
    // A hidden SIM component asks for nothing.
    layout.components[kLabelIndexSim].bShow = 0;
    // Saved again because the button takes the layout from the file and would not see a change
    // made in memory. devType 2 without a modem was refused above and now prints.
    ASSERT_TRUE(SaveLabelLayout(layout, run.cfg.printFormwork));
    printer.calls = 0;
    run.cfg.devType = 2;
    run.device->caps.mobile_net = 0;
    Press();
    EXPECT_EQ(printer.calls, 1);
}

}  // namespace
}  // namespace velmora
