// One camera tested by the headless station from login to the end-of-test line, against camsim
// on loopback, and the faults that end such a run: what is printed and how the program exits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <json/json.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

#include "camsim_fixture.h"
#include "headless_run.h"

namespace velmora {
namespace {

// The station's default account, so that the cameras accept its login.
const char* kProfile =
    "serial = SEQCAM\n"
    "device_type = NVS-IPCAM-T31\n"
    "password = 907382\n"
    "cloud_id = VMSEQ0001\n"
    "video_size = 320x240\n"
    "capabilities = storage_support\n";

using testing::HeadlessRun;

// The serial numbers of the fleet, in camsim's order.
std::vector<std::string> Serials(testing::Camsim& sim) {
    std::istringstream in(sim.control("list"));
    std::vector<std::string> serials;
    std::string w;
    in >> w;
    while (in >> w) serials.push_back(w.substr(0, w.find('@')));
    return serials;
}

// Runs `velmora --headless --json --test SERIAL` with a fresh workspace under the camsim folder.
HeadlessRun TestCamera(testing::Camsim& sim, const std::string& serial, const std::string& extra = "",
                       int wait_seconds = 20, const std::string& workspace = "workspace") {
    const std::string ws = sim.dir() + "/" + workspace;
    std::filesystem::create_directories(ws);
    return testing::RunHeadless(
        testing::HeadlessCommand(sim.discoveryPort(), "",
                                 "--workspace " + ws + " --test " + serial + " --test-wait " +
                                     std::to_string(wait_seconds) + " " + extra),
        ws + ".stderr");
}

const std::string kEndLine = "当前设备测试结束，请进行手动测试或开始下一台测试";

// `velmora results ARGS --workspace WS`.
HeadlessRun Results(const std::string& ws, const std::string& args) {
    return testing::RunHeadless("env LANG=C " VELMORA_BINARY_DIR "/bin/velmora results " + args + " --workspace " + ws,
                                ws + ".results.stderr");
}

TEST(HeadlessTestRun, AHealthyCameraIsTestedToTheEndLineAndExitsZero) {
    testing::Camsim sim({"--fleet", "2"}, kProfile);
    ASSERT_TRUE(sim.ready());
    ASSERT_EQ(Serials(sim).size(), 2u);
    const std::string sn = Serials(sim)[1];
    const HeadlessRun run = TestCamera(sim, sn);
    EXPECT_EQ(run.exitCode, 0) << run.All();
    EXPECT_EQ(run.Count("plain", "序列号", sn), 1) << run.All();
    EXPECT_EQ(run.Count("plain", "设备登录", "成功"), 1) << run.All();
    EXPECT_EQ(run.Count("banner", "**********获取到设备的能力集开始出厂配置设置**********", ""), 1) << run.All();
    EXPECT_EQ(run.Count("banner", "**********出厂配置设置完毕**********", ""), 1) << run.All();
    EXPECT_EQ(run.Count("pass", "视频测试", "测试通过"), 1) << run.All();
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.Count("pass", "", kEndLine), 1) << run.All();
    // Every line belongs to the camera under test (the list being emptied at start comes before
    // the camera is chosen).
    for (const auto& l : run.lines) {
        if (l.find("{\"kind\":\"clear\"") == 0) continue;
        EXPECT_NE(l.find("\"serial\":\"" + sn + "\""), std::string::npos) << l;
    }
    // The session ended at the camera when the run was over.
    EXPECT_EQ(sim.control("connections " + sn), "OK 0");

    // The verdict object ends the output and holds the run's record: its phases, the SD card
    // measured, nothing failed.
    ASSERT_TRUE(run.lines.back().rfind("{\"kind\":\"verdict\"", 0) == 0 ||
                run.lines[run.lines.size() - 2].rfind("{\"kind\":\"verdict\"", 0) == 0)
        << run.All();
    const std::optional<RunRecord> verdict = run.Verdict();
    ASSERT_TRUE(verdict) << run.All();
    EXPECT_EQ(verdict->outcome, Outcome::Pass);
    EXPECT_EQ(verdict->serial, sn);
    EXPECT_EQ(verdict->templateName, "TestConfig");
    EXPECT_EQ(verdict->templateSha256.size(), 64u);
    const PhaseRecord* sd = nullptr;
    for (const PhaseRecord& p : verdict->phases)
        if (p.name == "sd") sd = &p;
    ASSERT_NE(sd, nullptr) << run.All();
    std::map<std::string, double> values;
    for (const Measurement& m : sd->measurements)
        if (m.value.isNumber) values[m.name] = m.value.number;
    EXPECT_EQ(values["sd1.total_mb"], 30436) << run.All();
    EXPECT_EQ(values["sd1.used_mb"], 1024) << run.All();

