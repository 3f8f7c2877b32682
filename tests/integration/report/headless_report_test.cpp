// `velmora --headless --test SERIAL` with the report, the P2P step and the automatic licence on,
// against factory-sim and camsim on loopback: the camera gets its cloud ID from the authorisation
// code, is reported, the pool figures drop by one and the day's test log holds the success; a
// second run of the same camera is a repeat.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim_fixture.h"
#include "factory_sim_process.h"
#include "headless_run.h"
#include "app/ini_settings.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const char* kProfile =
    "serial = VMHDL0001\n"
    "device_type = NVS-IPCAM-T31\n"
    "uuid = uuid-vmhdl-0001\n"
    "password = 907382\n"
    "video_size = 320x240\n"
    "capabilities = storage_support\n"
    "authcode_rule = strict\n"
    "cloud_id_delay_ms = 300\n";

using testing::HeadlessRun;
using testing::RunHeadless;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points the workspace's deployment values at factory-sim (the first start wrote the factory
// ones).
void PointAtFactorySim(const std::string& ws, const std::string& base_url) {
    const fs::path path = fs::path(ws) / "Data" / "deploy.ini";
    std::istringstream in(ReadAll(path));
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind("FactoryBaseUrl=", 0) == 0) line = "FactoryBaseUrl=" + base_url + "\r";
        else if (line.rfind("FactoryClientId=", 0) == 0) line = std::string("FactoryClientId=") + testing::kSimClientId + "\r";
        else if (line.rfind("FactoryClientSecret=", 0) == 0)
            line = std::string("FactoryClientSecret=") + testing::kSimClientSecret + "\r";
        out += line + "\n";
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

class HeadlessReport : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::FreshTestDir("headless-report");
        factory_ = std::make_unique<testing::FactorySimProcess>(dir_ + "/factory.db");
        ASSERT_TRUE(factory_->Start({"--dealer", "account=line1,password=pw line,quota=5"}));
        sim_ = std::make_unique<testing::Camsim>(std::vector<std::string>{"--fleet", "1"}, kProfile);
        ASSERT_TRUE(sim_->ready());
        ws_ = dir_ + "/workspace";
        fs::create_directories(ws_);
        env_ = "env -u VELMORA_NETSDK_SEARCH_TARGETS LC_ALL=zh_CN.UTF-8 XDG_CONFIG_HOME=" + dir_ +
               "/config VELMORA_NETSDK_DISCOVERY_PORT=" + std::to_string(sim_->discoveryPort()) + " ";
        // The first start creates the workspace and its deployment values (an empty password:
        // nothing is sent).
        HeadlessRun first = RunHeadless("echo '' | " + env_ + velmora_ + " dealer login line1 --workspace " + ws_,
                                          dir_ + "/first.err");
        ASSERT_TRUE(fs::exists(ws_ + "/Data/deploy.ini")) << first.All();
        PointAtFactorySim(ws_, factory_->BaseUrl());
        {
            CIniSettings ini(ws_ + "/Data/config.ini");
            ini.WriteString("Config", "FGAccount", "line-fg");
        }
        std::ofstream(ws_ + "/Data/TestForm/TestConfig.xml", std::ios::binary | std::ios::trunc)
            << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<TEST_CONFIG><CONFIG_OPTIONS uploadServer=\"1\" "
               "enableP2p=\"1\" enableAutoLicense=\"1\" testTfCard=\"0\"/><CONFIG_ITEMS count=\"0\"/></TEST_CONFIG>\n";
        HeadlessRun login = RunHeadless("echo 'pw line' | " + env_ + velmora_ + " dealer login line1 --workspace " + ws_,
                                          dir_ + "/login.err");
        ASSERT_EQ(login.exitCode, 0) << login.All();
    }

    HeadlessRun TestCamera() {
        return RunHeadless(testing::HeadlessCommand(sim_->discoveryPort(), "XDG_CONFIG_HOME=" + dir_ + "/config",
                                                    "--workspace " + ws_ + " --test VMHDL0001 --test-wait 40"),
                           dir_ + "/run.err");
    }

    // `velmora results retry-reports` on the workspace.
    HeadlessRun RetryReports() {
        return RunHeadless(env_ + "timeout 120 " + velmora_ + " results retry-reports --workspace " + ws_,
                           dir_ + "/retry.err");
    }

    // The camera's verdict object of a --json run.
    std::string Verdict(const HeadlessRun& run) const {
        for (const std::string& line : run.lines)
            if (line.rfind("{\"kind\":\"verdict\"", 0) == 0) return line;
        return {};
    }

    // The result fields of the day's test log, decoded.
    std::string TestLogText() const {
        std::string all;
        if (!fs::exists(ws_ + "/TestLog")) return all;
        for (const auto& e : fs::recursive_directory_iterator(ws_ + "/TestLog"))
            if (e.is_regular_file()) all += GbkToUtf8(ReadAll(e.path()));
        return all;
    }

    std::string dir_, ws_, env_;
    const std::string velmora_ = VELMORA_BINARY_DIR "/bin/velmora";
    std::unique_ptr<testing::FactorySimProcess> factory_;
    std::unique_ptr<testing::Camsim> sim_;
};

