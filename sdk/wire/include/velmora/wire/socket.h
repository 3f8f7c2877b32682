#pragma once
// Thin RAII wrappers over the POSIX sockets both ends use. IPv4 only, like the cameras.
#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::wire {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Parses dotted IPv4 text (inet_pton rules: exactly four decimal parts).
std::optional<in_addr> ParseIpv4(std::string_view text);
std::string FormatIpv4(in_addr addr);
sockaddr_in MakeAddr(in_addr addr, uint16_t port);

// UDP socket bound to addr:port (port 0: any). reuse sets SO_REUSEADDR, broadcast SO_BROADCAST.
Fd BindUdp(in_addr addr, uint16_t port, bool reuse, bool broadcast);
// TCP listener on addr:port (port 0: any) with SO_REUSEADDR.
Fd ListenTcp(in_addr addr, uint16_t port, int backlog = 64);
// Connects with a deadline; invalid Fd on failure or timeout.
Fd ConnectTcp(in_addr addr, uint16_t port, int timeout_ms);
uint16_t LocalPort(int fd);
std::optional<in_addr> LocalAddr(int fd);

// Writes all bytes (no SIGPIPE); false on error.
bool SendAll(int fd, std::string_view bytes);
// Waits up to timeout_ms for fd to become readable; 1 readable, 0 timeout, -1 error.
int WaitReadable(int fd, int timeout_ms);

void SetNonBlocking(int fd, bool on);

}  // namespace velmora::wire
