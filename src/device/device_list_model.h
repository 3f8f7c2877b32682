#pragma once
// The device list of manual mode: rows of (IP address, serial number, cloud ID), in the order
// the cameras were found. A row is tied to its device only through the serial number. Views
// (the Qt list control, the headless console) observe the model; they never own it.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

struct DeviceRow {
    std::string ip;
    std::string serial;
    std::string cloudId;
    bool operator==(const DeviceRow&) const = default;
};

class DeviceListObserver {
public:
    virtual ~DeviceListObserver() = default;
    virtual void OnRowAdded(int /*row*/, const DeviceRow& /*data*/) {}
    virtual void OnRowChanged(int /*row*/, const DeviceRow& /*data*/) {}
    virtual void OnRowsCleared() {}
};

class DeviceListModel {
public:
    // Column titles: (key, default) pairs looked up by the view.
    struct Column {
        const char* key;
        const char* defaultText;
    };
    static constexpr Column kColumns[3] = {{"IP", "IP地址"}, {"SN", "序列号"}, {"CloudID", "云ID"}};

    int AppendRow(DeviceRow row);
    // Sets IP and cloud ID of every row whose serial number is `serial`; observers hear only of
    // rows that really changed. Returns how many rows carry the serial number.
    int UpdateRowsBySerial(const std::string& serial, const std::string& ip,
                           const std::string& cloud_id);
    void DeleteAllRows();

    const std::vector<DeviceRow>& rows() const { return rows_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }

    // The selection mark: -1 when no row is selected.
    int selectedRow() const { return selected_; }
    void SelectRow(int row) { selected_ = (row >= 0 && row < rowCount()) ? row : -1; }
    // Serial number of the selected row, empty without a selection.
    std::string SelectedSerial() const;

    void AddObserver(DeviceListObserver* o) { observers_.push_back(o); }
    void RemoveObserver(DeviceListObserver* o);

private:
    std::vector<DeviceRow> rows_;
    // Rows by serial number, in row order: the collection pass updates by serial every second.
    std::unordered_map<std::string, std::vector<int>> by_serial_;
    int selected_ = -1;
    std::vector<DeviceListObserver*> observers_;
};

}  // namespace velmora
