#include "device_list_model.h"

#include <algorithm>

namespace velmora {

int DeviceListModel::AppendRow(DeviceRow row) {
    rows_.push_back(std::move(row));
    const int index = rowCount() - 1;
    for (auto* o : observers_) o->OnRowAdded(index, rows_.back());
    return index;
}

int DeviceListModel::UpdateRowsBySerial(const std::string& serial, const std::string& ip,
                                        const std::string& cloud_id) {
    int matched = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        DeviceRow& r = rows_[i];
        if (r.serial != serial) continue;
        ++matched;
        if (r.ip == ip && r.cloudId == cloud_id) continue;
        r.ip = ip;
        r.cloudId = cloud_id;
        for (auto* o : observers_) o->OnRowChanged(static_cast<int>(i), r);
    }
    return matched;
}

void DeviceListModel::DeleteAllRows() {
    rows_.clear();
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
