/*
 * Wraps the POSIX calls for IPv4 UDP and TCP sockets and hands out new descriptors through the
 * owning type Fd. BindUdp, ListenTcp and ConnectTcp build their address with MakeAddr and return a
 * default-constructed Fd on failure. SendAll and WaitReadable take a raw descriptor, wait in poll
 * and retry when a signal interrupts them.
 */
#include "velmora/wire/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace velmora::wire {

// The old descriptor is closed before the new one is stored, so the caller must not pass the
// descriptor already held.
void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::optional<in_addr> ParseIpv4(std::string_view text) {
    // Fifteen characters is the longest dotted quad, 255.255.255.255. The copy below supplies the
    // terminating NUL that inet_pton needs and a string_view need not have.
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::string s(text);
    in_addr a{};
    if (inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
    return a;
}

std::string FormatIpv4(in_addr addr) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, buf, sizeof buf);
    return buf;
}

sockaddr_in MakeAddr(in_addr addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(port);
    return sa;
}

void SetNonBlocking(int fd, bool on) {
    int fl = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK));
}

Fd BindUdp(in_addr addr, uint16_t port, bool reuse, bool broadcast) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    int one = 1;
    if (reuse) setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Without SO_BROADCAST the kernel refuses a send to a broadcast address.
    if (broadcast) setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in sa = MakeAddr(addr, port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return {};
    return fd;
}

Fd ListenTcp(in_addr addr, uint16_t port, int backlog) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = MakeAddr(addr, port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return {};
    if (::listen(fd.get(), backlog) != 0) return {};
    return fd;
}

Fd ConnectTcp(in_addr addr, uint16_t port, int timeout_ms) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    // Non-blocking mode lets connect return at once with EINPROGRESS, so that poll can bound the
    // wait by timeout_ms. Blocking mode is restored before the socket is handed out.
    SetNonBlocking(fd.get(), true);
    sockaddr_in sa = MakeAddr(addr, port);
    int rc = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (rc != 0 && errno != EINPROGRESS) return {};
    if (rc != 0) {
        pollfd p{fd.get(), POLLOUT, 0};
        int n;
        do {
            n = ::poll(&p, 1, timeout_ms);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return {};
        int err = 0;
        socklen_t len = sizeof err;
        // POLLOUT is also reported when the attempt has failed; SO_ERROR tells a made connection
        // from a refused one.
        getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return {};
    }
    SetNonBlocking(fd.get(), false);
    int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Tells which port the kernel picked after a bind to port 0; 0 as the result means failure.
uint16_t LocalPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

std::optional<in_addr> LocalAddr(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
    return sa.sin_addr;
}

bool SendAll(int fd, std::string_view bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                // The five seconds limit each stall, not the whole transfer. On false, part of the
                // bytes may already have gone out.
                if (::poll(&p, 1, 5000) <= 0) return false;
                continue;
            }
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

int WaitReadable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // 1 also covers a hang-up or socket error, so the read that follows may still find no
        // data.
        return n > 0 ? 1 : 0;
    }
}

}  // namespace velmora::wire
