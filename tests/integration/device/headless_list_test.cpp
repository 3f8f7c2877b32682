// The headless station's device list against a camsim fleet on loopback: every camera is
// printed as a row "IP SN CloudID" within a few seconds of the start.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "camsim_fixture.h"

namespace velmora {
namespace {

// The fleet's serial numbers and addresses, as camsim lists them.
std::map<std::string, std::string> Fleet(testing::Camsim& sim) {
    std::map<std::string, std::string> fleet;  // serial -> ip
    std::istringstream in(sim.control("list"));
    std::string w;
    in >> w;
    while (in >> w) fleet[w.substr(0, w.find('@'))] = w.substr(w.find('@') + 1, w.rfind(':') - w.find('@') - 1);
    return fleet;
}

// Runs the headless station for a few seconds and returns the cameras it listed.
std::map<std::string, std::string> Listed(testing::Camsim& sim, const std::string& ws, const std::string& env,
                                          std::string* out_text = nullptr) {
    const std::string cmd = "env -u VELMORA_NETSDK_SEARCH_TARGETS VELMORA_NETSDK_DISCOVERY_PORT=" +
                            std::to_string(sim.discoveryPort()) + " " + env + " " VELMORA_BINARY_DIR
                            "/bin/velmora --headless --workspace " + ws + " --exit-after 4 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << out;
    if (out_text) *out_text = out;

    const std::map<std::string, std::string> fleet = Fleet(sim);
    std::istringstream lines(out);
    std::string line;
    std::map<std::string, std::string> listed;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string ip, sn, cloud, extra;
        if (!(f >> ip >> sn >> cloud) || (f >> extra)) continue;
        if (fleet.count(sn)) listed[sn] = ip;
    }
    return listed;
}

TEST(HeadlessDeviceList, PrintsEveryCameraOfTheFleet) {
    testing::Camsim sim({"--fleet", "3"}, "serial = HLCAM\ndevice_type = NVS-IPCAM-T31\n");
    ASSERT_TRUE(sim.ready());
    const std::map<std::string, std::string> fleet = Fleet(sim);
    ASSERT_EQ(fleet.size(), 3u);

    const std::string ws = sim.dir() + "/workspace";
    std::filesystem::create_directories(ws);
    // A fresh workspace searches where the factory deployment value says: loopback.
    std::string out;
    EXPECT_EQ(Listed(sim, ws, "", &out), fleet) << out;
}

TEST(HeadlessDeviceList, TheSearchGoesWhereTheDeploymentSaysUnlessTheEnvironmentOverrides) {
    testing::Camsim sim({"--fleet", "2"}, "serial = DPCAM\ndevice_type = NVS-IPCAM-T31\n");
    ASSERT_TRUE(sim.ready());
    const std::map<std::string, std::string> fleet = Fleet(sim);
    ASSERT_EQ(fleet.size(), 2u);
    const std::string ws = sim.dir() + "/workspace";
    std::filesystem::create_directories(ws + "/Data");
    // 127.0.0.1 is this computer, where no camera listens.
    std::ofstream(ws + "/Data/deploy.ini") << "[Deploy]\r\nSearchTargets=127.0.0.1\r\n";

    std::string out;
    EXPECT_TRUE(Listed(sim, ws, "", &out).empty()) << out;
    EXPECT_EQ(Listed(sim, ws, "VELMORA_NETSDK_SEARCH_TARGETS=127.255.255.255", &out), fleet) << out;
}

}  // namespace
}  // namespace velmora
