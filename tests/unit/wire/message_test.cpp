/*
 * Exercises the wire format at three levels: single messages, a byte stream cut into arbitrary
 * chunks, and the device description and password helpers built on top. The helpers below assemble
 * headers and fields by hand, so the rejection tests can feed the decoder bytes that the encoder
 * would not produce. Round-trip tests go through encode and decode instead, which shows that both
 * sides agree. Each test builds its own state, so they can run in any order.
 */
#include "velmora/wire/device_info.h"
#include "velmora/wire/message.h"
#include "velmora/wire/secret.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora::wire;

namespace {

// Emits the low byte first whatever the host's byte order: 5000 is 0x1388 and becomes 88 13 00 00.
std::string U32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}
// Builds the 16-byte header: 4 of magic, then version and type at 2 each, then sequence and body
// length at 4 each. The body length is taken as given, so a caller can announce a size that
// doesn't match what follows.
std::string Header(uint16_t type, uint32_t seq, uint32_t body_len, uint16_t version = 1) {
    std::string s("VMW1");
    s.push_back(static_cast<char>(version & 0xFF));
    s.push_back(static_cast<char>(version >> 8));
    s.push_back(static_cast<char>(type & 0xFF));
    s.push_back(static_cast<char>(type >> 8));
    return s + U32(seq) + U32(body_len);
}
// A field is a 2-byte tag, a 4-byte length and the value, so Field(31, U32(5)) takes 10 bytes and
// an empty value still takes 6.
std::string Field(uint16_t tag, const std::string& value) {
    std::string s;
    s.push_back(static_cast<char>(tag & 0xFF));
    s.push_back(static_cast<char>(tag >> 8));
    return s + U32(static_cast<uint32_t>(value.size())) + value;
}

TEST(WireMessage, RoundTripKeepsTypeSeqAndFields) {
    Message m(MsgType::Request, 77);
    m.setInt(Tag::Code, 1014).setInt(Tag::Channel, -3).setText(Tag::Text, "<REQUEST_PARAM />");
    const std::string bytes = m.encode();
    ASSERT_EQ(bytes.size(), kHeaderSize + m.bodySize());
    Message d;
    ASSERT_EQ(Message::decodeDatagram(bytes, d), DecodeError::None);
    EXPECT_EQ(d.type(), MsgType::Request);
    EXPECT_EQ(d.seq(), 77u);
    EXPECT_EQ(d.getInt(Tag::Code), 1014);
    EXPECT_EQ(d.getInt(Tag::Channel), -3);
    EXPECT_EQ(d.getText(Tag::Text), "<REQUEST_PARAM />");
    EXPECT_FALSE(d.has(Tag::Serial));
}

// The expected codes also pin the order of checks. Six bytes of garbage give BadMagic although
// they are shorter than a header, and an announced 5000-byte body gives TooLarge although no body
// follows, while 100 announced bytes with only 10 present give BadField.
TEST(WireMessage, HostileDatagramsAreRejected) {
    const std::string good_body = Field(31, U32(5));
    struct Case {
        const char* name;
        std::string bytes;
        DecodeError expected;
    };
    std::string over_limit = Header(0x0101, 1, 5000);
    // In the "field length past body" case the explicit size 6 keeps the NUL byte, which would
    // otherwise end the literal early. Its length 0xFFFFFFFF would wrap to 5 if the 6 header bytes
    // were added in 32 bits, so the bounds check has to survive that.
    const std::vector<Case> cases = {
        {"empty", "", DecodeError::BadField},
        {"short garbage", "xyzw12", DecodeError::BadMagic},
        {"wrong magic", "XMW1" + Header(0x0101, 1, 0).substr(4), DecodeError::BadMagic},
        {"future version", Header(0x0101, 1, 0, 2), DecodeError::BadVersion},
        {"body longer than datagram limit", over_limit, DecodeError::TooLarge},
        {"body shorter than announced", Header(0x0101, 1, 100) + good_body, DecodeError::BadField},
        {"trailing bytes", Header(0x0101, 1, uint32_t(good_body.size())) + good_body + "x",
         DecodeError::Trailing},
        {"field length past body",
         Header(0x0101, 1, 6) + std::string("\x1f\x00\xff\xff\xff\xff", 6), DecodeError::BadField},
        {"truncated field header", Header(0x0101, 1, 3) + "abc", DecodeError::BadField},
        {"duplicate tag", Header(0x0101, 1, uint32_t(2 * good_body.size())) + good_body + good_body,
         DecodeError::BadField},
    };
    for (const auto& c : cases) {
        Message m;
        EXPECT_EQ(Message::decodeDatagram(c.bytes, m), c.expected) << c.name;
    }
}

