/*
 * Carries out the operator's manual tests from buttons, command words and keys. Run checks the
 * device and the control's state, sends the command and writes its line; whatever must be undone
 * or continued later is left to a timer (OnTimer) or to a camera answer (OnAnswer). Flags and a
 * read counter record which answers a button is waiting for, because the item player sends the
 * same requests and shares some timers. OnReset must come while the device is still current, so
 * that it can switch off what a button left on.
 */
#include "run/manual_commands.h"

#include <cctype>

#include "run/camera_actions.h"
#include "device/camera_api.h"
#include "device/device_base.h"
#include "app/language.h"
#include "device/request_texts.h"
#include "run/run_context.h"
#include "app/scheduler.h"
#include "run/test_config.h"

namespace velmora {
namespace {

std::string T(std::string_view default_text, std::string_view key) { return GetText(key, default_text); }

// The undo timers and their periods.
constexpr int kAlarmAudioQueryMs = 1000;
constexpr int kWhiteLightMs = 1500;
constexpr int kLampMs = 3000;
constexpr int kIoMs = 3000;
// The PTZ test makes one downward move and then kPtzTestSteps more, with a pause before each of
// these: 4 x 1000 ms + 3 x 500 ms = 5500 ms in all.
constexpr int kPtzStepMoveMs = 1000;
constexpr int kPtzStepPauseMs = 500;
constexpr int kPtzReleaseMs = 100;
constexpr int kPtzTestSteps = 3;

// The position is the preset button's index, so 'O' belongs to button 1 and 'M' to button 6.
// KeyDown looks here before the command table, so a letter used in both would never reach its
// command.
constexpr std::array<char, 6> kPresetKeys = {'O', 'P', 'L', 'I', 'K', 'M'};

}  // namespace

// The one place that ties a command to its control, its word and its key. Key 0 means no shortcut.
// The table is built once on first use and lives until the program ends, so references to its rows
// stay valid.
const std::vector<ManualCommandInfo>& ManualCommandTable() {
    using namespace manual_ctl;
    static const std::vector<ManualCommandInfo> table = {
        {ManualCommand::Mic, kMic, "mic", 'Q'},
        {ManualCommand::AlarmAudio, kAlarmAudio, "alarm-audio", 'A'},
        {ManualCommand::PtzTest, kPtzTest, "ptz-test", 'T'},
        {ManualCommand::WhiteLight, kWhiteLight, "white-light", 'E'},
        {ManualCommand::IrLamp, kIrLamp, "ir-lamp", 'D'},
        {ManualCommand::AlarmLamp, kAlarmLamp, "alarm-lamp", 'F'},
        {ManualCommand::IrCutDay, kIrCutDay, "ir-day", 'W'},
        {ManualCommand::IrCutNight, kIrCutNight, "ir-night", 'S'},
        {ManualCommand::Mcu, kMcu, "mcu", 0},
        {ManualCommand::LeftLens, kLeftLens, "left-lens", 'B'},
        {ManualCommand::RightLens, kRightLens, "right-lens", 'N'},
        {ManualCommand::StitchMode, kStitchMode, "stitch-mode", 0},
        {ManualCommand::NetworkTest, kNetworkTest, "network-test", 0},
        {ManualCommand::IoTest, kIoTest, "io-test", 0},
        {ManualCommand::AudioOn, kAudioOn, "audio-on", 0},
        {ManualCommand::FactoryReset, kFactoryReset, "factory-reset", 'Z'},
        {ManualCommand::PtzReset, kPtzReset, "ptz-reset", 0},
    };
    return table;
}

// The match is exact, including case: "mic" finds the command, "Mic" does not.
std::optional<ManualCommand> ManualCommandByWord(std::string_view word) {
    for (const auto& c : ManualCommandTable())
        if (word == c.word) return c.command;
    return std::nullopt;
}

const ManualCommandInfo& ManualCommandInfoOf(ManualCommand command) {
    for (const auto& c : ManualCommandTable())
        if (c.command == command) return c;
    // A command without a row falls back to the first one, Mic, and Run would then check Mic's
    // control for it; give a new command its own row.
    return ManualCommandTable().front();
}

// 0 means that the control is not a PTZ button; PtzPress sends nothing then.
int PtzCodeOf(int control) {
    using namespace manual_ctl;
    switch (control) {
        case kPtzUp: return KV_PTZ_UP;
        case kPtzDown: return KV_PTZ_DOWN;
        case kPtzLeft: return KV_PTZ_LEFT;
        case kPtzRight: return KV_PTZ_RIGHT;
        case kZoomIn: return KV_PTZ_ZOOM_IN;
        case kZoomOut: return KV_PTZ_ZOOM_OUT;
        case kFocusPlus: return KV_PTZ_FOCUS_FAR;
        case kFocusMinus: return KV_PTZ_FOCUS_NEAR;
        default: return 0;
    }
}

std::string PresetCaption(const PresetButton& entry, int button_index) {
    std::string word;
    switch (entry.type) {
        case KV_PTZ_PRESET_CALL: word = T("调用", "Call"); break;
        case KV_PTZ_PRESET_SET: word = T("设置", "Set"); break;
        case KV_PTZ_PRESET_DELETE: word = T("删除", "Delete"); break;
        default: break;
    }
    const char key = button_index >= 0 && button_index < 6 ? kPresetKeys[static_cast<size_t>(button_index)] : '?';
    return word + std::to_string(entry.value) + "\t\t(" + key + ")";
}

// Reads a leading number the way atoi does: blanks, one optional sign, then digits up to the first
// other character. " 12ab" gives 12, "-5" gives -5, and a text without digits gives 0, which
// PresetEntry refuses.
int PresetEntryNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // "1234567" stops at 123456, the first value above 100000, so the result is cut short but
        // still out of range for the caller.
        if (value > 100000) break;  // far outside 1..255 already; no overflow
    }
    return static_cast<int>(negative ? -value : value);
}

