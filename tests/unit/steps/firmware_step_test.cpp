/*
 * Checks how a camera's firmware version is judged, upgraded and verified again after the reboot,
 * and how two kinds of configuration file are uploaded. The tests set up a FakeRun, call the step
 * directly, then feed it upload status events and clock time and read back the lines, SDK calls
 * and counters it left. Control goes from CheckAndUpgrade through the upload status to
 * PostUpgradeCheck or the reboot timer, whichever ends the wait. The state shared along that path
 * is uploadKind, awaitingReboot and failCount. A step must be listed in the run's steps before any
 * status or timer event is expected to reach it.
 */
#include "run/firmware_step.h"

#include <filesystem>
#include <fstream>

#include "step_fixture.h"

namespace velmora {
namespace {

using testing::FakeRun;

TEST(FirmwareDate, TwelveDigitsBecomeDateAndTime) {
    // The digits are cut 4-2-2 and then 2-2, so the text has the shape of the date and time at the
    // end of a version string, without seconds. Eight digits give the day alone, and an empty
    // setting stays empty so that it asks for nothing.
    EXPECT_EQ(FirmwareDateText("202301021530"), "2023-01-02 15:30");
    EXPECT_EQ(FirmwareDateText("20230102"), "2023-01-02");
    EXPECT_EQ(FirmwareDateText(""), "");
}

// The result is 1 for a match, 0 for the right model with another version or build, -1 for another
// model and -2 for a string that cannot be read. Reading comes before comparing, so four fields
// give -2 even with an empty template, and the model comes before the version, so Y2 with a wrong
// version is -1 and not 0.
TEST(CheckVersion, Cases) {
    // Five fields separated by spaces. The model X1 is accepted inside IPC-X1, while the version
    // must equal its whole field: V1.0 does not match V1.0.3. The build setting 202301021530
    // becomes 2023-01-02 15:30 and matches despite the :00 seconds.
    const char* s = "IPC-X1 V1.0.3 build 2023-01-02 15:30:00";
    const struct {
        const char* what;
        const char* version;
        const char* model;
        const char* ver;
        const char* date;
        int result;
    } cases[] = {
        {"all match", s, "X1", "V1.0.3", "202301021530", 1},
        {"other version", s, "X1", "V1.0.4", "202301021530", 0},
        {"other model whatever the version", s, "Y2", "V1.0.4", "", -1},
        {"nothing to check", s, "", "", "", 1},
        {"other build", s, "X1", "V1.0.3", "202301021531", 0},
        {"build day only", s, "", "", "20230102", 1},
        {"version is compared exactly", s, "", "V1.0", "", 0},
        {"four fields cannot be read, whatever the template", "IPC-X1 V1.0.3 build 2023-01-02", "", "", "", -2},
        {"four fields of the right model", "IPC-X1 V1.0.3 build 2023-01-02", "X1", "V1.0.3", "", -2},
        {"empty", "", "X1", "", "", -2},
    };
    for (const auto& c : cases) {
        TestConfigModel cfg;
        cfg.firmware_model = c.model;
        cfg.firmware_version = c.ver;
        cfg.firmware_data = c.date;
        EXPECT_EQ(CheckVersion(cfg, c.version), c.result) << c.what;
    }
}

class FirmwareStepTest : public ::testing::Test {
protected:
    FirmwareStepTest() {
        // The process id and the test name keep parallel test processes out of each other's
        // folder.
        dir = std::filesystem::temp_directory_path() /
              ("velmora-fw-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // Both folder arguments end in a slash, because file names are expected directly behind
        // them. The step works on the fixture's run, so it is declared after the run and destroyed
        // before it.
        step = std::make_unique<FirmwareUpgradeStep>(run, dir.string() + "/", dir.string() + "/");
        run.steps = {step.get()};
        run.cfg.enableFirmwareVerCheck = 1;
        run.device->firmware = "IPC-X1 V1.0.3 build 2023-01-02 15:30:00";
    }
    ~FirmwareStepTest() override { std::filesystem::remove_all(dir); }
    // The temporary stream closes at the end of the statement, so the image is on disk before the
    // step looks for it. Callers pass the name without .bin, just as firmware_name holds it.
    void MakeImage(const std::string& name) { std::ofstream(dir / (name + ".bin")) << "image"; }

    FakeRun run;
    std::filesystem::path dir;
    std::unique_ptr<FirmwareUpgradeStep> step;
};

TEST_F(FirmwareStepTest, MatchingVersionEndsTheTest) {
    // Model and build date stay empty, so the version alone decides the result.
    run.cfg.firmware_version = "V1.0.3";
    step->CheckAndUpgrade();
    EXPECT_TRUE(run.HasLine("固件版本检查", "版本匹配，跳过升级", InfoKind::Pass));
    EXPECT_EQ(run.endTests.size(), 1u);
    EXPECT_TRUE(run.Calls("Upgrade").empty());
}

// Another model is an uncounted red line; a version string too short to be read is not another
// model: the camera may carry any firmware, so it fails its check (counted) and says why.
TEST_F(FirmwareStepTest, OtherModelEndsUncountedAndAnUnreadableVersionFailsCounted) {
    // The first string has five fields and so is readable, but names Y2. The others have one,
    // three and no fields; the three-field one fails as unreadable although its model is right.
    const struct {
        const char* firmware;
        const char* text;
        int counted;
        bool recordCounted;
    } cases[] = {
        {"IPC-Y2 V1 b 2023-01-02 10:00:00", "型号不匹配，跳过升级", 0, false},
        {"V1.0.3", "无法读取设备固件版本，请检查设备", 1, true},
        {"IPC-X1 V1.0.3 2023-01-02", "无法读取设备固件版本，请检查设备", 1, true},
        {"", "无法读取设备固件版本，请检查设备", 1, true},
    };
    for (const auto& c : cases) {
        FakeRun r;
        FirmwareUpgradeStep s(r, dir.string() + "/", dir.string() + "/");
        r.cfg.enableFirmwareVerCheck = 1;
        r.cfg.firmware_model = "X1";
        r.cfg.firmware_version = "V1.0.4";
        r.cfg.firmware_name = "x1-104";
        // With the image in place, the absence of an Upgrade call can only come from the version
        // check.
        MakeImage("x1-104");
        r.device->firmware = c.firmware;
        s.CheckAndUpgrade();
        EXPECT_TRUE(r.HasLine("固件版本检查", c.text, InfoKind::Fail)) << c.firmware << "\n" << r.Dump();
        EXPECT_EQ(r.lines.size(), 1u) << c.firmware << "\n" << r.Dump();
        EXPECT_EQ(r.state.failCount, c.counted) << c.firmware;
        EXPECT_TRUE(r.Calls("Upgrade").empty()) << c.firmware;
        EXPECT_EQ(r.endTests.size(), 1u) << c.firmware;
        // The measurement kept for the record must agree with the run's own counter on whether the
        // failure counts.
        EXPECT_EQ(VersionMeasurement(r.cfg, c.firmware, CheckVersion(r.cfg, c.firmware)).counted, c.recordCounted)
            << c.firmware;
    }
}

TEST_F(FirmwareStepTest, MissingImageAndRefusedUpgradeFailCounted) {
    run.cfg.firmware_version = "V1.0.4";
    run.cfg.firmware_name = "x1-104";
    step->CheckAndUpgrade();
    EXPECT_TRUE(run.HasLine("固件版本检查", "版本不匹配，开始升级固件", InfoKind::Plain));
    EXPECT_TRUE(run.HasLine("固件版本检查", "未找到升级固件", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.endTests.size(), 1u);

    // With the image present, the second attempt gets as far as the SDK, which refuses it. Both
    // attempts share one run, so the counters go on from 1 to 2.
    MakeImage("x1-104");
    run.sdk.otherResult = -9;
    step->CheckAndUpgrade();
    EXPECT_TRUE(run.HasLine("固件版本检查", "升级固件失败", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 2);
    EXPECT_EQ(run.endTests.size(), 2u);

    // A name that leaves the firmware folder is never an image.
    run.cfg.firmware_name = "../x1-104";
    EXPECT_EQ(FindFirmwareImage(run.cfg, dir.string() + "/sub/"), "");
}

TEST_F(FirmwareStepTest, UpgradeThenVerifiedAfterTheReboot) {
    run.cfg.firmware_version = "V1.0.4";
    run.cfg.firmware_name = "x1-104";
    MakeImage("x1-104");
    step->CheckAndUpgrade();
    ASSERT_EQ(run.Calls("Upgrade").size(), 1u);
    EXPECT_EQ(run.Calls("Upgrade")[0].text, (dir / "x1-104.bin").string());
    EXPECT_EQ(run.state.uploadKind, kUploadFirmware);
    EXPECT_TRUE(run.HasLine("固件版本检查", "正在升级，请不要断电", InfoKind::Pass));
    // A started upload does not end the test. The result is still open until the camera has
    // rebooted and shown its version, so the end must come from PostUpgradeCheck or from the
    // reboot limit.
    EXPECT_TRUE(run.endTests.empty());
    run.Status(54);  // progress of a firmware upload writes nothing
    run.Status(14);
    EXPECT_TRUE(run.HasLine("固件版本检查", "固件上传成功设备正在重启，请不要断电", InfoKind::Plain));
    EXPECT_TRUE(run.state.awaitingReboot);
    EXPECT_TRUE(run.endTests.empty());

    // Stands for the camera coming back. The new string has to replace the old one on the device
    // and in the view, and awaitingReboot must be cleared so that the wait is over.
    step->PostUpgradeCheck("IPC-X1 V1.0.4 build 2023-02-01 10:00:00");
    EXPECT_TRUE(run.HasLine("固件版本检查", "测试通过", InfoKind::Pass)) << run.Dump();
    EXPECT_EQ(run.view.boxes[ValueBox::Firmware], "IPC-X1 V1.0.4 build 2023-02-01 10:00:00");
    EXPECT_EQ(run.device->firmware, "IPC-X1 V1.0.4 build 2023-02-01 10:00:00");
    EXPECT_FALSE(run.state.awaitingReboot);
    EXPECT_EQ(run.endTests.size(), 1u);
    EXPECT_EQ(run.state.failCount, 0);
}

// The camera that never comes back after its upload (or only on the version it had): the wait
// ends after the station's limit with a counted fail line and the end of the test.
TEST_F(FirmwareStepTest, ACameraNotBackWithinTheLimitFailsTheUpgrade) {
    FakeRun r;
    FirmwareUpgradeStep s(r, dir.string() + "/", dir.string() + "/", std::chrono::seconds(40));
    r.steps = {&s};
    r.cfg.enableFirmwareVerCheck = 1;
    r.cfg.firmware_version = "V1.0.4";
    r.cfg.firmware_name = "x1-104";
    MakeImage("x1-104");
    r.device->firmware = "IPC-X1 V1.0.3 build 2023-01-02 15:30:00";
    s.CheckAndUpgrade();
    r.clock.advance(30000);  // the upload itself may take its time: the limit starts when it ends
    EXPECT_TRUE(r.unclaimedTimers.empty());
    r.Status(14);
    ASSERT_TRUE(r.state.awaitingReboot);
    EXPECT_TRUE(r.clock.isRunning(TimerId(Timer::UpgradeReboot)));
    r.clock.advance(39999);
    EXPECT_TRUE(r.endTests.empty());
    EXPECT_EQ(r.state.failCount, 0);
    r.clock.advance(1);
    EXPECT_TRUE(r.HasLine("固件版本检查", "升级后设备未在规定时间内以新版本重新上线，请检查设备", InfoKind::Fail))
        << r.Dump();
    EXPECT_EQ(r.state.failCount, 1);
    EXPECT_FALSE(r.state.awaitingReboot);
    ASSERT_EQ(r.endTests.size(), 1u);
    // 30000 ms of upload plus the 40000 ms limit, which shows that the limit was counted from
    // status 14 and not from the start of the upload.
    EXPECT_EQ(r.endTests[0], 70000);
    EXPECT_FALSE(r.clock.isRunning(TimerId(Timer::UpgradeReboot)));
    EXPECT_TRUE(r.unclaimedTimers.empty());
    // A camera that turns up after that is not judged again.
    r.clock.advance(600000);
    EXPECT_EQ(r.endTests.size(), 1u);
}

TEST_F(FirmwareStepTest, ACameraBackInTimeEndsTheWaitAndAnUnreadableReturnFails) {
    const struct {
        const char* back;
        const char* line;
        InfoKind kind;
        int failCount;
    } cases[] = {
        {"IPC-X1 V1.0.4 build 2023-02-01 10:00:00", "测试通过", InfoKind::Pass, 0},
        {"IPC-X1 V1.0.4", "无法读取设备固件版本，请检查设备", InfoKind::Fail, 1},
    };
    for (const auto& c : cases) {
        FakeRun r;
        FirmwareUpgradeStep s(r, dir.string() + "/", dir.string() + "/", std::chrono::seconds(40));
        r.steps = {&s};
        r.cfg.enableFirmwareVerCheck = 1;
        r.cfg.firmware_version = "V1.0.4";
        r.cfg.firmware_name = "x1-104";
        MakeImage("x1-104");
        r.device->firmware = "IPC-X1 V1.0.3 build 2023-01-02 15:30:00";
        s.CheckAndUpgrade();
        r.Status(14);
        // 12 s lies within the limit of 40 s. The later advance of 60 s goes past it, so a timer
        // left running would add a second end and the time limit line.
        r.clock.advance(12000);
        s.PostUpgradeCheck(c.back);
        EXPECT_TRUE(r.HasLine("固件版本检查", c.line, c.kind)) << c.back << "\n" << r.Dump();
        EXPECT_EQ(r.state.failCount, c.failCount) << c.back;
        EXPECT_FALSE(r.clock.isRunning(TimerId(Timer::UpgradeReboot))) << c.back;
        r.clock.advance(60000);
        EXPECT_EQ(r.endTests.size(), 1u) << c.back;
        EXPECT_EQ(r.Dump().find("规定时间内"), std::string::npos) << c.back;
    }
}

TEST_F(FirmwareStepTest, UpgradeThatComesBackWithTheOldVersionFails) {
    run.cfg.firmware_version = "V1.0.4";
    // Set by hand to enter the waiting state without an upload.
    run.state.awaitingReboot = true;
    step->PostUpgradeCheck("IPC-X1 V1.0.3 build 2023-01-02 15:30:00");
    EXPECT_TRUE(run.HasLine("固件版本检查", "失败,版本不匹配", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.endTests.size(), 1u);
}

TEST_F(FirmwareStepTest, FailedFirmwareUploadEndsTheTest) {
    // The upload kind tells the step that status 15 concerns its firmware; the true result means
    // the event was taken.
    run.state.uploadKind = kUploadFirmware;
    EXPECT_TRUE(run.Status(15, "digest"));
    EXPECT_TRUE(run.HasLine("固件版本检查", "上传失败", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.endTests.size(), 1u);
}

TEST_F(FirmwareStepTest, CustomConfigurationUpload) {
    // Without the advanced right nothing is uploaded.
    run.cfg.enableCustomConfig = 1;
    step->UploadCustomConfig();
    EXPECT_TRUE(run.Calls("UploadFile").empty());
    // The phase is finished even though nothing was uploaded, otherwise the run would stop here.
    EXPECT_EQ(run.phases.back().first, Phase::CustomConfig);

    run.dealer.advanced = true;
    step->UploadCustomConfig();
    ASSERT_EQ(run.Calls("UploadFile").size(), 1u);
    EXPECT_EQ(run.Calls("UploadFile")[0].code, 103);
    EXPECT_EQ(run.Calls("UploadFile")[0].text, dir.string() + "/second_config.xml");
    EXPECT_EQ(run.state.uploadKind, kUploadCustomConfig);
    EXPECT_TRUE(run.HasLine("自定义配置", "开始上传", InfoKind::Plain));
    EXPECT_EQ(run.phases.size(), 1u);  // waits for the upload

    // Progress below ten is padded to two digits, so 7 is written as 07, while 100 keeps its
    // three.
    run.sdk.uploadProgress = 7;
    run.Status(54);
    EXPECT_TRUE(run.HasLine("自定义配置", "上传进度:07/%", InfoKind::Plain)) << run.Dump();
    run.sdk.uploadProgress = 100;
    run.Status(54);
    EXPECT_TRUE(run.HasLine("自定义配置", "上传进度:100/%", InfoKind::Plain));
    run.Status(14);
    EXPECT_TRUE(run.HasLine("自定义配置", "成功", InfoKind::Pass));
    EXPECT_EQ(run.phases.back().first, Phase::CustomConfig);

    // Sent without a new upload: the kind is still the custom configuration, so the failure is
    // taken and finishes the phase again. The count is one for the missing right, one for success
    // and one for this failure.
    run.Status(15);
    EXPECT_TRUE(run.HasLine("自定义配置", "失败", InfoKind::Fail));
    EXPECT_EQ(run.state.failCount, 1);
    EXPECT_EQ(run.phases.size(), 3u);

    // Refused at once: counted, phase 4.
    run.sdk.otherResult = -7;
    step->UploadCustomConfig();
    EXPECT_EQ(run.state.failCount, 2);
    EXPECT_EQ(run.phases.size(), 4u);
    EXPECT_FALSE(run.Status(6));  // talk is not an upload
}

TEST_F(FirmwareStepTest, P2pConfigFileIsCopiedUnderItsNameAndHandedOver) {
    const auto tmp = dir / "tmp";
    std::filesystem::create_directories(tmp);
    std::ofstream(dir / "line7.tessel") << "p2p=1";
    // An older copy under the target name shows that the new file overwrites it.
    std::ofstream(tmp / "tessel_line7.tessel") << "old";
    EXPECT_EQ(UploadP2pConfigFile(run, (dir / "line7.tessel").string(), tmp.string() + "/"), 0);
    std::ifstream copy(tmp / "tessel_line7.tessel");
    // The extra parentheses keep this from being parsed as a function declaration; the empty
    // braces are the end-of-stream iterator.
    std::string text((std::istreambuf_iterator<char>(copy)), {});
    EXPECT_EQ(text, "p2p=1");
    ASSERT_EQ(run.Calls("UploadOEMAppFile").size(), 1u);
    EXPECT_EQ(run.Calls("UploadOEMAppFile")[0].text, (tmp / "tessel_line7.tessel").string());
    EXPECT_TRUE(run.lines.empty());
    // The kind stays unset, so later upload events are not taken for a firmware or custom
    // configuration upload.
    EXPECT_EQ(run.state.uploadKind, kUploadNothing);

    EXPECT_EQ(UploadP2pConfigFile(run, (dir / "missing.tessel").string(), tmp.string() + "/"), -2);
    // The source file exists here, so -1 is due to the missing device alone. Neither failure
    // reaches the SDK, and the call count stays at 1.
    run.state.currentDevice.reset();
    EXPECT_EQ(UploadP2pConfigFile(run, (dir / "line7.tessel").string(), tmp.string() + "/"), -1);
    EXPECT_EQ(run.Calls("UploadOEMAppFile").size(), 1u);
}

}  // namespace
}  // namespace velmora
