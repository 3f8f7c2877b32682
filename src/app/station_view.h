#pragma once
// StationView: everything the operator sees or is asked during a run. The Qt main window, the
// headless console and the tests' recording fake implement it; none of them holds test logic.
// Every call comes on the station thread. Lines reach the view already gated (they are only
// written while a test runs) and already looked up in the current language.
#include <functional>
#include <string>

#include "app/locked_secret.h"

namespace velmora {

// Kinds of a test information line; the list draws each in its colour.
enum class InfoKind { Plain, Pass, Fail, Banner };

// The read-only value boxes of the window, by control number.
enum class ValueBox : int {
    Firmware = 1043,
    CloudId = 1044,
    SimNumber = 1045,
    LightMode = 1097,
    WorkMode = 1098,
};

// Groups of controls the run enables and disables together.
enum class ControlGroup {
    // auto-video 1006, hardware decode, no-login-no-label 1117, upload-file and alarm-audio
    // options, the default-account button, the template selector with "编辑" and "添加"
    StationConfig,
    // print 1041, factory reset, upload configuration, one-key audio
    DeviceActions,
    // report 1112 (only enabled while a dealer is logged in)
    ReportButton,
    // the manual test buttons and the PTZ panel
    ManualTests,
    // refresh 1004 and change IP 1053
    ListButtons,
};

// Where live video comes from: the current camera's address and account.
struct VideoSource {
    std::string ip;
    int mediaPort = 554;
    std::string user;
    LockedSecret password;
    int loginHandle = 0;  // for the key-frame request after a start
};

class StationView {
public:
    virtual ~StationView() = default;

    // One test information line (newest first in the window's list).
    virtual void AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) = 0;
    virtual void ClearInfoLines() = 0;

    virtual void SetValueBox(ValueBox box, const std::string& text) = 0;
    // SD progress bar 1015 (0..100) and its label 1016.
    virtual void SetSdCapacity(int percent, const std::string& label) = 0;

    virtual void EnableControls(ControlGroup group, bool enable) = 0;
    // The start button 1005: "停止测试" while running, "开始测试" otherwise.
    virtual void SetRunning(bool running) = 0;
    // Re-reads the current device's capabilities for the manual and PTZ buttons.
    virtual void RefreshDeviceButtons() = 0;
    virtual void ShowSecondVideo(bool show) = 0;
    virtual void ShowLensButtons(bool show) = 0;  // controls 1125..1127

    // A message box (warning or prompt); the headless console prints it.
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;

    // Live video of `channel`. False when the start failed. On success the view calls
    // `first_frame` once, on the station thread, when the channel's first picture is decoded.
    virtual bool StartVideo(const VideoSource& source, int channel,
                            std::function<void()> first_frame) = 0;
    // Closes both decoders (audio off first), stops all live video and clears the windows.
    virtual void StopVideo() = 0;
};

}  // namespace velmora
