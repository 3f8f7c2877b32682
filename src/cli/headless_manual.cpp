/*
 * Presses one manual test button on one camera and turns what happens into an exit code. RunManual
 * checks the words first, then ManualSession builds a station, starts the search and waits in the
 * Qt event loop. From there callbacks drive it: OnListed selects the camera and starts the login,
 * the session-ready callback leads to RunCommand, and a 50 ms poll notices when the command has
 * settled. Once the search has begun, each ending goes through Done, whose first accepted call
 * fixes the exit code. The flags ran_, finished_ and holding_ decide which later callbacks still
 * count.
 */
#include "cli/headless_manual.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/language.h"
#include "app/shown_text.h"
#include "app/station_settings.h"
#include "app/timers.h"
#include "app/velmora_app.h"
#include "device/camera_api.h"
#include "device/device_list_model.h"
#include "device/discovery.h"
#include "device/net_sdk.h"
#include "run/current_template.h"
#include "run/manual_commands.h"
#include "run/run_state.h"
#include "run/sequencer.h"
#include "run/test_config.h"
#include "server/dealer_state.h"
#include "cli/command_line.h"
#include "cli/startup_plan.h"
#include "station/qt_scheduler.h"
#include "station/serial_listed.h"
#include "station/station.h"

namespace velmora {
namespace {

// What the PTZ panel offers besides the buttons: preset entry verbs and held moves, each with the
// text of its panel button, for the line that says what was done.
struct PanelAction {
    const char* word;
    int presetCommand;  // 8, 39, 9 for the preset verbs; 0 otherwise
    int control;        // the PTZ button held for a move; 0 otherwise
    const char* key;
    const char* chinese;
    const char* sign;   // "+" or "-" after the zoom and focus texts
};
// Each row fills either presetCommand or control and leaves the other 0. The code branches on
// presetCommand alone, so a row with both would be treated as a preset verb.
constexpr PanelAction kPanelActions[] = {
    {"preset-set", KV_PTZ_PRESET_SET, 0, "Set", "设置", ""},
    {"preset-call", KV_PTZ_PRESET_CALL, 0, "Call", "调用", ""},
    {"preset-delete", KV_PTZ_PRESET_DELETE, 0, "Delete", "删除", ""},
    {"ptz-up", 0, manual_ctl::kPtzUp, "RotateUp", "向上转动", ""},
    {"ptz-down", 0, manual_ctl::kPtzDown, "RotateDown", "向下转动", ""},
    {"ptz-left", 0, manual_ctl::kPtzLeft, "Turnleft", "向左转动", ""},
    {"ptz-right", 0, manual_ctl::kPtzRight, "TurnRight", "向右转动", ""},
    {"zoom-in", 0, manual_ctl::kZoomIn, "Zoom", "变倍", "+"},
    {"zoom-out", 0, manual_ctl::kZoomOut, "Zoom", "变倍", "-"},
    {"focus-plus", 0, manual_ctl::kFocusPlus, "Focus", "变焦", "+"},
    {"focus-minus", 0, manual_ctl::kFocusMinus, "Focus", "变焦", "-"},
};
constexpr int kMaxPreset = 255;
constexpr int kMaxHoldMs = 60000;
constexpr int kDefaultHoldMs = 1000;

// The pointer leads into the static table, so the hold timer in RunCommand can keep it. Null means
// the word is not a panel action and may still be a manual command.
const PanelAction* PanelActionOf(const std::string& word) {
    for (const PanelAction& a : kPanelActions)
        if (word == a.word) return &a;
    return nullptr;
}

// A number from the command line: digits only, within [1, maximum].
std::optional<int> NumberArg(const std::string& text, int maximum) {
    // The limit of six digits keeps std::stoi within int, so it cannot throw. Signs and spaces are
    // refused, leading zeros are not: with a maximum of 255, 007 gives 7, while 0 and 256 give
    // nothing.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int n = std::stoi(text);
    if (n < 1 || n > maximum) return std::nullopt;
    return n;
}

// "Preset:  Set 3", "PTZ:  turn left 500 ms": the panel's own words for what was done.
std::string DoneText(const PanelAction& a, const std::string& arg, int hold_ms) {
    // The sign follows the text directly: if the text is Zoom, zoom-in held for 500 ms reads
    // "Zoom+ 500 ms". A move ignores arg, because the caller has already put the default into
    // hold_ms.
    const std::string what = GetText(a.key, a.chinese) + a.sign;
    if (a.presetCommand) return what + " " + arg;
    return what + " " + std::to_string(hold_ms) + " ms";
}
std::string DoneTitle(const PanelAction& a) {
    return a.presetCommand ? GetText("PTZ_PRESET", "预置位") : GetText("PtzPanel", "云台");
}

std::string CommandWords() {
    std::string words;
    for (const auto& c : ManualCommandTable()) words += std::string(words.empty() ? "" : ", ") + c.word;
    // N marks a number that RunManual insists on, [MS] a hold time that may be left out. Both the
    // help and the unknown-command message use this list, so a new table row appears in both.
    for (const PanelAction& a : kPanelActions) words += std::string(", ") + a.word + (a.presetCommand ? " N" : " [MS]");
    return words;
}

// A manual session shows its lines and message boxes; the rest of the window has no counterpart
// here. A red line is a failed check, counted or not.
class ManualSessionView final : public StationView {
public:
    void AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) override {
        // The poll in Run reads this count, so one red line makes the command fail even if the
        // sequencer's failCount stays 0.
        if (kind == InfoKind::Fail) ++failLines;
        // Indexed by the numeric value of InfoKind, so the order must match that enum, and a kind
        // added there needs a word here.
        static const char* kKinds[] = {"plain", "pass", "fail", "banner"};
        std::printf("[%s] %s\n", kKinds[static_cast<int>(kind)],
                    VisibleControls(title + (title.empty() ? "" : ":  ") + text).c_str());
        std::fflush(stdout);
    }
    void ClearInfoLines() override {}
    void SetValueBox(ValueBox, const std::string&) override {}
    void SetSdCapacity(int, const std::string&) override {}
    void EnableControls(ControlGroup, bool) override {}
    void SetRunning(bool) override {}
    void RefreshDeviceButtons() override {}
    void ShowSecondVideo(bool) override {}
    void ShowLensButtons(bool) override {}
    // Does not wait for an answer as a dialog would, and does not count as a failed line.
    void MessageBox(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "%s\n", VisibleControls(caption + ": " + text).c_str());
    }
    // No picture is available here: false is returned and the callback is dropped without being
    // called.
    bool StartVideo(const VideoSource&, int, std::function<void()>) override { return false; }
    void StopVideo() override {}

