#include "app/station_net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <cstring>
#include <deque>
#include <vector>

namespace velmora {
namespace {

TEST(EchoRequest, ChecksumAndLayout) {
    // The worked example of RFC 1071: the sum of 0001 f203 f4f5 f6f7 is ddf2.
    const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // The bytes are compared in memory order and not as a number, so the check holds on both
    // little-endian and big-endian machines.
    uint16_t sum = InternetChecksum(rfc, sizeof rfc);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&sum);
    EXPECT_EQ(b[0], 0x22);  // ~ddf2 = 220d, in memory order
    EXPECT_EQ(b[1], 0x0d);

    // n serves as identifier and sequence number at once, and the tick differs on each round, so a
    // field copied from the wrong place shows up.
    for (uint16_t n = 0; n < 5; ++n) {
        uint8_t p[12];
        BuildEchoRequest(p, n, 0x11223344u + n);
        EXPECT_EQ(p[0], 8);
        EXPECT_EQ(p[1], 0);
        uint16_t id, seq;
        uint32_t tick;
        // The fields are copied out and compared without byte swapping, so identifier, sequence
        // and tick are expected in the machine's own byte order.
        std::memcpy(&id, p + 4, 2);
        std::memcpy(&seq, p + 6, 2);
        std::memcpy(&tick, p + 8, 4);
        EXPECT_EQ(id, n);
        EXPECT_EQ(seq, n);
        EXPECT_EQ(tick, 0x11223344u + n);
        EXPECT_EQ(InternetChecksum(p, 12), 0) << n;  // a correct checksum sums to zero
    }
}

// Both addresses are in network byte order, the form in which the IP header and the from value
// carry them.
const uint32_t kTarget = htonl(0x7F000001);  // 127.0.0.1
const uint32_t kOther = htonl(0x7F000002);

// A datagram as a raw socket hands it over: IP header (with `ihl` words), then ICMP.
std::vector<uint8_t> IpDatagram(uint32_t source, uint8_t type, int ihl = 5, size_t icmp_bytes = 8) {
    std::vector<uint8_t> d(ihl * 4 + icmp_bytes, 0);
    d[0] = static_cast<uint8_t>(0x40 | ihl);
    std::memcpy(d.data() + 12, &source, 4);
    d[ihl * 4] = type;
    return d;
}

struct Step {
    int wait;                   // 1 readable, 0 timeout, -1 error
    std::vector<uint8_t> data;  // what receive hands over when readable (empty: 0 bytes)
    uint32_t from = 0;
};

class ScriptedChannel : public IcmpChannel {
public:
    ScriptedChannel(bool ip, std::deque<Step> steps) : ip_(ip), steps_(std::move(steps)) {}
    bool includesIpHeader() const override { return ip_; }
    long send(const uint8_t* d, size_t n, uint32_t addr) override {
        sent.emplace_back(d, d + n);
        EXPECT_EQ(addr, kTarget);
        // With short_send set, 4 of the 12 bytes are reported as sent, which the ping has to treat
        // as an error.
        return short_send ? 4 : static_cast<long>(n);
    }
    // Does not remove the step; only receive does. A timeout or error at the front therefore
    // answers every later wait as well, and an exhausted script reads as a timeout.
    int wait(int ms) override {
        waits.push_back(ms);
        if (steps_.empty()) return 0;
        return steps_.front().wait;
    }
    long receive(uint8_t* buf, size_t size, uint32_t* from) override {
        // The step is copied before the pop, which destroys the queued one. receive must follow a
        // wait that returned 1, because an empty queue has no front.
        Step s = steps_.front();
        steps_.pop_front();
        EXPECT_EQ(size, 256u);
        std::memcpy(buf, s.data.data(), std::min(size, s.data.size()));
        *from = s.from;
        return static_cast<long>(s.data.size());
    }
    void pause(int ms) override { pauses.push_back(ms); }
    uint32_t tick() override { return 1000; }

