#include "app/station_settings.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/deploy_settings.h"
#include "app/ini_document.h"
#include "app/protect.h"
#include "temp_dir.h"
#include "app/workspace.h"

namespace velmora {
namespace {

using testing::TempDir;

// config.ini does not exist until a test or a write creates it. dir has to be declared before ini,
// because ini takes its path from it.
class StationSettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    // Tests replace the file behind this object's back and expect the next read to see the new
    // content, so values may not be kept in memory from an earlier file.
    CIniSettings ini{dir / "config.ini"};
    StationSettings Read() {
        StationSettings s;
        s.autoTest = 77;  // Read must start from the defaults, not from what the value held
        s.Read(ini);
        return s;
    }
};

TEST_F(StationSettingsTest, NoFileGivesTheDocumentedDefaults) {
    StationSettings s = Read();
    EXPECT_EQ(s.autoTest, 0);
    EXPECT_EQ(s.decodeMode, 1);
    EXPECT_EQ(s.ptzSpeed, 3);
    // This 1 holds only when there is no file at all. A file that lacks the key gives -1 instead,
    // as the next test shows.
    EXPECT_EQ(s.noLoginNoPrint, 1);
    EXPECT_EQ(s.autoUploadFile, 0);
    EXPECT_EQ(s.autoUploadAudio, 0);
    EXPECT_EQ(s.filePath, "");
    EXPECT_EQ(s.testFormName, "");
    const int values[] = {101, 111, 222, 65, 85, 90};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.presets[i].type, 39);
        EXPECT_EQ(s.presets[i].value, values[i]);
    }
    // Reading alone must not create the file.
    EXPECT_FALSE(ini.fileExists());
}

TEST_F(StationSettingsTest, StoredValuesAndTheirCorrections) {
    // autoTest 2 and -1 become 0, and decodeMode 5 becomes 1. PtzSpeed 0 and -4 fall back to 3,
    // but 12 is kept, since the upper limit belongs to the slider. NoLoginNoPrint is passed on
    // unchanged, even 7. For the preset, type 0 and value -5 each give way to the button's own
    // default.
    struct Case {
        const char* file;
        int autoTest, decodeMode, ptzSpeed, noLoginNoPrint, type3, value3;
    } cases[] = {
        // A file without decodeMode: decoding on, auto-video as stored.
        {"[Config]\nautoTest=1\n", 1, 1, 3, -1, 39, 222},
        {"[Config]\nautoTest=2\ndecodeMode=0\nPtzSpeed=0\n", 0, 0, 3, -1, 39, 222},
        {"[Config]\nautoTest=-1\ndecodeMode=5\nPtzSpeed=12\nNoLoginNoPrint=7\n", 0, 1, 12, 7, 39, 222},
        {"[Config]\nPtzSpeed=-4\nNoLoginNoPrint=0\n[PresetInfo]\ntype3=0\nvalue3=-5\n", 0, 1, 3, 0, 39, 222},
        {"[PresetInfo]\ntype3=40\nvalue3=7\n", 0, 1, 3, -1, 40, 7},
    };
    for (const auto& c : cases) {
        dir.Put("config.ini", c.file);
        StationSettings s = Read();
        EXPECT_EQ(s.autoTest, c.autoTest) << c.file;
        EXPECT_EQ(s.decodeMode, c.decodeMode) << c.file;
        EXPECT_EQ(s.ptzSpeed, c.ptzSpeed) << c.file;
        EXPECT_EQ(s.noLoginNoPrint, c.noLoginNoPrint) << c.file;
        // The keys count from one and the array from zero, so type3 and value3 belong to
        // presets[2].
        EXPECT_EQ(s.presets[2].type, c.type3) << c.file;
        EXPECT_EQ(s.presets[2].value, c.value3) << c.file;
        // Other buttons keep their own defaults.
        EXPECT_EQ(s.presets[0].value, 101) << c.file;
        EXPECT_EQ(s.presets[5].value, 90) << c.file;
    }
}

TEST_F(StationSettingsTest, TextsReadBack) {
    dir.Put("config.ini", "[Config]\nfilePath=/a b\naudioPath=x.wav\nFGAccount=fg01\ntestFormName=TestConfig\n");
    StationSettings s = Read();
    EXPECT_EQ(s.filePath, "/a b");
    EXPECT_EQ(s.audioPath, "x.wav");
    EXPECT_EQ(s.FGAccount, "fg01");
    EXPECT_EQ(s.testFormName, "TestConfig");
}

