/*
 * Starts the dashboard server, either as a command of its own or for a running station. Both
 * routes go through Start, which prints the banner or the reason for a failure and hands ownership
 * of the Dashboard to its caller. The command then waits for SIGINT or SIGTERM, while
 * StartStationDashboard returns without waiting and leaves signals alone.
 */
#include "cli/dashboard_command.h"

#include <csignal>
#include <cstdio>

#include "app/language.h"
#include "app/velmora_app.h"
#include "cli/command_line.h"
#include "cli/startup_plan.h"
#include "dashboard/dashboard_launch.h"

namespace velmora {
namespace {

struct DashboardArgs {
    std::string workspace;
    std::string listen = "127.0.0.1:8090";
    std::string results;
};

// Reads the shared CLanguage instance, so the language has to be set before Start is called;
// ServeDashboard does that through InitLanguage.
std::string StationLanguage() {
    const CLanguage& lang = CLanguage::Instance();
    return lang.code(lang.current());
}

std::unique_ptr<Dashboard> Start(const Workspace& ws, const std::string& listen, const std::string& results,
                                 std::FILE* out) {
    std::string why;
    std::unique_ptr<Dashboard> dashboard = StartDashboard(ws, listen, results, StationLanguage(), &why);
    if (!dashboard) {
        std::fprintf(stderr, "velmora: %s\n", why.c_str());
        return nullptr;
    }
    std::fprintf(out, "%s\n", DashboardBanner(*dashboard).c_str());
    // When out is a pipe or a file, the banner would otherwise sit in the buffer while the server
    // runs.
    std::fflush(out);
    return dashboard;
}

int ServeDashboard(const DashboardArgs& a) {
    CVelmoraApp app;
    app.InitLanguage(MakeStartupPlan(a.workspace));  // reads the language; creates nothing
    // The signals are held before the server's threads start, so that they all inherit it and
    // only the wait below takes Ctrl-C.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const std::unique_ptr<Dashboard> dashboard = Start(app.ws, a.listen, a.results, stdout);
    if (!dashboard) return kExitFailed;
    std::printf("Ctrl-C ends it\n");
    std::fflush(stdout);
    int signal = 0;
    // A signal that arrives during start-up stays pending and is taken here. The normal return
    // then destroys dashboard before app, in reverse order of declaration.
    sigwait(&stop, &signal);
    return kExitOk;
}

}  // namespace

std::unique_ptr<Dashboard> StartStationDashboard(const Workspace& ws, const std::string& listen, std::FILE* out) {
    return Start(ws, listen, {}, out);
}

void AddDashboardCommand(CommandLine& line) {
    // The parse writes into *a and the action reads it later, both after this function has ended;
    // the action's copy of the pointer keeps it alive.
    auto a = std::make_shared<DashboardArgs>();
    CLI::App* dashboard = line.AddCommand(line.root(), "dashboard",
                                          "serve the line dashboard (yields, first failures, throughput, every run) "
                                          "over the results store until Ctrl-C",
                                          [a] { return ServeDashboard(*a); });
    dashboard->add_option("--listen", a->listen,
                          "the address and port to serve on (default 127.0.0.1:8090; beyond loopback only with "
                          "DashboardToken in deploy.ini)")
        ->type_name("ADDR:PORT");
    dashboard->add_option("--results", a->results,
                          "the run records to show: a results store (a path or sqlite:PATH; default the workspace's) or the line "
                          "store (postgresql://USER@HOST/DATABASE; its password from `velmora results login`)")
        ->type_name("URL");
    CommandLine::AddWorkspaceOption(dashboard, &a->workspace);
}

}  // namespace velmora
