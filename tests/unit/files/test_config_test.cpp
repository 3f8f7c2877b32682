/*
 * Covers the model behind a test template: its defaults, its XML form and what happens when a file
 * is damaged, absent or from another station. A filled model goes out through Save or SaveTo and
 * comes back through ReadXml, ReadFile or Load. ReadXml and ReadFile only fill the fields; Load
 * works on the path made from the folder and name, writes an absent file and ties the template to
 * a label layout beside it. Name and folder therefore have to be set before Load or Save.
 */
#include "run/test_config.h"

#include <gtest/gtest.h>

#include "files_test_support.h"
#include "label/label_layout.h"
#include "app/file_util.h"
#include "app/protect.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

using testing::Fixture;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// A model whose every stored field differs from its default.
TestConfigModel Changed() {
    // wifi_pass is left empty here; tests that need a password set it themselves.
    TestConfigModel m;
    m.devType = 2;
    m.enableLightMode = 1;
    m.ligtMode = 2;
    m.ircutMode = 1;
    m.enablePtzDirction = 1;
    m.ptzDirction = 3;
    m.enablePtzStep = 1;
    m.ptzStepVerStep = 1200;
    m.ptzStepVerSpeed = 300;
    m.ptzStepHorStep = 2400;
    m.ptzStepHorSpeed = 400;
    m.enableGunStep = 1;
    m.gunLeftDown_x = 10;
    m.gunLeftDown_y = 20;
    m.gunRightTop_x = 30;
    m.gunRightTop_y = 40;
    m.enableVideoDirection = 2;
    m.enableCustomConfig = 1;
    m.enableP2p = 1;
    m.enableAutoLicense = 1;
    // These two switches default to 1, so 0 is the changed value.
    m.testTfCard = 0;
    m.uploadServer = 0;
    // The & here and the <X> in the model name make the writer escape text in attributes.
    m.wifi_ssid = "测试&工厂";
    m.wifi_signal_floor = 60;
    m.g4_signal_floor = 70;
    m.enableFirmwareVerCheck = 1;
    m.firmware_name = "固件_v2";
    m.firmware_model = "IPC-<X>";
    m.firmware_version = "V1.2.3";
    m.firmware_data = "202503051230";
    m.enableFiremwareTip = 1;
    m.printFormwork = "/ws/Data/TestForm/样板_printFrom.xml";
    m.enableAutoPrint = 1;
    m.enableOptimumDistance = 1;
    m.optimumDistance = 5000;
    m.items = {{4, 3}, {10, 15}};
    return m;
}

// The items text goes after the closed CONFIG_OPTIONS element, as its sibling under the root.
std::string OptionsDoc(const std::string& attrs, const std::string& items = "") {
    return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TEST_CONFIG>\n<CONFIG_OPTIONS " + attrs +
           "/>\n" + items + "</TEST_CONFIG>\n";
}

