#pragma once
// Discovery: the broadcast search driven by timers 10000-10002, the collection pass that fills
// the device table and list (manual mode) or picks up the camera under test (auto-video mode),
// automatic re-addressing into the station's /24, the automatic login, and the manual address
// change.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/camera_api.h"
#include "device/device_account.h"
#include "device/device_list_model.h"
#include "device/device_table.h"
#include "app/scheduler.h"
#include "device/station_hooks.h"
#include "app/timers.h"

namespace velmora {

// The address a camera should get, from the station's address and the echo probe.
struct ReaddressPlan {
    std::string candidate;  // first free address from .201 to .254 in the station network
    std::string gateway;    // host 1 of the station network
    bool change = false;    // the camera must be moved to `candidate`
};

// Splits a dotted IPv4 text at '.'; returns the parts (any count).
std::vector<std::string> SplitDots(const std::string& ip);

// Whether a search answer comes from a camera this station tests (its device type says so).
bool IsStationCamera(const SearchRecord& record);

// The account a found camera is reached with: the one it announces, else the station's default.
DeviceAccount AnnouncedAccount(const SearchRecord& record, DeviceAccountSource& accounts);

class Discovery {
public:
    Discovery(CameraSdk& sdk, Scheduler& scheduler, DeviceTable& table, DeviceListModel& list,
              DeviceAccountSource& accounts, DiscoveryHost& host, StationView& view, StationNet& net);

    void StartSearch();
    void StopSearch();
    void Refresh();                      // button 1004 / F5
    void OnAutoVideoSwitched(bool on);   // check box 1006 after the change
    bool searching() const { return searching_; }

    // Routes the discovery timers; false for any other timer number.
    bool OnTimer(int timer_id);

    // One pass over the SDK's search results (timer 10002).
    void CollectionPass();

    // Auto-video pickup of a camera without current device. Returns false when the pass must
    // end here: the address change could not be sent, or it was sent and its confirmation
    // (OnModifyResult) continues with the login.
    bool AutoReaddress(SearchRecord record, int search_index, const DeviceAccount& account);
    // The camera's answer to an address change (SDK factory event 20, posted to this thread):
    // the search index it was sent for and the result (0 applied). Continues a pending
    // AutoReaddress; answers to the manual change's sends are not looked at.
    void OnModifyResult(int search_index, int result);
    bool readdressPending() const { return pending_.has_value(); }
    // Logs the camera of `record` in and makes it the current device. 0 on success, -1 when the
    // login failed (fail line, release timer 10023 in 500 ms).
    int DeviceLogin(const SearchRecord& record, int search_index);

    // Plans the address for a camera at `camera_ip`, probing candidates with PingHost.
    ReaddressPlan PlanReaddress(const std::string& camera_ip);

    // Button "修改IP" (1053): the device of the selected row, or none (with the prompt box when
    // no row is selected). The console opens its dialog for the device returned.
    std::shared_ptr<CDeviceBase> DeviceForAddressChange();

    // The dialog's OK: sends the changed copy of the device's record ten times, 10 ms apart
    // (the first at once, the others from timer 10040), never holding the station thread.
    // With `dhcp` the addresses stay as they are.
    struct NetworkChange {
        bool dhcp = false;
        std::string ip, mask, gateway, dns1, dns2;
    };
    void SendNetworkChange(const CDeviceBase& device, const NetworkChange& change,
                           std::string_view default_password);

private:
    CameraSdk& sdk_;
    Scheduler& scheduler_;
    DeviceTable& table_;
    DeviceListModel& list_;
    DeviceAccountSource& accounts_;
    DiscoveryHost& host_;
    StationView& view_;
    StationNet& net_;
    bool searching_ = false;

    // An AutoReaddress whose address change waits for the camera's confirmation.
    struct PendingReaddress {
        SearchRecord record;
        int search_index;
        int64_t sent_at;
    };
    std::optional<PendingReaddress> pending_;

    // The manual address change still being sent.
    struct AddressChangeSends {
        int search_index;
        SearchRecord record;
        std::string user;
        LockedSecret password;
        int left;
    };
    std::optional<AddressChangeSends> sends_;
    void SendNextAddressChange();

    // The camera under test, waiting to come back after its firmware upload, is listed with
    // another version than the one it had.
    bool UpgradedCameraBack(const SearchRecord& record) const;
};

}  // namespace velmora
