#include "device/device_list_model.h"

#include <algorithm>

namespace velmora {

int DeviceListModel::AppendRow(DeviceRow row) {
    rows_.push_back(std::move(row));
    const int index = rowCount() - 1;
    // The serial is read from the stored row because `row` has been moved from.
    by_serial_[rows_.back().serial].push_back(index);
    for (auto* o : observers_) o->OnRowAdded(index, rows_.back());
    return index;
}

int DeviceListModel::UpdateRowsBySerial(const std::string& serial, const std::string& ip,
                                        const std::string& cloud_id) {
    const auto it = by_serial_.find(serial);
    if (it == by_serial_.end()) return 0;
    for (int i : it->second) {
        DeviceRow& r = rows_[i];
        if (r.ip == ip && r.cloudId == cloud_id) continue;
        r.ip = ip;
        r.cloudId = cloud_id;
        for (auto* o : observers_) o->OnRowChanged(i, r);
    }
    // Unchanged rows count too: with three matches and one changed, the result is 3.
    return static_cast<int>(it->second.size());
}

void DeviceListModel::DeleteAllRows() {
    rows_.clear();
    by_serial_.clear();
    selected_ = -1;
    for (auto* o : observers_) o->OnRowsCleared();
}

std::string DeviceListModel::SelectedSerial() const {
    return selected_ >= 0 && selected_ < rowCount() ? rows_[selected_].serial : std::string();
}

void DeviceListModel::RemoveObserver(DeviceListObserver* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

}  // namespace velmora
