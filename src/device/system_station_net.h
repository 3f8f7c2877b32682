#pragma once
// The station's real network functions behind StationNet: the first usable local IPv4 address
// and the ICMP echo probe. (The probe blocks for up to about 1.5 s per address.)
#include "device/station_hooks.h"

namespace velmora {

class SystemStationNet final : public StationNet {
public:
    std::string LocalIPv4() override;
    int PingHost(const std::string& ip) override;
};

}  // namespace velmora