    int failLines = 0;
};


struct ManualArgs {
    std::string workspace;
    std::string serial;
    std::string command;
    std::string arg;
    // The option help quotes both defaults, 10 and 60; keep them in step.
    double findSeconds = 10;
    double answerSeconds = 60;
};

// One camera, one command, on a station built as every other: discovery lists the camera, a
// manual session logs it in (current, and counted as running, so lines and undo timers act), and
// the command runs once its capabilities are in. No automatic phase runs.
class ManualSession {
public:
    ManualSession(CVelmoraApp& app, const ManualArgs& args)
        : args_(args),
          station_(app, clock_, dealer_, view_, Host(), StationChoices{}, Quiet()),
          seq_(station_.sequencer()),
          manual_(station_.manual()),
          listed_(args.serial, [this](int row) { OnListed(row); }) {
        LoadStartTemplate(theTestConfig, station_.settings().testFormName);
        manual_.SetPresetTable(station_.settings().presets);
        // The clock's timers reach the station only through this handler. Without it, retries and
        // timed undo steps would not run.
        clock_.setTimerHandler([this](int id) { station_.OnTimer(id); });
        station_.list().AddObserver(&listed_);
        // Posted, so the command starts from the event loop after the sequencer has returned from
        // its own callback.
        seq_.SetSessionReady([this] { clock_.post([this] { RunCommand(); }); });
        RunObserver observer;
        observer.stopped = [this] { Done(kExitFailed, "the camera refused the login or dropped the connection"); };
        // Both endings are reported alike. One that arrives after the result is settled is ignored
        // by Done.
        observer.released = observer.stopped;
        seq_.SetObserver(std::move(observer));
    }

    ~ManualSession() {
        // The callbacks are detached before the session is stopped, so this deliberate stop is not
        // reported as a dropped connection.
        seq_.SetObserver({});
        seq_.SetSessionReady({});
        if (seq_.Running()) seq_.StartStopTest();  // a lamp still on is switched off, the camera logged out
        station_.list().RemoveObserver(&listed_);
        // clock_ is destroyed after station_, so a handler left in place would refer to a station
        // that no longer exists.
        clock_.setTimerHandler({});
    }

