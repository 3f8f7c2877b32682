/*
 * Keeps the library's shared state: settings read from the environment, the station's callbacks,
 * the replies that requests wait for, the logins and the one current Sdk. Current() hands out a
 * shared reference to that instance, which creates connections and finds them by handle. Requests
 * take a number from Waiters; a thread that receives an answer resolves that number and wakes the
 * waiting one. Each table has its own mutex, and callbacks, connection starts and stops, and the
 * release of an old instance run after the mutex is let go.
 */
#include "sdk_state.h"

#include "connection.h"

#include <cstdlib>
#include <cstring>

namespace velmora::netsdk {

namespace {
std::mutex g_current_mu;
std::shared_ptr<Sdk> g_current;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
}  // namespace

Settings Settings::FromEnvironment() {
    Settings s;
    std::string targets = Env("VELMORA_NETSDK_SEARCH_TARGETS");
    if (targets.empty()) targets = "127.255.255.255";
    // The loop bound includes size() and the last item ends there. For "a, b" the first comma is
    // at 1 and gives "a", pos becomes 2, the rest is trimmed to "b", and pos 5 ends the loop.
    // Items that do not parse are skipped, so the list can end up empty.
    size_t pos = 0;
    while (pos <= targets.size()) {
        size_t comma = targets.find(',', pos);
        if (comma == std::string::npos) comma = targets.size();
        std::string item = targets.substr(pos, comma - pos);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (auto a = wire::ParseIpv4(item)) s.targets.push_back(*a);
        pos = comma + 1;
    }
    const std::string port = Env("VELMORA_NETSDK_DISCOVERY_PORT");
    if (!port.empty()) {
        // strtol gives 0 for text without digits, so both "abc" and 70000 fail the range test and
        // keep the default port.
        const long p = std::strtol(port.c_str(), nullptr, 10);
        if (p > 0 && p < 65536) s.discovery_port = static_cast<uint16_t>(p);
    }
    s.bind_addr.s_addr = 0;
    if (auto a = wire::ParseIpv4(Env("VELMORA_NETSDK_BIND"))) s.bind_addr = *a;
    const std::string ka = Env("VELMORA_NETSDK_KEEPALIVE_MS");
    if (!ka.empty()) {
        const long v = std::strtol(ka.c_str(), nullptr, 10);
        // Values out of range are ignored, not clamped: 20 leaves the default of 1000 ms.
        if (v >= 50 && v <= 60000) s.keepalive_ms = static_cast<int>(v);
    }
    return s;
}

namespace {
// The registrations whose callbacks run on this thread right now (nested calls included), so a
// callback that unregisters does not wait for itself.
struct RunningHere {
    const void* registry;
    int kind;
    uint64_t generation;
};
thread_local std::vector<RunningHere> t_running;
}  // namespace

// Installs the new function first, then waits for calls of older ones. With generation 4
// registered, replaced_up_to is 4 and new calls count under 5, so they never prolong the wait. A
// null fn unregisters the kind.
void Callbacks::set(Kind kind, void* fn, void* user) {
    std::unique_lock lk(mu_);
    Registered& r = reg_[kind];
    r.fn = fn;
    r.user = user;
    const uint64_t replaced_up_to = r.generation++;
    auto older_running_elsewhere = [&] {
        int n = 0;
        for (const auto& [gen, count] : r.running)
            if (gen <= replaced_up_to) n += count;
        // Calls of this thread cannot end while it waits here, so they are taken off: a callback
        // that replaces itself counts 1 - 1 = 0 and goes on at once.
        for (const auto& here : t_running)
            if (here.registry == this && here.kind == kind && here.generation <= replaced_up_to) --n;
        return n > 0;
    };
    done_.wait(lk, [&] { return !older_running_elsewhere(); });
}

template <typename Invoke>
void Callbacks::call(Kind kind, Invoke&& invoke) {
    void* fn;
    void* user;
    uint64_t gen;
    {
        // Copying the function and counting the call under one lock leaves set() no gap: it either
        // sees this call in running or has already replaced the function.
        std::lock_guard lk(mu_);
        Registered& r = reg_[kind];
        if (!r.fn) return;
        fn = r.fn;
        user = r.user;
        gen = r.generation;
        ++r.running[gen];
    }
    t_running.push_back({this, kind, gen});
    struct Done {
        Callbacks& self;
        Kind kind;
        uint64_t gen;
        // A destructor does this so that the count also drops when the callback throws; otherwise
        // a later set() would wait forever. Generations that reach zero are erased, so running
        // holds only calls in progress.
        ~Done() {
            t_running.pop_back();
            std::lock_guard lk(self.mu_);
            auto& running = self.reg_[kind].running;
            if (--running[gen] == 0) running.erase(gen);
            self.done_.notify_all();
        }
    } done{*this, kind, gen};
    // mu_ is free here, so the callback may itself register callbacks or cause further ones.
    invoke(fn, user);
}

void Callbacks::setStatus(KV_StatusEventCallBack fn, void* user) {
    set(kStatus, reinterpret_cast<void*>(fn), user);
}
void Callbacks::setAux(KV_AUXResponseCallBack fn, void* user) {
    set(kAux, reinterpret_cast<void*>(fn), user);
}
void Callbacks::setFactory(KV_FactoryCallBack fn, void* user) {
    set(kFactory, reinterpret_cast<void*>(fn), user);
}
void Callbacks::status(int handle, int type, const std::string& data) {
    call(kStatus, [&](void* fn, void* user) {
        reinterpret_cast<KV_StatusEventCallBack>(fn)(handle, type, data.c_str(), user);
    });
}
void Callbacks::aux(int handle, int result, int code, const std::string& text) {
    call(kAux, [&](void* fn, void* user) {
        reinterpret_cast<KV_AUXResponseCallBack>(fn)(handle, result, code, text.c_str(), user);
    });
}
void Callbacks::factory(int event, int index, int value, int light, int work) {
    call(kFactory, [&](void* fn, void* user) {
        reinterpret_cast<KV_FactoryCallBack>(fn)(event, index, value, light, work, user);
    });
}

// The caller holds mu_. After 4294967295 the counter wraps to 0 and is moved on to 1.
uint32_t Waiters::nextLocked() {
    const uint32_t seq = next_++;
    if (next_ == 0) next_ = 1;  // 0 marks frames that answer no request
    return seq;
}
uint32_t Waiters::number() {
    std::lock_guard lk(mu_);
    return nextLocked();
}
// An empty slot means "still waiting". Open it before sending, so that an answer arriving before
// wait() is stored instead of dropped.
uint32_t Waiters::open() {
    std::lock_guard lk(mu_);
    const uint32_t seq = nextLocked();
    slots_[seq] = std::nullopt;
    return seq;
}
void Waiters::release(uint32_t seq) {
    std::lock_guard lk(mu_);
    slots_.erase(seq);
}
// The first answer wins; a second one for the same number finds the slot filled and returns false.
bool Waiters::resolve(uint32_t seq, wire::Message m) {
    std::lock_guard lk(mu_);
    auto it = slots_.find(seq);
    if (it == slots_.end() || it->second.has_value()) return false;
    it->second = std::move(m);
    // All waiting calls share cv_, so waking just one could wake the wrong one.
    cv_.notify_all();
    return true;
}
// Empty on timeout, on cancel or when the slot is gone. An answer already stored is returned at
// once, even after cancelAll().
std::optional<wire::Message> Waiters::wait(uint32_t seq, int timeout_ms) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] {
        auto it = slots_.find(seq);
        return cancelled_ || it == slots_.end() || it->second.has_value();
    });
    auto it = slots_.find(seq);
    std::optional<wire::Message> out;
    if (it != slots_.end()) {
        out = std::move(it->second);
        slots_.erase(it);
    }
    return out;
}
void Waiters::cancelAll() {
    std::lock_guard lk(mu_);
    // Never reset, so later waits on this table return without delay too.
    cancelled_ = true;
    cv_.notify_all();
}
size_t Waiters::size() {
    std::lock_guard lk(mu_);
    return slots_.size();
}