TEST(TestConfig, DefaultsAfterConstruction) {
    TestConfigModel m;
    struct {
        const char* field;
        int got;
        int want;
    } ints[] = {
        {"devType", m.devType, 0},           {"advancedAccount", m.advancedAccount, 0},
        {"enableLightMode", m.enableLightMode, 0}, {"ligtMode", m.ligtMode, 0},
        {"ircutMode", m.ircutMode, 0},       {"enablePtzDirction", m.enablePtzDirction, 0},
        {"ptzDirction", m.ptzDirction, 0},   {"enablePtzStep", m.enablePtzStep, 0},
        {"ptzStepVerStep", m.ptzStepVerStep, 100}, {"ptzStepVerSpeed", m.ptzStepVerSpeed, 200},
        {"ptzStepHorStep", m.ptzStepHorStep, 100}, {"ptzStepHorSpeed", m.ptzStepHorSpeed, 200},
        {"enableGunStep", m.enableGunStep, 0}, {"gunLeftDown_x", m.gunLeftDown_x, 100},
        {"gunLeftDown_y", m.gunLeftDown_y, 100}, {"gunRightTop_x", m.gunRightTop_x, 100},
        {"gunRightTop_y", m.gunRightTop_y, 100}, {"enableVideoDirection", m.enableVideoDirection, 0},
        {"enableCustomConfig", m.enableCustomConfig, 0}, {"enableP2p", m.enableP2p, 0},
        {"enableAutoLicense", m.enableAutoLicense, 0}, {"testTfCard", m.testTfCard, 1},
        {"uploadServer", m.uploadServer, 1}, {"wifi_signal_floor", m.wifi_signal_floor, 50},
        {"g4_signal_floor", m.g4_signal_floor, 50}, {"enableFirmwareVerCheck", m.enableFirmwareVerCheck, 0},
        {"enableFiremwareTip", m.enableFiremwareTip, 0}, {"enableAutoPrint", m.enableAutoPrint, 0},
        {"enableOptimumDistance", m.enableOptimumDistance, 0}, {"optimumDistance", m.optimumDistance, 1000},
    };
    // An integer absent from a file keeps the model's value, so these defaults are also what a
    // fresh model shows for most attributes a file lacks.
    for (const auto& c : ints) EXPECT_EQ(c.got, c.want) << c.field;
    EXPECT_EQ(m.name, "TestConfig");
    for (const std::string* text : {&m.wifi_ssid, &m.wifi_pass, &m.firmware_name, &m.firmware_model,
                                    &m.firmware_version, &m.firmware_data, &m.printFormwork}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_TRUE(m.items.empty());
}

TEST(TestConfig, SaveThenLoadReproducesEveryStoredField) {
    TempDir tmp;
    TestConfigModel saved = Changed();
    // The password holds &, quotes and angle brackets, so it must survive both protection and XML
    // escaping.
    saved.wifi_pass = "s3cret&\"<pw>";
    saved.advancedAccount = 1;
    saved.name = "Line 1";
    saved.setTemplateDir(tmp.dir());
    ASSERT_TRUE(saved.Save());

    std::string bytes = ReadBytes(tmp.dir() + "Line 1.xml");
    // The search uses only the leading letters, which XML escaping leaves alone; searching for the
    // full password would miss a plain but escaped copy.
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos) << "the WiFi password went to disk in the clear";

    TestConfigModel loaded;
    loaded.name = "Line 1";
    loaded.setTemplateDir(tmp.dir());
    // Load would not do here: it points printFormwork at the companion layout, and the comparison
    // with the saved model would then fail.
    ASSERT_TRUE(loaded.ReadFile(tmp.dir() + "Line 1.xml"));
    // This holds although advancedAccount is 1 in one model and 0 in the other, so the comparison
    // leaves that field out.
    EXPECT_TRUE(loaded.SameStoredFields(saved));
    EXPECT_EQ(loaded.wifi_pass, "s3cret&\"<pw>");
    EXPECT_EQ(loaded.advancedAccount, 0) << "advancedAccount is never stored";

    // Every field does take part in the comparison.
    TestConfigModel other = loaded;
    // A difference of 1 in a single field has to be noticed; a comparison that returned true for
    // everything would pass the check above.
    other.optimumDistance += 1;
    EXPECT_FALSE(other.SameStoredFields(saved));
}

TEST(TestConfig, WrittenFileMatchesTheGbkFixtureByteForByte) {
    TempDir tmp;
    TestConfigModel m = Changed();
    ASSERT_TRUE(m.SaveTo(tmp.dir() + "t.xml"));
    // With an empty WiFi password the expected bytes do not depend on the key of the machine
    // running the test.
    EXPECT_EQ(ReadBytes(tmp.dir() + "t.xml"), Fixture("template_gbk.xml"));
}