    int Run() {
        if (!station_.StartSdk()) {
            std::fprintf(stderr, "velmora: the camera SDK did not start\n");
            return kExitFailed;
        }
        station_.discovery().StartSearch();
        // This limit covers the search alone; once the camera has been listed it does nothing, and
        // the next timer bounds the login and the command.
        QTimer::singleShot(static_cast<int>(args_.findSeconds * 1000), [this] {
            if (!listed_.fired()) Done(kExitFailed, "was not found within " + Seconds(args_.findSeconds));
        });
        // Counted from the start of the search, not from the find. With the defaults it fires at
        // 70 s, so a camera listed after 2 s has 68 s left for login and answer.
        QTimer::singleShot(static_cast<int>((args_.findSeconds + args_.answerSeconds) * 1000), [this] {
            Done(kExitFailed, "the camera did not answer in time");
        });
        QTimer wait;
        QObject::connect(&wait, &QTimer::timeout, [this] {
            const RunState& state = seq_.State();
            // The network check is over once its answer was judged (or its retries ran out).
            const bool net_busy = netCheck_ && !state.netInfoReceived &&
                                  (state.netQueryPending || clock_.isRunning(TimerId(Timer::NetStatus)));
            // The command must have been issued, nothing may be pending in manual_, and a network
            // check must have been judged. Success also needs no counted failure and no red line.
            if (ran_ && !manual_.Pending() && !net_busy)
                Done(state.failCount > 0 || view_.failLines > 0 ? kExitFailed : kExitOk, "");
        });
        wait.start(50);
        // QCoreApplication::exit has no effect before the loop runs, so if Done was already
        // called, entering exec() would miss it and wait on.
        if (!finished_) QCoreApplication::exec();
        return exit_;
    }

private:
    static std::string Seconds(double s) {
        char buf[32];
        // %g drops needless zeros: 10.0 becomes "10 s" and 2.5 stays "2.5 s".
        std::snprintf(buf, sizeof buf, "%g s", s);
        return buf;
    }

    StationHost Host() {
        StationHost host;
        // Runs while station_ is still being constructed, so the lambda only captures this and
        // looks the speed up when it is called.
        host.ptzSpeed = [this] { return StationSettings::PtzSliderPosition(station_.settings().ptzSpeed); };
        return host;
    }

    static StationParts Quiet() {
        StationParts parts;
        parts.factoryDiagnostics = false;
        return parts;
    }

    // Posted, so the session starts after the collection pass that listed the camera.
    void OnListed(int row) {
        clock_.post([this, row] {
            if (finished_) return;
            // The row is selected before the session starts, because the login goes to the current
            // camera.
            station_.list().SelectRow(row);
            station_.discovery().StopSearch();
            if (!seq_.StartManualSession()) Done(kExitFailed, "the login could not be started");
        });
    }

    void RunCommand() {
        // A second session-ready signal must not send the command again.
        if (ran_ || finished_) return;
        ran_ = true;
        ManualCommands::Result r = ManualCommands::kNothing;
        if (const PanelAction* a = PanelActionOf(args_.command)) {
            if (a->presetCommand) {
                r = manual_.PresetEntry(args_.arg, a->presetCommand);
                if (r == ManualCommands::kDone) view_.AddInfoLine(DoneTitle(*a), DoneText(*a, args_.arg, 0), InfoKind::Pass);
            } else {
                r = manual_.PtzPress(a->control);
                // The dereference relies on RunManual having checked the argument; an empty one
                // means 1000 ms.
                const int hold = args_.arg.empty() ? kDefaultHoldMs : *NumberArg(args_.arg, kMaxHoldMs);
                // Set only when the press was accepted. While it is true, Done turns success away,
                // so the program cannot exit with the button still held.
                holding_ = r == ManualCommands::kDone;
                // Held for the time asked, then released as the mouse button would be.
                QTimer::singleShot(hold, [this, a, hold] {
                    // The release does not depend on whether the press was accepted; only the pass
                    // line below does.
                    manual_.PtzRelease();
                    if (!holding_) return;
                    view_.AddInfoLine(DoneTitle(*a), DoneText(*a, args_.arg, hold), InfoKind::Pass);
                    // From here on the next poll tick can end the run with success.
                    holding_ = false;
                });
            }
        } else {
            // RunManual has already refused words that are in neither table, so there is a value
            // to dereference.
            const ManualCommand command = *ManualCommandByWord(args_.command);
            // Makes the poll in Run wait for the network answer or the end of its retries as well.
            netCheck_ = command == ManualCommand::NetworkTest;
            r = manual_.Run(command);
        }
        if (r == ManualCommands::kNothing)
            Done(kExitFailed, "nothing was done: the camera lacks it, or the value was refused");
        else if (r == ManualCommands::kRefused)
            Done(kExitFailed, "the camera refused the command");
    }

