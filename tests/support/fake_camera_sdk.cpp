#include "support/fake_camera_sdk.h"

namespace velmora::testing {

std::vector<FakeCall> FakeCameraSdk::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

std::vector<FakeCall> FakeCameraSdk::callsNamed(const std::string& name) const {
    std::lock_guard lock(mu_);
    std::vector<FakeCall> out;
    for (const auto& c : calls_)
        if (c.name == name) out.push_back(c);
    return out;
}

int FakeCameraSdk::count(const std::string& name) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& c : calls_) n += c.name == name;
    return n;
}

void FakeCameraSdk::clearCalls() {
    std::lock_guard lock(mu_);
    calls_.clear();
}

void FakeCameraSdk::Record(FakeCall call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
}

int FakeCameraSdk::EmitStatus(int handle, int type, const char* data) {
    return status_fn_ ? status_fn_(handle, type, data, status_user_) : -100;
}

int FakeCameraSdk::EmitAux(int handle, int code, const char* text) {
    return aux_fn_ ? aux_fn_(handle, 0, code, text, aux_user_) : -100;
}

int FakeCameraSdk::EmitFactory(int code, int light_mode, int work_mode) {
    return factory_fn_ ? factory_fn_(code, 7, 9, light_mode, work_mode, factory_user_) : -100;
}

int FakeCameraSdk::EmitModifyResult(int search_index, int result) {
    return factory_fn_ ? factory_fn_(KV_FACTORY_MODIFY_IP_RESULT, search_index, result, 0, 0, factory_user_) : -100;
}

SearchRecord FakeCameraSdk::MakeRecord(const std::string& serial, const std::string& ip,
                                       const std::string& type, const std::string& cloud_id,
                                       int factory_mode) {
    SearchRecord r;
    r.SetSerial(serial);
    r.SetIp(ip);
    r.SetDeviceType(type);
    r.SetCloudId(cloud_id);
    r.SetFactoryMode(factory_mode);
    r.SetMac("00:11:22:AA:BB:CC");
    r.SetLoginPort(8091);
    r.SetMediaPort(554);
    r.SetFirmware("V1.0.0");
    return r;
}

int FakeCameraSdk::Init() {
    Record({.name = "Init"});
    return 0;
}
int FakeCameraSdk::Cleanup() {
    Record({.name = "Cleanup"});
    std::lock_guard lock(mu_);
    streams_.clear();  // as the library: every stream ends
    return 0;
}
int FakeCameraSdk::SetStatusEventCallBack(StatusEventCallback fn, void* user) {
    status_fn_ = fn;
    status_user_ = user;
    return 0;
}
int FakeCameraSdk::SetAUXResponseCallBack(AuxResponseCallback fn, void* user) {
    aux_fn_ = fn;
    aux_user_ = user;
    return 0;
}
int FakeCameraSdk::SetFactoryCallBack(FactoryCallback fn, void* user) {
    factory_fn_ = fn;
    factory_user_ = user;
    return 0;
}
int FakeCameraSdk::StartSearchIPC(std::string_view text) {
    Record({.name = "StartSearchIPC", .text = std::string(text)});
    return 0;
}
int FakeCameraSdk::SendSearchMsg() {
    Record({.name = "SendSearchMsg"});
    return 0;
}
int FakeCameraSdk::StopSearchIPC() {
    Record({.name = "StopSearchIPC"});
    return 0;
}
int FakeCameraSdk::GetSearchIPCCount() { return static_cast<int>(searchList.size()); }

int FakeCameraSdk::GetIPCInfo(int index, SearchRecord& record) {
    if (index < 0 || index >= static_cast<int>(searchList.size())) return -1;
    const FakeSearchEntry& e = searchList[index];
    if (e.result == 0) record = e.record;
    return e.result;
}

int FakeCameraSdk::OpenFactory(const SearchRecord& record, std::string_view user,
                               std::string_view password, std::string_view station_ip,
                               std::string_view router_ssid, std::string_view router_password) {
    FakeCall c{.name = "OpenFactory"};
    c.user = user;
    c.password = password;
    c.stationIp = station_ip;
    c.ssid = router_ssid;
    c.wifiPass = router_password;
    c.record = record;
    Record(std::move(c));
    return 0;
}

