// The EXAMPLES of velmora(1) run as written, one after the other on one workspace, against a
// camsim camera and a factory-sim dealer on loopback that carry the names the examples use.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ini_settings.h"
#include "camsim_fixture.h"
#include "factory_sim_process.h"
#include "run_command.h"
#include "temp_dir.h"

namespace velmora {
namespace {

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The command lines between .EX and .EE of the EXAMPLES section, troff escapes undone.
std::vector<std::string> ManPageExamples(const std::string& page) {
    std::ifstream in(page);
    std::vector<std::string> commands;
    bool examples = false, block = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH ", 0) == 0) examples = line == ".SH EXAMPLES";
        else if (examples && line == ".EX") block = true;
        else if (examples && line == ".EE") block = false;
        else if (examples && block) {
            std::string command;
            for (size_t i = 0; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;  // "\-" is "-"
                command += line[i];
            }
            commands.push_back(command);
        }
    }
    return commands;
}

TEST(ManPageExamples, RunAsWritten) {
    const std::vector<std::string> examples = ManPageExamples(std::string(VELMORA_BINARY_DIR) + "/packaging/velmora.1");
    ASSERT_GE(examples.size(), 10u);

    testing::TempDir dir;
    testing::FactorySimProcess factory{dir / "factory.db"};
    ASSERT_TRUE(factory.Start({"--dealer", "account=demo,password=demo-pass,quota=5"}));
    testing::Camsim camera({"--fleet", "1"},
                           "serial = VMDEMO0001\npassword = 907382\ncloud_id = VLM000000123\nvideo_size = 320x240\n"
                           "capabilities = ptz_control,audio_support,storage_support\n");
    ASSERT_TRUE(camera.ready());
    const std::string ws = dir / "ws";
    dir.Put("ws/Data/.keep", "");
    CIniSettings deploy(ws + "/Data/deploy.ini");
    ASSERT_EQ(deploy.WriteString("Deploy", "FactoryBaseUrl", factory.BaseUrl()), 0);
    ASSERT_EQ(deploy.WriteString("Deploy", "FactoryClientId", testing::kSimClientId), 0);
    ASSERT_EQ(deploy.WriteString("Deploy", "FactoryClientSecret", testing::kSimClientSecret), 0);

    // The installed program's name on the PATH; the workspace from VELMORA_HOME; no display.
    const std::string env = "cd " + Quote(dir.path()) + " && export PATH=" +
                            Quote(std::string(VELMORA_BINARY_DIR) + "/bin") + ":$PATH VELMORA_HOME=" + Quote(ws) +
                            " XDG_CONFIG_HOME=" + Quote(dir / "config") +
                            " LANG=C VELMORA_NETSDK_DISCOVERY_PORT=" + std::to_string(camera.discoveryPort()) +
                            " && unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM LC_ALL VELMORA_NETSDK_SEARCH_TARGETS && ";
    int ran = 0;
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        // The line runs until it is stopped: it is stopped as a service manager would, after a
        // few seconds, and ends in order. The window runs on the offscreen platform.
        const bool line = example.find("--auto-video") != std::string::npos;
        const bool window = line && example.find("--headless") == std::string::npos;
        const std::string run = std::string(window ? "QT_QPA_PLATFORM=offscreen " : "") +
                                (line ? "timeout --preserve-status -s TERM 4 " : "timeout 120 ") + example;
        const testing::CommandResult r = testing::RunCommand("sh -c " + Quote(env + run));
        ++ran;
        if (line) {
            EXPECT_EQ(r.exit_code, 0) << r.out;  // stopped in order, not refused
        } else if (example.find("--test ") != std::string::npos) {
            EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 5) << r.exit_code << "\n" << r.out;  // PASS
            EXPECT_NE(r.out.find("\"kind\":\"verdict\",\"serial\":\"VMDEMO0001\""), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.out;
        }
    }
    EXPECT_GE(ran, 12);
    EXPECT_TRUE(std::ifstream(dir / "lines.jsonl").good());
    // What the examples say they make.
    EXPECT_TRUE(std::ifstream(dir / "label.png").good());
    EXPECT_TRUE(std::ifstream(ws + "/Data/TestForm/Line2.xml").good());
    EXPECT_EQ(CIniSettings(ws + "/Data/config.ini").ReadString("vizAccount"), "demo");
}

}  // namespace
}  // namespace velmora
