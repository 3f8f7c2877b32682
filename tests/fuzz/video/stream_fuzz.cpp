// Hostile bytes on the live-view path: the stream channel's frames as the SDK reads them, the
// media header parts as the decoder takes them, and frame payloads into the decoder itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kv_player.h"
#include "velmora/wire/media.h"
#include "velmora/wire/message.h"
#include "velmora/wire/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int player = [] {
        KV_PLAYER_Init();
        int p = KV_PLAYER_CreatePlayer(nullptr, nullptr);
        uint8_t part[velmora::media::kVideoPartSize];
        velmora::media::WriteVideoPart(part, {velmora::media::VideoCodec::H264, 320, 240, 25, 25, 0});
        KV_PLAYER_SetupDecoder(p, KV_PLAYER_VIDEO, part, int(sizeof part), 0);
        return p;
    }();
    velmora::wire::FrameReader reader;
    reader.feed(std::string_view(reinterpret_cast<const char*>(data), size));
    velmora::wire::Message m;
    while (reader.next(m) == velmora::wire::DecodeError::None) {
        velmora::wire::stream::Frame f;
        if (velmora::wire::stream::ParseFrame(m, f) && !f.payload.empty())
            KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, f.payload.data(), int(f.payload.size()), nullptr, 0);
    }
    if (size >= velmora::media::kVideoPartSize) {
        // Any header part must be refused or accepted cleanly.
        int p = KV_PLAYER_CreatePlayer(nullptr, nullptr);
        KV_PLAYER_SetupDecoder(p, KV_PLAYER_VIDEO, data, int(size), 2);
        KV_PLAYER_SetupDecoder(p, KV_PLAYER_AUDIO, data, int(size), 0);
        KV_PLAYER_DeletePlayer(p);
    }
    // Raw bytes as a video frame: the decoder skips what it cannot use.
    KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, data, int(size), nullptr, 0);
    return 0;
}
