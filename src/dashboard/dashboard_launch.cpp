#include "dashboard/dashboard_launch.h"

#include <utility>

#include "app/deploy_settings.h"
#include "app/workspace.h"
#include "dashboard/sqlite_dashboard_source.h"
#include "results/results_store.h"

namespace velmora {

std::unique_ptr<DashboardSource> OpenDashboardSource(const std::string& url, const std::string& defaultPath,
                                                     std::string* why) {
    if (url.empty()) return std::make_unique<SqliteDashboardSource>(defaultPath);
    const std::string scheme = url.substr(0, url.find(':'));
    if (scheme == "postgresql" || scheme == "postgres") {
        *why = "--results: a PostgreSQL line store is not supported yet; name a results store file "
               "(a path or sqlite:PATH)";
        return nullptr;
    }
    std::string path = url;
    if (url.rfind("sqlite://", 0) == 0)
        path = url.substr(9);
    else if (url.rfind("sqlite:", 0) == 0)
        path = url.substr(7);
    else if (url.find("://") != std::string::npos) {
        *why = "--results wants a results store file (a path, sqlite:PATH or sqlite:///PATH), not '" + url + "'";
        return nullptr;
    }
    if (path.empty()) {
        *why = "--results names no file";
        return nullptr;
    }
    return std::make_unique<SqliteDashboardSource>(path);
}

Dashboard::Dashboard(std::unique_ptr<DashboardSource> source, DashboardOptions options)
    : source_(std::move(source)), server_(*source_, std::move(options)) {}

std::unique_ptr<Dashboard> StartDashboard(const Workspace& ws, const std::string& listen, const std::string& url,
                                          const std::string& language, std::string* why) {
    std::string problem;
    const std::optional<ListenAddress> address = ParseListenAddress(listen, &problem);
    if (!address) {
        *why = "--listen " + problem;
        return nullptr;
    }
    std::unique_ptr<DashboardSource> source = OpenDashboardSource(url, ResultsStorePath(ws), why);
    if (!source) return nullptr;
    DashboardOptions options;
    options.listen = *address;
    options.language = language;
    // The deployment values are read only for an address beyond loopback, the one case that
    // needs the token: a dashboard on this computer leaves the workspace's files as they are.
    if (!address->Loopback()) options.token = DeploySettings::Load(ws).DashboardToken;
    auto dashboard = std::make_unique<Dashboard>(std::move(source), std::move(options));
    if (!dashboard->Start(why)) return nullptr;
    return dashboard;
}

std::string DashboardBanner(const Dashboard& dashboard) {
    return "the line dashboard of the " + dashboard.source().Describe() + " is at " + dashboard.Url() +
           (dashboard.HasCharts() ? "" : " (without charts: install libjs-chart.js)");
}

}  // namespace velmora
