/*
 * Converts a DeviceInfo record to and from the tagged fields of a Message. Writing sets a field
 * for every member, except that an empty password is left out. Reading goes through two local
 * helpers that decide what a missing, malformed or overlong field means, chained so that the first
 * bad field ends the parse.
 */
#include "velmora/wire/device_info.h"

namespace velmora::wire {

void WriteDeviceInfo(const DeviceInfo& d, Message& m) {
    m.setText(Tag::Serial, d.serial)
        .setText(Tag::CloudId, d.cloud_id)
        .setText(Tag::DeviceType, d.device_type)
        .setText(Tag::Firmware, d.firmware)
        .setText(Tag::Uuid, d.uuid)
        .setText(Tag::User, d.user)
        .setInt(Tag::MediaPort, d.media_port)
        .setInt(Tag::LoginPort, d.login_port)
        .setText(Tag::Mac, d.mac)
        .setInt(Tag::Dhcp, d.dhcp)
        .setText(Tag::Ip, d.ip)
        .setText(Tag::Netmask, d.netmask)
        .setText(Tag::Gateway, d.gateway)
        .setText(Tag::Dns1, d.dns1)
        .setText(Tag::Dns2, d.dns2)
        .setInt(Tag::FactoryMode, d.factory_mode);
    // ReadDeviceInfo turns a missing Password tag into an empty string, so a freshly built message
    // still round-trips without it.
    if (!d.password.empty()) m.setText(Tag::Password, d.password);
}

namespace {
bool Text(const Message& m, Tag tag, size_t limit, std::string& out, bool required = false) {
    if (!m.has(tag)) {
        out.clear();
        return !required;
    }
    auto t = m.getText(tag);
    // getText also fails on a NUL byte. The limit is inclusive: a serial of 63 bytes passes, one
    // of 64 fails.
    if (!t || t->size() > limit) return false;
    out = std::move(*t);
    return true;
}
bool Int(const Message& m, Tag tag, int32_t& out, int32_t fallback) {
    if (!m.has(tag)) {
        out = fallback;
        return true;
    }
    auto v = m.getInt(tag);
    // The fallback covers only a missing tag; a present field that is not an integer fails the
    // record.
    if (!v) return false;
    out = *v;
    return true;
}
}  // namespace

bool ReadDeviceInfo(const Message& m, DeviceInfo& d) {
    using L = DeviceInfoLimits;
    // Parsed into a local so that d keeps its old contents on failure.
    DeviceInfo r;
    bool ok = Text(m, Tag::Serial, L::kSerial, r.serial, true) && !r.serial.empty() &&
              Text(m, Tag::CloudId, L::kCloudId, r.cloud_id) &&
              Text(m, Tag::DeviceType, L::kDeviceType, r.device_type) &&
              Text(m, Tag::Firmware, L::kFirmware, r.firmware) &&
              Text(m, Tag::Uuid, L::kUuid, r.uuid) && Text(m, Tag::User, L::kUser, r.user) &&
              Text(m, Tag::Password, L::kPassword, r.password) &&
              Int(m, Tag::MediaPort, r.media_port, 554) &&
              Int(m, Tag::LoginPort, r.login_port, 8091) && Text(m, Tag::Mac, L::kMac, r.mac) &&
              Int(m, Tag::Dhcp, r.dhcp, 0) && Text(m, Tag::Ip, L::kAddress, r.ip) &&
              Text(m, Tag::Netmask, L::kAddress, r.netmask) &&
              Text(m, Tag::Gateway, L::kAddress, r.gateway) &&
              Text(m, Tag::Dns1, L::kAddress, r.dns1) && Text(m, Tag::Dns2, L::kAddress, r.dns2) &&
              Int(m, Tag::FactoryMode, r.factory_mode, 0);
    if (!ok) return false;
    d = std::move(r);
    return true;
}

}  // namespace velmora::wire
