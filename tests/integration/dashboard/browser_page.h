#pragma once
// What the browser tests of the dashboard share: a child program ended with the test, the
// address `velmora dashboard` says it serves on, and Debian's headless Chromium reading a page.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::testing {

constexpr const char* kChromium = "/usr/bin/chromium";

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child program of the test's own making, ended by its process id when the test ends.
class Child {
public:
    Child(std::vector<std::string> argv, const std::string& out) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &files, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// The address the dashboard started by `dashboard` says it serves on (its output goes to
// `out`); empty when it ended or said none within 5 s.
inline std::string DashboardUrl(const Child& dashboard, const std::string& out) {
    for (int i = 0; i < 100 && dashboard.running(); ++i) {
        std::smatch m;
        const std::string said = ReadAll(out);
        if (std::regex_search(said, m, std::regex("http://127\\.0\\.0\\.1:[0-9]+/"))) return m[0].str();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// The page after its scripts ran, as Chromium leaves it; or its screenshot.
inline std::string Chromium(const std::string& profile, const std::string& what, const std::string& url) {
    const std::string out = profile + ".out";
    const std::string command = std::string("HOME=") + profile + " timeout 120 " + kChromium +
                                " --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions"
                                " --disable-background-networking --disable-sync --user-data-dir=" + profile +
                                " --window-size=1366,768 --virtual-time-budget=8000 " + what + " '" + url + "' >" + out +
                                " 2>" + profile + ".err";
    std::system(command.c_str());
    return ReadAll(out);
}

// The text of a tile's value on the page.
inline std::string Tile(const std::string& dom, const std::string& id) {
    std::smatch m;
    const std::regex value("id=\"" + id + "\"><span[^>]*>[^<]*</span><span class=\"value\">([^<]*)</span>");
    return std::regex_search(dom, m, value) ? m[1].str() : "<no tile " + id + ">";
}

}  // namespace velmora::testing
