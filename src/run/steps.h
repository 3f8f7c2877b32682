#pragma once
// The steps the sequencer calls, each behind one narrow interface. A step answers by posting
// the continuation (RunContext::PostPhase), by calling Finish/EndTest, or by starting a wait the
// sequencer runs. Every step also sees the events of the run through StepEvents and claims the
// ones that are its own; the sequencer offers each event to its steps in turn.
#include <functional>
#include <string>
#include <string_view>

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

// Factory settings and status checks: phase 1 and phase 2 of the run. Besides its answers
// (1103, 1104, 1106, 1107, 1014, 306, 326, 1027, 1026, 1037; 335 is seen but left unclaimed for
// the report) and the factory events, it owns the status-query timer NetStatus (10004) and
// the confirmation limits PtzDirectionAnswer and PtzStepAnswer.
class FactoryStep : public StepEvents {
public:
    // Light/IR-cut, flip, PTZ direction then PTZ step; posts phase 2 when done.
    virtual void Phase1() = 0;
    // SD card, WiFi or 4G queries; posts phase 3 at once.
    virtual void Phase2() = 0;
};

// Firmware check and upgrade, the custom-configuration upload of phase 3. Claims the upload
// status events 14, 15 and 54.
class FirmwareStep : public StepEvents {
public:
    // Phase 3: uploads the custom configuration when the template asks for it; posts phase 4
    // (at once, on refusal, or when the upload ends).
    virtual void Phase3() = 0;
    // Finishing stage 2: check and upgrade; ends with EndTest() or with a started upgrade.
    virtual void CheckAndUpgrade() = 0;
    // Auto-video mode: the camera came back after an upgrade announcing `firmware`.
    virtual void PostUpgradeCheck(const std::string& firmware) = 0;
};

// The timed auto-test items of phase 5; calls Finish(0) after the last one. Owns the timers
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
    // Phase 0: make sure the camera has a cloud ID; posts phase 1 (at once or from the wait).
    virtual void AuthoriseCurrentDevice() = 0;
    // Finishing stage 0 (mode 1) and the report button (mode 0); calls Finish(1) when done in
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

// Label printing. The job runs off the station thread; `done` runs on the station thread with
// 0 printed, -1 the QR is shown but the cloud ID is empty (no line written), -2 a check or the
// print failed (its fail line has been written through the context).
class LabelPrinter {
public:
    virtual ~LabelPrinter() = default;
    virtual void PrintDeviceLabel(const TipsConfig& layout, const LabelValues& values,
                                  std::function<void(int result)> done) = 0;
};

}  // namespace velmora
