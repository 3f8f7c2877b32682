#pragma once
// What the three ways of starting the dashboard share (velmora dashboard, the headless
// station's --dashboard, the window's DashboardListen): the source a --results URL names, and
// a server over the workspace's deployment values.
#include <functional>
#include <memory>
#include <string>

#include "app/sealed_secret.h"
#include "dashboard/dashboard_server.h"
#include "dashboard/dashboard_source.h"

namespace velmora {

struct Workspace;

// The run records `url` names: a path of a results store, sqlite:PATH or sqlite:///PATH, or a
// line store postgresql://USER@HOST[:PORT]/DATABASE[?OPTIONS] (without a password: `password`
// gives it, asked only for a line store); empty: `defaultPath` (the workspace's store). Null
// with the reason for anything else.
std::unique_ptr<DashboardSource> OpenDashboardSource(const std::string& url, const std::string& defaultPath,
                                                     const std::function<SealedSecret()>& password, std::string* why);

// A dashboard serving `source` on `listen` ("ADDR:PORT"), in `language`, with the workspace's
// DashboardToken when it listens beyond loopback. Its source lives as long as it does.
class Dashboard {
public:
    Dashboard(std::unique_ptr<DashboardSource> source, DashboardOptions options);
    bool Start(std::string* why) { return server_.Start(why); }
    std::string Url() const { return server_.Url(); }
    const DashboardSource& source() const { return *source_; }
    bool HasCharts() const { return server_.HasCharts(); }

private:
    std::unique_ptr<DashboardSource> source_;
    DashboardServer server_;
};

// Parses `listen`, takes the token from the workspace's deploy.ini when the address is beyond
// loopback, opens `url` (or the workspace's store) and starts serving. Null with the reason
// when any of that fails.
std::unique_ptr<Dashboard> StartDashboard(const Workspace& ws, const std::string& listen, const std::string& url,
                                          const std::string& language, std::string* why);

// The line that tells where the dashboard is.
std::string DashboardBanner(const Dashboard& dashboard);

}  // namespace velmora
