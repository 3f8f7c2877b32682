/*
 * Turns a StartupPlan into the station's paths, texts and settings. Init creates the workspace
 * folders first, because the migration and the temp-file sweep work inside them, then installs the
 * language catalogue, loads the deployment values and points the shared test log at its folder.
 * The log's success words come from the installed catalogue and the app link from the loaded
 * deployment values, so those steps cannot move ahead of their sources.
 */
#include "app/velmora_app.h"

#include <memory>

#include "app/core_dumps.h"
#include "app/file_util.h"
#include "app/ini_settings.h"
#include "app/protect.h"
#include "app/language.h"
#include "app/station_settings.h"
#include "app/test_log.h"

namespace velmora {

CVelmoraApp::CVelmoraApp() : deploy(DeploySettings::Factory()) { RestoreAppIdentity(); }

CVelmoraApp::~CVelmoraApp() = default;

bool CVelmoraApp::Init(const StartupPlan& plan, std::string* error) {
    ws = Workspace::At(plan.workspace_root);
    if (!ws.Create(error)) return false;
    migratedTestConfig = ws.MigrateTestConfig();
    // Interrupted writes leave their temporary files; nothing else ever reads them.
    const std::string key_path = ProtectKeyPath();
    for (const std::string& dir : {ws.DataDir, ws.TestFormDir, key_path.substr(0, key_path.rfind('/'))})
        RemoveStaleTempFiles(dir);
    // Each test-log record rewrites its file in TestLog/<day>/<template>/ the same way.
    for (const std::string& day : SubFolders(ws.TestLogDir))
        for (const std::string& folder : SubFolders(day)) RemoveStaleTempFiles(folder);

    InitLanguage(plan);
    startupNotices.clear();
    deploy = DeploySettings::Load(ws, &startupNotices);
    if (deploy.CoreDumpsAllowed()) AllowCoreDumps();  // main forbade them before anything was read
    for (std::string& notice : UnreadableSettingsNotices(CIniSettings(ws.DataDir + "config.ini")))
        startupNotices.push_back(std::move(notice));
    // The constructor took the link from the factory values; it is taken again now that deploy
    // holds the loaded ones.
    RestoreAppIdentity();
    CTestLog::Instance().Configure(ws.TestLogDir, {});
    // Has to follow InitLanguage, which installs the catalogue these words are collected from.
    CTestLog::Instance().SetSuccessWords(CLanguage::Instance().TextsInEveryLanguage("Success"));
    return true;
}

void CVelmoraApp::InitLanguage(const StartupPlan& plan) {
    // Called on its own, no paths are set yet; after Init they are there and are kept.
    if (ws.ExeDir.empty()) ws = Workspace::At(plan.workspace_root);
    ws.LanguageDir = ResolveLanguageDir(ws, plan.shipped_language_dirs);
    auto catalogue = std::make_unique<CLanguage>(ws.LanguageDir, plan.locale, plan.language_choice_path);
    // Loaded before Install, so GetText never meets this catalogue without its texts.
    catalogue->LoadTexts();
    CLanguage::Install(std::move(catalogue));
}

std::string CVelmoraApp::Title() {
    // The build date as eight single characters after " v" (2025-03-05).
    const char date[] = {'2', '0', '2', '5', '0', '3', '0', '5', '\0'};
    return GetText("AppName", "Velmora") + " v" + date;
}

double CVelmoraApp::DpiScaleFor(int dpi) {
    switch (dpi) {
        case 96: return 1.0;
        case 120: return 1.25;
        case 144: return 1.5;
        case 168: return 1.75;
        case 192: return 2.0;
        default: return dpi > 0 ? dpi / 96.0 : 1.0;
    }
}

void CVelmoraApp::RestoreAppIdentity() {
    appName = std::string(kDefaultAppName);
    appLink = deploy.AppDownloadLink();
}

}  // namespace velmora
