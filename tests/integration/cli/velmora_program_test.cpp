// The velmora program as a user starts it: options, workspace, language, headless run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ini_settings.h"
#include "run_command.h"
#include "temp_dir.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

using Result = testing::CommandResult;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program with a clean environment of our own (locale, config home, workspace).
Result RunVelmora(const std::string& env, const std::string& args) {
    const std::string cmd = "env -u VELMORA_HOME -u LC_ALL -u LC_MESSAGES -u LANG " + env + " " +
                            Quote(std::string(VELMORA_BINARY_DIR) + "/bin/velmora") + " " + args;
    return testing::RunCommand(cmd);
}

class ProgramTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string ws = dir / "ws";
    std::string Env(const std::string& lang = "C") const {
        return "LANG=" + lang + " XDG_CONFIG_HOME=" + Quote(dir / "config");
    }
};

TEST_F(ProgramTest, VersionIsThePackageVersionAndTheTitleKeepsItsOwnForm) {
    EXPECT_EQ(RunVelmora(Env(), "--version --workspace " + Quote(ws)).out, "velmora " VELMORA_VERSION "\n");
    EXPECT_FALSE(fs::exists(ws));  // printing the version creates nothing

    // The title the station prints first is in the operator's language: a workspace language
    // folder with its own English name, chosen by the locale and then by the stored choice.
    dir.Put("ws/language/language.lang",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><L><a no=\"0\" code=\"zh_CN\" name=\"简体中文\"/>"
            "<a no=\"1\" code=\"zh_TW\" name=\"繁體中文\"/><a no=\"2\" code=\"en\" name=\"English\"/></L>");
    dir.Put("ws/language/en.lang", "<?xml version=\"1.0\"?><r><t AppName=\"Velmora Station\"/></r>");
    dir.Put("ws/language/zh_CN.lang",
            Utf8ToGbk("<?xml version=\"1.0\" encoding=\"gb2312\"?><r><t AppName=\"维尔莫拉\"/></r>"));
    struct Case {
        std::string lang, choice, want;
    } cases[] = {
        {"C", "", "Velmora Station v20250305\n"},
        {"zh_CN.UTF-8", "", "维尔莫拉 v20250305\n"},
        {"zh_TW.UTF-8", "", "Velmora v20250305\n"},  // no zh_TW.lang: the built-in text
        {"zh_CN.UTF-8", "en", "Velmora Station v20250305\n"},
    };
    for (const auto& c : cases) {
        fs::remove(dir / "config/velmora/language");
        if (!c.choice.empty()) dir.Put("config/velmora/language", c.choice);
        const Result r = RunVelmora(Env(c.lang), "--headless --exit-after 0 --workspace " + Quote(ws));
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.want) << c.lang << c.choice;
    }
}