// The six preset buttons start with the station's default type and values.
ManualCommands::ManualCommands(RunContext& ctx, Hooks hooks) : ctx_(ctx), hooks_(std::move(hooks)) {
    for (int n = 0; n < StationSettings::kPresetCount; ++n)
        presets_[static_cast<size_t>(n)] = {StationSettings::kDefaultPresetType,
                                            StationSettings::kDefaultPresetValues[static_cast<size_t>(n)]};
}

bool ManualCommands::Enabled(int control) const {
    // A hook decides alone when it is set. Without one, the PTZ test and the alarm lamp need the
    // camera's capability, and other controls count as enabled even with no device.
    if (hooks_.enabled) return hooks_.enabled(control);
    const auto dev = ctx_.State().currentDevice;
    if (control == manual_ctl::kPtzTest) return dev && dev->caps.ptz_control;
    if (control == manual_ctl::kAlarmLamp) return dev && dev->caps.alarm_led;
    return true;
}

bool ManualCommands::Visible(int control) const {
    if (hooks_.visible) return hooks_.visible(control);
    const auto dev = ctx_.State().currentDevice;
    // The control is not looked at here: this fallback answers for the lens buttons, which make
    // sense on a camera with two lenses or electronic zoom.
    return dev && (dev->caps.ele_zoom || dev->caps.twolens_stitch);
}

int ManualCommands::Speed() const {
    const int s = hooks_.ptzSpeed ? hooks_.ptzSpeed() : 3;
    // A value outside 1..9 becomes the default 3, not the nearest limit: 12 gives 3, not 9.
    return s >= 1 && s <= 9 ? s : 3;
}

void ManualCommands::Line(std::string_view title_default, std::string_view title_key, const std::string& text) {
    ctx_.AddTestInfo(T(title_default, title_key), text, InfoKind::Plain);
}