// A full byte comparison fixes the key order, the CRLF line ends and the fact that empty texts are
// written too. The presets are not part of the batch: no PresetInfo section appears.
TEST_F(StationSettingsTest, CloseWritesAllTenKeysInOrderEvenWhenNothingChanged) {
    StationSettings s = Read();
    ASSERT_EQ(s.Write(ini), 0);
    EXPECT_EQ(dir.Get("config.ini"),
              "[Config]\r\nautoTest=0\r\ndecodeMode=1\r\nNoLoginNoPrint=1\r\nautoUploadFile=0\r\n"
              "filePath=\r\nautoUploadAudio=0\r\naudioPath=\r\nFGAccount=\r\ntestFormName=\r\n"
              "PtzSpeed=3\r\n");
}

TEST_F(StationSettingsTest, AStoredSpeedAboveTheSliderIsWrittenBackAsNine) {
    dir.Put("config.ini", "[Config]\r\nPtzSpeed=12\r\n");
    StationSettings s = Read();
    EXPECT_EQ(s.ptzSpeed, 12);
    // The console hands the stored speed to the slider and writes the slider's position back.
    s.ptzSpeed = StationSettings::PtzSliderPosition(s.ptzSpeed);
    ASSERT_EQ(s.Write(ini), 0);
    EXPECT_EQ(ini.ReadInt("Config", "PtzSpeed"), 9);
    // The slider covers 1 to 9 and pulls outside values to the nearer end. That differs from Read,
    // which turns a stored 0 into 3 and not 1.
    const int cases[][2] = {{12, 9}, {9, 9}, {1, 1}, {3, 3}, {0, 1}};
    for (const auto& c : cases) EXPECT_EQ(StationSettings::PtzSliderPosition(c[0]), c[1]);
}

// 0 and 1 settle the state by themselves. -1, which Read leaves when the file has no
// NoLoginNoPrint key, takes the caller's default, so the same stored value can give either answer.
TEST_F(StationSettingsTest, CheckStateOfOddStoredValues) {
    struct Case {
        int stored;
        bool dflt, want;
    } cases[] = {{0, true, false}, {1, false, true}, {-1, true, true}, {-1, false, false}, {7, false, false}};
    for (const auto& c : cases) EXPECT_EQ(StationSettings::CheckState(c.stored, c.dflt), c.want) << c.stored;
}

// Missing account values are filled from the deployment settings and saved at once, the user name
// as plain text and the password protected.
TEST_F(StationSettingsTest, DefaultDeviceAccountIsFilledInAndWrittenBack) {
    DeploySettings deploy = DeploySettings::Factory();
    DeviceAccount a = ReadDefaultDeviceAccount(ini, deploy);
    EXPECT_EQ(a.user, "admin");
    EXPECT_EQ(a.password, "907382");
    EXPECT_EQ(ini.ReadString("user"), "admin");
    EXPECT_TRUE(IsProtectedValue(ini.ReadString("pass")));
    // Searches the raw file, so the plain password would be found under any key.
    EXPECT_EQ(dir.Get("config.ini").find("907382"), std::string::npos);

    // A second read finds both and writes nothing.
    const std::string before = dir.Get("config.ini");
    DeviceAccount again = ReadDefaultDeviceAccount(ini, deploy);
    EXPECT_EQ(again.user, "admin");
    EXPECT_EQ(again.password, "907382");
    EXPECT_EQ(dir.Get("config.ini"), before);

    // The default comes from the deployment, not from a constant.
    dir.Put("config.ini", "[Config]\r\nuser=op\r\n");
    deploy.DefaultDevicePassword = "135790";
    DeviceAccount other = ReadDefaultDeviceAccount(ini, deploy);
    EXPECT_EQ(other.user, "op");
    EXPECT_EQ(other.password, "135790");
}

