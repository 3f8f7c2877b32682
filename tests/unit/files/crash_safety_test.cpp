// Crash safety of whole operations: each operation is interrupted at each of its writes (the
// write stops before its rename and every later write is lost, as when the process is killed
// there) and the files must then hold the old state or the new one, never a mixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/deploy_settings.h"
#include "app/file_util.h"
#include "files_test_support.h"
#include "app/ini_settings.h"
#include "label/label_layout.h"
#include "app/station_settings.h"
#include "run/templates.h"
#include "run/test_config.h"
#include "app/workspace.h"

namespace velmora {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// The cut-off is set through a free function and outlives the run, so the destructor sets -1
// again. The clean-up and the repeated run after the guard's scope must be able to write normally.
struct CutOffGuard {
    explicit CutOffGuard(int n) { SetWriteCutOffForTesting(n); }
    ~CutOffGuard() { SetWriteCutOffForTesting(-1); }
};

// The count is recursive because an operation may write in the root or below it. It takes any name
// containing ".tmp.", which is looser than the pattern RemoveStaleTempFiles accepts, so a leftover
// with an unexpected suffix still shows up here.
int TempFilesIn(const std::string& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) ++n;
    return n;
}

// An empty old_state or new_state means that the test measures it from the uncut run. arrange is
// called again for each cut in a fresh directory, so it has to produce the same state every time.
struct Operation {
    std::string name;
    std::function<void(const std::string& root)> arrange;  // the old state
    std::function<bool(const std::string& root)> run;      // true when it completed
    std::function<std::string(const std::string& root)> state;
    std::string old_state, new_state;
};

// autoTest and filePath differ from what the arranged config.ini holds; the old and new state
// strings must not be equal.
StationSettings NewWindowSettings() {
    StationSettings s;
    s.autoTest = 1;
    s.decodeMode = 0;
    s.noLoginNoPrint = 0;
    s.autoUploadFile = 1;
    s.filePath = "/固件/new.bin";
    s.autoUploadAudio = 1;
    s.audioPath = "/音频/new.wav";
    s.FGAccount = "new-fg";
    s.testFormName = "新模板";
    s.ptzSpeed = 7;
    return s;
}

// All fields go into one string, so a file with some old and some new values equals neither state.
// The user key is not among the settings written here; it is included so that a cut which loses
// other content of the file shows too.
std::string WindowState(const std::string& root) {
    CIniSettings ini(root + "config.ini");
    StationSettings s;
    s.Read(ini);
    return std::to_string(s.autoTest) + std::to_string(s.decodeMode) + std::to_string(s.noLoginNoPrint) +
           std::to_string(s.autoUploadFile) + s.filePath + std::to_string(s.autoUploadAudio) + s.audioPath +
           s.FGAccount + s.testFormName + std::to_string(s.ptzSpeed) + "|" + ini.ReadString("Config", "user");
}

std::string AccountState(const std::string& root) {
    CIniSettings ini(root + "config.ini");
    return ini.ReadString("Config", "user") + "/" + ini.ReadProtected("Config", "pass");
}

// A missing file has its own answer, which serves as the old state and tells the operation's run
// whether the file was made.
std::string DeployState(const std::string& root) {
    Workspace ws = Workspace::At(root);
    const std::string path = DeploySettings::Path(ws);
    if (!FileExists(path)) return "no file";
    CIniSettings ini(path);
    std::string all;
    for (const char* key : {"FactoryBaseUrl", "FactoryClientId", "FactoryClientSecret", "AppDownloadHost",
                            "DefaultDevicePassword", "SuperPassword", "P2PServerString"})
        all += std::string(key) + "=" + ini.ReadProtected("Deploy", key) + ";";
    return all;
}

// A template counts as there when it is listed; then its layout must load as well.
std::string TemplateState(const std::string& root) {
    const auto names = ListTemplates(root);
    const bool listed = std::find(names.begin(), names.end(), "Line7") != names.end();
    if (!listed) return "absent";
    TipsConfig layout;
    TestConfigModel m;
    // The template file, its layout and the path that links them must all agree. A template listed
    // without a loadable layout gives a third string, which matches neither permitted state.
    const bool whole = m.ReadFile(root + "Line7.xml") && LoadLabelLayout(layout, LabelLayoutPath(root, "Line7")) &&
                       m.printFormwork == LabelLayoutPath(root, "Line7") &&
                       layout.components.at(0).value == "http://app.test/link";
    return whole ? "present with its layout" : "present without its layout";
}

