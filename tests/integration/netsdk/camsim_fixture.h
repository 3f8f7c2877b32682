#pragma once
// Starts camsim on loopback for one test (free discovery port, private control socket), talks
// to its control interface, and records the SDK's callbacks. Every wait is bounded.
#include "camera_sdk.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

class Camsim {
public:
    // args: extra camsim arguments (e.g. {"--fleet", "50"}). profile: text of one profile file
    // (empty: camsim's defaults).
    Camsim(std::vector<std::string> args, const std::string& profile = {});
    ~Camsim();
    Camsim(const Camsim&) = delete;
    Camsim& operator=(const Camsim&) = delete;

    bool ready() const { return pid_ > 0 && ready_; }
    int discoveryPort() const { return port_; }
    std::string dir() const { return dir_; }
    // One control command; the reply line without its newline ("" when camsim is gone).
    std::string control(const std::string& line);
    // The value of `get SN KEY`, or "<error>".
    std::string get(const std::string& serial, const std::string& key);
    // Polls `get` until it equals `value` or the deadline passes.
    bool waitFor(const std::string& serial, const std::string& key, const std::string& value,
                 int timeout_ms = 5000);
    void kill();  // abrupt end (SIGKILL)

private:
    int pid_ = -1;
    int port_ = 0;
    int control_fd_ = -1;
    bool ready_ = false;
    std::string dir_;
    std::string control_path_;
};

// Points the SDK at camsim's port with loopback targets and a short keep-alive, then Init.
void InitSdkFor(const Camsim& sim, int keepalive_ms = 300);

struct Event {
    enum Kind { Status, Aux, Factory } kind = Status;
    int handle = 0;   // status, aux
    int type = 0;     // status type, aux code, factory event
    int result = 0;   // aux result; second value of a factory event
    int light = 0, work = 0, index = 0;
    std::string text;
    std::thread::id thread;
};

// Registers the three callbacks and keeps every event.
class EventLog {
public:
    EventLog();
    ~EventLog();
    std::vector<Event> all();
    // Waits until an event matching `pred` arrived (returns it) or the deadline passes.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& pred, int timeout_ms = 5000);
    std::optional<Event> waitStatus(int handle, int type, int timeout_ms = 5000);
    std::optional<Event> waitAux(int handle, int code, int timeout_ms = 5000);
    int count(const std::function<bool(const Event&)>& pred);
    void clear();

    void push(Event e);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// Searches (one search message every 200 ms) until `want` records are listed or the deadline
// passes; returns the records.
std::vector<_IPC_SEARCH_INFO> SearchUntil(int want, int timeout_ms = 10000);
// Finds the record of `serial` by searching until found (and until `accept` holds).
std::optional<_IPC_SEARCH_INFO> FindRecord(const std::string& serial,
                                           const std::function<bool(const _IPC_SEARCH_INFO&)>& accept = {},
                                           int timeout_ms = 10000);

}  // namespace velmora::testing
