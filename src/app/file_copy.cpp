#include "app/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Takes the error code as an argument so the caller can save errno before other calls change it.
std::string Why(const char* what, const std::string& path, int code) {
    return std::string(what) + " " + path + ": " + std::strerror(code);
}

}  // namespace

CopyResult CopyFileNoReplace(const std::string& source, const std::string& target, std::string* error) {
    struct stat st {};
    // Only a shortcut that saves a useless copy; the link step below decides. A dangling symbolic
    // link passes here but makes link fail with EEXIST.
    if (::stat(target.c_str(), &st) == 0) return CopyResult::kAlreadyThere;
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        if (error) *error = Why("cannot open", source, errno);
        return CopyResult::kFailed;
    }
    // Same folder as the target because a hard link cannot cross file systems. mkostemp replaces
    // the X characters in place, so `tmp` then holds the real name.
    std::string tmp = target + ".part.XXXXXX";
    Fd out(::mkostemp(tmp.data(), O_CLOEXEC));
    if (out.fd < 0) {
        if (error) *error = Why("cannot create a temporary file for", target, errno);
        return CopyResult::kFailed;
    }
    auto fail = [&](const char* what, const std::string& path) {
        const int code = errno;
        if (error) *error = Why(what, path, code);
        ::unlink(tmp.c_str());
        return CopyResult::kFailed;
    };
    ::fchmod(out.fd, 0644);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot read", source);
        }
        if (n == 0) break;
        ssize_t done = 0;
        // write may take less than asked: of 65536 bytes it may accept 40000, and the next round
        // sends the other 25536.
        while (done < n) {
            const ssize_t w = ::write(out.fd, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail("cannot write", target);
            }
            done += w;
        }
    }
    if (::fsync(out.fd) != 0) return fail("cannot flush", target);
    // link() refuses an existing name, so an image that appeared meanwhile is not replaced.
    if (::link(tmp.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) {
            ::unlink(tmp.c_str());
            return CopyResult::kAlreadyThere;
        }
        return fail("cannot name", target);
    }
    ::unlink(tmp.c_str());
    return CopyResult::kCopied;
}

}  // namespace velmora
