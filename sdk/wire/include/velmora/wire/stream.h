#pragma once
// The live-view stream channel (docs/protocol.md, "Live video"): a TCP connection to the
// camera's media port that carries one channel's media header and frames. Message types
// 0x0301.. of the range the protocol keeps for streams; the fields are the protocol's own.
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora/wire/media.h"
#include "velmora/wire/message.h"

namespace velmora::wire::stream {

inline constexpr MsgType kChallenge = MsgType(0x0301);  // camera: Nonce, Version, Serial
inline constexpr MsgType kOpen = MsgType(0x0302);       // station: User, Proof, Channel, Kind
inline constexpr MsgType kResult = MsgType(0x0303);     // camera: Status
inline constexpr MsgType kHeader = MsgType(0x0304);     // camera: Data = 848-byte media header
inline constexpr MsgType kFrame = MsgType(0x0305);      // camera: Kind, Data = info + payload

// Talk, on the login's control connection.
inline constexpr MsgType kTalkOpen = MsgType(0x0310);   // station: Channel, Kind = audio codec
inline constexpr MsgType kTalkAudio = MsgType(0x0311);  // station: Data = 20 ms of G.711
inline constexpr MsgType kTalkClose = MsgType(0x0312);  // station
inline constexpr MsgType kTalkEvent = MsgType(0x0313);  // camera: Event (6 ready, 7 ended)
inline constexpr int kTalkFrameBytes = 160;

inline constexpr char kProofPurpose[] = "stream";
inline constexpr size_t kWireInfoSize = 16;  // frame type, sequence, timestamp (us)

// The proof scope binds a stream login to its channel and stream type.
std::string Scope(int channel, int streamType);

// A frame message: Kind = data kind (0 video, 1 audio); Data = frame type (u32), sequence
// (u32), timestamp in microseconds since the stream started (u64), then the payload.
std::string EncodeFrame(int kind, const media::FrameInfo& info, const uint8_t* payload, size_t size);

struct Frame {
    int kind = 0;
    media::FrameInfo info;
    std::string_view payload;  // points into the message
};
// False for a frame message without Kind or with a Data field shorter than the info.
bool ParseFrame(const Message& m, Frame& out);

}  // namespace velmora::wire::stream
