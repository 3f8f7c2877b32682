#pragma once
// Internal state of the SDK library: settings, callbacks, the discovery socket and the logins.
#include "camera_sdk.h"
#include "velmora/wire/device_info.h"
#include "velmora/wire/message.h"
#include "velmora/wire/socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::netsdk {

struct Settings {
    std::vector<in_addr> targets;
    uint16_t discovery_port = 18091;
    in_addr bind_addr{};
    int keepalive_ms = 1000;
    int connect_timeout_ms = 3000;
    int modify_timeout_ms = 1000;
    int command_timeout_ms = 3000;

    static Settings FromEnvironment();
};

// Callbacks registered by the station; copied under the lock and called outside it. Replacing
// or removing a callback returns only once no call of the one it replaced is still running
// (except a call on the replacing thread itself: a callback may unregister itself).
class Callbacks {
public:
    void setStatus(KV_StatusEventCallBack fn, void* user);
    void setAux(KV_AUXResponseCallBack fn, void* user);
    void setFactory(KV_FactoryCallBack fn, void* user);
    void status(int handle, int type, const std::string& data);
    void aux(int handle, int result, int code, const std::string& text);
    void factory(int event, int index, int value, int light, int work);

private:
    enum Kind { kStatus, kAux, kFactory, kKinds };
    struct Registered {
        void* fn = nullptr;  // the function, stored untyped so the three kinds share the code
        void* user = nullptr;
        uint64_t generation = 0;                 // bumped by every registration
        std::map<uint64_t, int> running;         // calls in progress, by generation
    };
    void set(Kind kind, void* fn, void* user);
    // Runs `invoke(fn, user)` with the registered function of `kind`, if any.
    template <typename Invoke>
    void call(Kind kind, Invoke&& invoke);

    std::mutex mu_;
    std::condition_variable done_;
    Registered reg_[kKinds];
};

// The reply table of one channel (a login's connection, the factory channel). Every request on
// the channel takes its sequence number here, so an answer can only match the request that
// carries its number; a slot exists only while somebody waits for that answer, and waiting
// (answered, timed out or cancelled) always removes it.
class Waiters {
public:
    uint32_t number();  // a number for a request nobody waits on
    uint32_t open();    // a number with a slot for its answer
    void release(uint32_t seq);
    // False when nobody waits for `seq` (a late or unasked answer); it is dropped.
    bool resolve(uint32_t seq, wire::Message m);
    std::optional<wire::Message> wait(uint32_t seq, int timeout_ms);
    void cancelAll();
    size_t size();

private:
    uint32_t nextLocked();
    std::mutex mu_;
    std::condition_variable cv_;
    uint32_t next_ = 1;
    std::map<uint32_t, std::optional<wire::Message>> slots_;
    bool cancelled_ = false;
};

// Holds a slot of a Waiters table for one waiting call and releases it on every way out.
class WaitSlot {
public:
    explicit WaitSlot(Waiters& w) : w_(w), seq_(w.open()) {}
    ~WaitSlot() { w_.release(seq_); }
    WaitSlot(const WaitSlot&) = delete;
    WaitSlot& operator=(const WaitSlot&) = delete;
    uint32_t seq() const { return seq_; }

private:
    Waiters& w_;
    uint32_t seq_;
};

class Discovery {
public:
    Discovery(const Settings& s, Callbacks& cb);
    ~Discovery();
    bool open();  // socket and receiver thread
    void close();

    int startSearch();
    int sendSearch();
    int stopSearch();
    int count();
    int info(int index, _IPC_SEARCH_INFO* out);

    // Sends a factory-channel datagram to every target and to `unicast` when valid.
    bool sendFactory(const wire::Message& m, const std::string& unicast);
    // Sends an address change and reports its outcome later as factory event
    // KV_FACTORY_MODIFY_IP_RESULT (search index, result): the camera's status, or
    // KV_ERR_TIMEOUT when it did not confirm within the time limit.
    bool sendModify(const wire::Message& m, const std::string& unicast, int index);
    std::optional<std::string> unicastOf(int index);
    // The factory channel's one request numbering.
    uint32_t nextSeq();
    // Address changes still waiting for their confirmation.
    size_t pendingModifies();

private:
    void run();
    void handle(const wire::Message& m);
    void expireModifies();

    struct PendingModify {
        int index;
        std::chrono::steady_clock::time_point deadline;
    };

    const Settings& settings_;
    Callbacks& cb_;
    wire::Fd fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    bool searching_ = false;
    uint32_t round_ = 0;
    uint32_t next_seq_ = 1;
    std::vector<wire::DeviceInfo> list_;
    std::map<uint32_t, PendingModify> modifies_;
};

class Connection;

class Sdk {
public:
    explicit Sdk(Settings s);
    ~Sdk();
    Settings settings;
    Callbacks callbacks;
    Discovery discovery;

    int login(const std::string& ip, int port, const std::string& user, const std::string& pass);
    int logout(int handle);
    int logoutAll();
    std::shared_ptr<Connection> find(int handle);

private:
    std::mutex mu_;
    int next_handle_ = 1;
    std::map<int, std::shared_ptr<Connection>> logins_;
};

// The live instance between Init and Cleanup (null otherwise).
std::shared_ptr<Sdk> Current();
void SetCurrent(std::shared_ptr<Sdk> sdk);

void CopyText(char* dst, size_t size, const std::string& src);
void FillRecord(const wire::DeviceInfo& d, _IPC_SEARCH_INFO* out);
std::string FieldText(const char* field, size_t size);

}  // namespace velmora::netsdk