TEST(TestConfig, LoaderRules) {
    // The numbers after doc are the expected results. The items column counts only for documents
    // with a CONFIG_ITEMS element.
    struct Case {
        const char* what;
        std::string doc;
        int devType, testTfCard, uploadServer, ptzStepVerStep;
        size_t items;
    } cases[] = {
        {"devType 7 becomes 0", OptionsDoc("devType=\"7\""), 0, 1, 1, 999, 0},
        {"devType -1 becomes 0", OptionsDoc("devType=\"-1\""), 0, 1, 1, 999, 0},
        {"devType 2 stays", OptionsDoc("devType=\"2\""), 2, 1, 1, 999, 0},
        {"testTfCard x gives 1", OptionsDoc("testTfCard=\"x\" uploadServer=\"x\""), 1, 1, 1, 999, 0},
        {"missing switches give 1", OptionsDoc("devType=\"1\""), 1, 1, 1, 999, 0},
        {"switches read as %d", OptionsDoc("testTfCard=\" 0abc\" uploadServer=\"+0\""), 1, 0, 0, 999, 0},
        {"unreadable integer keeps the value", OptionsDoc("ptzStepVerStep=\"abc\""), 1, 1, 1, 999, 0},
        {"leading digits are read", OptionsDoc("ptzStepVerStep=\"  42mm\""), 1, 1, 1, 42, 0},
        {"count 5 with two ITEMs loads two",
         OptionsDoc("", "<CONFIG_ITEMS count=\"5\"><ITEM type=\"4\" sec=\"3\"/><X/><ITEM type=\"5\" sec=\"2\"/>"
                        "</CONFIG_ITEMS>"),
         1, 1, 1, 999, 2},
        {"root with another name",
         "<OTHER><IGNORED devType=\"2\"/><CONFIG_OPTIONS devType=\"2\"/>"
         "<CONFIG_ITEMS><ITEM type=\"1\" sec=\"1\"/></CONFIG_ITEMS></OTHER>",
         2, 1, 1, 999, 1},
    };
    // Starting values are chosen to separate keeping from resetting. An absent devType stays 1 and
    // an absent ptzStepVerStep stays 999, but both switches go from 0 to 1, so a file without them
    // turns them on. A devType out of range becomes 0 and does not keep the 1.
    for (const Case& c : cases) {
        TestConfigModel m;
        m.devType = 1;  // the previous template's values
        m.testTfCard = 0;
        m.uploadServer = 0;
        m.ptzStepVerStep = 999;
        m.items = {{7, 7}, {8, 8}, {9, 9}};
        m.wifi_ssid = "previous";
        ASSERT_TRUE(m.ReadXml(c.doc)) << c.what;
        EXPECT_EQ(m.devType, c.devType) << c.what;
        EXPECT_EQ(m.testTfCard, c.testTfCard) << c.what;
        EXPECT_EQ(m.uploadServer, c.uploadServer) << c.what;
        EXPECT_EQ(m.ptzStepVerStep, c.ptzStepVerStep) << c.what;
        // Without a CONFIG_ITEMS element the items stay; with one, they are its ITEMs.
        bool has_items = c.doc.find("CONFIG_ITEMS") != std::string::npos;
        // The ITEM elements replace the three old entries and are not appended. The count
        // attribute is not relied on: count 5 with two ITEMs and a foreign element between them
        // gives two.
        EXPECT_EQ(m.items.size(), has_items ? c.items : 3u) << c.what;
        EXPECT_EQ(m.wifi_ssid, "") << c.what << ": a missing text attribute empties the field";
    }
}

TEST(TestConfig, ItemsMissingNumbersReadAsZero) {
    TestConfigModel m;
    // One type is absent and the other is not a number; both read as 0 and the items are kept. The
    // negative sec passes through unchanged.
    ASSERT_TRUE(m.ReadXml(OptionsDoc("", "<CONFIG_ITEMS><ITEM sec=\"4\"/><ITEM type=\"x\" sec=\"-2\"/></CONFIG_ITEMS>")));
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(m.items[0], (_TEST_ITEM{0, 4}));
    EXPECT_EQ(m.items[1], (_TEST_ITEM{0, -2}));
}

TEST(TestConfig, PlainAndProtectedWifiPasswordsLoad) {
    std::string protected_form = ProtectValue("router-pw");
    ASSERT_TRUE(IsProtectedValue(protected_form));
    // A plain password loads as it stands, so hand-written or older templates keep working, while
    // a protected one is opened on loading.
    for (const auto& [stored, want] : {std::pair<std::string, std::string>{"plain-pw", "plain-pw"},
                                       {protected_form, "router-pw"},
                                       {"", ""}}) {
        TestConfigModel m;
        // The stored text is put into the attribute without escaping, which relies on the
        // protected form having no quote, & or <.
        ASSERT_TRUE(m.ReadXml(OptionsDoc("wifi_pass=\"" + stored + "\"")));
        EXPECT_EQ(m.wifi_pass, want);
    }
}

