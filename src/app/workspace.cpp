/*
 * Works out where the station keeps its files and prepares those folders. DefaultWorkspaceRoot
 * picks a root from the program's folder or the environment, At derives every path from it by
 * plain string work, and Create and MigrateTestConfig then touch the disk. The language folder is
 * only looked up, first in the workspace and then among the shipped ones. Folder paths are joined
 * by appending, so their trailing slash has to be kept.
 */
#include "app/workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/file_util.h"

namespace velmora {
namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string NoSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The message for a folder that could not be made: the first level along the path that is
// missing, and why it cannot be made.
std::string WhyNotCreated(const std::string& path) {
    // Starts after the leading slash and tests ever longer prefixes: for /a/b/c these are /a, /a/b
    // and /a/b/c. The search from npos + 1 is never reached, because the last level breaks out
    // first.
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string level = pos == std::string::npos ? path : path.substr(0, pos);
        if (!IsDirectory(level)) {
            struct stat st {};
            std::string reason;
            // The mkdir is tried once more here just to obtain a fresh errno for the message; if
            // it succeeds, the folder stays behind although Create still reports failure.
            if (::stat(level.c_str(), &st) == 0)
                reason = "a file of that name is in the way";
            else if (::mkdir(level.c_str(), 0755) != 0)
                reason = std::strerror(errno);
            else
                reason = "it disappeared while being made";
            return "cannot create the workspace folder " + level + ": " + reason;
        }
        if (pos == std::string::npos) break;
    }
    return "cannot create the workspace folder " + path;
}

}  // namespace

Workspace Workspace::At(std::string root) {
    root = NoSlash(std::move(root));
    Workspace w;
    w.ExeDir = root;
    w.DataDir = root + "/Data/";
    w.LanguageDir = root + "/language/";
    w.TestLogDir = root + "/TestLog/";
    w.TestFormDir = w.DataDir + "TestForm/";
    w.LabelFormDir = w.TestFormDir;
    w.FirmwareDir = w.DataDir + "Firmware/";
    return w;
}

bool Workspace::Create(std::string* error) const {
    for (const std::string* dir : {&DataDir, &TestLogDir, &LabelFormDir, &FirmwareDir, &TestFormDir}) {
        if (IsDirectory(*dir)) continue;
        CreateDirectoryPath(NoSlash(*dir));
        // The folder's existence decides, not the result of the creation call, so one made
        // meanwhile by another process counts as success.
        if (IsDirectory(*dir)) continue;
        if (error) *error = WhyNotCreated(NoSlash(*dir));
        return false;
    }
    return true;
}

bool Workspace::MigrateTestConfig() const {
    const std::string from = DataDir + "TestConfig.xml";
    const std::string to = TestFormDir + "TestConfig.xml";
    // rename would silently replace an existing target, so a file already in TestFormDir has to
    // stop the move here.
    if (!FileExists(from) || FileExists(to)) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string ProgramDir() {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    // A program directly under the root gives "/" instead of an empty string, which would mean
    // unknown.
    return slash == std::string::npos ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
}

bool IsSystemProgramDir(const std::string& dir) {
    // What the package manager owns. Root may write there, but an installed station run by
    // root must not fill /usr/bin with its Data/ and TestLog/.
    return dir == "/bin" || dir == "/sbin" || dir == "/usr" || dir.rfind("/usr/", 0) == 0;
}

std::string DefaultWorkspaceRoot(const std::string& program_dir) {
    if (!program_dir.empty() && !IsSystemProgramDir(program_dir) && ::access(program_dir.c_str(), W_OK) == 0)
        return program_dir;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return NoSlash(x) + "/velmora";
    if (const char* h = std::getenv("HOME"); h && *h) return NoSlash(h) + "/.local/share/velmora";
    return "/tmp/velmora";
}

std::vector<std::string> ShippedLanguageDirs(const std::string& program_dir) {
    if (program_dir.empty()) return {};
    std::string prefix = program_dir;
    size_t slash = prefix.rfind('/');
    // Drops the last path component: /opt/app/bin gives /opt/app/share/velmora/language/, and /bin
    // gives an empty prefix and so /share/velmora/language/.
    prefix = slash == std::string::npos || slash == 0 ? std::string() : prefix.substr(0, slash);
    return {prefix + "/share/velmora/language/"};
}

std::string ResolveLanguageDir(const Workspace& ws, const std::vector<std::string>& shipped) {
    if (IsDirectory(ws.LanguageDir)) return ws.LanguageDir;
    // An empty entry fails the directory test, so back() is never called on an empty string.
    for (const auto& dir : shipped)
        if (IsDirectory(dir)) return dir.back() == '/' ? dir : dir + "/";
    return {};
}

}  // namespace velmora