int FakeCameraSdk::ModifyIPC(int search_index, const SearchRecord& record, std::string_view user,
                             std::string_view password) {
    FakeCall c{.name = "ModifyIPC", .index = search_index};
    c.user = user;
    c.password = password;
    c.record = record;
    Record(std::move(c));
    if (modifySendResult != 0) return modifySendResult;
    if (modifyResult == 0 && modifyMovesCamera && search_index >= 0 &&
        search_index < static_cast<int>(searchList.size()))
        searchList[search_index].record = record;
    if (modifyAnswers && factory_fn_)
        factory_fn_(KV_FACTORY_MODIFY_IP_RESULT, search_index, modifyResult, 0, 0, factory_user_);
    return 0;
}

int FakeCameraSdk::Login(std::string_view ip, int port, std::string_view user,
                         std::string_view password) {
    FakeCall c{.name = "Login", .port = port, .text = std::string(ip)};
    c.user = user;
    c.password = password;
    Record(std::move(c));
    if (onLogin) return onLogin(std::string(ip), port, std::string(user), std::string(password));
    return next_handle_++;
}

int FakeCameraSdk::Logout(int handle) {
    Record({.name = "Logout", .handle = handle});
    return 0;
}
int FakeCameraSdk::LogoutAll() {
    Record({.name = "LogoutAll"});
    return 0;
}
int FakeCameraSdk::SystemControl(int handle, int channel, int code, int reserved,
                                 std::string_view request) {
    (void)channel;
    (void)reserved;
    Record({.name = "SystemControl", .handle = handle, .code = code, .text = std::string(request)});
    return systemControlResult;
}
int FakeCameraSdk::GetDeviceConfig(int handle, int channel, int code) {
    (void)channel;
    Record({.name = "GetDeviceConfig", .handle = handle, .code = code});
    return 0;
}
int FakeCameraSdk::SetDevcieConfig(int handle, int channel, int code, const char* text, int length) {
    (void)channel;
    Record({.name = "SetDevcieConfig",
            .handle = handle,
            .code = code,
            .text = text ? std::string(text, static_cast<std::size_t>(length > 0 ? length : 0)) : ""});
    return setConfigResult;
}

