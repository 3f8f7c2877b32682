// The headless station's device list against a camsim fleet on loopback: every camera is
// printed as a row "IP SN CloudID" within a few seconds of the start.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "camsim_fixture.h"

namespace velmora {
namespace {

TEST(HeadlessDeviceList, PrintsEveryCameraOfTheFleet) {
    testing::Camsim sim({"--fleet", "3"}, "serial = HLCAM\ndevice_type = NVS-IPCAM-T31\n");
    ASSERT_TRUE(sim.ready());
    std::map<std::string, std::string> fleet;  // serial -> ip
    {
        std::istringstream in(sim.control("list"));
        std::string w;
        in >> w;
        while (in >> w) fleet[w.substr(0, w.find('@'))] = w.substr(w.find('@') + 1, w.rfind(':') - w.find('@') - 1);
    }
    ASSERT_EQ(fleet.size(), 3u);

    const std::string ws = sim.dir() + "/workspace";
    std::filesystem::create_directories(ws);
    const std::string cmd = "VELMORA_NETSDK_DISCOVERY_PORT=" + std::to_string(sim.discoveryPort()) +
                            " VELMORA_NETSDK_SEARCH_TARGETS=127.255.255.255 " VELMORA_BINARY_DIR
                            "/bin/velmora --headless --workspace " + ws + " --exit-after 4 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << out;

    std::istringstream lines(out);
    std::string line;
    std::map<std::string, std::string> listed;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string ip, sn, cloud, extra;
        if (!(f >> ip >> sn >> cloud) || (f >> extra)) continue;
        if (fleet.count(sn)) listed[sn] = ip;
    }
    EXPECT_EQ(listed, fleet) << out;
}

}  // namespace
}  // namespace velmora
