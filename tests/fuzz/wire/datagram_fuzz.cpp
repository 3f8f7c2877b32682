// Discovery datagrams reach both the station's and the cameras' sockets from anyone on the LAN.
#include "velmora/wire/device_info.h"
#include "velmora/wire/message.h"

#include <cstddef>
#include <cstdint>

using namespace velmora::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Message m;
    if (Message::decodeDatagram(std::string_view(reinterpret_cast<const char*>(data), size), m) !=
        DecodeError::None)
        return 0;
    DeviceInfo d;
    if (ReadDeviceInfo(m, d)) {
        // An accepted record always fits the C record's fields.
        if (d.serial.empty() || d.serial.size() > 63 || d.cloud_id.size() > 127 ||
            d.device_type.size() > 31 || d.firmware.size() > 415 || d.uuid.size() > 35 ||
            d.mac.size() > 17 || d.ip.size() > 63)
            __builtin_trap();
    }
    (void)m.getBytes(Tag::Nonce);
    (void)m.getBytes(Tag::Proof);
    (void)m.getText(Tag::Ssid);
    return 0;
}
