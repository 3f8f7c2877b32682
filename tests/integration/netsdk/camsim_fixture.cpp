/*
 * Runs a camsim process for a test and collects what the SDK reports about it. Camsim forks the
 * program, waits for its READY line on a pipe, then exchanges one-line commands and replies over a
 * Unix socket. InitSdkFor passes the simulator's UDP port to the SDK through environment
 * variables, so a Camsim has to exist first. The SDK's C callbacks build an Event and push it into
 * the EventLog given as their user pointer, where tests wait for it on a condition variable.
 * SearchUntil and FindRecord poll discovery instead.
 */
#include "camsim_fixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace velmora::testing {
namespace {

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The socket
// is closed before returning so that camsim can bind the number itself.
int FreeUdpPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

// Reads one byte at a time so that nothing beyond the newline is taken; a later reply stays in the
// descriptor for the next call. On end of file, read error or deadline it returns what has arrived
// so far, possibly nothing, so callers have to check the content.
std::string ReadLine(int fd, int timeout_ms) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return line;
}

}  // namespace

Camsim::Camsim(std::vector<std::string> args, const std::string& profile) {
    char tmpl[] = "/tmp/camsim-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    control_path_ = dir_ + "/control.sock";
    port_ = FreeUdpPort();
    std::vector<std::string> argv = {VELMORA_BINARY_DIR "/bin/camsim", "--quiet",
                                     "--discovery-port", std::to_string(port_), "--control",
                                     control_path_};
    if (!profile.empty()) {
        const std::string path = dir_ + "/camera.profile";
        std::ofstream(path) << profile;
        argv.push_back("--profile");
        argv.push_back(path);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    int out[2];
    if (::pipe(out) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test program that crashes takes its camsim with it (the destructor never runs).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would follow; a changed
        // parent id reveals that case.
        if (::getppid() != parent) _exit(127);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ::execv(cargv[0], cargv.data());
        _exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end by now, so a child that exits early, for instance with
    // 127 after a failed exec, ends the read at once instead of using up the 15 seconds.
    const std::string line = ReadLine(out[0], 15000);
    ::close(out[0]);
    ready_ = line.rfind("READY", 0) == 0;
    if (!ready_) return;
    control_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, control_path_.c_str(), sizeof sa.sun_path - 1);
    if (::connect(control_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) ready_ = false;
}

Camsim::~Camsim() {
    if (control_fd_ >= 0) ::close(control_fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Up to 50 checks 20 ms apart give camsim about one second to exit on SIGTERM before
        // SIGKILL. Setting pid_ to -1 records that the child is already reaped.
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Leaves control_fd_ open, so later control() calls run into the dead peer and return an empty
// string. With pid_ at -1, ready() turns false and the destructor doesn't signal or reap again.
void Camsim::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string Camsim::control(const std::string& line) {
    if (control_fd_ < 0) return {};
    const std::string out = line + "\n";
    // MSG_NOSIGNAL turns a write to a dead camsim into an error return instead of a SIGPIPE that
    // would kill the test.
    if (::send(control_fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        return {};
    return ReadLine(control_fd_, 5000);
}

std::string Camsim::get(const std::string& serial, const std::string& key) {
    const std::string r = control("get " + serial + " " + key);
    if (r.rfind("OK", 0) != 0) return "<error>";
    // Skips "OK" and one separator: "OK 42" gives "42", and a bare "OK" gives an empty value,
    // distinct from "<error>".
    return r.size() > 3 ? r.substr(3) : std::string();
}

bool Camsim::waitFor(const std::string& serial, const std::string& key, const std::string& value,
                     int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The value is checked at least once, even with a timeout of 0. The deadline is tested between
    // polls, so a get() still waiting for its reply can run past it.
    do {
        if (get(serial, key) == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void InitSdkFor(const Camsim& sim, int keepalive_ms) {
    ::setenv("VELMORA_NETSDK_DISCOVERY_PORT", std::to_string(sim.discoveryPort()).c_str(), 1);
    ::setenv("VELMORA_NETSDK_SEARCH_TARGETS", "127.255.255.255", 1);
    ::setenv("VELMORA_NETSDK_KEEPALIVE_MS", std::to_string(keepalive_ms).c_str(), 1);
    KV_NETSDK_IPC_Init();
}

namespace {
int StatusCb(int h, int type, const char* data, void* user) {
    Event e;
    e.kind = Event::Status;
    e.handle = h;
    e.type = type;
    e.text = data ? data : "";
    static_cast<EventLog*>(user)->push(std::move(e));
    return 0;
}
int AuxCb(int h, int result, int code, const char* text, void* user) {
    Event e;
    e.kind = Event::Aux;
    e.handle = h;
    e.type = code;
    e.result = result;
    e.text = text ? text : "";
    static_cast<EventLog*>(user)->push(std::move(e));
    return 0;
}
int FactoryCb(int ev, int index, int value, int light, int work, void* user) {
    Event e;
    e.kind = Event::Factory;
    e.type = ev;
    e.index = index;
    e.result = value;
    e.light = light;
    e.work = work;
    static_cast<EventLog*>(user)->push(std::move(e));
    return 0;
}
}  // namespace

EventLog::EventLog() {
    KV_NETSDK_IPC_SetStatusEventCallBack(StatusCb, this);
    KV_NETSDK_IPC_SetAUXResponseCallBack(AuxCb, this);
    KV_NETSDK_IPC_SetFactoryCallBack(FactoryCb, this);
}

// Unregistering comes before the members go away, because the callbacks hold this object as their
// user pointer.
EventLog::~EventLog() {
    KV_NETSDK_IPC_SetStatusEventCallBack(nullptr, nullptr);
    KV_NETSDK_IPC_SetAUXResponseCallBack(nullptr, nullptr);
    KV_NETSDK_IPC_SetFactoryCallBack(nullptr, nullptr);
}

void EventLog::push(Event e) {
    // push runs inside the callback, so this is the id of the thread the SDK called on.
    e.thread = std::this_thread::get_id();
    std::lock_guard lk(mu_);
    events_.push_back(std::move(e));
    cv_.notify_all();
}

std::vector<Event> EventLog::all() {
    std::lock_guard lk(mu_);
    return events_;
}

void EventLog::clear() {
    std::lock_guard lk(mu_);
    events_.clear();
}

// Events already in the log count too, and the earliest match wins; call clear() first when only
// new ones should. pred runs with mu_ held, so it must not call back into this EventLog. The
// result is a copy and survives a later clear().
std::optional<Event> EventLog::waitFor(const std::function<bool(const Event&)>& pred, int timeout_ms) {
    std::unique_lock lk(mu_);
    std::optional<Event> found;
    cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
        for (const auto& e : events_)
            if (pred(e)) {
                found = e;
                return true;
            }
        return false;
    });
    return found;
}

std::optional<Event> EventLog::waitStatus(int handle, int type, int timeout_ms) {
    return waitFor([=](const Event& e) { return e.kind == Event::Status && e.handle == handle && e.type == type; },
                   timeout_ms);
}

std::optional<Event> EventLog::waitAux(int handle, int code, int timeout_ms) {
    return waitFor([=](const Event& e) { return e.kind == Event::Aux && e.handle == handle && e.type == code; },
                   timeout_ms);
}

int EventLog::count(const std::function<bool(const Event&)>& pred) {
    std::lock_guard lk(mu_);
    int n = 0;
    for (const auto& e : events_) n += pred(e) ? 1 : 0;
    return n;
}

std::vector<_IPC_SEARCH_INFO> SearchUntil(int want, int timeout_ms) {
    KV_NETSDK_IPC_StartSearchIPC("");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Each round sends one message, then checks up to 10 times at 20 ms intervals and leaves early
    // once enough records are listed. At the deadline the caller gets however many there are.
    while (std::chrono::steady_clock::now() < deadline) {
        KV_NETSDK_IPC_SendSearchMsg();
        for (int i = 0; i < 10 && KV_NETSDK_IPC_GetSearchIPCCount() < want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (KV_NETSDK_IPC_GetSearchIPCCount() >= want) break;
    }
    std::vector<_IPC_SEARCH_INFO> out;
    for (int i = 0; i < KV_NETSDK_IPC_GetSearchIPCCount(); ++i) {
        _IPC_SEARCH_INFO r;
        if (KV_NETSDK_IPC_GetIPCInfo(i, &r) == 0) out.push_back(r);
    }
    return out;
}

std::optional<_IPC_SEARCH_INFO> FindRecord(const std::string& serial,
                                           const std::function<bool(const _IPC_SEARCH_INFO&)>& accept,
                                           int timeout_ms) {
    KV_NETSDK_IPC_StartSearchIPC("");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        KV_NETSDK_IPC_SendSearchMsg();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The whole list is scanned again each round, so a record that accept turned down earlier
        // is judged anew. An empty accept takes the first record with the serial number.
        for (int i = 0; i < KV_NETSDK_IPC_GetSearchIPCCount(); ++i) {
            _IPC_SEARCH_INFO r;
            if (KV_NETSDK_IPC_GetIPCInfo(i, &r) == 0 && serial == r.szSerialNumber &&
                (!accept || accept(r)))
                return r;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::testing
