/*
 * Applies the template's light, flip and PTZ settings to a camera, then checks its SD card, WiFi
 * and 4G module with asynchronous requests. A request that the sequence depends on opens a wait
 * first (direction_, step_, net_ or sd_), and either OnAnswer or the limit handled in OnTimer
 * takes that wait and moves on to the next request or closes the check. WiFi and 4G share net_,
 * the NetStatus timer and the retry count in RunState, so they must run one after the other, while
 * the SD check has its own wait and runs beside them. Late answers find no open wait and change
 * nothing.
 */
#include "run/factory_step.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/camera_api.h"
#include "device/device_base.h"
#include "app/language.h"
#include "device/request_texts.h"
#include "run/run_context.h"
#include "run/test_config.h"

namespace velmora {
namespace {

// Takes the default text first and the key second, the reverse of GetText; swapping them still
// compiles, since both are string views.
std::string T(std::string_view default_text, std::string_view key) { return GetText(key, default_text); }

// The highest reading of a WiFi link quality or a 4G signal level.
constexpr long kMaxSignal = 100;

// A reading the camera announced that cannot be what it measured, as its line says it.
std::string OutOfRangeText(const std::string& reading) {
    return JoinTexts(reading, T("(读数无效)", "ReadingInvalid"));
}

// A missing attribute and text that does not start with a number both give 0, so a caller cannot
// tell either from a real 0.
int AttrInt(const tinyxml2::XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? std::atoi(v) : 0;
}

// The limit counts bytes, not characters; a missing attribute gives an empty string.
std::string AttrText(const tinyxml2::XMLElement* e, const char* name, std::size_t max) {
    const char* v = e->Attribute(name);
    std::string s = v ? v : "";
    if (s.size() > max) s.resize(max);
    return s;
}

// Counts the non-empty entries between commas: "a,,b," gives 2 and an empty list gives 0. At the
// last entry `end` becomes the list size, so `pos` passes it and the loop stops.
int CountEntries(const std::string& list) {
    int n = 0;
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        if (end > pos) ++n;
        pos = end + 1;
    }
    return n;
}

template <std::size_t N>
void CopyText(char (&dst)[N], const std::string& src) {
    // The array size is deduced from the field, so a longer text is cut to N - 1 bytes and the
    // field stays terminated. The "%s" keeps a percent sign in an SSID or password from being read
    // as a format.
    std::snprintf(dst, N, "%s", src.c_str());
}

}  // namespace

// An answer that does not parse or has another root element returns the default SdState. The
// length is passed to the parser because a string_view need not end in a zero byte.
SdState ParseSdAnswer(std::string_view xml) {
    SdState out;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return out;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::strcmp(root->Name(), "RESPONSE_PARAM") != 0) return out;
    for (const auto* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const tinyxml2::XMLAttribute* first = e->FirstAttribute();
        if (!first) continue;
        // An entry is recognised by the value of its first attribute, whatever that attribute is
        // called, so the attribute order in the answer matters. Other entries are skipped, and a
        // repeated slot overwrites the earlier one.
        const std::string name = first->Value();
        SdRecord* r = name == "sd1" ? &out.sd1 : name == "sd2" ? &out.sd2 : name == "usb" ? &out.usb : nullptr;
        if (!r) continue;
        r->Mounted = AttrInt(e, "Mounted");
        r->Total = AttrInt(e, "Total");
        r->Used = AttrInt(e, "Used");
        r->Free = AttrInt(e, "Free");
        r->Percent = AttrInt(e, "Percent");
    }
    return out;
}

// Cuts the text at "SIM", then limits it to 20 characters, or 19 for the two listed prefixes. A
// 20-digit number starting with 898603 therefore loses its last digit, while one starting with
// 898600 keeps all 20. A shorter text is left as it is.
std::string CleanIccid(std::string_view iccid) {
    const std::string prefix(iccid.substr(0, 6));
    std::string s(iccid);
    if (auto at = s.find("SIM"); at != std::string::npos) s.resize(at);
    const std::size_t keep = prefix == "898603" || prefix == "898611" ? 19 : 20;
    if (s.size() > keep) s.resize(keep);
    return s;
}

