#include "device/system_station_net.h"

#include <arpa/inet.h>

#include "app/station_net.h"

namespace velmora {

std::string SystemStationNet::LocalIPv4() {
    const uint32_t addr = GetLocalIPv4();
    if (addr == 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addr;
    if (!inet_ntop(AF_INET, &a, text, sizeof text)) return {};
    return text;
}

int SystemStationNet::PingHost(const std::string& ip) {
    in_addr a{};
    if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return 0;
    // A probe that could not run counts as no answer.
    return velmora::PingHost(a.s_addr) == 1 ? 1 : 0;
}

}  // namespace velmora