// The device is checked here once; Light, Lens and PtzTestStart use it without a check of their
// own and must be reached through this method.
ManualCommands::Result ManualCommands::Run(ManualCommand command) {
    const auto dev = ctx_.State().currentDevice;
    if (!dev) return kNothing;
    const ManualCommandInfo& info = ManualCommandInfoOf(command);
    // The network test and the PTZ reset run whatever state their control is in.
    if (command != ManualCommand::NetworkTest && command != ManualCommand::PtzReset && !Enabled(info.control))
        return kNothing;
    switch (command) {
        case ManualCommand::Mic:
            if (!dev->CanCommand()) return kNothing;
            // A camera that refuses the test gets no line: the operator hears nothing either.
            if (dev->StartMicTest() != 0) return kRefused;
            Line("Mic测试", "ManualTest_Audio", "");
            return kDone;
        case ManualCommand::AlarmAudio:
            // A second press starts the wait anew. After one second OnTimer asks for the camera's
            // file list, and OnAnswer plays the first file in it.
            ctx_.KillTimer(Timer::AlarmAudioQuery);
            if (dev->loggedIn) dev->PlayAlarmAudio(false);
            ctx_.StartTimer(Timer::AlarmAudioQuery, kAlarmAudioQueryMs);
            Line("播放报警语音", "ManualTest_AlarmAudio", "");
            return dev->loggedIn ? kDone : kNothing;
        case ManualCommand::PtzTest: return PtzTestStart();
        case ManualCommand::WhiteLight: return Light(1, TimerId(Timer::WhiteLightOff), kWhiteLightMs);
        case ManualCommand::IrLamp: return Light(2, TimerId(Timer::IrLampOff), kLampMs);
        case ManualCommand::AlarmLamp: return Light(3, TimerId(Timer::AlarmLampOff), kLampMs);
        case ManualCommand::IrCutDay:
        case ManualCommand::IrCutNight: {
            irCutDay_ = command == ManualCommand::IrCutDay;
            if (dev->handle <= 0) return kNothing;
            // Counts the reads still unanswered, as two quick presses send two. irCutDay_ holds
            // the latest choice, so pressing day and then night before the answers arrive ends in
            // night mode.
            ++irCutReads_;
            ctx_.Sdk().GetDeviceConfig(dev->handle, 0, request::kVideoCaptureRead);
            if (irCutDay_)
                Line("IRcut 白天", "ManualTest_IRCutDay", "");
            else
                Line("IRcut 晚上", "ManualTest_IRCutNight", "");
            return kDone;
        }
        case ManualCommand::Mcu:
            dev->SystemControl(request::kLensSwitch, "");
            Line("MCU测试", "ManualTest_MCU", "");
            return kDone;
        case ManualCommand::LeftLens: return Lens(1);
        case ManualCommand::RightLens: return Lens(2);
        case ManualCommand::StitchMode:
            if (!dev->caps.twolens_stitch) return kNothing;
            dev->SetTwoLensWorkMode(0);
            ctx_.AddTestInfo(T("双目拼接", "BinocularStitching"), T("拼接校正模式", "StitchingCorrectionMode"),
                             InfoKind::Plain);
            return kDone;
        case ManualCommand::NetworkTest:
            // A wireless station is tested before a mobile module, so a camera with both gets the
            // wireless check. That check needs the template's SSID; without one a fail line is
            // written and nothing is started.
            if (dev->caps.wireless_station) {
                if (ctx_.Config().wifi_ssid.empty()) {
                    ctx_.AddTestInfo("Wi-FI:", T("SSID为空，跳过", "TestInfo_MSG_28"), InfoKind::Fail);
                    return kNothing;
                }
                if (hooks_.networkCheck) hooks_.networkCheck(true);
                return kDone;
            }
            if (dev->caps.mobile_net) {
                if (hooks_.networkCheck) hooks_.networkCheck(false);
                return kDone;
            }
            return kNothing;
        case ManualCommand::IoTest:
            dev->SetAllIoOutputs(true);
            // Remembered for OnReset, because a stop kills the timer that would switch the outputs
            // off.
            ioOn_ = true;
            Line("IO测试", "ManualTest_IO", T("所有通道输出打开", "TestInfo_MSG_39"));
            ctx_.StartTimer(Timer::IoOff, kIoMs);
            return kDone;
        case ManualCommand::AudioOn:
            if (dev->handle <= 0) return kNothing;
            // First of three stages: read the audio settings, switch input and output on in them,
            // write them back. The success line comes with the write's answer, not here.
            audioRead_ = true;
            ctx_.Sdk().GetDeviceConfig(dev->handle, 0, request::kAudioConfigRead);
            return kDone;
        case ManualCommand::FactoryReset: {
            if (!dev->loggedIn) return kNothing;
            // The reboot and the factory-channel restore only follow a restore the camera took.
            if (ctx_.Sdk().RestoreConfig(dev->handle) != 0) return kRefused;
            ctx_.Sdk().RebootDVR(dev->handle);
            ctx_.Sdk().RestoreIPCBySn(dev->serial, dev->user, dev->password.Open());
            return kDone;
        }
        case ManualCommand::PtzReset:
            SendPtzReset(ctx_.Sdk(), *dev);
            return kDone;
    }
    return kNothing;
}