// The output is cleared first, so a failed parse never leaves values of an earlier answer in it.
// True means only that the root element was the expected one: missing attributes come back empty
// or 0, and OnMobileStatus decides whether the answer is complete enough.
bool ParseMobileAnswer(std::string_view xml, MobileNetStatus& out) {
    out = MobileNetStatus{};
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* e = doc.FirstChildElement();
    if (!e || std::strcmp(e->Name(), "Network4GStatus") != 0) return false;
    out.Manufacturer = AttrText(e, "Manufacturer", 31);
    out.Model = AttrText(e, "Model", 31);
    out.IMEI = AttrText(e, "IMEI", 31);
    out.IMSI = AttrText(e, "IMSI", 31);
    out.Operator = AttrText(e, "Operator", 31);
    out.ICCID = CleanIccid(AttrText(e, "ICCID", 31));
    out.MSISDN = AttrText(e, "MSISDN", 31);
    out.nSvrStatus = AttrInt(e, "nSvrStatus");
    out.nDialStatus = AttrInt(e, "nDialStatus");
    out.nSimStatus = AttrInt(e, "nSimStatus");
    out.nSignalLevel = AttrInt(e, "nSignalLevel");
    out.IccidList = AttrText(e, "IccidList", 1279);
    out.ImsiList = AttrText(e, "ImsiList", 1279);
    return true;
}

// Treats the setting as two flags, the 2 part for the first value and the 1 part for the second: 0
// gives {0, 0}, 1 gives {0, 1}, 2 gives {1, 0} and 3 gives {1, 1}. Any other number gives {0, 0}.
PtzDirectionValues PtzDirectionFor(int d) {
    return {d == 2 || d == 3 ? 1 : 0, d == 1 || d == 3 ? 1 : 0};
}

// An unknown mode gives an empty name, which OnFactoryEvent then shows as it is, between brackets
// or in the value box.
std::string LightModeName(int mode) {
    switch (mode) {
        case 0: return T("红外", "Infrared");
        case 1: return T("全彩", "FullColor");
        case 2: return T("双光", "DoubleLight");
        default: return {};
    }
}

std::string WorkModeName(int mode) {
    switch (mode) {
        case 0: return T("自动", "Automatic");
        case 1: return T("定时", "Timing");
        case 2: return T("外部控制", "ExternalControl");
        default: return {};
    }
}

// `continue_report` resumes a report that was held back for the SIM number; OnMobileStatus calls
// it, and it may be empty.
FactorySettingsStep::FactorySettingsStep(RunContext& ctx, std::function<void()> continue_report)
    : ctx_(ctx), continue_report_(std::move(continue_report)) {}

// Light mode and flip are sent without waiting for their answers. The PTZ direction and then the
// PTZ step run in sequence, and the phase ends at the end of that sequence, so each path through
// PtzStep and its answers must reach PhaseDone exactly once.
void FactorySettingsStep::ApplyFactorySettings() {
    const auto dev = ctx_.State().currentDevice;
    if (!dev) return;
    const TestConfigModel& cfg = ctx_.Config();

    // The factory channel needs no login; the camera answers with a factory event.
    if (cfg.enableLightMode == 1)
        ctx_.Sdk().SetFactoryCfg(dev->serial, 11, cfg.ligtMode, cfg.ircutMode == 1 ? 2 : cfg.ircutMode,
                                 dev->user, dev->password.Open());
    else
        ctx_.Sdk().SetFactoryCfg(dev->serial, 15, 2, 2, dev->user, dev->password.Open());

    // 1 sends the flip off and 2 sends it on; with any other value no flip request goes out and
    // the camera keeps its setting.
    if (cfg.enableVideoDirection == 1) dev->SystemControl(request::kFlip, request::Flip(false));
    if (cfg.enableVideoDirection == 2) dev->SystemControl(request::kFlip, request::Flip(true));

    if (cfg.enablePtzDirction) {
        const PtzDirectionValues d = PtzDirectionFor(cfg.ptzDirction);
        // The wait is opened before the request goes out, because OnAnswer ignores a direction
        // answer that finds no open wait. The step setting follows from there, or from the limit
        // in OnTimer when no answer comes.
        direction_.Await(request::kPtzDirection);
        dev->SystemControl(request::kPtzDirection, request::PtzDirection(d.level, d.vert));
    } else {
        PtzStep();
    }
}

// Reached directly when no direction is set, and otherwise after the direction's answer or its
// limit. With the step disabled it closes the phase itself, since no answer will follow to do it.
void FactorySettingsStep::PtzStep() {
    const auto dev = ctx_.State().currentDevice;
    const TestConfigModel& cfg = ctx_.Config();
    if (!cfg.enablePtzStep || !dev) {
        ctx_.PhaseDone(Phase::FactorySettings);
        return;
    }
    // Without the gun step its four corner coordinates go out as 0, whatever the template holds
    // for them.
    const bool gun = cfg.enableGunStep != 0;
    step_.Await(request::kPtzStep);
    const int r = dev->SetPtzStep(cfg.ptzStepVerStep, cfg.ptzStepHorStep, gun ? cfg.gunLeftDown_x : 0,
                                  gun ? cfg.gunLeftDown_y : 0, gun ? cfg.gunRightTop_x : 0,
                                  gun ? cfg.gunRightTop_y : 0);
    // The request did not go out. The wait is cancelled before the phase is closed, or its limit
    // would later add a second failure and a second PhaseDone.
    if (r != 0) {
        step_.Cancel();
        ctx_.FailCheck(T("云台步长", "PtzStep"), T("失败", "Failed"));
        ctx_.PhaseDone(Phase::FactorySettings);
    }
}

