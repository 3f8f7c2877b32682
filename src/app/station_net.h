#pragma once
// The station's own network facts and its echo probe.
#include <ifaddrs.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

// Sends up to five ICMP echo requests to `addr` (IPv4, network byte order) and waits 100 ms for
// each answer, pausing 200 ms after a datagram that is not the answer. 1: an echo reply came from
// that address; 0: no reply after five tries; -1: the socket, a send, a wait or a receive failed.
// Blocks the caller for at most about 1.5 s. Uses an ICMP datagram socket where the system allows
// one, otherwise a raw socket.
int PingHost(uint32_t addr);

// The first IPv4 address of an up, non-loopback interface that is neither 0 nor
// 255.255.255.255, in network byte order; 0 when there is none or the list cannot be read.
uint32_t GetLocalIPv4();

// The MAC address of the first up, non-loopback interface that has one, as
// "%02X-%02X-%02X-%02X-%02X-%02X"; false when there is none.
bool GetLocalMac(std::string& out);

// ---- The parts above, open for tests ---------------------------------------------------------

// Where the probe's datagrams go: a socket in production, a script in tests.
class IcmpChannel {
public:
    virtual ~IcmpChannel() = default;
    // True when received datagrams start with the IP header (raw socket); a datagram socket
    // hands over the ICMP message alone.
    virtual bool includesIpHeader() const = 0;
    // Bytes sent, or -1.
    virtual long send(const uint8_t* data, std::size_t size, uint32_t addr) = 0;
    // 1 readable, 0 timed out, -1 error.
    virtual int wait(int ms) = 0;
    // Bytes received (0 or -1 on failure); `from` is the sender (network byte order).
    virtual long receive(uint8_t* buffer, std::size_t size, uint32_t* from) = 0;
    virtual void pause(int ms) = 0;
    // A millisecond tick count for the request's data.
    virtual uint32_t tick() = 0;
};

// The probe over an open channel (see PingHost for the result codes).
int PingHostOver(IcmpChannel& channel, uint32_t addr);

// The 12-byte echo request of try `n`: type 8, code 0, checksum, identifier n, sequence n (host
// byte order), then the tick count.
void BuildEchoRequest(uint8_t out[12], uint16_t n, uint32_t tick);

// The Internet checksum (one's complement of the one's-complement sum of 16-bit words).
uint16_t InternetChecksum(const uint8_t* data, std::size_t size);

// The picks of GetLocalIPv4 and GetLocalMac over an interface list.
uint32_t FirstUsableIPv4(const ifaddrs* list);
bool FirstUsableMac(const ifaddrs* list, std::string& out);

}  // namespace velmora