TEST_F(ProgramTest, HeadlessRunCreatesTheWorkspacePrintsTheSettingsAndWritesThemAtClose) {
    dir.Put("ws/Data/TestConfig.xml", "<TEST_CONFIG/>");
    dir.Put("ws/Data/config.ini", "[Config]\r\nPtzSpeed=12\r\nautoTest=1\r\n[PresetInfo]\r\ntype3=0\r\n");
    Result r = RunVelmora(Env(), "--headless --workspace " + Quote(ws) + " --exit-after 0");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.rfind("Velmora v20250305\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("autoTest=1 decodeMode=1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PtzSpeed=12"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("presets: 39/101 39/111 39/222"), std::string::npos) << r.out;
    for (const char* d : {"Data", "Data/TestForm", "Data/Firmware", "TestLog"}) EXPECT_TRUE(fs::is_directory(dir / ("ws/" + std::string(d)))) << d;
    EXPECT_FALSE(fs::exists(dir / "ws/language"));
    EXPECT_EQ(dir.Get("ws/Data/TestForm/TestConfig.xml"), "<TEST_CONFIG/>");
    EXPECT_FALSE(fs::exists(dir / "ws/Data/TestConfig.xml"));
    EXPECT_TRUE(fs::exists(dir / "ws/Data/deploy.ini"));
    // Close writes the slider's position (9) and every Config key.
    CIniSettings ini(dir / "ws/Data/config.ini");
    EXPECT_EQ(ini.ReadInt("Config", "PtzSpeed"), 9);
    EXPECT_EQ(ini.ReadInt("Config", "decodeMode"), 1);
    EXPECT_EQ(ini.ReadInt("Config", "NoLoginNoPrint"), 1);
    EXPECT_EQ(ini.ReadInt("PresetInfo", "type3"), 0);  // presets are written by their editor only
    // No secret reaches the terminal.
    for (const char* secret : {"907382", "qm580417"}) EXPECT_EQ(r.out.find(secret), std::string::npos);
}

TEST_F(ProgramTest, CoreDumpsAreOffUnlessTheDeploymentAllowsThem) {
    // The line reports the kernel's view of the running program (dumpable flag and core size).
    // The program starts as a shell would let it dump: the soft core size at the hard limit.
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    if (core.rlim_max == 0) GTEST_SKIP() << "core dumps are forbidden to this test (hard core size 0)";
    core.rlim_cur = core.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &core), 0);
    const std::string args = "--headless --workspace " + Quote(ws) + " --exit-after 0";
    Result r = RunVelmora(Env(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("\ncore dumps: off\n"), std::string::npos) << r.out;
    const std::string deploy = dir.Get("ws/Data/deploy.ini");
    ASSERT_NE(deploy.find("AllowCoreDumps=0"), std::string::npos) << deploy;

    std::string allowed = deploy;
    allowed.replace(allowed.find("AllowCoreDumps=0"), 16, "AllowCoreDumps=1");
    dir.Put("ws/Data/deploy.ini", allowed);
    r = RunVelmora(Env(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("\ncore dumps: on (a core dump holds every secret in clear; AllowCoreDumps=0 in deploy.ini "
                         "turns them off)\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ProgramTest, WorkspaceComesFromTheOptionThenVelmoraHome) {
    Result r = RunVelmora(Env() + " VELMORA_HOME=" + Quote(dir / "home"), "--headless --exit-after 0");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(fs::is_directory(dir / "home/Data/TestForm"));
    r = RunVelmora(Env() + " VELMORA_HOME=" + Quote(dir / "home2"), "--headless --exit-after 0 --workspace " + Quote(ws));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(fs::is_directory(dir / "ws/Data"));
    EXPECT_FALSE(fs::exists(dir / "home2"));
}

TEST_F(ProgramTest, AWorkspaceThatCannotBeCreatedIsNamedAndFails) {
    dir.Put("blocker", "x");
    Result r = RunVelmora(Env(), "--headless --exit-after 0 --workspace " + Quote(dir / "blocker/ws"));
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find("cannot create the workspace folder " + (dir / "blocker")), std::string::npos) << r.out;
    EXPECT_EQ(dir.Get("blocker"), "x");
}

TEST_F(ProgramTest, WithoutATimeLimitTheStationRunsUntilTerminatedAndThenWritesItsSettings) {
    const std::string program = std::string(VELMORA_BINARY_DIR) + "/bin/velmora";
    const std::string config_home = "XDG_CONFIG_HOME=" + (dir / "config");
    char* const env[] = {const_cast<char*>("LANG=C"), const_cast<char*>(config_home.c_str()), nullptr};
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--headless"),
                          const_cast<char*>("--workspace"), const_cast<char*>(ws.c_str()), nullptr};
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Wait (bounded) until it has printed what it read, then stop it like a service manager.
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (printed.find("factory server:") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[1024];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        printed.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(printed.find("Velmora v20250305"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(dir / "ws/Data/config.ini"));  // written at close, not before
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(out[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(CIniSettings(dir / "ws/Data/config.ini").ReadInt("Config", "PtzSpeed"), 3);
}

TEST_F(ProgramTest, BadCommandLinesAreRefusedWithTheSynopsisOfTheCommandConcerned) {
    struct Case {
        const char* args;
        const char* says;     // the error names what is wrong
        const char* synopsis; // and the usage line of the command it belongs to
    } cases[] = {
        {"--bogus", "--bogus", "usage: velmora [--workspace DIR]"},
        {"--workspace", "--workspace", "usage: velmora [--workspace DIR]"},
        {"--exit-after soon", "not 'soon'", "usage: velmora [--workspace DIR]"},
        {"--exit-after -1", "--exit-after", "usage: velmora [--workspace DIR]"},
        {"--exit-after 99999999", "not '99999999'", "usage: velmora [--workspace DIR]"},
        {"frobnicate", "frobnicate", "usage: velmora [--workspace DIR]"},
        {"template", "subcommand", "usage: velmora template COMMAND"},
        {"template show", "NAME", "usage: velmora template show NAME [--workspace DIR]"},
        {"template add X --type 3", "not '3'", "usage: velmora template add NAME [--type 0|1|2]"},
        {"label show A B", "B", "usage: velmora label show NAME"},
        {"qr A -o x.png --headless", "--headless", "usage: velmora qr TEXT -o FILE.png [--scale N]"},
        {"code128 A", "--output", "usage: velmora code128 TEXT -o FILE.png [--height N]"},
    };
    for (const auto& c : cases) {
        Result r = RunVelmora(Env(), std::string(c.args) + " --workspace " + Quote(ws));
        if (std::string(c.args) == "--workspace") r = RunVelmora(Env(), c.args);
        EXPECT_EQ(r.exit_code, 2) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.synopsis), std::string::npos) << c.args << ": " << r.out;
    }
    EXPECT_FALSE(fs::exists(ws)) << "a refused command line does nothing";
}

TEST_F(ProgramTest, HelpListsEveryOptionAndCommandOnOneLineEach) {
    Result r = RunVelmora(Env(), "--help");
    EXPECT_EQ(r.exit_code, 0);
    for (const char* line : {"--workspace DIR ", "--headless ", "--exit-after SECONDS ", "--version ",
                             "--test SERIAL ", "--auto-video ", "--json ",
                             "template list ", "template show NAME ", "template add NAME ",
                             "label show NAME ", "dealer login ACCOUNT ", "qr TEXT -o FILE.png [--scale N] ",
                             "code128 TEXT -o FILE.png [--height N] "}) {
        const size_t at = r.out.find(std::string("\n  ") + line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
        // The description follows on the same line.
        const std::string rest = r.out.substr(at + 3, r.out.find('\n', at + 1) - at - 3);
        EXPECT_GT(rest.size(), std::string(line).size() + 10) << rest;
    }
    // The workspace option is listed once, not on every command.
    EXPECT_EQ(r.out.find("--workspace"), r.out.rfind("--workspace")) << r.out;
    // One command's help names its own options.
    r = RunVelmora(Env(), "template add --help");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("--type"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--workspace"), std::string::npos) << r.out;
}

// Each command and option form a new user tries first: the exit code, what it says, and what it
// leaves on disk. The window forms run without a display, as on a line PC reached over ssh.
TEST_F(ProgramTest, EachCommandFormGivesItsExitCodeAndSaysWhy) {
    const std::string other = dir / "other";
    const std::string no_display = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR";
    struct Case {
        std::string env;     // beside the test's own locale and config home
        std::string args;
        int exit_code;
        std::string says;    // part of what it prints
        std::string made;    // a file it writes ("" none)
        std::string absent;  // a folder it must not create ("" none)
    } cases[] = {
        // The workspace before the command word is the command's.
        {"", "--workspace " + Quote(ws) + " template add Cam", 0, "", ws + "/Data/TestForm/Cam.xml", other},
        {"", "--workspace " + Quote(ws) + " template list", 0, "Cam", "", ""},
        {"", "--workspace " + Quote(ws) + " label show Cam", 0, "components=", "", ""},
        {"", "--workspace " + Quote(ws) + " template add Cam2 --workspace " + Quote(ws), 0, "", ws + "/Data/TestForm/Cam2.xml", ""},
        {"", "--workspace " + Quote(ws) + " template add Cam3 --workspace " + Quote(other), 2,
         "--workspace names two folders", "", other},
        // Options of a headless run are refused by the window, not ignored.
        {no_display, "--test CAM1 --workspace " + Quote(other), 2, "--test requires --headless", "", other},
        {no_display, "--json --workspace " + Quote(other), 2, "--json requires --headless", "", other},
        {"", "--headless --test-wait 3 --exit-after 5 --workspace " + Quote(other), 2, "--test-wait requires --test", "", other},
        // The window without a display says so; commands that need none run.
        {no_display, "--workspace " + Quote(other), 2, "no display: use --headless or set DISPLAY", "", other},
        {no_display, "--auto-video --workspace " + Quote(other), 2, "no display: use --headless or set DISPLAY", "", other},
        // A DISPLAY left over from an ended session: no X server takes the connection.
        {no_display + " DISPLAY=:4321", "--workspace " + Quote(other), 2, "no display: use --headless or set DISPLAY", "",
         other},
        {no_display, "images " + Quote(dir / "images"), 0, "", dir / "images/velmora.png", ""},
        {no_display, "--workspace " + Quote(other) + " label print Nope --png " + Quote(dir / "nope.png"), 1,
         "no template Nope in " + other + "/Data/TestForm/ ('velmora template list' lists them, 'velmora template add Nope' adds it)",
         "", other},
        {no_display, "label print a/b --png " + Quote(dir / "ab.png") + " --workspace " + Quote(other), 2,
         "'a/b' is not a template name", "", other},
        // Manual commands check their argument before looking for the camera.
        {"", "manual SN1 preset-set abc --workspace " + Quote(other), 2,
         "preset-set wants a preset number from 1 to 255, not 'abc'", "", other},
        {"", "manual SN1 preset-call --workspace " + Quote(other), 2, "preset-call wants a preset number from 1 to 255",
         "", other},
        {"", "manual SN1 preset-delete 256 --workspace " + Quote(other), 2, "not '256'", "", other},
        {"", "manual SN1 ptz-left 5x --workspace " + Quote(other), 2, "ptz-left holds for 1 to 60000 ms, not '5x'", "",
         other},
        {"", "manual SN1 mic 3 --workspace " + Quote(other), 2, "mic takes no argument", "", other},
        {"", "manual SN1 lights --workspace " + Quote(other), 2, "unknown command 'lights'", "", other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunVelmora(c.env + " " + Env(), c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Reinstalling"), std::string::npos) << r.out;
        if (!c.made.empty()) {
            EXPECT_TRUE(fs::exists(c.made)) << c.made;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(fs::exists(c.absent)) << c.absent;
        }
    }
}

// On a station that has never run, the default template's label prints at once: the template
// and its layout are written as the first start writes them.
TEST_F(ProgramTest, TheDefaultTemplatesLabelPrintsOnAFreshWorkspace) {
    const Result r = RunVelmora("-u QT_QPA_PLATFORM " + Env(),
                                "label print Default --png " + Quote(dir / "label.png") + " --workspace " + Quote(ws));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("wrote " + (dir / "label.png")), std::string::npos) << r.out;
    EXPECT_GT(fs::file_size(dir / "label.png"), 1000u);
    EXPECT_TRUE(fs::exists(ws + "/Data/TestForm/TestConfig.xml"));
    EXPECT_TRUE(fs::exists(ws + "/Data/TestForm/TestConfig_printFrom.xml"));

    // A template copied in from another station comes without its layout: it gets one the same way.
    ASSERT_EQ(RunVelmora(Env(), "template add Cam --workspace " + Quote(ws)).exit_code, 0);
    ASSERT_TRUE(fs::remove(ws + "/Data/TestForm/Cam_printFrom.xml"));
    const Result cam = RunVelmora("-u QT_QPA_PLATFORM " + Env(),
                                  "label print Cam --pdf " + Quote(dir / "cam.pdf") + " --workspace " + Quote(ws));
    EXPECT_EQ(cam.exit_code, 0) << cam.out;
    EXPECT_TRUE(fs::exists(ws + "/Data/TestForm/Cam_printFrom.xml"));
    EXPECT_TRUE(fs::exists(dir / "cam.pdf"));
}

// What bash offers after the words typed so far (the last one is being completed), with the
// completion script the build wrote from the program's command line.
std::string Completions(const std::string& typed) {
    const std::string script = std::string(VELMORA_BINARY_DIR) + "/completions/velmora";
    const std::string bash = "source " + Quote(script) + "; COMP_WORDS=(" + typed +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                             "[[ " + Quote(typed) + " == *' ' ]] && { COMP_WORDS+=(''); COMP_CWORD=$((COMP_CWORD + 1)); }; "
                             "_velmora; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '";
    return testing::RunCommand("bash -c " + Quote(bash)).out;
}

TEST(BashCompletion, OffersTheWordsOfEachLevelFromTheCommandLine) {
    struct Case {
        std::string typed, offered;
    } cases[] = {
        {"velmora tem", "template "},
        {"velmora --workspace /x template ", "--help add list show "},
        {"velmora label print X --p", "--pdf --png --printer "},
        {"velmora manual SN --", "--answer-wait --find-wait --help --workspace "},
        {"velmora --te", "--test --test-wait "},
        {"velmora completion ", "--help "},
    };
    for (const auto& c : cases) EXPECT_EQ(Completions(c.typed), c.offered) << c.typed;
    // A file or folder after an option that takes one, and where the command wants one.
    TempDir dir;
    dir.Put("labelfile.png", "x");
    EXPECT_EQ(Completions("velmora label print X --png " + (dir / "label")), (dir / "labelfile.png") + " ");
    EXPECT_EQ(Completions("velmora images " + (dir / "label")), (dir / "labelfile.png") + " ");
    EXPECT_EQ(Completions("velmora template show " + (dir / "label")), " ");  // nothing: a template is no file
    // Every command word --help lists is offered after "velmora".
    const Result help = RunVelmora("LANG=C", "--help");
    const std::string offered = " " + Completions("velmora ");
    const size_t commands = help.out.find("\nCommands:\n");
    ASSERT_NE(commands, std::string::npos) << help.out;
    std::istringstream lines(help.out.substr(commands + 11));
    int listed = 0;
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0; ++listed) {
        const std::string word = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_NE(offered.find(" " + word + " "), std::string::npos) << word << " in " << offered;
    }
    EXPECT_GT(listed, 10);
}

// The simulators refuse what they cannot honour, saying which value is wrong, instead of
// running with another one; each documents itself.
TEST(SimulatorPrograms, WrongValuesAreRefusedAndHelpDocumentsEachProgram) {
    TempDir dir;
    const std::string bin = std::string(VELMORA_BINARY_DIR) + "/bin/";
    struct Case {
        std::string program, args;
        int exit_code;
        std::string says;
    } cases[] = {
        {"camsim", "--discovery-port 99999", 2, "--discovery-port wants a UDP port from 1 to 65535, not '99999'"},
        {"camsim", "--discovery-port 0", 2, "not '0'"},
        {"camsim", "--discovery-port 18x", 2, "not '18x'"},
        {"camsim-snapshot", "--codec vp9 --out " + Quote(dir / "a.png"), 2, "--codec wants h264 or h265, not 'vp9'"},
        {"camsim-snapshot", "--channel x --out " + Quote(dir / "a.png"), 2, "--channel wants 0 or 1, not 'x'"},
        {"camsim-snapshot", "--serial A", 2, "--out FILE.png is required"},
        {"factory-sim", "--bind 300.1.1.1 --port 0", 2,
         "--bind wants an IPv4 address such as 127.0.0.1, not '300.1.1.1'"},
        {"camsim", "--help", 0, "--discovery-port P"},
        {"camsim-snapshot", "--help", 0, "Exit status"},
        {"factory-sim", "--help", 0, "--bind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + c.args);
        const Result r = testing::RunCommand("timeout 20 " + Quote(bin + c.program) + " " + c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir / "a.png"));
}

// The folders in /tmp whose names start with one of `prefixes`.
std::set<std::string> TempFolders(const std::vector<std::string>& prefixes) {
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& p : prefixes)
            if (name.rfind(p, 0) == 0) found.insert(name);
    }
    return found;
}

// Every script and bench answers --help with its usage and exit 0, and does nothing else: no
// build, no install, no run, no temporary folder, no file named "--help".
TEST(ScriptHelp, EveryScriptPrintsItsUsageAndDoesNothingElse) {
    TempDir cwd;
    // Each script runs with a TMPDIR of its own, which must stay empty. The scripts that make
    // their folder under /tmp by name are checked there by that name only: other tests running
    // at the same time make folders of their own in /tmp.
    TempDir tmp;
    struct Case {
        const char* script;
        const char* usage;  // a line of the usage text
        const char* tmpName;  // the prefix of the folder it makes in /tmp by name; null: none
    } cases[] = {
        {"velmora.sh", "./velmora.sh package  build the Debian packages", nullptr},
        {"scripts/demo", "scripts/demo [--gui] [VELMORA OPTIONS...]", "velmora-demo"},
        {"scripts/screenshot", "scripts/screenshot [OUT_DIR]", "velmora-shot"},
        {"scripts/install-deps", "scripts/install-deps\n", nullptr},
        {"scripts/package-check", "scripts/package-check [PACKAGE_DIR]", "velmora-package-check"},
        {"scripts/cups-sandbox", "scripts/cups-sandbox start DIR [--no-default] [--dpi N]", nullptr},
        {"scripts/lan", "scripts/lan up [--name P]", nullptr},
        {"scripts/line", "--cameras", nullptr},
        {"scripts/fuzz-campaign", "scripts/fuzz-campaign [--seconds N] [--parallel P]", nullptr},
        {"scripts/kill-campaign", "scripts/kill-campaign [--kills N] [--cameras C]", nullptr},
        {"bench/line/line_bench", "bench/line/line_bench [--cameras N]", "velmora-line-bench"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const std::vector<std::string> named = c.tmpName ? std::vector<std::string>{c.tmpName} : std::vector<std::string>{};
        const std::set<std::string> before = TempFolders(named);
        const std::string path = std::string(VELMORA_SOURCE_DIR) + "/" + c.script;
        const Result r = testing::RunCommand("cd " + Quote(cwd.path()) + " && TMPDIR=" + Quote(tmp.path()) +
                                             " timeout 30 " + Quote(path) + " --help");
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find(c.usage), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("set -euo pipefail"), std::string::npos) << r.out;
        EXPECT_EQ(TempFolders(named), before) << "a temporary folder was left in /tmp";
        EXPECT_TRUE(fs::is_empty(tmp.path())) << "a temporary file was left in TMPDIR";
        EXPECT_FALSE(fs::exists(cwd / "--help"));
        EXPECT_FALSE(fs::exists(std::string(VELMORA_SOURCE_DIR) + "/--help"));
    }
    // A word it does not know is a usage error with the same text on standard error.
    const Result wrong = testing::RunCommand(Quote(std::string(VELMORA_SOURCE_DIR) + "/velmora.sh") + " bogus");
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_NE(wrong.out.find("unknown word 'bogus'; want one of demo, test, build, package"), std::string::npos)
        << wrong.out;
}

}  // namespace
}  // namespace velmora
