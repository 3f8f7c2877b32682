/*
 * Runs one manual command on one camera and turns the result into an exit code. RunManual checks
 * the words first, then starts the app, a Qt core application and a ManualSession. The session
 * searches for the serial, logs in, waits for the capability answer, runs the command and polls
 * until nothing is pending. Answers and timers are offered in turn to the factory step, the item
 * player and the manual commands. Once the SDK is up, each ending goes through Done, which also
 * leaves the event loop.
 */
#include "headless_manual.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "background.h"
#include "current_template.h"
#include "dealer_state.h"
#include "device_account.h"
#include "device_base.h"
#include "discovery.h"
#include "event_relay.h"
#include "factory_step.h"
#include "ini_settings.h"
#include "item_player.h"
#include "manual_commands.h"
#include "net_sdk.h"
#include "qt_scheduler.h"
#include "run_context.h"
#include "startup_plan.h"
#include "station_settings.h"
#include "system_station_net.h"
#include "test_config.h"
#include "test_log.h"
#include "velmora_app.h"

namespace velmora {
namespace {

// What the PTZ panel offers besides the buttons: preset entry verbs and held moves.
struct PanelAction {
    const char* word;
    int presetCommand;  // 8, 39, 9 for the preset verbs; 0 otherwise
    int control;        // the PTZ button held for a move; 0 otherwise
};
// Each row fills just one of the two numbers, and a non-zero presetCommand decides the path in
// RunCommand. "preset-call" therefore goes to PresetEntry, while "zoom-in", with 0 there, goes to
// PtzPress and is held.
constexpr PanelAction kPanelActions[] = {
    {"preset-set", KV_PTZ_PRESET_SET, 0},      {"preset-call", KV_PTZ_PRESET_CALL, 0},
    {"preset-delete", KV_PTZ_PRESET_DELETE, 0}, {"ptz-up", 0, manual_ctl::kPtzUp},
    {"ptz-down", 0, manual_ctl::kPtzDown},      {"ptz-left", 0, manual_ctl::kPtzLeft},
    {"ptz-right", 0, manual_ctl::kPtzRight},    {"zoom-in", 0, manual_ctl::kZoomIn},
    {"zoom-out", 0, manual_ctl::kZoomOut},      {"focus-plus", 0, manual_ctl::kFocusPlus},
    {"focus-minus", 0, manual_ctl::kFocusMinus},
};

// The match is exact, upper and lower case included. The pointer leads into the constant table, so
// it stays valid for the whole run; null means the word is not a panel action.
const PanelAction* PanelActionOf(const std::string& word) {
    for (const PanelAction& a : kPanelActions)
        if (word == a.word) return &a;
    return nullptr;
}

// Built from the two tables the commands are looked up in, so the help and the error message
// follow when a word is added. Preset words are followed by " N" and moves by " [MS]", as in
// "preset-set N" and "ptz-up [MS]".
std::string CommandWords() {
    std::string words;
    for (const auto& c : ManualCommandTable()) words += std::string(words.empty() ? "" : ", ") + c.word;
    for (const PanelAction& a : kPanelActions) words += std::string(", ") + a.word + (a.presetCommand ? " N" : " [MS]");
    return words;
}

// Only message boxes can reach the operator in a manual session; the rest of the window has
// no counterpart here.
class ManualSessionView final : public StationView {
public:
    // Dropped here because the session prints test lines itself in AddTestInfo.
    void AddInfoLine(const std::string&, const std::string&, InfoKind) override {}
    void ClearInfoLines() override {}
    void SetValueBox(ValueBox, const std::string&) override {}
    void SetSdCapacity(int, const std::string&) override {}
    void EnableControls(ControlGroup, bool) override {}
    void SetRunning(bool) override {}
    void RefreshDeviceButtons() override {}
    void ShowSecondVideo(bool) override {}
    void ShowLensButtons(bool) override {}
    void MessageBox(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    bool StartVideo(const VideoSource&, int, std::function<void()>) override { return false; }
    void StopVideo() override {}
};

struct ManualArgs {
    std::string workspace;
    std::string serial;
    std::string command;
    std::string arg;
    // This default and the next one are repeated as [10] and [60] in the option help of
    // AddManualCommand, so they must be changed together.
    double findSeconds = 10;
    double answerSeconds = 60;
};

// One camera, one command. The session is the run the command needs: the device is current and
// the test counts as running (lines and undo timers act only then), but no automatic phase runs.
class ManualSession final : public RunContext {
public:
    // The initialisers follow the order of the member declarations: the clock exists before the
    // background runner and the relay that use it. The body then loads the settings and the
    // template, because the command reads its speed, presets and configuration from them.
    ManualSession(CVelmoraApp& app, const ManualArgs& args)
        : app_(app),
          args_(args),
          ini_(app.ws.DataDir + "config.ini"),
          accounts_(ini_, app.deploy),
          background_(MakeThreadRunner(clock_)),
          relay_(clock_, [this] { return state_.currentDevice; }),
          factory_(*this),
          items_(*this, [this] { return speed_; }) {
        StationSettings settings;
        settings.Read(ini_);
        speed_ = StationSettings::PtzSliderPosition(settings.ptzSpeed);
        // The folder has to be set before the template is loaded from it. The global configuration
        // filled here is the one Config() hands to the steps.
        theTestConfig.setTemplateDir(app.ws.TestFormDir);
        LoadStartTemplate(theTestConfig, settings.testFormName);
        ManualCommands::Hooks hooks;
        hooks.ptzSpeed = [this] { return speed_; };
        // netCheck_ is set before the check starts, so the polling in Run knows it has to wait for
        // the network answer and does not end the session right after the command.
        hooks.networkCheck = [this](bool wifi) {
            netCheck_ = true;
            factory_.StartManualNetworkCheck(wifi);
        };
        manual_ = std::make_unique<ManualCommands>(*this, std::move(hooks));
        manual_->SetPresetTable(settings.presets);
        // A timer belongs to the first part that claims it. One that nobody claims is killed, so
        // it cannot go on firing.
        clock_.setTimerHandler([this](int id) {
            if (!factory_.OnTimer(id) && !items_.OnTimer(id) && !manual_->OnTimer(id)) clock_.kill(id);
        });
    }