TEST(WireMessage, TooManyFieldsRejectedBothWays) {
    Message m(MsgType::Answer, 1);
    // Tags run from 100 to 100 + kMaxFields, one more than allowed. They are all distinct because
    // a repeated tag also yields BadField and would hide which rule was hit.
    for (uint16_t t = 100; t < 100 + kMaxFields + 1; ++t) m.setInt(static_cast<Tag>(t), t);
    EXPECT_TRUE(m.encode().empty()) << "an encoder must not produce a frame peers reject";
    std::string body;
    for (uint16_t t = 100; t < 100 + kMaxFields + 1; ++t) body += Field(t, "");
    Message d;
    EXPECT_EQ(Message::decodeDatagram(Header(0x0211, 1, uint32_t(body.size())) + body, d),
              DecodeError::BadField);
}

TEST(WireMessage, TypedGettersRefuseWrongShapes) {
    Message m(MsgType::Answer, 1);
    // The explicit length 3 keeps the NUL inside the string; built from the bare literal, it would
    // stop at "a".
    m.setBytes(Tag::Code, "abc").setBytes(Tag::Text, std::string("a\0b", 3));
    EXPECT_FALSE(m.getInt(Tag::Code).has_value()) << "3-byte integer";
    EXPECT_FALSE(m.getText(Tag::Text).has_value()) << "embedded NUL";
    m.setBytes(Tag::Text, std::string(kMaxText + 1, 'x'));
    EXPECT_FALSE(m.getText(Tag::Text).has_value()) << "text over the limit";
    // A present but malformed integer gives the fallback, just as the plain getter gives no value.
    EXPECT_EQ(m.intOr(Tag::Code, -9), -9);
}

TEST(WireFrameReader, ReassemblesFramesSplitAnywhere) {
    std::string stream;
    for (int i = 0; i < 5; ++i) {
        Message m(MsgType::Answer, static_cast<uint32_t>(i));
        // Text lengths are 0, 37, 74, 111 and 148, so frames differ in size and the first carries
        // an empty text that must still come back as present.
        m.setInt(Tag::Code, 1000 + i).setText(Tag::Text, std::string(static_cast<size_t>(i * 37), 'a' + i));
        stream += m.encode();
    }
    // Size 1 splits every multi-byte value, 3 drifts across the boundaries, 16 matches the header
    // length, and 1000 exceeds the whole stream, so all five frames arrive in one feed. That last
    // case is why next() is called until it stops returning None.
    for (size_t chunk : {size_t(1), size_t(3), size_t(16), size_t(1000)}) {
        FrameReader r;
        std::vector<Message> got;
        for (size_t off = 0; off < stream.size(); off += chunk) {
            r.feed(std::string_view(stream).substr(off, chunk));
            Message m;
            while (r.next(m) == DecodeError::None) got.push_back(m);
        }
        // Must be fatal, since the loop below indexes five elements.
        ASSERT_EQ(got.size(), 5u) << "chunk " << chunk;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(got[i].seq(), static_cast<uint32_t>(i));
            EXPECT_EQ(got[i].getInt(Tag::Code), 1000 + i);
            EXPECT_EQ(got[i].getText(Tag::Text)->size(), static_cast<size_t>(i * 37));
        }
        EXPECT_EQ(r.buffered(), 0u);
    }
}

