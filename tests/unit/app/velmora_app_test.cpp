/*
 * Checks application start-up against a temporary workspace: Init prepares folders, settings,
 * language texts and the shared test log from a StartupPlan, and reports failure through its
 * return value and an error text. Init also changes state outside the app object, namely the
 * installed language and CTestLog::Instance(), so a test that relies on the built-in texts has to
 * uninstall the language first.
 */
#include "app/velmora_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/language.h"
#include "temp_dir.h"
#include "app/test_log.h"

namespace velmora {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The scale is dpi / 96, so 120 gives 1.25, and 72 goes below 1 without being raised. Zero and
// negative values fall back to 1.0.
TEST(VelmoraApp, DpiScale) {
    const std::pair<int, double> cases[] = {{96, 1.0}, {120, 1.25}, {144, 1.5}, {168, 1.75},
                                            {192, 2.0}, {72, 0.75}, {0, 1.0},   {-5, 1.0}};
    for (const auto& [dpi, want] : cases) EXPECT_DOUBLE_EQ(CVelmoraApp::DpiScaleFor(dpi), want) << dpi;
}

TEST(VelmoraApp, StartUpPreparesWorkspaceLanguageDeploymentAndLog) {
    TempDir dir;
    dir.Put("ws/Data/TestConfig.xml", "<x/>");
    // The plan holds the workspace, the folders to search for languages, the locale and the file
    // for the language choice. The zh_CN locale is what leads to the Chinese text expected below.
    StartupPlan plan{dir / "ws", {std::string(VELMORA_SOURCE_DIR) + "/lang/"}, "zh_CN.UTF-8", dir / "choice"};
    {
        CVelmoraApp app;
        EXPECT_EQ(app.appName, "ORVIK");
        std::string error;
        ASSERT_TRUE(app.Init(plan, &error)) << error;
        EXPECT_TRUE(app.migratedTestConfig);
        EXPECT_TRUE(fs::exists(dir / "ws/Data/TestForm/TestConfig.xml"));
        EXPECT_TRUE(fs::exists(dir / "ws/Data/deploy.ini"));
        EXPECT_EQ(app.ws.LanguageDir, std::string(VELMORA_SOURCE_DIR) + "/lang/");
        EXPECT_EQ(GetText("TestInfo_MSG_91", "?"), "切换语言成功，请重新打开软件！");
        EXPECT_EQ(CVelmoraApp::Title(), "Velmora v20250305");
        EXPECT_EQ(app.appLink, app.deploy.AppDownloadHost + "/getmobileapp/orvik/index.html");

        // Until a test run binds its template, records go to the default template's folder.
        ASSERT_EQ(CTestLog::Instance().WriteTestRecord("SN1", "m", "u", "id", "", "QM1", "失败"), 0);
        // The date comes from the real clock here, so only the start of the path and the template
        // folder are compared.
        EXPECT_EQ(CTestLog::Instance().folder().rfind(dir / "ws/TestLog/", 0), 0u);
        EXPECT_NE(CTestLog::Instance().folder().find("/默认/"), std::string::npos);

        app.appName = "Dealer";
        app.RestoreAppIdentity();
        EXPECT_EQ(app.appName, "ORVIK");
    }
    CLanguage::Install(nullptr);  // later tests see the built-in texts again
    EXPECT_EQ(GetText("Prompt", "提示"), "提示");
}

// A leftover is removed when its name ends in .tmp. plus six characters and it is old enough; an
// hour is. The three kept files each miss one condition: no such ending, a three-character ending,
// or too fresh. Data and both date folders must be swept.
TEST(VelmoraApp, StartUpRemovesWhatInterruptedWritesLeftInEveryFolderTheyWriteTo) {
    TempDir dir;
    const std::vector<std::string> stale = {"ws/Data/config.ini.tmp.AbC123",
                                            "ws/TestLog/2026-12-30/默认/01202612300001_080910.txt.tmp.q9Z0aa",
                                            "ws/TestLog/2026-12-31/CamA/01202612310001_101010.txt.tmp.Zz0011"};
    const std::vector<std::string> kept = {"ws/TestLog/2026-12-30/默认/01202612300001_080910.txt",
                                           "ws/TestLog/2026-12-31/CamA/keep.tmp.abc",
                                           "ws/TestLog/2026-12-31/CamA/fresh.txt.tmp.Ab12Cd"};
    for (const auto& f : stale) dir.Put(f, "x");
    for (const auto& f : kept) dir.Put(f, "x");
    // Times are set after all files are written, because writing would make them fresh again.
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& f : stale) fs::last_write_time(dir / f, hour_ago);
    fs::last_write_time(dir / kept[0], hour_ago);
    fs::last_write_time(dir / kept[1], hour_ago);  // not of our naming
    // kept[2] is fresh: a write of another station process may still be in progress.
    CVelmoraApp app;
    std::string error;
    ASSERT_TRUE(app.Init({dir / "ws", {}, "C", dir / "choice"}, &error)) << error;
    for (const auto& f : stale) EXPECT_FALSE(fs::exists(dir / f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(fs::exists(dir / f)) << f;
}

// The workspace's parent is a plain file, so the folder cannot be made. The error must name the
// path, so the user can see which location failed.
TEST(VelmoraApp, AWorkspaceThatCannotBeCreatedStopsTheStart) {
    TempDir dir;
    dir.Put("file", "x");
    CVelmoraApp app;
    std::string error;
    EXPECT_FALSE(app.Init({dir / "file/ws", {}, "C", dir / "choice"}, &error));
    EXPECT_NE(error.find(dir / "file"), std::string::npos) << error;
}

}  // namespace
}  // namespace velmora
