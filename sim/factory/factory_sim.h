#pragma once
// The HTTP side of factory-sim: the four API endpoints with their checks, the fault switches
// and the admin endpoints for tests.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "factory_store.h"

namespace factorysim {

enum class FaultMode { None, Error500, Garbage, Close, Delay, Refuse, Cut };
bool ParseFaultMode(const std::string& text, FaultMode& mode);
const char* FaultModeName(FaultMode mode);

struct SimOptions {
    std::string bind = "127.0.0.1";
    int port = 8088;
    std::string database = "factory-sim.db";
    std::string clientId = "5f0c3a9e21d84b7e9a6c0d4f18b2e735";
    std::string clientSecret = "c81e728d9d4c2f636f067f89cc14862c";
    int64_t tokenTtlSeconds = 7200;
    std::vector<DealerSeed> dealers;
    HashCost hashCost = HashCost::Interactive;
    FaultMode fault = FaultMode::None;
    int faultCount = -1;  // requests the fault applies to; -1 until switched off
    int delayMs = 3000;
    bool admin = true;
    bool recordRequests = false;
};

// A server that answers one request per connection and can drop a connection without any
// answer (the "close" fault), which the stock connection loop cannot.
class SimHttpServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override;
};

class FactorySim {
public:
    explicit FactorySim(SimOptions options);

    // Opens the database and seeds the dealers.
    bool Prepare(std::string& error);
    // Binds; returns the port (the chosen one when options.port is 0) or -1.
    int Bind();
    // Serves until Stop().
    void Serve();
    void Stop();

private:
    struct Recorded {
        std::string method, target, body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    struct Fault {
        FaultMode mode = FaultMode::None;
        int remaining = -1;
        int delayMs = 0;
        // The refusal of the "refuse" fault: HTTP 200, success false, this code and message.
        int code = 20001;
        std::string message = "设备不允许上报";
    };

    void Routes();
    int64_t Now() const;
    // Applies the armed fault to an API request; true when the answer is already decided.
    // `report`: the request is a device report (the only one the "cut" fault takes).
    bool ApplyFault(httplib::Response& res, bool report);
    void Record(const httplib::Request& req);
    // The Authorization check (all endpoints) and the token check (all but login). On failure
    // the error answer is written and false returned.
    bool CheckClient(const httplib::Request& req, httplib::Response& res);
    bool CheckToken(const httplib::Request& req, httplib::Response& res, int64_t& dealerId);
    bool CheckJsonBody(const httplib::Request& req, httplib::Response& res);

    void HandleLogin(const httplib::Request& req, httplib::Response& res);
    void HandleReport(const httplib::Request& req, httplib::Response& res);
    void HandleApply(const httplib::Request& req, httplib::Response& res);
    void HandleResult(const httplib::Request& req, httplib::Response& res);
    void HandleAdminFault(const httplib::Request& req, httplib::Response& res);
    void HandleAdminClock(const httplib::Request& req, httplib::Response& res);
    void HandleAdminDealer(const httplib::Request& req, httplib::Response& res);
    void HandleAdminTable(const std::string& table, httplib::Response& res);
    void HandleAdminRequests(httplib::Response& res);
    bool AdminAllowed(const httplib::Request& req, httplib::Response& res) const;

    SimOptions options_;
    SimHttpServer server_;
    FactoryStore store_;
    std::mutex storeMutex_;  // SQLite connection and password checks, one request at a time
    std::mutex faultMutex_;
    Fault fault_;
    std::atomic<int64_t> clockOffset_{0};
    std::mutex recordMutex_;
    std::deque<Recorded> recorded_;
};

}  // namespace factorysim
