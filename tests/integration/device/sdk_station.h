#pragma once
// The station's device access over the real SDK library, for tests and benchmarks against
// camsim: NetSdk, the device table and list, discovery and the event relay with a recording host
// and view, on a virtual clock that RunUntil moves on while the cameras answer in real time.
// `Net` is the station's own network functions: scripted on loopback, the real ones on a
// simulated LAN.
#include <chrono>
#include <functional>
#include <thread>

#include "support/discovery_parts.h"
#include "device/net_sdk.h"

namespace velmora::testing {

template <class Net>
struct SdkStation : DiscoveryParts<NetSdk, Net> {
    // `init` prepares the library's environment and initialises it; the relay registers its
    // callbacks afterwards.
    explicit SdkStation(const std::function<void(NetSdk&)>& init) {
        init(this->sdk);
        this->relay.Register(this->sdk);
        this->sched.setTimerHandler([this](int id) { this->disc.OnTimer(id); });
    }
    ~SdkStation() {
        this->disc.StopSearch();
        this->host.current.reset();
        this->table.ClearDevices();
        this->sdk.SetStatusEventCallBack(nullptr, nullptr);
        this->sdk.SetAUXResponseCallBack(nullptr, nullptr);
        this->sdk.SetFactoryCallBack(nullptr, nullptr);
        this->sdk.Cleanup();
    }
    // Moves the virtual clock on in 50 ms steps while real time passes, until `done` holds.
    bool RunUntil(const std::function<bool()>& done, int timeout_ms = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            this->sched.advance(50);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

}  // namespace velmora::testing