    ~ManualSession() override {
        // The handler goes first because it calls parts that are about to be taken down. The
        // background runner follows, before the device and the SDK that its work could still be
        // using.
        clock_.setTimerHandler({});
        background_.reset();
        if (state_.currentDevice) {
            // The manual commands are reset while the device is still current and logged in; the
            // logout comes after that.
            manual_->OnReset();
            state_.currentDevice->Logout();
        }
        state_.currentDevice.reset();
        // Only an SDK that was initialised is shut down. The callbacks are removed before Cleanup
        // because they lead to the relay and handlers of this object.
        if (started_) {
            sdk_.StopSearchIPC();
            sdk_.SetStatusEventCallBack(nullptr, nullptr);
            sdk_.SetAUXResponseCallBack(nullptr, nullptr);
            sdk_.SetFactoryCallBack(nullptr, nullptr);
            sdk_.Cleanup();
        }
    }

    // Everything is connected before the search starts, so that no event arrives without a
    // handler. The local timers live as long as this call, and the method returns once Done has
    // set the exit code.
    int Run() {
        if (sdk_.Init() != 0) {
            std::fprintf(stderr, "velmora: the camera SDK did not start\n");
            return kExitFailed;
        }
        started_ = true;
        relay_.Register(sdk_);
        relay_.SetStatusHandler(status_event::kLoginAccepted, [this](CDeviceBase& d, const StatusEvent& e) {
            // The handles are compared so that an accepted login with another handle does not mark
            // this device as logged in.
            if (e.handle == d.handle) d.loggedIn = 1;
        });
        // Both events end the session in the same way, at any moment after the login was started,
        // not only during it.
        for (int type : {status_event::kLoginFailed, status_event::kWrongAccount})
            relay_.SetStatusHandler(type, [this](CDeviceBase&, const StatusEvent&) {
                Done(kExitFailed, "the camera refused the login or dropped the connection");
            });
        for (int code : EventRelay::DispatchedAnswerCodes())
            relay_.SetAuxHandler(code, [this](CDeviceBase& d, int c, std::string_view text) { OnAnswer(d, c, text); });

        sdk_.StartSearchIPC("");
        // The search repeats every 500 ms. The direct call after the start saves waiting for the
        // first tick.
        QTimer search;
        QObject::connect(&search, &QTimer::timeout, [this] { Search(); });
        search.start(500);
        Search();
        // When this fires after the camera was found it does nothing; from then on only the
        // overall limit below applies.
        QTimer::singleShot(static_cast<int>(args_.findSeconds * 1000), [this] {
            if (!found_) Done(kExitFailed, "was not found within " + Seconds(args_.findSeconds));
        });
        // Counted from the start and not from the moment the camera was found. With the defaults
        // it fires after 70 s, so a camera found after 2 s has 68 s left. If the session has
        // already ended, Done ignores the call.
        QTimer::singleShot(static_cast<int>((args_.findSeconds + args_.answerSeconds) * 1000), [this] {
            Done(kExitFailed, "the camera did not answer in time");
        });
        // A command ends when its last answer or timer has been dealt with, and no single event
        // announces that, so the state is looked at every 50 ms. Before the command has run, ran_
        // keeps this from ending the session.
        QTimer wait;
        QObject::connect(&wait, &QTimer::timeout, [this] {
            // The network check is over once its answer was judged (or its retries ran out).
            const bool net_busy = netCheck_ && !state_.netInfoReceived &&
                                  (state_.netQueryPending || clock_.isRunning(TimerId(Timer::NetStatus)));
            if (ran_ && !manual_->Pending() && !net_busy)
                Done(state_.failCount > 0 || failLines_ > 0 ? kExitFailed : kExitOk, "");
        });
        wait.start(50);
        // The direct Search call may already have ended the session, for instance when the login
        // could not be started. Leaving an event loop that is not running has no effect in Qt, so
        // entering it now would wait for an exit that was already asked for.
        if (!finished_) QCoreApplication::exec();
        return exit_;
    }