// A template copied from another station carries a WiFi password protected with that station's
// key: it is never taken as the password, the load says so, and a save keeps it as it was.
TEST(TestConfig, AWifiPasswordThatCannotBeReadIsEmptyNamedAndKept) {
    // This has the outer shape of a protected value but cannot be opened with the local key, as
    // with a value made on another station.
    const std::string foreign = "enc1:" + std::string(64, 'A');
    TempDir tmp;
    TestConfigModel m;
    m.setTemplateDir(tmp.dir());
    m.name = "Copied";
    WriteBytes(m.path(), OptionsDoc("wifi_ssid=\"line-ap\" wifi_pass=\"" + foreign + "\""));
    // An unreadable password does not make the load fail; the other fields are usable and the
    // problem is reported through the flag and the notice.
    ASSERT_TRUE(m.Load());
    EXPECT_EQ(m.wifi_pass, "") << "the stored text must never configure a camera";
    EXPECT_TRUE(m.wifiPassUnreadable);
    const std::string notice = m.UnreadableNotice();
    EXPECT_NE(notice.find("wifi_pass"), std::string::npos) << notice;
    EXPECT_NE(notice.find("Copied"), std::string::npos) << notice;
    EXPECT_NE(notice.find("entered again"), std::string::npos) << notice;

    m.wifi_ssid = "line-ap-2";
    ASSERT_TRUE(m.Save());
    // wifi_pass is empty in memory, yet the save writes the original protected text back, so
    // editing another field does not destroy a password its own station can still read.
    EXPECT_NE(ReadBytes(m.path()).find("wifi_pass=\"" + foreign + "\""), std::string::npos);

    m.wifi_pass = "new-pw";  // entered again
    // The notice follows the current password and disappears as soon as one is entered, before any
    // save or reload.
    EXPECT_EQ(m.UnreadableNotice(), "");
    ASSERT_TRUE(m.Save());
    TestConfigModel back;
    back.setTemplateDir(tmp.dir());
    back.name = "Copied";
    // A second model reads the file, so the result comes from disk: the new password has replaced
    // the kept text.
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.wifi_pass, "new-pw");
    EXPECT_FALSE(back.wifiPassUnreadable);
}

TEST(TestConfig, UnparsableFileLeavesModelAndFileAlone) {
    TempDir tmp;
    const std::string broken = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<TEST_CONFIG><CONFIG_OPTIONS devType=\"2\"";
    for (const std::string& bytes : {broken, std::string(), std::string("<?xml version=\"1.0\"?>")}) {
        WriteBytes(tmp.dir() + "Bad.xml", bytes);
        TestConfigModel m = Changed();
        m.name = "Bad";
        m.setTemplateDir(tmp.dir());
        TestConfigModel before = m;
        // Load also returns false for an absent file, but only then does it write one. Here a file
        // exists and may still be repaired by hand, so it must stay as it is.
        EXPECT_FALSE(m.Load());
        EXPECT_TRUE(m.SameStoredFields(before));
        EXPECT_EQ(ReadBytes(tmp.dir() + "Bad.xml"), bytes) << "a failed load must not rewrite the file";
        // The companion layout is made only after the template itself has been read.
        EXPECT_FALSE(FileExists(tmp.dir() + "Bad_printFrom.xml"));
    }
}

TEST(TestConfig, MissingFileIsWrittenFromMemoryAndLoadReportsFalse) {
    TempDir tmp;
    TestConfigModel m = Changed();
    m.name = "Gone";
    m.setTemplateDir(tmp.dir() + "Data/TestForm/");  // the folder is made too
    // False tells the caller that the values in memory did not come from a file, even though the
    // file exists afterwards.
    EXPECT_FALSE(m.Load());
    TestConfigModel reread;
    ASSERT_TRUE(reread.ReadFile(tmp.dir() + "Data/TestForm/Gone.xml"));
    // Compared with a new Changed() and not with m, so a change that Load made to m itself cannot
    // hide an error.
    EXPECT_TRUE(reread.SameStoredFields(Changed()));
}

