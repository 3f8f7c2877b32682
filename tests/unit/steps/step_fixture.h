#pragma once
// A recording RunContext for step tests: the run state, the template, a fake SDK and a view
// that records what the operator would see, on the virtual clock. Timers and answers are
// offered to the steps under test in turn, as the sequencer does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/background.h"
#include "server/dealer_state.h"
#include "device/device_base.h"
#include "run/run_context.h"
#include "run/test_config.h"
#include "support/fake_camera_sdk.h"
#include "app/virtual_scheduler.h"

namespace velmora::testing {

struct Line {
    std::string title, text;
    InfoKind kind;
};

class StepView final : public StationView {
public:
    std::map<ValueBox, std::string> boxes;
    int sdPercent = -1;
    std::string sdLabel;
    void AddInfoLine(const std::string&, const std::string&, InfoKind) override {}
    void ClearInfoLines() override {}
    void SetValueBox(ValueBox box, const std::string& text) override { boxes[box] = text; }
    void SetSdCapacity(int percent, const std::string& label) override {
        sdPercent = percent;
        sdLabel = label;
    }
    void EnableControls(ControlGroup, bool) override {}
    void SetRunning(bool) override {}
    void RefreshDeviceButtons() override {}
    void ShowSecondVideo(bool) override {}
    void ShowLensButtons(bool) override {}
    std::vector<std::pair<std::string, std::string>> messages;  // text, caption
    void MessageBox(const std::string& text, const std::string& caption) override { messages.push_back({text, caption}); }
    bool StartVideo(const VideoSource&, int, std::function<void()>) override { return true; }
    void StopVideo() override {}
};

// The run over any CameraSdk (the fake below, or the real library against camsim).
class RecordingRun : public RunContext {
public:
    explicit RecordingRun(CameraSdk& camera_sdk) : accounts({"admin", "pw"}), sdk_(camera_sdk) {
        device = std::make_shared<CDeviceBase>(sdk_, accounts);
        device->serial = "SN1";
        device->user = "admin";
        device->password = "pw";
        device->handle = 7;
        device->loggedIn = 1;
        state.testRunning = true;
        state.currentDevice = device;
        clock.setTimerHandler([this](int id) {
            for (StepEvents* s : steps)
                if (s->OnTimer(id)) return;
            unclaimedTimers.push_back(id);
        });
    }

    RunState& State() override { return state; }
    const TestConfigModel& Config() override { return cfg; }
    DealerState& Dealer() override { return dealer; }
    CameraSdk& Sdk() override { return sdk_; }
    Scheduler& Clock() override { return clock; }
    // Jobs run at once and their answers are posted, as the worker's would be.
    BackgroundRunner& Background() override {
        if (!runner) runner = MakeInlineRunner(clock);
        return *runner;
    }
    CTestLog& TestLog() override { std::abort(); }
    StationView& View() override { return view; }
    bool AutoVideo() const override { return autoVideo; }
    bool NoLoginNoPrint() const override { return false; }
    std::optional<int> TaggedSocket() const override { return taggedSocket; }
    std::optional<int> taggedSocket;  // a run in one of several test sockets
    void AddTestInfo(const std::string& title, const std::string& text, InfoKind kind) override {
        if (state.testRunning) lines.push_back({title, text, kind});
    }
    void FailCheck(const std::string& title, const std::string& text) override {
        ++state.failCount;
        AddTestInfo(title, text, InfoKind::Fail);
    }
    void StartTimer(Timer t, int ms) override { clock.start(TimerId(t), ms); }
    void KillTimer(Timer t) override { clock.kill(TimerId(t)); }
    const AnswerLimits& Limits() const override { return limits; }
    // Kept by where the run goes next: the settings phases (posted continuations), items and
    // report (the finishing phases at once), firmware (the end line).
    void PhaseDone(Phase done) override {
        if (done == Phase::Firmware)
            endTests.push_back(clock.now());
        else if (done == Phase::Items || done == Phase::Report || done == Phase::Label)
            finishes.push_back({done, clock.now()});
        else
            phases.push_back({done, clock.now()});
    }

    // An auxiliary answer of the current device, offered to the steps; true when one claimed it.
    bool Answer(int code, const std::string& text) {
        for (StepEvents* s : steps)
            if (s->OnAnswer(code, text)) return true;
        return false;
    }
    bool Status(int type, const std::string& text = "") {
        for (StepEvents* s : steps)
            if (s->OnStatus(type, text)) return true;
        return false;
    }

    bool HasLine(const std::string& title, const std::string& text, InfoKind kind) const {
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
            return l.title == title && l.text == text && l.kind == kind;
        });
    }
    std::string Dump() const {
        std::string s;
        for (const auto& l : lines)
            s += "[" + std::to_string(static_cast<int>(l.kind)) + "] " + l.title + " | " + l.text + "\n";
        return s;
    }

    FixedDeviceAccountSource accounts;
    VirtualScheduler clock;
    StepView view;
    RunState state;
    TestConfigModel cfg;
    DealerState dealer;
    AnswerLimits limits;  // the factory values unless a test sets its own
    bool autoVideo = false;
    std::shared_ptr<CDeviceBase> device;
    std::vector<StepEvents*> steps;
    std::vector<Line> lines;
    std::vector<std::pair<Phase, int64_t>> phases, finishes;
    std::vector<int64_t> endTests;
    std::vector<int> unclaimedTimers;
    std::unique_ptr<BackgroundRunner> runner;

private:
    CameraSdk& sdk_;
};

struct FakeSdkHolder {
    FakeCameraSdk sdk;
};

// The run over the scriptable fake SDK, which records every call.
class FakeRun final : private FakeSdkHolder, public RecordingRun {
public:
    FakeRun() : RecordingRun(FakeSdkHolder::sdk) {}
    using FakeSdkHolder::sdk;

    // Calls of `name` with code `code` (0: any).
    std::vector<FakeCall> Calls(const std::string& name, int code = 0) const {
        std::vector<FakeCall> out;
        for (const auto& c : sdk.callsNamed(name))
            if (code == 0 || c.code == code) out.push_back(c);
        return out;
    }
};

}  // namespace velmora::testing
