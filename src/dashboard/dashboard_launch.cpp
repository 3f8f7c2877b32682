/*
 * Gets a dashboard running from its textual settings. StartDashboard parses the listen address,
 * opens the source that the URL names, adds the token where one is needed and starts the server;
 * the first step to fail ends it with null and a reason in `why`. The resulting Dashboard owns
 * both the source and the server that reads from it.
 */
#include "dashboard/dashboard_launch.h"

#include <utility>

#include "app/deploy_settings.h"
#include "app/workspace.h"
#include "dashboard/postgres_dashboard_source.h"
#include "dashboard/sqlite_dashboard_source.h"
#include "results/line/line_address.h"
#include "results/results_store.h"

namespace velmora {

std::unique_ptr<DashboardSource> OpenDashboardSource(const std::string& url, const std::string& defaultPath,
                                                     const std::function<SealedSecret()>& password, std::string* why) {
    if (url.empty()) return std::make_unique<SqliteDashboardSource>(defaultPath);
    // Without a colon find gives npos and the whole text is taken, so a plain path such as
    // runs/today.db goes on to the file branch.
    const std::string scheme = url.substr(0, url.find(':'));
    if (scheme == "postgresql" || scheme == "postgres") {
        const LineAddress address = CheckLineAddress(url);
        // Tested before the general error so that the hint about login is what the user sees. The
        // message leaves the address out, as it would repeat the password.
        if (address.hadPassword) {
            *why = "--results: a password never goes in an address (it shows in the process list): store it with "
                   "`velmora results login URL` and give the address without it";
            return nullptr;
        }
        if (!address.error.empty()) {
            *why = "--results: " + address.error;
            return nullptr;
        }
        // The password is asked for only now, once the address has been accepted.
        return std::make_unique<PostgresDashboardSource>(address.url, password());
    }
    std::string path = url;
    if (url.rfind("sqlite://", 0) == 0)
        path = url.substr(9);
    else if (url.rfind("sqlite:", 0) == 0)
        path = url.substr(7);
    else if (url.find("://") != std::string::npos) {
        *why = "--results wants a results store file (a path, sqlite:PATH or sqlite:///PATH) or a line store "
               "(postgresql://USER@HOST/DATABASE), not '" + url + "'";
        return nullptr;
    }
    if (path.empty()) {
        *why = "--results names no file";
        return nullptr;
    }
    return std::make_unique<SqliteDashboardSource>(path);
}

// The server is given *source_, so source_ has to be declared before server_: it is then built
// first and destroyed last. The parameter itself is empty after the move.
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
    // The line store's password is read from deploy.ini only for a line store.
    std::unique_ptr<DashboardSource> source = OpenDashboardSource(
        url, ResultsStorePath(ws), [&ws] { return DeploySettings::Load(ws).ResultsServerPassword; }, why);
    // OpenDashboardSource has already put the reason in `why`.
    if (!source) return nullptr;
    DashboardOptions options;
    options.listen = *address;
    options.language = language;
    // The deployment values are read only for an address beyond loopback, the one case that
    // needs the token: a dashboard on this computer leaves the workspace's files as they are.
    if (!address->Loopback()) options.token = DeploySettings::Load(ws).DashboardToken;
    auto dashboard = std::make_unique<Dashboard>(std::move(source), std::move(options));
    // On a failed start the dashboard goes out of scope here, and its source with it.
    if (!dashboard->Start(why)) return nullptr;
    return dashboard;
}

std::string DashboardBanner(const Dashboard& dashboard) {
    return "the line dashboard of the " + dashboard.source().Describe() + " is at " + dashboard.Url() +
           (dashboard.HasCharts() ? "" : " (without charts: install libjs-chart.js)");
}

}  // namespace velmora