// Each operation first runs uncut to learn its two states, then runs with the cut at write 1, 2
// and so on until a run completes. With two writes, n = 1 and n = 2 are cut, n = 3 completes and
// `writes` ends at 2.
TEST(CrashSafety, EveryOperationLeavesTheOldOrTheNewStateWhereverItIsCut) {
    const std::vector<Operation> ops = {
        {"window settings at close",
         [](const std::string& root) {
             // Only some of the settings are in the old file, so the old state is measured through
             // Read and not written out in the table.
             WriteBytes(root + "config.ini", "[Config]\r\nuser=op\r\nautoTest=0\r\nfilePath=/old.bin\r\n");
         },
         [](const std::string& root) {
             CIniSettings ini(root + "config.ini");
             return NewWindowSettings().Write(ini) == 0;
         },
         WindowState, "", ""},
        {"default device account",
         [](const std::string& root) {
             CIniSettings ini(root + "config.ini");
             ASSERT_EQ(WriteDefaultDeviceAccount(ini, {"old-user", "old-pw"}), 0);
         },
         [](const std::string& root) {
             CIniSettings ini(root + "config.ini");
             return WriteDefaultDeviceAccount(ini, {"new-user", "new-pw"}) == 0;
         },
         AccountState, "old-user/old-pw", "new-user/new-pw"},
        {"first start's deploy.ini",
         [](const std::string& root) { std::filesystem::create_directories(root + "Data"); },
         [](const std::string& root) {
             Workspace ws = Workspace::At(root);
             // No result of Load is used; completion is judged by whether the file exists
             // afterwards.
             DeploySettings::Load(ws);
             return DeployState(root) != "no file";
         },
         DeployState, "no file", ""},
        {"template add", [](const std::string&) {},
         [](const std::string& root) { return AddTemplate(root, "Line7", 1, "http://app.test/link") == kAddTemplateOk; },
         TemplateState, "absent", "present with its layout"},
    };
    for (const Operation& op : ops) {
        SCOPED_TRACE(op.name);
        // The states without any cut.
        std::string old_state = op.old_state, new_state = op.new_state;
        {
            TempDir tmp;
            op.arrange(tmp.dir());
            if (old_state.empty()) old_state = op.state(tmp.dir());
            ASSERT_TRUE(op.run(tmp.dir()));
            if (new_state.empty()) new_state = op.state(tmp.dir());
            // Equal states would make the comparison after each cut meaningless.
            ASSERT_NE(old_state, new_state);
        }
        int writes = 0;
        for (int n = 1; n <= 12; ++n) {
            TempDir tmp;
            op.arrange(tmp.dir());
            bool completed;
            {
                // The guard must end before the state is read and the leftovers are removed.
                CutOffGuard cut(n);
                completed = op.run(tmp.dir());
            }
            const std::string state = op.state(tmp.dir());
            EXPECT_TRUE(state == old_state || state == new_state) << "cut at write " << n << ": " << state;
            // A run that reports success must have its new state on disk, and it also means that n
            // is past the last write.
            if (completed) {
                EXPECT_EQ(state, new_state);
                break;
            }
            ++writes;
            // The next start removes what the interrupted write left behind.
            EXPECT_GE(TempFilesIn(tmp.dir()), 1) << "cut at write " << n;
            // The age limit of 0 makes files left a moment ago count as stale.
            RemoveStaleTempFiles(tmp.dir(), 0);
            RemoveStaleTempFiles(tmp.dir() + "Data/", 0);
            EXPECT_EQ(TempFilesIn(tmp.dir()), 0);
            // And the operation can be done again.
            ASSERT_TRUE(op.run(tmp.dir())) << "after a cut at write " << n;
            EXPECT_EQ(op.state(tmp.dir()), new_state);
        }
        // Without this, a cut-off that has no effect would complete at n = 1 and pass.
        EXPECT_GE(writes, 1) << "the operation was never cut";
    }
}

TEST(CrashSafety, StaleTemporaryFilesOfOurNamingAloneAreRemoved) {
    TempDir tmp;
    // The first two names end in ".tmp." and six letters or digits. The others each miss that
    // form: no suffix, three characters, seven characters, a hyphen among the six, or no ".tmp" at
    // all.
    for (const char* f : {"config.ini.tmp.AbC123", "X_printFrom.xml.tmp.q9Z0aa", "keep.tmp", "keep.tmp.abc",
                          "keep.tmp.abcdefg", "keep.tmp.ab-cde", "config.ini"})
        WriteBytes(tmp.dir() + f, "x");
    EXPECT_EQ(RemoveStaleTempFiles(tmp.dir(), 3600), 0) << "fresh ones may belong to a write in progress";
    EXPECT_EQ(RemoveStaleTempFiles(tmp.dir(), 0), 2);
    for (const char* f : {"keep.tmp", "keep.tmp.abc", "keep.tmp.abcdefg", "keep.tmp.ab-cde", "config.ini"})
        EXPECT_TRUE(FileExists(tmp.dir() + f)) << f;
}

}  // namespace
}  // namespace velmora