// Judges the step by reading it back from the camera, not by the answer to the write. A text that
// cannot be parsed leaves no root element and fails the check.
void FactorySettingsStep::OnPtzStepRead(std::string_view text) {
    const TestConfigModel& cfg = ctx_.Config();
    tinyxml2::XMLDocument doc;
    doc.Parse(text.data(), text.size());
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) {
        ctx_.FailCheck(T("云台步长", "PtzStep"), T("失败", "Failed"));
        ctx_.PhaseDone(Phase::FactorySettings);
        return;
    }
    int level = AttrInt(root, "level_step");
    int vert = AttrInt(root, "vert_step");
    if (level == cfg.ptzStepHorStep && vert == cfg.ptzStepVerStep)
        ctx_.AddTestInfo(T("云台步长", "PtzStep"), T("成功", "Success"), InfoKind::Pass);
    else
        ctx_.FailCheck(T("云台步长", "PtzStep"), T("失败", "Failed"));
    // A camera that keeps its factory step reports 0; the operator is shown the step it uses.
    if (level == 0) level = AttrInt(root, "default_level_step");
    // Each axis falls back on its own, and after the comparison, so the default affects the shown
    // line and not the verdict. With a template step of 0, a camera reporting level_step 0 and
    // default_level_step 8 passes on that axis and is shown with 8.
    if (vert == 0) vert = AttrInt(root, "default_vert_step");
    ctx_.AddTestInfo(T("云台步长", "PtzStep"),
                     "水平步长--" + std::to_string(level) + "，垂直步长--" + std::to_string(vert),
                     InfoKind::Plain);
    ctx_.PhaseDone(Phase::FactorySettings);
}

// Starts the checks and reports its phase done at once, without waiting for their answers; the
// checks still running are held open by their own BeginCheck and EndCheck pairs. A missing module
// fails the test for device types 1 and 2, while type 0 simply has nothing to check.
void FactorySettingsStep::StartStatusChecks() {
    const auto dev = ctx_.State().currentDevice;
    if (!dev) return;
    const TestConfigModel& cfg = ctx_.Config();
    RunState& st = ctx_.State();

    if (cfg.testTfCard == 1) StartSdCheck();

    switch (cfg.devType) {
        case 0:
            // A camera with both modules has both judged: its WiFi first, then its 4G.
            if (dev->caps.wireless_station) {
                // Must be set before StartWifiCheck: with an empty SSID that call ends the WiFi
                // check before it returns, and EndWifiCheck reads this flag to start the 4G check.
                mobileAfterWifi_ = dev->caps.mobile_net != 0;
                StartWifiCheck();
            } else if (dev->caps.mobile_net) {
                StartMobileCheck();
            } else {
                st.netQueryPending = false;
            }
            break;
        case 1:
            if (dev->caps.wireless_station) {
                StartWifiCheck();
            } else {
                st.netQueryPending = false;
                ctx_.BeginCheck(Phase::Wifi);
                {
                    LinePhaseScope wifi(ctx_, Phase::Wifi);
                    ctx_.FailCheck("Wi-FI:", T("WIFI设备测试，未发现WIFI模块，请检查设备", "TestInfo_MSG_15_Line"));
                }
                ctx_.EndCheck(Phase::Wifi);
            }
            break;
        case 2:
            if (dev->caps.mobile_net) {
                StartMobileCheck();
            } else {
                st.netQueryPending = false;
                ctx_.BeginCheck(Phase::Mobile);
                {
                    LinePhaseScope mobile(ctx_, Phase::Mobile);
                    ctx_.FailCheck("SIM卡:", T("4G设备测试, 未发现能力集，请检查设备4G模块", "TestInfo_MSG_7_Test"));
                }
                ctx_.EndCheck(Phase::Mobile);
            }
            break;
        default: break;
    }
    // Comes after the BeginCheck calls above, so the run already knows of the open checks when
    // this phase ends.
    ctx_.PhaseDone(Phase::StatusChecks);
}

// Opens the SD check, which is closed in one of three ways: here when the camera has no storage,
// in SdUnanswered when the request fails or stays silent, or in OnSdState when the answer arrives.
void FactorySettingsStep::StartSdCheck() {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    ctx_.BeginCheck(Phase::Sd);
    if (!dev->caps.storage_support) {
        // The template tests the SD card: a camera that reports no storage fails that test.
        {
            LinePhaseScope sd(ctx_, Phase::Sd);
            ctx_.FailCheck(T("SD卡", "SDCard"), T("未发现能力集，请检查设备SD卡", "NoSdCapability"));
        }
        ctx_.EndCheck(Phase::Sd);
        return;
    }
    st.sdQueryPending = true;
    sd_.Await(request::kSdStatus);
    // Without a valid handle the request is not even tried. Cancelling the wait first keeps its
    // limit from failing and closing the same check again.
    if (dev->handle <= 0 || dev->SystemControl(request::kSdStatus, "") != 0) {
        sd_.Cancel();
        SdUnanswered();
    }
}

