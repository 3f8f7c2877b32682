/*
 * Packs a media frame into a wire message and unpacks it again. The Data field holds the first
 * kWireInfoSize bytes of the serialised frame info, followed directly by the payload.
 */
#include "velmora/wire/stream.h"

namespace velmora::wire::stream {

std::string Scope(int channel, int streamType) {
    return std::to_string(channel) + "|" + std::to_string(streamType);
}

std::string EncodeFrame(int kind, const media::FrameInfo& info, const uint8_t* payload, size_t size) {
    std::string data(kWireInfoSize + size, '\0');
    uint8_t full[media::kFrameInfoSize];
    media::FrameInfo wireInfo = info;
    // The user field is cleared in a copy, so the sender's value stays local and the caller's info
    // is unchanged.
    wireInfo.user = 0;
    media::WriteFrameInfo(full, wireInfo);
    std::copy(full, full + kWireInfoSize, data.begin());
    if (size) std::copy(payload, payload + size, data.begin() + kWireInfoSize);
    Message m(kFrame, 0);
    m.setInt(Tag::Kind, kind).setBytes(Tag::Data, data);
    return m.encode();
}

bool ParseFrame(const Message& m, Frame& out) {
    auto kind = m.getInt(Tag::Kind);
    auto data = m.getBytes(Tag::Data);
    // The size check must precede ReadFrameInfo and substr; exactly kWireInfoSize bytes means an
    // empty payload.
    if (m.type() != kFrame || !kind || !data || data->size() < kWireInfoSize) return false;
    out.kind = *kind;
    out.info = media::ReadFrameInfo(reinterpret_cast<const uint8_t*>(data->data()), kWireInfoSize);
    out.payload = data->substr(kWireInfoSize);
    return true;
}

}  // namespace velmora::wire::stream
