/*
 * Encodes a Message as a 16-byte header plus tagged fields, and decodes it again from a datagram
 * or a TCP byte stream. Both decoding paths check the header with ParseHeader and then pass
 * exactly the announced body to decodeBody. They differ on short input: a datagram that is too
 * short is malformed, while FrameReader keeps the bytes and waits for the next feed. Fields live
 * in one list with unique tags, kept so by the setters and by decodeBody, so a lookup has at most
 * one answer.
 */
#include "velmora/wire/message.h"

#include <cstring>

namespace velmora::wire {
namespace {

// Little-endian whatever the host order: 0x0102 goes out as 02 01.
void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint16_t GetU16(const char* p) {
    // The casts to uint8_t matter where char is signed: a byte of 0xFF would otherwise widen to -1
    // and overwrite the other half.
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}
uint32_t GetU32(const char* p) {
    uint32_t v = 0;
    // Starts at the most significant byte, p[3], and shifts it up as the lower ones follow.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}
constexpr size_t kFieldHeader = 6;  // tag u16 + length u32

}  // namespace

const char* ToString(DecodeError e) {
    switch (e) {
        case DecodeError::None: return "ok";
        case DecodeError::NeedMore: return "incomplete frame";
        case DecodeError::BadMagic: return "bad magic";
        case DecodeError::BadVersion: return "unsupported protocol version";
        case DecodeError::TooLarge: return "frame too large";
        case DecodeError::BadField: return "malformed field";
        case DecodeError::Trailing: return "bytes after the frame";
    }
    return "unknown";
}

// Overwrites the value in place when the tag exists, so field order stays that of first insertion
// and no tag appears twice, which decodeBody would reject.
Message& Message::setBytes(Tag tag, std::string_view bytes) {
    const auto t = static_cast<uint16_t>(tag);
    for (auto& f : fields_) {
        if (f.first == t) {
            f.second.assign(bytes);
            return *this;
        }
    }
    fields_.emplace_back(t, std::string(bytes));
    return *this;
}

Message& Message::setText(Tag tag, std::string_view text) { return setBytes(tag, text); }

Message& Message::setInt(Tag tag, int32_t value) {
    std::string b;
    // The unsigned cast keeps the two's complement bits, so -1 is stored as FF FF FF FF and getInt
    // restores it.
    PutU32(b, static_cast<uint32_t>(value));
    return setBytes(tag, b);
}

const std::string* Message::find(Tag tag) const {
    const auto t = static_cast<uint16_t>(tag);
    for (const auto& f : fields_)
        if (f.first == t) return &f.second;
    return nullptr;
}

bool Message::has(Tag tag) const { return find(tag) != nullptr; }

std::optional<int32_t> Message::getInt(Tag tag) const {
    const std::string* v = find(tag);
    // Fields carry no type on the wire; the exact length of four is the only test, so a four-byte
    // text also reads as an integer.
    if (!v || v->size() != 4) return std::nullopt;
    return static_cast<int32_t>(GetU32(v->data()));
}

int32_t Message::intOr(Tag tag, int32_t fallback) const { return getInt(tag).value_or(fallback); }

std::optional<std::string> Message::getText(Tag tag) const {
    const std::string* v = find(tag);
    if (!v || v->size() > kMaxText || v->find('\0') != std::string::npos) return std::nullopt;
    return *v;
}

std::string Message::textOr(Tag tag, std::string_view fallback) const {
    auto t = getText(tag);
    return t ? *t : std::string(fallback);
}

std::optional<std::string_view> Message::getBytes(Tag tag) const {
    const std::string* v = find(tag);
    if (!v) return std::nullopt;
    // The view points into this message's field and must not outlive it or a later set of the same
    // tag.
    return std::string_view(*v);
}

size_t Message::bodySize() const {
    size_t n = 0;
    // An integer field counts 6 + 4 = 10 bytes.
    for (const auto& f : fields_) n += kFieldHeader + f.second.size();
    return n;
}

std::string Message::encode(size_t max_body) const {
    const size_t body = bodySize();
    // An empty result is unambiguous as failure, since even a message without fields encodes to 16
    // bytes.
    if (body > max_body || fields_.size() > kMaxFields) return {};
    std::string out;
    out.reserve(kHeaderSize + body);
    out.append(reinterpret_cast<const char*>(kMagic), 4);
    PutU16(out, kProtocolVersion);
    PutU16(out, static_cast<uint16_t>(type_));
    PutU32(out, seq_);
    PutU32(out, static_cast<uint32_t>(body));
    for (const auto& f : fields_) {
        PutU16(out, f.first);
        PutU32(out, static_cast<uint32_t>(f.second.size()));
        out.append(f.second);
    }
    return out;
}

DecodeError ParseHeader(std::string_view header, size_t max_body, MsgType& type, uint32_t& seq,
                        uint32_t& body_len) {
    if (header.size() < kHeaderSize) return DecodeError::NeedMore;
    if (std::memcmp(header.data(), kMagic, 4) != 0) return DecodeError::BadMagic;
    if (GetU16(header.data() + 4) != kProtocolVersion) return DecodeError::BadVersion;
    type = static_cast<MsgType>(GetU16(header.data() + 6));
    seq = GetU32(header.data() + 8);
    body_len = GetU32(header.data() + 12);
    // Here type, seq and body_len are already written, so callers may rely on them only after
    // None.
    if (body_len > max_body) return DecodeError::TooLarge;
    return DecodeError::None;
}

DecodeError Message::decodeBody(std::string_view body, Message& out) {
    out.fields_.clear();
    size_t pos = 0;
    while (pos < body.size()) {
        if (out.fields_.size() >= kMaxFields) return DecodeError::BadField;
        // The loop keeps pos at or below body.size(), so these subtractions cannot wrap. Comparing
        // len with the remainder also avoids an overflow that pos + len could have with a huge
        // length.
        if (body.size() - pos < kFieldHeader) return DecodeError::BadField;
        const uint16_t tag = GetU16(body.data() + pos);
        const uint32_t len = GetU32(body.data() + pos + 2);
        pos += kFieldHeader;
        if (len > body.size() - pos) return DecodeError::BadField;
        // A repeated tag would make lookups ambiguous; hostile input does not get to choose.
        for (const auto& f : out.fields_)
            if (f.first == tag) return DecodeError::BadField;
        out.fields_.emplace_back(tag, std::string(body.substr(pos, len)));
        pos += len;
    }
    return DecodeError::None;
}

DecodeError Message::decodeDatagram(std::string_view data, Message& out) {
    if (data.size() > kMaxDatagram) return DecodeError::TooLarge;
    MsgType type;
    uint32_t seq, body_len;
    if (data.size() < kHeaderSize) {
        // A short datagram is not "more to come": it is broken.
        if (data.size() >= 4 && std::memcmp(data.data(), kMagic, 4) != 0) return DecodeError::BadMagic;
        return DecodeError::BadField;
    }
    // The header counts towards the datagram limit, which leaves 4096 - 16 = 4080 bytes for the
    // body.
    DecodeError e = ParseHeader(data, kMaxDatagram - kHeaderSize, type, seq, body_len);
    if (e != DecodeError::None) return e;
    if (data.size() - kHeaderSize < body_len) return DecodeError::BadField;
    if (data.size() - kHeaderSize > body_len) return DecodeError::Trailing;
    out.type_ = type;
    out.seq_ = seq;
    return decodeBody(data.substr(kHeaderSize, body_len), out);
}

void FrameReader::feed(std::string_view bytes) {
    // After an error the next frame boundary is unknown, so further input is dropped.
    if (failed()) return;
    // Compact lazily so a long-lived connection does not grow its buffer.
    if (pos_ > 0 && pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    } else if (pos_ > 65536) {
        // Erasing moves the unread tail to the front, so it waits until more than 65536 bytes have
        // been consumed instead of running for every frame.
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    buffer_.append(bytes);
}

DecodeError FrameReader::next(Message& out) {
    if (failed()) return error_;
    std::string_view avail(buffer_.data() + pos_, buffer_.size() - pos_);
    MsgType type;
    uint32_t seq, body_len;
    DecodeError e = ParseHeader(avail, max_body_, type, seq, body_len);
    if (e == DecodeError::NeedMore) {
        // Reject a wrong magic as soon as its four bytes are in.
        if (avail.size() >= 4 && std::memcmp(avail.data(), kMagic, 4) != 0) {
            error_ = DecodeError::BadMagic;
            return error_;
        }
        return e;
    }
    if (e != DecodeError::None) {
        error_ = e;
        return e;
    }
    // pos_ has not moved, so the next call parses the same header again with more bytes behind it.
    if (avail.size() - kHeaderSize < body_len) return DecodeError::NeedMore;
    // Decoded into a local so that out changes only when a whole valid frame is ready.
    Message m(type, seq);
    e = Message::decodeBody(avail.substr(kHeaderSize, body_len), m);
    if (e != DecodeError::None) {
        error_ = e;
        return e;
    }
    // Skips just this frame; bytes of following frames stay buffered, so callers can repeat next
    // until NeedMore.
    pos_ += kHeaderSize + body_len;
    out = std::move(m);
    return DecodeError::None;
}

}  // namespace velmora::wire