// Closes the SD check, so it must run once per check; both callers have taken or cancelled the sd_
// wait before calling it.
void FactorySettingsStep::SdUnanswered() {
    ctx_.State().sdQueryPending = false;
    {
        LinePhaseScope sd(ctx_, Phase::Sd);
        ctx_.FailCheck(T("SD卡", "SDCard"), T("获取失败", "FailedObtain"));
    }
    ctx_.EndCheck(Phase::Sd);
}

// Begins the chain of the WiFi check: read the camera's configuration, write it and restart the
// network if it differs from the template, then ask for the link status until it fits or the tries
// run out.
void FactorySettingsStep::StartWifiCheck() {
    const TestConfigModel& cfg = ctx_.Config();
    ctx_.BeginCheck(Phase::Wifi);
    if (cfg.wifi_ssid.empty()) {
        {
            LinePhaseScope wifi(ctx_, Phase::Wifi);
            ctx_.AddTestInfo("Wi-FI:", T("SSID为空，跳过", "TestInfo_MSG_28"), InfoKind::Fail);
        }
        // Ends through the common path, not by EndCheck alone, so that a 4G check queued behind
        // the WiFi check still starts.
        EndWifiCheck();
        return;
    }
    RunState& st = ctx_.State();
    st.netQueryPending = true;
    st.netInfoReceived = false;
    st.netRetryCount = 0;
    // netCheck tells AskNetStatus which status to request and NetTryFailed which retry limit and
    // which failure to use.
    st.netCheck = NetCheck::Wifi;
    net_.Await(request::kWifiConfigRead);
    ctx_.Sdk().GetDeviceConfig(st.currentDevice->handle, 0, request::kWifiConfigRead);
}

// Takes over the net_ wait and the retry count from the WiFi check, so that check must have
// released them. Callers make sure that a current device exists, as it is used here without a
// test.
void FactorySettingsStep::StartMobileCheck() {
    ctx_.BeginCheck(Phase::Mobile);
    RunState& st = ctx_.State();
    st.netQueryPending = true;
    st.netInfoReceived = false;
    st.netRetryCount = 0;
    st.netCheck = NetCheck::Mobile;
    net_.Await(request::kMobileStatus);
    st.currentDevice->SystemControl(request::kMobileStatus, "");
}

void FactorySettingsStep::EndWifiCheck() {
    // The wait, timer and netCheck are released before StartMobileCheck sets them up for itself;
    // released afterwards, they would cancel the 4G request just sent.
    net_.Cancel();
    ctx_.KillTimer(Timer::NetStatus);
    ctx_.State().netCheck = NetCheck::None;
    // The 4G check begins before the WiFi check ends, so the run is never without a check open
    // between the two.
    if (mobileAfterWifi_) {
        // Cleared before the start, so a later end of a WiFi check does not start the 4G check
        // again.
        mobileAfterWifi_ = false;
        if (ctx_.State().currentDevice) StartMobileCheck();
    }
    ctx_.EndCheck(Phase::Wifi);
}

void FactorySettingsStep::EndMobileCheck() {
    net_.Cancel();
    ctx_.KillTimer(Timer::NetStatus);
    ctx_.State().netCheck = NetCheck::None;
    ctx_.EndCheck(Phase::Mobile);
}

void FactorySettingsStep::AskNetStatus() {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (!dev) return;
    // Anything but a WiFi check asks for the 4G status, which includes the report button's request
    // made with netCheck at None.
    const int code = st.netCheck == NetCheck::Wifi ? request::kWifiLinkStatus : request::kMobileStatus;
    // The report button asks for the 4G status outside a check; its retries have no limit.
    if (st.netCheck != NetCheck::None) net_.Await(code);
    dev->SystemControl(code, "");
}

// Shared retry rule of both network checks. The count starts at 0 and is raised before each
// repeat, so a limit of 3 would allow four failed tries before giving up. `answered` tells an
// unusable answer, repeated after a pause, from silence. Silence on the WiFi configuration or
// restart requests also lands here, and the next try then asks for the link status instead of
// repeating that request.
void FactorySettingsStep::NetTryFailed(bool answered) {
    RunState& st = ctx_.State();
    const bool wifi = st.netCheck == NetCheck::Wifi;
    if (st.netRetryCount < (wifi ? kWifiStatusRetries : kMobileStatusRetries)) {
        ++st.netRetryCount;
        // A silent request has already taken its 3 s: the next try goes out at once.
        if (answered)
            ctx_.StartTimer(Timer::NetStatus, kNetStatusRetryMs);
        else
            AskNetStatus();
        return;
    }
    if (wifi)
        WifiGaveUp();
    else
        MobileGaveUp();
}

