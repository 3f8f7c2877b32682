// `velmora --headless --auto-video` on a simulated LAN: a camera is plugged in and tested to the
// end line, unplugged (link down) and released, and the next camera plugged in is tested too.
// Real broadcast discovery, echo probes and live video; nothing leaves the test's namespaces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim_fixture.h"
#include "lan_fixture.h"

namespace velmora {
namespace {

using testing::kLanDiscoveryPort;
using testing::Lan;

const std::string kEndLine = "当前设备测试结束，请进行手动测试或开始下一台测试";

std::unique_ptr<testing::Camsim> StartCamera(Lan& lan, const std::string& host, const std::string& serial,
                                             const std::string& ip) {
    return testing::StartLanCamera(
        lan, host,
        "serial = " + serial + "\ndevice_type = NVS-IPCAM-T31\npassword = 907382\ncloud_id = CLOUD-" + serial +
            "\ncapabilities = storage_support\nvideo_size = 320x240\nip = " + ip +
            "\nnetmask = 255.255.255.0\ngateway = 10.0.0.1\n");
}

// The station program, started from a thread inside the station namespace; its JSON lines are
// read as they come.
class StationProcess {
public:
    StationProcess(const std::string& workspace) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::setenv("VELMORA_NETSDK_SEARCH_TARGETS", "255.255.255.255", 1);
            ::setenv("VELMORA_NETSDK_DISCOVERY_PORT", std::to_string(kLanDiscoveryPort).c_str(), 1);
            ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
            ::execl(VELMORA_BINARY_DIR "/bin/velmora", "velmora", "--headless", "--auto-video", "--json",
                    "--workspace", workspace.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~StationProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    bool started() const { return pid_ > 0 && fd_ >= 0; }

    // Reads lines until one contains every part, or the time runs out.
    bool WaitFor(const std::vector<std::string>& parts, int timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (size_t seen = 0;;) {
            for (; seen < lines.size(); ++seen) {
                bool all = true;
                for (const auto& p : parts) all = all && lines[seen].find(p) != std::string::npos;
                if (all) {
                    ++seen;
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200))) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            partial_.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
                lines.push_back(partial_.substr(0, nl));
                partial_.erase(0, nl + 1);
            }
        }
    }
    // SIGTERM, then the exit code (-1 when it does not end within `timeout_ms`).
    int Terminate(int timeout_ms) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string All() const {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
    std::vector<std::string> lines;

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string partial_;
};

TEST(AutoVideoOnLan, CamerasPluggedOneAfterAnotherAreEachTestedAndReleased) {
    Lan lan("vseq", "--cameras 2 --station 10.0.0.8/24 --camera 10.0.0.101/24 --camera 10.0.0.102/24");
    if (!lan.up()) GTEST_SKIP() << "needs root and network namespaces";
    const std::string ws = std::filesystem::temp_directory_path().string() + "/velmora-autovideo-" + std::to_string(::getpid());
    std::filesystem::remove_all(ws);
    auto cam1 = StartCamera(lan, "cam1", "AV-CAM1", "10.0.0.101");
    ASSERT_TRUE(cam1 && cam1->ready());

    ASSERT_TRUE(lan.Enter("station"));
    StationProcess station(ws);
    lan.Enter("");
    ASSERT_TRUE(station.started());

    // The first camera: found, logged in, video, phases, end line.
    EXPECT_TRUE(station.WaitFor({"\"序列号:\"", "AV-CAM1"}, 30000)) << station.All();
    EXPECT_TRUE(station.WaitFor({"\"视频测试\"", "测试通过", "AV-CAM1"}, 30000)) << station.All();
    ASSERT_TRUE(station.WaitFor({kEndLine, "AV-CAM1"}, 30000)) << station.All();

    // Unplugged: the offline watch releases it and discovery starts again. The second camera is
    // taken only once no device is current, so its pickup line shows the release happened.
    ASSERT_EQ(lan.Unplug(1), 0);
    auto cam2 = StartCamera(lan, "cam2", "AV-CAM2", "10.0.0.102");
    ASSERT_TRUE(cam2 && cam2->ready());
    EXPECT_TRUE(station.WaitFor({"搜索到设备", "SN:AV-CAM2"}, 30000)) << station.All();
    EXPECT_TRUE(station.WaitFor({"\"视频测试\"", "测试通过", "AV-CAM2"}, 30000)) << station.All();
    EXPECT_TRUE(station.WaitFor({kEndLine, "AV-CAM2"}, 30000)) << station.All();

    // SIGTERM stops the run as the button would and the settings are written.
    EXPECT_EQ(station.Terminate(20000), 0) << station.All();
    EXPECT_TRUE(std::filesystem::exists(ws + "/Data/config.ini"));
    std::filesystem::remove_all(ws);
}

}  // namespace
}  // namespace velmora
