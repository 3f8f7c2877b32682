#pragma once
// NetSdk: the CameraSdk of production, over the C functions of libnetsdk. It is the only code
// in the station that calls KV_NETSDK_IPC_* functions.
#include <string>

#include "device/camera_api.h"

namespace velmora {

// True when the station was built with libnetsdk (NetSdk is usable).
bool NetSdkAvailable();

// Hands the deployment's search targets to the library, which reads them from its
// environment setting VELMORA_NETSDK_SEARCH_TARGETS at Init. A value already in the
// environment wins (tests aim the search at their own cameras that way). Call it before Init
// and before the program starts threads (it changes the environment).
void UseSearchTargets(const std::string& deployed);

class NetSdk final : public CameraSdk {
public:
    int Init() override;
    int Cleanup() override;
    int SetStatusEventCallBack(StatusEventCallback fn, void* user) override;
    int SetAUXResponseCallBack(AuxResponseCallback fn, void* user) override;
    int SetFactoryCallBack(FactoryCallback fn, void* user) override;
    int StartSearchIPC(std::string_view text) override;
    int SendSearchMsg() override;
    int StopSearchIPC() override;
    int GetSearchIPCCount() override;
    int GetIPCInfo(int index, SearchRecord& record) override;
    int OpenFactory(const SearchRecord& record, std::string_view user, std::string_view password,
                    std::string_view station_ip, std::string_view router_ssid,
                    std::string_view router_password) override;
    int ModifyIPC(int search_index, const SearchRecord& record, std::string_view user,
                  std::string_view password) override;
    int Login(std::string_view ip, int port, std::string_view user, std::string_view password) override;
    int Logout(int handle) override;
    int LogoutAll() override;
    int SystemControl(int handle, int channel, int code, int reserved, std::string_view request) override;
    int GetDeviceConfig(int handle, int channel, int code) override;
    int SetDevcieConfig(int handle, int channel, int code, const char* text, int length) override;
    int SetFactoryCfg(std::string_view serial, int type, int value1, int value2,
                      std::string_view user, std::string_view password) override;
    int RestoreIPCBySn(std::string_view serial, std::string_view user, std::string_view password) override;
    int PTZControl(int handle, int channel, int command, int hor_speed, int vert_speed) override;
    int PTZControlEx(int handle, int channel, std::string_view request) override;
    int PTZPreset(int handle, int channel, int command, int preset) override;
    int RebootDVR(int handle) override;
    int RestoreConfig(int handle) override;
    std::string XmlGetNetworkWifiConfig(const _NETWORK_WIFI_CONFIG& config) override;
    std::string XmlGetAudioConfig(const _AUDIO_CONFIG& config) override;
    int NetworkGetWifiCfgByXml(std::string_view xml, _NETWORK_WIFI_CONFIG& config) override;
    int MediaGetAudioByXml(std::string_view xml, _AUDIO_CONFIG& config) override;
    int MediaGetVideoCaptureByXml(std::string_view xml, _VIDEO_CAPTURE_CONFIG& config) override;
    int SetVideoCaptureConfig(int handle, int channel, const _VIDEO_CAPTURE_CONFIG& config) override;
    int UploadFile(int handle, int type, std::string_view path) override;
    int UploadOEMAppFile(int handle, std::string_view path) override;
    int Upgrade(int handle, std::string_view path) override;
    int GetUpgradeProgress(int handle) override;
    int RealPlay(std::string_view ip, int channel, int stream_type, std::string_view user,
                 std::string_view password, int transport, int media_port, KV_RealDataCallBack fn,
                 void* user_value) override;
    int StopRealPlay(int stream) override;
    int StopAllRealPlay() override;
    int CreateIFrame(int handle, int channel, int reserved) override;
    int AddTalk(int handle) override;
    int StopTalk() override;
    int StopVoiceCom(int handle) override;
};

}  // namespace velmora
