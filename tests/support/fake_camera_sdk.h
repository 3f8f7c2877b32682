#pragma once
// A scriptable CameraSdk for tests: it records every call in order and answers from a script
// (the search list, login results, command results). Events and answers are played through
// the callbacks the station registered, exactly as the real SDK delivers them, from whatever
// thread the test calls Emit* on.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/camera_api.h"

namespace velmora::testing {

struct FakeCall {
    std::string name;  // the SDK call without its prefix, e.g. "SystemControl"
    int handle = 0;
    int index = 0;     // search index (GetIPCInfo, ModifyIPC)
    int code = 0;      // command or configuration code (PTZ command, upload type)
    int value1 = 0, value2 = 0;  // PTZ speeds or preset, factory values, channel
    int port = 0;
    std::string text;  // request text, configuration text, login IP or search text
    std::string user, password;
    std::string stationIp, ssid, wifiPass;  // OpenFactory
    SearchRecord record;                    // OpenFactory, ModifyIPC
    _NETWORK_WIFI_CONFIG wifi{};            // XmlGetNetworkWifiConfig
    _VIDEO_CAPTURE_CONFIG capture{};        // SetVideoCaptureConfig
};

struct FakeSearchEntry {
    SearchRecord record;
    int result = 0;  // what GetIPCInfo returns for this index
};

class FakeCameraSdk final : public CameraSdk {
public:
    // Script.
    std::vector<FakeSearchEntry> searchList;
    // Login: by default every login gets a fresh handle from 1 upwards.
    std::function<int(const std::string& ip, int port, const std::string& user,
                      const std::string& password)>
        onLogin;
    // ModifyIPC returns modifySendResult at once; when that is 0 the camera's verdict
    // modifyResult follows as factory event 20 (search index, result) through the registered
    // callback, unless modifyAnswers is off (a camera that never confirms).
    int modifySendResult = 0;
    int modifyResult = 0;
    bool modifyAnswers = true;
    // A successful ModifyIPC writes the record back into the search list (the camera moves).
    bool modifyMovesCamera = true;
    int systemControlResult = 0;
    int setConfigResult = 0;

    // Recorded calls.
    std::vector<FakeCall> calls() const;
    std::vector<FakeCall> callsNamed(const std::string& name) const;
    int count(const std::string& name) const;
    void clearCalls();

    // Plays events through the registered callbacks; returns the callback's result (or -100
    // when none is registered).
    int EmitStatus(int handle, int type, const char* data);
    int EmitAux(int handle, int code, const char* text);
    int EmitFactory(int code, int light_mode, int work_mode);
    // The camera's verdict on an address change (factory event 20), as a camera that confirms
    // later than ModifyIPC returns (modifyAnswers off).
    int EmitModifyResult(int search_index, int result);

    // Builds a station camera record.
    static SearchRecord MakeRecord(const std::string& serial, const std::string& ip,
                                   const std::string& type = "NVS-IPCAM-T31",
                                   const std::string& cloud_id = "", int factory_mode = 1);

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

    // Script for the calls above: the result every recorded call returns, the progress, and
    // the text forms of the XML records.
    int otherResult = 0;
    int uploadProgress = 0;
    // RealPlay's handle: this one, or when it is still playing the next free one above it (every
    // stream playing at once has its own); afterwards it holds the handle returned, the latest
    // stream's. Below 1: RealPlay fails with it. The RealPlay call records its handle.
    int realPlayHandle = 1;
    // The stream callback and its user value of the latest RealPlay (its call records the
    // stream type as `code`), so a test can play the camera's side.
    KV_RealDataCallBack realPlayCallback = nullptr;
    void* realPlayUser = nullptr;
    // The streams started and not stopped, as the library keeps them.
    bool Playing(int stream) const;
    std::vector<int> PlayingStreams() const;
    // Plays one delivery of a stream into the station's stream callback, as the camera's
    // side; false when that stream is not playing (stopped), so nothing was delivered.
    bool Deliver(int stream, int kind, const uint8_t* data, int length, uint32_t flag = 0,
                 uint64_t timestamp_us = 0);
    std::string wifiXml, audioXml;
    // When set, the *ByXml calls fill the record with these values (and return otherResult).
    std::optional<_NETWORK_WIFI_CONFIG> wifiFromXml;
    std::optional<_VIDEO_CAPTURE_CONFIG> captureFromXml;

private:
    void Record(FakeCall call);
    mutable std::mutex mu_;
    std::vector<FakeCall> calls_;
    int next_handle_ = 1;
    struct Stream {
        KV_RealDataCallBack fn = nullptr;
        void* user = nullptr;
    };
    std::map<int, Stream> streams_;
    StatusEventCallback status_fn_ = nullptr;
    void* status_user_ = nullptr;
    AuxResponseCallback aux_fn_ = nullptr;
    void* aux_user_ = nullptr;
    FactoryCallback factory_fn_ = nullptr;
    void* factory_user_ = nullptr;
};

}  // namespace velmora::testing
