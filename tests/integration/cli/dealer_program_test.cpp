// The dealer login of the velmora program against a factory-sim process: the account is
// remembered by `velmora dealer login`, and the headless station logs in with it at start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "factory_sim_process.h"
#include "app/ini_settings.h"
#include "run_command.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::CommandResult;
using testing::FactorySimProcess;
using testing::TempDir;

using testing::RunCommand;

// Runs the real program through the shell against a server process started for each test, with its
// workspace and user configuration in a temporary directory. SetUp starts the server first,
// because its address goes into the deployment settings the program reads. A login command and a
// later headless run are separate processes, so what the second knows of the account has to come
// from the workspace files. The tests judge exit codes, printed text and the stored configuration.
class DealerProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--dealer", "account=d1,password=pw-one,quota=7,appName=Acme,appLink=http://acme.test/app"}));
        // The station's deployment values point at this server.
        CIniSettings deploy(dir / "ws/Data/deploy.ini");
        // Puts a file into ws/Data before the first write, so the directory is there when
        // deploy.ini is written.
        dir.Put("ws/Data/.keep", "");
        ASSERT_EQ(deploy.WriteString("Deploy", "FactoryBaseUrl", sim.BaseUrl()), 0);
        ASSERT_EQ(deploy.WriteString("Deploy", "FactoryClientId", testing::kSimClientId), 0);
        ASSERT_EQ(deploy.WriteString("Deploy", "FactoryClientSecret", testing::kSimClientSecret), 0);
    }
    // The arguments go in unquoted so that they can be several words; the paths are in single
    // quotes and must not contain one.
    std::string Velmora(const std::string& args) const {
        return "env -u VELMORA_HOME LANG=C XDG_CONFIG_HOME='" + (dir / "config") + "' '" +
               VELMORA_BINARY_DIR + "/bin/velmora' " + args + " --workspace '" + (dir / "ws") + "'";
    }
    // Opens the file anew on each call, so it sees what a finished child process wrote. A missing
    // key has to read as empty for the refusal test.
    std::string Config(const std::string& key) const {
        return CIniSettings(dir / "ws/Data/config.ini").ReadString(key);
    }

    TempDir dir;
    // Declared after dir because it is built from it; destruction runs in reverse, so the server
    // object goes before the directory.
    FactorySimProcess sim{dir / "factory.db"};
};

TEST_F(DealerProgramTest, LoginRemembersTheAccountWithTheProtectedPasswordAndTheStationUsesIt) {
    CommandResult login = RunCommand("echo pw-one | " + Velmora("dealer login d1"));
    EXPECT_EQ(login.exit_code, 0) << login.out;
    EXPECT_NE(login.out.find("dealer d1: logged in"), std::string::npos) << login.out;
    EXPECT_EQ(Config("vizAccount"), "d1");
    const std::string stored = Config("vizPassword");
    // rfind from position 0 matches at the start alone, so this is a prefix test.
    EXPECT_EQ(stored.rfind("enc1:", 0), 0u) << stored;
    EXPECT_EQ(stored.find("pw-one"), std::string::npos);

    // No password is piped in this time, so the login must use the stored one.
    CommandResult run = RunCommand(Velmora("--headless --exit-after 1"));
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("dealer d1: logged in"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("app: Acme http://acme.test/app"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cloud-ID pool: total 7, used 0, remaining 7"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("pw-one"), std::string::npos) << "a secret reached the terminal";
}

TEST_F(DealerProgramTest, RefusalsAndAMissingAccountLeaveTheStationLoggedOut) {
    struct Case {
        const char* name;
        std::string cmd;
        int exit_code;
        const char* says;
    } cases[] = {
        {"wrong password", "echo wrong | " + Velmora("dealer login d1"), 1, "refused by the factory server"},
        {"empty password", "printf '' | " + Velmora("dealer login d1"), 1, "account or password empty"},
        {"no account", Velmora("dealer login"), 2, "usage: velmora dealer login"},
    };
    // The cases share one workspace, so the check after the loop covers what any of them might
    // have stored.
    for (const auto& c : cases) {
        CommandResult r = RunCommand(c.cmd);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
    }
    EXPECT_EQ(Config("vizAccount"), "") << "a failed login must not be remembered";

    CommandResult run = RunCommand(Velmora("--headless --exit-after 1"));
    // Having no dealer is not an error: the station still runs and exits with 0.
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("dealer: not logged in"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("cloud-ID pool"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velmora
