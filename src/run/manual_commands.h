#pragma once
// The manual test buttons, the PTZ panel and the main window's keyboard shortcuts, without a
// window: every command's camera calls, its result line and the timer that undoes it. The Qt
// window and `velmora manual` both drive this one piece, and tests drive it on the virtual
// clock. It sits among the sequencer's steps, after the item player, so the item player keeps
// first claim on the timers and answers its own items wait for (10008, 10011, 504, 524, 1021).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/station_settings.h"
#include "run/steps.h"

namespace velmora {

class RunContext;

enum class ManualCommand {
    Mic,           // 1021 (Q)
    AlarmAudio,    // 1233 (A)
    PtzTest,       // 1064 (T)
    WhiteLight,    // 1232 (E)
    IrLamp,        // 1231 (D)
    AlarmLamp,     // 1124 (F)
    IrCutDay,      // 1022 (W)
    IrCutNight,    // 1023 (S)
    Mcu,           // 1071
    LeftLens,      // 1127 (B)
    RightLens,     // 1125 (N)
    StitchMode,    // 1126
    NetworkTest,   // 1072
    IoTest,        // 1128
    AudioOn,       // 1050
    FactoryReset,  // 1026 (Z)
    PtzReset,      // 1035
};

// Control numbers of the buttons this piece acts for.
namespace manual_ctl {
inline constexpr int kMic = 1021, kAlarmAudio = 1233, kPtzTest = 1064, kWhiteLight = 1232, kIrLamp = 1231,
                     kAlarmLamp = 1124, kIrCutDay = 1022, kIrCutNight = 1023, kMcu = 1071, kLeftLens = 1127,
                     kRightLens = 1125, kStitchMode = 1126, kNetworkTest = 1072, kIoTest = 1128,
                     kAudioOn = 1050, kFactoryReset = 1026, kPtzReset = 1035;
inline constexpr int kPtzUp = 1029, kPtzDown = 1030, kPtzLeft = 1027, kPtzRight = 1028, kFocusPlus = 1031,
                     kFocusMinus = 1032, kZoomIn = 1033, kZoomOut = 1034;
inline constexpr std::array<int, 6> kPresetButtons = {1059, 1249, 1058, 1061, 1060, 1062};
inline constexpr int kPrint = 1041, kRefresh = 1004;
}  // namespace manual_ctl

// One manual command: its button, the word `velmora manual` knows it by, its shortcut letter
// (0 none).
struct ManualCommandInfo {
    ManualCommand command;
    int control;
    const char* word;
    char key;
};
const std::vector<ManualCommandInfo>& ManualCommandTable();
std::optional<ManualCommand> ManualCommandByWord(std::string_view word);
const ManualCommandInfo& ManualCommandInfoOf(ManualCommand command);

// Key codes of the key handler: letters are their upper-case ASCII codes; the others are the
// virtual key numbers the window maps its keys to.
namespace manual_key {
inline constexpr int kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kF5 = 0x74;
}

// The PTZ code of an arrow, focus or zoom control (0 for any other control).
int PtzCodeOf(int control);

// A preset button's caption: command word, number, two tabs and the shortcut, "调用101\t\t(O)".
std::string PresetCaption(const PresetButton& entry, int button_index);

// The preset entry edit's text as the number it sends: decimal digits, anything else 0.
int PresetEntryNumber(std::string_view text);

class ManualCommands final : public StepEvents {
public:
    struct Hooks {
        std::function<int()> ptzSpeed;  // the slider, 1..9; 3 when unset
        // Whether a control is enabled / visible in the window. Unset: the manual group counts
        // as enabled as a whole, with the PTZ test only on a PTZ camera and the red and blue
        // lamp only on a camera with one; the lens buttons are visible on a two-lens camera.
        std::function<bool(int control)> enabled;
        std::function<bool(int control)> visible;
        // The network test's WiFi (true) or 4G (false) check, judged by the factory step.
        std::function<void(bool wifi)> networkCheck;
        std::function<void()> printLabel;   // V, when the print button is enabled
        std::function<void()> refreshList;  // F5, when the refresh button is enabled
    };

    // What a command did.
    enum Result : int {
        kDone = 0,
        kNothing = 1,  // no current device, the button is disabled, not logged in or not capable
        kRefused = 2,  // the camera refused (a non-zero SDK result the command looks at)
    };

    ManualCommands(RunContext& ctx, Hooks hooks);

    Result Run(ManualCommand command);
    // PTZ panel: the mouse going down over an arrow, focus or zoom button; any release.
    Result PtzPress(int control);
    void PtzRelease();
    // The window lost the focus: the release may never come, so the movement is stopped as a
    // release would stop it.
    void FocusLost();
    // Preset buttons 1..6 (table entries) and the entry edit with its set/call/delete buttons.
    Result PresetButtonPressed(int n);
    Result PresetEntry(std::string_view text, int command);
    void SetPresetTable(const std::array<PresetButton, StationSettings::kPresetCount>& table) { presets_ = table; }
    const std::array<PresetButton, StationSettings::kPresetCount>& PresetTable() const { return presets_; }

    // The key handler: one action per press; auto-repeat presses are ignored until the release.
    void KeyDown(int key);
    void KeyUp();
    bool KeyHeld() const { return keyHeld_; }

    // True while a command still has a timer to run or an answer to wait for.
    bool Pending() const;

    bool OnTimer(int timer_id) override;
    bool OnAnswer(int code, std::string_view text) override;
    void OnReset() override;

private:
    bool Enabled(int control) const;
    bool Visible(int control) const;
    int Speed() const;
    void Line(std::string_view title_default, std::string_view title_key, const std::string& text);
    Result Light(int index, int timer, int ms);
    void LightOff(int index, int timer);
    Result Lens(int sensor);
    Result PtzTestStart();
    void PtzTestStop();
    void PtzTestStep();
    void IoOff();

    RunContext& ctx_;
    Hooks hooks_;
    std::array<PresetButton, StationSettings::kPresetCount> presets_{};
    bool keyHeld_ = false;
    bool irCutDay_ = true;        // the IR-cut request: day (1) or night (0)
    int irCutReads_ = 0;          // 504 asked for by a button and not yet answered
    bool irCutPending_ = false;   // the capture record was written, 524 awaited
    bool audioRead_ = false;      // 502 asked for by the audio-on button
    bool audioWrite_ = false;     // 522 sent, its acknowledgement awaited
    bool alarmListPending_ = false;
    std::array<bool, 4> lampOn_{};  // by light index 1..3
    bool ioOn_ = false;
};

}  // namespace velmora