// index is 1 to 3; slot 0 of lampOn_ and of the names is unused. Killing the timer first gives a
// repeated press the full period again.
ManualCommands::Result ManualCommands::Light(int index, int timer, int ms) {
    const auto dev = ctx_.State().currentDevice;
    ctx_.Clock().kill(timer);
    const int rc = dev->SetLight(index, true);
    // Marked as on even when the camera refused, so the undo timer still runs and OnReset still
    // sends the switch-off.
    lampOn_[static_cast<size_t>(index)] = true;
    ctx_.Clock().start(timer, ms);
    static constexpr std::array<std::pair<const char*, const char*>, 4> kNames = {{
        {"", ""}, {"白光灯", "ManualTest_OpenLed"}, {"红外灯", "ManualTest_IRLamp"}, {"红蓝警灯", "ManualTest_RBAlarmLamp"}}};
    const auto& name = kNames[static_cast<size_t>(index)];
    Line(name.first, name.second, T("开启", "Open"));
    return rc == 0 ? kDone : kRefused;
}

void ManualCommands::LightOff(int index, int timer) {
    ctx_.Clock().kill(timer);
    RunState& st = ctx_.State();
    // Without a device or a running test nothing is sent and lampOn_ keeps its value; OnReset
    // clears it.
    if (!st.currentDevice || !st.testRunning) return;
    st.currentDevice->SetLight(index, false);
    lampOn_[static_cast<size_t>(index)] = false;
    static constexpr std::array<std::pair<const char*, const char*>, 4> kNames = {{
        {"", ""}, {"白光灯", "ManualTest_OpenLed"}, {"红外灯", "ManualTest_IRLamp"}, {"红蓝警灯", "ManualTest_RBAlarmLamp"}}};
    const auto& name = kNames[static_cast<size_t>(index)];
    ctx_.AddTestInfo(T(name.first, name.second), T("关闭", "Close"), InfoKind::Pass);
}

ManualCommands::Result ManualCommands::Lens(int sensor) {
    const auto dev = ctx_.State().currentDevice;
    // Two kinds of camera share these buttons: electronic zoom selects a sensor, stitching sets a
    // work mode. Sensor 1 is the A or left lens and 2 the B or right one. With both capabilities,
    // zoom wins.
    if (dev->caps.ele_zoom) {
        dev->SystemControl(request::kSensor, request::Sensor(sensor));
        ctx_.AddTestInfo(T("双目变焦", "BinocularZoom"),
                         sensor == 1 ? T("A镜头", "ManualTest_ALens") : T("B镜头", "ManualTest_BLens"), InfoKind::Plain);
        return kDone;
    }
    if (dev->caps.twolens_stitch) {
        dev->SetTwoLensWorkMode(sensor);
        ctx_.AddTestInfo(T("双目拼接", "BinocularStitching"),
                         sensor == 1 ? T("左镜头", "ManualTest_LeftLens") : T("右镜头", "ManualTest_RightLens"),
                         InfoKind::Plain);
        return kDone;
    }
    return kNothing;
}

// ---------------------------------------------------------------- PTZ --------------------------

ManualCommands::Result ManualCommands::PtzTestStart() {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    // 0 stands for the opening downward move; PtzTestStep raises the number with each move after
    // it.
    st.ptzTestStep = 0;
    Line("云台测试", "ManualTest_Ptz", "---" + T("向下转动", "RotateDown"));
    Result r = kNothing;
    if (dev->loggedIn) {
        st.ptzMoving = true;
        const int speed = Speed();
        r = ctx_.Sdk().PTZControl(dev->handle, 0, KV_PTZ_DOWN, speed, speed) == 0 ? kDone : kRefused;
    }
    // Started whether or not the move was sent, so the test goes through its remaining steps
    // either way.
    ctx_.StartTimer(Timer::ManualPtzStop, kPtzStepMoveMs);
    return r;
}