TEST_F(HeadlessReport, CloudIdFromTheAuthorisationCodeThenReportedThenRepeat) {
    const HeadlessRun run = TestCamera();
    EXPECT_EQ(run.exitCode, 0) << run.All();
    EXPECT_EQ(run.Count("plain", "云ID", "申请授权码"), 1) << run.All();
    EXPECT_EQ(run.Count("plain", "云ID", "配置设备授权码"), 1) << run.All();
    EXPECT_EQ(run.Count("plain", "云ID", "授权成功,请等待设备拉取ID"), 1) << run.All();
    EXPECT_EQ(run.Count("pass", "上传系统", "成功"), 1) << run.All();
    EXPECT_EQ(run.Count("pass", "", "当前设备测试结束，请进行手动测试或开始下一台测试"), 1) << run.All();

    // The camera took the ID of the code factory-sim issued for it; the server holds the code,
    // the result and the device.
    const std::string cloud_id = sim_->get("VMHDL0001", "cloud_id");
    ASSERT_FALSE(cloud_id.empty());
    const Json::Value codes = factory_->Table("auth_codes");
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0][0].asString(), "VMHDL0001");
    EXPECT_EQ(codes[0][3].asString(), cloud_id);
    const Json::Value results = factory_->Table("auth_results");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0][4].asString(), cloud_id);
    const Json::Value devices = factory_->Table("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0][0].asString(), "VMHDL0001");
    EXPECT_EQ(devices[0][2].asString(), cloud_id);
    // The pool figures: printed at login, and again when the result refreshed them.
    EXPECT_TRUE(run.Mentions("cloud-ID pool: total 5, used 0, remaining 5")) << run.All();
    EXPECT_TRUE(run.Mentions("cloud-ID pool: total 5, used 1, remaining 4")) << run.All();
    const std::string log = TestLogText();
    EXPECT_NE(log.find("VMHDL0001"), std::string::npos) << log;
    EXPECT_NE(log.find("成功[000000000]"), std::string::npos) << log;
    // No secret reaches the output or the log.
    for (const std::string& secret : {std::string("pw line"), std::string(testing::kSimClientSecret)}) {
        EXPECT_EQ(run.All().find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }

    // The same camera again: it has its ID (no application), the server knows it.
    const HeadlessRun again = TestCamera();
    EXPECT_EQ(again.exitCode, 0) << again.All();
    EXPECT_EQ(again.Count("plain", "云ID", "申请授权码"), 0) << again.All();
    EXPECT_EQ(again.Count("pass", "上传系统", "设备已上报，请勿重复上报"), 1) << again.All();
    EXPECT_EQ(factory_->Table("auth_codes").size(), 1u);
    EXPECT_EQ(factory_->Table("devices")[0][7].asString(), "2");
}

// The dealer's password was changed on the server after the station remembered it: the station
// is not logged in. The camera is not passed with nothing kept: its run fails with a line that
// says why, the test log records the refusal, and `velmora results retry-reports` sends the kept
// report once the account works again.
TEST_F(HeadlessReport, PasswordChangedTheCameraFailsAndRetryReportsSendsItLater) {
    ASSERT_EQ(sim_->control("set VMHDL0001 cloud_id VLM955557001"), "OK");
    ASSERT_FALSE(factory_->Admin("POST", "/admin/dealer", R"({"account":"line1","password":"pw changed"})").isNull());
    const HeadlessRun run = TestCamera();
    EXPECT_EQ(run.exitCode, 1) << run.All();
    EXPECT_EQ(run.Count("fail", "上传系统", "失败设备未上报(经销商登录失败[账号或密码错误])，已保留待重发"), 1) << run.All();
    EXPECT_NE(Verdict(run).find("\"outcome\":\"FAIL\""), std::string::npos) << Verdict(run);
    EXPECT_NE(TestLogText().find("失败[100000003]"), std::string::npos) << TestLogText();
    EXPECT_TRUE(factory_->Table("devices").empty());

    // Still the wrong password: the report stays kept.
    const HeadlessRun refused = RetryReports();
    EXPECT_EQ(refused.exitCode, 1) << refused.All();
    EXPECT_TRUE(refused.Mentions("经销商登录失败[账号或密码错误]")) << refused.All();
    EXPECT_TRUE(factory_->Table("devices").empty());

    // The dealer's password is the remembered one again.
    ASSERT_FALSE(factory_->Admin("POST", "/admin/dealer", R"({"account":"line1","password":"pw line"})").isNull());
    const HeadlessRun sent = RetryReports();
    EXPECT_EQ(sent.exitCode, 0) << sent.All();
    EXPECT_TRUE(sent.Mentions("VMHDL0001: 成功")) << sent.All();
    const Json::Value devices = factory_->Table("devices");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0][0].asString(), "VMHDL0001");
    EXPECT_EQ(devices[0][2].asString(), "VLM955557001");
    const std::string log = TestLogText();
    EXPECT_NE(log.find("成功[000000000]"), std::string::npos) << log;
    EXPECT_EQ(log.find("失败[100000003]"), std::string::npos) << log;  // the camera's line, rewritten
    const HeadlessRun nothing = RetryReports();
    EXPECT_EQ(nothing.exitCode, 0) << nothing.All();
    EXPECT_TRUE(nothing.Mentions("no reports kept")) << nothing.All();
    EXPECT_EQ(factory_->Table("devices")[0][7].asString(), "1");  // sent once
}

