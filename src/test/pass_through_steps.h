#pragma once
// Stand-ins for steps whose areas this station does not carry yet. Each one does none of its
// step's work: it writes one plain line saying the step was skipped, so nobody takes a skipped
// step for a passed one, and continues the run the way the real step does when it has nothing
// to do. The product wires the real step in its place as soon as the area lands.
#include "sequencer.h"

namespace velmora {

class PassThroughFactoryStep final : public FactoryStep {
public:
    explicit PassThroughFactoryStep(RunContext& ctx) : ctx_(ctx) {}
    void Phase1() override;  // posts phase 2
    void Phase2() override;  // posts phase 3

private:
    RunContext& ctx_;
};

class PassThroughFirmwareStep final : public FirmwareStep {
public:
    explicit PassThroughFirmwareStep(RunContext& ctx) : ctx_(ctx) {}
    void Phase3() override;           // posts phase 4
    void CheckAndUpgrade() override;  // ends the test
    void PostUpgradeCheck(const std::string& firmware) override;  // ends the test

private:
    RunContext& ctx_;
};

class PassThroughItemPlayer final : public ItemPlayer {
public:
    explicit PassThroughItemPlayer(RunContext& ctx) : ctx_(ctx) {}
    void PlayItem(int index) override;  // Finish(0)

private:
    RunContext& ctx_;
};

class PassThroughReportStep final : public ReportStep {
public:
    explicit PassThroughReportStep(RunContext& ctx) : ctx_(ctx) {}
    void AuthoriseCurrentDevice() override;                 // posts phase 1
    void ReportCurrentDevice(int mode) override;            // Finish(1) in an automatic run
    void BindAndReportCurrentDevice(int mode) override;     // Finish(1) in an automatic run
    void SubmitAuthorisationResult() override {}

private:
    RunContext& ctx_;
};

class PassThroughLabelPrinter final : public LabelPrinter {
public:
    explicit PassThroughLabelPrinter(RunContext& ctx) : ctx_(ctx) {}
    // Nothing is printed: answers -2 (its line written) on the station thread.
    void PrintDeviceLabel(const TipsConfig& layout, const LabelValues& values,
                          std::function<void(int result)> done) override;

private:
    RunContext& ctx_;
};

// Every step as a pass-through; the wiring replaces the members whose areas exist.
SequencerSteps MakePassThroughSteps(RunContext& ctx);

}  // namespace velmora
