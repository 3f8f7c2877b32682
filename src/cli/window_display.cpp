#include "cli/window_display.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmora {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One connection attempt to the socket, closed at once; the server sees a client that left.
bool Accepts(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, address, length) == 0;
    ::close(fd);
    return ok;
}

bool LocalServerAccepts(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract name the X servers of Linux listen on, then the file beside it.
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const socklen_t abstract_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (Accepts(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), abstract_length)) return true;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return Accepts(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool TcpServerAccepts(const std::string& host, int number) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) ok = Accepts(a->ai_family, a->ai_addr, a->ai_addrlen);
    ::freeaddrinfo(found);
    return ok;
}

// DISPLAY is [host]:number[.screen]; a form we do not know is left to Qt.
bool XServerAccepts(const std::string& display) {
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return true;
    const std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    const std::string number = rest.substr(0, rest.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5) return true;
    if (host.empty() || host == "unix") return LocalServerAccepts(number);
    if (host.find('/') != std::string::npos) return true;  // a launchd-style socket path
    return TcpServerAccepts(host, std::stoi(number));
}

}  // namespace

bool WindowHasDisplay() {
    const std::string platform = Env("QT_QPA_PLATFORM");
    const std::string x11 = Env("DISPLAY");
    const bool wayland = !Env("WAYLAND_DISPLAY").empty();
    if (platform.empty()) return wayland || (!x11.empty() && XServerAccepts(x11));
    if (platform.rfind("xcb", 0) == 0) return !x11.empty() && XServerAccepts(x11);
    if (platform.rfind("wayland", 0) == 0) return wayland;
    return true;  // offscreen, vnc, ...: no display of the machine's own
}

}  // namespace velmora
