// The run recorder on its own: how a run ends decides its outcome, a fail line names the failed
// measurement it reports, and a check still open at the end is an error of that check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_account.h"
#include "device/device_base.h"
#include "results/result_sink.h"
#include "run/run_recorder.h"
#include "support/fake_camera_sdk.h"

namespace velmora {
namespace {

// Keeps every version of the record it is given.
class KeptRecords final : public ResultSink {
public:
    bool Write(const RunRecord& record) override {
        writes.push_back(record);
        return true;
    }
    int CountRuns(const std::string&, const std::string&) override { return 0; }
    std::string LastError() const override { return {}; }
    std::vector<RunRecord> writes;
};

struct Recorder {
    testing::FakeCameraSdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    CDeviceBase device{sdk, accounts};
    KeptRecords sink;
    int64_t clock = 1'000'000;
    RunRecorder recorder{&sink, {"line-1", "1.0"}, [this] { return clock; }};

    Recorder() {
        device.serial = "SN1";
        recorder.Begin(device, false, "TestConfig", "/nonexistent");
    }
    const PhaseRecord* Phase(const std::string& name) const {
        for (const PhaseRecord& p : recorder.Record().phases)
            if (p.name == name) return &p;
        return nullptr;
    }
};

TEST(RunRecorder, HowARunEndsDecidesItsOutcome) {
    using End = RunRecorder::RunEnd;
    const struct {
        const char* name;
        bool endLine;
        bool counted;     // a counted fail line before the end
        bool lost;        // the camera's login was lost
        End how;
        Outcome want;
    } cases[] = {
        {"passed", true, false, false, End::Completed, Outcome::Pass},
        {"a counted failure", true, true, false, End::Completed, Outcome::Fail},
        {"stopped after the end line: judged", true, true, false, End::Stopped, Outcome::Fail},
        {"stopped before the end line", false, false, false, End::Stopped, Outcome::Aborted},
        {"stopped after the camera was lost", false, false, true, End::Stopped, Outcome::Error},
        {"released before the end line", false, true, false, End::Released, Outcome::Error},
        {"released after the end line: judged", true, false, false, End::Released, Outcome::Pass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.recorder.EnterWalked(Phase::CloudId);
        if (c.counted) r.recorder.Line("fail", "云ID", "长时间未获取到P2PID", true);
        if (c.lost) r.recorder.MarkError("the camera's login failed");
        if (c.endLine) r.recorder.EndLine(&r.device);
        r.clock += 2500;
        const RunRecord record = r.recorder.Finish(&r.device, c.how);
        EXPECT_EQ(record.outcome, c.want);
        EXPECT_FALSE(r.recorder.Active());
        EXPECT_EQ(record.cycleMs, 2500);
        EXPECT_EQ(r.sink.writes.back().outcome, c.want);  // the kept version is the final one
        // A failed or broken run says what went wrong first; an aborted one may have nothing.
        if (c.want == Outcome::Fail || c.want == Outcome::Error) {
            EXPECT_TRUE(record.firstFailure);
        }
    }
}

TEST(RunRecorder, AFailLineNamesTheFailedMeasurementOfItsPhase) {
    Recorder r;
    r.recorder.EnterWalked(Phase::StatusChecks);
    r.recorder.BeginBeside(Phase::Sd);
    Measurement mounted;
    mounted.name = "sd.mounted";
    mounted.value = RecordValue::Text("no");
    mounted.outcome = Outcome::Fail;
    r.recorder.SetLinePhase(Phase::Sd);
    r.recorder.Measure(Phase::Sd, mounted);
    r.recorder.Line("fail", "SD卡", "未挂载", false);
    r.recorder.SetLinePhase(std::nullopt);
    r.recorder.EndBeside(Phase::Sd);
    // A fail line of the walk (no measurement) belongs to the walked phase.
    r.recorder.Line("fail", "Wi-FI:", "获取失败", true);
    r.recorder.EndLine(&r.device);
    const RunRecord record = r.recorder.Finish(&r.device, RunRecorder::RunEnd::Completed);

    ASSERT_EQ(record.uncountedFailures.size(), 1u);
    EXPECT_EQ(record.uncountedFailures[0].phase, "sd");
    EXPECT_EQ(record.uncountedFailures[0].measurement, "sd.mounted");
    EXPECT_EQ(record.uncountedFailures[0].text, "SD卡 未挂载");
    ASSERT_EQ(record.countedFailures.size(), 1u);
    EXPECT_EQ(record.countedFailures[0].phase, "status_checks");
    EXPECT_EQ(record.countedFailures[0].measurement, "");
    EXPECT_EQ(record.firstFailure->phase, "status_checks");  // counted failures come first
    EXPECT_EQ(r.Phase("sd")->outcome, Outcome::Fail);
    EXPECT_FALSE(r.Phase("sd")->measurements[0].counted);
    EXPECT_EQ(record.outcome, Outcome::Fail);
}

TEST(RunRecorder, ACheckStillOpenAtTheEndIsAnErrorOfThatCheck) {
    Recorder r;
    r.recorder.EnterWalked(Phase::StatusChecks);
    r.recorder.BeginBeside(Phase::Wifi);
    r.recorder.EnterWalked(Phase::Items);
    r.recorder.EndLine(&r.device);
    EXPECT_TRUE(r.recorder.BesideOpen());
    const RunRecord record = r.recorder.Finish(&r.device, RunRecorder::RunEnd::Released);
    EXPECT_EQ(r.Phase("wifi")->outcome, Outcome::Error);
    EXPECT_EQ(r.Phase("items")->outcome, Outcome::Pass);
    ASSERT_EQ(record.uncountedFailures.size(), 1u);
    EXPECT_EQ(record.uncountedFailures[0].phase, "wifi");
    EXPECT_EQ(record.outcome, Outcome::Pass);  // passed, with a warning
    EXPECT_EQ(ExitCodeFor(record), 5);
}

}  // namespace
}  // namespace velmora