// discovery receives settings and callbacks, so these must stay declared before it in the class:
// members are built in that order and destroyed in reverse.
Sdk::Sdk(Settings s) : settings(std::move(s)), discovery(settings, callbacks) {}

Sdk::~Sdk() {
    logoutAll();
    discovery.close();
}

int Sdk::login(const std::string& ip, int port, const std::string& user, const std::string& pass) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lk(mu_);
        const int h = next_handle_++;
        if (next_handle_ <= 0) next_handle_ = 1;
        c = std::make_shared<Connection>(h, settings, callbacks, ip, port, user, pass);
        logins_[h] = c;
    }
    // The handle is in the table before the connection starts, so find() already knows it. The
    // returned handle does not tell whether the login succeeded.
    c->start();
    return c->handle();
}

int Sdk::logout(int handle) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lk(mu_);
        auto it = logins_.find(handle);
        if (it == logins_.end()) return KV_ERR_BAD_HANDLE;
        c = it->second;
        logins_.erase(it);
    }
    // The entry is gone before stop() runs, so a second logout of this handle gets
    // KV_ERR_BAD_HANDLE, and other logins stay reachable while this one stops.
    c->stop();
    return KV_OK;
}

int Sdk::logoutAll() {
    std::map<int, std::shared_ptr<Connection>> all;
    {
        std::lock_guard lk(mu_);
        all.swap(logins_);
    }
    for (auto& [h, c] : all) c->stop();
    return KV_OK;
}

