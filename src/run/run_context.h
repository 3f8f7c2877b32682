#pragma once
// RunContext: what the sequencer offers the steps it calls (factory settings and checks,
// firmware, item player, report and authorisation, label printing). The Sequencer implements
// it; step tests use the sequencer itself or a recording fake. A step never holds the run
// state beyond a handler: it reads and writes it here.
#include <cstdint>
#include <optional>
#include <string>

#include "app/answer_limits.h"
#include "results/run_record.h"
#include "run/phase_table.h"
#include "run/run_state.h"
#include "app/scheduler.h"
#include "app/station_view.h"
#include "app/timers.h"

namespace velmora {

class BackgroundRunner;
class CameraSdk;
class CTestLog;
class Scheduler;
class TestConfigModel;
struct DealerState;

class RunContext {
public:
    virtual ~RunContext() = default;

    virtual RunState& State() = 0;
    virtual const TestConfigModel& Config() = 0;  // the template current at start
    virtual DealerState& Dealer() = 0;
    virtual CameraSdk& Sdk() = 0;
    virtual Scheduler& Clock() = 0;
    virtual BackgroundRunner& Background() = 0;  // HTTP and printing run there
    virtual CTestLog& TestLog() = 0;
    virtual StationView& View() = 0;
    virtual bool AutoVideo() const = 0;
    // Settings the report and label phases read: check box "不登陆不打印标签" (1117).
    virtual bool NoLoginNoPrint() const = 0;
    // The test socket a label's print job is to name (one of several); none: the job is untagged.
    virtual std::optional<int> TaggedSocket() const { return std::nullopt; }

    // A line of the test information list; dropped unless a test runs.
    virtual void AddTestInfo(const std::string& title, const std::string& text, InfoKind kind) = 0;
    // A failed check: failCount + 1 and the fail line.
    virtual void FailCheck(const std::string& title, const std::string& text) = 0;

    // Timers by name: start (restart) and kill.
    virtual void StartTimer(Timer timer, int ms) = 0;
    virtual void KillTimer(Timer timer) = 0;
    // How long the camera may take to answer (deploy.ini); a context without settings of its
    // own uses the factory values.
    virtual const AnswerLimits& Limits() const {
        static const AnswerLimits kFactory;
        return kFactory;
    }

    // The phase `done` is over: the run goes on with the next phase of the phase table, posted
    // or at once as the table says (Firmware done: the end-of-test line).
    virtual void PhaseDone(Phase done) = 0;

    // The run record. A step says what it measured (with the limits it judged by), when a
    // check beside the walk (sd, wifi, mobile) begins and ends, and when a walked phase found
    // nothing to do. Lines written while a beside check's answer is handled belong to that check
    // (LinePhaseScope). A context without a record ignores all of it.
    virtual void Measure(Phase phase, Measurement m) { (void)phase; (void)m; }
    virtual void BeginCheck(Phase phase) { (void)phase; }
    virtual void EndCheck(Phase phase, std::optional<Outcome> outcome = std::nullopt) { (void)phase; (void)outcome; }
    virtual void SkipPhase(Phase phase) { (void)phase; }
    virtual void SetLinePhase(std::optional<Phase> phase) { (void)phase; }
    virtual std::optional<Phase> LinePhase() const { return std::nullopt; }

    // A cloud-ID wait for `purpose` (WaitPurpose): timer CloudIdWait checks once a second while
    // cloudIdCountdown runs from kCloudIdChecks down below zero and gives up at the check after
    // that; the run state's timed wait says when.
    static constexpr int kCloudIdChecks = 15;
    void StartCloudIdWait(int purpose) {
        RunState& st = State();
        st.cloudIdCountdown = kCloudIdChecks;
        st.waitPurpose = purpose;
        st.timedWait = {TimedWaitFor::CloudId, Clock().now() + (kCloudIdChecks + 2) * 1000};
        StartTimer(Timer::CloudIdWait, 1000);
    }

    // True while the run that `generation` was read from is still the current one, so a late
    // answer of HTTP or printing can tell it belongs to a run that was stopped or released.
    bool IsCurrent(uint64_t generation) { return State().generation == generation && State().currentDevice != nullptr; }
};

// Lines written while it lives belong to `phase` in the run record.
class LinePhaseScope {
public:
    LinePhaseScope(RunContext& ctx, Phase phase) : ctx_(ctx), before_(ctx.LinePhase()) { ctx_.SetLinePhase(phase); }
    ~LinePhaseScope() { ctx_.SetLinePhase(before_); }
    LinePhaseScope(const LinePhaseScope&) = delete;
    LinePhaseScope& operator=(const LinePhaseScope&) = delete;

private:
    RunContext& ctx_;
    std::optional<Phase> before_;
};

}  // namespace velmora
