#pragma once
// Layout of the live-stream records that travel unchanged from the camera through the SDK's
// stream callback into the decoder: the media header (data kind 2), and the frame information
// record that accompanies every frame. Both are little-endian byte layouts; they are read and
// written field by field so that no compiler padding or host order can creep in.
//
// Media header, 848 bytes:
//   0  "KVMH"          4 bytes, marks a header
//   4  version         u16 (1)
//   6  header length   u16 (848)
//   8  channel         u32
//  12  reserved        22 bytes, zero
//  34  audio present   u16, non-zero when the stream carries audio frames
//  36  video part      536 bytes (below); the decoder is set up with this part alone
// 572  audio part      276 bytes (below)
//
// Video part (536 bytes, offsets inside the part):
//   0 codec u32 (1 H.264, 2 H.265)   4 width u16   6 height u16   8 frames per second u16
//  10 key frame interval u16        12 bit rate in kbit/s u32     rest zero
// Audio part (276 bytes):
//   0 codec u32 (1 G.711 A-law, 2 G.711 mu-law)  4 sample rate u32  8 channels u16
//  10 bits per sample u16   rest zero
//
// Frame information, 24 bytes (the decoder gets the first 16):
//   0 frame type u32 (0 not decodable, 1 key frame, 2 delta frame, 3 audio)
//   4 sequence number u32
//   8 timestamp in microseconds since the stream started, u64
//  16 the user value given when the stream was started (pointer-sized, 8 bytes)
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora::media {

inline constexpr size_t kHeaderSize = 848;
inline constexpr size_t kAudioFlagOffset = 34;
inline constexpr size_t kVideoPartOffset = 36;
inline constexpr size_t kVideoPartSize = 536;
inline constexpr size_t kAudioPartOffset = 572;
inline constexpr size_t kAudioPartSize = 276;
inline constexpr size_t kFrameInfoSize = 24;
inline constexpr size_t kDecoderInfoSize = 16;
static_assert(kVideoPartOffset + kVideoPartSize == kAudioPartOffset);
static_assert(kAudioPartOffset + kAudioPartSize == kHeaderSize);

// Data kinds of the stream callback.
inline constexpr int kKindVideo = 0;
inline constexpr int kKindAudio = 1;
inline constexpr int kKindHeader = 2;

enum class VideoCodec : uint32_t { None = 0, H264 = 1, H265 = 2 };
enum class AudioCodec : uint32_t { None = 0, G711ALaw = 1, G711MuLaw = 2 };
enum class FrameType : uint32_t { NotDecodable = 0, Key = 1, Delta = 2, Audio = 3 };

struct VideoInfo {
    VideoCodec codec = VideoCodec::None;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t fps = 0;
    uint16_t keyInterval = 0;
    uint32_t kbps = 0;
};

struct AudioInfo {
    AudioCodec codec = AudioCodec::None;
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
};

struct FrameInfo {
    FrameType type = FrameType::NotDecodable;
    uint32_t sequence = 0;
    uint64_t timestampUs = 0;
    uint64_t user = 0;
};

namespace detail {
inline void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
inline void put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }
inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }
}  // namespace detail

inline void WriteVideoPart(uint8_t* part, const VideoInfo& v) {
    std::memset(part, 0, kVideoPartSize);
    detail::put32(part, uint32_t(v.codec));
    detail::put16(part + 4, v.width);
    detail::put16(part + 6, v.height);
    detail::put16(part + 8, v.fps);
    detail::put16(part + 10, v.keyInterval);
    detail::put32(part + 12, v.kbps);
}

inline VideoInfo ReadVideoPart(const uint8_t* part) {
    VideoInfo v;
    v.codec = VideoCodec(detail::get32(part));
    v.width = detail::get16(part + 4);
    v.height = detail::get16(part + 6);
    v.fps = detail::get16(part + 8);
    v.keyInterval = detail::get16(part + 10);
    v.kbps = detail::get32(part + 12);
    return v;
}

inline void WriteAudioPart(uint8_t* part, const AudioInfo& a) {
    std::memset(part, 0, kAudioPartSize);
    detail::put32(part, uint32_t(a.codec));
    detail::put32(part + 4, a.sampleRate);
    detail::put16(part + 8, a.channels);
    detail::put16(part + 10, a.bits);
}

inline AudioInfo ReadAudioPart(const uint8_t* part) {
    AudioInfo a;
    a.codec = AudioCodec(detail::get32(part));
    a.sampleRate = detail::get32(part + 4);
    a.channels = detail::get16(part + 8);
    a.bits = detail::get16(part + 10);
    return a;
}

// Fills a whole media header; `audio` == nullptr leaves the audio flag 0 and the part zero.
inline void WriteHeader(uint8_t* h, uint32_t channel, const VideoInfo& video, const AudioInfo* audio) {
    std::memset(h, 0, kHeaderSize);
    std::memcpy(h, "KVMH", 4);
    detail::put16(h + 4, 1);
    detail::put16(h + 6, uint16_t(kHeaderSize));
    detail::put32(h + 8, channel);
    detail::put16(h + kAudioFlagOffset, audio ? 1 : 0);
    WriteVideoPart(h + kVideoPartOffset, video);
    if (audio) WriteAudioPart(h + kAudioPartOffset, *audio);
    else std::memset(h + kAudioPartOffset, 0, kAudioPartSize);
}

inline bool IsHeader(const uint8_t* h, size_t len) {
    return len >= kHeaderSize && std::memcmp(h, "KVMH", 4) == 0;
}
inline bool HeaderHasAudio(const uint8_t* h) { return detail::get16(h + kAudioFlagOffset) != 0; }
inline uint32_t HeaderChannel(const uint8_t* h) { return detail::get32(h + 8); }

inline void WriteFrameInfo(uint8_t* p, const FrameInfo& f) {
    detail::put32(p, uint32_t(f.type));
    detail::put32(p + 4, f.sequence);
    detail::put64(p + 8, f.timestampUs);
    detail::put64(p + 16, f.user);
}

inline FrameInfo ReadFrameInfo(const uint8_t* p, size_t len) {
    FrameInfo f;
    if (len >= 4) f.type = FrameType(detail::get32(p));
    if (len >= 8) f.sequence = detail::get32(p + 4);
    if (len >= 16) f.timestampUs = detail::get64(p + 8);
    if (len >= 24) f.user = detail::get64(p + 16);
    return f;
}

}  // namespace velmora::media
