// The velmora program: the station (window or headless) and its helper commands. Its command
// line is one tree (command_line.h says where a new option or command goes).
//
//   velmora [--workspace DIR] [--headless] [--exit-after SECONDS]
//   velmora [--auto-video] [--json-log FILE]      (the window)
//   velmora --headless --test SERIAL [--json] [--test-wait SECONDS]
//   velmora --headless --auto-video [--json]
//   velmora --version
//   velmora COMMAND ...   (helper commands of the areas, listed in main below)
#include <curl/curl.h>

#ifdef VELMORA_HAVE_GUI
#include <QApplication>
#endif
#include <QCoreApplication>
#ifdef VELMORA_HAVE_GUI
#include <QDialog>
#endif
#include <QFont>
#include <QGuiApplication>
#include <QTimer>

#include <csignal>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/command_line.h"
#include "cli/files_command.h"
#include "cli/headless_console.h"
#include "cli/headless_station.h"
#include "app/core_dumps.h"
#include "app/language.h"
#include "device/net_sdk.h"
#include "cli/dealer_command.h"
#include "cli/dashboard_command.h"
#include "dashboard/dashboard_launch.h"
#include "station/dealer_console.h"
#include "cli/headless_manual.h"
#include "cli/offscreen.h"
#include "cli/window_display.h"
#include "cli/results_command.h"
#include "station/qt_scheduler.h"
#include "cli/startup_plan.h"
#ifdef VELMORA_HAVE_GUI
#include "gui/main_window.h"
#endif
#include "device/net_sdk.h"
#include "cli/station_options.h"
#ifdef VELMORA_HAVE_GUI
#include "gui/ui_images.h"
#endif
#include "cli/symbols_command.h"
#include "app/velmora_app.h"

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