// Ends one move of the test. ptzTestStep is 0 after down, 1 after up, 2 after left and 3 after
// right, so the first three stops schedule another step and the fourth ends the test.
void ManualCommands::PtzTestStop() {
    ctx_.KillTimer(Timer::ManualPtzStop);
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (dev && st.testRunning && dev->handle > 0) {
        SendPtzStop(ctx_.Sdk(), *dev, Speed());
        st.ptzMoving = false;
    }
    if (st.ptzTestStep < kPtzTestSteps)
        ctx_.StartTimer(Timer::ManualPtzStep, kPtzStepPauseMs);
    else if (st.itemIndex >= 0)
        ctx_.StartTimer(Timer::ItemEnd, 0);
}

void ManualCommands::PtzTestStep() {
    ctx_.KillTimer(Timer::ManualPtzStep);
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    // This is where the test ends when the run stops between two moves: no further timer is
    // started.
    if (!dev || !st.testRunning) return;
    static constexpr struct {
        int code;
        const char* text;
        const char* key;
    } kSteps[kPtzTestSteps] = {{KV_PTZ_UP, "向上转动", "RotateUp"},
                               {KV_PTZ_LEFT, "向左转动", "Turnleft"},
                               {KV_PTZ_RIGHT, "向右转动", "TurnRight"}};
    // A step number outside 0..2 takes the last entry, so the table is not read past its end.
    const int step = st.ptzTestStep >= 0 && st.ptzTestStep < kPtzTestSteps ? st.ptzTestStep : kPtzTestSteps - 1;
    Line("云台测试", "ManualTest_Ptz", "---" + T(kSteps[step].text, kSteps[step].key));
    ++st.ptzTestStep;
    st.ptzMoving = true;
    const int speed = Speed();
    ctx_.Sdk().PTZControl(dev->handle, 0, kSteps[step].code, speed, speed);
    ctx_.StartTimer(Timer::ManualPtzStop, kPtzStepMoveMs);
}

ManualCommands::Result ManualCommands::PtzPress(int control) {
    const int code = PtzCodeOf(control);
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (code == 0 || !dev || !dev->loggedIn || !Enabled(control)) return kNothing;
    // Set before the camera answers, so even a refused move is followed by a stop when the focus
    // is lost or the run is reset. The movement goes on until PtzRelease starts the stop timer.
    st.ptzMoving = true;
    const int speed = Speed();
    return ctx_.Sdk().PTZControl(dev->handle, 0, code, speed, speed) == 0 ? kDone : kRefused;
}

// Timer 10011 stops the movement; the item player owns it because a PTZ item ends the same way.
void ManualCommands::PtzRelease() { ctx_.StartTimer(Timer::PtzItemStop, kPtzReleaseMs); }

// The key-up goes to another window once the focus is gone. Without this the PTZ would keep
// turning, and keyHeld_ would block later keys.
void ManualCommands::FocusLost() {
    keyHeld_ = false;
    if (ctx_.State().ptzMoving) PtzRelease();
}

// n counts from 1, as on the buttons, and presets_ from 0.
ManualCommands::Result ManualCommands::PresetButtonPressed(int n) {
    const auto dev = ctx_.State().currentDevice;
    if (n < 1 || n > StationSettings::kPresetCount || !dev || dev->handle <= 0) return kNothing;
    const PresetButton& e = presets_[static_cast<size_t>(n - 1)];
    return ctx_.Sdk().PTZPreset(dev->handle, 0, e.type, e.value) == 0 ? kDone : kRefused;
}

