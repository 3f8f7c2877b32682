/*
 * Drives one camera at a time through a production test: login, live video, the walked phases from
 * cloud ID to label and firmware, then the end line and release. Relay events and timer ticks
 * enter here and go to the run's own handlers or to the step objects, and PhaseDone moves the walk
 * on. The video, SD and network checks run beside the walk, and the label phase waits for the
 * network and SD answers. state_ holds the run, and its generation number makes late callbacks
 * harmless. SetSteps has to be called before any phase is entered, because EnterPhase uses the
 * step pointers unchecked.
 */
#include "run/sequencer.h"

#include "app/background.h"
#include "server/dealer_state.h"
#include "device/device_base.h"
#include "device/device_list_model.h"
#include "device/device_table.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "label/label_layout.h"
#include "app/language.h"
#include "device/request_texts.h"
#include "app/scheduler.h"
#include "run/test_config.h"
#include "run/test_info.h"
#include "app/test_log.h"

#include <chrono>

namespace velmora {

namespace {

constexpr int kVideoWaitLimitTicks = 12;  // the fail line comes on the 14th tick

std::string Stars(int n) { return std::string(static_cast<size_t>(n), '*'); }

std::string T(const char* key, const char* chinese) { return GetText(key, chinese); }

// A SIM number is known when the ICCID or the dual-4G list is not empty.
bool SimKnown(const CDeviceBase& d) {
    return !d.mobileStatus.ICCID.empty() || !d.mobileStatus.IccidList.empty();
}

}  // namespace

// Evaluated at compile time, so a phase added to the enum but misplaced in the table stops the
// build. It guarantees that a phase's enum value is also its index in kPhaseTable.
static_assert([] {
    for (size_t i = 0; i < std::size(kPhaseTable); ++i)
        if (static_cast<size_t>(kPhaseTable[i].phase) != i) return false;
    return true;
}(), "the phase table lists the phases in the order of the Phase enum");

namespace {
// Record times follow the station's clock (virtual in tests), anchored to the wall clock.
std::function<int64_t()> RecordClock(Scheduler& clock) {
    using namespace std::chrono;
    const int64_t wall = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // The offset is taken once, so later wall clock changes don't disturb a record. With wall
    // 1,000,000 and clock 400 the epoch is 999,600, and a reading at clock 900 gives 1,000,500.
    // The returned function keeps a reference to the clock, which must therefore outlive it.
    const int64_t epoch = wall - clock.now();
    return [&clock, epoch] { return epoch + clock.now(); };
}
}  // namespace

// recorder_ is built from options_.record, so options_ has to be declared before recorder_ in the
// class: members are initialised in declaration order, not in the order written here.
Sequencer::Sequencer(SequencerParts parts, SequencerOptions options)
    : parts_(parts), options_(std::move(options)), recorder_(parts.results, options_.record, RecordClock(parts.clock)) {
    // The log files its records under the template this run loaded, and under no copy of it.
    TestConfigModel* config = &parts_.config;
    // The name is read from the model at each call, so a later change of the model's name shows up
    // without registering again.
    parts_.testLog.SetTemplateSource([config] { return config->name; });
    // The log reports records by serial. Only those of the camera under test reach the run record;
    // a result for another serial, or one that comes with no current device, is ignored. The this
    // pointer is the key under which the destructor removes the listener.
    parts_.testLog.AddRecordListener(this, [this](std::string_view serial, std::string_view result) {
        if (state_.currentDevice && state_.currentDevice->serial == serial)
            recorder_.SetReport(std::string(result), {});
    });
    recorder_.SetKeepFailed([this](const std::string& reason) {
        AddTestInfo(T("RunRecord", "测试记录"), T("RecordNotKept", "无法保存") + ": " + reason, InfoKind::Fail);
    });
}

// Both callbacks registered in the constructor point into this object, so they have to be gone
// from the log before the members are destroyed.
Sequencer::~Sequencer() {
    parts_.testLog.RemoveRecordListener(this);
    parts_.testLog.SetTemplateSource({});
}

void Sequencer::SetSteps(SequencerSteps steps) { steps_ = std::move(steps); }

// ---------------------------------------------------------------- output and timers ---------

void Sequencer::AddTestInfo(const std::string& title, const std::string& text, InfoKind kind) {
    // Lines outside a run are dropped from the window and the record alike. Code that starts a run
    // must therefore set testRunning before it writes its first line.
    if (!state_.testRunning) return;
    parts_.view.AddInfoLine(title, text, kind);
    recorder_.Line(InfoKindName(kind), title, text, countedLine_);
}

// Use this instead of a plain Fail line when the failure must withhold the label: PrintStage
// refuses to print while failCount is above 0. countedLine_ is raised only around the one call, so
// the recorder can tell counted failures from lines that are merely shown as failed.
void Sequencer::FailCheck(const std::string& title, const std::string& text) {
    ++state_.failCount;
    countedLine_ = true;
    AddTestInfo(title, text, InfoKind::Fail);
    countedLine_ = false;
}

void Sequencer::StartTimer(Timer timer, int ms) {
    // The period is remembered because a tick brings only the timer's id; OnTimer needs the length
    // to add the tick to the recorded waiting time.
    timerPeriods_[TimerId(timer)] = ms;
    parts_.clock.start(TimerId(timer), ms);
}

// ---------------------------------------------------------------- the run record ------------

void Sequencer::BeginRecord(const CDeviceBase& device) {
    recorder_.Begin(device, options_.autoVideo, parts_.config.name, parts_.config.path());
}

// Does nothing without an active record, so Stop and ReleaseDevice can call it whether or not the
// run already completed. It has to run while currentDevice is still set, because the recorder
// takes its final data from the camera.
void Sequencer::FinishRecord(RunRecorder::RunEnd how) {
    if (!recorder_.Active()) return;
    const RunRecord record = recorder_.Finish(state_.currentDevice.get(), how);
    if (observer_.finished) observer_.finished(record);
}

// The end line and the checks beside the walk can finish in either order. OnEndOfTest and EndCheck
// both call this, and whichever comes last closes the record. If the end line is written while
// Video is still open, the record stays open until the first frame or the video limit.
void Sequencer::FinishRecordIfComplete() {
    if (recorder_.Active() && recorder_.EndLineWritten() && !recorder_.BesideOpen())
        FinishRecord(RunRecorder::RunEnd::Completed);
}

void Sequencer::EndCheck(Phase phase, std::optional<Outcome> outcome) {
    recorder_.EndBeside(phase, outcome);
    FinishRecordIfComplete();
}
void Sequencer::KillTimer(Timer timer) { parts_.clock.kill(TimerId(timer)); }

// Advances the walk. A phase marked Posted is entered from the clock's queue, after the current
// call chain has returned; the others are entered directly, so several skipped phases can nest
// inside one call. After the last phase there is no next one and the walk simply stops.
void Sequencer::PhaseDone(Phase done) {
    const std::optional<Phase> next = NextPhase(done);
    if (!next) return;
    if (RowOf(*next).entry == PhaseEntry::Posted)
        PostEnter(*next);
    else
        EnterPhase(*next);
}

void Sequencer::PostEnter(Phase phase) {
    // The token expires with the sequencer and is tested before any member is read: the posted
    // call may run after the object is gone, when even reading state_ would be invalid. The
    // generation covers the other case, where the object lives on but the run has changed.
    std::weak_ptr<int> alive = alive_;
    const uint64_t generation = state_.generation;
    parts_.clock.post([this, alive, generation, phase] {
        // A phase posted by a run that was stopped or released belongs to no camera.
        if (alive.expired() || state_.generation != generation) return;
        // From here on a failed login counts again; while the flag is set, OnLoginResult ignores
        // the disconnect that a restarting camera causes.
        state_.awaitingReboot = false;
        EnterPhase(phase);
    });
}

void Sequencer::OnModifyResult(int search_index, int result) {
    if (discovery_) discovery_->OnModifyResult(search_index, result);
}

// Offers a tick to discovery first, then to the run, then to the steps. The return value tells the
// caller whether somebody took it.
bool Sequencer::OnTimer(int timer_id) {
    if (discovery_ && discovery_->OnTimer(timer_id)) return true;
    const TimerRow* row = RunTimerRow(timer_id);
    // Added before the owner is looked at, so waits handled by a step count as well as the run's
    // own. A tick of a 1000 ms timer adds 1000.
    if (row && row->walkWait) recorder_.AddWait(timerPeriods_[timer_id]);
    if (row && row->owner == TimerOwner::Run) {
        OnRunTimer(row->timer);
        return true;
    }
    bool handled = false;
    // The assignment inside the return is intended: it keeps the answer for the code below and
    // also ends the loop at the first step that accepts the tick.
    ForEachStep([&](StepEvents& s) { return handled = s.OnTimer(timer_id); });
    // A timer nobody claims would go on ticking, since the clock repeats a timer until it is
    // killed.
    if (!handled) parts_.clock.kill(timer_id);
    return handled;
}

// Visits the steps in a fixed order and stops at the first one for which fn returns true, so an
// event has at most one taker. Steps that are not set are skipped. The label step is not in the
// list: it gets no events and no reset from here.
void Sequencer::ForEachStep(const std::function<bool(StepEvents&)>& fn) {
    StepEvents* steps[] = {steps_.factory.get(), steps_.firmware.get(), steps_.items.get(),
                           steps_.report.get(), steps_.manual.get()};
    for (StepEvents* s : steps)
        if (s && fn(*s)) return;
}

void Sequencer::ResetSteps() {
    ForEachStep([](StepEvents& s) {
        s.OnReset();
        return false;
    });
}

void Sequencer::OnRunTimer(Timer timer) {
    switch (timer) {
        case Timer::VideoWait: OnVideoWait(); break;
        case Timer::RestartDiscovery: OnRestartDiscovery(); break;
        case Timer::OfflineWatch: OnOfflineWatch(); break;
        case Timer::CloudIdWait: OnCloudIdWait(); break;
        case Timer::WifiResultWait: OnWifiResultWait(); break;
        case Timer::SimNumberWait: OnSimNumberWait(); break;
        case Timer::EndOfTest: OnEndOfTest(); break;
        case Timer::Release: OnRelease(); break;
        default: KillTimer(timer); break;  // a row owned by the run without a handler here
    }
}

// Stop and ReleaseDevice pass true and leave the ItemEnd timer alone; OnCameraLost passes false,
// because no item may go on without its camera.
void Sequencer::KillRunTimers(bool keep_item_end) {
    for (const TimerRow& row : kRunTimers)
        if (row.killedAtRelease) KillTimer(row.timer);
    if (!keep_item_end) KillTimer(Timer::ItemEnd);
    state_.timedWait = {};  // no wait of the run goes on: its countdown ends with it
}

// ---------------------------------------------------------------- start and stop ------------

void Sequencer::StartStopTest() {
    if (state_.testRunning)
        Stop();
    else
        Start();
}

// Gives the run fresh fields but carries two things over: the camera object and the generation.
// The generation goes on from its old value, for example from 7 to 8. If it fell back to its
// default, a callback left from an earlier run could match the new run's number and act on it.
void Sequencer::ClearRunFields() {
    const uint64_t generation = state_.generation;
    std::shared_ptr<CDeviceBase> device = std::move(state_.currentDevice);
    state_ = RunState{};
    state_.currentDevice = std::move(device);
    state_.generation = generation + 1;
}

// Serves both ends of a run. Starting locks the station settings and stopping unlocks them, while
// the rest is cleared either way. keep_lines leaves the list untouched, so that the reason for a
// stop stays readable.
void Sequencer::ResetWindow(bool starting, bool keep_lines) {
    StationView& v = parts_.view;
    v.EnableControls(ControlGroup::StationConfig, !starting);
    v.SetValueBox(ValueBox::CloudId, "");
    v.SetValueBox(ValueBox::SimNumber, "");
    v.SetValueBox(ValueBox::Firmware, "");
    if (!keep_lines) v.ClearInfoLines();
    v.SetSdCapacity(0, JoinTexts(T("SDCard", "SD卡"), T("Capacity", "容量")));
    v.EnableControls(ControlGroup::DeviceActions, false);
    v.EnableControls(ControlGroup::ReportButton, false);
}

// Starts in one of two ways. Without auto-video the selected camera is logged in at once and its
// record begins here. With auto-video only the search starts, and the camera and its record come
// later through SetCurrentDevice. The early returns happen before testRunning is set, so a refused
// start leaves no run behind.
void Sequencer::Start() {
    ClearRunFields();
    if (parts_.dealer.advanced && parts_.config.enableCustomConfig) {
        // An unset writer counts as a failure, like one that returns false: the run must not start
        // if the custom file it would upload could not be written.
        if (!options_.writeCustomConfig || !options_.writeCustomConfig()) {
            parts_.view.MessageBox("自定义配置文件生成失败请重试", T("Prompt", "提示"));
            return;
        }
    }

    bool login_refused = false;
    if (!options_.autoVideo) {
        std::shared_ptr<CDeviceBase> device;
        if (parts_.list.selectedRow() >= 0) device = parts_.table.FindBySerial(parts_.list.SelectedSerial());
        if (!device) {
            parts_.view.MessageBox(T("TestInfo_MSG_4", "请选择一个测试设备"), T("Prompt", "提示"));
            return;
        }
        ResetWindow(true);
        login_refused = device->Login() != 0;
        state_.currentDevice = device;
        parts_.view.EnableControls(ControlGroup::ManualTests, false);
        // Set here already, ahead of the assignment shared by both modes below, because
        // AddTestInfo would drop the serial and firmware lines otherwise.
        state_.testRunning = true;
        BeginRecord(*device);
        AddTestInfo(T("SN", "序列号"), device->serial, InfoKind::Plain);
        AddTestInfo("", device->firmware, InfoKind::Plain);
        parts_.view.SetValueBox(ValueBox::Firmware, device->firmware);
    } else {
        ResetWindow(true);
        if (discovery_) discovery_->StartSearch();
    }

    state_.failCount = 0;
    state_.testRunning = true;
    parts_.view.SetRunning(true);
    AddTestInfo(Stars(25) + words::StartTest() + Stars(25), "", InfoKind::Banner);

    // A login that cannot even be started would leave the run waiting for an event that never
    // comes: it takes the path of a failed login (release after 5 s).
    if (login_refused) {
        recorder_.MarkError("the camera's login could not be started");
        LinePhaseScope login(*this, Phase::Login);
        AddTestInfo(T("DeviceLogin", "设备登录"), words::Failed(), InfoKind::Fail);
        AddTestInfo(T("TestInfo_MSG_31", "*******5S后重新开始测试********"), "", InfoKind::Plain);
        StartTimer(Timer::Release, 5000);
    }
}

// Logs the selected camera in for manual work only: there is no run record, no live video and no
// walk. OnLoginResult then just marks the login, and the capabilities answer calls sessionReady_
// instead of entering the cloud ID phase. Returns false while a run is active, when no camera is
// selected or when the login cannot be started.
bool Sequencer::StartManualSession() {
    if (state_.testRunning) return false;
    ClearRunFields();
    std::shared_ptr<CDeviceBase> device;
    if (parts_.list.selectedRow() >= 0) device = parts_.table.FindBySerial(parts_.list.SelectedSerial());
    if (!device || device->Login() != 0) return false;
    state_.currentDevice = device;
    state_.manualSession = true;
    state_.testRunning = true;
    parts_.view.SetRunning(true);
    return true;
}

// Ends the run on request. keep_lines is set after a refused account, where the operator still has
// to read the reason. The order matters: record, steps, logout, timers, and only then the new
// generation.
void Sequencer::Stop(bool keep_lines) {
    // First of all, because the record is completed from currentDevice, which is moved out further
    // down.
    FinishRecord(RunRecorder::RunEnd::Stopped);
    ResetWindow(false, keep_lines);
    state_.testRunning = false;
    parts_.view.StopVideo();
    // The steps first, while the camera is still logged in: a lamp an item switched on is
    // switched off, a PTZ that turns is stopped.
    ResetSteps();
    // The pointer is emptied before the logout, so a status event that reaches OnLoginResult from
    // now on finds no current device and is ignored.
    std::shared_ptr<CDeviceBase> device = std::move(state_.currentDevice);
    if (device) device->Logout();
    parts_.view.EnableControls(ControlGroup::ManualTests, false);
    // Nothing of a stopped run may fire later (the pending item end excepted, see above).
    KillRunTimers(true);
    if (options_.autoVideo) {
        device.reset();  // the camera taken from discovery is the run's own object
        if (discovery_) discovery_->StopSearch();
    } else {
        parts_.view.EnableControls(ControlGroup::ListButtons, true);
        if (discovery_) discovery_->Refresh();
    }
    state_.currentDevice.reset();
    // Phases already posted, first frames and label results of this run still carry the old number
    // and are dropped when they arrive.
    ++state_.generation;
    state_.failCount = 0;
    parts_.view.ShowSecondVideo(false);
    parts_.view.ShowLensButtons(false);
    parts_.view.SetRunning(false);
    if (observer_.stopped) observer_.stopped();
}

// ---------------------------------------------------------------- relayed events ------------

bool Sequencer::StartLiveVideo(CDeviceBase& device) {
    // Both lenses get the same callback. The first frame from either passes the video check; the
    // later one returns early because videoReceived is already set.
    std::weak_ptr<int> alive = alive_;
    const uint64_t generation = state_.generation;
    auto first_frame = [this, alive, generation] {
        if (!alive.expired()) OnFirstVideoFrame(generation);
    };
    VideoSource source{device.ip, device.mediaPort, device.user, device.password.Open(), device.handle};
    if (!parts_.view.StartVideo(source, 0, first_frame)) return false;
    // A decoder can begin only at an I-frame, so one is requested as soon as each stream is open.
    parts_.sdk.CreateIFrame(device.handle, 0, 0);
    if (device.dualLens) {
        parts_.view.ShowSecondVideo(true);
        // A second lens that cannot start fails the whole video start, even though the first is
        // already open; the caller then ends the test.
        if (!parts_.view.StartVideo(source, 1, first_frame)) return false;
        parts_.sdk.CreateIFrame(device.handle, 1, 0);
    }
    return true;
}

// Receives every relayed status event, not only logins. The login results are dealt with here, the
// rest is offered to the steps, and what no step takes is tried as a talk event. Events of a
// camera other than the one under test are dropped.
void Sequencer::OnLoginResult(CDeviceBase& device, const StatusEvent& event) {
    if (!state_.currentDevice || state_.currentDevice.get() != &device) return;
    switch (event.type) {
        case status_event::kLoginAccepted: {
            // Only the device's own session confirms its login, and only once.
            if (event.handle != device.handle || device.loggedIn != 0) return;
            if (state_.manualSession) {
                device.loggedIn = 1;
                return;
            }
            AddTestInfo(T("DeviceLogin", "设备登录"), words::Success(), InfoKind::Plain);
            recorder_.EndBeside(Phase::Login, Outcome::Pass);
            device.loggedIn = 1;
            if (device.caps.twolens_stitch) device.SetTwoLensWorkMode(0);
            recorder_.BeginBeside(Phase::Video);
            // A stream that cannot even be opened is a counted failure and jumps straight to End,
            // leaving out settings, items, report and label. This is stricter than a stream that
            // opens but shows no picture, which OnVideoWait doesn't count.
            if (!StartLiveVideo(device)) {
                {
                    LinePhaseScope video(*this, Phase::Video);
                    FailCheck(T("VideoTest", "视频测试"), words::Failed());
                }
                recorder_.EndBeside(Phase::Video);
                EnterPhase(Phase::End);
                return;
            }
            state_.videoReceived = false;
            state_.videoWaitTicks = 0;
            // Only the video check depends on this timer. The walk doesn't wait for a picture: it
            // begins when the capabilities arrive in OnFactoryResponse.
            StartTimer(Timer::VideoWait, 1000);
            return;
        }
        case status_event::kLoginFailed:
            // A manual session has no run to restart, so it is closed at once rather than after 5
            // s.
            if (state_.manualSession) {
                Stop();
                return;
            }
            // A camera that restarts after a firmware upload drops its connection on purpose;
            // discovery brings it back for the post-upgrade check (UpgradeReboot bounds the wait).
            if (state_.awaitingReboot) return;
            // A failure after an accepted login means that an established session broke, so the
            // steps and waits already under way have to be ended too. Below this point the camera
            // never got in, and releasing it is enough.
            if (device.loggedIn != 0) {
                OnCameraLost();
                return;
            }
            recorder_.MarkError("the camera's login failed or its connection was lost");
            {
                LinePhaseScope login(*this, Phase::Login);
                AddTestInfo(T("DeviceLogin", "设备登录"), words::Failed(), InfoKind::Fail);
            }
            AddTestInfo(T("TestInfo_MSG_31", "*******5S后重新开始测试********"), "", InfoKind::Plain);
            StartTimer(Timer::Release, 5000);
            return;
        case status_event::kWrongAccount:
            recorder_.MarkError("the camera refused the account: wrong user name or password");
            recorder_.SetLinePhase(Phase::Login);
            AddTestInfo(T("DeviceLogin", "设备登录"),
                        JoinTexts(words::Failed(),
                                  T("TestInfo_MSG_30", "账号密码错误，请停止测试，并填入正确的默认账号信息")),
                        InfoKind::Fail);
            recorder_.SetLinePhase(std::nullopt);
            // With no run active the message above was dropped, and there is nothing to end or
            // stop.
            if (!state_.testRunning) return;
            if (options_.autoVideo) {
                // An unattended line goes on: this camera's run ends with its reason on the list
                // (until it is unplugged) and the next camera plugged is tested.
                EnterPhase(Phase::End);
                return;
            }
            // The operator must correct the default account; the reason stays on the list.
            Stop(true);
            return;
        default:
            break;
    }
    bool handled = false;
    ForEachStep([&](StepEvents& s) { return handled = s.OnStatus(event.type, event.text); });
    if (handled) return;
    // Talk: nothing of the run depends on it, the channel is only opened and closed.
    switch (event.type) {
        case status_event::kTalkReady:
            parts_.sdk.AddTalk(event.handle);
            break;
        case status_event::kTalkEnded:
        case status_event::kTalkEnded35:
        case status_event::kTalkEnded36:
        case status_event::kTalkEnded37:
            parts_.sdk.StopVoiceCom(event.handle);
            parts_.sdk.StopTalk();
            break;
        default:
            break;
    }
}

// Takes the camera's answers to requests. The capabilities answer is the one that sets the walk
// going; all others go to the steps until one accepts. Answers from a camera that is not under
// test are ignored.
void Sequencer::OnFactoryResponse(CDeviceBase& device, int code, std::string_view text) {
    if (!state_.currentDevice || state_.currentDevice.get() != &device) return;
    if (code == request::kCapabilities) {
        // After an upload the camera sends its capabilities again; the run is past that point.
        if (state_.awaitingReboot || state_.uploadKind != kUploadNothing) return;
        device.SetCapabilities(text);
        parts_.view.RefreshDeviceButtons();
        if (state_.manualSession) {
            if (sessionReady_) sessionReady_();
            return;
        }
        AddTestInfo(Stars(10) + T("TestInfo_MSG_33", "获取到设备的能力集开始出厂配置设置") + Stars(10), "",
                    InfoKind::Banner);
        // Posted rather than entered, so the relay's handler returns before the first phase starts
        // working with the camera.
        PostEnter(Phase::CloudId);
        return;
    }
    ForEachStep([&](StepEvents& s) { return s.OnAnswer(code, text); });
}

void Sequencer::OnFactoryEvent(int code, int light_mode, int work_mode) {
    ForEachStep([&](StepEvents& s) { return s.OnFactoryEvent(code, light_mode, work_mode); });
}

void Sequencer::OnCameraLost() {
    // Nothing of the run goes on as if the camera were there: its steps and waits end here, and
    // every answer still on its way (a report, a label, a posted phase) belongs to no run. The
    // camera is released after the usual 5 s.
    recorder_.MarkLost("the camera's connection was lost during its test");
    ResetSteps();
    // Kills the pending item end as well: if it fired later, it would try to continue an item on a
    // lost camera.
    KillRunTimers(false);
    ++state_.generation;
    state_.itemIndex = -1;
    state_.netQueryPending = state_.netInfoReceived = state_.reportWaitsForSim = false;
    {
        LinePhaseScope login(*this, Phase::Login);
        FailCheck(T("DeviceLogin", "设备登录"), words::Failed());
    }
    AddTestInfo(T("TestInfo_MSG_31", "*******5S后重新开始测试********"), "", InfoKind::Plain);
    // currentDevice stays set until this timer fires, because ReleaseDevice still needs it to
    // finish the record and log out. The timer is started after KillRunTimers so that the sweep
    // cannot take it away.
    StartTimer(Timer::Release, 5000);
}

// Passes the video check, once per run. Frames of an older generation, the second lens's first
// frame and frames after a stop all return early. EndCheck may also close the record here, if the
// end line was written before the picture came.
void Sequencer::OnFirstVideoFrame(uint64_t generation) {
    if (generation != state_.generation || state_.videoReceived) return;
    if (!state_.testRunning || !state_.currentDevice) return;
    KillTimer(Timer::VideoWait);
    state_.videoReceived = true;
    {
        LinePhaseScope video(*this, Phase::Video);
        AddTestInfo(T("VideoTest", "视频测试"), words::Passed(), InfoKind::Pass);
    }
    EndCheck(Phase::Video, Outcome::Pass);
}

// ---------------------------------------------------------------- phases --------------------

void Sequencer::EnterPhase(Phase phase) {
    // The end line also closes a run whose camera could not even show video.
    if (!state_.currentDevice && phase != Phase::End) return;
    // Phases beside the walk are tracked with BeginBeside and EndBeside instead; entering them as
    // walked would disturb the order of the walk in the record.
    if (RowOf(phase).entry != PhaseEntry::Beside) recorder_.EnterWalked(phase);
    switch (phase) {
        case Phase::CloudId:
            steps_.report->AuthoriseCurrentDevice();
            break;
        case Phase::FactorySettings:
            steps_.factory->ApplyFactorySettings();
            break;
        case Phase::StatusChecks:
            steps_.factory->StartStatusChecks();
            break;
        case Phase::CustomConfig:
            steps_.firmware->UploadCustomConfig();
            break;
        // Has no work of its own and hands over to the next phase at once.
        case Phase::SettingsDone:
            PhaseDone(Phase::SettingsDone);
            break;
        case Phase::Items:
            AddTestInfo(Stars(10) + T("TestInfo_MSG_9", "出厂配置设置完毕") + Stars(10), "", InfoKind::Banner);
            if (!parts_.config.items.empty()) {
                AddTestInfo(Stars(10) + T("TestInfo_MSG_10", "开始测试自动测试选项") + Stars(10), "",
                            InfoKind::Banner);
                // Set before PlayItem, so the index is already right if the step looks at it
                // during the call.
                state_.itemIndex = 0;
                steps_.items->PlayItem(0);
            } else {
                PhaseDone(Phase::Items);
            }
            break;
        case Phase::Report:
            // Only the value 1 turns the upload on. Any other value marks the phase as skipped and
            // still calls PhaseDone, without which the walk would stop here.
            if (parts_.config.uploadServer != 1) {
                SkipPhase(Phase::Report);
                PhaseDone(Phase::Report);
            }
            else if (state_.currentDevice->caps.device_report)
                steps_.report->BindAndReportCurrentDevice(1);
            else
                steps_.report->ReportCurrentDevice(1);
            break;
        case Phase::Label:
            PrintStage();
            break;
        case Phase::Firmware:
            if (parts_.config.enableFirmwareVerCheck == 1) {
                steps_.firmware->CheckAndUpgrade();
            } else {
                SkipPhase(Phase::Firmware);
                PhaseDone(Phase::Firmware);
            }
            break;
        case Phase::End:
            EndTest();
            break;
        case Phase::Login:
        case Phase::Video:
        case Phase::Sd:
        case Phase::Wifi:
        case Phase::Mobile:
            break;  // started by the run's events, not by the walk
    }
}

// A query counts as pending from the moment it is sent until its answer; for the network both
// flags are needed, for the SD card one is enough.
bool Sequencer::StatusCheckPending() const {
    return (state_.netQueryPending && !state_.netInfoReceived) || state_.sdQueryPending;
}

// Starts a polling wait if a status check is unanswered and returns true, in which case the caller
// must leave and will be entered again. simWaitFollows leaves a pending mobile query to the
// caller's own SIM wait. Example: mobile pending, SD answered and simWaitFollows true gives false.
// If the SD card is pending too, the wait starts for it and then lasts until both have answered.
bool Sequencer::WaitForStatusChecks(bool simWaitFollows) {
    const bool net_pending = state_.netQueryPending && !state_.netInfoReceived;
    const bool mobile = state_.netCheck == NetCheck::Mobile;
    if (net_pending && !mobile) {
        AddTestInfo(T("WIFITest", "WIFI测试"), T("TestInfo_MSG_11", "还在获取WIFI信息请等待"), InfoKind::Pass);
    } else if (net_pending && !simWaitFollows) {
        AddTestInfo(T("MobileTest", "4G测试"), T("StillReadingMobile", "还在获取4G信息请等待"), InfoKind::Pass);
    } else if (state_.sdQueryPending) {
        AddTestInfo(T("SDCard", "SD卡"), T("StillReadingSdCard", "还在获取SD卡信息请等待"), InfoKind::Pass);
    } else {
        return false;
    }
    StartTimer(Timer::WifiResultWait, 1000);
    return true;
}

// Decides whether the label is printed. It can run several times for one camera, since each wait
// ends by entering the Label phase again, so everything before the print must bear repeating. The
// order is: status checks, printing switched off, SIM number, counted failures, station login,
// print.
void Sequencer::PrintStage() {
    CDeviceBase& d = *state_.currentDevice;
    const TestConfigModel& c = parts_.config;
    const std::string print = T("PrintLabel", "打印标签");

    TipsConfig layout;
    bool sim_shown = false;
    if (c.enableAutoPrint == 1) {
        InitLabelLayout(layout);
        LoadLabelLayout(layout, c.printFormwork);  // a missing or bad file leaves the defaults
        // The size is tested first because a layout may hold fewer than four components. With
        // automatic printing off, sim_shown stays false and no SIM number is asked for.
        sim_shown = layout.components.size() > 3 && layout.components[3].bShow != 0;
    }
    const bool sim_checked = sim_shown && (c.devType == 0 || c.devType == 2);
    // Every check beside the walk is judged before the label is decided and the run ends: each
    // one ends by its answer or its limit.
    if (WaitForStatusChecks(sim_checked && d.caps.mobile_net)) return;
    if (c.enableAutoPrint != 1) {
        recorder_.SetLabel("skipped", LabelReason::Disabled, "automatic printing is off");
        SkipPhase(Phase::Label);
        PhaseDone(Phase::Label);
        return;
    }

    const bool net_pending = state_.netQueryPending && !state_.netInfoReceived;
    // With device type 2 a camera without mobile_net is a counted failure; with type 0 it passes,
    // and the label is printed without a SIM check. A camera that has mobile_net needs a known SIM
    // in both cases. A FailCheck here raises failCount, so the next block withholds the label.
    if (sim_checked) {
        if (d.caps.mobile_net) {
            if (net_pending) {
                AddTestInfo(print, T("TestInfo_MSG_12", "流量卡号为空，等待获取流量卡号"), InfoKind::Pass);
                state_.waitPurpose = kWaitReportOrPrint;
                StartTimer(Timer::SimNumberWait, 1000);
                return;
            }
            if (!SimKnown(d)) FailCheck(print, T("TestInfo_MSG_6_Manual", "流量卡号为空，请获取到卡号后再手动操作"));
        } else if (c.devType == 2) {
            FailCheck(print, T("TestInfo_MSG_7", "未发现能力集，请检查设备4G模块"));
        }
    }

    // A withheld label doesn't stop the walk: the phase still ends through PhaseDone and the
    // firmware phase follows. The info line stays general, while the message box names a missing
    // module when the device type explains the failure.
    if (state_.failCount > 0) {
        const std::string failed_items =
            T("TestInfo_MSG_13", "存在失败的测试项目，请手动测试验证完成后，手动打印标签");
        AddTestInfo(print, failed_items, InfoKind::Plain);
        std::string box = failed_items;
        if (c.devType == 1 && !d.caps.wireless_station)
            box = T("TestInfo_MSG_15", "WIFI设备测试，未发现WIFI模块，请检查设备！");
        else if (c.devType == 2 && !d.caps.mobile_net)
            box = T("TestInfo_MSG_7_Test", "4G设备测试, 未发现能力集，请检查设备4G模块");
        parts_.view.MessageBox(box, T("Prompt", "提示"));
        recorder_.SetLabel("not_printed", LabelReason::ChecksFailed,
                           "a check failed: the label is printed by hand after a manual test");
        PhaseDone(Phase::Label);
        return;
    }
    // Refuses only when the station is logged out and the option asks for it. This is not counted
    // as a failure, since the camera itself passed.
    if (!parts_.dealer.LoggedIn() && options_.noLoginNoPrint) {
        const std::string text = T("TestInfo_MSG_14", "测试工具未登录无法自动打印标签，请手动打印标签");
        AddTestInfo(print, text, InfoKind::Fail);
        parts_.view.MessageBox(text, T("Prompt", "提示"));
        recorder_.SetLabel("not_printed", LabelReason::NotLoggedIn, "the station is not logged in");
        PhaseDone(Phase::Label);
        return;
    }

    AddTestInfo(print, T("StartPrint", "开始打印"), InfoKind::Plain);
    LabelValues values{d.cloudId, d.serial, d.mobileStatus.SimNumber(), d.mac};
    std::weak_ptr<int> alive = alive_;
    const uint64_t generation = state_.generation;
    // The walk pauses here until the callback arrives. It carries the same token and generation as
    // a posted phase, so a result that comes after a stop or release is dropped.
    steps_.label->PrintDeviceLabel(layout, values, [this, alive, generation](const LabelPrintResult& printed) {
        if (!alive.expired()) OnLabelPrinted(generation, printed);
    });
}

// Turns the print result into the next move. 0 ends the phase as printed; -1 means the cloud ID is
// empty, so the phase stays open and is entered again once the ID is there; any other value
// records a failed label and goes on without counting it.
void Sequencer::OnLabelPrinted(uint64_t generation, const LabelPrintResult& printed) {
    if (!IsCurrent(generation)) return;  // the run was stopped or released meanwhile
    const std::string print = T("PrintLabel", "打印标签");
    if (printed.result == 0) {
        AddTestInfo(print, T("PrintingCompleted", "打印完成"), InfoKind::Pass);
        recorder_.SetLabel("printed", LabelReason::Printed, {});
        PhaseDone(Phase::Label);
    } else if (printed.result == -1) {
        AddTestInfo(print, T("TestInfo_MSG_16", "设备云ID为空，等待获取ID"), InfoKind::Fail);
        StartCloudIdWait(kWaitPrint);
    } else {
        recorder_.SetLabel("failed", printed.reason, "the check or the print job failed (see the label lines)");
        PhaseDone(Phase::Label);
    }
}

void Sequencer::EndTest() {
    // The closing line is written a second later by OnEndOfTest, while the manual controls are
    // opened right away.
    StartTimer(Timer::EndOfTest, 1000);
    parts_.view.EnableControls(ControlGroup::ManualTests, true);
    parts_.view.EnableControls(ControlGroup::DeviceActions, true);
    parts_.view.EnableControls(ControlGroup::ReportButton, parts_.dealer.LoggedIn());
}

// Lets the camera go but leaves testRunning as it is, which is the difference from Stop: an active
// run goes on and the search starts again for the next camera. The fields are cleared one by one
// for that reason, since a whole new RunState would also reset testRunning.
void Sequencer::ReleaseDevice() {
    const bool running = state_.testRunning;
    FinishRecord(RunRecorder::RunEnd::Released);
    // The search is halted during the clean-up and started again by the RestartDiscovery timer, 50
    // ms after everything is cleared.
    if (running && discovery_) discovery_->StopSearch();
    ResetSteps();  // while the camera is still logged in (see Stop)
    state_.uploadKind = kUploadNothing;
    state_.awaitingReboot = false;
    state_.netQueryPending = state_.netInfoReceived = state_.reportWaitsForSim = false;
    state_.netCheck = NetCheck::None;
    state_.sdQueryPending = false;
    state_.itemIndex = -1;
    state_.itemSeconds = 0;
    state_.videoWaitTicks = 0;
    state_.ptzTestStep = 0;
    state_.ptzMoving = false;
    KillRunTimers(true);
    parts_.view.EnableControls(ControlGroup::DeviceActions, false);
    parts_.view.EnableControls(ControlGroup::ReportButton, false);
    state_.videoReceived = false;
    parts_.view.StopVideo();
    if (std::shared_ptr<CDeviceBase> device = std::move(state_.currentDevice)) device->Logout();
    // Comes after the camera is gone, so whatever was posted for it cannot touch the next one.
    ++state_.generation;
    parts_.view.EnableControls(ControlGroup::ManualTests, false);
    parts_.view.SetValueBox(ValueBox::CloudId, "");
    parts_.view.SetValueBox(ValueBox::SimNumber, "");
    parts_.view.SetValueBox(ValueBox::Firmware, "");
    parts_.view.ClearInfoLines();
    parts_.view.SetSdCapacity(0, JoinTexts(T("SDCard", "SD卡"), T("Capacity", "容量")));
    state_.failCount = 0;
    if (running) StartTimer(Timer::RestartDiscovery, 50);
    // The search's list still holds the camera's last answer: a socket that let it go must not
    // take it again from there once it is unplugged.
    if (running && searchRestart_) searchRestart_();
    if (observer_.released) observer_.released();
}

// ---------------------------------------------------------------- timer handlers ------------

void Sequencer::OnVideoWait() {
    if (!state_.testRunning || !state_.currentDevice || state_.videoReceived) {
        KillTimer(Timer::VideoWait);
        state_.videoWaitTicks = 0;
        return;
    }
    // The count is tested before it is raised. Ticks 1 to 13 bring it from 0 to 13, and the next
    // tick finds 13 > 12 and gives up, about 14 s after the login at one tick a second.
    if (state_.videoWaitTicks > kVideoWaitLimitTicks) {
        KillTimer(Timer::VideoWait);
        state_.videoWaitTicks = 0;
        // Not counted: a camera without a picture still gets its settings and report.
        {
            LinePhaseScope video(*this, Phase::Video);
            AddTestInfo(T("VideoTest", "视频测试"), T("TestInfo_MSG_3", "长时间未获取到视频流"), InfoKind::Fail);
        }
        EndCheck(Phase::Video, Outcome::Fail);
        return;
    }
    ++state_.videoWaitTicks;
}

void Sequencer::OnRestartDiscovery() {
    // Clock timers repeat, so a handler meant to run once kills its timer first.
    KillTimer(Timer::RestartDiscovery);
    // The run may have been stopped during the 50 ms, in which case no new search is wanted.
    if (state_.testRunning && discovery_) discovery_->StartSearch();
}

void Sequencer::OnOfflineWatch() {
    if (!state_.testRunning || !state_.currentDevice) {
        KillTimer(Timer::OfflineWatch);
        return;
    }
    // A ping result of 1 means the camera still answers, and the watch goes on. The first other
    // result is taken as unplugged and releases the camera 50 ms later, which makes room for the
    // next one.
    if (parts_.net.PingHost(state_.currentDevice->ip) == 1) return;
    KillTimer(Timer::OfflineWatch);
    StartTimer(Timer::Release, 50);
}

void Sequencer::SubmitAuthorisationIfLicensing() {
    if (parts_.config.enableP2p && parts_.config.enableAutoLicense) steps_.report->SubmitAuthorisationResult();
}

void Sequencer::EndCloudIdWait() {
    KillTimer(Timer::CloudIdWait);
    state_.timedWait = {};
}

// Polls for the cloud ID on behalf of whoever set waitPurpose: the cloud ID phase, the report or
// the label. When the ID arrives, the first moves on, while the other two are entered again from
// their beginning.
void Sequencer::OnCloudIdWait() {
    if (!state_.testRunning || !state_.currentDevice) {
        EndCloudIdWait();
        return;
    }
    CDeviceBase& d = *state_.currentDevice;
    if (!d.cloudId.empty()) {
        // Ended before the next phase is entered, because that phase may start the same wait
        // again; ending it afterwards would kill the new one.
        EndCloudIdWait();
        parts_.view.SetValueBox(ValueBox::CloudId, d.cloudId);
        const int purpose = state_.waitPurpose;
        if (purpose == kWaitPhase0OrReport)
            PhaseDone(Phase::CloudId);
        else if (purpose == kWaitReportOrPrint)
            EnterPhase(Phase::Report);  // the report waited for the ID: it goes on now
        else
            EnterPhase(Phase::Label);
        // The phase entered above may already have let the camera go, so the pointer is tested
        // again.
        if (state_.currentDevice) SubmitAuthorisationIfLicensing();
        return;
    }
    // The tick that finds 0 still waits. From a countdown of 2, three ticks bring it to 1, 0 and
    // -1, and the fourth gives up.
    if (state_.cloudIdCountdown >= 0) {
        --state_.cloudIdCountdown;
        return;
    }
    EndCloudIdWait();
    // Each purpose gives up differently: a missing ID counts as a failure in the cloud ID phase
    // and for the report, but not for the label. Every branch ends its phase, so the walk goes on.
    switch (state_.waitPurpose) {
        case kWaitPhase0OrReport:
            FailCheck(T("CloudID", "云ID"), T("TestInfo_MSG_1", "长时间未获取到P2PID，请检查设备"));
            PhaseDone(Phase::CloudId);
            break;
        case kWaitReportOrPrint:
            FailCheck(T("UploadSystem", "上传系统"), JoinTexts(words::Failed(), T("TestInfo_MSG_2", "设备云ID为空")));
            // The report cannot be sent without an ID, so the failed result is written to the
            // local log instead.
            parts_.testLog.WriteTestRecord(d.serial, d.mac, d.uuid, d.cloudId, d.mobileStatus.SimNumber(), d.model,
                                           TestResultText(false, kResultNoCloudId));
            PhaseDone(Phase::Report);
            break;
        default:
            // Not counted: the label can still be printed by hand once the ID is there.
            AddTestInfo(T("PrintLabel", "打印标签"), JoinTexts(words::Failed(), T("TestInfo_MSG_2", "设备云ID为空")),
                        InfoKind::Fail);
            recorder_.SetLabel("failed", LabelReason::NoCloudId, "the camera has no cloud ID");
            PhaseDone(Phase::Label);
            break;
    }
}

void Sequencer::OnWifiResultWait() {
    // Each check ends by its own answer or limit; this wait has none of its own.
    if (StatusCheckPending() && state_.currentDevice) return;
    // Also reached when the camera has gone; EnterPhase then returns without doing anything.
    KillTimer(Timer::WifiResultWait);
    EnterPhase(Phase::Label);  // the label waited for the status checks
}

// Waits for the network query to be answered, not for a SIM number as such. Once the answer is in,
// an empty number is final and becomes a counted failure.
void Sequencer::OnSimNumberWait() {
    if (!state_.currentDevice) {
        KillTimer(Timer::SimNumberWait);
        return;
    }
    if (state_.netQueryPending && !state_.netInfoReceived) return;
    KillTimer(Timer::SimNumberWait);
    CDeviceBase& d = *state_.currentDevice;
    if (SimKnown(d)) {
        // The purpose tells who is waiting. For the report the call is repeated with the argument
        // kept in reportArg; otherwise the label phase is entered again and this time finds the
        // number.
        if (state_.waitPurpose == kWaitPhase0OrReport)
            steps_.report->ReportCurrentDevice(state_.reportArg);
        else
            EnterPhase(Phase::Label);  // the label waited for the SIM number
        return;
    }
    if (state_.waitPurpose == kWaitPhase0OrReport) {
        parts_.testLog.WriteTestRecord(d.serial, d.mac, d.uuid, d.cloudId, d.mobileStatus.SimNumber(), d.model,
                                       TestResultText(false, kResultNoSimNumber));
        FailCheck(T("UploadSystem", "上传系统"), JoinTexts(words::Failed(), T("TestInfo_MSG_6", "流量卡号为空")));
        PhaseDone(Phase::Report);
    } else {
        FailCheck(T("PrintLabel", "打印标签"), JoinTexts(words::Failed(), T("TestInfo_MSG_6", "流量卡号为空")));
        recorder_.SetLabel("failed", LabelReason::NoSim, "the camera's SIM number is empty");
        PhaseDone(Phase::Label);
    }
}

void Sequencer::OnEndOfTest() {
    KillTimer(Timer::EndOfTest);
    AddTestInfo("", T("TestInfo_MSG_5", "当前设备测试结束，请进行手动测试或开始下一台测试"), InfoKind::Pass);
    // Only an unattended line watches for the camera to be unplugged. With a camera chosen from
    // the list the run stays as it is until the operator acts.
    if (options_.autoVideo) StartTimer(Timer::OfflineWatch, 50);
    // The end line is noted before the completeness test, which asks for it. If the video check is
    // still open, the record stays open and EndCheck closes it later.
    recorder_.EndLine(state_.currentDevice.get());
    FinishRecordIfComplete();
}

void Sequencer::OnRelease() {
    KillTimer(Timer::Release);
    ReleaseDevice();
}

// ---------------------------------------------------------------- discovery's questions -----

void Sequencer::SetCurrentDevice(std::shared_ptr<CDeviceBase> device) {
    // A camera handed over again while its record is active keeps that record, so one run is not
    // split in two.
    state_.currentDevice = std::move(device);
    // Auto-video: discovery hands over the next camera; its run record begins here.
    if (state_.currentDevice && state_.testRunning && !recorder_.Active()) BeginRecord(*state_.currentDevice);
}

// Gives the camera under test only if the serial matches, otherwise null; the callers below use it
// as a yes or no test.
std::shared_ptr<CDeviceBase> Sequencer::TestedDevice(const std::string& serial) const {
    return state_.currentDevice && state_.currentDevice->serial == serial ? state_.currentDevice : nullptr;
}

bool Sequencer::AddressTaken(const std::string& ip) const {
    return state_.currentDevice && state_.currentDevice->ip == ip;
}

bool Sequencer::AwaitingReboot(const std::string& serial) const {
    return AwaitingReboot() && TestedDevice(serial);
}

void Sequencer::PostUpgradeCheck(const std::string& firmware) {
    if (steps_.firmware) steps_.firmware->PostUpgradeCheck(firmware);
}

// Discovery may report any camera by its serial, so answers from others are filtered out before
// the firmware step sees them.
void Sequencer::PostUpgradeCheck(const std::string& serial, const std::string& firmware) {
    if (TestedDevice(serial)) PostUpgradeCheck(firmware);
}

std::string Sequencer::WifiSsid() const { return parts_.config.wifi_ssid; }
std::string Sequencer::WifiPass() const { return parts_.config.wifi_pass; }

// ---------------------------------------------------------------- relay wiring --------------

void ConnectRelay(EventRelay& relay, RelayRoutes routes) {
    // Although this is a reference, capturing it by value copies the function object itself, so
    // the handlers stay valid after routes is gone.
    const auto& runOf = routes.runOf;
    for (int type : EventRelay::DispatchedStatusTypes())
        relay.SetStatusHandler(type, [runOf](CDeviceBase& d, const StatusEvent& e) {
            // A null result means that no run wants this camera, and the event is dropped.
            if (Sequencer* s = runOf(d)) s->OnLoginResult(d, e);
        });
    for (int code : EventRelay::DispatchedAnswerCodes())
        relay.SetAuxHandler(code, [runOf](CDeviceBase& d, int c, std::string_view text) {
            if (Sequencer* s = runOf(d)) s->OnFactoryResponse(d, c, text);
        });
    relay.SetFactoryHandler(std::move(routes.factoryEvent));
    relay.SetModifyIpHandler(std::move(routes.modifyResult));
}

void ConnectRelay(EventRelay& relay, Sequencer& sequencer) {
    // With a single sequencer the device is not looked at here: OnLoginResult and
    // OnFactoryResponse compare it with the current one themselves. The handlers hold a reference,
    // so the sequencer must outlive their use by the relay.
    ConnectRelay(relay, RelayRoutes{[&sequencer](const CDeviceBase&) { return &sequencer; },
                                    [&sequencer](int code, int light, int work) {
                                        sequencer.OnFactoryEvent(code, light, work);
                                    },
                                    [&sequencer](int index, int result) { sequencer.OnModifyResult(index, result); }});
}

}  // namespace velmora
