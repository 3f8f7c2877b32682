#pragma once
// Frames of the camera wire protocol (docs/protocol.md): a 16-byte header and a body of tagged
// fields. The same encoding is used for TCP control frames and for discovery datagrams (one
// frame per datagram). Every decoder here treats its input as hostile: sizes are checked
// against fixed limits before anything is allocated, and errors are returned, never thrown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::wire {

inline constexpr uint8_t kMagic[4] = {'V', 'M', 'W', '1'};
inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kMaxFrameBody = 1u << 20;   // control frame body
inline constexpr size_t kMaxDatagram = 4096;        // whole discovery datagram
inline constexpr size_t kMaxFields = 64;            // fields per frame
inline constexpr size_t kMaxText = 65536;           // one text field (XML answer, request)
inline constexpr size_t kUploadChunk = 64 * 1024;   // data field of one upload chunk
inline constexpr uint64_t kMaxUploadSize = 64ull << 20;

enum class MsgType : uint16_t {
    // Discovery and factory channel (UDP datagrams).
    SearchRequest = 0x0101,
    SearchReply = 0x0102,
    OpenFactory = 0x0103,
    OpenFactoryAck = 0x0104,
    ModifyIp = 0x0105,
    ModifyIpAck = 0x0106,
    FactoryConfig = 0x0107,
    FactoryEvent = 0x0108,
    RestoreBySn = 0x0109,
    RestoreBySnAck = 0x010A,
    // Control connection (TCP).
    Challenge = 0x0201,
    Login = 0x0202,
    LoginResult = 0x0203,
    Ping = 0x0204,
    Pong = 0x0205,
    Request = 0x0210,
    Answer = 0x0211,
    UploadBegin = 0x0220,
    UploadReady = 0x0221,
    UploadChunk = 0x0222,
    UploadProgress = 0x0223,
    UploadEnd = 0x0224,
    UploadResult = 0x0225,
    Bye = 0x02FF,
    // 0x0300..0x03FF are reserved for the live-view stream channel.
    StreamFirst = 0x0300,
    StreamLast = 0x03FF,
};

// Field tags. Integers are 4-byte little-endian signed; texts are bytes without a NUL.
enum class Tag : uint16_t {
    Serial = 1,
    CloudId = 2,
    DeviceType = 3,
    Firmware = 4,
    Uuid = 5,
    User = 6,
    Password = 7,
    MediaPort = 8,
    LoginPort = 9,
    Mac = 10,
    Dhcp = 11,
    Ip = 12,
    Netmask = 13,
    Gateway = 14,
    Dns1 = 15,
    Dns2 = 16,
    FactoryMode = 17,
    Nonce = 20,
    Proof = 21,
    Sealed = 22,
    Status = 23,
    Reason = 24,
    Kind = 30,
    Code = 31,
    Channel = 32,
    Value1 = 33,
    Value2 = 34,
    Text = 35,
    Event = 40,
    LightMode = 41,
    WorkMode = 42,
    StationIp = 43,
    Ssid = 44,
    UploadType = 50,
    Size = 51,
    Offset = 52,
    Data = 53,
    Percent = 54,
    Name = 55,
    Digest = 56,
    Version = 60,
};

// Kinds of a Request frame.
enum class RequestKind : int32_t {
    SystemControl = 1,
    GetConfig = 2,
    SetConfig = 3,
    Ptz = 4,
    PtzEx = 5,
    PtzPreset = 6,
    Reboot = 7,
    RestoreConfig = 8,
    CreateIFrame = 9,
};

enum class DecodeError {
    None,
    NeedMore,       // stream decoder: not a whole frame yet
    BadMagic,
    BadVersion,     // header flags/version field not understood
    TooLarge,       // body length above the limit
    BadField,       // a field runs past the body, or too many fields
    Trailing,       // datagram: bytes after the frame
};

const char* ToString(DecodeError e);

class Message {
public:
    Message() = default;
    Message(MsgType type, uint32_t seq) : type_(type), seq_(seq) {}

    MsgType type() const { return type_; }
    uint32_t seq() const { return seq_; }
    void setSeq(uint32_t seq) { seq_ = seq; }

    Message& setInt(Tag tag, int32_t value);
    Message& setText(Tag tag, std::string_view text);
    Message& setBytes(Tag tag, std::string_view bytes);

    bool has(Tag tag) const;
    std::optional<int32_t> getInt(Tag tag) const;
    // Text without NUL bytes and at most kMaxText long; nullopt otherwise or when missing.
    std::optional<std::string> getText(Tag tag) const;
    std::string textOr(Tag tag, std::string_view fallback = {}) const;
    int32_t intOr(Tag tag, int32_t fallback) const;
    std::optional<std::string_view> getBytes(Tag tag) const;

    size_t fieldCount() const { return fields_.size(); }
    size_t bodySize() const;

    // Encodes header and body; empty when the message breaks a limit (too many fields, body
    // too large) so that an oversized frame is never sent.
    std::string encode(size_t max_body = kMaxFrameBody) const;

    // Decodes one complete frame from exactly `data` (a datagram). Bytes after the frame are
    // an error.
    static DecodeError decodeDatagram(std::string_view data, Message& out);

private:
    friend class FrameReader;
    static DecodeError decodeBody(std::string_view body, Message& out);
    const std::string* find(Tag tag) const;

    MsgType type_ = MsgType::Ping;
    uint32_t seq_ = 0;
    std::vector<std::pair<uint16_t, std::string>> fields_;
};

// Incremental decoder of a TCP byte stream. Buffers at most one frame (header + kMaxFrameBody
// or the limit given); a frame announcing a larger body is an error at once, before its body
// arrives.
class FrameReader {
public:
    explicit FrameReader(size_t max_body = kMaxFrameBody) : max_body_(max_body) {}
    // Appends received bytes. Returns false (and stays failed) once the stream is broken.
    void feed(std::string_view bytes);
    // Next complete frame: None and `out` filled, NeedMore, or an error (sticky).
    DecodeError next(Message& out);
    bool failed() const { return error_ != DecodeError::None; }
    size_t buffered() const { return buffer_.size() - pos_; }

private:
    size_t max_body_;
    std::string buffer_;
    size_t pos_ = 0;
    DecodeError error_ = DecodeError::None;
};

// Header check shared by both decoders: body length on success.
DecodeError ParseHeader(std::string_view header, size_t max_body, MsgType& type, uint32_t& seq,
                        uint32_t& body_len);

}  // namespace velmora::wire
