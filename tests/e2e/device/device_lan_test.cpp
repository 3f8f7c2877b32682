// Device access on a simulated LAN (scripts/lan): the station runs in its own namespace and
// finds cameras by real broadcast, probes addresses with real ICMP echoes, moves a camera of
// another subnet into its /24 and logs it in. Nothing leaves the namespaces the test built.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "camsim_fixture.h"
#include "discovery.h"
#include "event_relay.h"
#include "net_sdk.h"
#include "recording_host.h"
#include "system_station_net.h"
#include "virtual_scheduler.h"

namespace velmora {
namespace {

constexpr int kDiscoveryPort = 18091;

int Run(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Builds the LAN, switches this thread between its namespaces, and tears it all down.
class Lan {
public:
    Lan(const std::string& args) : name_("vdev" + std::to_string(::getpid() % 100000)) {
        if (::geteuid() != 0) return;
        Run(Script() + " down --name " + name_ + " >/dev/null 2>&1");
        up_ = Run(Script() + " up --name " + name_ + " " + args + " >/dev/null") == 0;
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    }
    ~Lan() {
        Enter("");
        if (home_ >= 0) ::close(home_);
        if (up_) Run(Script() + " down --name " + name_);
    }
    bool up() const { return up_ && home_ >= 0; }
    // Moves the calling thread into host `host` (station, cam1, ...); "" goes home. Threads
    // and processes started afterwards from this thread live there too.
    bool Enter(const std::string& host) {
        if (host.empty()) return home_ >= 0 && ::setns(home_, CLONE_NEWNET) == 0;
        const int fd = ::open(("/var/run/netns/" + name_ + "-" + host).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        return ok;
    }
    int Exec(const std::string& host, const std::string& cmd) {
        return Run(Script() + " exec " + host + " --name " + name_ + " " + cmd);
    }

private:
    static std::string Script() { return VELMORA_SOURCE_DIR "/scripts/lan"; }
    std::string name_;
    bool up_ = false;
    int home_ = -1;
};

std::string Profile(const std::string& serial, const std::string& ip, const std::string& gateway) {
    return "serial = " + serial +
           "\ndevice_type = NVS-IPCAM-T31\npassword = 907382\n"
           "capabilities = ptz_control,storage_support\n"
           "ip = " + ip + "\nnetmask = 255.255.255.0\ngateway = " + gateway + "\n";
}

std::unique_ptr<testing::Camsim> StartCamera(Lan& lan, const std::string& host, const std::string& profile) {
    if (!lan.Enter(host)) return nullptr;
    auto cam = std::make_unique<testing::Camsim>(
        std::vector<std::string>{"--single", "--interface", "eth0", "--discovery-port",
                                 std::to_string(kDiscoveryPort)},
        profile);
    lan.Enter("");
    return cam;
}

// The station, living in the station namespace from the moment it is built.
struct Station {
    VirtualScheduler sched;
    NetSdk sdk;
    FixedDeviceAccountSource accounts{{"admin", "907382"}};
    NamedLockRegistry locks;
    DeviceTable table{sdk, accounts, locks};
    DeviceListModel list;
    testing::RecordingHost host;
    testing::RecordingView view;
    SystemStationNet net;
    Discovery disc{sdk, sched, table, list, accounts, host, view, net};
    EventRelay relay{sched, [this] { return host.current; }};

    Station() {
        // Inside the namespace a limited broadcast stays on the simulated link.
        ::setenv("VELMORA_NETSDK_SEARCH_TARGETS", "255.255.255.255", 1);
        ::setenv("VELMORA_NETSDK_DISCOVERY_PORT", std::to_string(kDiscoveryPort).c_str(), 1);
        ::setenv("VELMORA_NETSDK_KEEPALIVE_MS", "300", 1);
        sdk.Init();
        relay.Register(sdk);
        // What the sequencer's login handler does; this test runs device access without one.
        relay.SetStatusHandler(status_event::kLoginAccepted, [](CDeviceBase& d, const StatusEvent& e) {
            if (e.handle == d.handle && d.loggedIn == 0) d.loggedIn = 1;
        });
        // The camera's confirmation of an address change continues the automatic pickup.
        relay.SetModifyIpHandler([this](int index, int result) { disc.OnModifyResult(index, result); });
        sched.setTimerHandler([this](int id) { disc.OnTimer(id); });
    }
    ~Station() {
        disc.StopSearch();
        host.current.reset();
        table.ClearDevices();
        sdk.SetStatusEventCallBack(nullptr, nullptr);
        sdk.SetAUXResponseCallBack(nullptr, nullptr);
        sdk.SetFactoryCallBack(nullptr, nullptr);
        sdk.Cleanup();
    }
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

TEST(DeviceOnLan, BroadcastDiscoveryFindsCamerasOfBothSubnets) {
    Lan lan("--cameras 2 --station 10.0.0.8/24 --camera 192.168.1.10/24 --camera 10.0.0.102/24");
    if (!lan.up()) GTEST_SKIP() << "needs root and network namespaces";
    auto cam1 = StartCamera(lan, "cam1", Profile("LAN-CAM1", "192.168.1.10", "192.168.1.1"));
    auto cam2 = StartCamera(lan, "cam2", Profile("LAN-CAM2", "10.0.0.102", "10.0.0.1"));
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
    Lan lan("--cameras 2 --station 10.0.0.8/24 --camera 192.168.1.10/24 --camera 10.0.0.201/24");
    if (!lan.up()) GTEST_SKIP() << "needs root and network namespaces";
    auto cam1 = StartCamera(lan, "cam1", Profile("LAN-CAM1", "192.168.1.10", "192.168.1.1"));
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