// The connection is cut after factory-sim stored the report: the run says network failure and
// the log "失败[000000004]", although the server has the camera. The retry is answered
// "already reported": that is the lost report, so the log records the camera as reported.
TEST_F(HeadlessReport, AnswerLostAfterTheServerStoredItTheRetryRecordsTheCameraAsReported) {
    ASSERT_EQ(sim_->control("set VMHDL0001 cloud_id VLM955557002"), "OK");
    ASSERT_TRUE(factory_->SetFault("cut", 1));
    const HeadlessRun run = TestCamera();
    EXPECT_EQ(run.exitCode, 1) << run.All();
    EXPECT_EQ(run.Count("fail", "上传系统", "失败网络异常"), 1) << run.All();
    EXPECT_NE(TestLogText().find("失败[000000004]"), std::string::npos) << TestLogText();
    ASSERT_EQ(factory_->Table("devices").size(), 1u);

    const HeadlessRun retry = RetryReports();
    EXPECT_EQ(retry.exitCode, 0) << retry.All();
    EXPECT_TRUE(retry.Mentions("VMHDL0001: 成功")) << retry.All();
    EXPECT_EQ(factory_->Table("devices")[0][7].asString(), "2");  // answered "already reported"
    const std::string log = TestLogText();
    EXPECT_NE(log.find("成功[000000000]"), std::string::npos) << log;
    EXPECT_EQ(log.find("重复[000000003]"), std::string::npos) << log;
    EXPECT_EQ(log.find("失败[000000004]"), std::string::npos) << log;
}

