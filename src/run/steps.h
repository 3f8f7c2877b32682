#pragma once
// The steps the sequencer calls, each behind one narrow interface. A step answers by saying
// its phase is done (RunContext::PhaseDone) or by starting a wait the sequencer runs. Every step also sees the events of the run through StepEvents and claims the
// ones that are its own; the sequencer offers each event to its steps in turn.
#include <functional>
#include <string>
#include <string_view>

#include "results/label_reason.h"

namespace velmora {

struct TipsConfig;

// Events relayed to steps. Each returns true when it handled the event.
class StepEvents {
public:
    virtual ~StepEvents() = default;
    // A timer of the run that the sequencer does not handle itself. Timers are offered whether
    // or not a test runs: a stop or release kills every timer of the run except the item timer
    // 10021, which fires once more so the item player can switch off what the item switched on
    // (it must start nothing after it while no test runs). A timer no step claims is killed.
    virtual bool OnTimer(int timer_id) { (void)timer_id; return false; }
    // An auxiliary answer of the current device (handle already checked).
    virtual bool OnAnswer(int code, std::string_view text) { (void)code; (void)text; return false; }
    // A status event of the current device (uploads 14/15/54, talk...).
    virtual bool OnStatus(int type, std::string_view text) { (void)type; (void)text; return false; }
    // A factory event (12/14/16) with the light and work mode.
    virtual bool OnFactoryEvent(int code, int light_mode, int work_mode) {
        (void)code; (void)light_mode; (void)work_mode; return false;
    }
    // The run is stopped or the device released: forget any pending state of this step. Called
    // before the device is logged out and forgotten, so a step can still switch off what it
    // switched on (an item's lamp).
    virtual void OnReset() {}
};

// Factory settings and status checks: the phases factory_settings and status_checks (with the
// sd, wifi and mobile checks beside the walk). Besides its answers
// (1103, 1104, 1106, 1107, 1014, 306, 326, 1027, 1026, 1037; 335 is seen but left unclaimed for
// the report) and the factory events, it owns the status-query timer NetStatus (10004) and
// the answer limits PtzDirectionAnswer, PtzStepAnswer, NetworkAnswer and SdCardAnswer.
class FactoryStep : public StepEvents {
public:
    // Light/IR-cut, flip, PTZ direction then PTZ step; FactorySettings done when confirmed.
    virtual void ApplyFactorySettings() = 0;
    // SD card, WiFi or 4G queries; StatusChecks done at once (the answers come later).
    virtual void StartStatusChecks() = 0;
};

// Firmware check and upgrade, the custom-configuration upload (custom_config). Claims the upload
// status events 14, 15 and 54.
class FirmwareStep : public StepEvents {
public:
    // Uploads the custom configuration when the template asks for it; CustomConfig done (at
    // once, on refusal, or when the upload ends).
    virtual void UploadCustomConfig() = 0;
    // The firmware phase: check and upgrade; Firmware done, or an upgrade started.
    virtual void CheckAndUpgrade() = 0;
    // Auto-video mode: the camera came back after an upgrade announcing `firmware`.
    virtual void PostUpgradeCheck(const std::string& firmware) = 0;
};

// The timed auto-test items (the items phase); Items done after the last one. Owns the timers
// ItemEnd (10021, which still fires once after a stop), PtzItemStop (10011), AlarmListAnswer and
// IrCutAnswer; claims AlarmAudioQuery (10008) and the answers 1021, 504 and 524 only while one
// of its items waits for them, so the manual buttons can use the same numbers.
class ItemPlayer : public StepEvents {
public:
    virtual void PlayItem(int index) = 0;
};

// Report to the factory server and the cloud-ID authorisation.
class ReportStep : public StepEvents {
public:
    // The cloud_id phase: make sure the camera has a cloud ID; CloudId done (at once or from
    // the wait).
    virtual void AuthoriseCurrentDevice() = 0;
    // The report phase (mode 1) and the report button (mode 0); Report done when done in
    // an automatic run.
    virtual void ReportCurrentDevice(int mode) = 0;
    virtual void BindAndReportCurrentDevice(int mode) = 0;
    // The cloud-ID wait saw the ID arrive after an authorisation code was sent.
    virtual void SubmitAuthorisationResult() = 0;
};

// The four device values a label carries.
struct LabelValues {
    std::string cloudId;
    std::string serial;
    std::string sim;
    std::string mac;
};

// What a print came to: `result` 0 printed, -1 the QR is shown but the cloud ID is empty (no
// line written), -2 a check or the print failed (its fail line has been written through the
// context); `reason` says which, as the run record keeps it.
struct LabelPrintResult {
    int result = 0;
    LabelReason reason = LabelReason::Printed;
};

// Label printing. The job runs off the station thread; `done` runs on the station thread.
class LabelPrinter {
public:
    virtual ~LabelPrinter() = default;
    virtual void PrintDeviceLabel(const TipsConfig& layout, const LabelValues& values,
                                  std::function<void(const LabelPrintResult&)> done) = 0;
};

}  // namespace velmora