ManualCommands::Result ManualCommands::PresetEntry(std::string_view text, int command) {
    const int number = PresetEntryNumber(text);
    // Checked before the device, so a wrong entry gets its message even when no camera is current.
    if (number < 1 || number > 255) {
        ctx_.View().MessageBox(T("请输入1-255之间的数字", "TestInfo_MSG_38"), T("提示", "Prompt"));
        return kNothing;
    }
    const auto dev = ctx_.State().currentDevice;
    if (!dev || dev->handle <= 0) return kNothing;
    return ctx_.Sdk().PTZPreset(dev->handle, 0, command, number) == 0 ? kDone : kRefused;
}

// ---------------------------------------------------------------- keys -------------------------

void ManualCommands::KeyDown(int key) {
    // A held key repeats its key-down event; just the first one counts. A second key pressed
    // meanwhile is ignored too, until KeyUp or FocusLost clears the flag.
    if (keyHeld_) return;
    keyHeld_ = true;
    using namespace manual_ctl;
    switch (key) {
        case manual_key::kLeft: PtzPress(kPtzLeft); return;
        case manual_key::kUp: PtzPress(kPtzUp); return;
        case manual_key::kRight: PtzPress(kPtzRight); return;
        case manual_key::kDown: PtzPress(kPtzDown); return;
        case 'Y': PtzPress(kFocusPlus); return;
        case 'H': PtzPress(kFocusMinus); return;
        case 'U': PtzPress(kZoomIn); return;
        case 'J': PtzPress(kZoomOut); return;
        case 'V':
            if (Enabled(kPrint) && hooks_.printLabel) hooks_.printLabel();
            return;
        case manual_key::kF5:
            if (Enabled(kRefresh) && hooks_.refreshList) hooks_.refreshList();
            return;
        default: break;
    }
    // Keys are tried in a fixed order: the movement and station keys above, then the presets, then
    // the command table.
    for (int n = 0; n < StationSettings::kPresetCount; ++n)
        if (key == kPresetKeys[static_cast<size_t>(n)]) {
            if (Enabled(kPresetButtons[static_cast<size_t>(n)])) PresetButtonPressed(n + 1);
            return;
        }
    for (const ManualCommandInfo& c : ManualCommandTable()) {
        // Rows with key 0 have no shortcut and must not match.
        if (c.key == 0 || key != c.key) continue;
        // The buttons check their own enabled state; the lens keys also want them shown.
        if ((c.command == ManualCommand::LeftLens || c.command == ManualCommand::RightLens) && !Visible(c.control))
            return;
        Run(c.command);
        return;
    }
}

void ManualCommands::KeyUp() {
    keyHeld_ = false;
    PtzRelease();
}

// ---------------------------------------------------------------- timers and answers -----------

bool ManualCommands::Pending() const {
    Scheduler& clock = ctx_.Clock();
    // A command can be waiting on a timer or on an answer, and the alarm audio passes from one to
    // the other, so both are asked. The timers are shared: one started by an item counts here as
    // well.
    for (Timer t : {Timer::AlarmAudioQuery, Timer::ManualPtzStop, Timer::ManualPtzStep, Timer::PtzItemStop,
                    Timer::WhiteLightOff, Timer::IrLampOff, Timer::AlarmLampOff, Timer::IoOff})
        if (clock.isRunning(TimerId(t))) return true;
    return irCutReads_ > 0 || irCutPending_ || audioRead_ || audioWrite_ || alarmListPending_;
}

void ManualCommands::IoOff() {
    ctx_.KillTimer(Timer::IoOff);
    const auto dev = ctx_.State().currentDevice;
    // Without a device ioOn_ stays set until OnReset clears it.
    if (!dev) return;
    dev->SetAllIoOutputs(false);
    ioOn_ = false;
    Line("IO测试", "ManualTest_IO", T("结束", "Finish"));
}

// Returns true when the timer was handled here. The lamp timers pass the same index 1 to 3 that
// Light was given.
bool ManualCommands::OnTimer(int timer_id) {
    switch (static_cast<Timer>(timer_id)) {
        case Timer::AlarmAudioQuery: {
            // The item player claims this timer first when its item started it.
            ctx_.KillTimer(Timer::AlarmAudioQuery);
            const auto dev = ctx_.State().currentDevice;
            if (dev && dev->CanCommand()) {
                alarmListPending_ = true;
                dev->PlayAlarmAudio(true);
            }
            return true;
        }
        case Timer::ManualPtzStop: PtzTestStop(); return true;
        case Timer::ManualPtzStep: PtzTestStep(); return true;
        case Timer::WhiteLightOff: LightOff(1, timer_id); return true;
        case Timer::IrLampOff: LightOff(2, timer_id); return true;
        case Timer::AlarmLampOff: LightOff(3, timer_id); return true;
        case Timer::IoOff: IoOff(); return true;
        default: return false;
    }
}