    std::vector<std::vector<uint8_t>> sent;
    std::vector<int> waits, pauses;
    bool short_send = false;

private:
    bool ip_;
    std::deque<Step> steps_;
};

// The result is 1 for a matching reply, 0 when five tries bring none and -1 on an error, which
// ends the loop at once. A pause follows a packet that was received but did not match, even on the
// fifth try; a timeout goes straight to the next request. "Truncated reply" is 24 bytes, a full IP
// header with only 4 ICMP bytes, so it is rejected and paused on once before the timeouts.
TEST(PingHostOver, TriesWaitsPausesAndResults) {
    auto timeout = [] { return Step{0, {}}; };
    struct Case {
        const char* name;
        bool ip;
        std::deque<Step> steps;
        int want;
        size_t sends;
        size_t pauses;
    } cases[] = {
        {"reply at once", true, {{1, IpDatagram(kTarget, 0), kTarget}}, 1, 1, 0},
        {"no answer", true, {timeout(), timeout(), timeout(), timeout(), timeout()}, 0, 5, 0},
        {"another host answers", true,
         {{1, IpDatagram(kOther, 0), kOther}, {1, IpDatagram(kOther, 0), kOther}, {1, IpDatagram(kOther, 0), kOther},
          {1, IpDatagram(kOther, 0), kOther}, {1, IpDatagram(kOther, 0), kOther}},
         0, 5, 5},
        {"own request seen first", true, {{1, IpDatagram(kTarget, 8), kTarget}, {1, IpDatagram(kTarget, 0), kTarget}}, 1, 2, 1},
        {"header with options", true, {{1, IpDatagram(kTarget, 0, 6), kTarget}}, 1, 1, 0},
        {"truncated reply", true, {{1, IpDatagram(kTarget, 0, 5, 4), kTarget}, timeout(), timeout(), timeout(), timeout()}, 0, 5, 1},
        {"wait error", true, {{-1, {}}}, -1, 1, 0},
        {"nothing received", true, {{1, {}}}, -1, 1, 0},
        {"datagram socket reply", false, {{1, {0, 0, 0, 0, 0, 0, 0, 0}, kTarget}}, 1, 1, 0},
        {"datagram socket, other host", false, {{1, {0, 0, 0, 0, 0, 0, 0, 0}, kOther}, {1, {0, 0, 0, 0, 0, 0, 0, 0}, kTarget}}, 1, 2, 1},
    };
    for (auto& c : cases) {
        ScriptedChannel ch(c.ip, c.steps);
        EXPECT_EQ(PingHostOver(ch, kTarget), c.want) << c.name;
        EXPECT_EQ(ch.sent.size(), c.sends) << c.name;
        EXPECT_EQ(ch.pauses.size(), c.pauses) << c.name;
        for (int ms : ch.waits) EXPECT_EQ(ms, 100) << c.name;
        for (int ms : ch.pauses) EXPECT_EQ(ms, 200) << c.name;
        for (size_t n = 0; n < ch.sent.size(); ++n) {
            ASSERT_EQ(ch.sent[n].size(), 12u);
            uint16_t id;
            std::memcpy(&id, ch.sent[n].data() + 4, 2);
            EXPECT_EQ(id, n) << c.name;  // try n carries identifier n
        }
    }
    ScriptedChannel short_send(true, {});
    short_send.short_send = true;
    EXPECT_EQ(PingHostOver(short_send, kTarget), -1);
}

// Nothing is scripted here: the result depends on the machine's own loopback answering.
TEST(PingHost, LoopbackAnswers) { EXPECT_EQ(PingHost(htonl(INADDR_LOOPBACK)), 1); }

// A fake interface list for the address and MAC picks.
struct FakeInterfaces {
    std::deque<sockaddr_in> v4;
    std::deque<sockaddr_ll> ll;
    std::deque<ifaddrs> nodes;
    ifaddrs* head = nullptr;
    void Add(const char* name, unsigned flags, const sockaddr* addr) {
        nodes.push_back(ifaddrs{});
        ifaddrs& n = nodes.back();
        n.ifa_name = const_cast<char*>(name);
        n.ifa_flags = flags;
        n.ifa_addr = const_cast<sockaddr*>(addr);
        if (nodes.size() > 1) nodes[nodes.size() - 2].ifa_next = &n;
        head = &nodes.front();
    }
    void AddV4(const char* name, unsigned flags, const char* ip) {
        v4.push_back(sockaddr_in{});
        v4.back().sin_family = AF_INET;
        inet_pton(AF_INET, ip, &v4.back().sin_addr);
        Add(name, flags, reinterpret_cast<sockaddr*>(&v4.back()));
    }
    // The callers pass six bytes; sll_addr has room for eight, so a longer list would overrun it.
    void AddMac(const char* name, unsigned flags, std::vector<uint8_t> mac) {
        ll.push_back(sockaddr_ll{});
        ll.back().sll_family = AF_PACKET;
        ll.back().sll_halen = static_cast<unsigned char>(mac.size());
        std::memcpy(ll.back().sll_addr, mac.data(), mac.size());
        Add(name, flags, reinterpret_cast<sockaddr*>(&ll.back()));
    }
};

// Each entry before wlan0 is unusable for one reason or another: loopback, no address, interface
// down, all zeros or broadcast. The address and the MAC are separate nodes, so each search has to
// skip its own kind of bad entry, and eth2 loses only because it comes later.
TEST(LocalAddress, FirstUsableInterfaceWins) {
    FakeInterfaces f;
    f.AddV4("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    f.AddMac("lo", IFF_UP | IFF_LOOPBACK, {0, 0, 0, 0, 0, 0});
    f.Add("tun0", IFF_UP, nullptr);
    f.AddV4("down0", 0, "10.9.9.9");
    f.AddMac("down0", 0, {1, 2, 3, 4, 5, 6});
    f.AddV4("eth0", IFF_UP, "0.0.0.0");
    f.AddMac("eth0", IFF_UP, {0, 0, 0, 0, 0, 0});
    f.AddV4("eth1", IFF_UP, "255.255.255.255");
    f.AddMac("wlan0", IFF_UP, {0x0a, 0xbc, 0xde, 0xf0, 0x12, 0x34});
    f.AddV4("wlan0", IFF_UP, "192.168.1.20");
    f.AddV4("eth2", IFF_UP, "192.168.2.30");
    uint32_t want;
    inet_pton(AF_INET, "192.168.1.20", &want);
    EXPECT_EQ(FirstUsableIPv4(f.head), want);
    std::string mac;
    ASSERT_TRUE(FirstUsableMac(f.head, mac));
    EXPECT_EQ(mac, "0A-BC-DE-F0-12-34");

    FakeInterfaces only_lo;
    only_lo.AddV4("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    EXPECT_EQ(FirstUsableIPv4(only_lo.head), 0u);
    // The caller's string must survive a failed search, so it starts with a marker value.
    std::string none = "unchanged";
    EXPECT_FALSE(FirstUsableMac(only_lo.head, none));
    EXPECT_EQ(none, "unchanged");
    EXPECT_EQ(FirstUsableIPv4(nullptr), 0u);
}

TEST(LocalAddress, TheStationsOwnAddressIsNeverLoopback) {
    // Converted to host order so that the top byte is the first octet. An address of 0, meaning
    // none was found, passes as well.
    const uint32_t ip = ntohl(GetLocalIPv4());
    EXPECT_NE(ip >> 24, 127u);
    std::string mac;
    if (GetLocalMac(mac)) {
        // Six bytes as two hex digits each, plus five dashes, make 17 characters.
        EXPECT_EQ(mac.size(), 17u);
    }
}

}  // namespace
}  // namespace velmora