    // RunContext.
    RunState& State() override { return state_; }
    const TestConfigModel& Config() override { return theTestConfig; }
    DealerState& Dealer() override { return dealer_; }
    CameraSdk& Sdk() override { return sdk_; }
    Scheduler& Clock() override { return clock_; }
    BackgroundRunner& Background() override { return *background_; }
    CTestLog& TestLog() override { return CTestLog::Instance(); }
    StationView& View() override { return view_; }
    bool AutoVideo() const override { return false; }
    bool NoLoginNoPrint() const override { return false; }
    void AddTestInfo(const std::string& title, const std::string& text, InfoKind kind) override {
        // Lines before the camera has become the current device are neither printed nor counted.
        if (!state_.testRunning) return;
        if (kind == InfoKind::Fail) ++failLines_;
        // Indexed by the value of InfoKind, so the words must stay in the order of its
        // enumerators.
        static const char* kKinds[] = {"plain", "pass", "fail", "banner"};
        std::printf("[%s] %s%s%s\n", kKinds[static_cast<int>(kind)], title.c_str(), title.empty() ? "" : ":  ",
                    text.c_str());
        std::fflush(stdout);
    }
    void FailCheck(const std::string& title, const std::string& text) override {
        // Counted even when the line itself is dropped. While the test is running, a failed check
        // raises both this count and failLines_; either one above zero makes the exit code a
        // failure.
        ++state_.failCount;
        AddTestInfo(title, text, InfoKind::Fail);
    }
    void StartTimer(Timer timer, int ms) override { clock_.start(TimerId(timer), ms); }
    void KillTimer(Timer timer) override { clock_.kill(TimerId(timer)); }
    // A manual session runs no automatic phases, finishing stages or end of test: the steps it
    // uses (a network check, the PTZ stop) never ask for them.
    void PostPhase(int) override {}
    void Finish(int) override {}
    void EndTest() override {}

private:
    static std::string Seconds(double s) {
        char buf[32];
        // %g leaves out needless zeros: 10 becomes "10 s" and 2.5 becomes "2.5 s".
        std::snprintf(buf, sizeof buf, "%g s", s);
        return buf;
    }