std::shared_ptr<Connection> Sdk::find(int handle) {
    std::lock_guard lk(mu_);
    auto it = logins_.find(handle);
    return it == logins_.end() ? nullptr : it->second;
}

std::shared_ptr<Sdk> Current() {
    std::lock_guard lk(g_current_mu);
    return g_current;
}
void SetCurrent(std::shared_ptr<Sdk> sdk) {
    std::shared_ptr<Sdk> old;
    {
        std::lock_guard lk(g_current_mu);
        old = std::move(g_current);
        g_current = std::move(sdk);
    }
    old.reset();  // destroyed outside the lock: it joins threads that may call Current()
}

// size must be at least 1, or size - 1 wraps around. Longer text is cut: "abcdef" into 4 bytes
// gives "abc" and the terminator.
void CopyText(char* dst, size_t size, const std::string& src) {
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// Also accepts a field filled to its last byte with no terminator.
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

void FillRecord(const wire::DeviceInfo& d, _IPC_SEARCH_INFO* r) {
    // CopyText() leaves the bytes behind the terminator as they were, so the record is cleared
    // first.
    std::memset(r, 0, sizeof *r);
    CopyText(r->szSerialNumber, sizeof r->szSerialNumber, d.serial);
    CopyText(r->szCloudId, sizeof r->szCloudId, d.cloud_id);
    CopyText(r->szDeviceType, sizeof r->szDeviceType, d.device_type);
    CopyText(r->szFirmwareVersion, sizeof r->szFirmwareVersion, d.firmware);
    CopyText(r->szUuid, sizeof r->szUuid, d.uuid);
    CopyText(r->szUser, sizeof r->szUser, d.user);
    CopyText(r->szPassword, sizeof r->szPassword, d.password);
    r->nMediaPort = d.media_port;
    r->nLoginPort = d.login_port;
    CopyText(r->szMac, sizeof r->szMac, d.mac);
    r->nDhcp = static_cast<int16_t>(d.dhcp);
    CopyText(r->szIp, sizeof r->szIp, d.ip);
    CopyText(r->szNetmask, sizeof r->szNetmask, d.netmask);
    CopyText(r->szGateway, sizeof r->szGateway, d.gateway);
    CopyText(r->szDns1, sizeof r->szDns1, d.dns1);
    CopyText(r->szDns2, sizeof r->szDns2, d.dns2);
    r->nFactoryMode = d.factory_mode;
}

}  // namespace velmora::netsdk
