#pragma once
// The test sequencer: drives one camera at a time through the automatic test, walking the
// phase table (phase_table.h) from login to the end-of-test line:
//
//   login ─┬─ video (beside, 10003)
//          └─ capability set 1020 ─ cloud_id ─ factory_settings ─ status_checks (sd, wifi,
//             mobile beside) ─ custom_config ─ settings_done ─ items ─ report ─ label ─
//             firmware ─ end (10022) ─ [auto-video: offline watch (10007) ─ release (10023) ─
//             discovery again (10006)]
//
// It is not a loop: every handler does one step and returns, and the next step comes from a
// timer, a posted phase or a camera answer. Everything runs on the station thread (Scheduler);
// cameras are reached only through CameraSdk, the operator only through StationView, and the
// work of the other test areas through the step interfaces of steps.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "run/run_context.h"
#include "run/run_recorder.h"
#include "device/station_hooks.h"
#include "run/steps.h"

namespace velmora {

class CDeviceBase;
class DeviceListModel;
class DeviceTable;
class Discovery;
struct StatusEvent;

// The steps the sequencer calls, owned by it. The product wires the real ones; tests wire
// recording fakes. Every member must be set before the first start.
struct SequencerSteps {
    std::unique_ptr<FactoryStep> factory;
    std::unique_ptr<FirmwareStep> firmware;
    std::unique_ptr<ItemPlayer> items;
    std::unique_ptr<ReportStep> report;
    std::unique_ptr<LabelPrinter> label;
    // The manual buttons and the PTZ panel (ManualCommands); optional, offered events last.
    std::unique_ptr<StepEvents> manual;
};

// What the sequencer works with. All references must outlive it.
struct SequencerParts {
    Scheduler& clock;
    CameraSdk& sdk;
    StationView& view;
    TestConfigModel& config;  // the current template (loaded before the first start)
    DealerState& dealer;
    BackgroundRunner& background;
    CTestLog& testLog;
    DeviceTable& table;      // manual mode: the selected row's device
    DeviceListModel& list;
    StationNet& net;         // the echo probe of the offline watch
    ResultSink* results = nullptr;  // where run records are kept; none: kept in memory only
};

// Station choices the run reads.
struct SequencerOptions {
    bool autoVideo = false;       // check box "自动出图" (1006)
    bool noLoginNoPrint = false;  // check box "不登陆不打印标签" (1117)
    // Writes the custom configuration file the camera receives in custom_config; true when written.
    // Called at start when the dealer has the advanced right and the template asks for it.
    std::function<bool()> writeCustomConfig;
    // What each run record says about the station.
    RecordStation record;
    // How long the camera may take to answer (deploy.ini AnswerLimitMs...).
    AnswerLimits answerLimits;
    // One of several test sockets: each label's print job names the socket and the camera.
    bool tagLabelJobs = false;
};

// Moments of a run the console may act on. A run is judged by its record alone.
struct RunObserver {
    std::function<void()> released;  // a device was released
    std::function<void()> stopped;   // the run was stopped (button or login refusal)
    // The camera's run record is complete (after the end line and every check beside the walk,
    // or at a stop or release before that).
    std::function<void(const RunRecord& record)> finished;
};

class Sequencer final : public RunContext, public DiscoveryHost {
public:
    Sequencer(SequencerParts parts, SequencerOptions options);
    ~Sequencer() override;
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    // Wiring, once, before the first start.
    void SetSteps(SequencerSteps steps);
    void SetDiscovery(Discovery* discovery) { discovery_ = discovery; }
    // With several sockets the search is shared and not this run's to restart: `restart` is
    // called instead when this run lets its camera go.
    void SetSearchRestart(std::function<void()> restart) { searchRestart_ = std::move(restart); }
    void SetObserver(RunObserver observer) { observer_ = std::move(observer); }
    // A manual session's camera sent its capabilities: the manual buttons can act on it.
    void SetSessionReady(std::function<void()> ready) { sessionReady_ = std::move(ready); }
    void SetAutoVideo(bool on) { options_.autoVideo = on; }
    void SetNoLoginNoPrint(bool on) { options_.noLoginNoPrint = on; }

    // The start/stop button (1005).
    void StartStopTest();
    // A manual session on the selected row's camera: it is logged in and becomes current, and
    // the run counts as running so the manual buttons write their lines, but no phase runs. A
    // refused or dropped login stops the session. False when no camera is selected or its login
    // cannot be started.
    bool StartManualSession();
    // Forget the current camera and prepare for the next (timer 10023).
    void ReleaseDevice();

    // Every timer of the station lands here: discovery's, the run's own (kRunTimers), then the
    // steps'. False when nobody owned it (it is killed: no timer runs without a handler).
    bool OnTimer(int timer_id);

    // The relayed SDK events (current device already checked by the relay).
    void OnLoginResult(CDeviceBase& device, const StatusEvent& event);
    void OnFactoryResponse(CDeviceBase& device, int code, std::string_view text);
    void OnFactoryEvent(int code, int light_mode, int work_mode);
    // A camera's answer to an address change (factory event 20): discovery goes on with it.
    void OnModifyResult(int search_index, int result);
    // The first decoded picture of the run `generation`.
    void OnFirstVideoFrame(uint64_t generation);

