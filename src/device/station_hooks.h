#pragma once
// What device access needs from the rest of the station: the run state and current device it
// shares with the test run, and the station's network functions. Tests use recording fakes.
#include <memory>
#include <string>

#include "app/station_view.h"

namespace velmora {

class CDeviceBase;

// The run state device access reads from the test run (the Sequencer implements it). What
// discovery shows the operator goes to the StationView, like every other output of the station.
class DiscoveryHost {
public:
    virtual ~DiscoveryHost() = default;

    virtual bool AutoVideo() const = 0;  // check box "自动出图" (1006)
    virtual bool Running() const = 0;    // a test runs
    virtual std::shared_ptr<CDeviceBase> CurrentDevice() const = 0;
    // Auto-video pickup: the camera discovery has just logged in becomes the one under test.
    virtual void SetCurrentDevice(std::shared_ptr<CDeviceBase> device) = 0;
    virtual bool AwaitingReboot() const = 0;
    // Hands a firmware version reported after an upgrade to the post-upgrade check.
    virtual void PostUpgradeCheck(const std::string& firmware) = 0;

    // The loaded template's router, used to open a camera's factory mode.
    virtual std::string WifiSsid() const = 0;
    virtual std::string WifiPass() const = 0;
};

class StationNet {
public:
    virtual ~StationNet() = default;
    // The station's first usable IPv4 address as text; empty when it has none.
    virtual std::string LocalIPv4() = 0;
    // 1 when `ip` answers an ICMP echo, 0 otherwise (a probe error counts as no answer).
    virtual int PingHost(const std::string& ip) = 0;
};

}  // namespace velmora
