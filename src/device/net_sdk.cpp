#include "device/net_sdk.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/locked_secret.h"
#include "app/text_codec.h"

// Without libnetsdk in the build every call fails cleanly (KV_ERR_NOT_INIT), so the station
// and its tools still link; NetSdkAvailable() tells the difference.
#if defined(VELMORA_HAVE_NETSDK)
#define KV_CALL(expr) (expr)
#define KV_CALL_TEXT(expr) (expr)
#else
// The argument vanishes in the preprocessor, so no library symbol is left to link. Parameters
// named only inside it would then count as unused, which is why the methods below cast them to
// void first.
#define KV_CALL(expr) (KV_ERR_NOT_INIT)
// The null is typed as char* so that it fits TakeText, which turns it into an empty string.
#define KV_CALL_TEXT(expr) (static_cast<char*>(nullptr))
#endif


namespace velmora {

namespace {

// Texts cross the C boundary zero-terminated; string_views are not.
std::string Z(std::string_view s) { return std::string(s); }

// Record fields (accounts, addresses) travel in the file code page like the record itself.
std::string Ansi(std::string_view s) { return Utf8ToAnsi(s); }
// A password in the library's encoding, in locked memory that is wiped when the call is done.
LockedSecret AnsiSecret(std::string_view s) {
    std::string ansi = Utf8ToAnsi(s);
    return LockedSecret::Take(ansi);
}

// Copies instead of casting, because the record is a plain byte array with neither the alignment
// nor the type of the struct. The static_assert stops the build if the library's struct is not
// exactly 2700 bytes; GetIPCInfo relies on the same equality for its copy back.
_IPC_SEARCH_INFO ToInfo(const SearchRecord& record) {
    static_assert(sizeof(_IPC_SEARCH_INFO) == kSearchRecordSize);
    _IPC_SEARCH_INFO info;
    std::memcpy(&info, record.data(), sizeof info);
    return info;
}

// Deleter for texts allocated by the library: they go back through its own release call, not
// through delete or free. unique_ptr skips the deleter for a null pointer.
struct KvTextFree {
    void operator()(char* p) const {
#if defined(VELMORA_HAVE_NETSDK)
        KV_NETSDK_IPC_XMLGET_SAFE_FREE(p);
#else
        (void)p;
#endif
    }
};

// Takes ownership of p. The text is copied before the owner goes out of scope and releases it, and
// the release also happens if the copy throws. Null gives an empty string, so callers can't tell a
// failed call from an empty text.
std::string TakeText(char* p) {
    std::unique_ptr<char, KvTextFree> owned(p);
    return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

bool NetSdkAvailable() {
#if defined(VELMORA_HAVE_NETSDK)
    return true;
#else
    return false;
#endif
}

void UseSearchTargets(const std::string& deployed) {
    const char* given = std::getenv("VELMORA_NETSDK_SEARCH_TARGETS");
    // A variable that exists but is empty counts as not set. That is why setenv below needs its
    // overwrite flag of 1: with 0 the empty value would stay in place.
    if ((given && *given) || deployed.empty()) return;
    ::setenv("VELMORA_NETSDK_SEARCH_TARGETS", deployed.c_str(), 1);
}

int NetSdk::Init() { return KV_CALL(KV_NETSDK_IPC_Init()); }
int NetSdk::Cleanup() { return KV_CALL(KV_NETSDK_IPC_Cleanup()); }

// Neither fn nor user is stored or owned here. Whatever user points to has to stay alive for as
// long as the library may call fn; the same holds for the two setters below.
int NetSdk::SetStatusEventCallBack(StatusEventCallback fn, void* user) {
    (void)fn, (void)user;
    return KV_CALL(KV_NETSDK_IPC_SetStatusEventCallBack(fn, user));
}
int NetSdk::SetAUXResponseCallBack(AuxResponseCallback fn, void* user) {
    (void)fn, (void)user;
    return KV_CALL(KV_NETSDK_IPC_SetAUXResponseCallBack(fn, user));
}
int NetSdk::SetFactoryCallBack(FactoryCallback fn, void* user) {
    (void)fn, (void)user;
    return KV_CALL(KV_NETSDK_IPC_SetFactoryCallBack(fn, user));
}

int NetSdk::StartSearchIPC(std::string_view text) {
    // The named copy lives until the method returns, which keeps the c_str() pointer valid during
    // the call. A zero byte inside the view would end the text early for the C side.
    const std::string t = Z(text);
    (void)t;
    return KV_CALL(KV_NETSDK_IPC_StartSearchIPC(t.c_str()));
}
int NetSdk::SendSearchMsg() { return KV_CALL(KV_NETSDK_IPC_SendSearchMsg()); }
int NetSdk::StopSearchIPC() { return KV_CALL(KV_NETSDK_IPC_StopSearchIPC()); }
// Without the library this returns KV_ERR_NOT_INIT, so the result has to be checked before it is
// used as a loop bound.
int NetSdk::GetSearchIPCCount() { return KV_CALL(KV_NETSDK_IPC_GetSearchIPCCount()); }

// Fills a zeroed local struct first and copies it out only when the result is 0. On any other
// result the caller's record keeps its previous contents.
int NetSdk::GetIPCInfo(int index, SearchRecord& record) {
    _IPC_SEARCH_INFO info;
    std::memset(&info, 0, sizeof info);
    (void)index;
    const int r = KV_CALL(KV_NETSDK_IPC_GetIPCInfo(index, &info));
    if (r == 0) std::memcpy(record.data(), &info, sizeof info);
    return r;
}

int NetSdk::OpenFactory(const SearchRecord& record, std::string_view user, std::string_view password,
                        std::string_view station_ip, std::string_view router_ssid,
                        std::string_view router_password) {
    const _IPC_SEARCH_INFO info = ToInfo(record);
    const std::string u = Ansi(user), ip = Z(station_ip), ssid = Ansi(router_ssid);
    const LockedSecret p = AnsiSecret(password), wp = AnsiSecret(router_password);
    (void)info, (void)u, (void)p, (void)ip, (void)ssid, (void)wp;
    return KV_CALL(KV_NETSDK_IPC_OpenFactory(&info, u.c_str(), p.c_str(), ip.c_str(), ssid.c_str(), wp.c_str()));
}

int NetSdk::ModifyIPC(int search_index, const SearchRecord& record, std::string_view user,
                      std::string_view password) {
    const _IPC_SEARCH_INFO info = ToInfo(record);
    const std::string u = Ansi(user);
    const LockedSecret p = AnsiSecret(password);
    (void)search_index, (void)info, (void)u, (void)p;
    return KV_CALL(KV_NETSDK_IPC_ModifyIPC(search_index, &info, u.c_str(), p.c_str()));
}

int NetSdk::Login(std::string_view ip, int port, std::string_view user, std::string_view password) {
    const std::string i = Z(ip), u = Ansi(user);
    const LockedSecret p = AnsiSecret(password);
    (void)i, (void)port, (void)u, (void)p;
    return KV_CALL(KV_NETSDK_IPC_Login(i.c_str(), port, u.c_str(), p.c_str()));
}
int NetSdk::Logout(int handle) {
    (void)handle;
    return KV_CALL(KV_NETSDK_IPC_Logout(handle));
}
int NetSdk::LogoutAll() { return KV_CALL(KV_NETSDK_IPC_LogoutAll()); }

int NetSdk::SystemControl(int handle, int channel, int code, int reserved, std::string_view request) {
    const std::string r = Z(request);
    (void)handle, (void)channel, (void)code, (void)reserved, (void)r;
    return KV_CALL(KV_NETSDK_IPC_SystemControl(handle, channel, code, reserved, r.c_str()));
}
int NetSdk::GetDeviceConfig(int handle, int channel, int code) {
    (void)handle, (void)channel, (void)code;
    return KV_CALL(KV_NETSDK_IPC_GetDeviceConfig(handle, channel, code));
}
// Unlike the other text calls, this one passes the caller's pointer and length without a copy. The
// buffer must hold at least length bytes and stay valid during the call.
int NetSdk::SetDevcieConfig(int handle, int channel, int code, const char* text, int length) {
    (void)handle, (void)channel, (void)code, (void)text, (void)length;
    return KV_CALL(KV_NETSDK_IPC_SetDevcieConfig(handle, channel, code, text, length));
}

int NetSdk::SetFactoryCfg(std::string_view serial, int type, int value1, int value2,
                          std::string_view user, std::string_view password) {
    const std::string s = Z(serial), u = Ansi(user);
    const LockedSecret p = AnsiSecret(password);
    (void)s, (void)type, (void)value1, (void)value2, (void)u, (void)p;
    return KV_CALL(KV_NETSDK_IPC_SetFactoryCfg(s.c_str(), type, value1, value2, u.c_str(), p.c_str()));
}
int NetSdk::RestoreIPCBySn(std::string_view serial, std::string_view user, std::string_view password) {
    const std::string s = Z(serial), u = Ansi(user);
    const LockedSecret p = AnsiSecret(password);
    (void)s, (void)u, (void)p;
    return KV_CALL(KV_NETSDK_IPC_RestoreIPCBySn(s.c_str(), u.c_str(), p.c_str()));
}

int NetSdk::PTZControl(int handle, int channel, int command, int hor_speed, int vert_speed) {
    (void)handle, (void)channel, (void)command, (void)hor_speed, (void)vert_speed;
    return KV_CALL(KV_NETSDK_IPC_PTZControl(handle, channel, command, hor_speed, vert_speed));
}
int NetSdk::PTZControlEx(int handle, int channel, std::string_view request) {
    const std::string r = Z(request);
    (void)handle, (void)channel, (void)r;
    return KV_CALL(KV_NETSDK_IPC_PTZControlEx(handle, channel, r.c_str()));
}
int NetSdk::PTZPreset(int handle, int channel, int command, int preset) {
    (void)handle, (void)channel, (void)command, (void)preset;
    return KV_CALL(KV_NETSDK_IPC_PTZPreset(handle, channel, command, preset));
}
int NetSdk::RebootDVR(int handle) {
    (void)handle;
    return KV_CALL(KV_NETSDK_IPC_RebootDVR(handle));
}
int NetSdk::RestoreConfig(int handle) {
    (void)handle;
    return KV_CALL(KV_NETSDK_IPC_RestoreConfig(handle));
}

// Turns a config struct into XML text. The library allocates the text, and TakeText copies and
// releases it; an empty result means that no text came back.
std::string NetSdk::XmlGetNetworkWifiConfig(const _NETWORK_WIFI_CONFIG& config) {
    (void)config;
    return TakeText(KV_CALL_TEXT(KV_NETSDK_IPC_XMLGET_NetworkWIFIConfig(&config)));
}
std::string NetSdk::XmlGetAudioConfig(const _AUDIO_CONFIG& config) {
    (void)config;
    return TakeText(KV_CALL_TEXT(KV_NETSDK_IPC_XMLGET_AudioConfig(&config)));
}
// The reverse direction: the library writes what it parses straight into the caller's config.
// Nothing is cleared beforehand, so initialise the struct and check the result before using it.
int NetSdk::NetworkGetWifiCfgByXml(std::string_view xml, _NETWORK_WIFI_CONFIG& config) {
    const std::string x = Z(xml);
    (void)x, (void)config;
    return KV_CALL(KV_NETSDK_IPC_Network_getWIFICfgByXml(x.c_str(), &config));
}
int NetSdk::MediaGetAudioByXml(std::string_view xml, _AUDIO_CONFIG& config) {
    const std::string x = Z(xml);
    (void)x, (void)config;
    return KV_CALL(KV_NETSDK_IPC_Media_getAudioByXml(x.c_str(), &config));
}
int NetSdk::MediaGetVideoCaptureByXml(std::string_view xml, _VIDEO_CAPTURE_CONFIG& config) {
    const std::string x = Z(xml);
    (void)x, (void)config;
    return KV_CALL(KV_NETSDK_IPC_Media_getVideoCaptureByXml(x.c_str(), &config));
}
int NetSdk::SetVideoCaptureConfig(int handle, int channel, const _VIDEO_CAPTURE_CONFIG& config) {
    (void)handle, (void)channel, (void)config;
    return KV_CALL(KV_NETSDK_IPC_SET_VideoCaptureConfig(handle, channel, &config));
}

// The path keeps its bytes, unlike account texts, so a non-ASCII file name reaches the library
// exactly as the caller spelled it.
int NetSdk::UploadFile(int handle, int type, std::string_view path) {
    const std::string p = Z(path);
    (void)handle, (void)type, (void)p;
    return KV_CALL(KV_NETSDK_IPC_UploadFile(handle, type, p.c_str()));
}
int NetSdk::UploadOEMAppFile(int handle, std::string_view path) {
    const std::string p = Z(path);
    (void)handle, (void)p;
    return KV_CALL(KV_NETSDK_IPC_UploadOEMAppFile(handle, p.c_str()));
}
int NetSdk::Upgrade(int handle, std::string_view path) {
    const std::string p = Z(path);
    (void)handle, (void)p;
    return KV_CALL(KV_NETSDK_IPC_Upgrade(handle, p.c_str()));
}
// Progress and errors share one return value; without the library it is KV_ERR_NOT_INIT, which
// must not be read as progress.
int NetSdk::GetUpgradeProgress(int handle) {
    (void)handle;
    return KV_CALL(KV_NETSDK_IPC_GetUpgradeProgress(handle));
}

int NetSdk::RealPlay(std::string_view ip, int channel, int stream_type, std::string_view user,
                     std::string_view password, int transport, int media_port, KV_RealDataCallBack fn,
                     void* user_value) {
    const std::string i = Z(ip), u = Ansi(user);
    const LockedSecret p = AnsiSecret(password);
    (void)i, (void)channel, (void)stream_type, (void)u, (void)p, (void)transport, (void)media_port,
        (void)fn, (void)user_value;
    return KV_CALL(KV_NETSDK_IPC_RealPlay(i.c_str(), channel, stream_type, u.c_str(), p.c_str(),
                        transport, media_port, fn, user_value));
}
int NetSdk::StopRealPlay(int stream) {
    (void)stream;
    return KV_CALL(KV_NETSDK_IPC_StopRealPlay(stream));
}
int NetSdk::StopAllRealPlay() { return KV_CALL(KV_NETSDK_IPC_StopAllRealPlay()); }
int NetSdk::CreateIFrame(int handle, int channel, int reserved) {
    (void)handle, (void)channel, (void)reserved;
    return KV_CALL(KV_NETSDK_IPC_CreateIFrame(handle, channel, reserved));
}
int NetSdk::AddTalk(int handle) {
    (void)handle;
    return KV_CALL(KV_NETSDK_IPC_AddTalk(handle));
}
int NetSdk::StopTalk() { return KV_CALL(KV_NETSDK_IPC_StopTalk()); }
int NetSdk::StopVoiceCom(int handle) {
    (void)handle;
    return KV_CALL(KV_NETSDK_IPC_StopVoiceCom(handle));
}

}  // namespace velmora