    // Called again and again until a usable record of the wanted camera appears. Returning without
    // setting found_ means trying again at the next tick.
    void Search() {
        if (found_ || finished_) return;
        // The records read next are those gathered so far; a camera that answers this message
        // later is picked up by a following call.
        sdk_.SendSearchMsg();
        const int n = sdk_.GetSearchIPCCount();
        SearchRecord record;
        for (int i = 0; i < n; ++i) {
            if (sdk_.GetIPCInfo(i, record) != 0 || record.Serial() != args_.serial) continue;
            if (!IsStationCamera(record)) continue;
            const DeviceAccount account = AnnouncedAccount(record, accounts_);
            // The request to open is sent once, however many ticks pass. The session then waits
            // until a later record reports a mode other than 0.
            if (record.FactoryMode() == 0) {
                // Not yet open for the factory: asked as discovery asks, and looked for again.
                if (!factoryAsked_)
                    sdk_.OpenFactory(record, account.user, account.password, net_.LocalIPv4(),
                                     theTestConfig.wifi_ssid, theTestConfig.wifi_pass);
                factoryAsked_ = true;
                return;
            }
            // The camera has no usable address yet, so a login could not reach it; the next search
            // looks again.
            if (record.Ip() == "0.0.0.0") return;
            // Set before the login so that later ticks leave the camera alone and the find limit
            // no longer applies.
            found_ = true;
            auto device = std::make_shared<CDeviceBase>(sdk_, accounts_);
            device->UpdateFromSearch(record);
            // The device is made current and the test marked as running before Login, because the
            // relay passes events to the current device and AddTestInfo prints only during a test.
            state_.currentDevice = device;
            state_.testRunning = true;
            if (device->Login() != 0) Done(kExitFailed, "the login could not be started");
            return;
        }
    }

    void OnAnswer(CDeviceBase& device, int code, std::string_view text) {
        // This answer carries the capabilities, which the command may depend on, so it is what
        // sets the command off.
        if (code == 1020) {
            device.SetCapabilities(text);
            // Posted instead of called, so the command starts after this answer has been handled.
            // Should the same answer arrive twice before that, two calls are posted, and
            // RunCommand ignores the second.
            if (!ran_) clock_.post([this] { RunCommand(); });
            return;
        }
        // The answer goes to the first part that accepts it; the manual commands get what the
        // other two decline.
        if (!factory_.OnAnswer(code, text) && !items_.OnAnswer(code, text)) manual_->OnAnswer(code, text);
    }

    void RunCommand() {
        if (ran_ || finished_) return;
        ran_ = true;
        ManualCommands::Result r = ManualCommands::kNothing;
        if (const PanelAction* a = PanelActionOf(args_.command)) {
            if (a->presetCommand) {
                r = manual_->PresetEntry(args_.arg, a->presetCommand);
            } else {
                r = manual_->PtzPress(a->control);
                // Without an argument the move lasts 1000 ms. With one, RunManual has already made
                // sure that the number lies between 1 and 60000.
                const int hold = args_.arg.empty() ? 1000 : PresetEntryNumber(args_.arg);
                // Held for the time asked, then released as the mouse button would be.
                QTimer::singleShot(hold, [this] { manual_->PtzRelease(); });
                // Set only when the press took effect. While it is true, Done turns down a
                // successful end, so the session stays up until the button is released.
                holding_ = r == ManualCommands::kDone;
            }
        } else {
            // The lookup cannot give null here, since RunManual refuses a word found in neither
            // table.
            r = manual_->Run(*ManualCommandByWord(args_.command));
        }
        // A refused or empty result ends the session at once. For a held move a second timer of
        // the same length is started after the release timer, and when it clears holding_ the next
        // poll may end the session with success.
        if (r == ManualCommands::kNothing)
            Done(kExitFailed, "nothing was done: the camera lacks it, or the value was refused");
        else if (r == ManualCommands::kRefused)
            Done(kExitFailed, "the camera refused the command");
        else if (holding_)
            QTimer::singleShot(args_.arg.empty() ? 1000 : PresetEntryNumber(args_.arg), [this] { holding_ = false; });
    }

    // The first ending counts and later calls are ignored, so a time limit firing during shutdown
    // cannot change the code. Success has to wait for a held button, while a failure ends the
    // session even then.
    void Done(int code, const std::string& why) {
        if (finished_ || (code == kExitOk && holding_)) return;
        finished_ = true;
        exit_ = code;
        if (!why.empty()) std::fprintf(stderr, "velmora: %s: %s\n", args_.serial.c_str(), why.c_str());
        QCoreApplication::exit(code);
    }