void FactorySettingsStep::OnWifiConfig(std::string_view text) {
    LinePhaseScope wifi(ctx_, Phase::Wifi);
    const TestConfigModel& cfg = ctx_.Config();
    const auto dev = ctx_.State().currentDevice;
    _NETWORK_WIFI_CONFIG rec{};
    ctx_.Sdk().NetworkGetWifiCfgByXml(text, rec);
    // The fields are compared and copied as C strings below, so both are terminated here whatever
    // the SDK call wrote into them.
    rec.szSSID[sizeof rec.szSSID - 1] = '\0';
    rec.szKey[sizeof rec.szKey - 1] = '\0';
    // A camera that already holds this SSID and password skips the write and the restart and goes
    // straight to the link status. The timer, not a direct call, sends that first status request.
    if (rec.szSSID[0] != '\0' && cfg.wifi_ssid == rec.szSSID && cfg.wifi_pass == rec.szKey) {
        ctx_.AddTestInfo("Wi-FI:", T("获取设备WIFI信息", "TestInfo_MSG_34"), InfoKind::Plain);
        ctx_.State().netRetryCount = 0;
        ctx_.StartTimer(Timer::NetStatus, kNetStatusRetryMs);
        return;
    }
    // Changes the record that was just read, so the fields not set here go back to the camera as
    // it reported them.
    rec.bEnable = 1;
    CopyText(rec.szSSID, cfg.wifi_ssid);
    // An empty password in the template means an open network, so authentication is switched off.
    if (!cfg.wifi_pass.empty()) {
        rec.bAuth = 1;
        CopyText(rec.szEncryptType, "wpa");
        CopyText(rec.szKey, cfg.wifi_pass);
    } else {
        rec.bAuth = 0;
    }
    // The router password is never shown.
    ctx_.AddTestInfo("Wi-FI:",
                     "[SSID:" + std::string(rec.szSSID) + ",Password:" +
                         (cfg.wifi_pass.empty() ? "" : "******") + "]",
                     InfoKind::Plain);
    const std::string xml = ctx_.Sdk().XmlGetNetworkWifiConfig(rec);
    net_.Await(request::kWifiConfigWrite);
    ctx_.Sdk().SetDevcieConfig(dev->handle, 0, request::kWifiConfigWrite, xml.c_str(),
                               static_cast<int>(xml.size()));
}

// Accepts a link only when it is to the template's SSID with a quality of at least 1. Anything
// else, including a broken text or a link to another network, counts as a failed try, because the
// camera may still be joining after the restart.
void FactorySettingsStep::OnWifiStatus(std::string_view text) {
    LinePhaseScope wifi(ctx_, Phase::Wifi);
    const TestConfigModel& cfg = ctx_.Config();
    RunState& st = ctx_.State();
    tinyxml2::XMLDocument doc;
    doc.Parse(text.data(), text.size());
    const tinyxml2::XMLElement* root = doc.RootElement();
    const tinyxml2::XMLElement* link = root ? root->FirstChildElement() : nullptr;
    if (link) {
        const char* essid = link->Attribute("ESSID");
        // A missing LinkQuality is read as 0, which is below the 1 required next and so leads to
        // another try.
        const long quality = std::strtol(link->Attribute("LinkQuality") ? link->Attribute("LinkQuality") : "0",
                                         nullptr, 10);
        if (essid && cfg.wifi_ssid == essid && quality >= 1) {
            char line[128];
            std::snprintf(line, sizeof line, "%s %ld", T("信号", "Signal").c_str(), quality);
            // A link quality is 1 to 100: anything above is no reading of this camera's signal.
            const bool readable = quality <= kMaxSignal;
            // The floor itself is not enough: with a floor of 60, a quality of 60 is weak and 61
            // is strong. A quality of 120 is no valid reading, so it is never strong and goes
            // through FailCheck instead of just a red line.
            const bool strong = readable && quality > cfg.wifi_signal_floor;
            Measurement m;
            m.name = "wifi.link_quality";
            m.value = RecordValue::Number(static_cast<double>(quality));
            m.low = RecordValue::Number(cfg.wifi_signal_floor);
            m.comparison = Comparison::Gt;
            m.outcome = strong ? Outcome::Pass : Outcome::Fail;
            m.counted = !readable;  // a weak signal is shown red but not counted
            ctx_.Measure(Phase::Wifi, std::move(m));
            if (readable)
                ctx_.AddTestInfo("Wi-FI:", line, strong ? InfoKind::Pass : InfoKind::Fail);
            else
                ctx_.FailCheck("Wi-FI:", OutOfRangeText(line));
            st.netInfoReceived = true;
            EndWifiCheck();
            return;
        }
    }
    NetTryFailed(true);
}

