#pragma once
// CDeviceBase: one camera as the station knows it: a copy of its last discovery record, the
// texts derived from it, its ports and login session, the 4G status it reported and its
// capability flags; and the login and command operations that talk to it.
#include <optional>
#include <string>
#include <string_view>

#include "device/camera_api.h"
#include "app/sealed_secret.h"
#include "device/device_account.h"
#include "device/search_record.h"

namespace velmora {

// The 4G module state a camera reports (answer 1037).
struct MobileNetStatus {
    std::string Manufacturer, Model, IMEI, IMSI, Operator, ICCID, MSISDN;
    int nSvrStatus = 0;
    int nDialStatus = 0;
    int nSimStatus = 0;
    int nSignalLevel = 0;
    std::string IccidList, ImsiList;

    // The camera's SIM number as the station shows, reports and prints it: the dual-SIM list
    // when there is one, else the single ICCID.
    std::string SimNumber() const { return IccidList.empty() ? ICCID : IccidList; }
};

// Set from the capability text a camera sends after login (answer 1020): a flag is 1 when its
// keyword occurs anywhere in the text, whatever value follows it.
struct CapabilityFlags {
    int ptz_control = 0;
    int audio_support = 0;
    int wireless_station = 0;
    int mobile_net = 0;
    int storage_support = 0;
    int ele_zoom = 0;
    int alarm_led = 0;
    int twolens_stitch = 0;
    int device_report = 0;
    int dual4gswitch = 0;
    bool operator==(const CapabilityFlags&) const = default;
};

// Light indexes of SetLight.
enum class Light : int { White = 1, Infrared = 2, AlarmLamp = 3 };

class CDeviceBase {
public:
    // `sdk` and `accounts` must outlive the device.
    CDeviceBase(CameraSdk& sdk, DeviceAccountSource& accounts) : sdk_(&sdk), accounts_(&accounts) {}
    // The device owns its login: a device that goes with its session still open ends it, so
    // no camera session, SDK thread or socket outlives the device that opened it.
    ~CDeviceBase();
    CDeviceBase(const CDeviceBase&) = delete;
    CDeviceBase& operator=(const CDeviceBase&) = delete;

    // Takes the record's texts and ports; the default account replaces an empty record user.
    int UpdateFromSearch(const SearchRecord& record);

    // -1 when already logged in (flag or handle); 0 and the handle stored when the SDK gives one.
    int Login();
    // Ends this device's session (handle and logged-in flag back to 0). 0, or -1 without a handle.
    int Logout();

    void SetCapabilities(std::string_view capability_text);

    int RequestVideoCapture();
    int SetLight(int index, bool on);
    int PlayAlarmAudio(bool query);
    int SetAllIoOutputs(bool on);
    int StartMicTest();
    int SetTwoLensWorkMode(int mode);
    int SetPtzStep(int vert_step, int hor_step, int left_down_x, int left_down_y, int right_up_x,
                   int right_up_y);
    // Writes the P2P configuration (335); with an authorisation code when one is given.
    int SendP2PConfig(const std::optional<std::string>& authcode);
    // Any other system-control command (h, 0, code, 0, request) on this device's handle.
    int SystemControl(int code, std::string_view request);

    bool CanCommand() const { return loggedIn != 0 && handle != 0; }

    // Members, in the order the station documents them.
    SearchRecord searchInfo;
    MobileNetStatus mobileStatus;
    int dualLens = 0;
    std::string model;
    std::string serial;
    std::string ip;
    std::string mac;
    std::string cloudId;
    std::string user;
    SealedSecret password;  // the account's password, sealed; opened for each request that needs it
    std::string firmware;
    std::string uuid;
    int loginPort = 8091;
    int mediaPort = 554;
    int searchIndex = 0;
    int handle = 0;  // the login handle this device owns (see ~CDeviceBase); 0 without one
    int loggedIn = 0;
    CapabilityFlags caps;

private:
    CameraSdk* sdk_;
    DeviceAccountSource* accounts_;
};

// The model text of a device type: "2CHN" types set `dual_lens` and lose "NVS-IPCAM-2CHN-"
// then "NVS-IPCAM-2CHN"; other types lose "NVS-IPCAM-".
std::string ModelFromDeviceType(std::string_view device_type, int* dual_lens);

// Removes every occurrence of `what` from `text`.
void RemoveAll(std::string& text, std::string_view what);

}  // namespace velmora
