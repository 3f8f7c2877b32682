// An auto-video run on a simulated LAN: the camera carries an older firmware than the
// template's; the headless station upgrades it from the workspace's image, finds it again after
// its reboot and verifies the new version. Nothing leaves the namespaces the test built.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "camsim_fixture.h"
#include "run_command.h"
#include "test_config.h"

namespace velmora {
namespace {

constexpr int kDiscoveryPort = 18091;

int Sh(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class Lan {
public:
    explicit Lan(const std::string& args) : name_("vupg" + std::to_string(::getpid() % 100000)) {
        if (::geteuid() != 0) return;
        Sh(Script() + " down --name " + name_ + " >/dev/null 2>&1");
        up_ = Sh(Script() + " up --name " + name_ + " " + args + " >/dev/null") == 0;
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    }
    ~Lan() {
        Enter("");
        if (home_ >= 0) ::close(home_);
        if (up_) Sh(Script() + " down --name " + name_);
    }
    bool up() const { return up_ && home_ >= 0; }
    bool Enter(const std::string& host) {
        if (host.empty()) return home_ >= 0 && ::setns(home_, CLONE_NEWNET) == 0;
        const int fd = ::open(("/var/run/netns/" + name_ + "-" + host).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        return ok;
    }
    std::string Namespace(const std::string& host) const { return name_ + "-" + host; }

private:
    static std::string Script() { return VELMORA_SOURCE_DIR "/scripts/lan"; }
    std::string name_;
    bool up_ = false;
    int home_ = -1;
};

TEST(UpgradeOnLan, AutoVideoRunUpgradesAndVerifiesTheNewVersion) {
    Lan lan("--cameras 1 --station 10.0.0.8/24 --camera 10.0.0.101/24");
    if (!lan.up()) GTEST_SKIP() << "needs root and network namespaces";
    ASSERT_TRUE(lan.Enter("cam1"));
    auto cam = std::make_unique<testing::Camsim>(
        std::vector<std::string>{"--single", "--interface", "eth0", "--discovery-port", std::to_string(kDiscoveryPort)},
        "serial = UPG-CAM1\ndevice_type = NVS-IPCAM-X1\nfirmware = IPC-X1 V1.0.3 build 2025-01-02 10:00:00\n"
        "password = admin123\ncapabilities = storage_support\nip = 10.0.0.101\nnetmask = 255.255.255.0\n"
        "gateway = 10.0.0.1\nreboot_ms = 1500\n");
    lan.Enter("");
    ASSERT_TRUE(cam->ready());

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
    const auto run = testing::RunCommand(
        "ip netns exec " + lan.Namespace("station") +
        " env LC_ALL=zh_CN.UTF-8 VELMORA_NETSDK_SEARCH_TARGETS=255.255.255.255 VELMORA_NETSDK_DISCOVERY_PORT=" +
        std::to_string(kDiscoveryPort) + " timeout 120 " VELMORA_BINARY_DIR "/bin/velmora --headless --workspace " +
        ws + " --auto-video --json --exit-after 30");
    std::vector<std::array<std::string, 3>> lines;
    std::istringstream in(run.out);
    Json::CharReaderBuilder b;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '{') continue;
        Json::Value v;
        std::string err;
        std::istringstream ls(line);
        if (Json::parseFromStream(b, ls, &v, &err))
            lines.push_back({v["kind"].asString(), v["title"].asString(), v["text"].asString()});
    }
    auto has = [&](const std::string& k, const std::string& t, const std::string& x) {
        for (const auto& l : lines)
            if (l[0] == k && l[1] == t && l[2] == x) return true;
        return false;
    };
    EXPECT_TRUE(has("plain", "固件版本检查", "版本不匹配，开始升级固件")) << run.out;
    EXPECT_TRUE(has("pass", "固件版本检查", "正在升级，请不要断电"));
    EXPECT_TRUE(has("plain", "固件版本检查", "固件上传成功设备正在重启，请不要断电"));
    EXPECT_TRUE(has("pass", "固件版本检查", "测试通过")) << run.out;
    EXPECT_TRUE(has("box", "firmware", version));
    EXPECT_TRUE(has("pass", "", "当前设备测试结束，请进行手动测试或开始下一台测试")) << run.out;
    // The camera may reboot before its first picture: a video timeout is the only fail line
    // allowed, and it is not counted.
    for (const auto& l : lines) {
        if (l[1] != "视频测试") {
            EXPECT_NE(l[0], "fail") << l[1] << ": " << l[2];
        }
    }
    EXPECT_EQ(cam->get("UPG-CAM1", "firmware"), version);
}

}  // namespace
}  // namespace velmora
