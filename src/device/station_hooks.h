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
    // The camera under test with `serial` (a station with several test sockets tests several at
    // once); none when no run has it.
    virtual std::shared_ptr<CDeviceBase> TestedDevice(const std::string& serial) const = 0;
    // Auto-video: a run is free to take the next camera.
    virtual bool CanTakeCamera() const = 0;
    // Whether `ip` is held by a camera under test (or one being moved there): another camera
    // must not be left on it or moved to it.
    virtual bool AddressTaken(const std::string& ip) const = 0;
    // Auto-video pickup: the camera discovery has just logged in becomes the one under test (of
    // a free run).
    virtual void SetCurrentDevice(std::shared_ptr<CDeviceBase> device) = 0;
    // Auto-video pickup whose login could not be started: true when the run is released (timer
    // 10023 in 500 ms, then discovery starts again); false when no run is held by the camera and
    // the next collection pass tries again (several test sockets).
    virtual bool ReleaseAfterFailedPickup() const = 0;
    // Several test sockets: while a run is free, each broadcast's answers are collected shortly
    // after it, and a pass held by an address change goes on once the moved camera is taken, so
    // a camera plugged in waits for one broadcast, not also for the next periodic pass. One run
    // keeps its passes as they are (it restarts the search after each release instead).
    virtual bool CollectsEachBroadcast() const { return false; }
    // The camera under test with `serial` waits to come back after its firmware upload.
    virtual bool AwaitingReboot(const std::string& serial) const = 0;
    // Hands a firmware version reported after an upgrade to the post-upgrade check of the run
    // testing `serial`.
    virtual void PostUpgradeCheck(const std::string& serial, const std::string& firmware) = 0;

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