void FactorySettingsStep::WifiGaveUp() {
    LinePhaseScope wifi(ctx_, Phase::Wifi);
    RunState& st = ctx_.State();
    ctx_.FailCheck("Wi-FI:", T("获取失败", "FailedObtain"));
    st.netRetryCount = 0;
    // Set on failure as well: the flag says that the network check is over, not that the camera
    // gave usable data.
    st.netInfoReceived = true;
    EndWifiCheck();
}

// Records the SIM number as an empty failed value, so the result shows that it was looked for. A
// report that waits for the number is released without calling continue_report_, so it does not go
// out from here.
void FactorySettingsStep::MobileGaveUp() {
    LinePhaseScope mobile(ctx_, Phase::Mobile);
    RunState& st = ctx_.State();
    Measurement m;
    m.name = "mobile.iccid";
    m.value = RecordValue::Text("");
    m.outcome = Outcome::Fail;
    ctx_.Measure(Phase::Mobile, std::move(m));
    // A 4G module whose SIM number cannot be read fails the 4G check.
    ctx_.FailCheck(T("SIM卡号", "ICCID"), T("获取失败", "FailedObtain"));
    st.netRetryCount = 0;
    if (st.reportWaitsForSim)
        st.reportWaitsForSim = false;
    else
        st.netInfoReceived = true;
    EndMobileCheck();
}

void FactorySettingsStep::OnMobileStatus(std::string_view text) {
    LinePhaseScope mobile(ctx_, Phase::Mobile);
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    const TestConfigModel& cfg = ctx_.Config();
    MobileNetStatus m;
    const bool parsed = ParseMobileAnswer(text, m);
    // A dual-SIM camera must list at least two SIM numbers, so a list such as "123," counts one
    // entry and is asked for again. Other cameras need just a non-empty ICCID.
    const bool complete =
        parsed && (dev->caps.dual4gswitch ? CountEntries(m.IccidList) >= 2 : !m.ICCID.empty());
    if (!complete) {
        NetTryFailed(true);
        return;
    }
    // Stored on the device only once complete, and before continue_report_ runs below, so an
    // incomplete answer never replaces an earlier good one.
    dev->mobileStatus = m;
    char line[256];
    std::snprintf(line, sizeof line, "%s:%s    %s:%d", T("状态", "Status").c_str(),
                  (m.nSimStatus != 0 ? T("可用", "Available") : T("不可用", "Unavailable")).c_str(),
                  T("信号", "Signal").c_str(), m.nSignalLevel);
    // Here 0 is a valid reading, unlike the WiFi check, where a quality of 0 means another try.
    const bool readable = m.nSignalLevel >= 0 && m.nSignalLevel <= kMaxSignal;
    // The floor is included: with a floor of 60, a level of 60 passes and 59 fails, matching the
    // Ge comparison recorded below.
    const bool strong = readable && m.nSignalLevel >= cfg.g4_signal_floor;
    Measurement signal;
    signal.name = "mobile.signal";
    signal.value = RecordValue::Number(m.nSignalLevel);
    signal.low = RecordValue::Number(cfg.g4_signal_floor);
    signal.comparison = Comparison::Ge;
    signal.outcome = strong ? Outcome::Pass : Outcome::Fail;
    ctx_.Measure(Phase::Mobile, std::move(signal));
    // A 4G signal under the template's floor fails the 4G check.
    if (strong)
        ctx_.AddTestInfo(T("流量卡", "TrafficCard"), line, InfoKind::Plain);
    else
        ctx_.FailCheck(T("流量卡", "TrafficCard"), readable ? std::string(line) : OutOfRangeText(line));
    const std::string sim = dev->caps.dual4gswitch && !m.IccidList.empty() ? m.IccidList : m.ICCID;
    Measurement iccid;
    iccid.name = "mobile.iccid";
    iccid.value = RecordValue::Text(sim);
    ctx_.Measure(Phase::Mobile, std::move(iccid));
    ctx_.View().SetValueBox(ValueBox::SimNumber, sim);
    ctx_.AddTestInfo(T("SIM卡号", "ICCID"), sim, InfoKind::Pass);
    EndMobileCheck();
    // The check is already closed when the waiting report goes on. The flag is cleared before the
    // call, so a further status answer cannot start the same report twice.
    if (st.reportWaitsForSim) {
        st.reportWaitsForSim = false;
        if (continue_report_) continue_report_();
    } else {
        st.netInfoReceived = true;
    }
}