// A camera whose connection ends in the middle of its run (the camera closes it one second after
// the login): the run goes no further, so nothing reaches factory-sim or the test log and the
// program exits 3 with a record that says the camera was lost.
TEST_F(HeadlessReport, ACameraLostMidRunIsNeitherReportedNorLoggedAsASuccess) {
    std::ofstream(ws_ + "/Data/TestForm/TestConfig.xml", std::ios::binary | std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<TEST_CONFIG><CONFIG_OPTIONS uploadServer=\"1\" "
           "enableP2p=\"0\" testTfCard=\"0\"/><CONFIG_ITEMS count=\"1\"><ITEM type=\"10\" sec=\"3\"/>"
           "</CONFIG_ITEMS></TEST_CONFIG>\n";
    ASSERT_EQ(sim_->control("set VMHDL0001 cloud_id VMLOST0001"), "OK");
    ASSERT_EQ(sim_->control("fault VMHDL0001 disconnect_after 1"), "OK");
    const HeadlessRun run = TestCamera();
    EXPECT_EQ(run.exitCode, 3) << run.All();
    EXPECT_TRUE(run.Has("fail", "设备登录", "失败")) << run.All();
    EXPECT_EQ(run.CountTitled("pass", "上传系统"), 0) << run.All();
    EXPECT_EQ(run.Count("pass", "", "当前设备测试结束，请进行手动测试或开始下一台测试"), 0) << run.All();
    const std::optional<RunRecord> record = run.Verdict();
    ASSERT_TRUE(record) << run.All();
    EXPECT_EQ(record->outcome, Outcome::Error);
    EXPECT_TRUE(record->lost);
    ASSERT_EQ(record->countedFailures.size(), 1u) << run.All();
    EXPECT_EQ(record->countedFailures[0].text, "设备登录 失败");
    EXPECT_EQ(record->report.result, "");
    EXPECT_TRUE(factory_->Table("devices").empty());
    EXPECT_EQ(TestLogText().find("成功[000000000]"), std::string::npos) << TestLogText();
    EXPECT_NE(run.err.find("VMHDL0001: 设备登录 失败 (the camera was lost)"), std::string::npos) << run.err;
}

// A camera announcing a cloud ID that is no cloud ID: the station names it (shown inert), fails
// the camera, and neither reports it to factory-sim nor records it in the test log.
TEST_F(HeadlessReport, ACloudIdOutOfFormIsNeitherReportedNorLogged) {
    ASSERT_EQ(sim_->control("set VMHDL0001 cloud_id ../../x;rm"), "OK");
    const HeadlessRun run = TestCamera();
    EXPECT_EQ(run.exitCode, 1) << run.All();
    EXPECT_EQ(run.Count("fail", "上传系统", "失败云ID格式不符: \"../../x;rm\""), 1) << run.All();
    EXPECT_EQ(run.CountTitled("pass", "上传系统"), 0) << run.All();
    const std::optional<RunRecord> record = run.Verdict();
    ASSERT_TRUE(record) << run.All();
    EXPECT_EQ(record->outcome, Outcome::Fail);
    ASSERT_TRUE(record->firstFailure);
    EXPECT_EQ(record->firstFailure->phase, "report");
    EXPECT_TRUE(factory_->Table("devices").empty());
    EXPECT_EQ(TestLogText().find("../../x;rm"), std::string::npos) << TestLogText();
}

}  // namespace
}  // namespace velmora
