// The velmora program as a user starts it: options, workspace, language, headless run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <filesystem>
#include <string>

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

TEST_F(ProgramTest, VersionPrintsTheTitleInTheChosenLanguage) {
    EXPECT_EQ(RunVelmora(Env(), "--version --workspace " + Quote(ws)).out, "Velmora v20250305\n");
    EXPECT_FALSE(fs::exists(ws));  // printing the version creates nothing

    // A workspace language folder with its own English name, chosen by the locale and then by
    // the stored choice.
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
        EXPECT_EQ(RunVelmora(Env(c.lang), "--version --workspace " + Quote(ws)).out, c.want) << c.lang << c.choice;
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

}  // namespace
}  // namespace velmora