    // RunContext.
    RunState& State() override { return state_; }
    const TestConfigModel& Config() override { return parts_.config; }
    DealerState& Dealer() override { return parts_.dealer; }
    CameraSdk& Sdk() override { return parts_.sdk; }
    Scheduler& Clock() override { return parts_.clock; }
    BackgroundRunner& Background() override { return parts_.background; }
    CTestLog& TestLog() override { return parts_.testLog; }
    StationView& View() override { return parts_.view; }
    bool AutoVideo() const override { return options_.autoVideo; }
    bool NoLoginNoPrint() const override { return options_.noLoginNoPrint; }
    std::optional<int> TaggedSocket() const override {
        return options_.tagLabelJobs ? std::optional<int>(options_.record.socket) : std::nullopt;
    }
    void AddTestInfo(const std::string& title, const std::string& text, InfoKind kind) override;
    void FailCheck(const std::string& title, const std::string& text) override;
    void StartTimer(Timer timer, int ms) override;
    void KillTimer(Timer timer) override;
    const AnswerLimits& Limits() const override { return options_.answerLimits; }
    void PhaseDone(Phase done) override;
    void Measure(Phase phase, Measurement m) override { recorder_.Measure(phase, std::move(m)); }
    void BeginCheck(Phase phase) override { recorder_.BeginBeside(phase); }
    void EndCheck(Phase phase, std::optional<Outcome> outcome = std::nullopt) override;
    void SkipPhase(Phase phase) override { recorder_.Skip(phase); }
    void SetLinePhase(std::optional<Phase> phase) override { recorder_.SetLinePhase(phase); }
    std::optional<Phase> LinePhase() const override { return recorder_.LinePhase(); }
    // The record of the run now (or of the last run once it is over).
    const RunRecord& Record() const { return recorder_.Record(); }
    void SetResultSink(ResultSink* sink) { recorder_.SetSink(sink); }

    std::shared_ptr<CDeviceBase> CurrentDevice() const { return state_.currentDevice; }
    bool AwaitingReboot() const { return state_.awaitingReboot; }
    // A firmware version the camera under test reported after its upgrade.
    void PostUpgradeCheck(const std::string& firmware);
    // The socket this sequencer tests in (0 on a station with one).
    int Socket() const { return options_.record.socket; }

    // DiscoveryHost.
    bool Running() const override { return state_.testRunning; }
    std::shared_ptr<CDeviceBase> TestedDevice(const std::string& serial) const override;
    bool CanTakeCamera() const override { return !state_.currentDevice; }
    bool AddressTaken(const std::string& ip) const override;
    void SetCurrentDevice(std::shared_ptr<CDeviceBase> device) override;
    bool ReleaseAfterFailedPickup() const override { return true; }
    bool AwaitingReboot(const std::string& serial) const override;
    void PostUpgradeCheck(const std::string& serial, const std::string& firmware) override;
    std::string WifiSsid() const override;
    std::string WifiPass() const override;

private:
    void Start();
    // `keep_lines`: the information list keeps its lines (the reason of a refused login).
    void Stop(bool keep_lines = false);
    void ResetWindow(bool starting, bool keep_lines = false);
    void ClearRunFields();
    void KillRunTimers(bool keep_item_end);
    void ForEachStep(const std::function<bool(StepEvents&)>& fn);
    void ResetSteps();
    // A phase's work, at once; PostEnter posts it (it runs after the current handler).
    void EnterPhase(Phase phase);
    void PostEnter(Phase phase);
    void EndTest();
    // The logged-in camera's connection ended before the end of its run.
    void OnCameraLost();
    void OnRunTimer(Timer timer);
    void BeginRecord(const CDeviceBase& device);
    void FinishRecord(RunRecorder::RunEnd how);
    void FinishRecordIfComplete();
    bool StartLiveVideo(CDeviceBase& device);
    void PrintStage();
    // The label waits for the status checks still running (WiFi, 4G, SD card): true when it
    // waits (its line written, 10018 started). `simWaitFollows`: the label's own SIM-number wait
    // (10019) covers the 4G check.
    bool WaitForStatusChecks(bool simWaitFollows);
    bool StatusCheckPending() const;
    void OnLabelPrinted(uint64_t generation, const LabelPrintResult& printed);
    void SubmitAuthorisationIfLicensing();

    // Timer handlers.
    void OnVideoWait();
    void OnRestartDiscovery();
    void OnOfflineWatch();
    void OnCloudIdWait();
    void EndCloudIdWait();  // its timer and its countdown
    void OnWifiResultWait();
    void OnSimNumberWait();
    void OnEndOfTest();
    void OnRelease();

    SequencerParts parts_;
    SequencerOptions options_;
    SequencerSteps steps_;
    Discovery* discovery_ = nullptr;
    std::function<void()> searchRestart_;
    RunObserver observer_;
    std::function<void()> sessionReady_;
    RunState state_;
    RunRecorder recorder_;
    bool countedLine_ = false;           // the fail line being written is a counted one
    std::map<int, int> timerPeriods_;    // the period each run timer was last started with
    // Posted phases and video callbacks hold a weak share: they do nothing once the sequencer
    // is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Where the relay's dispatch tables send what comes in: a camera's status events and answers go
// to the run `runOf` names for it (none: the event is dropped), the factory events (which name no
// camera) and the address-change outcomes to the functions given.
struct RelayRoutes {
    std::function<Sequencer*(const CDeviceBase&)> runOf;
    std::function<void(int code, int light, int work)> factoryEvent;
    std::function<void(int search_index, int result)> modifyResult;
};
class EventRelay;
void ConnectRelay(EventRelay& relay, RelayRoutes routes);
// One run: everything goes to `sequencer`.
void ConnectRelay(EventRelay& relay, Sequencer& sequencer);

}  // namespace velmora