void FactorySettingsStep::OnSdState(std::string_view text) {
    ctx_.State().sdQueryPending = false;
    LinePhaseScope sd_phase(ctx_, Phase::Sd);
    const SdState sd = ParseSdAnswer(text);
    // The first slot wins when both cards are mounted. The usb record is parsed but plays no part
    // in this verdict.
    const SdRecord* shown = sd.sd1.Mounted == 1 ? &sd.sd1 : sd.sd2.Mounted == 1 ? &sd.sd2 : nullptr;
    Measurement mounted;
    mounted.name = "sd.mounted";
    mounted.value = RecordValue::Text(shown ? "yes" : "no");
    mounted.low = RecordValue::Text("yes");
    mounted.comparison = Comparison::Eq;
    mounted.outcome = shown ? Outcome::Pass : Outcome::Fail;
    mounted.counted = false;  // shown red, not counted
    ctx_.Measure(Phase::Sd, std::move(mounted));
    if (!shown) {
        ctx_.View().SetSdCapacity(0, JoinTexts(T("SD卡", "SDCard"), T("未挂载", "NotMounted")));
        ctx_.AddTestInfo(T("SD卡", "SDCard"), T("未挂载", "NotMounted"), InfoKind::Fail);
        ctx_.EndCheck(Phase::Sd);
        return;
    }
    const std::string slot = shown == &sd.sd1 ? "sd1" : "sd2";
    for (auto [what, value] : {std::pair{".total_mb", shown->Total}, std::pair{".used_mb", shown->Used}}) {
        Measurement m;
        // Gives names such as "sd1.total_mb" and "sd2.used_mb", so the record tells which slot was
        // measured.
        m.name = slot + what;
        m.value = RecordValue::Number(value);
        m.units = "MB";
        ctx_.Measure(Phase::Sd, std::move(m));
    }
    const std::string label =
        JoinTexts(JoinTexts(T("SD卡", "SDCard"), shown == &sd.sd1 ? "1" : "2"), T("容量", "Capacity"));
    // Two ints of at most 11 characters each plus the fixed text come to 30 characters, well
    // within the buffer.
    char text_buf[64];
    std::snprintf(text_buf, sizeof text_buf, "%d / %d (MB)", shown->Used, shown->Total);
    // A card holds what it can: figures below zero or more used than there is are no reading.
    if (shown->Total < 0 || shown->Used < 0 || shown->Used > shown->Total) {
        ctx_.View().SetSdCapacity(0, JoinTexts(label, text_buf));
        ctx_.FailCheck(label, OutOfRangeText(text_buf));
        ctx_.EndCheck(Phase::Sd);
        return;
    }
    ctx_.View().SetSdCapacity(shown->Percent, JoinTexts(label, text_buf));
    ctx_.AddTestInfo(label, text_buf, InfoKind::Plain);
    ctx_.EndCheck(Phase::Sd);
}

// True claims the answer for this step, also when it came too late to matter; false leaves it to
// others. Without a current device no answer is claimed.
bool FactorySettingsStep::OnAnswer(int code, std::string_view text) {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (!dev) return false;
    // An answer that comes after its limit finds the step already moved on: it is claimed and
    // changes nothing.
    switch (code) {
        // No wait belongs to the flip, so an answer with this code adds its line whenever it
        // comes.
        case request::kFlip:
            ctx_.AddTestInfo(T("视频翻转", "VideoFlip"), T("成功", "Success"), InfoKind::Pass);
            return true;
        case request::kPtzDirection:
            if (!direction_.Answered(code)) return true;
            ctx_.AddTestInfo(T("云台方向", "PtzDirection"), T("成功", "Success"), InfoKind::Pass);
            PtzStep();
            return true;
        case request::kPtzStep:
            if (!step_.Answered(code)) return true;
            // The write was accepted, and the same wait now covers reading the value back.
            // OnPtzStepRead gives the verdict, so no success line is added here.
            step_.Await(request::kPtzStepRead);
            if (dev->SystemControl(request::kPtzStepRead, "") != 0) {
                step_.Cancel();
                ctx_.FailCheck(T("云台步长", "PtzStep"), T("失败", "Failed"));
                ctx_.PhaseDone(Phase::FactorySettings);
            }
            return true;
        case request::kPtzStepRead:
            if (step_.Answered(code)) OnPtzStepRead(text);
            return true;
        case request::kSdStatus:
            if (sd_.Answered(code)) OnSdState(text);
            return true;
        case request::kWifiConfigRead:
            if (net_.Answered(code)) OnWifiConfig(text);
            return true;
        case request::kWifiConfigWrite:
            if (!net_.Answered(code)) return true;
            ctx_.AddTestInfo("Wi-FI:", T("配置WIFI成功, 正在重启网络", "TestInfo_MSG_35"), InfoKind::Plain);
            // The new configuration takes effect by a network restart, whose answer has to arrive
            // through the same wait before the link status is asked for.
            net_.Await(request::kWifiRestart);
            dev->SystemControl(request::kWifiRestart, "");
            return true;
        case request::kP2PConfigWrite:
            // The cloud-ID write restarts the network too; the report step owns the answer. The
            // restart's answer moves the WiFi check on only when that check waits for a restart.
            dev->SystemControl(request::kWifiRestart, "");
            return false;
        case request::kWifiRestart:
            if (!net_.Answered(code)) return true;
            {
                LinePhaseScope wifi(ctx_, Phase::Wifi);
                ctx_.AddTestInfo("Wi-FI:", T("获取设备WIFI信息", "TestInfo_MSG_34"), InfoKind::Plain);
            }
            // The tries used up to here do not count against the link status, which gets its full
            // number after the restart.
            st.netRetryCount = 0;
            ctx_.StartTimer(Timer::NetStatus, kNetStatusRetryMs);
            return true;
        case request::kWifiLinkStatus:
            if (net_.Answered(code)) OnWifiStatus(text);
            return true;
        case request::kMobileStatus:
            // The report button asks for the 4G status outside a check, for the report.
            if (net_.Answered(code) || st.reportWaitsForSim) OnMobileStatus(text);
            return true;
        default: return false;
    }
}

