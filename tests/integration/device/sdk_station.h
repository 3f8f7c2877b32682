#pragma once
// The station's device access over the real SDK library, for tests and benchmarks against
// camsim: NetSdk, the device table and list, discovery and the event relay with a recording host
// and view, on a virtual clock that RunUntil moves on while the cameras answer in real time.
// `Net` is the station's own network functions: scripted on loopback, the real ones on a
// simulated LAN.
#include <chrono>
#include <functional>
#include <thread>

#include "discovery.h"
#include "event_relay.h"
#include "net_sdk.h"
#include "recording_host.h"
#include "virtual_scheduler.h"

namespace velmora::testing {

template <class Net>
struct SdkStation {
    VirtualScheduler sched;
    NetSdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
    DeviceListModel list;
    RecordingHost host;
    RecordingView view;
    Net net;
    Discovery disc{sdk, sched, table, list, accounts, host, view, net};
    EventRelay relay{sched, [this] { return host.current; }};

    // `init` prepares the library's environment and initialises it; the relay registers its
    // callbacks afterwards.
    explicit SdkStation(const std::function<void(NetSdk&)>& init) {
        init(sdk);
        relay.Register(sdk);
        sched.setTimerHandler([this](int id) { disc.OnTimer(id); });
    }
    ~SdkStation() {
        disc.StopSearch();
        host.current.reset();
        table.ClearDevices();
        sdk.SetStatusEventCallBack(nullptr, nullptr);
        sdk.SetAUXResponseCallBack(nullptr, nullptr);
        sdk.SetFactoryCallBack(nullptr, nullptr);
        sdk.Cleanup();
    }
    SdkStation(const SdkStation&) = delete;
    SdkStation& operator=(const SdkStation&) = delete;

    // Moves the virtual clock on in 50 ms steps while real time passes, until `done` holds.
    bool RunUntil(const std::function<bool()>& done, int timeout_ms = 15000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            sched.advance(50);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

}  // namespace velmora::testing
