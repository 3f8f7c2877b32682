#pragma once
// Fires once, with the row, when discovery lists the camera with serial number SERIAL (the
// headless --test and velmora manual both wait for their camera this way). An empty serial
// never fires.
#include <functional>
#include <string>

#include "device/device_list_model.h"

namespace velmora {

class SerialListed final : public DeviceListObserver {
public:
    SerialListed(std::string serial, std::function<void(int row)> found)
        : serial_(std::move(serial)), found_(std::move(found)) {}
    void OnRowAdded(int row, const DeviceRow& data) override { Check(row, data); }
    void OnRowChanged(int row, const DeviceRow& data) override { Check(row, data); }
    bool fired() const { return fired_; }

private:
    void Check(int row, const DeviceRow& data) {
        if (fired_ || serial_.empty() || data.serial != serial_) return;
        fired_ = true;
        found_(row);
    }
    std::string serial_;
    std::function<void(int)> found_;
    bool fired_ = false;
};

}  // namespace velmora
