/*
 * Sends ICMP echo probes and picks the station's IPv4 and MAC address from the system's interface
 * list. A ping opens a socket channel, then a loop builds a request, sends it, waits, receives and
 * judges the datagram; the loop sees only the channel interface, so it runs the same over a
 * scripted one. The address lookups fetch the interface list, hand it to a pure selection function
 * and free it on return. Addresses stay in network byte order throughout.
 */
#include "app/station_net.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace velmora {
namespace {

constexpr int kTries = 5;
constexpr int kWaitMs = 100;
// Worst case is five tries that each wait nearly 100 ms, get a foreign datagram and pause 200 ms:
// 5 * (100 + 200) = 1500 ms.
constexpr int kPauseMs = 200;
constexpr std::size_t kRequestBytes = 12;
constexpr std::size_t kReceiveBytes = 256;

// An ICMP socket for the probe (RAII).
class SocketChannel final : public IcmpChannel {
public:
    SocketChannel() {
        // The datagram ("ping") socket needs no privileges where net.ipv4.ping_group_range
        // allows it; the raw socket needs CAP_NET_RAW.
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw_ = false;
        if (fd_ < 0) {
            fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            // Set even if this second open fails too, so ok() has to be checked before the channel
            // is used.
            raw_ = true;
        }
    }
    ~SocketChannel() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time in its destructor.
    SocketChannel(const SocketChannel&) = delete;
    SocketChannel& operator=(const SocketChannel&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool includesIpHeader() const override { return raw_; }

    long send(const uint8_t* data, std::size_t size, uint32_t addr) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = addr;
        ssize_t n;
        do {
            n = ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    int wait(int ms) override {
        pollfd p{fd_, POLLIN, 0};
        // The deadline is fixed once, so a wait interrupted by a signal resumes with the time left
        // instead of starting again with the full span.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            // A negative timeout makes poll block without limit, so a deadline already passed is
            // turned into 0, a plain check.
            int r = ::poll(&p, 1, left > 0 ? left : 0);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            // poll also counts a pending socket error as ready; the receive that follows then
            // reports it.
            return r > 0 ? 1 : 0;
        }
    }
    long receive(uint8_t* buffer, std::size_t size, uint32_t* from) override {
        // Zeroed first, so a failed receive hands back sender 0 and not leftover stack bytes.
        sockaddr_in src{};
        socklen_t len = sizeof src;
        ssize_t n;
        do {
            n = ::recvfrom(fd_, buffer, size, 0, reinterpret_cast<sockaddr*>(&src), &len);
        } while (n < 0 && errno == EINTR);
        if (from) *from = src.sin_addr.s_addr;
        return n;
    }
    void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint32_t tick() override {
        using namespace std::chrono;
        // The cut to 32 bits wraps after about 49.7 days, which does no harm because the value is
        // only payload and is not compared with anything.
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

private:
    int fd_ = -1;
    bool raw_ = false;
};

bool IsEchoReplyFrom(const uint8_t* d, std::size_t n, bool ip_header, uint32_t from, uint32_t addr) {
    if (!ip_header) {
        // A datagram socket only hands over answers to its own requests: the ICMP message alone.
        return from == addr && n >= 8 && d[0] == 0;
    }
    if (n < 20) return false;
    // The low four bits of the first byte give the header length in 32-bit words: 0x45 gives 5 * 4
    // = 20, so the ICMP type is at d[20] and at least 28 bytes are needed. With IP options the
    // type moves further back, so the offset can't be fixed at 20.
    const std::size_t header = static_cast<std::size_t>(d[0] & 0x0F) * 4;
    uint32_t source;
    // The sender is taken from the IP header's source field at offset 12; `from` is not used for
    // raw datagrams. memcpy avoids an unaligned read.
    std::memcpy(&source, d + 12, 4);
    return source == addr && n >= header + 8 && d[header] == 0;
}

bool Usable(const ifaddrs* a) {
    // getifaddrs may list an interface without an address, so the null test must come first; both
    // pickers read sa_family only after this check.
    return a->ifa_addr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK);
}

}  // namespace

// Words are added in host order, which is fine because the one's-complement sum comes out
// byte-swapped along with its input; the result must therefore be stored with memcpy, without
// htons. Carries are folded until none is left: 0x1FFFE becomes 0x10000, then 1, so one fold is
// not enough.
uint16_t InternetChecksum(const uint8_t* data, std::size_t size) {
    uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        uint16_t word;
        std::memcpy(&word, data + i, 2);
        sum += word;
    }
    if (size % 2) {
        uint16_t last = 0;
        std::memcpy(&last, data + size - 1, 1);
        sum += last;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t out[12], uint16_t n, uint32_t tick) {
    std::memset(out, 0, kRequestBytes);
    out[0] = 8;  // echo request
    out[1] = 0;
    std::memcpy(out + 4, &n, 2);  // identifier
    std::memcpy(out + 6, &n, 2);  // sequence number
    std::memcpy(out + 8, &tick, 4);
    // The checksum field must still be zero here, as the memset left it, because the sum covers
    // the whole request including that field.
    const uint16_t sum = InternetChecksum(out, kRequestBytes);
    std::memcpy(out + 2, &sum, 2);
}

int PingHostOver(IcmpChannel& ch, uint32_t addr) {
    for (int n = 0; n < kTries; ++n) {
        uint8_t request[kRequestBytes];
        BuildEchoRequest(request, static_cast<uint16_t>(n), ch.tick());
        // A short send counts as a failure, and any failure ends the probe at once instead of
        // using up the remaining tries.
        if (ch.send(request, kRequestBytes, addr) < static_cast<long>(kRequestBytes)) return -1;
        const int ready = ch.wait(kWaitMs);
        if (ready < 0) return -1;
        if (ready == 0) continue;  // timed out: next try at once
        uint8_t buffer[kReceiveBytes];
        uint32_t from = 0;
        const long got = ch.receive(buffer, sizeof buffer, &from);
        if (got <= 0) return -1;
        if (IsEchoReplyFrom(buffer, static_cast<std::size_t>(got), ch.includesIpHeader(), from, addr)) return 1;
        // A datagram that is not the answer uses up this try; the next round sends a new request.
        ch.pause(kPauseMs);
    }
    return 0;
}

int PingHost(uint32_t addr) {
    SocketChannel ch;
    if (!ch.ok()) return -1;
    return PingHostOver(ch, addr);
}

uint32_t FirstUsableIPv4(const ifaddrs* list) {
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!Usable(a) || a->ifa_addr->sa_family != AF_INET) continue;
        const uint32_t ip = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        // Both excluded values read the same in either byte order, so no conversion is needed.
        if (ip != 0 && ip != 0xFFFFFFFFu) return ip;
    }
    return 0;
}

bool FirstUsableMac(const ifaddrs* list, std::string& out) {
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!Usable(a) || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // The format below prints exactly six bytes, so hardware addresses of other lengths are
        // passed over.
        if (ll->sll_halen != 6) continue;
        const uint8_t* m = ll->sll_addr;
        if ((m[0] | m[1] | m[2] | m[3] | m[4] | m[5]) == 0) continue;
        // Six pairs of digits and five dashes make 17 characters, plus the terminator. `out` is
        // touched only when an address is found.
        char text[18];
        std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
        out = text;
        return true;
    }
    return false;
}

namespace {

using InterfaceList = std::unique_ptr<ifaddrs, void (*)(ifaddrs*)>;

InterfaceList ReadInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) list = nullptr;
    // unique_ptr does not call its deleter on null, so a failed read is simply an empty list to
    // the callers.
    return InterfaceList(list, ::freeifaddrs);
}

}  // namespace

uint32_t GetLocalIPv4() {
    InterfaceList list = ReadInterfaces();
    return list ? FirstUsableIPv4(list.get()) : 0;
}

bool GetLocalMac(std::string& out) {
    InterfaceList list = ReadInterfaces();
    return list && FirstUsableMac(list.get(), out);
}

}  // namespace velmora