    CVelmoraApp& app_;
    // A reference, not a copy: the arguments must outlive the session. The callback in
    // AddManualCommand holds them for the whole run.
    const ManualArgs& args_;
    CIniSettings ini_;
    IniDeviceAccountSource accounts_;
    NetSdk sdk_;
    SystemStationNet net_;
    QtScheduler clock_;
    ManualSessionView view_;
    DealerState dealer_;
    RunState state_;
    std::unique_ptr<BackgroundRunner> background_;
    EventRelay relay_;
    FactorySettingsStep factory_;
    AutoItemPlayer items_;
    // Created in the constructor's body, once the hooks and settings it needs are ready.
    std::unique_ptr<ManualCommands> manual_;
    int speed_ = 3;
    int failLines_ = 0;  // a red line is a failed check, counted or not
    bool netCheck_ = false;
    bool started_ = false, found_ = false, factoryAsked_ = false, ran_ = false, finished_ = false, holding_ = false;
    // Starts as a failure, so only an explicit Done with kExitOk reports success.
    int exit_ = kExitFailed;
};

int RunManual(const ManualArgs& args) {
    // The command and its argument are checked before anything is started.
    const PanelAction* panel = PanelActionOf(args.command);
    if (!panel && !ManualCommandByWord(args.command)) {
        std::fprintf(stderr, "velmora manual: unknown command '%s'; one of: %s\n", args.command.c_str(),
                     CommandWords().c_str());
        return kExitUsage;
    }
    // A preset verb without a number is a usage error. Whether the number itself is acceptable is
    // decided later by PresetEntry, and a refusal there gives kExitFailed.
    if (panel && panel->presetCommand && args.arg.empty()) {
        std::fprintf(stderr, "velmora manual: %s wants a preset number from 1 to 255\n", args.command.c_str());
        return kExitUsage;
    }
    if (panel && !panel->presetCommand && !args.arg.empty()) {
        // Only moves get here. The limits keep the button from being held for no time or for more
        // than a minute.
        const int ms = PresetEntryNumber(args.arg);
        if (ms < 1 || ms > 60000) {
            std::fprintf(stderr, "velmora manual: %s holds for 1 to 60000 ms, not '%s'\n", args.command.c_str(),
                         args.arg.c_str());
            return kExitUsage;
        }
    }
    if (!panel && !args.arg.empty()) {
        std::fprintf(stderr, "velmora manual: %s takes no argument\n", args.command.c_str());
        return kExitUsage;
    }

    CVelmoraApp app;
    std::string error;
    if (!app.Init(MakeStartupPlan(args.workspace), &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitWorkspace;
    }
    // Done before the session exists, so that the search targets are in place when its search
    // begins.
    UseSearchTargets(app.deploy.SearchTargets);
    // QCoreApplication keeps references to argc and argv, so both are locals that outlive it.
    int argc = 1;
    char name[] = "velmora";
    char* argv[] = {name, nullptr};
    // The application must exist before the session starts its timers. As the session is declared
    // after it, it is also destroyed first, while the application is still there.
    QCoreApplication qapp(argc, argv);
    ManualSession session(app, args);
    return session.Run();
}

}  // namespace

void AddManualCommand(CommandLine& line) {
    // The callback passes the object behind this pointer on by reference, and its own copy of the
    // pointer keeps that object alive while the session runs.
    auto a = std::make_shared<ManualArgs>();
    CLI::App* manual = line.AddCommand(line.root(), "manual", "run one manual test button on camera SERIAL",
                                       [a] { return RunManual(*a); });
    manual->add_option("SERIAL", a->serial, "the camera's serial number")->required();
    // The word is not checked while parsing; RunManual does that and lists the known ones.
    manual->add_option("COMMAND", a->command, "the button: " + CommandWords())->required();
    // Optional here because its meaning depends on the command: needed for presets, allowed for
    // moves and refused for buttons. RunManual applies these rules, and an empty string means it
    // was not given.
    manual->add_option("ARG", a->arg, "the preset number, or how long a PTZ move is held (ms)");
    manual->add_option("--find-wait", a->findSeconds, "seconds to look for the camera [10]")
        ->check(CommandLine::Seconds());
    manual->add_option("--answer-wait", a->answerSeconds, "seconds to wait for the camera's answers [60]")
        ->check(CommandLine::Seconds());
    CommandLine::AddWorkspaceOption(manual, &a->workspace);
}

}  // namespace velmora
