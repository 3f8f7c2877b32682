#include "app/file_warnings.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace velmora {
namespace {

std::mutex g_mu;
std::set<std::string> g_warned;
std::function<void(const std::string&)> g_sink;

}  // namespace

void WarnAboutFile(const std::string& path, const std::string& what) {
    std::lock_guard lock(g_mu);
    if (!g_warned.insert(path).second) return;
    const std::string line = "velmora: " + path + ": " + what;
    if (g_sink) {
        g_sink(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

bool WarnedAbout(const std::string& path) {
    std::lock_guard lock(g_mu);
    return g_warned.count(path) != 0;
}

void WarnOfNonGbkBytes(const std::string& path, int replaced) {
    if (replaced <= 0) return;
    WarnAboutFile(path, std::to_string(replaced) +
                            " byte sequence(s) are not GBK text and are read as U+FFFD (\xEF\xBF\xBD); "
                            "correct them in a GBK editor");
}

void SetFileWarningSink(std::function<void(const std::string& line)> sink) {
    std::lock_guard lock(g_mu);
    g_sink = std::move(sink);
    g_warned.clear();
}

}  // namespace velmora
