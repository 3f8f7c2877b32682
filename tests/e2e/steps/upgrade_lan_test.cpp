// An auto-video run on a simulated LAN: the camera carries an older firmware than the
// template's; the headless station upgrades it from the workspace's image, finds it again after
// its reboot and verifies the new version. Nothing leaves the namespaces the test built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "camsim_fixture.h"
#include "headless_run.h"
#include "lan_fixture.h"
#include "run_command.h"
#include "run/test_config.h"

namespace velmora {
namespace {

using testing::kLanDiscoveryPort;
using testing::Lan;

TEST(UpgradeOnLan, AutoVideoRunUpgradesAndVerifiesTheNewVersion) {
    Lan lan("vupg", "--cameras 1 --station 10.0.0.8/24 --camera 10.0.0.101/24");
    if (!lan.up()) GTEST_SKIP() << "needs root and network namespaces";
    auto cam = testing::StartLanCamera(
        lan, "cam1",
        "serial = UPG-CAM1\ndevice_type = NVS-IPCAM-X1\nfirmware = IPC-X1 V1.0.3 build 2025-01-02 10:00:00\n"
        "password = admin123\ncapabilities = storage_support\nip = 10.0.0.101\nnetmask = 255.255.255.0\n"
        "gateway = 10.0.0.1\nreboot_ms = 1500\n");
    ASSERT_TRUE(cam && cam->ready());

    // The workspace: a template that asks for V1.0.4 of model X1 and the image it names.
    const std::string ws = cam->dir() + "/ws";
    std::filesystem::create_directories(ws + "/Data/TestForm");
    std::filesystem::create_directories(ws + "/Data/Firmware");
    TestConfigModel cfg;
    cfg.setTemplateDir(ws + "/Data/TestForm/");
    cfg.name = "Upgrade";
    cfg.uploadServer = 0;
    cfg.enableAutoPrint = 0;
    cfg.testTfCard = 0;
    cfg.enableFirmwareVerCheck = 1;
    cfg.firmware_model = "X1";
    cfg.firmware_version = "V1.0.4";
    cfg.firmware_data = "202506010800";
    cfg.firmware_name = "x1-104";
    ASSERT_TRUE(cfg.Save());
    std::ofstream(ws + "/Data/config.ini") << "[Config]\r\ntestFormName=Upgrade\r\nuser=admin\r\npass=admin123\r\n";
    const std::string version = "IPC-X1 V1.0.4 build 2025-06-01 08:00:00";
    const auto made = testing::RunCommand(std::string(VELMORA_BINARY_DIR "/bin/camsim --make-image ") + ws +
                                          "/Data/Firmware/x1-104.bin --version '" + version + "'");
    ASSERT_EQ(made.exit_code, 0) << made.out;

    // The station in its namespace; inside it a limited broadcast stays on the simulated link.
    const testing::HeadlessRun run = testing::RunHeadless(
        "ip netns exec " + lan.Namespace("station") +
            " env LC_ALL=zh_CN.UTF-8 VELMORA_NETSDK_SEARCH_TARGETS=255.255.255.255 VELMORA_NETSDK_DISCOVERY_PORT=" +
            std::to_string(kLanDiscoveryPort) + " timeout 120 " VELMORA_BINARY_DIR
            "/bin/velmora --headless --workspace " + ws + " --auto-video --json --exit-after 30",
        ws + ".stderr");
    EXPECT_TRUE(run.Has("plain", "固件版本检查", "版本不匹配，开始升级固件")) << run.All();
    EXPECT_TRUE(run.Has("pass", "固件版本检查", "正在升级，请不要断电"));
    EXPECT_TRUE(run.Has("plain", "固件版本检查", "固件上传成功设备正在重启，请不要断电"));
    EXPECT_TRUE(run.Has("pass", "固件版本检查", "测试通过")) << run.All();
    EXPECT_TRUE(run.Has("box", "firmware", version));
    EXPECT_TRUE(run.Has("pass", "", "当前设备测试结束，请进行手动测试或开始下一台测试")) << run.All();
    // The record judges the run: passed, its firmware judged again after the upgrade. The camera
    // may reboot before its first picture: a video timeout is the only failure allowed, and it
    // is not counted.
    const std::optional<RunRecord> record = run.Verdict();
    ASSERT_TRUE(record) << run.All();
    EXPECT_EQ(record->outcome, Outcome::Pass) << run.All();
    EXPECT_TRUE(record->countedFailures.empty()) << run.All();
    for (const FailureRef& f : record->uncountedFailures) EXPECT_EQ(f.phase, "video") << f.text;
    EXPECT_EQ(record->firmwareAfter, version);
    const Measurement* checked = nullptr;
    for (const PhaseRecord& p : record->phases)
        for (const Measurement& m : p.measurements)
            if (m.name == "firmware.version") checked = &m;
    ASSERT_NE(checked, nullptr) << run.All();
    EXPECT_EQ(checked->value.text, version);
    EXPECT_EQ(checked->outcome, Outcome::Pass);
    EXPECT_EQ(cam->get("UPG-CAM1", "firmware"), version);
}

}  // namespace
}  // namespace velmora