TEST(TestConfig, LoadBindsTheCompanionLabelLayout) {
    // Width 55 and the extra component set this layout apart from the default one of width 90, so
    // a copy and a newly made default cannot be confused.
    TipsConfig old_layout = DefaultLabelLayout("http://old");
    old_layout.width = 55;
    AddLabelComponent(old_layout, kLabelText, 1, 1, 2, 3, 4, 5, "旧", 0, 1);

    struct Case {
        const char* what;
        bool old_readable;
        bool companion_exists;
    } cases[] = {
        {"old layout copied", true, false},
        {"old layout unreadable: default made", false, false},
        {"companion kept as it is", true, true},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        const std::string old_path = tmp.dir() + "elsewhere.xml";
        if (c.old_readable) {
            ASSERT_TRUE(SaveLabelLayout(old_layout, old_path));
        } else {
            WriteBytes(old_path, "<TipsConfig");
        }
        const std::string companion = tmp.dir() + "A_printFrom.xml";
        // This is no real layout, so any rewrite of an existing companion would change its bytes.
        if (c.companion_exists) WriteBytes(companion, "<keep/>");
        TestConfigModel src;
        src.printFormwork = old_path;
        // SaveTo stores printFormwork as it is, which leaves a template on disk that names a
        // layout outside its own naming scheme.
        ASSERT_TRUE(src.SaveTo(tmp.dir() + "A.xml"));

        TestConfigModel m;
        m.name = "A";
        m.setTemplateDir(tmp.dir());
        // The link is needed only when a default layout has to be made, but it must be set before
        // Load, which is where that happens.
        m.setAppLinkSource([] { return std::string("http://app/link"); });
        ASSERT_TRUE(m.Load()) << c.what;
        // Whichever way the companion came about, the model ends up pointing at it and no longer
        // at the old path.
        EXPECT_EQ(m.printFormwork, companion) << c.what;
        if (c.companion_exists) {
            EXPECT_EQ(ReadBytes(companion), "<keep/>") << c.what;
            continue;
        }
        TipsConfig got;
        ASSERT_TRUE(LoadLabelLayout(got, companion)) << c.what;
        if (c.old_readable) {
            EXPECT_EQ(got, old_layout) << c.what;
        } else {
            EXPECT_EQ(got.width, 90.0) << c.what;
            // Component 0 of a default layout is the QR code, whose value is the link from the
            // source set above.
            EXPECT_EQ(got.components.at(0).value, "http://app/link") << c.what;
        }
    }
}

TEST(TestConfig, WindowsStationFileLoads) {
    TempDir tmp;
    WriteBytes(tmp.dir() + "Line3.xml", Fixture("windows_template.xml"));
    // The layout the Windows path names, copied over next to the template.
    WriteBytes(tmp.dir() + "旧标签_printFrom.xml", Fixture("windows_label.xml"));

    TestConfigModel m;
    m.name = "Line3";
    m.setTemplateDir(tmp.dir());
    // The stored Windows path cannot be opened as it stands; the layout is found by its file name
    // in the template's folder and then copied to Line3_printFrom.xml.
    ASSERT_TRUE(m.Load());
    EXPECT_EQ(m.devType, 1);
    EXPECT_EQ(m.ligtMode, 1);
    EXPECT_EQ(m.ptzStepVerStep, 500);
    EXPECT_EQ(m.ptzStepHorStep, 3000);
    EXPECT_EQ(m.enableVideoDirection, 1);
    EXPECT_EQ(m.wifi_ssid, "车间路由器");
    EXPECT_EQ(m.wifi_pass, "88886666");
    EXPECT_EQ(m.wifi_signal_floor, 45);
    EXPECT_EQ(m.firmware_name, "IPC_固件");
    EXPECT_EQ(m.firmware_version, "V5.0.1");
    EXPECT_EQ(m.firmware_data, "202411201015");
    EXPECT_EQ(m.optimumDistance, 1000);
    EXPECT_EQ(m.items, (std::vector<_TEST_ITEM>{{4, 3}, {9, 5}, {15, 10}}));
    EXPECT_EQ(m.printFormwork, tmp.dir() + "Line3_printFrom.xml");
    TipsConfig layout;
    ASSERT_TRUE(LoadLabelLayout(layout, m.printFormwork));
    // 60 and the text at index 5 come from the fixture; a default layout would have width 90 and
    // only five components.
    EXPECT_EQ(layout.width, 60.0);
    ASSERT_EQ(layout.components.size(), 6u);
    EXPECT_EQ(layout.components[5].value, "合格");
}

TEST(TestConfig, SaveToReportsWriteErrors) {
    TempDir tmp;
    WriteBytes(tmp.dir() + "file", "x");
    TestConfigModel m;
    // A path component is a plain file, so the folder cannot be made and the error has to reach
    // the caller as false.
    EXPECT_FALSE(m.SaveTo(tmp.dir() + "file/sub/A.xml"));
    EXPECT_FALSE(m.SaveTo(""));
    EXPECT_TRUE(m.SaveTo(tmp.dir() + "ok.xml"));
}

}  // namespace
}  // namespace velmora
