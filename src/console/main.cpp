// The velmora program: the station (window or headless) and its helper commands.
//
//   velmora [--workspace DIR] [--headless] [--exit-after SECONDS]
//   velmora --version
//   velmora <command> ...   (helper commands of the areas, dispatched below)
#include <curl/curl.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files_command.h"
#include "headless_console.h"
#include "headless_devices.h"
#include "language.h"
#include "headless_dealer.h"
#include "qt_scheduler.h"
#include "startup_plan.h"
#include "symbols_command.h"
#include "velmora_app.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitWorkspace = 3;

struct Options {
    std::string workspace;
    bool headless = false;
    bool version = false;
    double exit_after = -1;  // seconds; below 0: run until interrupted
};

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: velmora [--workspace DIR] [--headless] [--exit-after SECONDS]\n"
                 "       velmora --version\n"
                 "The workspace (Data/, TestLog/, language/) is DIR, else $VELMORA_HOME, else the\n"
                 "program's folder when writable, else $XDG_DATA_HOME/velmora.\n");
}

// 0 when parsed, otherwise the exit code (usage error or --help).
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmora: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--version") {
            o.version = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--workspace") {
            const char* v = value("--workspace");
            if (!v) return kExitUsage;
            o.workspace = v;
        } else if (a.rfind("--workspace=", 0) == 0) {
            o.workspace = a.substr(12);
        } else if (a == "--exit-after") {
            const char* v = value("--exit-after");
            if (!v) return kExitUsage;
            char* end = nullptr;
            o.exit_after = std::strtod(v, &end);
            if (end == v || *end != '\0' || o.exit_after < 0) {
                std::fprintf(stderr, "velmora: --exit-after wants a number of seconds, not '%s'\n", v);
                return kExitUsage;
            }
        } else if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return -1;
        } else {
            std::fprintf(stderr, "velmora: unknown option '%s'\n", a.c_str());
            PrintUsage(stderr);
            return kExitUsage;
        }
    }
    return 0;
}

volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnStopSignal(int) { g_stop = 1; }

// libcurl's global state lives exactly as long as the station runs.
class CurlGlobal {
public:
    CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {}
    ~CurlGlobal() {
        if (ok_) curl_global_cleanup();
    }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;

private:
    bool ok_;
};

int RunStation(int argc, char** argv, const Options& o) {
    const velmora::StartupPlan plan = velmora::MakeStartupPlan(o.workspace);

    velmora::CVelmoraApp app;
    if (o.version) {
        app.InitLanguage(plan);
        std::printf("%s\n", velmora::CVelmoraApp::Title().c_str());
        return 0;
    }
    std::string error;
    if (!app.Init(plan, &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitWorkspace;
    }
    CurlGlobal curl;

    if (!o.headless) {
        std::fprintf(stderr, "velmora: this build has no operator window yet; run it with --headless\n");
        return kExitUsage;
    }

    // Stopping must work from the moment the station shows it runs, so that a stop always ends
    // in the orderly close that writes the settings.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    QCoreApplication qapp(argc, argv);
    velmora::QtScheduler scheduler;
    velmora::HeadlessConsole console(app, scheduler, stdout);
    console.Open();
    velmora::DealerState dealer;
    velmora::HeadlessDealerLogin(app, dealer, stdout);
    velmora::HeadlessDevices devices(app, scheduler, stdout, console.settings().autoTest == 1);
    scheduler.setTimerHandler([&](int id) { devices.OnTimer(id); });
    devices.Start();

    QTimer stop_poll;
    QObject::connect(&stop_poll, &QTimer::timeout, [&] {
        if (g_stop) qapp.quit();
    });
    stop_poll.start(100);
    if (o.exit_after >= 0)
        QTimer::singleShot(static_cast<int>(o.exit_after * 1000), &qapp, [&] { qapp.quit(); });
    qapp.exec();

    std::string why;
    int rc = console.Close(&why);
    if (rc != 0) std::fprintf(stderr, "velmora: settings not written: %s\n", why.empty() ? std::strerror(rc) : why.c_str());
    return 0;
}

}  // namespace

// Helper commands of the areas: each lives in its own src/console/*.cpp.

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '-') {
        const std::string cmd = argv[1];
        if (cmd == "dealer") return velmora::RunDealerCommand(argc - 1, argv + 1);
        if (cmd == "template") return RunTemplateCommand(argc - 1, argv + 1);
        if (cmd == "label") return RunLabelCommand(argc - 1, argv + 1);
        if (cmd == "qr") return RunQrCommand(argc - 1, argv + 1);
        if (cmd == "code128") return RunCode128Command(argc - 1, argv + 1);
        std::fprintf(stderr, "velmora: unknown command '%s'\n", cmd.c_str());
        return kExitUsage;
    }
    Options o;
    int rc = ParseOptions(argc, argv, o);
    if (rc != 0) return rc < 0 ? 0 : rc;
    return RunStation(argc, argv, o);
}
