#include "app/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

namespace velmora {
namespace {

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Closes a descriptor on every path (RAII).
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Negative means no cut-off. The counter is shared by all writes in the process.
std::atomic<int> g_writes_before_cut_off{-1};

// True when the write about to rename must stop here (a test's simulated crash).
bool CutOffNow() {
    // With the counter at 3, two writes pass and take it to 1; the third takes it to 0 and is cut
    // off, and so is every later one until the counter is set again.
    int left = g_writes_before_cut_off.load();
    while (left > 0) {
        // A failed exchange reloads `left`, so the loop retries with the current count and no two
        // threads use up the same step.
        if (g_writes_before_cut_off.compare_exchange_weak(left, left - 1)) return left == 1;
    }
    return left == 0;
}

constexpr std::string_view kTempMark = ".tmp.";
constexpr size_t kTempRandomChars = 6;

// Matches the names WriteFileAtomic creates: "deploy.ini.tmp.a1B2c3" has six letters or digits
// after ".tmp.". A name that is only the suffix, with nothing before it, is refused.
bool IsOurTempName(std::string_view name) {
    if (name.size() <= kTempMark.size() + kTempRandomChars) return false;
    std::string_view tail = name.substr(name.size() - kTempRandomChars);
    std::string_view mark = name.substr(name.size() - kTempRandomChars - kTempMark.size(), kTempMark.size());
    if (mark != kTempMark) return false;
    for (char c : tail) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void SetWriteCutOffForTesting(int n) { g_writes_before_cut_off = n < 0 ? -1 : n; }

int RemoveStaleTempFiles(const std::string& dir, int min_age_seconds) {
    struct Closer {
        void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, Closer> d{opendir(dir.c_str())};
    if (!d) return 0;
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    const time_t now = std::time(nullptr);
    int removed = 0;
    while (dirent* e = readdir(d.get())) {
        if (!IsOurTempName(e->d_name)) continue;
        const std::string path = base + e->d_name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A fresh temporary file may belong to a write still in progress; the minimum age keeps it
        // from being deleted before its rename.
        if (now - st.st_mtime < min_age_seconds) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

std::vector<std::string> SubFolders(const std::string& dir) {
    std::vector<std::string> folders;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return folders;
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    while (const dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::lstat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(base + name + "/");
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool CreateDirectoryPath(const std::string& path) {
    if (path.empty()) return false;
    // For "/a/b/c" this makes "/a" and "/a/b", and the call after the loop makes the last part.
    // Starting at 1 skips the leading slash. The mkdir results are ignored because a part often
    // exists already; the final stat decides.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        if (!part.empty()) ::mkdir(part.c_str(), 0755);
    }
    ::mkdir(path.c_str(), 0755);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path, bool remove) {
    if (path.empty()) return false;
    struct stat st {};
    // A directory counts as not there, so it is never passed to unlink.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (remove) ::unlink(path.c_str());
    return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
    std::string tmpl = path + ".tmp.XXXXXX";
    // mkstemp writes the chosen name back into `tmpl`, which the later unlink and rename use.
    Fd fd(::mkstemp(tmpl.data()));
    if (fd.get() < 0) {
        if (error) *error = ErrnoText("cannot create a temporary file for", path);
        return false;
    }
    auto fail = [&](const char* what) {
        // Closing and unlinking may change errno, so it is saved first.
        const int saved = errno;
        if (error) *error = ErrnoText(what, path);
        fd.reset();
        ::unlink(tmpl.c_str());
        errno = saved;  // callers report the code of the step that failed
        return false;
    };
    // Keep the permissions of the file being replaced (a key or settings file stays private).
    struct stat st {};
    ::fchmod(fd.get(), ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so the final name does not come to point at data that has not
    // reached the disk.
    if (::fsync(fd.get()) != 0) return fail("cannot flush");
    // Releasing first means neither `fail` nor the destructor closes the same descriptor number
    // again.
    if (::close(fd.release()) != 0) return fail("cannot close");
    // Returns without `fail` so the temporary file stays behind, as it would after a real crash.
    if (CutOffNow()) {
        if (error) *error = "cut off before the rename (test): " + path;
        errno = EIO;
        return false;
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail("cannot replace");
    return true;
}

std::optional<std::string> ReadFileBytes(const std::string& path, std::size_t max_bytes,
                                         std::string* error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (error) *error = ErrnoText("cannot open", path);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file: " + path;
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = ErrnoText("cannot read", path);
            return std::nullopt;
        }
        if (n == 0) break;
        // Checked before appending, so exactly max_bytes is accepted and one byte more fails.
        // Counting the bytes read also covers a file that grows meanwhile.
        if (out.size() + static_cast<size_t>(n) > max_bytes) {
            if (error) *error = "file too large: " + path;
            return std::nullopt;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace velmora
