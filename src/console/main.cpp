// The velmora program: the station (window or headless) and its helper commands. Its command
// line is one tree (command_line.h says where a new option or command goes).
//
//   velmora [--workspace DIR] [--headless] [--exit-after SECONDS]
//   velmora --headless --test SERIAL [--json] [--test-wait SECONDS]
//   velmora --headless --auto-video [--json]
//   velmora --version
//   velmora COMMAND ...   (helper commands of the areas, listed in main below)
#include <curl/curl.h>

#include <QGuiApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "command_line.h"
#include "files_command.h"
#include "headless_console.h"
#include "headless_station.h"
#include "language.h"
#include "net_sdk.h"
#include "headless_dealer.h"
#include "qt_scheduler.h"
#include "startup_plan.h"
#include "station_options.h"
#include "symbols_command.h"
#include "velmora_app.h"

namespace {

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

int RunStation(int argc, char** argv, const velmora::StationOptions& o) {
    using velmora::kExitUsage;
    using velmora::kExitWorkspace;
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
    velmora::UseSearchTargets(app.deploy.SearchTargets);  // before any thread starts

    if (!o.headless) {
        std::fprintf(stderr, "velmora: this build has no operator window yet; run it with --headless\n");
        return kExitUsage;
    }

    // Stopping must work from the moment the station shows it runs, so that a stop always ends
    // in the orderly close that writes the settings.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // Labels are drawn with QtGui (fonts, QPainter): a GUI application without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a session (a service, a test) Qt would pick this same folder and warn about it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string runtime = "/tmp/runtime-" + std::to_string(::getuid());
        if (::mkdir(runtime.c_str(), 0700) == 0 || errno == EEXIST) qputenv("XDG_RUNTIME_DIR", runtime.c_str());
    }
    QGuiApplication qapp(argc, argv);
    velmora::QtScheduler scheduler;
    // With --json the standard output carries the JSON lines only; the rest goes to stderr.
    std::FILE* out = o.json ? stderr : stdout;
    velmora::HeadlessConsole console(app, scheduler, out);
    console.Open();
    velmora::DealerState dealer;
    velmora::HeadlessDealerLogin(app, dealer, out);
    velmora::HeadlessStation::Options run;
    run.testSerial = o.test;
    run.autoVideo = o.auto_video || (o.test.empty() && console.settings().autoTest == 1);
    run.startAutoRun = o.auto_video;
    run.json = o.json;
    run.colour = !o.json && ::isatty(STDOUT_FILENO);
    int exit_code = 0;
    {
        velmora::HeadlessStation station(app, scheduler, dealer, console.settings(), out, stdout, run);
        scheduler.setTimerHandler([&](int id) { station.OnTimer(id); });
        station.SetFinished([&](int code) {
            exit_code = code;
            qapp.quit();
        });
        if (!station.Start() && !o.test.empty()) {
            exit_code = velmora::kExitCameraNotFound;
        } else {
            QTimer stop_poll;
            QObject::connect(&stop_poll, &QTimer::timeout, [&] {
                if (!g_stop) return;
                g_stop = 0;
                if (!o.test.empty()) exit_code = velmora::kExitFailed;  // the test did not end
                station.StopRunning();
                qapp.quit();
            });
            stop_poll.start(100);
            if (o.exit_after >= 0)
                QTimer::singleShot(static_cast<int>(o.exit_after * 1000), &qapp, [&] { qapp.quit(); });
            if (!o.test.empty())
                QTimer::singleShot(static_cast<int>(o.test_wait * 1000), &qapp,
                                   [&] { station.GiveUpWaiting(o.test_wait); });
            qapp.exec();
        }
        scheduler.setTimerHandler({});
    }

    int rc = console.Close();
    if (rc != 0) std::fprintf(stderr, "velmora: settings not written: %s\n", std::strerror(rc));
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    velmora::StationOptions station;
    velmora::CommandLine line([&] { return RunStation(argc, argv, station); });
    velmora::AddStationOptions(line.root(), station);

    // The helper commands of the areas; each declares its words and options next to its code.
    // A new command is one more line here (and `manual SERIAL COMMAND [ARG]` will be one).
    velmora::AddTemplateCommand(line);
    velmora::AddLabelCommand(line);
    velmora::AddDealerCommand(line);
    velmora::AddQrCommand(line);
    velmora::AddCode128Command(line);

    return line.Run(argc, argv);
}
