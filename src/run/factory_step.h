#pragma once
// The camera-side work of factory phases 1 and 2: light and IR-cut mode, video flip, PTZ
// direction and step (with the read-back check), then the SD card, WiFi and 4G status queries
// and the factory events that show the light and work mode. Every request goes out on the
// current device's login; every answer comes back through StepEvents.
#include <functional>
#include <string>
#include <string_view>

#include "run/awaited_answer.h"
#include "run/steps.h"

namespace velmora {

class RunContext;
class TestConfigModel;
struct MobileNetStatus;

// Every camera request of these phases waits under its answer limit (AnswerLimits): a camera
// that never confirms the PTZ direction or a PTZ step answer gets a counted fail line and the
// run goes on as if the step had failed; an unanswered request of the WiFi or 4G check is a
// failed try of that check; an unanswered SD query is a counted fail line.
// Status queries are repeated 3 s apart: WiFi at most 11 tries, 4G at most 21 tries.
inline constexpr int kNetStatusRetryMs = 3000;
inline constexpr int kWifiStatusRetries = 10;
inline constexpr int kMobileStatusRetries = 20;

// The SD answer (1014): one record per storage device.
struct SdRecord {
    int Mounted = 0, Total = 0, Used = 0, Free = 0, Percent = 0;
    bool operator==(const SdRecord&) const = default;
};
struct SdState {
    SdRecord sd1, sd2, usb;
};
SdState ParseSdAnswer(std::string_view xml);

// The SIM number as the 4G module reports it, without its "SIM…" ending and cut to the length
// of its issuer's numbers (19 for 898603/898611, 20 otherwise).
std::string CleanIccid(std::string_view iccid);

// The 4G answer (1037); nullopt-like false when the first element is not Network4GStatus.
bool ParseMobileAnswer(std::string_view xml, MobileNetStatus& out);

// 1103's two values for the template's ptzDirction (0 keep, 1 up/down, 2 left/right, 3 both).
struct PtzDirectionValues {
    int level = 0, vert = 0;
};
PtzDirectionValues PtzDirectionFor(int ptz_dirction);

// The names of the light and work mode numbers a camera reports ("" outside 0..2).
std::string LightModeName(int mode);
std::string WorkModeName(int mode);

class FactorySettingsStep final : public FactoryStep {
public:
    // `continue_report` runs when a 4G answer brings the SIM number the report waits for
    // (reportWaitsForSim); the report step then reports with mode 0.
    FactorySettingsStep(RunContext& ctx, std::function<void()> continue_report = {});
    // For wiring that makes the report step after this one.
    void SetContinueReport(std::function<void()> continue_report) { continue_report_ = std::move(continue_report); }

    void ApplyFactorySettings() override;
    void StartStatusChecks() override;

    // The network test button: the WiFi (true) or 4G check of phase 2 on demand, judged the same way.
    void StartManualNetworkCheck(bool wifi) { wifi ? StartWifiCheck() : StartMobileCheck(); }

    bool OnTimer(int timer_id) override;
    bool OnAnswer(int code, std::string_view text) override;
    bool OnFactoryEvent(int code, int light_mode, int work_mode) override;
    void OnReset() override;

private:
    void PtzStep();
    void StartSdCheck();
    // The SD answer did not come in time (or its request could not be sent): counted fail line.
    void SdUnanswered();
    void StartWifiCheck();
    void StartMobileCheck();
    void OnPtzStepRead(std::string_view text);
    void OnWifiConfig(std::string_view text);
    void OnWifiStatus(std::string_view text);
    void OnMobileStatus(std::string_view text);
    void OnSdState(std::string_view text);
    // The status query of the network check that runs (timer 10004, or a try that went unanswered).
    void AskNetStatus();
    // A try of the network check failed: answered with no usable status, or not answered in
    // time. The check asks again (3 s after a failed answer, at once after a silent limit)
    // until its tries are used up, then gives up with its fail line.
    void NetTryFailed(bool answered);
    void WifiGaveUp();
    void MobileGaveUp();
    // The WiFi check has its result: the 4G check follows on a camera that has both.
    void EndWifiCheck();
    void EndMobileCheck();

    RunContext& ctx_;
    std::function<void()> continue_report_;
    AwaitedAnswer direction_{ctx_, Timer::PtzDirectionAnswer};
    AwaitedAnswer step_{ctx_, Timer::PtzStepAnswer};  // the write (1104), then the read-back (1106)
    AwaitedAnswer net_{ctx_, Timer::NetworkAnswer};
    AwaitedAnswer sd_{ctx_, Timer::SdCardAnswer};
    bool mobileAfterWifi_ = false;  // the camera has both modules: its 4G check follows
    bool lightModeShown_ = false;
};

}  // namespace velmora
