/*
 * Checks how a Workspace turns a root folder into its paths, makes those folders on disk, moves an
 * old test configuration and finds the language folder and the default root. At() is called first
 * and works out the paths; Create() then makes the folders, and the migration and language tests
 * build on that. Tests that touch the disk work under a TempDir of their own.
 */
#include "app/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The root's trailing slashes are dropped, so ExeDir ends without one, while folder paths end in
// one and a file name can be appended directly.
TEST(Workspace, PathsUseSlashesAndFolderPathsEndInOne) {
    Workspace w = Workspace::At("/srv/station//");
    EXPECT_EQ(w.ExeDir, "/srv/station");
    EXPECT_EQ(w.DataDir, "/srv/station/Data/");
    EXPECT_EQ(w.LanguageDir, "/srv/station/language/");
    EXPECT_EQ(w.TestLogDir, "/srv/station/TestLog/");
    EXPECT_EQ(w.TestFormDir, "/srv/station/Data/TestForm/");
    EXPECT_EQ(w.LabelFormDir, w.TestFormDir);
    EXPECT_EQ(w.FirmwareDir, "/srv/station/Data/Firmware/");
}

TEST(Workspace, FirstStartInAnEmptyFolderCreatesEverythingButTheLanguageFolder) {
    TempDir dir;
    Workspace w = Workspace::At(dir / "new/station");
    std::string error;
    ASSERT_TRUE(w.Create(&error)) << error;
    for (const auto& d : {w.DataDir, w.TestLogDir, w.TestFormDir, w.FirmwareDir})
        EXPECT_TRUE(fs::is_directory(d)) << d;
    // An existing workspace language folder wins over the shipped one even when empty, as
    // ResolveLanguageDir() shows below, so making it here would hide the shipped texts.
    EXPECT_FALSE(fs::exists(w.LanguageDir));
    EXPECT_TRUE(w.Create(&error));  // a second start finds them all
}

TEST(Workspace, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    TempDir dir;
    dir.Put("blocked", "a file, not a folder");
    struct Case {
        std::string root;
        std::string names;   // the folder the message must name
        std::string reason;  // part of the reason
    } cases[] = {
        {dir / "blocked", dir / "blocked", "in the way"},
        {dir / "blocked/sub", dir / "blocked", "in the way"},
        {"/proc/velmora-cannot-exist", "/proc/velmora-cannot-exist", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Workspace::At(c.root).Create(&error)) << c.root;
        // The colon pins the end of the folder name: for blocked/sub the message must name
        // blocked, the file in the way, and not the deeper path.
        EXPECT_NE(error.find(c.names + ":"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// The file moves only when it is in Data/ and not yet in Data/TestForm/. With both present neither
// is touched, so a newer configuration is not overwritten by the old one.
TEST(Workspace, TestConfigMigration) {
    struct Case {
        bool in_data, in_form;
        bool moved;
        std::string data_after, form_after;  // contents, "<missing>" when absent
    } cases[] = {
        {true, false, true, "<missing>", "old"},
        {true, true, false, "old", "new"},
        {false, true, false, "<missing>", "new"},
        {false, false, false, "<missing>", "<missing>"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Workspace w = Workspace::At(dir.path());
        ASSERT_TRUE(w.Create());
        if (c.in_data) dir.Put("Data/TestConfig.xml", "old");
        if (c.in_form) dir.Put("Data/TestForm/TestConfig.xml", "new");
        EXPECT_EQ(w.MigrateTestConfig(), c.moved);
        EXPECT_EQ(dir.Get("Data/TestConfig.xml"), c.data_after);
        EXPECT_EQ(dir.Get("Data/TestForm/TestConfig.xml"), c.form_after);
    }
}

TEST(Workspace, LanguageFolderIsTheWorkspaceOwnThenTheShippedOneThenNone) {
    TempDir dir;
    Workspace w = Workspace::At(dir / "ws");
    ASSERT_TRUE(w.Create());
    // The shipped folder is worked out from the program folder: prefix/bin gives
    // prefix/share/velmora/language/, whether or not it exists.
    const std::vector<std::string> shipped = ShippedLanguageDirs(dir / "prefix/bin");
    ASSERT_EQ(shipped.size(), 1u);
    EXPECT_EQ(shipped[0], dir / "prefix/share/velmora/language/");

    EXPECT_EQ(ResolveLanguageDir(w, shipped), "");
    ASSERT_TRUE(CreateDirectoryPath(shipped[0]));
    EXPECT_EQ(ResolveLanguageDir(w, shipped), shipped[0]);
    ASSERT_TRUE(CreateDirectoryPath(w.LanguageDir));
    EXPECT_EQ(ResolveLanguageDir(w, shipped), w.LanguageDir);
}

// Whole path components count, not leading letters: /usrlocal/bin and /binaries begin like /usr
// and /bin but are not system folders.
TEST(Workspace, SystemProgramFoldersAreThoseThePackageManagerOwns) {
    struct Case {
        const char* dir;
        bool system;
    } cases[] = {{"/usr/bin", true},          {"/usr/local/bin", true}, {"/bin", true},
                 {"/sbin", true},             {"/usr", true},           {"/usrlocal/bin", false},
                 {"/opt/velmora/bin", false}, {"/home/op/velmora", false}, {"/binaries", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSystemProgramDir(c.dir), c.system) << c.dir;
}

TEST(Workspace, DefaultRootIsTheProgramFolderWhenWritable) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryPath(dir / "bin"));
    EXPECT_EQ(DefaultWorkspaceRoot(dir / "bin"), dir / "bin");
    // Copied into a string before setenv(), which may invalidate the pointer getenv() returned.
    const std::string data_home = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // A program folder we cannot write to (here: one that is gone); an empty one is unknown.
    EXPECT_EQ(DefaultWorkspaceRoot(dir / "gone"), dir / "data/velmora");
    EXPECT_EQ(DefaultWorkspaceRoot(""), dir / "data/velmora");
    // An installed station: the package manager's folders are never the workspace, even for
    // root, who may write there.
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin"})
        EXPECT_EQ(DefaultWorkspaceRoot(system), dir / "data/velmora") << system;
    // The environment belongs to the whole process, so later tests would see the changed value.
    // The checks above are EXPECT_, which carry on after a failure and so still reach this
    // restore.
    if (data_home.empty())
        ::unsetenv("XDG_DATA_HOME");
    else
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    EXPECT_FALSE(ProgramDir().empty());
}

}  // namespace
}  // namespace velmora
