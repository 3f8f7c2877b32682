#pragma once
// What device access needs from the rest of the station: the run state and current device it
// shares with the test run, the operator-facing output, and the station's network functions.
// The main window (or the headless console) implements these; tests use recording fakes.
#include <memory>
#include <string>

#include "station_view.h"

namespace velmora {

class CDeviceBase;

class DiscoveryHost {
public:
    virtual ~DiscoveryHost() = default;

    // Run state.
    virtual bool AutoVideo() const = 0;  // check box "自动出图" (1006)
    virtual bool Running() const = 0;    // a test runs
    virtual std::shared_ptr<CDeviceBase> CurrentDevice() const = 0;
    virtual void SetCurrentDevice(std::shared_ptr<CDeviceBase> device) = 0;
    virtual bool AwaitingReboot() const = 0;
    // Hands a firmware version reported after an upgrade to the post-upgrade check.
    virtual void PostUpgradeCheck(const std::string& firmware) = 0;

    // Test configuration values used to open a camera's factory mode.
    virtual std::string WifiSsid() const = 0;
    virtual std::string WifiPass() const = 0;

    // Operator-facing output.
    virtual void AddTestInfo(const std::string& title, const std::string& text, InfoKind kind) = 0;
    virtual void ShowFirmware(const std::string& version) = 0;  // box 1043
    virtual void RefreshDeviceButtons() = 0;                    // manual test and PTZ buttons
    virtual void EnableListButtons(bool enable) = 0;            // refresh 1004, modify IP 1053
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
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
