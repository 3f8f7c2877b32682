#include "device/device_base.h"

#include "device/request_texts.h"

namespace velmora {

void RemoveAll(std::string& text, std::string_view what) {
    // An empty pattern matches at every position and erases nothing, so the loop below would never
    // end.
    if (what.empty()) return;
    std::string::size_type pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) text.erase(pos, what.size());
}

std::string ModelFromDeviceType(std::string_view device_type, int* dual_lens) {
    std::string model(device_type);
    if (model.find("2CHN") != std::string::npos) {
        if (dual_lens) *dual_lens = 1;
        // The longer prefix goes first: "NVS-IPCAM-2CHN-X5" becomes "X5", while the reverse order
        // would leave "-X5".
        RemoveAll(model, "NVS-IPCAM-2CHN-");
        RemoveAll(model, "NVS-IPCAM-2CHN");
    } else {
        RemoveAll(model, "NVS-IPCAM-");
    }
    return model;
}

CDeviceBase::~CDeviceBase() {
    if (handle > 0) sdk_->Logout(handle);
}

int CDeviceBase::UpdateFromSearch(const SearchRecord& record) {
    const DeviceAccount account = accounts_->DefaultAccount();
    model = ModelFromDeviceType(record.DeviceType(), &dualLens);
    searchInfo = record;
    serial = record.Serial();
    ip = record.Ip();
    mac = record.Mac();
    RemoveAll(mac, ":");
    cloudId = record.CloudId();
    user = record.User();
    password = record.Password();
    uuid = record.Uuid();
    // The account is replaced as a pair: without a user name the record's password is dropped too,
    // but a named user keeps even an empty password.
    if (user.empty()) {
        user = account.user;
        password = account.password;
    }
    loginPort = record.LoginPort();
    mediaPort = record.MediaPort();
    firmware = record.Firmware();
    return 0;
}

int CDeviceBase::Login() {
    if (loggedIn != 0 || handle >= 1) return -1;
    const int h = sdk_->Login(ip, loginPort, user, password.Open());
    if (h <= 0) return -1;
    handle = h;
    return 0;
}

int CDeviceBase::Logout() {
    if (handle == 0) {
        loggedIn = 0;
        return -1;
    }
    sdk_->Logout(handle);
    handle = 0;
    loggedIn = 0;
    return 0;
}

void CDeviceBase::SetCapabilities(std::string_view text) {
    // Empty text keeps the earlier flags; any other text rewrites all of them, and an absent
    // keyword puts its flag back to 0.
    if (text.empty()) return;
    auto has = [&](std::string_view keyword) { return text.find(keyword) != std::string_view::npos ? 1 : 0; };
    caps.ptz_control = has("ptz_control");
    caps.audio_support = has("audio_support");
    caps.wireless_station = has("wireless_station");
    caps.mobile_net = has("mobile_net");
    caps.storage_support = has("storage_support");
    caps.ele_zoom = has("ele_zoom");
    caps.alarm_led = has("alarm_led");
    caps.twolens_stitch = has("twolens_stitch");
    caps.device_report = has("device_report");
    caps.dual4gswitch = has("dual4gswitch");
}

int CDeviceBase::RequestVideoCapture() {
    // The settings arrive later through the auxiliary callback; 0 is returned even when nothing
    // was sent.
    if (handle > 0) sdk_->GetDeviceConfig(handle, 0, request::kVideoCaptureRead);
    return 0;
}

int CDeviceBase::SystemControl(int code, std::string_view text) {
    return sdk_->SystemControl(handle, 0, code, 0, text);
}

int CDeviceBase::SetLight(int index, bool on) {
    SystemControl(request::kLight, request::Light(index, on));
    return 0;
}

int CDeviceBase::PlayAlarmAudio(bool query) {
    // Without a usable session this does nothing and still returns 0, unlike StartMicTest, which
    // returns -1.
    if (!CanCommand()) return 0;
    if (query)
        SystemControl(request::kOemMp3List, request::OemMp3Query());
    else
        SystemControl(request::kAttentionSound, request::AttentionSound());
    return 0;
}

int CDeviceBase::SetAllIoOutputs(bool on) {
    for (int channel = 0; channel < 4; ++channel)
        SystemControl(request::kIoOutput, request::IoOutput(channel, on));
    return 0;
}

int CDeviceBase::StartMicTest() {
    if (!CanCommand()) return -1;
    return SystemControl(request::kMicTest, "");
}

int CDeviceBase::SetTwoLensWorkMode(int mode) {
    return SystemControl(request::kTwoLensWorkMode, request::TwoLensWorkMode(mode));
}

int CDeviceBase::SetPtzStep(int vert_step, int hor_step, int left_down_x, int left_down_y,
                            int right_up_x, int right_up_y) {
    if (vert_step == 0 && hor_step == 0) return -1;
    if (!CanCommand()) return -1;
    // PtzStep takes the horizontal step first, the reverse of this method's own parameters.
    return SystemControl(request::kPtzStep, request::PtzStep(hor_step, vert_step, left_down_x,
                                                             left_down_y, right_up_x, right_up_y));
}

int CDeviceBase::SendP2PConfig(const std::optional<std::string>& authcode) {
    if (!CanCommand()) return -1;
    // The named string keeps the c_str() pointer valid during the call; the length excludes the
    // terminating zero.
    const std::string text = request::P2PConfig(authcode);
    return sdk_->SetDevcieConfig(handle, 0, request::kP2PConfigWrite, text.c_str(),
                                 static_cast<int>(text.size()));
}

}  // namespace velmora
