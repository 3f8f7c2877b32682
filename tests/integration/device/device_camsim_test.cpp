// Device access over the real SDK library against a camsim fleet on loopback: discovery lists
// the fleet, a listed camera logs in, its capability set arrives as answer 1020 through the
// event relay, and commands change the camera's state.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "camsim_fixture.h"
#include "discovery.h"
#include "event_relay.h"
#include "net_sdk.h"
#include "recording_host.h"
#include "request_texts.h"
#include "virtual_scheduler.h"

namespace velmora {
namespace {

constexpr const char* kProfile =
    "serial = VMCAM\n"
    "device_type = NVS-IPCAM-T31\n"
    "password = 907382\n"
    "capabilities = ptz_control,mobile_net,storage_support,alarm_led\n"
    "cloud_id_delay_ms = 300\n";

// The station side: NetSdk, table, list, discovery and relay on a virtual clock that a
// bounded polling loop moves on while camsim answers in real time.
struct Station {
    VirtualScheduler sched;
    NetSdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
    DeviceListModel list;
    testing::RecordingHost host;
    testing::ScriptedNet net;
    Discovery disc{sdk, sched, table, list, accounts, host, net};
    EventRelay relay{sched, [this] { return host.current; }};

    explicit Station(const testing::Camsim& sim) {
        testing::InitSdkFor(sim);  // environment for the library, then Init
        relay.Register(sdk);
        sched.setTimerHandler([this](int id) { disc.OnTimer(id); });
        net.localIp = "127.0.0.1";
    }
    ~Station() {
        disc.StopSearch();
        table.ClearDevices();
        sdk.SetStatusEventCallBack(nullptr, nullptr);
        sdk.SetAUXResponseCallBack(nullptr, nullptr);
        sdk.SetFactoryCallBack(nullptr, nullptr);
        sdk.Cleanup();
    }
    // Moves the virtual clock on in 50 ms steps while real time passes, until `done` holds.
    bool RunUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            sched.advance(50);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// "OK SN@ip:port SN@ip:port ..." -> {SN: ip}
std::map<std::string, std::string> FleetList(testing::Camsim& sim) {
    std::map<std::string, std::string> out;
    std::istringstream in(sim.control("list"));
    std::string word;
    in >> word;
    while (in >> word) {
        const auto at = word.find('@'), colon = word.rfind(':');
        if (at == std::string::npos || colon == std::string::npos) continue;
        out[word.substr(0, at)] = word.substr(at + 1, colon - at - 1);
    }
    return out;
}

TEST(DeviceOnCamsim, DiscoveryListsTheWholeFleetOnce) {
    testing::Camsim sim({"--fleet", "6"}, kProfile);
    ASSERT_TRUE(sim.ready());
    const auto fleet = FleetList(sim);
    ASSERT_EQ(fleet.size(), 6u);
    Station st(sim);
    st.disc.StartSearch();
    ASSERT_TRUE(st.RunUntil([&] { return st.list.rowCount() >= 6; })) << st.list.rowCount();
    // A few more passes: no duplicates appear, every row matches its camera.
    st.RunUntil([] { return false; }, 1000);
    ASSERT_EQ(st.list.rowCount(), 6);
    std::set<std::string> seen;
    for (const auto& row : st.list.rows()) {
        ASSERT_TRUE(fleet.count(row.serial)) << row.serial;
        EXPECT_EQ(row.ip, fleet.at(row.serial)) << row.serial;
        EXPECT_TRUE(seen.insert(row.serial).second) << row.serial;
        auto d = st.table.FindBySerial(row.serial);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->model, "T31");
        EXPECT_GT(d->loginPort, 0);
    }
}

TEST(DeviceOnCamsim, LoginCapabilitiesAndCommandsChangeTheCamera) {
    testing::Camsim sim({"--fleet", "2"}, kProfile);
    ASSERT_TRUE(sim.ready());
    Station st(sim);
    std::vector<std::string> order;
    st.relay.SetStatusHandler(status_event::kLoginAccepted,
                              [&](CDeviceBase&, const StatusEvent&) { order.push_back("login"); });
    std::string capabilities;
    st.relay.SetAuxHandler(request::kCapabilities, [&](CDeviceBase&, int, std::string_view text) {
        order.push_back("caps");
        capabilities = std::string(text);
    });
    std::vector<int> answers;
    for (int code : {1104, 1107, 335})
        ASSERT_TRUE(st.relay.SetAuxHandler(code, [&](CDeviceBase&, int c, std::string_view) { answers.push_back(c); }));
    // Light and two-lens answers are not routed anywhere by the station.
    for (int code : {1101, 1057})
        EXPECT_FALSE(st.relay.SetAuxHandler(code, [&](CDeviceBase&, int c, std::string_view) { answers.push_back(c); }));

    st.disc.StartSearch();
    ASSERT_TRUE(st.RunUntil([&] { return st.list.rowCount() >= 2; }));
    const std::string serial = st.list.rows()[0].serial;
    auto device = st.table.FindBySerial(serial);
    ASSERT_TRUE(device);
    // Manual mode: the selected row's device logs in and becomes the current device.
    ASSERT_EQ(device->Login(), 0);
    EXPECT_GT(device->handle, 0);
    st.host.current = device;
    ASSERT_TRUE(st.RunUntil([&] { return device->loggedIn == 1 && !capabilities.empty(); }));
    EXPECT_EQ(order.front(), "login");
    CapabilityFlags want;
    want.ptz_control = want.mobile_net = want.storage_support = want.alarm_led = 1;
    EXPECT_EQ(device->caps, want) << capabilities;

    const std::string other = st.list.rows()[1].serial;
    const std::string otherLight = sim.get(other, "light1");
    const std::string otherStep = sim.get(other, "ptz_level_step");
    ASSERT_NE(otherLight, "<error>");
    ASSERT_EQ(device->cloudId, "");

    EXPECT_EQ(device->SetLight(static_cast<int>(Light::White), true), 0);
    EXPECT_EQ(device->SetPtzStep(9, 33, 0, 0, 0, 0), 0);
    EXPECT_EQ(device->SystemControl(request::kFlip, request::Flip(true)), 0);
    EXPECT_EQ(device->SetTwoLensWorkMode(1), 0);
    EXPECT_EQ(device->SetAllIoOutputs(true), 0);
    EXPECT_EQ(device->SendP2PConfig(std::string("AC-123")), 0);
    EXPECT_TRUE(sim.waitFor(serial, "light1", "1"));
    EXPECT_TRUE(sim.waitFor(serial, "light1_brightness", "100"));
    EXPECT_TRUE(sim.waitFor(serial, "ptz_level_step", "33"));
    EXPECT_TRUE(sim.waitFor(serial, "ptz_vert_step", "9"));
    EXPECT_TRUE(sim.waitFor(serial, "flip", "3"));
    EXPECT_TRUE(sim.waitFor(serial, "two_lens_mode", "1"));
    EXPECT_TRUE(sim.waitFor(serial, "io_writes", "4"));
    EXPECT_TRUE(sim.waitFor(serial, "io3", "1"));
    EXPECT_TRUE(sim.waitFor(serial, "p2p_authcode", "AC-123"));
    // Each answer comes back through the relay to the current device.
    EXPECT_TRUE(st.RunUntil([&] { return answers.size() >= 3; }));
    st.RunUntil([] { return false; }, 300);
    EXPECT_EQ(answers.size(), 3u);
    std::multiset<int> got(answers.begin(), answers.end());
    for (int code : {1104, 1107, 335}) EXPECT_EQ(got.count(code), 1u) << code;

    // The other camera was not touched.
    EXPECT_EQ(sim.get(other, "light1"), otherLight);
    EXPECT_EQ(sim.get(other, "ptz_level_step"), otherStep);

    // With the P2P configuration written the camera obtains a cloud ID; the search keeps
    // running, so it reaches the list row and the table device through later passes.
    ASSERT_TRUE(st.RunUntil([&] { return !st.list.rows()[0].cloudId.empty(); }));
    EXPECT_EQ(st.list.rows()[0].cloudId, sim.get(serial, "cloud_id"));
    EXPECT_EQ(device->cloudId, sim.get(serial, "cloud_id"));
    EXPECT_TRUE(st.list.rows()[1].cloudId.empty());
}

TEST(DeviceOnCamsim, WrongPasswordIsReportedAndNeverConfirmed) {
    testing::Camsim sim({"--fleet", "1"}, kProfile);
    ASSERT_TRUE(sim.ready());
    Station st(sim);
    st.accounts.Set({"admin", "not-the-password"});
    int wrong = 0;
    st.relay.SetStatusHandler(status_event::kWrongAccount, [&](CDeviceBase&, const StatusEvent&) { ++wrong; });
    st.disc.StartSearch();
    ASSERT_TRUE(st.RunUntil([&] { return st.list.rowCount() >= 1; }));
    auto device = st.table.At(0);
    ASSERT_EQ(device->password, "not-the-password");
    ASSERT_EQ(device->Login(), 0);  // a handle at once; the verdict follows as an event
    st.host.current = device;
    ASSERT_TRUE(st.RunUntil([&] { return wrong > 0; }));
    EXPECT_EQ(device->loggedIn, 0);
    EXPECT_EQ(device->StartMicTest(), -1);  // nothing is sent before a confirmed login
}

}  // namespace
}  // namespace velmora
