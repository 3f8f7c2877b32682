#pragma once
// Recording stand-ins for the steps the sequencer calls. Each writes what it was asked into one
// shared journal and then behaves as scripted; by default it continues the run the way the
// real step does when it has nothing to do.
#include <functional>
#include <string>
#include <vector>

#include "run/run_context.h"
#include "app/scheduler.h"
#include "run/sequencer.h"
#include "run/steps.h"
#include "run/test_config.h"

namespace velmora::testing {

using Journal = std::vector<std::string>;

class RecordingFactoryStep final : public FactoryStep {
public:
    RecordingFactoryStep(RunContext& ctx, Journal& j) : ctx_(ctx), j_(j) {}
    std::function<void()> phase2;  // instead of posting phase 3 at once
    std::vector<std::string> answers, factoryEvents;
    void ApplyFactorySettings() override {
        j_.push_back("phase1");
        ctx_.PhaseDone(Phase::FactorySettings);
    }
    void StartStatusChecks() override {
        j_.push_back("phase2");
        if (phase2)
            phase2();
        else
            ctx_.PhaseDone(Phase::StatusChecks);
    }
    bool OnAnswer(int code, std::string_view text) override {
        answers.push_back(std::to_string(code) + ":" + std::string(text));
        return code == 1103;
    }
    bool OnFactoryEvent(int code, int light, int work) override {
        factoryEvents.push_back(std::to_string(code) + "/" + std::to_string(light) + "/" + std::to_string(work));
        return true;
    }

private:
    RunContext& ctx_;
    Journal& j_;
};

class RecordingFirmwareStep final : public FirmwareStep {
public:
    RecordingFirmwareStep(RunContext& ctx, Journal& j) : ctx_(ctx), j_(j) {}
    std::vector<std::string> statuses;
    void UploadCustomConfig() override {
        j_.push_back("phase3");
        ctx_.PhaseDone(Phase::CustomConfig);
    }
    void CheckAndUpgrade() override {
        j_.push_back("firmware");
        ctx_.PhaseDone(Phase::Firmware);
    }
    void PostUpgradeCheck(const std::string& fw) override {
        j_.push_back("upgrade-check " + fw);
        ctx_.PhaseDone(Phase::Firmware);
    }
    bool OnStatus(int type, std::string_view text) override {
        if (type != 14 && type != 15 && type != 54) return false;
        statuses.push_back(std::to_string(type) + ":" + std::string(text));
        return true;
    }

private:
    RunContext& ctx_;
    Journal& j_;
};

// Plays each item as a one-shot 10021 of its seconds; a lamp item switches the lamp on at the
// start and off when its timer fires. The next item starts only while the test runs.
class RecordingItemPlayer final : public ItemPlayer {
public:
    RecordingItemPlayer(RunContext& ctx, Journal& j) : ctx_(ctx), j_(j) {}
    void PlayItem(int index) override {
        const auto& items = ctx_.Config().items;
        if (index >= static_cast<int>(items.size())) {
            j_.push_back("items done");
            ctx_.State().itemIndex = -1;
            ctx_.PhaseDone(Phase::Items);
            return;
        }
        index_ = index;
        j_.push_back("item " + std::to_string(items[index].type));
        ctx_.StartTimer(Timer::ItemEnd, items[index].sec * 1000);
    }
    bool OnTimer(int id) override {
        if (id != TimerId(Timer::ItemEnd)) return false;
        ctx_.KillTimer(Timer::ItemEnd);
        j_.push_back("item end " + std::to_string(index_));
        if (!ctx_.State().testRunning) return true;  // stopped: the lamp is off, nothing follows
        PlayItem(++ctx_.State().itemIndex);
        return true;
    }

private:
    RunContext& ctx_;
    Journal& j_;
    int index_ = -1;
};

class RecordingReportStep final : public ReportStep {
public:
    RecordingReportStep(RunContext& ctx, Journal& j) : ctx_(ctx), j_(j) {}
    // Phase 0 waits for the cloud ID (timer 10017, purpose 0) instead of posting phase 1.
    bool waitForCloudId = false;
    void AuthoriseCurrentDevice() override {
        j_.push_back("authorise");
        if (waitForCloudId) {
            ctx_.StartCloudIdWait(kWaitPhase0OrReport);
            return;
        }
        ctx_.PhaseDone(Phase::CloudId);
    }
    void ReportCurrentDevice(int mode) override {
        j_.push_back("report " + std::to_string(mode));
        if (mode == 1) ctx_.PhaseDone(Phase::Report);
    }
    void BindAndReportCurrentDevice(int mode) override {
        j_.push_back("bind+report " + std::to_string(mode));
        if (mode == 1) ctx_.PhaseDone(Phase::Report);
    }
    void SubmitAuthorisationResult() override { j_.push_back("submit"); }

private:
    RunContext& ctx_;
    Journal& j_;
};

// Answers every print with `result`, posted (as the real printer answers from its worker).
class RecordingLabelPrinter final : public LabelPrinter {
public:
    using Done = std::function<void(const LabelPrintResult&)>;
    RecordingLabelPrinter(Scheduler& clock, Journal& j) : clock_(clock), j_(j) {}
    LabelPrintResult result;
    bool answer = true;  // false: keep the callback in `pending`
    std::vector<LabelValues> printed;
    Done pending;
    void PrintDeviceLabel(const TipsConfig&, const LabelValues& values, Done done) override {
        j_.push_back("print " + values.serial);
        printed.push_back(values);
        if (!answer) {
            pending = std::move(done);
            return;
        }
        clock_.post([done = std::move(done), r = result] { done(r); });
    }

private:
    Scheduler& clock_;
    Journal& j_;
};

struct RecordingSteps {
    RecordingFactoryStep* factory;
    RecordingFirmwareStep* firmware;
    RecordingItemPlayer* items;
    RecordingReportStep* report;
    RecordingLabelPrinter* label;
};

// Wires a full set of recording steps into `seq`; returns non-owning pointers to script them.
inline RecordingSteps WireRecordingSteps(Sequencer& seq, Scheduler& clock, Journal& j) {
    SequencerSteps s;
    auto factory = std::make_unique<RecordingFactoryStep>(seq, j);
    auto firmware = std::make_unique<RecordingFirmwareStep>(seq, j);
    auto items = std::make_unique<RecordingItemPlayer>(seq, j);
    auto report = std::make_unique<RecordingReportStep>(seq, j);
    auto label = std::make_unique<RecordingLabelPrinter>(clock, j);
    RecordingSteps r{factory.get(), firmware.get(), items.get(), report.get(), label.get()};
    s.factory = std::move(factory);
    s.firmware = std::move(firmware);
    s.items = std::move(items);
    s.report = std::move(report);
    s.label = std::move(label);
    seq.SetSteps(std::move(s));
    return r;
}

}  // namespace velmora::testing
