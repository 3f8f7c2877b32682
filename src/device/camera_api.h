#pragma once
// CameraSdk: the station's C++ boundary to the camera SDK. Every call the station makes to a
// camera goes through this interface, in the SDK's own argument order and return conventions
// (0 success, handles > 0, negatives for failures). NetSdk implements it over libnetsdk; tests
// use FakeCameraSdk, which plays answers through the same registered callbacks.
#include <string>
#include <string_view>

#include "camera_sdk.h"
#include "device/search_record.h"

namespace velmora {

// Callbacks run on SDK threads. They must only copy their data and hand it over.
// Status event: login handle, event type, event data (168 raw bytes for type 23, otherwise
// zero-terminated text; may be null), user value.
using StatusEventCallback = int (*)(int handle, int type, const char* data, void* user);
// Auxiliary answer: login handle, a value the station ignores, answer code, answer text
// (zero-terminated; may be null), user value.
using AuxResponseCallback = int (*)(int handle, int ignored, int code, const char* text, void* user);
// Factory event: event code, two values (read only for the address-change outcome, 20: search
// index and result), light mode, work mode, user value.
using FactoryCallback = int (*)(int code, int value1, int value2, int light_mode, int work_mode,
                                void* user);

class CameraSdk {
public:
    virtual ~CameraSdk() = default;

    virtual int Init() = 0;
    virtual int Cleanup() = 0;
    virtual int SetStatusEventCallBack(StatusEventCallback fn, void* user) = 0;
    virtual int SetAUXResponseCallBack(AuxResponseCallback fn, void* user) = 0;
    virtual int SetFactoryCallBack(FactoryCallback fn, void* user) = 0;

    // Discovery.
    virtual int StartSearchIPC(std::string_view text) = 0;
    virtual int SendSearchMsg() = 0;
    virtual int StopSearchIPC() = 0;
    virtual int GetSearchIPCCount() = 0;
    virtual int GetIPCInfo(int index, SearchRecord& record) = 0;
    virtual int OpenFactory(const SearchRecord& record, std::string_view user,
                            std::string_view password, std::string_view station_ip,
                            std::string_view router_ssid, std::string_view router_password) = 0;
    // Only sends: 0 when sent. The camera's verdict arrives as factory event 20.
    virtual int ModifyIPC(int search_index, const SearchRecord& record, std::string_view user,
                          std::string_view password) = 0;

    // Sessions.
    virtual int Login(std::string_view ip, int port, std::string_view user,
                      std::string_view password) = 0;
    virtual int Logout(int handle) = 0;
    virtual int LogoutAll() = 0;

    // Commands; answers come back through the auxiliary callback with the same code.
    virtual int SystemControl(int handle, int channel, int code, int reserved,
                              std::string_view request) = 0;
    virtual int GetDeviceConfig(int handle, int channel, int code) = 0;
    virtual int SetDevcieConfig(int handle, int channel, int code, const char* text, int length) = 0;

    // Factory channel by serial number (no login).
    virtual int SetFactoryCfg(std::string_view serial, int type, int value1, int value2,
                              std::string_view user, std::string_view password) = 0;
    virtual int RestoreIPCBySn(std::string_view serial, std::string_view user,
                               std::string_view password) = 0;

    // PTZ.
    virtual int PTZControl(int handle, int channel, int command, int hor_speed, int vert_speed) = 0;
    virtual int PTZControlEx(int handle, int channel, std::string_view request) = 0;
    virtual int PTZPreset(int handle, int channel, int command, int preset) = 0;

    // Reboot and factory reset of a logged-in camera.
    virtual int RebootDVR(int handle) = 0;
    virtual int RestoreConfig(int handle) = 0;

    // XML records. The text forms are returned as owned strings (empty on failure); the
    // *ByXml calls fill the record: 0, or negative when the text is not that record.
    virtual std::string XmlGetNetworkWifiConfig(const _NETWORK_WIFI_CONFIG& config) = 0;
    virtual std::string XmlGetAudioConfig(const _AUDIO_CONFIG& config) = 0;
    virtual int NetworkGetWifiCfgByXml(std::string_view xml, _NETWORK_WIFI_CONFIG& config) = 0;
    virtual int MediaGetAudioByXml(std::string_view xml, _AUDIO_CONFIG& config) = 0;
    virtual int MediaGetVideoCaptureByXml(std::string_view xml, _VIDEO_CAPTURE_CONFIG& config) = 0;
    virtual int SetVideoCaptureConfig(int handle, int channel, const _VIDEO_CAPTURE_CONFIG& config) = 0;

    // Uploads; progress and outcome arrive as status events 54, 14 and 15.
    virtual int UploadFile(int handle, int type, std::string_view path) = 0;
    virtual int UploadOEMAppFile(int handle, std::string_view path) = 0;
    virtual int Upgrade(int handle, std::string_view path) = 0;
    virtual int GetUpgradeProgress(int handle) = 0;

    // Live view and talk.
    virtual int RealPlay(std::string_view ip, int channel, int stream_type, std::string_view user,
                         std::string_view password, int transport, int media_port,
                         KV_RealDataCallBack fn, void* user_value) = 0;
    // Ends one live-view stream; the other streams go on (several sockets stream at once).
    virtual int StopRealPlay(int stream) = 0;
    // Ends every live-view stream: for shutdown only.
    virtual int StopAllRealPlay() = 0;
    virtual int CreateIFrame(int handle, int channel, int reserved) = 0;
    virtual int AddTalk(int handle) = 0;
    virtual int StopTalk() = 0;
    virtual int StopVoiceCom(int handle) = 0;
};

}  // namespace velmora
