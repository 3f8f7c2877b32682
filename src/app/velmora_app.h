#pragma once
// The application object: the workspace paths, the deployment values, the app name and link,
// set up once at start-up in a fixed order and read-only afterwards (except the app name and
// link, which the dealer login replaces and restores).
#include <string>
#include <string_view>
#include <vector>

#include "app/deploy_settings.h"
#include "app/workspace.h"

namespace velmora {

struct StartupPlan {
    std::string workspace_root;                      // where Data/, TestLog/, language/ live
    std::vector<std::string> shipped_language_dirs;  // language folders that come with the program
    std::string locale;                              // POSIX locale name ("zh_CN.UTF-8")
    std::string language_choice_path;                // the stored language choice
};

class CVelmoraApp {
public:
    static constexpr std::string_view kDefaultAppName = "ORVIK";

    CVelmoraApp();
    ~CVelmoraApp();
    CVelmoraApp(const CVelmoraApp&) = delete;
    CVelmoraApp& operator=(const CVelmoraApp&) = delete;

    // Start-up in the station's order: workspace folders (Data, TestLog, TestForm, Firmware;
    // never the language folder), the TestConfig.xml migration, then the language catalogue and
    // its texts (installed as the process-wide one GetText uses), then the deployment values;
    // the process-wide test log is pointed at TestLogDir (the test run binds the template its
    // records are filed under: the one it loads, named in one place).
    // False when the workspace cannot be created; `error` names the folder and the reason.
    bool Init(const StartupPlan& plan, std::string* error);

    // Only the language part of Init (workspace paths and catalogue), creating nothing on
    // disk: what printing the version needs.
    void InitLanguage(const StartupPlan& plan);

    // The window title: AppName's text, " v" and the build date.
    static std::string Title();

    // Layout factor for a screen's vertical DPI: 96 -> 1.0, 120 -> 1.25, 144 -> 1.5,
    // 168 -> 1.75, 192 -> 2.0; any other DPI scales proportionally (dpi / 96), and an unknown
    // (zero or negative) one gives 1.0.
    static double DpiScaleFor(int dpi);

    // Puts the built-in app name and app-download link back (leaving the dealer login).
    void RestoreAppIdentity();

    Workspace ws;
    DeploySettings deploy;
    double DpiScale = 1.0;
    std::string appName;
    std::string appLink;
    std::string FGAccount;
    bool migratedTestConfig = false;
    // Lines the station shows when it starts: stored secrets that cannot be read here (which
    // value, how to set it again).
    std::vector<std::string> startupNotices;
};

}  // namespace velmora