    // After the program ended, the store shows the same run, and exports it for OpenHTF tools.
    const std::string ws = sim.dir() + "/workspace";
    const HeadlessRun show = Results(ws, "show " + sn + " --json");
    ASSERT_EQ(show.exitCode, 0) << show.All();
    RunRecord stored;
    ASSERT_TRUE(RecordFromJson(show.Out(), stored)) << show.All();
    EXPECT_EQ(stored.recordId, verdict->recordId);
    EXPECT_EQ(stored.outcome, Outcome::Pass);
    EXPECT_EQ(stored.phases.size(), verdict->phases.size());
    const HeadlessRun exported = Results(ws, "export --format openhtf");
    ASSERT_EQ(exported.exitCode, 0) << exported.All();
    ASSERT_EQ(exported.lines.size(), 1u) << exported.All();
    Json::Value htf;
    ASSERT_TRUE(Json::Reader().parse(exported.lines[0], htf)) << exported.lines[0];
    EXPECT_EQ(htf["dut_id"].asString(), sn);
    EXPECT_EQ(htf["outcome"].asString(), "PASS");
    EXPECT_TRUE(htf["phases"].isArray());
    EXPECT_GE(htf["phases"].size(), 8u);
}

// A station killed in the middle of a run: the run stays in the store, and the next start of
// the station marks it ABORTED.
TEST(HeadlessTestRun, ARunKilledMidwayIsAbortedAtTheNextStart) {
    testing::Camsim sim({"--fleet", "1"}, kProfile);
    ASSERT_TRUE(sim.ready());
    const std::string sn = Serials(sim).at(0);
    const std::string ws = sim.dir() + "/workspace";
    std::filesystem::create_directories(ws + "/Data/TestForm");
    // One 30 s item: the run is surely in the middle when it is killed.
    std::ofstream(ws + "/Data/TestForm/TestConfig.xml")
        << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<TEST_CONFIG><CONFIG_OPTIONS uploadServer=\"0\"/>"
           "<CONFIG_ITEMS count=\"1\"><ITEM type=\"11\" sec=\"30\"/></CONFIG_ITEMS></TEST_CONFIG>\n";
    const std::string out = sim.dir() + "/killed.out";
    // exec: the shell becomes velmora, so the pid printed is the station's own.
    const std::string command = "sh -c 'echo $$; exec " +
                                testing::HeadlessCommand(sim.discoveryPort(), "",
                                                         "--workspace " + ws + " --test " + sn + " --test-wait 20") +
                                "' >" + out + " 2>/dev/null &";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    ::pclose(p);
    // The item has started: the run is recorded as running.
    std::string text;
    for (int i = 0; i < 200 && text.find("红外灯测试开始测试") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(out);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NE(text.find("红外灯测试开始测试"), std::string::npos) << text;
    // The first line is the pid of `timeout`, whose one child is the station.
    const int watcher = std::stoi(text.substr(0, text.find('\n')));
    std::ifstream children("/proc/" + std::to_string(watcher) + "/task/" + std::to_string(watcher) + "/children");
    int station = 0;
    ASSERT_TRUE(children >> station) << "no station process under " << watcher;
    ASSERT_EQ(::kill(station, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(text.find("\"kind\":\"verdict\""), std::string::npos);  // killed before any verdict

    const HeadlessRun running = Results(ws, "list");
    EXPECT_NE(running.Out().find("RUNNING"), std::string::npos) << running.All();
    // The next start (here a test of a camera that is not there) finds the run unfinished.
    EXPECT_EQ(TestCamera(sim, "NOSUCHCAM", "", 1).exitCode, 4);
    const HeadlessRun show = Results(ws, "show " + sn + " --json");
    ASSERT_EQ(show.exitCode, 0) << show.All();
    RunRecord stored;
    ASSERT_TRUE(RecordFromJson(show.Out(), stored)) << show.All();
    EXPECT_EQ(stored.outcome, Outcome::Aborted);
    EXPECT_GT(stored.endTimeMillis, 0);
}

TEST(HeadlessTestRun, FaultsEndTheRunWithTheirLinesAndExitCodes) {
    struct Case {
        const char* name;
        const char* fault;  // camsim control command for the camera
        int wantExit;
        const char* kind;
        const char* title;
        const char* text;
        double minSeconds;  // the run's own waits
        const char* verdict;  // the record's outcome and first failed phase
    } cases[] = {
        // The camera refuses the account: the run cannot go on (ERROR, exit 3).
        {"wrong password", "fault SN wrong_password on", 3, "fail", "设备登录",
         "失败账号密码错误，请停止测试，并填入正确的默认账号信息", 0, "ERROR login"},
        // No picture: the end line comes first; the run is judged after the 14 s video wait. The
        // timeout is not counted: passed with a warning (exit 5).
        {"no video", "fault SN no_video on", 5, "fail", "视频测试", "长时间未获取到视频流", 13, "PASS video"},
        // The connection drops after 1 s while an item plays: the camera is lost (exit 3).
        {"disconnect after 1 s", "fault SN disconnect_after 1", 3, "fail", "设备登录", "失败", 1, "ERROR login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Camsim sim({"--fleet", "1"}, kProfile);
        ASSERT_TRUE(sim.ready());
        ASSERT_EQ(Serials(sim).size(), 1u);
        const std::string sn = Serials(sim)[0];
        std::string fault = c.fault;
        fault.replace(fault.find("SN"), 2, sn);
        const std::string answer = sim.control(fault);
        ASSERT_EQ(answer.rfind("OK", 0), 0u) << answer;
        // One 4 s item keeps the run going past the disconnection.
        const std::string ws = sim.dir() + "/workspace";
        std::filesystem::create_directories(ws + "/Data/TestForm");
        std::ofstream(ws + "/Data/TestForm/TestConfig.xml")
            << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<TEST_CONFIG><CONFIG_OPTIONS uploadServer=\"0\"/>"
               "<CONFIG_ITEMS count=\"1\"><ITEM type=\"11\" sec=\"4\"/></CONFIG_ITEMS></TEST_CONFIG>\n";
        const HeadlessRun run = TestCamera(sim, sn);
        EXPECT_EQ(run.exitCode, c.wantExit) << run.All();
        EXPECT_EQ(run.Count(c.kind, c.title, c.text), 1) << run.All();
        EXPECT_EQ(run.VerdictText(), c.verdict) << run.All();
        EXPECT_GE(run.seconds, c.minSeconds) << run.All();
        EXPECT_LT(run.seconds, 60) << run.All();
    }
}

TEST(HeadlessTestRun, ACameraThatNeverAppearsEndsWithAMessage) {
    testing::Camsim sim({"--fleet", "1"}, kProfile);
    ASSERT_TRUE(sim.ready());
    const HeadlessRun run = TestCamera(sim, "NOSUCHCAM", "", 2);
    EXPECT_EQ(run.exitCode, 4) << run.All();
    EXPECT_NE(run.err.find("NOSUCHCAM was not found within 2 s"), std::string::npos) << run.err;
    EXPECT_TRUE(run.lines.empty()) << run.All();
}

TEST(HeadlessTestRun, AHostileSerialIsShownOnTheTerminalNotObeyed) {
    // The serial sets the terminal's title, clears the screen and starts a green background.
    std::string profile = kProfile;
    profile.replace(profile.find("SEQCAM"), 6, "EVIL\x1b]0;owned\x07\x1b[2J\x1b[30;42m");
    testing::Camsim sim({"--fleet", "1"}, profile);
    ASSERT_TRUE(sim.ready());
    const std::string ws = sim.dir() + "/workspace";
    std::filesystem::create_directories(ws);
    // Text output (no --json), as on an operator's terminal.
    const HeadlessRun run = testing::RunHeadless(
        "env -u VELMORA_NETSDK_SEARCH_TARGETS -u PRINTER -u LPDEST LC_ALL=zh_CN.UTF-8 VELMORA_NETSDK_DISCOVERY_PORT=" +
            std::to_string(sim.discoveryPort()) + " timeout 180 " VELMORA_BINARY_DIR "/bin/velmora --headless --workspace " +
            ws + " --test \"$(printf 'EVIL\\033]0;owned\\007\\033[2J\\033[30;42m')\" --test-wait 20",
        ws + ".stderr");
    EXPECT_EQ(run.exitCode, 0) << run.All();
    const std::string visible = "EVIL\\x1b]0;owned\\x07\\x1b[2J\\x1b[30;42m";
    EXPECT_TRUE(run.Mentions("plain  序列号:  " + visible + "\n")) << run.All();
    EXPECT_TRUE(run.Mentions("verdict " + visible + " PASS")) << run.All();
    EXPECT_EQ(run.All().find('\x1b'), std::string::npos) << run.All();
    EXPECT_EQ(run.All().find('\x07'), std::string::npos) << run.All();
}

TEST(HeadlessTestRun, TestAndAutoVideoTogetherAreAUsageError) {
    testing::Camsim sim({"--fleet", "1"}, kProfile);
    const HeadlessRun run = TestCamera(sim, "ANYCAM", "--auto-video");
    EXPECT_EQ(run.exitCode, 2) << run.All();
}

}  // namespace
}  // namespace velmora