// Returns false for an answer no button asked for, in the cases guarded by a flag or the counter,
// so another receiver can still take it.
bool ManualCommands::OnAnswer(int code, std::string_view text) {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    switch (code) {
        case request::kOemMp3List: {
            if (!alarmListPending_) return false;
            alarmListPending_ = false;
            const std::string path = FirstAlarmFile(text);
            if (!path.empty() && dev) dev->SystemControl(request::kPlayFile, request::PlayFile(path));
            return true;
        }
        case request::kVideoCaptureRead:
            if (irCutReads_ == 0) return false;
            --irCutReads_;
            // The mode command must wait until the camera has confirmed this write; irCutPending_
            // marks that wait and stays unset if the write could not be made.
            if (dev && WriteIrCutCapture(ctx_.Sdk(), dev->handle, text)) irCutPending_ = true;
            return true;
        case request::kVideoCaptureWrite:
            // Without a pending change this is the acknowledgement of the day write itself.
            if (!irCutPending_) return false;
            // Cleared before the mode is sent: the day mode's own write is answered with the same
            // code, and a flag still set would send the mode again.
            irCutPending_ = false;
            if (dev) SendIrCutMode(ctx_.Sdk(), *dev, irCutDay_);
            // During the items phase the item's end is timed anew from this moment: itemSeconds 5
            // gives another 5000 ms.
            if (st.itemIndex >= 0) ctx_.StartTimer(Timer::ItemEnd, st.itemSeconds * 1000);
            return true;
        case request::kAudioConfigRead: {
            if (!audioRead_) return false;
            audioRead_ = false;
            if (!dev) return true;
            _AUDIO_CONFIG rec{};
            // A text that is not an audio record would switch the camera's audio settings to
            // zeros: nothing is written then.
            if (ctx_.Sdk().MediaGetAudioByXml(text, rec) != 0) return true;
            // Two fields of the record just read are changed and the whole is written back, so the
            // camera's other audio settings stay as reported.
            rec.bAudioInEnable = 1;
            rec.bAudioOutEnable = 1;
            const std::string xml = ctx_.Sdk().XmlGetAudioConfig(rec);
            if (xml.empty()) return true;
            // Keeps Pending true until the camera answers the write.
            audioWrite_ = true;
            ctx_.Sdk().SetDevcieConfig(dev->handle, 0, request::kAudioConfigWrite, xml.c_str(),
                                       static_cast<int>(xml.size()));
            return true;
        }
        case request::kAudioConfigWrite:
            audioWrite_ = false;
            ctx_.AddTestInfo(T("开启音频", "EnableAudio"), T("成功", "Success"), InfoKind::Plain);
            return true;
        default: return false;
    }
}

void ManualCommands::OnReset() {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    // The stop kills the undo timers: switch off here what a button switched on, so a stopped
    // test leaves no lamp burning, no IO output on and no PTZ turning.
    if (dev && dev->CanCommand()) {
        // Light indexes run from 1 to 3; slot 0 is not a lamp.
        for (int i = 1; i <= 3; ++i)
            if (lampOn_[static_cast<size_t>(i)]) dev->SetLight(i, false);
        if (ioOn_) dev->SetAllIoOutputs(false);
        if (st.ptzMoving) {
            SendPtzStop(ctx_.Sdk(), *dev, Speed());
            st.ptzMoving = false;
        }
    }
    // Cleared with or without a device, so that the next run does not inherit a lamp, a held key
    // or an expected answer. With the counter at 0, a late capture read is no longer claimed here.
    lampOn_ = {};
    ioOn_ = false;
    keyHeld_ = false;
    irCutReads_ = 0;
    irCutPending_ = audioRead_ = audioWrite_ = alarmListPending_ = false;
}

}  // namespace velmora
