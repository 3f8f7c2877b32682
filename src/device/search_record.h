#pragma once
// The discovery record a camera answers a search with (2700 bytes). The station reads and
// writes only the fields below; every other byte is carried back to the SDK untouched, so the
// record is kept as raw bytes with typed accessors. Texts are zero-terminated in the file code
// page (GBK) on the wire and UTF-8 through the accessors; integers are 32-bit little-endian
// except the 16-bit DHCP flag.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::size_t kSearchRecordSize = 2700;

// Offset and width of each text field the station uses.
struct RecordTextField {
    std::size_t offset;
    std::size_t size;
};

namespace record_field {
inline constexpr RecordTextField Serial{0, 64};
inline constexpr RecordTextField CloudId{64, 128};
inline constexpr RecordTextField DeviceType{192, 32};
inline constexpr RecordTextField Firmware{224, 416};
inline constexpr RecordTextField Uuid{640, 36};
inline constexpr RecordTextField User{676, 40};
inline constexpr RecordTextField Password{716, 40};
inline constexpr RecordTextField Mac{2336, 18};
inline constexpr RecordTextField Ip{2358, 64};
inline constexpr RecordTextField Mask{2422, 64};
inline constexpr RecordTextField Gateway{2486, 64};
inline constexpr RecordTextField Dns1{2550, 64};
inline constexpr RecordTextField Dns2{2614, 64};
inline constexpr std::size_t MediaPortOffset = 1888;
inline constexpr std::size_t LoginPortOffset = 1896;
inline constexpr std::size_t DhcpOffset = 2354;
inline constexpr std::size_t FactoryModeOffset = 2696;
}  // namespace record_field

class SearchRecord {
public:
    SearchRecord() { bytes_.fill(0); }

    // Text of a field up to its first zero byte (or the field's end), as UTF-8.
    std::string Text(RecordTextField f) const;
    // Writes `utf8` in the file code page, cut so that a terminating zero always fits; the rest
    // of the field is zero-filled.
    void SetText(RecordTextField f, std::string_view utf8);

    int32_t Int32At(std::size_t offset) const;
    void SetInt32At(std::size_t offset, int32_t v);

    std::string Serial() const { return Text(record_field::Serial); }
    std::string CloudId() const { return Text(record_field::CloudId); }
    std::string DeviceType() const { return Text(record_field::DeviceType); }
    std::string Firmware() const { return Text(record_field::Firmware); }
    std::string Uuid() const { return Text(record_field::Uuid); }
    std::string User() const { return Text(record_field::User); }
    std::string Password() const { return Text(record_field::Password); }
    std::string Mac() const { return Text(record_field::Mac); }
    std::string Ip() const { return Text(record_field::Ip); }
    std::string Mask() const { return Text(record_field::Mask); }
    std::string Gateway() const { return Text(record_field::Gateway); }
    std::string Dns1() const { return Text(record_field::Dns1); }
    std::string Dns2() const { return Text(record_field::Dns2); }
    int MediaPort() const { return Int32At(record_field::MediaPortOffset); }
    int LoginPort() const { return Int32At(record_field::LoginPortOffset); }
    int Dhcp() const;
    int FactoryMode() const { return Int32At(record_field::FactoryModeOffset); }

    void SetSerial(std::string_view v) { SetText(record_field::Serial, v); }
    void SetCloudId(std::string_view v) { SetText(record_field::CloudId, v); }
    void SetDeviceType(std::string_view v) { SetText(record_field::DeviceType, v); }
    void SetFirmware(std::string_view v) { SetText(record_field::Firmware, v); }
    void SetUuid(std::string_view v) { SetText(record_field::Uuid, v); }
    void SetUser(std::string_view v) { SetText(record_field::User, v); }
    void SetPassword(std::string_view v) { SetText(record_field::Password, v); }
    void SetMac(std::string_view v) { SetText(record_field::Mac, v); }
    void SetIp(std::string_view v) { SetText(record_field::Ip, v); }
    void SetMask(std::string_view v) { SetText(record_field::Mask, v); }
    void SetGateway(std::string_view v) { SetText(record_field::Gateway, v); }
    void SetDns1(std::string_view v) { SetText(record_field::Dns1, v); }
    void SetDns2(std::string_view v) { SetText(record_field::Dns2, v); }
    void SetMediaPort(int v) { SetInt32At(record_field::MediaPortOffset, v); }
    void SetLoginPort(int v) { SetInt32At(record_field::LoginPortOffset, v); }
    void SetDhcp(int v);
    void SetFactoryMode(int v) { SetInt32At(record_field::FactoryModeOffset, v); }

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return kSearchRecordSize; }

    bool operator==(const SearchRecord& o) const { return bytes_ == o.bytes_; }

private:
    std::array<unsigned char, kSearchRecordSize> bytes_;
};

}  // namespace velmora
