#pragma once
// Internal state of the SDK library: settings, callbacks, the discovery socket and the logins.
#include "camera_sdk.h"
#include "velmora/wire/device_info.h"
#include "velmora/wire/message.h"
#include "velmora/wire/socket.h"

#include <atomic>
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

// Callbacks registered by the station; copied under the lock and called outside it.
class Callbacks {
public:
    void setStatus(KV_StatusEventCallBack fn, void* user);
    void setAux(KV_AUXResponseCallBack fn, void* user);
    void setFactory(KV_FactoryCallBack fn, void* user);
    void status(int handle, int type, const std::string& data);
    void aux(int handle, int result, int code, const std::string& text);
    void factory(int event, int index, int light, int work);

private:
    std::mutex mu_;
    KV_StatusEventCallBack status_ = nullptr;
    void* status_user_ = nullptr;
    KV_AUXResponseCallBack aux_ = nullptr;
    void* aux_user_ = nullptr;
    KV_FactoryCallBack factory_ = nullptr;
    void* factory_user_ = nullptr;
};

// Waiters for datagram acknowledgements and request answers, by sequence number.
class Waiters {
public:
    uint32_t open();
    void resolve(uint32_t seq, wire::Message m);
    std::optional<wire::Message> wait(uint32_t seq, int timeout_ms);
    void cancelAll();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    uint32_t next_ = 1;
    std::map<uint32_t, std::optional<wire::Message>> slots_;
    bool cancelled_ = false;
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
    std::optional<std::string> unicastOf(int index);
    Waiters& waiters() { return waiters_; }

private:
    void run();
    void handle(const wire::Message& m);

    const Settings& settings_;
    Callbacks& cb_;
    wire::Fd fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    bool searching_ = false;
    uint32_t round_ = 0;
    std::vector<wire::DeviceInfo> list_;
    Waiters waiters_;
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