TEST(WireFrameReader, OversizedAnnouncementFailsBeforeTheBodyArrives) {
    struct Case {
        std::string bytes;
        DecodeError expected;
    };
    // The bad input is a bare 16-byte header or, for the HTTP line, 16 bytes of text, so the
    // verdict can't depend on body bytes. With 0xFFFFFFFF, adding the header size in 32 bits would
    // wrap to 15 and look small.
    const std::vector<Case> cases = {
        {Header(0x0211, 1, uint32_t(kMaxFrameBody + 1)), DecodeError::TooLarge},
        {Header(0x0211, 1, 0xFFFFFFFFu), DecodeError::TooLarge},
        {"GET / HTTP/1.1\r\n", DecodeError::BadMagic},
        {Header(0x0211, 1, 0, 7), DecodeError::BadVersion},
    };
    for (const auto& c : cases) {
        FrameReader r;
        r.feed(c.bytes);
        Message m;
        EXPECT_EQ(r.next(m), c.expected);
        EXPECT_TRUE(r.failed());
        // A well-formed frame after the failure must not revive the reader, because the frame
        // boundary is already lost.
        r.feed(Message(MsgType::Ping, 1).encode());
        EXPECT_EQ(r.next(m), c.expected) << "a broken stream stays broken";
        // The bound leaves room for the two 16-byte pieces fed here, but not for a buffer sized
        // from the announced length.
        EXPECT_LE(r.buffered(), kHeaderSize + 16);
    }
}

TEST(WireDeviceInfo, RoundTripAndLimits) {
    DeviceInfo d;
    d.serial = "SN0001";
    d.cloud_id = "CLOUD-1";
    d.device_type = "NVS-IPCAM-2CHN-X1";
    d.firmware = "IPC-X1 V1.0.3 build 2023-01-02 15:30:00";
    d.uuid = "uuid-1";
    d.mac = "02:00:00:00:00:01";
    d.ip = "127.0.0.2";
    d.netmask = "255.0.0.0";
    d.login_port = 40000;
    d.factory_mode = 1;
    Message m(MsgType::SearchReply, 9);
    WriteDeviceInfo(d, m);
    Message back;
    ASSERT_EQ(Message::decodeDatagram(m.encode(), back), DecodeError::None);
    DeviceInfo r;
    ASSERT_TRUE(ReadDeviceInfo(back, r));
    EXPECT_EQ(r, d);

    struct Bad {
        const char* name;
        Tag tag;
        std::string value;
    };
    // Integers travel as raw bytes, so "12" is a two-byte value rather than the number twelve. The
    // last address has 20 characters where a normal one has 17.
    const std::vector<Bad> bad = {
        {"empty serial", Tag::Serial, ""},
        {"serial too long", Tag::Serial, std::string(64, 'S')},
        {"device type too long", Tag::DeviceType, std::string(32, 'T')},
        {"port not an integer", Tag::LoginPort, "12"},
        {"mac too long", Tag::Mac, "02:00:00:00:00:01:02"},
    };
    for (const auto& b : bad) {
        // Starting from a copy of the valid message leaves one bad field per case, so a refusal
        // can only come from that field.
        Message x = back;
        x.setBytes(b.tag, b.value);
        DeviceInfo out;
        EXPECT_FALSE(ReadDeviceInfo(x, out)) << b.name;
    }
}

// Each CheckProof call after the first changes one input, showing that password, action, nonce and
// user all feed the proof; the last drops a byte to cover a wrong length.
TEST(WireSecret, ProofAndSealBindToPasswordAndNonce) {
    const std::string nonce = RandomNonce();
    const std::string proof = MakeProof("pw", "login", nonce, "admin");
    EXPECT_TRUE(CheckProof(proof, "pw", "login", nonce, "admin"));
    EXPECT_FALSE(CheckProof(proof, "pw2", "login", nonce, "admin"));
    EXPECT_FALSE(CheckProof(proof, "pw", "modify-ip", nonce, "admin"));
    EXPECT_FALSE(CheckProof(proof, "pw", "login", RandomNonce(), "admin"));
    EXPECT_FALSE(CheckProof(proof, "pw", "login", nonce, "root"));
    EXPECT_FALSE(CheckProof(proof.substr(1), "pw", "login", nonce, "admin"));

    const std::string sealed = Seal("pw", nonce, "router-secret");
    EXPECT_EQ(sealed.find("router-secret"), std::string::npos);
    EXPECT_EQ(Open("pw", nonce, sealed), "router-secret");
    // A wrong password must yield no value rather than garbled text, so opening has to verify the
    // data as well as decrypt it. The truncated input below must be refused the same way.
    EXPECT_FALSE(Open("other", nonce, sealed).has_value());
    EXPECT_FALSE(Open("pw", nonce, sealed.substr(0, 10)).has_value());
}

}  // namespace
