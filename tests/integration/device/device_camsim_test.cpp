// Device access over the real SDK library against a camsim fleet on loopback: discovery lists
// the fleet, a listed camera logs in, its capability set arrives as answer 1020 through the
// event relay, and commands change the camera's state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "camsim_fixture.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "device/net_sdk.h"
#include "support/recording_host.h"
#include "device/request_texts.h"
#include "sdk_station.h"
#include "app/virtual_scheduler.h"

namespace velmora {
namespace {

constexpr const char* kProfile =
    "serial = VMCAM\n"
    "device_type = NVS-IPCAM-T31\n"
    "password = 907382\n"
    "capabilities = ptz_control,mobile_net,storage_support,alarm_led\n"
    "cloud_id_delay_ms = 300\n";

// What the sequencer's handlers do with a login event and a capability set, for tests that run
// device access without a sequencer.
void MarkLoginsAndCapabilities(EventRelay& relay) {
    relay.SetStatusHandler(status_event::kLoginAccepted, [](CDeviceBase& d, const StatusEvent& e) {
        if (e.handle == d.handle && d.loggedIn == 0) d.loggedIn = 1;
    });
    relay.SetAuxHandler(request::kCapabilities,
                        [](CDeviceBase& d, int, std::string_view text) { d.SetCapabilities(text); });
}

// The station side on loopback, logins and capability sets marked as the sequencer would.
struct Station : testing::SdkStation<testing::ScriptedNet> {
    explicit Station(const testing::Camsim& sim)
        : SdkStation([&](NetSdk&) { testing::InitSdkFor(sim); }) {  // environment, then Init
        MarkLoginsAndCapabilities(relay);
        net.localIp = "127.0.0.1";
    }
};

// An authorisation code in the factory server's form "VMA1:<sn>:<cloudId>:<check>", the check
// being the FNV-1a-32 of everything before the last ':' as eight hex digits.
std::string AuthCode(const std::string& serial, const std::string& cloud_id) {
    const std::string body = "VMA1:" + serial + ":" + cloud_id;
    uint32_t h = 2166136261u;
    for (unsigned char c : body) {
        h ^= c;
        h *= 16777619u;
    }
    char check[9];
    std::snprintf(check, sizeof check, "%08x", h);
    return body + ":" + check;
}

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
    st.relay.SetStatusHandler(status_event::kLoginAccepted, [&](CDeviceBase& d, const StatusEvent& e) {
        if (e.handle == d.handle && d.loggedIn == 0) d.loggedIn = 1;
        order.push_back("login");
    });
    std::string capabilities;
    st.relay.SetAuxHandler(request::kCapabilities, [&](CDeviceBase& d, int, std::string_view text) {
        d.SetCapabilities(text);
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
    const std::string authcode = AuthCode(serial, "CLOUD77");
    EXPECT_EQ(device->SendP2PConfig(authcode), 0);
    EXPECT_TRUE(sim.waitFor(serial, "light1", "1"));
    EXPECT_TRUE(sim.waitFor(serial, "light1_brightness", "100"));
    EXPECT_TRUE(sim.waitFor(serial, "ptz_level_step", "33"));
    EXPECT_TRUE(sim.waitFor(serial, "ptz_vert_step", "9"));
    EXPECT_TRUE(sim.waitFor(serial, "flip", "3"));
    EXPECT_TRUE(sim.waitFor(serial, "two_lens_mode", "1"));
    EXPECT_TRUE(sim.waitFor(serial, "io_writes", "4"));
    EXPECT_TRUE(sim.waitFor(serial, "io3", "1"));
    EXPECT_TRUE(sim.waitFor(serial, "p2p_authcode", authcode));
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
    EXPECT_EQ(st.list.rows()[0].cloudId, "CLOUD77");
    EXPECT_EQ(sim.get(serial, "cloud_id"), "CLOUD77");
    EXPECT_EQ(device->cloudId, "CLOUD77");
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

// A refresh during a manual test clears the table: every session ends at the camera, and the
// current device stays a valid object, marked logged out.
TEST(DeviceOnCamsim, RefreshEndsEverySessionAndKeepsTheCurrentDeviceValid) {
    testing::Camsim sim({"--fleet", "2"}, kProfile);
    ASSERT_TRUE(sim.ready());
    Station st(sim);
    st.disc.StartSearch();
    ASSERT_TRUE(st.RunUntil([&] { return st.list.rowCount() >= 2; }));
    auto a = st.table.At(0);
    auto b = st.table.At(1);
    ASSERT_EQ(a->Login(), 0);
    ASSERT_EQ(b->Login(), 0);
    st.host.current = a;
    auto connections = [&](const std::string& sn, const std::string& want) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            if (sim.control("connections " + sn) == "OK " + want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    };
    EXPECT_TRUE(connections(a->serial, "1"));
    EXPECT_TRUE(connections(b->serial, "1"));
    ASSERT_TRUE(st.RunUntil([&] { return a->loggedIn == 1; }));

    st.disc.Refresh();
    EXPECT_TRUE(connections(a->serial, "0"));
    EXPECT_TRUE(connections(b->serial, "0"));
    EXPECT_EQ(st.table.size(), 0u);
    EXPECT_EQ(st.host.current->serial, a->serial);  // still a whole object
    EXPECT_EQ(st.host.current->handle, 0);
    EXPECT_EQ(st.host.current->loggedIn, 0);
    // The refreshed search lists both cameras again, as new table devices.
    ASSERT_TRUE(st.RunUntil([&] { return st.list.rowCount() >= 2; }));
    EXPECT_NE(st.table.FindBySerial(a->serial), st.host.current);
}

}  // namespace
}  // namespace velmora
