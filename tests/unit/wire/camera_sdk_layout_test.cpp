// The discovery record and the live-view records cross the C boundary as raw bytes, so their
// layout is checked byte by byte, not only through the compiler's offsetof.
#include "camera_sdk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The name serves both as the failure label and as the text planted in the record. The function
// pointer takes only lambdas without captures.
struct TextField {
    const char* name;
    size_t offset;
    char* (*field)(_IPC_SEARCH_INFO&);
};

// Each round plants one marker in an otherwise zero record and reads it through the named member.
// A member that has moved would read an empty string or a piece of the marker instead of the
// whole.
TEST(CameraSdkLayout, TextFieldsSitAtTheirByteOffsets) {
    const std::vector<TextField> fields = {
        {"serial", 0, [](_IPC_SEARCH_INFO& r) { return r.szSerialNumber; }},
        {"cloud", 64, [](_IPC_SEARCH_INFO& r) { return r.szCloudId; }},
        {"type", 192, [](_IPC_SEARCH_INFO& r) { return r.szDeviceType; }},
        {"firmware", 224, [](_IPC_SEARCH_INFO& r) { return r.szFirmwareVersion; }},
        {"uuid", 640, [](_IPC_SEARCH_INFO& r) { return r.szUuid; }},
        {"user", 676, [](_IPC_SEARCH_INFO& r) { return r.szUser; }},
        {"password", 716, [](_IPC_SEARCH_INFO& r) { return r.szPassword; }},
        {"mac", 2336, [](_IPC_SEARCH_INFO& r) { return r.szMac; }},
        {"ip", 2358, [](_IPC_SEARCH_INFO& r) { return r.szIp; }},
        {"mask", 2422, [](_IPC_SEARCH_INFO& r) { return r.szNetmask; }},
        {"gateway", 2486, [](_IPC_SEARCH_INFO& r) { return r.szGateway; }},
        {"dns1", 2550, [](_IPC_SEARCH_INFO& r) { return r.szDns1; }},
        {"dns2", 2614, [](_IPC_SEARCH_INFO& r) { return r.szDns2; }},
    };
    for (const auto& f : fields) {
        std::vector<unsigned char> bytes(2700, 0);
        const std::string marker = std::string("<") + f.name + ">";
        // The extra byte copies the terminator, which ends the string inside the field.
        std::memcpy(bytes.data() + f.offset, marker.c_str(), marker.size() + 1);
        _IPC_SEARCH_INFO record;
        // Copies sizeof record bytes out of a 2700-byte buffer, so the record must not grow beyond
        // that; RecordSizes pins the same number.
        std::memcpy(&record, bytes.data(), sizeof record);
        EXPECT_EQ(std::string(f.field(record)), marker) << f.name;
    }
}

// The readers widen to long long so that 2-byte and 4-byte members share one comparison.
TEST(CameraSdkLayout, IntegersAreLittleEndianAtTheirOffsets) {
    struct IntField {
        size_t offset;
        size_t width;
        long long (*read)(const _IPC_SEARCH_INFO&);
    };
    const std::vector<IntField> fields = {
        {1888, 4, [](const _IPC_SEARCH_INFO& r) -> long long { return r.nMediaPort; }},
        {1896, 4, [](const _IPC_SEARCH_INFO& r) -> long long { return r.nLoginPort; }},
        {2354, 2, [](const _IPC_SEARCH_INFO& r) -> long long { return r.nDhcp; }},
        {2696, 4, [](const _IPC_SEARCH_INFO& r) -> long long { return r.nFactoryMode; }},
    };
    for (const auto& f : fields) {
        std::vector<unsigned char> bytes(2700, 0);
        // 0x0201 (513) or 0x04030201: byte order shows up as a different value.
        for (size_t i = 0; i < f.width; ++i) bytes[f.offset + i] = static_cast<unsigned char>(i + 1);
        _IPC_SEARCH_INFO record;
        std::memcpy(&record, bytes.data(), sizeof record);
        // Four bytes 01 02 03 04 read as 0x04030201, where big-endian order would give 0x01020304.
        // Any width other than 2 is compared with the four-byte value, so a new width needs its
        // own expectation here.
        const long long expected = f.width == 2 ? 0x0201 : 0x04030201;
        EXPECT_EQ(f.read(record), expected) << "offset " << f.offset;
    }
}

TEST(CameraSdkLayout, RecordSizes) {
    EXPECT_EQ(sizeof(_IPC_SEARCH_INFO), 2700u);
    EXPECT_EQ(sizeof(_KV_MEDIA_HEADER), 848u);
    std::vector<unsigned char> bytes(sizeof(_KV_MEDIA_HEADER), 0);
    // One byte is set at the start of each member under test and the rest stay zero. 0xAB and 0xCD
    // are above 127, so they also show that the arrays hold unsigned bytes: as a signed char 0xAB
    // would compare as -85.
    bytes[34] = 1;
    bytes[36] = 0xAB;
    bytes[572] = 0xCD;
    _KV_MEDIA_HEADER header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.nAudioPresent, 1);
    EXPECT_EQ(header.video[0], 0xAB);
    EXPECT_EQ(header.audio[0], 0xCD);
}

}  // namespace
