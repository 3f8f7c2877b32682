#include "device/device_table.h"

namespace velmora {

std::shared_ptr<CDeviceBase> DeviceTable::NewDevice() const {
    return std::make_shared<CDeviceBase>(sdk_, accounts_);
}

int DeviceTable::AddFromSearch(const SearchRecord* record, int search_index) {
    if (!record) return -1;
    if (FindBySerial(record->Serial())) return -2;
    auto device = NewDevice();
    device->UpdateFromSearch(*record);
    if (search_index >= 0) device->searchIndex = search_index;
    NamedLockGuard guard(locks_, kDeviceArrayLock);
    by_serial_.emplace(device->serial, device);
    devices_.push_back(std::move(device));
    return 0;
}

std::shared_ptr<CDeviceBase> DeviceTable::FindBySerial(std::string_view serial) const {
    if (serial.empty()) return nullptr;
    NamedLockGuard guard(locks_, kDeviceArrayLock);
    const auto it = by_serial_.find(std::string(serial));
    return it == by_serial_.end() ? nullptr : it->second;
}

int DeviceTable::ClearDevices() {
    {
        NamedLockGuard guard(locks_, kDeviceArrayLock);
        by_serial_.clear();
        for (auto& d : devices_) {
            // The one LogoutAll below ends every session, so the devices let go of theirs
            // instead of logging out one by one. A device still held elsewhere outlives the
            // table and is seen logged out.
            d->handle = 0;
            d->loggedIn = 0;
        }
        devices_.clear();
        devices_.shrink_to_fit();
    }
    sdk_.LogoutAll();
    return 0;
}

std::size_t DeviceTable::size() const {
    NamedLockGuard guard(locks_, kDeviceArrayLock);
    return devices_.size();
}

std::shared_ptr<CDeviceBase> DeviceTable::At(std::size_t i) const {
    NamedLockGuard guard(locks_, kDeviceArrayLock);
    return i < devices_.size() ? devices_[i] : nullptr;
}

}  // namespace velmora
