#pragma once
// Device access wired as the station wires it, for tests and benchmarks: an SDK (the fake or
// the real library), the device table and list, discovery and the event relay, with a recording
// host and view on a virtual clock. `Net` is the station's own network functions (scripted, or
// the real ones on a simulated LAN). The owner registers the relay once its SDK is ready.
#include "device/device_account.h"
#include "device/device_list_model.h"
#include "device/device_table.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "device/named_lock.h"
#include "support/recording_host.h"
#include "app/virtual_scheduler.h"

namespace velmora::testing {

template <class Sdk, class Net>
struct DiscoveryParts {
    DiscoveryParts() = default;
    DiscoveryParts(const DiscoveryParts&) = delete;
    DiscoveryParts& operator=(const DiscoveryParts&) = delete;

    VirtualScheduler sched;
    Sdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
    DeviceListModel list;
    RecordingHost host;
    RecordingView view;
    Net net;
    Discovery disc{sdk, sched, table, list, accounts, host, view, net};
    EventRelay relay{sched, [this] { return host.current; }};
};

}  // namespace velmora::testing
