#pragma once
// The device table: the cameras listed in manual mode, in the order they were found, keyed by
// serial number. Guarded by the named lock "DEV_ARRAY_LOCK".
//
// Devices are shared: the table holds one share, and whoever works with a device (the current
// device of a running test) holds another. Clearing the table while a manual test runs
// therefore never leaves the current device dangling; the device object lives on until the
// test lets go of it. Because ClearDevices ends every SDK session at once (LogoutAll), a device
// that outlives the clear is marked logged out, so it is never commanded on a dead handle.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "device/camera_api.h"
#include "device/device_account.h"
#include "device/device_base.h"
#include "device/named_lock.h"

namespace velmora {

class DeviceTable {
public:
    DeviceTable(CameraSdk& sdk, DeviceAccountSource& accounts, NamedLockRegistry& locks)
        : sdk_(sdk), accounts_(accounts), locks_(locks) {}

    // 0 added; -2 a device with that serial number is already listed; -1 no record.
    int AddFromSearch(const SearchRecord* record, int search_index);
    // An empty serial number finds nothing.
    std::shared_ptr<CDeviceBase> FindBySerial(std::string_view serial) const;
    // Forgets every device and ends all SDK sessions (LogoutAll, also for an empty table). 0.
    int ClearDevices();

    std::size_t size() const;
    // The device at table position `i` (table order), or none.
    std::shared_ptr<CDeviceBase> At(std::size_t i) const;

    // A new device object for this table's SDK and account source (not added to the table).
    std::shared_ptr<CDeviceBase> NewDevice() const;

private:
    CameraSdk& sdk_;
    DeviceAccountSource& accounts_;
    NamedLockRegistry& locks_;
    std::vector<std::shared_ptr<CDeviceBase>> devices_;
    // Serial number -> device. Serial numbers are unique in the table (AddFromSearch refuses a
    // second one), so this is the first match in table order.
    std::unordered_map<std::string, std::shared_ptr<CDeviceBase>> by_serial_;
};

}  // namespace velmora