int FakeCameraSdk::SetFactoryCfg(std::string_view serial, int type, int value1, int value2,
                                 std::string_view user, std::string_view password) {
    FakeCall c{.name = "SetFactoryCfg", .code = type, .value1 = value1, .value2 = value2,
               .text = std::string(serial)};
    c.user = user;
    c.password = password;
    Record(std::move(c));
    return otherResult;
}
int FakeCameraSdk::RestoreIPCBySn(std::string_view serial, std::string_view user,
                                  std::string_view password) {
    FakeCall c{.name = "RestoreIPCBySn", .text = std::string(serial)};
    c.user = user;
    c.password = password;
    Record(std::move(c));
    return otherResult;
}
int FakeCameraSdk::PTZControl(int handle, int channel, int command, int hor_speed, int vert_speed) {
    (void)channel;
    Record({.name = "PTZControl", .handle = handle, .code = command, .value1 = hor_speed, .value2 = vert_speed});
    return otherResult;
}
int FakeCameraSdk::PTZControlEx(int handle, int channel, std::string_view request) {
    (void)channel;
    Record({.name = "PTZControlEx", .handle = handle, .text = std::string(request)});
    return otherResult;
}
int FakeCameraSdk::PTZPreset(int handle, int channel, int command, int preset) {
    (void)channel;
    Record({.name = "PTZPreset", .handle = handle, .code = command, .value1 = preset});
    return otherResult;
}
int FakeCameraSdk::RebootDVR(int handle) {
    Record({.name = "RebootDVR", .handle = handle});
    return otherResult;
}
int FakeCameraSdk::RestoreConfig(int handle) {
    Record({.name = "RestoreConfig", .handle = handle});
    return otherResult;
}
std::string FakeCameraSdk::XmlGetNetworkWifiConfig(const _NETWORK_WIFI_CONFIG& config) {
    FakeCall c{.name = "XmlGetNetworkWifiConfig", .text = config.szSSID};
    c.wifi = config;
    Record(std::move(c));
    return wifiXml;
}
std::string FakeCameraSdk::XmlGetAudioConfig(const _AUDIO_CONFIG& config) {
    // code and value2 carry the microphone and speaker switches.
    Record({.name = "XmlGetAudioConfig", .code = config.bAudioInEnable, .value1 = config.nOutVolume,
            .value2 = config.bAudioOutEnable});
    return audioXml;
}
int FakeCameraSdk::NetworkGetWifiCfgByXml(std::string_view xml, _NETWORK_WIFI_CONFIG& config) {
    if (wifiFromXml) config = *wifiFromXml;
    Record({.name = "NetworkGetWifiCfgByXml", .text = std::string(xml)});
    return otherResult;
}
int FakeCameraSdk::MediaGetAudioByXml(std::string_view xml, _AUDIO_CONFIG& config) {
    (void)config;
    Record({.name = "MediaGetAudioByXml", .text = std::string(xml)});
    return otherResult;
}
int FakeCameraSdk::MediaGetVideoCaptureByXml(std::string_view xml, _VIDEO_CAPTURE_CONFIG& config) {
    if (captureFromXml) config = *captureFromXml;
    Record({.name = "MediaGetVideoCaptureByXml", .text = std::string(xml)});
    return otherResult;
}
int FakeCameraSdk::SetVideoCaptureConfig(int handle, int channel, const _VIDEO_CAPTURE_CONFIG& config) {
    FakeCall c{.name = "SetVideoCaptureConfig", .handle = handle, .value1 = config.nFlip, .value2 = channel};
    c.capture = config;
    Record(std::move(c));
    return otherResult;
}
int FakeCameraSdk::UploadFile(int handle, int type, std::string_view path) {
    Record({.name = "UploadFile", .handle = handle, .code = type, .text = std::string(path)});
    return otherResult;
}
int FakeCameraSdk::UploadOEMAppFile(int handle, std::string_view path) {
    Record({.name = "UploadOEMAppFile", .handle = handle, .text = std::string(path)});
    return otherResult;
}
int FakeCameraSdk::Upgrade(int handle, std::string_view path) {
    Record({.name = "Upgrade", .handle = handle, .text = std::string(path)});
    return otherResult;
}
int FakeCameraSdk::GetUpgradeProgress(int handle) {
    Record({.name = "GetUpgradeProgress", .handle = handle});
    return uploadProgress;
}
int FakeCameraSdk::RealPlay(std::string_view ip, int channel, int stream_type, std::string_view user,
                            std::string_view password, int transport, int media_port,
                            KV_RealDataCallBack fn, void* user_value) {
    (void)transport;
    realPlayCallback = fn;
    realPlayUser = user_value;
    int handle = realPlayHandle;
    {
        std::lock_guard lock(mu_);
        if (handle > 0) {
            while (streams_.count(handle)) ++handle;
            streams_[handle] = {fn, user_value};
        }
    }
    if (handle > 0) realPlayHandle = handle;
    FakeCall c{.name = "RealPlay", .handle = handle, .code = stream_type, .value2 = channel, .port = media_port,
               .text = std::string(ip)};
    c.user = user;
    c.password = password;
    Record(std::move(c));
    return handle;
}
int FakeCameraSdk::StopRealPlay(int stream) {
    Record({.name = "StopRealPlay", .handle = stream});
    std::lock_guard lock(mu_);
    return streams_.erase(stream) ? otherResult : KV_ERR_BAD_HANDLE;
}
int FakeCameraSdk::StopAllRealPlay() {
    Record({.name = "StopAllRealPlay"});
    std::lock_guard lock(mu_);
    streams_.clear();
    return otherResult;
}
bool FakeCameraSdk::Playing(int stream) const {
    std::lock_guard lock(mu_);
    return streams_.count(stream) > 0;
}
std::vector<int> FakeCameraSdk::PlayingStreams() const {
    std::lock_guard lock(mu_);
    std::vector<int> playing;
    for (const auto& [handle, stream] : streams_) playing.push_back(handle);
    return playing;
}
bool FakeCameraSdk::Deliver(int stream, int kind, const uint8_t* data, int length, uint32_t flag,
                            uint64_t timestamp_us) {
    Stream target;
    {
        std::lock_guard lock(mu_);
        auto it = streams_.find(stream);
        if (it == streams_.end() || !it->second.fn) return false;
        target = it->second;
    }
    _KV_FRAME_INFO info{};
    info.nFrameFlag = flag;
    info.nTimestamp = timestamp_us;
    info.pUser = target.user;
    target.fn(stream, kind, data, length, &info);
    return true;
}
int FakeCameraSdk::CreateIFrame(int handle, int channel, int reserved) {
    (void)reserved;
    Record({.name = "CreateIFrame", .handle = handle, .value2 = channel});
    return otherResult;
}
int FakeCameraSdk::AddTalk(int handle) {
    Record({.name = "AddTalk", .handle = handle});
    return otherResult;
}
int FakeCameraSdk::StopTalk() {
    Record({.name = "StopTalk"});
    return otherResult;
}
int FakeCameraSdk::StopVoiceCom(int handle) {
    Record({.name = "StopVoiceCom", .handle = handle});
    return otherResult;
}

}  // namespace velmora::testing
