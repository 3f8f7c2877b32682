// The velmora program: the station (window or headless) and its helper commands.
//
//   velmora [--workspace DIR] [--headless] [--exit-after SECONDS]
//   velmora --version
//   velmora <command> ...   (helper commands of the areas, dispatched below)
#include <curl/curl.h>

#include <QApplication>
#include <QDialog>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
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
#include "main_window.h"
#include "net_sdk.h"
#include "symbols_command.h"
#include "ui_images.h"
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
                 "Without --headless the operator window opens.\n"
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

// The fonts the window names are Windows fonts; here they are the installed CJK font, so text
// is measured with that font's metrics, not a Latin font's with borrowed glyphs.
void SubstituteWindowsFonts() {
    for (const char* family : {"黑体", "微软雅黑", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitutions(QString::fromUtf8(family),
                                   {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
}

int RunWindow(int argc, char** argv, velmora::CVelmoraApp& app, const Options& o) {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    QApplication qapp(argc, argv);
    SubstituteWindowsFonts();
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
    velmora::QtScheduler scheduler;
    velmora::NetSdk sdk;
    velmora::CVelmoraDlg window(app, scheduler, sdk);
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
    if (leaving) {
        window.Shutdown();
        return 0;
    }
    qapp.exec();
    window.Shutdown();
    return 0;
}

// velmora images DIR: draws the window's images (title-strip button strips, icon) into DIR.
int RunImagesCommand(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora images DIR\n");
        return kExitUsage;
    }
    int qargc = 1;
    QGuiApplication qapp(qargc, argv);
    const int failed = velmora::WriteUiImages(QString::fromLocal8Bit(argv[1]));
    if (failed) std::fprintf(stderr, "velmora: %d image(s) not written to %s\n", failed, argv[1]);
    return failed ? 1 : 0;
}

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

    if (!o.headless) return RunWindow(argc, argv, app, o);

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

    int rc = console.Close();
    if (rc != 0) std::fprintf(stderr, "velmora: settings not written: %s\n", std::strerror(rc));
    return 0;
}

}  // namespace

// Helper commands of the areas: each lives in its own src/console/*.cpp.

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '-') {
        const std::string cmd = argv[1];
        if (cmd == "images") return RunImagesCommand(argc - 1, argv + 1);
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
