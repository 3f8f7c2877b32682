// The dashboard as a line manager sees it: three real runs of the headless station against
// camsim (a 4G camera whose signal is too weak, the same camera again once it is fixed, a second
// camera that passes), `velmora dashboard` over their store, and headless Chromium reading the
// page: the tiles show what `velmora results summary` says, the Pareto names the failure, a
// run's page shows its measurements. The screenshot stays in test-output/dashboard/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "browser_page.h"
#include "camsim_fixture.h"
#include "headless_run.h"
#include "run/test_config.h"

namespace velmora {
namespace {

using testing::Child;
using testing::Chromium;
using testing::HeadlessRun;
using testing::kChromium;
using testing::ReadAll;
using testing::Tile;

// The 4G template: the camera's mobile signal must be 20 at least.
std::string Workspace(testing::Camsim& sim) {
    const std::string ws = sim.dir() + "/ws";
    std::filesystem::create_directories(ws + "/Data/TestForm");
    TestConfigModel cfg;
    cfg.uploadServer = 0;
    cfg.enableAutoPrint = 0;
    cfg.enableFirmwareVerCheck = 0;
    cfg.testTfCard = 1;
    cfg.devType = 2;
    cfg.g4_signal_floor = 20;
    cfg.setTemplateDir(ws + "/Data/TestForm/");
    cfg.name = "Factory";
    EXPECT_TRUE(cfg.Save());
    std::ofstream(ws + "/Data/config.ini") << "[Config]\r\ntestFormName=Factory\r\nuser=admin\r\npass=admin123\r\n";
    return ws;
}

HeadlessRun TestCamera(testing::Camsim& sim, const std::string& ws, const std::string& serial) {
    return testing::RunHeadless(testing::HeadlessCommand(sim.discoveryPort(), "VELMORA_NETSDK_SEARCH_TARGETS=127.255.255.255",
                                                         "--workspace " + ws + " --test " + serial + " --test-wait 20"),
                                ws + ".stderr");
}

// A figure of `velmora results summary`: the text after its name ("runs              3").
std::string Figure(const std::string& summary, const std::string& name) {
    std::smatch m;
    return std::regex_search(summary, m, std::regex("\n" + name + " +([^\n(]*[^\n( ])")) ? m[1].str() : "<no " + name + ">";
}

TEST(DashboardInBrowser, ThePageShowsTheStoresFiguresFailuresAndRuns) {
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed (scripts/install-deps installs it)";
    testing::Camsim sim({"--fleet", "2"}, R"(serial = DASHCAM
device_type = NVS-IPCAM-P21
firmware = IPC-P21 V3.1.2 build 2025-03-01 09:30:00
password = admin123
capabilities = mobile_net,storage_support
g4_signal = 5
sd1_mounted = 1
sd1_total = 30436
sd1_used = 2048
)");
    ASSERT_TRUE(sim.ready());
    std::istringstream list(sim.control("list"));
    std::vector<std::string> serials;
    std::string w;
    list >> w;
    while (list >> w) serials.push_back(w.substr(0, w.find('@')));
    ASSERT_EQ(serials.size(), 2u);
    const std::string ws = Workspace(sim);

    const HeadlessRun weak = TestCamera(sim, ws, serials[0]);
    ASSERT_EQ(weak.VerdictText(), "FAIL mobile") << weak.All();
    ASSERT_EQ(sim.control("set " + serials[0] + " g4_signal 31"), "OK");
    const HeadlessRun fixed = TestCamera(sim, ws, serials[0]);
    ASSERT_EQ(fixed.VerdictText(), "PASS") << fixed.All();
    ASSERT_EQ(sim.control("set " + serials[1] + " g4_signal 27"), "OK");
    const HeadlessRun other = TestCamera(sim, ws, serials[1]);
    ASSERT_EQ(other.VerdictText(), "PASS") << other.All();
    const std::string record = fixed.Verdict()->recordId;

    const HeadlessRun summary = testing::RunHeadless(
        "env LANG=C " VELMORA_BINARY_DIR "/bin/velmora results summary --workspace " + ws, ws + ".summary.stderr");
    ASSERT_EQ(summary.exitCode, 0) << summary.All();
    const std::string figures = "\n" + summary.Out();

    Child dashboard({VELMORA_BINARY_DIR "/bin/velmora", "dashboard", "--workspace", ws, "--listen", "127.0.0.1:0"},
                    ws + ".dashboard.out");
    const std::string url = testing::DashboardUrl(dashboard, ws + ".dashboard.out");
    ASSERT_FALSE(url.empty()) << ReadAll(ws + ".dashboard.out");

    const std::string dom = Chromium(sim.dir() + "/chromium-1", "--dump-dom", url + "?lang=en&live=0");
    ASSERT_NE(dom.find("tile-runs"), std::string::npos) << dom.substr(0, 2000);
    const struct {
        const char* tile;
        std::string figure;
    } tiles[] = {
        {"tile-runs", Figure(figures, "runs")},
        {"tile-units", Figure(figures, "units")},
        {"tile-passed", Figure(figures, "passed")},
        {"tile-failed", Figure(figures, "failed")},
        {"tile-fpy", Figure(figures, "first-pass yield")},
        {"tile-lpy", Figure(figures, "last-pass yield")},
        {"tile-retests", Figure(figures, "retests")},
    };
    for (const auto& t : tiles) EXPECT_EQ(Tile(dom, t.tile), t.figure) << t.tile << "\n" << figures;
    EXPECT_EQ(Tile(dom, "tile-runs"), "3");
    EXPECT_EQ(Tile(dom, "tile-fpy"), "50.0 %");
    EXPECT_NE(Tile(dom, "tile-cph"), "-");
    // The Pareto names the one failure, with its measurement and the whole share.
    EXPECT_NE(dom.find("<td class=\"phase\">mobile</td><td>mobile.signal (1)</td><td>1</td><td>100.0 %</td>"),
              std::string::npos)
        << dom;
    // The run list, newest first, opens each record.
    const size_t newest = dom.find("data-record=\"" + other.Verdict()->recordId + "\"");
    const size_t oldest = dom.find("data-record=\"" + weak.Verdict()->recordId + "\"");
    EXPECT_NE(newest, std::string::npos);
    EXPECT_LT(newest, oldest);
    EXPECT_EQ(dom.find("class=\"problem\">"), std::string::npos) << "the page says something went wrong";

    const std::string run = Chromium(sim.dir() + "/chromium-2", "--dump-dom", url + "?lang=en&live=0#run=" + record);
    EXPECT_NE(run.find("<td class=\"name\">mobile.signal</td><td class=\"value\">31</td><td class=\"limits\">20 ≤ x</td>"),
              std::string::npos)
        << run;
    EXPECT_NE(run.find("<td class=\"name\">sd1.total_mb</td><td class=\"value\">30436 MB</td>"), std::string::npos) << run;

    const std::string shots = VELMORA_BINARY_DIR "/test-output/dashboard";
    std::filesystem::create_directories(shots);
    std::filesystem::remove(shots + "/dashboard.png");
    Chromium(sim.dir() + "/chromium-3", "--screenshot=" + shots + "/dashboard.png", url + "?lang=en&live=0");
    const std::string png = ReadAll(shots + "/dashboard.png");
    ASSERT_GT(png.size(), 20000u) << "no screenshot in " << shots;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::printf("the page's screenshot: %s/dashboard.png\n", shots.c_str());
}

}  // namespace
}  // namespace velmora