bool FactorySettingsStep::OnTimer(int timer_id) {
    RunState& st = ctx_.State();
    const auto dev = st.currentDevice;
    if (timer_id == TimerId(Timer::NetStatus)) {
        // Stopped on its first tick, so one start of the timer sends one status request;
        // NetTryFailed starts it again if another is needed.
        ctx_.KillTimer(Timer::NetStatus);
        AskNetStatus();
        return true;
    }
    if (direction_.IsLimit(timer_id)) {
        // An Expire of 0 means that no request was waiting any more, so the tick is claimed
        // without failing anything.
        if (direction_.Expire() == 0) return true;
        ctx_.FailCheck(T("云台方向", "PtzDirection"), T("失败", "Failed"));
        // A camera that does not answer the direction request fails that line, but its step is
        // still set, and PtzStep carries the phase to its end.
        PtzStep();
        return true;
    }
    if (step_.IsLimit(timer_id)) {
        // This limit covers both the write of the step and its reading back, as they use the same
        // wait one after the other.
        if (step_.Expire() == 0) return true;
        ctx_.FailCheck(T("云台步长", "PtzStep"), T("失败", "Failed"));
        ctx_.PhaseDone(Phase::FactorySettings);
        return true;
    }
    if (net_.IsLimit(timer_id)) {
        // An unanswered request of the WiFi or 4G check is a failed try of that check.
        if (net_.Expire() != 0 && dev) NetTryFailed(false);
        return true;
    }
    if (sd_.IsLimit(timer_id)) {
        if (sd_.Expire() != 0 && dev) SdUnanswered();
        return true;
    }
    return false;
}

// Shows the modes that the camera sends over the factory channel. These events open and close no
// check and no phase, so the run does not depend on them.
bool FactorySettingsStep::OnFactoryEvent(int code, int light_mode, int work_mode) {
    const std::string light = LightModeName(light_mode), work = WorkModeName(work_mode);
    switch (code) {
        case KV_FACTORY_MODES_REPORTED: {
            // Only the first report of a run adds a line and fills the boxes; repeats are claimed
            // silently until OnReset clears the flag.
            if (lightModeShown_) return true;
            lightModeShown_ = true;
            const std::string title = T("灯光模式", "LightMode") + "[" + light + "]--" +
                                      T("工作模式", "WorkingMode") + "[" + work + "])";
            ctx_.AddTestInfo(title, "", InfoKind::Pass);
            ctx_.View().SetValueBox(ValueBox::LightMode, light);
            ctx_.View().SetValueBox(ValueBox::WorkMode, work);
            return true;
        }
        case KV_FACTORY_MODES_CLEARED:
            ctx_.AddTestInfo(T("灯光模式", "LightMode") + "," + T("工作模式", "WorkingMode"),
                             JoinTexts(T("清除", "Clear"), T("成功", "Success")), InfoKind::Pass);
            return true;
        case KV_FACTORY_MODES_SHOWN:
            ctx_.View().SetValueBox(ValueBox::LightMode, light);
            ctx_.View().SetValueBox(ValueBox::WorkMode, work);
            return true;
        default: return false;
    }
}

// Cancels the four waits, so that an answer or limit of the old run finds nothing open, and clears
// the flags that would otherwise start a 4G check or hide the light mode line in the next run.
void FactorySettingsStep::OnReset() {
    direction_.Cancel();
    step_.Cancel();
    net_.Cancel();
    sd_.Cancel();
    mobileAfterWifi_ = false;
    lightModeShown_ = false;
}

}  // namespace velmora
