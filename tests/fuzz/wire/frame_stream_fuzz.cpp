// Both ends read TCP frames with FrameReader and then take fields out of them; feed arbitrary
// bytes in arbitrary pieces and read every field kind from whatever decodes.
#include "velmora/wire/device_info.h"
#include "velmora/wire/message.h"

#include <cstddef>
#include <cstdint>

using namespace velmora::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size, so frames split at every position get tried.
    const size_t piece = 1 + data[0] % 64;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    FrameReader reader(64 * 1024);
    for (size_t off = 0; off < in.size(); off += piece) {
        reader.feed(in.substr(off, piece));
        Message m;
        while (reader.next(m) == DecodeError::None) {
            for (uint16_t t = 0; t < 70; ++t) {
                (void)m.getInt(static_cast<Tag>(t));
                (void)m.getText(static_cast<Tag>(t));
                (void)m.getBytes(static_cast<Tag>(t));
            }
            DeviceInfo d;
            (void)ReadDeviceInfo(m, d);
            // What decodes must encode again to the same bytes' meaning.
            const std::string again = m.encode();
            Message back;
            if (!again.empty() && Message::decodeDatagram(again, back) == DecodeError::None &&
                back.fieldCount() != m.fieldCount())
                __builtin_trap();
        }
        if (reader.failed()) break;
    }
    return 0;
}
