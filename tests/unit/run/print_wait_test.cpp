// The run's print stage with the station's label printer while the printer takes its time: the
// worker waits for the job, the station goes on meanwhile (virtual clock), and only a job the
// printer completed gives "打印完成".
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "run/label_print_step.h"
#include "run/run_recorder.h"
#include "label_print_station.h"

namespace velmora {
namespace {

using testing::InfoLine;

const std::string kEndLine = "当前设备测试结束，请进行手动测试或开始下一台测试";
const std::string kPrint = "打印标签";

std::string Dump(const testing::RecordingView& view) {
    std::string out;
    for (const InfoLine& l : view.lines) out += l.title + " | " + l.text + "\n";
    return out;
}

// A printer whose job ends `endsAfterMs` after it was sent, with `answer`. While the worker
// waits, the station's clock runs on (in 250 ms steps, as the output polls); `at` runs station
// actions at given moments of the wait.
class SlowPrinter final : public LabelOutput {
public:
    explicit SlowPrinter(VirtualScheduler& sched) : sched_(sched) {}
    LabelDelivery Deliver(const TipsConfig&, const LabelDeviceValues&, const std::string&,
                          const LabelKeepWaiting& keep_waiting) override {
        for (waitedMs = 0;; waitedMs += 250) {
            if (at) at(waitedMs);
            if (keep_waiting && !keep_waiting()) return {LabelError::kJobUnconfirmed, 0, "label", "the wait was ended", ""};
            if (waitedMs >= endsAfterMs) return answer;
            sched_.advance(250);
        }
    }
    std::chrono::milliseconds JobWait() const override { return std::chrono::milliseconds(30000); }
    LabelDelivery answer{LabelError::kNone, 1, "label", "", ""};
    int endsAfterMs = 0;
    int waitedMs = 0;
    std::function<void(int waited_ms)> at;

private:
    VirtualScheduler& sched_;
};

struct PrintStation : testing::LabelPrintStation {
    SlowPrinter printer{sched};
    PrintStation() { PrintTo(printer); }

    // A run up to the print stage: "开始打印" written, the job with the worker.
    void RunToPrint() {
        RunToLabel("VLMA-120034-KXRTE");
        ASSERT_FALSE(view.firstFrame.empty());
        ASSERT_TRUE(HasLine({kPrint, "开始打印", InfoKind::Plain})) << Dump(view);
    }
    bool HasLine(const InfoLine& l) const { return std::find(view.lines.begin(), view.lines.end(), l) != view.lines.end(); }
};

TEST(PrintWait, OnlyACompletedJobIsPrintedAndTheStationRunsWhileThePrinterWorks) {
    struct Case {
        const char* name;
        int endsAfterMs;
        LabelDelivery answer;
        std::string line;  // the print's last line
        InfoKind kind;
        std::string reason;  // the record's label.reason
    };
    const Case cases[] = {
        {"completed after 3 s", 3000, {LabelError::kNone, 1, "label", "", ""}, "打印完成", InfoKind::Pass, "printed"},
        {"aborted by the printer", 1000, {LabelError::kJobFailed, 0, "label", "job 4 was aborted", "Out of labels"},
         "失败打印机未完成打印任务，打印机提示：Out of labels", InfoKind::Fail, "job_failed"},
        {"still queued when the wait ended", 30000, {LabelError::kJobUnconfirmed, 0, "label", "job 4 is still held", ""},
         "失败打印任务已排队，但打印机未确认完成，请检查打印机", InfoKind::Fail, "job_unconfirmed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintStation st;
        st.printer.endsAfterMs = c.endsAfterMs;
        st.printer.answer = c.answer;
        st.RunToPrint();
        const int64_t sent = st.sched.now();
        // The operator sees the printer's wait counted down: the printer's own limit.
        EXPECT_EQ(st.seq.State().timedWait.what, TimedWaitFor::Printer);
        EXPECT_EQ(st.seq.State().timedWait.deadline, sent + 30000);
        // While the worker waits the station's clock goes on and nothing is claimed printed.
        bool ticked = false;
        st.printer.at = [&](int waited) {
            if (waited == 500) ticked = st.sched.now() == sent + 500;
            EXPECT_EQ(st.Lines("打印完成"), 0);
            EXPECT_EQ(st.seq.State().timedWait.what, TimedWaitFor::Printer);
        };
        ASSERT_TRUE(st.worker->RunNext());
        EXPECT_TRUE(ticked) << "the station's clock stood still while the printer worked";
        EXPECT_EQ(st.printer.waitedMs, c.endsAfterMs);
        st.sched.runPosted();
        EXPECT_EQ(st.seq.State().timedWait.what, TimedWaitFor::Nothing) << "the wait is over with its answer";
        EXPECT_TRUE(st.HasLine({kPrint, c.line, c.kind})) << Dump(st.view);
        EXPECT_EQ(st.Lines("打印完成"), c.kind == InfoKind::Pass ? 1 : 0) << Dump(st.view);
        // A label that did not print is a failed check: the camera leaves without its label.
        const bool printed = c.kind == InfoKind::Pass;
        EXPECT_EQ(st.seq.State().failCount, printed ? 0 : 1);
        st.sched.advance(1000);
        EXPECT_EQ(st.Lines(kEndLine), 1) << Dump(st.view);
        const RunRecord& record = st.seq.Record();
        EXPECT_EQ(record.outcome, printed ? Outcome::Pass : Outcome::Fail);
        EXPECT_EQ(record.label.state, printed ? "printed" : "failed");
        EXPECT_EQ(record.label.reason, c.reason);
        if (!printed) {
            ASSERT_TRUE(record.firstFailure.has_value());
            EXPECT_EQ(record.firstFailure->phase, "label");
            EXPECT_EQ(ExitCodeFor(record), 1);
        }
    }
}

TEST(PrintWait, AStopWhileThePrinterWorksEndsTheWaitAndDropsTheAnswer) {
    PrintStation st;
    st.printer.endsAfterMs = 30000;
    st.RunToPrint();
    st.printer.at = [&](int waited) {
        if (waited == 2000) st.seq.StartStopTest();  // the operator stops the run
    };
    ASSERT_TRUE(st.worker->RunNext());
    // The worker learns of the stop at its next look (the station thread answers in between).
    EXPECT_LE(st.printer.waitedMs, 2500);
    EXPECT_GE(st.printer.waitedMs, 2000);
    st.sched.runPosted();
    EXPECT_EQ(st.seq.State().timedWait.what, TimedWaitFor::Nothing) << "a stopped run waits for nothing";
    st.sched.advance(5000);
    EXPECT_EQ(st.Lines("打印完成"), 0) << Dump(st.view);
    EXPECT_EQ(st.Lines("未确认"), 0) << "a stopped run's print says nothing";
}

}  // namespace
}  // namespace velmora
