// Device access on a simulated LAN (scripts/lan): the station runs in its own namespace and
// finds cameras by real broadcast, probes addresses with real ICMP echoes, moves a camera of
// another subnet into its /24 and logs it in. Nothing leaves the namespaces the test built.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "camsim_fixture.h"
#include "lan_fixture.h"
#include "sdk_station.h"
#include "device/system_station_net.h"

namespace velmora {
namespace {

using testing::kLanDiscoveryPort;
using testing::Lan;

std::string Profile(const std::string& serial, const std::string& ip, const std::string& gateway) {
    return "serial = " + serial +
           "\ndevice_type = NVS-IPCAM-T31\npassword = 907382\n"
           "capabilities = ptz_control,storage_support\n"
           "ip = " + ip + "\nnetmask = 255.255.255.0\ngateway = " + gateway + "\n";
}

// The station, living in the station namespace from the moment it is built.
struct Station : testing::SdkStation<SystemStationNet> {
    Station()
        : SdkStation([](NetSdk& sdk) {
              // Inside the namespace a limited broadcast stays on the simulated link.
              ::setenv("VELMORA_NETSDK_SEARCH_TARGETS", "255.255.255.255", 1);
              ::setenv("VELMORA_NETSDK_DISCOVERY_PORT", std::to_string(kLanDiscoveryPort).c_str(), 1);
              ::setenv("VELMORA_NETSDK_KEEPALIVE_MS", "300", 1);
              sdk.Init();
          }) {
        // What the sequencer's login handler does; this test runs device access without one.
        relay.SetStatusHandler(status_event::kLoginAccepted, [](CDeviceBase& d, const StatusEvent& e) {
            if (e.handle == d.handle && d.loggedIn == 0) d.loggedIn = 1;
        });
        // The camera's confirmation of an address change continues the automatic pickup.
        relay.SetModifyIpHandler([this](int index, int result) { disc.OnModifyResult(index, result); });
    }
};

TEST(DeviceOnLan, BroadcastDiscoveryFindsCamerasOfBothSubnets) {
    Lan lan("vdev", "--cameras 2 --station 10.0.0.8/24 --camera 192.168.1.10/24 --camera 10.0.0.102/24");
    if (!lan.up()) GTEST_SKIP() << "needs root and network namespaces";
    auto cam1 = testing::StartLanCamera(lan, "cam1", Profile("LAN-CAM1", "192.168.1.10", "192.168.1.1"));
    auto cam2 = testing::StartLanCamera(lan, "cam2", Profile("LAN-CAM2", "10.0.0.102", "10.0.0.1"));
    ASSERT_TRUE(cam1 && cam1->ready());
    ASSERT_TRUE(cam2 && cam2->ready());

    ASSERT_TRUE(lan.Enter("station"));
    {
        Station st;
        EXPECT_EQ(st.net.LocalIPv4(), "10.0.0.8");
        st.disc.StartSearch();
        ASSERT_TRUE(st.RunUntil([&] { return st.list.rowCount() >= 2; })) << st.list.rowCount();
        std::map<std::string, std::string> rows;
        for (const auto& r : st.list.rows()) rows[r.serial] = r.ip;
        EXPECT_EQ(rows, (std::map<std::string, std::string>{{"LAN-CAM1", "192.168.1.10"},
                                                             {"LAN-CAM2", "10.0.0.102"}}));
        // Unplugging takes the camera off the link: the echo probe stops answering.
        EXPECT_EQ(st.net.PingHost("10.0.0.102"), 1);
        ASSERT_EQ(lan.Exec("br", "ip link set pc2 down"), 0);
        EXPECT_EQ(st.net.PingHost("10.0.0.102"), 0);
    }
    lan.Enter("");
}

TEST(DeviceOnLan, AutoVideoMovesCameraIntoStationSubnetAndLogsIn) {
    // cam2 is a plain host holding .201, so the probe must skip it and choose .202.
    Lan lan("vdev", "--cameras 2 --station 10.0.0.8/24 --camera 192.168.1.10/24 --camera 10.0.0.201/24");
    if (!lan.up()) GTEST_SKIP() << "needs root and network namespaces";
    auto cam1 = testing::StartLanCamera(lan, "cam1", Profile("LAN-CAM1", "192.168.1.10", "192.168.1.1"));
    ASSERT_TRUE(cam1 && cam1->ready());

    ASSERT_TRUE(lan.Enter("station"));
    {
        Station st;
        st.host.autoVideo = true;
        st.host.running = true;
        st.disc.StartSearch();
        ASSERT_TRUE(st.RunUntil([&] { return st.host.current && st.host.current->loggedIn == 1; }, 30000));
        EXPECT_EQ(st.host.current->serial, "LAN-CAM1");
        EXPECT_EQ(st.host.current->ip, "10.0.0.202");
        EXPECT_EQ(cam1->get("LAN-CAM1", "ip"), "10.0.0.202");
        EXPECT_EQ(cam1->get("LAN-CAM1", "gateway"), "10.0.0.1");
        EXPECT_EQ(cam1->get("LAN-CAM1", "netmask"), "255.255.255.0");
        EXPECT_EQ(st.net.PingHost("10.0.0.202"), 1);  // the camera now answers in our /24
        const std::vector<testing::InfoLine> want = {
            {"搜索到设备", "IP:192.168.1.10 SN:LAN-CAM1", InfoKind::Plain},
            {"修改IP:", "目标IP:10.0.0.202", InfoKind::Plain},
            {"IP:", "10.0.0.202", InfoKind::Plain},
            {"序列号:", "LAN-CAM1", InfoKind::Plain},
        };
        EXPECT_EQ(st.view.lines, want);
        // Later passes treat the camera as the current device: no second change or login.
        st.RunUntil([] { return false; }, 1500);
        EXPECT_EQ(st.view.lines.size(), want.size());
    }
    lan.Enter("");
}

}  // namespace
}  // namespace velmora