TEST_F(StationSettingsTest, DialogWriteStoresTheAccountProtected) {
    ASSERT_EQ(WriteDefaultDeviceAccount(ini, {"root", "s3cret"}), 0);
    EXPECT_EQ(ini.ReadString("user"), "root");
    EXPECT_EQ(ini.ReadProtected("Config", "pass"), "s3cret");
    // Reading back through ReadProtected proves the value can be opened; this search proves it is
    // not stored in the clear.
    EXPECT_EQ(dir.Get("config.ini").find("s3cret"), std::string::npos);
}

// A protected value made with another station's key: the right form, but it does not open here.
const std::string kForeignProtected = "enc1:" + std::string(64, 'A');

// An unreadable password is treated differently from a missing one. Both yield the deployment
// default, but only the missing one is written back; here the file has to stay byte for byte the
// same.
TEST_F(StationSettingsTest, AStoredPasswordThatCannotBeReadIsNeverUsedAndNamedAtStart) {
    dir.Put("config.ini", "[Config]\r\nuser=op\r\npass=" + kForeignProtected + "\r\nvizAccount=d1\r\n"
                          "vizPassword=" + kForeignProtected + "\r\n");
    const std::string before = dir.Get("config.ini");
    DeploySettings deploy = DeploySettings::Factory();
    DeviceAccount a = ReadDefaultDeviceAccount(ini, deploy);
    EXPECT_EQ(a.user, "op");
    EXPECT_EQ(a.password, deploy.DefaultDevicePassword) << "the stored text must never reach a camera";
    EXPECT_EQ(dir.Get("config.ini"), before) << "the unreadable value is left for the operator to replace";

    // One notice per unreadable key, with pass before vizPassword. Each must name the key and the
    // place where the operator can set it again.
    const std::vector<std::string> notices = UnreadableSettingsNotices(ini);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("Config/pass"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("default device account dialog"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("Config/vizPassword"), std::string::npos) << notices[1];
    EXPECT_NE(notices[1].find("velmora dealer login"), std::string::npos) << notices[1];

    // Set again, it reads and the notice is gone; a plain value never raises one.
    ASSERT_EQ(WriteDefaultDeviceAccount(ini, {"op", "246810"}), 0);
    EXPECT_EQ(ReadDefaultDeviceAccount(ini, deploy).password, "246810");
    // Texts without the protected form are read as they are, so there is nothing to report.
    dir.Put("config.ini", "[Config]\r\npass=123456\r\nvizPassword=abc\r\n");
    EXPECT_TRUE(UnreadableSettingsNotices(ini).empty());
}

TEST_F(StationSettingsTest, ATextGbkCannotHoldIsRefusedAndNothingIsWritten) {
    StationSettings s = Read();
    // The first write creates a valid file to compare with, so a partly saved batch would be
    // visible afterwards.
    ASSERT_EQ(s.Write(ini), 0);
    const std::string before = dir.Get("config.ini");
    // This change could be stored on its own. It is here to show that one bad text holds back the
    // good values as well.
    s.autoTest = 1;
    s.filePath = "/固件/©2026.bin";
    std::string error;
    EXPECT_EQ(s.Write(ini, &error), EILSEQ);
    EXPECT_NE(error.find("'©' (U+00A9)"), std::string::npos) << error;
    EXPECT_NE(error.find("filePath"), std::string::npos) << error;
    EXPECT_EQ(dir.Get("config.ini"), before) << "no key of the batch was saved";
}

// Unlike the device password, an unreadable deployment secret gets no substitute. It stays empty
// and is reported, while the readable key beside it loads normally.
TEST(DeploySettings, ASecretThatCannotBeReadIsEmptyNamedAndSetAgainInPlainText) {
    TempDir dir;
    Workspace ws = Workspace::At(dir.path());
    dir.Put("Data/deploy.ini", "[Deploy]\r\nFactoryClientSecret=" + kForeignProtected +
                                   "\r\nSuperPassword=" + kForeignProtected + "\r\nDefaultDevicePassword=135790\r\n");
    std::vector<std::string> notices;
    DeploySettings d = DeploySettings::Load(ws, &notices);
    EXPECT_EQ(d.FactoryClientSecret, "") << "neither the stored text nor the factory value is sent";
    EXPECT_EQ(d.SuperPassword, "");
    EXPECT_EQ(d.DefaultDevicePassword, "135790");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("FactoryClientSecret"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("plain text"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("SuperPassword"), std::string::npos) << notices[1];

    // The way back: the operator writes the plain value; it works. The unreadable one is kept.
    dir.Put("Data/deploy.ini", "[Deploy]\r\nFactoryClientSecret=0123abcd\r\nSuperPassword=" + kForeignProtected + "\r\n");
    // Emptied so that the count below covers only the second load, where SuperPassword is the one
    // secret still unreadable.
    notices.clear();
    d = DeploySettings::Load(ws, &notices);
    EXPECT_EQ(d.FactoryClientSecret, "0123abcd");
    EXPECT_EQ(notices.size(), 1u);
    // The file lacks other keys, so Load adds them to it. The unreadable line has to come through
    // that write unchanged.
    EXPECT_NE(dir.Get("Data/deploy.ini").find("SuperPassword=" + kForeignProtected), std::string::npos);
}

TEST(DeploySettings, UnusableValuesAreNamedAndReplacedAtStart) {
    const DeploySettings factory = DeploySettings::Factory();
    struct Case {
        std::string line;
        std::string base, id, targets;  // what is used
        std::string notice;             // "" when the value is usable
    } cases[] = {
        {"FactoryBaseUrl=file:///etc/passwd", factory.FactoryBaseUrl, factory.FactoryClientId, factory.SearchTargets,
         "FactoryBaseUrl=file:///etc/passwd in PATH is not an http:// or https:// address with a host; the factory value " +
             factory.FactoryBaseUrl + " is used instead"},
        {"FactoryBaseUrl=http://", factory.FactoryBaseUrl, factory.FactoryClientId, factory.SearchTargets,
         "FactoryBaseUrl=http:// in PATH is not an http:// or https:// address with a host; the factory value " +
             factory.FactoryBaseUrl + " is used instead"},
        {"FactoryBaseUrl=https://factory.example:8443", "https://factory.example:8443", factory.FactoryClientId,
         factory.SearchTargets, ""},
        {"FactoryClientId=station-one", factory.FactoryBaseUrl, factory.FactoryClientId, factory.SearchTargets,
         "FactoryClientId=station-one in PATH is not 32 hexadecimal digits; the factory value " +
             factory.FactoryClientId + " is used instead"},
        {"FactoryClientId=0123456789ABCDEF0123456789abcdef", factory.FactoryBaseUrl, "0123456789ABCDEF0123456789abcdef",
         factory.SearchTargets, ""},
        {"SearchTargets=192.168.1.255, lan ,10.0.0.300", factory.FactoryBaseUrl, factory.FactoryClientId,
         "192.168.1.255", "SearchTargets=192.168.1.255, lan ,10.0.0.300 in PATH holds what is no IPv4 address "
                          "(lan,10.0.0.300); 192.168.1.255 is used instead"},
        {"SearchTargets=\x1b[2J", factory.FactoryBaseUrl, factory.FactoryClientId, factory.SearchTargets,
         "SearchTargets=\\x1b[2J in PATH holds what is no IPv4 address (\\x1b[2J); the factory value " +
             factory.SearchTargets + " is used instead"},
        {"SearchTargets=,,", factory.FactoryBaseUrl, factory.FactoryClientId, factory.SearchTargets,
         "SearchTargets=,, in PATH names no target; the factory value " + factory.SearchTargets + " is used instead"},
        {"SearchTargets=192.168.1.255,10.0.0.7", factory.FactoryBaseUrl, factory.FactoryClientId,
         "192.168.1.255,10.0.0.7", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Workspace ws = Workspace::At(dir.path());
        dir.Put("Data/deploy.ini", "[Deploy]\r\n" + c.line + "\r\n");
        std::vector<std::string> notices;
        const DeploySettings d = DeploySettings::Load(ws, &notices);
        EXPECT_EQ(d.FactoryBaseUrl, c.base) << c.line;
        EXPECT_EQ(d.FactoryClientId, c.id) << c.line;
        EXPECT_EQ(d.SearchTargets, c.targets) << c.line;
        std::string want = c.notice;
        if (!want.empty()) want = "the deployment value " + want.replace(want.find("PATH"), 4, DeploySettings::Path(ws));
        EXPECT_EQ(notices, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want}) << c.line;
        EXPECT_NE(dir.Get("Data/deploy.ini").find(c.line), std::string::npos) << "the file keeps what was written";
    }
}

TEST(DeploySettings, AFileMissingKeysIsCompletedInOneWrite) {
    TempDir dir;
    Workspace ws = Workspace::At(dir.path());
    dir.Put("Data/deploy.ini", "[Deploy]\r\nFactoryBaseUrl=http://127.0.0.2:9000\r\n");
    DeploySettings d = DeploySettings::Load(ws);
    EXPECT_EQ(d.FactoryBaseUrl, "http://127.0.0.2:9000");
    // Taken after the first load, so it is the completed file. The given URL is kept, and the
    // added keys hold factory values with the secret one protected.
    const std::string bytes = dir.Get("Data/deploy.ini");
    EXPECT_NE(bytes.find("FactoryBaseUrl=http://127.0.0.2:9000"), std::string::npos);
    EXPECT_NE(bytes.find("P2PServerString=" + DeploySettings::Factory().P2PServerString), std::string::npos);
    EXPECT_NE(bytes.find("SuperPassword=enc1:"), std::string::npos) << "a completed secret is protected";
    // A new load has to open the protected value again and get the same plain text back.
    EXPECT_EQ(DeploySettings::Load(ws).SuperPassword, "qm580417");
    EXPECT_EQ(dir.Get("Data/deploy.ini"), bytes) << "a complete file is not rewritten";
}

TEST(DeploySettings, FirstStartCreatesTheFileWithFactoryValuesSecretsProtected) {
    TempDir dir;
    Workspace ws = Workspace::At(dir.path());
    ASSERT_TRUE(CreateDirectoryPath(ws.DataDir));
    DeploySettings d = DeploySettings::Load(ws);
    EXPECT_EQ(d.DefaultDevicePassword, "907382");
    EXPECT_EQ(d.SuperPassword, "qm580417");
    EXPECT_EQ(d.FactoryClientId.size(), 32u);
    EXPECT_EQ(d.FactoryClientId.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(d.FactoryClientSecret.Open().view().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(d.FactoryClientSecret.Open().size(), 32u);
    EXPECT_NE(d.FactoryBaseUrl.back(), '/');

    const std::string bytes = dir.Get("Data/deploy.ini");
    for (const SealedSecret* sealed : {&d.DefaultDevicePassword, &d.SuperPassword, &d.FactoryClientSecret}) {
        const LockedSecret secret = sealed->Open();
        EXPECT_EQ(bytes.find(secret.view()), std::string::npos) << secret.view();
    }
    EXPECT_NE(bytes.find("FactoryBaseUrl=" + d.FactoryBaseUrl), std::string::npos);
    // The search stays on this computer until a line sets its LAN; the file says how.
    EXPECT_EQ(d.SearchTargets, "127.255.255.255");
    EXPECT_NE(bytes.find("\r\nSearchTargets=127.255.255.255\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.rfind(";", 0), 0u) << "the file opens with the comment block";
    for (const char* key : {"FactoryBaseUrl", "FactoryClientId", "FactoryClientSecret", "AppDownloadHost",
                            "DefaultDevicePassword", "SuperPassword", "P2PServerString", "SearchTargets",
                            "PrintJobWaitSeconds", "UpgradeRebootSeconds",
                            "FailSound", "CloudIdPoolLow", "AllowCoreDumps"})
        EXPECT_NE(bytes.find(std::string("; ") + key + " "), std::string::npos) << key << " is explained";
    EXPECT_NE(bytes.find("\r\nPrintJobWaitSeconds=30\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(d.PrintJobWait(), std::chrono::seconds(30));
    EXPECT_NE(bytes.find("\r\nUpgradeRebootSeconds=180\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(d.UpgradeRebootWait(), std::chrono::seconds(180));
    // The window is silent and warns under 20 cloud IDs unless the line says otherwise.
    EXPECT_NE(bytes.find("\r\nFailSound=0\r\n"), std::string::npos) << bytes;
    EXPECT_FALSE(d.FailSoundOn());
    EXPECT_EQ(d.CloudIdPoolLowMark(), 20);
    // Every answer limit is in the file with the value the station uses, and explained.
    for (const auto& [key, value] : {std::pair{"AnswerLimitMsPtzDirection", "5000"}, std::pair{"AnswerLimitMsPtzStep", "5000"},
                                     std::pair{"AnswerLimitMsAlarmList", "5000"}, std::pair{"AnswerLimitMsIrCut", "5000"},
                                     std::pair{"AnswerLimitMsNetwork", "3000"}, std::pair{"AnswerLimitMsSdCard", "3000"}}) {
        EXPECT_NE(bytes.find(std::string("\r\n") + key + "=" + value + "\r\n"), std::string::npos) << key;
        EXPECT_NE(bytes.find(std::string(";   ") + key + " "), std::string::npos) << key << " is explained";
    }
    EXPECT_EQ(d.AnswerLimitsMs(), AnswerLimits{});

    DeploySettings again = DeploySettings::Load(ws);
    EXPECT_EQ(again.SuperPassword, d.SuperPassword);
    EXPECT_EQ(again.FactoryClientSecret, d.FactoryClientSecret);
    EXPECT_EQ(dir.Get("Data/deploy.ini"), bytes);  // loading again rewrites nothing
}

// A plain value in the file wins, and a key that is absent or has an empty value, like
// P2PServerString here, takes the factory value.
TEST(DeploySettings, ProvisionedValuesWinAndMissingOnesTakeTheFactoryValue) {
    TempDir dir;
    Workspace ws = Workspace::At(dir.path());
    dir.Put("Data/deploy.ini",
            "[Deploy]\r\nFactoryBaseUrl=http://127.0.0.2:9000\r\nSuperPassword=ab123456\r\n"
            "AppDownloadHost=http://dl.example/\r\nP2PServerString=\r\n"
            "; SearchTargets=127.0.0.9 is only a comment\r\n");
    DeploySettings d = DeploySettings::Load(ws);
    EXPECT_EQ(d.FactoryBaseUrl, "http://127.0.0.2:9000");
    EXPECT_EQ(d.SuperPassword, "ab123456");  // plain provisioned value still works
    EXPECT_EQ(d.DefaultDevicePassword, "907382");
    EXPECT_EQ(d.P2PServerString, DeploySettings::Factory().P2PServerString);
    // The host ends with a slash in the file, yet the link has just one slash before the path, so
    // joining must not double it.
    EXPECT_EQ(d.AppDownloadLink(), "http://dl.example/getmobileapp/orvik/index.html");
    EXPECT_EQ(d.SearchTargets, "127.255.255.255");  // an older file without the key

    // Spaces around the equals sign are dropped, but the one after the comma belongs to the value.
    // The comment line above the section must not disturb the reading.
    dir.Put("Data/deploy.ini", "; comment\r\n[Deploy]\r\nSearchTargets = 192.168.1.255, 10.0.0.255\r\n");
    EXPECT_EQ(DeploySettings::Load(ws).SearchTargets, "192.168.1.255, 10.0.0.255");
}

// The wait for a label printer's job: whole seconds 1..600; anything else is the factory 30 s,
// never 0 (which would call every print unconfirmed) nor an hour-long stall of the worker.
TEST(DeploySettings, PrintJobWaitIsWholeSecondsInRangeElseTheFactoryValue) {
    // The values 1 and 600 are the accepted ends, and 0 and 601 lie just outside. "2.5" is refused
    // whole and not cut to 2, and the last number is too large for a 32-bit int, so it must not
    // wrap into the range.
    const std::pair<const char*, int> cases[] = {
        {"5", 5},   {"1", 1},    {"600", 600}, {"0", 30},  {"601", 30}, {"-5", 30},
        {"2.5", 30}, {"abc", 30}, {"", 30},     {"99999999999", 30},
    };
    for (const auto& [text, seconds] : cases) {
        // The field holds the text as written and PrintJobWait checks it on the call, so an object
        // with just this field set is enough.
        DeploySettings d;
        d.PrintJobWaitSeconds = text;
        EXPECT_EQ(d.PrintJobWait(), std::chrono::seconds(seconds)) << text;
    }
    // The same rule through a real file: the spaces around the equals sign must be gone, or "12"
    // would not be read as a number and 30 would come back.
    TempDir dir;
    Workspace ws = Workspace::At(dir.path());
    dir.Put("Data/deploy.ini", "[Deploy]\r\nPrintJobWaitSeconds = 12\r\n");
    EXPECT_EQ(DeploySettings::Load(ws).PrintJobWait(), std::chrono::seconds(12));
}

// The wait for a camera to come back after its firmware upload: whole seconds 10..3600; anything
// else is the factory 180 s, so a typing error neither fails every upgrade nor holds the line
// for hours. An older deploy.ini without the key gets it added with the factory value.
TEST(DeploySettings, UpgradeRebootWaitIsWholeSecondsInRangeElseTheFactoryValue) {
    const std::pair<const char*, int> cases[] = {
        {"10", 10}, {"180", 180}, {"3600", 3600}, {"9", 180}, {"3601", 180},
        {"0", 180}, {"-60", 180}, {"1e3", 180},   {"", 180},  {"99999999999", 180},
    };
    for (const auto& [text, seconds] : cases) {
        DeploySettings d;
        d.UpgradeRebootSeconds = text;
        EXPECT_EQ(d.UpgradeRebootWait(), std::chrono::seconds(seconds)) << text;
    }
    TempDir dir;
    Workspace ws = Workspace::At(dir.path());
    dir.Put("Data/deploy.ini", "[Deploy]\r\nPrintJobWaitSeconds=12\r\n");
    EXPECT_EQ(DeploySettings::Load(ws).UpgradeRebootWait(), std::chrono::seconds(180));
    EXPECT_NE(dir.Get("Data/deploy.ini").find("UpgradeRebootSeconds=180"), std::string::npos);
    dir.Put("Data/deploy.ini", "[Deploy]\r\nUpgradeRebootSeconds = 45\r\n");
    EXPECT_EQ(DeploySettings::Load(ws).UpgradeRebootWait(), std::chrono::seconds(45));
}

// The window's warning mark for the cloud-ID pool and its failure bell.
TEST(DeploySettings, CloudIdPoolLowIsAWholeNumberInRangeElseTwenty) {
    const std::pair<const char*, int> cases[] = {
        {"0", 0}, {"5", 5}, {"100000", 100000}, {"100001", 20}, {"-1", 20}, {"ten", 20}, {"", 20}, {"1.5", 20},
    };
    for (const auto& [text, mark] : cases) {
        DeploySettings d;
        d.CloudIdPoolLow = text;
        EXPECT_EQ(d.CloudIdPoolLowMark(), mark) << text;
    }
    for (const auto& [text, on] : {std::pair{"1", true}, std::pair{"0", false}, std::pair{"yes", false}}) {
        DeploySettings d;
        d.FailSound = text;
        EXPECT_EQ(d.FailSoundOn(), on) << text;
    }
}

// An answer limit is whole milliseconds from 500 to 600000; anything else is its factory value,
// never 0 (every camera would fail at once) nor a limit that holds a line for hours.
TEST(DeploySettings, AnswerLimitsAreWholeMillisecondsInRangeElseTheFactoryValue) {
    const std::pair<const char*, int> cases[] = {
        {"4500", 4500}, {"500", 500}, {"600000", 600000}, {"499", 3000}, {"600001", 3000},
        {"0", 3000},    {"-1", 3000}, {"2.5", 3000},      {"", 3000},    {"3 s", 3000},
    };
    for (const auto& [text, ms] : cases) {
        DeploySettings d = DeploySettings::Factory();
        d.AnswerLimitMsNetwork = text;
        EXPECT_EQ(d.AnswerLimitsMs().networkMs, ms) << text;
        EXPECT_EQ(d.AnswerLimitsMs().ptzDirectionMs, 5000) << text;  // each value stands alone
    }
    TempDir dir;
    Workspace ws = Workspace::At(dir.path());
    dir.Put("Data/deploy.ini", "[Deploy]\r\nAnswerLimitMsIrCut = 8000\r\nAnswerLimitMsAlarmList=1500\r\n");
    const AnswerLimits limits = DeploySettings::Load(ws).AnswerLimitsMs();
    AnswerLimits want;
    want.irCutMs = 8000;
    want.alarmListMs = 1500;
    EXPECT_EQ(limits, want);
    // An older file without the keys gets them added with their factory values.
    const std::string bytes = dir.Get("Data/deploy.ini");
    EXPECT_NE(bytes.find("AnswerLimitMsNetwork=3000"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("AnswerLimitMsIrCut = 8000"), std::string::npos) << bytes;
}

}  // namespace
}  // namespace velmora
