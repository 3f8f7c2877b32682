/*
 * Moves a run from phase 0 to its end without any step doing real work. Each handler passes
 * control on through the shared RunContext: it posts the next phase, calls the next finishing
 * stage or ends the test. The steps keep only a reference to that context, so it has to outlive
 * them.
 */
#include "pass_through_steps.h"

#include "scheduler.h"

namespace velmora {

namespace {
void Skipped(RunContext& ctx, const char* what) {
    ctx.AddTestInfo(std::string("[skipped] ") + what, "not built into this station", InfoKind::Plain);
}
}  // namespace

void PassThroughFactoryStep::Phase1() {
    Skipped(ctx_, "factory settings");
    ctx_.PostPhase(2);
}

void PassThroughFactoryStep::Phase2() {
    Skipped(ctx_, "SD/WiFi/4G checks");
    ctx_.PostPhase(3);
}

void PassThroughFirmwareStep::Phase3() { ctx_.PostPhase(4); }

void PassThroughFirmwareStep::CheckAndUpgrade() {
    Skipped(ctx_, "firmware check");
    ctx_.EndTest();
}

void PassThroughFirmwareStep::PostUpgradeCheck(const std::string&) { ctx_.EndTest(); }

void PassThroughItemPlayer::PlayItem(int) {
    Skipped(ctx_, "auto-test items");
    ctx_.State().itemIndex = -1;
    ctx_.Finish(0);
}

void PassThroughReportStep::AuthoriseCurrentDevice() { ctx_.PostPhase(1); }

void PassThroughReportStep::ReportCurrentDevice(int mode) {
    Skipped(ctx_, "factory server report");
    // Only mode 1 moves the run on; with another mode the report writes its line and the run stays
    // where it is.
    if (mode == 1) ctx_.Finish(1);
}

void PassThroughReportStep::BindAndReportCurrentDevice(int mode) { ReportCurrentDevice(mode); }

void PassThroughLabelPrinter::PrintDeviceLabel(const TipsConfig&, const LabelValues&,
                                               std::function<void(int)> done) {
    Skipped(ctx_, "label printing");
    // Posted, so the caller has returned before done runs; -2 makes the sequencer go to Finish(2).
    ctx_.Clock().post([done = std::move(done)] { done(-2); });
}

SequencerSteps MakePassThroughSteps(RunContext& ctx) {
    SequencerSteps s;
    s.factory = std::make_unique<PassThroughFactoryStep>(ctx);
    s.firmware = std::make_unique<PassThroughFirmwareStep>(ctx);
    s.items = std::make_unique<PassThroughItemPlayer>(ctx);
    s.report = std::make_unique<PassThroughReportStep>(ctx);
    s.label = std::make_unique<PassThroughLabelPrinter>(ctx);
    return s;
}

}  // namespace velmora