// The fonts the window names are Windows fonts; here they are the installed CJK font, so text
// is measured with that font's metrics, not a Latin font's with borrowed glyphs.
void SubstituteWindowsFonts() {
    for (const char* family : {"黑体", "微软雅黑", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitutions(QString::fromUtf8(family),
                                   {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
}

#ifdef VELMORA_HAVE_GUI
int RunWindow(int argc, char** argv, velmora::CVelmoraApp& app, const velmora::StationOptions& o) {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    QApplication qapp(argc, argv);
    SubstituteWindowsFonts();
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
    // The JSON line log is opened before the window: a file that cannot be written is a usage
    // error, not a silent run without the log its reader waits for.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> json_log(nullptr, &std::fclose);
    if (!o.json_log.empty()) {
        json_log.reset(std::fopen(o.json_log.c_str(), "w"));
        if (!json_log) {
            std::fprintf(stderr, "velmora: --json-log %s: %s\n", o.json_log.c_str(), std::strerror(errno));
            return 2;
        }
    }
    // The dashboard beside the window's runs, when deploy.ini asks for one; a window without it
    // still tests cameras, and says why it has none.
    std::unique_ptr<velmora::Dashboard> dashboard;
    if (!app.deploy.DashboardListen.empty()) dashboard = velmora::StartStationDashboard(app.ws, app.deploy.DashboardListen, stdout);
    velmora::MainWindowOptions options;
    options.autoRun = o.auto_video;
    options.startupDialogs = !o.auto_video;
    options.jsonLog = json_log.get();
    // As the headless station: several cameras at once in auto-video mode only.
    options.sockets = o.auto_video ? (o.sockets > 0 ? o.sockets : app.deploy.TestSocketCount()) : 1;
    velmora::QtScheduler scheduler;
    velmora::NetSdk sdk;
    velmora::CVelmoraDlg window(app, scheduler, sdk, options);
    scheduler.setTimerHandler([&](int id) { window.OnTimer(id); });
    // Stopping works from the first dialog on: every open dialog is left, then the window.
    bool leaving = false;
    auto leave = [&] {
        leaving = true;
        while (QWidget* modal = QApplication::activeModalWidget()) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog) break;
            dialog->reject();
        }
        window.close();
    };
    QTimer stop_poll;
    QObject::connect(&stop_poll, &QTimer::timeout, [&] {
        if (g_stop || leaving) leave();
    });
    stop_poll.start(100);
    if (o.exit_after >= 0) QTimer::singleShot(static_cast<int>(o.exit_after * 1000), &window, leave);
    window.show();
    window.Open();
    if (!leaving) qapp.exec();
    window.Shutdown();
    return 0;
}

// velmora images DIR: draws the window's images (title-strip button strips, icon) into DIR.
void AddImagesCommand(velmora::CommandLine& line) {
    auto dir = std::make_shared<std::string>();
    CLI::App* images = line.AddCommand(line.root(), "images", "draw the window's images (button strips, icon) into DIR",
                                       [dir] {
                                           velmora::UseOffscreenPlatform();
                                           int argc = 1;
                                           char name[] = "velmora";
                                           char* argv[] = {name, nullptr};
                                           QGuiApplication qapp(argc, argv);
                                           const int failed = velmora::WriteUiImages(QString::fromStdString(*dir));
                                           if (failed)
                                               std::fprintf(stderr, "velmora: %d image(s) not written to %s\n",
                                                            failed, dir->c_str());
                                           return failed ? 1 : 0;
                                       });
    images->add_option("DIR", *dir, "folder to write into (created when missing)")->required();
}

#else
// A build without the window (VELMORA_GUI=OFF, the sanitizer builds) runs headless only.
int RunWindow(int, char**, velmora::CVelmoraApp&, const velmora::StationOptions&) {
    std::fprintf(stderr, "velmora: this build has no window; run it with --headless\n");
    return velmora::kExitUsage;
}
#endif

int RunStation(int argc, char** argv, const velmora::StationOptions& o) {
    using velmora::kExitWorkspace;
    const velmora::StartupPlan plan = velmora::MakeStartupPlan(o.workspace);

    // The version the package and the man page carry; the window's title keeps its own form.
    if (o.version) {
        std::printf("velmora %s\n", VELMORA_VERSION);
        return 0;
    }
    velmora::CVelmoraApp app;
#ifdef VELMORA_HAVE_GUI
    if (!o.headless && !velmora::WindowHasDisplay()) {
        app.InitLanguage(plan);  // nothing is created: the workspace waits for a station that runs
        std::fprintf(stderr, "velmora: %s\n",
                     velmora::GetText("CliNoDisplay", "没有显示器：请使用 --headless 或设置 DISPLAY").c_str());
        return velmora::kExitUsage;
    }
#endif
    std::string error;
    if (!app.Init(plan, &error)) {
        std::fprintf(stderr, "velmora: %s\n", error.c_str());
        return kExitWorkspace;
    }
    CurlGlobal curl;
    velmora::UseSearchTargets(app.deploy.SearchTargets);  // before any thread starts
    if (!o.results_server.empty()) app.deploy.ResultsServer = o.results_server;

    if (!o.headless) return RunWindow(argc, argv, app, o);

    // Stopping must work from the moment the station shows it runs, so that a stop always ends
    // in the orderly close that writes the settings.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // Labels are drawn with QtGui (fonts, QPainter): a GUI application without a screen.
    velmora::UseOffscreenPlatform();
    QGuiApplication qapp(argc, argv);
    SubstituteWindowsFonts();
    velmora::QtScheduler scheduler;
    // With --json the standard output carries the JSON lines only; the rest goes to stderr.
    std::FILE* out = o.json ? stderr : stdout;
    // The dashboard starts before the first camera, so a run is seen from its first phase.
    std::unique_ptr<velmora::Dashboard> dashboard;
    if (!o.dashboard.empty()) {
        dashboard = velmora::StartStationDashboard(app.ws, o.dashboard, out);
        if (!dashboard) return velmora::kExitUsage;
    }
    velmora::HeadlessConsole console(app, scheduler, out);
    console.Open();
    velmora::DealerState dealer;
    velmora::HeadlessDealerLogin(app, dealer, out);
    velmora::HeadlessStation::Options run;
    run.testSerial = o.test;
    run.autoVideo = o.auto_video || (o.test.empty() && console.settings().autoTest == 1);
    run.startAutoRun = o.auto_video;
    run.sockets = o.sockets > 0 ? o.sockets : app.deploy.TestSocketCount();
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

    std::string why;
    int rc = console.Close(&why);
    if (rc != 0) std::fprintf(stderr, "velmora: settings not written: %s\n", why.empty() ? std::strerror(rc) : why.c_str());
    if (dashboard && !g_stop) {
        std::fprintf(out, "the runs are over; %s until Ctrl-C\n", velmora::DashboardBanner(*dashboard).c_str());
        std::fflush(out);
        while (!g_stop) ::usleep(100 * 1000);
    }
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any secret is read or typed: deploy.ini may allow them again once it is read.
    velmora::ForbidCoreDumps();
    velmora::StationOptions station;
    velmora::CommandLine line([&] { return RunStation(argc, argv, station); });
    velmora::AddStationOptions(line.root(), station);

    // The helper commands of the areas; each declares its words and options next to its code.
    // A new command is one more line here.
    velmora::AddTemplateCommand(line);
    velmora::AddLabelCommand(line);
    velmora::AddDealerCommand(line);
    velmora::AddQrCommand(line);
    velmora::AddCode128Command(line);
    velmora::AddManualCommand(line);
    velmora::AddResultsCommand(line);
    velmora::AddDashboardCommand(line);
#ifdef VELMORA_HAVE_GUI
    AddImagesCommand(line);
#endif
    line.AddCompletionCommand();  // last: it lists every command above

    return line.Run(argc, argv);
}
