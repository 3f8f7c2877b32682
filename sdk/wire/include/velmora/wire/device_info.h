#pragma once
// What a camera announces in its search reply, as carried by the SearchReply datagram.
#include <cstdint>
#include <string>

#include "velmora/wire/message.h"

namespace velmora::wire {

struct DeviceInfo {
    std::string serial;
    std::string cloud_id;
    std::string device_type;
    std::string firmware;
    std::string uuid;
    std::string user;
    std::string password;  // only when the camera announces it (profile choice)
    int32_t media_port = 554;
    int32_t login_port = 8091;
    std::string mac;
    int32_t dhcp = 0;
    std::string ip;
    std::string netmask;
    std::string gateway;
    std::string dns1;
    std::string dns2;
    int32_t factory_mode = 0;

    bool operator==(const DeviceInfo&) const = default;
};

// Field limits of the record (the widths of the C discovery record minus the terminator).
struct DeviceInfoLimits {
    static constexpr size_t kSerial = 63, kCloudId = 127, kDeviceType = 31, kFirmware = 415,
                            kUuid = 35, kUser = 39, kPassword = 39, kMac = 17, kAddress = 63;
};

void WriteDeviceInfo(const DeviceInfo& info, Message& m);
// False when a field is missing, has the wrong form or exceeds its limit; a serial number is
// required.
bool ReadDeviceInfo(const Message& m, DeviceInfo& out);

}  // namespace velmora::wire
