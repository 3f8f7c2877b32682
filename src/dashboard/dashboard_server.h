#pragma once
// The line dashboard's HTTP server: the page (built into the program), Chart.js from the
// system's copy, the JSON API and the live run as server-sent events. It only reads. On an
// address other than loopback it answers nobody without the token of deploy.ini
// (DashboardToken): an Authorization: Bearer header, ?token= on the first visit, then the
// cookie the page gets.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/sealed_secret.h"
#include "dashboard/dashboard_api.h"
#include "dashboard/dashboard_request.h"

namespace httplib {
class Server;
}

namespace velmora {

// Where Debian's libjs-chart.js keeps the UMD build.
inline constexpr const char* kChartJsPath = "/usr/share/javascript/chart.js/chart.min.js";

struct DashboardOptions {
    ListenAddress listen;
    SealedSecret token;          // required on every request when not empty; opened for each check
    std::string language = "en";  // the page's language unless it is asked for another
    std::string chartJsPath = kChartJsPath;
    int liveIntervalMs = 1000;  // how often the live run is looked at for each event stream
    int maxEventStreams = 4;    // open event streams at once (each holds a worker)
};

class DashboardServer {
public:
    DashboardServer(DashboardSource& source, DashboardOptions options);
    ~DashboardServer();
    DashboardServer(const DashboardServer&) = delete;
    DashboardServer& operator=(const DashboardServer&) = delete;

    // Binds and serves on a thread of its own. False with the reason when it cannot: an
    // address beyond loopback without a token, a port in use.
    bool Start(std::string* why);
    // Ends the event streams and the server; waits for its thread. Also done by the destructor.
    void Stop();

    int port() const { return port_; }
    // "http://127.0.0.1:8090/"
    std::string Url() const;
    // False when Chart.js was not found (the page then shows its tables without the charts).
    bool HasCharts() const { return !chart_js_.empty(); }

private:
    void Route();
    bool Authorised(const std::string& header, const std::string& cookie, const std::string& query) const;

    DashboardSource& source_;
    DashboardOptions options_;
    DashboardApi api_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;
    std::string chart_js_;

    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::atomic<int> streams_{0};
};

}  // namespace velmora
