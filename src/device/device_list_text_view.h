#pragma once
// The device list as terminal lines: a header with the column titles, then one line
// "IP SN CloudID" for every row when it appears and again whenever it changes. An empty cloud
// ID shows as "-" so every line has three fields.
#include <cstdio>
#include <string>

#include "device/device_list_model.h"

namespace velmora {

class DeviceListTextView final : public DeviceListObserver {
public:
    explicit DeviceListTextView(std::FILE* out) : out_(out) {}

    void PrintHeader();
    void OnRowAdded(int, const DeviceRow& data) override { Print(data); }
    void OnRowChanged(int, const DeviceRow& data) override { Print(data); }

    static std::string FormatRow(const DeviceRow& data);

private:
    void Print(const DeviceRow& data);
    std::FILE* out_;
};

}  // namespace velmora
