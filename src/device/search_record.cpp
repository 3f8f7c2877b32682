#include "device/search_record.h"

#include <algorithm>
#include <cstring>

#include "app/text_codec.h"

namespace velmora {

namespace {
bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
}  // namespace

std::string SearchRecord::Text(RecordTextField f) const {
    const char* p = reinterpret_cast<const char*>(bytes_.data() + f.offset);
    // Bounded by the field, because a full field may have no terminating zero.
    const std::size_t n = strnlen(p, f.size);
    std::string_view raw(p, n);
    // Serial numbers, addresses and versions are ASCII: skip the codec on the hot path.
    if (IsAscii(raw)) return std::string(raw);
    return GbkToUtf8(raw);
}

void SearchRecord::SetText(RecordTextField f, std::string_view utf8) {
    std::string encoded = IsAscii(utf8) ? std::string(utf8) : Utf8ToAnsi(utf8);
    // The limit counts encoded bytes: the 18-byte Mac field keeps 17, exactly one colon-separated
    // address.
    if (encoded.size() > f.size - 1) encoded.resize(f.size - 1);
    unsigned char* p = bytes_.data() + f.offset;
    std::memset(p, 0, f.size);
    std::memcpy(p, encoded.data(), encoded.size());
}

int32_t SearchRecord::Int32At(std::size_t offset) const {
    const unsigned char* p = bytes_.data() + offset;
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

void SearchRecord::SetInt32At(std::size_t offset, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    unsigned char* p = bytes_.data() + offset;
    p[0] = u & 0xff;
    p[1] = (u >> 8) & 0xff;
    p[2] = (u >> 16) & 0xff;
    p[3] = (u >> 24) & 0xff;
}

int SearchRecord::Dhcp() const {
    const unsigned char* p = bytes_.data() + record_field::DhcpOffset;
    // The cast to int16_t keeps the sign: bytes ff ff read as -1.
    return static_cast<int16_t>(uint16_t(p[0]) | (uint16_t(p[1]) << 8));
}

void SearchRecord::SetDhcp(int v) {
    // Keeps only the low 16 bits, so 65537 is stored as 1.
    const auto u = static_cast<uint16_t>(v);
    unsigned char* p = bytes_.data() + record_field::DhcpOffset;
    p[0] = u & 0xff;
    p[1] = (u >> 8) & 0xff;
}

}  // namespace velmora