    void Done(int code, const std::string& why) {
        // The first accepted result stands. During a 500 ms ptz-left the poll may ask for success
        // several times and is refused until the release; a failure or the overall time limit ends
        // the run even in mid-hold.
        if (finished_ || (code == kExitOk && holding_)) return;
        finished_ = true;
        exit_ = code;
        if (!why.empty()) std::fprintf(stderr, "velmora: %s: %s\n", args_.serial.c_str(), why.c_str());
        QCoreApplication::exit(code);
    }

    // Members are built in this order and destroyed in reverse. station_ is given clock_, dealer_
    // and view_, and seq_ and manual_ refer to parts of station_, so moving a line can leave a
    // reference to something not yet built.
    const ManualArgs& args_;
    QtScheduler clock_;
    DealerState dealer_;
    ManualSessionView view_;
    Station station_;
    Sequencer& seq_;
    ManualCommands& manual_;
    SerialListed listed_;
    bool netCheck_ = false;
    bool ran_ = false, finished_ = false, holding_ = false;
    int exit_ = kExitFailed;
};

int RunManual(const ManualArgs& args) {
    // The command and its argument are checked before anything is started.
    const PanelAction* panel = PanelActionOf(args.command);
    // Panel words are looked up first, so a word present in both tables would act as the panel
    // action.
    if (!panel && !ManualCommandByWord(args.command)) {
        std::fprintf(stderr, "velmora manual: unknown command '%s'; one of: %s\n", args.command.c_str(),
                     CommandWords().c_str());
        return kExitUsage;
    }
    if (panel && panel->presetCommand && !NumberArg(args.arg, kMaxPreset)) {
        std::fprintf(stderr, "velmora manual: %s wants a preset number from 1 to %d%s%s%s\n", args.command.c_str(),
                     kMaxPreset, args.arg.empty() ? "" : ", not '", args.arg.c_str(), args.arg.empty() ? "" : "'");
        return kExitUsage;
    }
    if (panel && !panel->presetCommand && !args.arg.empty() && !NumberArg(args.arg, kMaxHoldMs)) {
        std::fprintf(stderr, "velmora manual: %s holds for 1 to %d ms, not '%s'\n", args.command.c_str(), kMaxHoldMs,
                     args.arg.c_str());
        return kExitUsage;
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
    // Must come before the session starts its search, so that the search uses the deployment's
    // targets.
    UseSearchTargets(app.deploy.SearchTargets);
    // QCoreApplication keeps references to argc and argv, so both are locals declared ahead of it
    // and outlive it.
    int argc = 1;
    char name[] = "velmora";
    char* argv[] = {name, nullptr};
    QCoreApplication qapp(argc, argv);
    // Created after qapp, because its timers need the application object, and destroyed before it.
    // It keeps a reference to args, which the command's action owns.
    ManualSession session(app, args);
    return session.Run();
}

}  // namespace

void AddManualCommand(CommandLine& line) {
    auto a = std::make_shared<ManualArgs>();
    CLI::App* manual = line.AddCommand(line.root(), "manual", "run one manual test button on camera SERIAL",
                                       [a] { return RunManual(*a); });
    manual->add_option("SERIAL", a->serial, "the camera's serial number")->required();
    manual->add_option("COMMAND", a->command, "the button: " + CommandWords())->required();
    // Optional to the parser because its meaning depends on COMMAND; RunManual decides whether it
    // is required, allowed or refused.
    manual->add_option("ARG", a->arg, "the preset number, or how long a PTZ move is held (ms)");
    manual->add_option("--find-wait", a->findSeconds, "seconds to look for the camera [10]")
        ->type_name("SECONDS")
        ->check(CommandLine::Seconds());
    manual->add_option("--answer-wait", a->answerSeconds, "seconds to wait for the camera's answers [60]")
        ->type_name("SECONDS")
        ->check(CommandLine::Seconds());
    CommandLine::AddWorkspaceOption(manual, &a->workspace);
}

}  // namespace velmora
