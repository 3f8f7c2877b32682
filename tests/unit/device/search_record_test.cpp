#include <gtest/gtest.h>

#include <cstring>

#include "device/search_record.h"

namespace velmora {
namespace {

struct TextFieldCase {
    const char* name;
    RecordTextField field;
    std::string (SearchRecord::*get)() const;
    void (SearchRecord::*set)(std::string_view);
};

TEST(SearchRecord, TextFieldsSitAtTheirDocumentedOffsets) {
    const TextFieldCase cases[] = {
        {"serial", {0, 64}, &SearchRecord::Serial, &SearchRecord::SetSerial},
        {"cloud", {64, 128}, &SearchRecord::CloudId, &SearchRecord::SetCloudId},
        {"type", {192, 32}, &SearchRecord::DeviceType, &SearchRecord::SetDeviceType},
        {"firmware", {224, 416}, &SearchRecord::Firmware, &SearchRecord::SetFirmware},
        {"uuid", {640, 36}, &SearchRecord::Uuid, &SearchRecord::SetUuid},
        {"user", {676, 40}, &SearchRecord::User, &SearchRecord::SetUser},
        {"password", {716, 40}, &SearchRecord::Password, &SearchRecord::SetPassword},
        {"mac", {2336, 18}, &SearchRecord::Mac, &SearchRecord::SetMac},
        {"ip", {2358, 64}, &SearchRecord::Ip, &SearchRecord::SetIp},
        {"mask", {2422, 64}, &SearchRecord::Mask, &SearchRecord::SetMask},
        {"gateway", {2486, 64}, &SearchRecord::Gateway, &SearchRecord::SetGateway},
        {"dns1", {2550, 64}, &SearchRecord::Dns1, &SearchRecord::SetDns1},
        {"dns2", {2614, 64}, &SearchRecord::Dns2, &SearchRecord::SetDns2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchRecord r;
        // Raw bytes placed at the offset are read back through the accessor...
        std::memcpy(r.data() + c.field.offset, "AB1", 3);
        EXPECT_EQ((r.*c.get)(), "AB1");
        // ...and the setter writes there, zero-terminated and zero-filled.
        (r.*c.set)("xyz");
        EXPECT_EQ(std::memcmp(r.data() + c.field.offset, "xyz\0", 4), 0);
        // A text as long as the field is cut so the terminating zero fits.
        (r.*c.set)(std::string(c.field.size + 5, 'q'));
        EXPECT_EQ((r.*c.get)(), std::string(c.field.size - 1, 'q'));
        EXPECT_EQ(r.data()[c.field.offset + c.field.size - 1], 0);
    }
}

TEST(SearchRecord, IntegersAreLittleEndianAtTheirOffsets) {
    SearchRecord r;
    r.SetMediaPort(0x01020304);
    r.SetLoginPort(8091);
    r.SetFactoryMode(-2);
    r.SetDhcp(1);
    EXPECT_EQ(r.data()[1888], 0x04);
    EXPECT_EQ(r.data()[1891], 0x01);
    EXPECT_EQ(r.data()[1896], 8091 & 0xff);
    EXPECT_EQ(r.data()[1897], 8091 >> 8);
    EXPECT_EQ(r.data()[2354], 1);
    EXPECT_EQ(r.data()[2355], 0);
    EXPECT_EQ(r.data()[2696], 0xfe);
    EXPECT_EQ(r.data()[2699], 0xff);
    EXPECT_EQ(r.MediaPort(), 0x01020304);
    EXPECT_EQ(r.LoginPort(), 8091);
    EXPECT_EQ(r.FactoryMode(), -2);
    EXPECT_EQ(r.Dhcp(), 1);
}

TEST(SearchRecord, UnusedBytesSurviveFieldWrites) {
    SearchRecord r;
    for (std::size_t i = 0; i < SearchRecord::size(); ++i) r.data()[i] = static_cast<unsigned char>(i * 7 + 1);
    SearchRecord before = r;
    r.SetIp("10.0.0.201");
    r.SetMask("255.255.255.0");
    r.SetDhcp(0);
    // Bytes between the used fields (756..1887 for one) are the SDK's and stay as they were.
    for (std::size_t i = 756; i < 1888; ++i) ASSERT_EQ(r.data()[i], before.data()[i]) << i;
    for (std::size_t i = 1900; i < 2336; ++i) ASSERT_EQ(r.data()[i], before.data()[i]) << i;
    EXPECT_EQ(r.data()[2356], before.data()[2356]);
}

TEST(SearchRecord, NonAsciiTextsTravelInTheFileCodePage) {
    SearchRecord r;
    r.SetUser("管理员");
    // GBK: two bytes per character.
    EXPECT_EQ(std::memcmp(r.data() + 676, "\xB9\xDC\xC0\xED\xD4\xB1\x00", 7), 0);
    EXPECT_EQ(r.User(), "管理员");
}

TEST(SearchRecord, TextWithoutTerminatorStopsAtFieldEnd) {
    SearchRecord r;
    std::memset(r.data() + 192, 'T', 32);  // device type fills its field completely
    std::memcpy(r.data() + 224, "FW", 2);  // the next field starts right after it
    EXPECT_EQ(r.DeviceType(), std::string(32, 'T'));
}

}  // namespace
}  // namespace velmora
