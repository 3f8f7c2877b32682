#pragma once
// A simulated LAN of network namespaces (scripts/lan) for one test: built by the constructor
// (root only; `up()` says whether it stands), torn down with everything running in it by the
// destructor. The calling thread moves between its hosts; threads and processes it starts
// meanwhile live where it is. Cameras are camsim processes started inside a camera's host.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "camsim_fixture.h"

namespace velmora::testing {

// The discovery port of the cameras and the station on the simulated LAN.
inline constexpr int kLanDiscoveryPort = 18091;

// A shell command line of the test's own making; its exit code (-1 when it did not exit).
inline int Shell(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class Lan {
public:
    // `prefix` names this test's namespaces (with the process id, so that tests running at the
    // same time never share one); `args` go to `scripts/lan up`.
    Lan(const std::string& prefix, const std::string& args)
        : name_(prefix + std::to_string(::getpid() % 100000)) {
        if (::geteuid() != 0) return;
        Shell(Script() + " down --name " + name_ + " >/dev/null 2>&1");
        up_ = Shell(Script() + " up --name " + name_ + " " + args + " >/dev/null") == 0;
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    }
    ~Lan() {
        Enter("");
        if (home_ >= 0) ::close(home_);
        if (up_) Shell(Script() + " down --name " + name_ + " >/dev/null 2>&1");
    }
    Lan(const Lan&) = delete;
    Lan& operator=(const Lan&) = delete;

    bool up() const { return up_ && home_ >= 0; }
    // Moves the calling thread into host `host` (station, cam1, ..., br); "" goes home.
    bool Enter(const std::string& host) {
        if (host.empty()) return home_ >= 0 && ::setns(home_, CLONE_NEWNET) == 0;
        const int fd = ::open(("/var/run/netns/" + Namespace(host)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        return ok;
    }
    // The namespace of host `host`, for `ip netns exec`.
    std::string Namespace(const std::string& host) const { return name_ + "-" + host; }
    // Runs `cmd` in host `host`; its exit code.
    int Exec(const std::string& host, const std::string& cmd) {
        return Shell(Script() + " exec " + host + " --name " + name_ + " " + cmd);
    }
    // Takes camera `camera`'s (1, 2, ...) bridge port down: its link goes away.
    int Unplug(int camera) { return Shell(Script() + " unplug " + std::to_string(camera) + " --name " + name_); }

private:
    static std::string Script() { return VELMORA_SOURCE_DIR "/scripts/lan"; }
    std::string name_;
    bool up_ = false;
    int home_ = -1;
};

// A camsim camera with `profile`, answering discovery on the LAN in host `host`; null when the
// host cannot be entered.
inline std::unique_ptr<Camsim> StartLanCamera(Lan& lan, const std::string& host, const std::string& profile) {
    if (!lan.Enter(host)) return nullptr;
    auto cam = std::make_unique<Camsim>(std::vector<std::string>{"--single", "--interface", "eth0", "--discovery-port",
                                                                 std::to_string(kLanDiscoveryPort)},
                                        profile);
    lan.Enter("");
    return cam;
}

}  // namespace velmora::testing
