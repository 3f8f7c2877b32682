/*
 * Covers the template folder: which files are listed as templates, which new names are accepted,
 * what adding one writes and what selecting one loads. A template is an XML file whose name is the
 * template name, with a label layout and a custom configuration beside it under the same name plus
 * a suffix. Selecting works on the global theTestConfig and theCustomConfig, so tests that change
 * theTestConfig put a fresh model back at the end. The files live in temporary folders.
 */
#include "run/templates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "custom/custom_config.h"
#include "app/file_util.h"
#include "files_test_support.h"
#include "label/label_layout.h"
#include "run/test_config.h"

namespace velmora {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(ItemKinds, NamesOfEveryKind) {
    const std::pair<int, std::string> cases[] = {
        {1, "音频测试"},        {2, "WIFI测试"},       {3, "报警语音测试"},   {4, "云台向上转动"},
        {5, "云台向下转动"},    {6, "云台向左转动"},   {7, "云台向右转动"},   {8, "IRcut 白天"},
        {9, "IRcut 晚上"},      {10, "白光灯测试"},    {11, "红外灯测试"},    {12, "红蓝警灯测试"},
        {13, "双目切换左镜头"}, {14, "双目切换右镜头"}, {15, "云台复位检测"},
        {0, ""},                {16, ""},              {-1, ""},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_EQ(ItemKindName(type), name) << type;
        // Kinds outside 1 to 15 have an empty name that cannot be mapped back, so the reverse
        // lookup is skipped for them.
        if (!name.empty()) {
            EXPECT_EQ(ItemKindFromName(name), type) << name;
        }
    }
    // Only a full, exact name matches: the beginning or end of a real name, a trailing space or an
    // English word gives 0.
    for (const char* unknown : {"", "云台", "向上转动", "音频测试 ", "Audio"}) {
        EXPECT_EQ(ItemKindFromName(unknown), 0) << unknown;
    }
}

TEST(Templates, ListSkipsCompanionsTheDefaultFileAndFolders) {
    TempDir tmp;
    for (const char* f : {"A.xml", "A_printFrom.xml", "A_CustomConfig.xml", "TestConfig.xml", "notes.txt",
                          "B.xml", "x_printFrom_y.xml", "C.XML"}) {
        // Every file gets the same content, so the listing below can only differ by file name.
        WriteBytes(tmp.dir() + f, "<TEST_CONFIG/>");
    }
    std::filesystem::create_directory(tmp.dir() + "Folder.xml");
    WriteBytes(tmp.dir() + "B.XML", "<TEST_CONFIG/>");  // beside B.xml: still one template
    // The default entry comes first and stands for TestConfig.xml. x_printFrom_y.xml is left out
    // although the marker sits mid-name, and C.XML is listed, so the extension is matched without
    // regard to case.
    EXPECT_EQ(ListTemplates(tmp.dir()), (std::vector<std::string>{"默认", "A", "B", "C"}));
    TestConfigModel upper;
    upper.setTemplateDir(tmp.dir());
    upper.name = "C";
    EXPECT_EQ(upper.path(), tmp.dir() + "C.XML") << "a listed *.XML template loads from its own file";
    EXPECT_EQ(ListTemplates(tmp.dir() + "missing/"), (std::vector<std::string>{"默认"}));
}

TEST(Templates, DisplayTextToName) {
    // The default entry's display text and an empty selection both lead to the template stored as
    // TestConfig.
    EXPECT_EQ(TemplateNameFromDisplay("默认"), "TestConfig");
    EXPECT_EQ(TemplateNameFromDisplay(""), "TestConfig");
    EXPECT_EQ(TemplateNameFromDisplay("A"), "A");
}

TEST(Templates, AddRefusals) {
    TempDir tmp;
    WriteBytes(tmp.dir() + "A.xml", "<TEST_CONFIG/>");
    WriteBytes(tmp.dir() + "A_printFrom.xml", "<TipsConfig/>");
    WriteBytes(tmp.dir() + "C.XML", "<TEST_CONFIG/>");
    std::string long_chinese;  // one character (3 bytes) past the limit
    while (long_chinese.size() <= kMaxTemplateNameBytes) long_chinese += "模";
    // Blank names are refused as empty, including one made of a tab and the wide space U+3000.
    // Names with a companion suffix are refused because the listing would hide them. The length
    // limit counts bytes: exactly kMaxTemplateNameBytes passes and one more fails.
    const std::pair<std::string, int> cases[] = {
        {"", kAddTemplateEmptyName},
        {"TestConfig", kAddTemplateDuplicate},
        {"默认", kAddTemplateDuplicate},
        {"A", kAddTemplateDuplicate},
        {"a/b", kAddTemplateWriteFailed},
        {"..", kAddTemplateWriteFailed},
        {"x:y", kAddTemplateWriteFailed},
        {"B_printFrom", kAddTemplateWriteFailed},
        {"B_CustomConfig", kAddTemplateWriteFailed},
        {"a", kAddTemplateOk},  // names compare case-sensitively
        {"新模板", kAddTemplateOk},
        {"   ", kAddTemplateEmptyName},
        {" \t\u3000", kAddTemplateEmptyName},
        {"Default", kAddTemplateDuplicate},  // the default template as other languages show it
        {"默認", kAddTemplateDuplicate},
        {"C", kAddTemplateDuplicate},         // C.XML
        {"😀", kAddTemplateWriteFailed},      // GBK cannot hold it ("?_printFrom.xml" before)
        {"5µm", kAddTemplateWriteFailed},
        {std::string(kMaxTemplateNameBytes, 'n'), kAddTemplateOk},
        {std::string(kMaxTemplateNameBytes + 1, 'n'), kAddTemplateWriteFailed},
        {long_chinese, kAddTemplateWriteFailed},
    };
    for (const auto& [name, want] : cases) {
        EXPECT_EQ(CheckNewTemplateName(tmp.dir(), name), want) << name;
    }
    EXPECT_EQ(AddTemplate(tmp.dir(), "a/b", 0, ""), kAddTemplateWriteFailed);
    // With the slash taken literally, the name would point into a subfolder a.
    EXPECT_FALSE(FileExists(tmp.dir() + "a/b.xml"));
    EXPECT_EQ(ReadBytes(tmp.dir() + "A.xml"), "<TEST_CONFIG/>") << "a duplicate must not be overwritten";
    EXPECT_EQ(AddTemplate(tmp.dir(), "A", 1, ""), kAddTemplateDuplicate);
    EXPECT_EQ(ReadBytes(tmp.dir() + "A.xml"), "<TEST_CONFIG/>");
    std::string detail;
    EXPECT_EQ(AddTemplate(tmp.dir(), "😀", 0, "", &detail), kAddTemplateWriteFailed);
    // The optional last argument receives a text naming the offending character and its code
    // point, so the user can see which one to remove.
    EXPECT_NE(detail.find("'😀' (U+1F600)"), std::string::npos) << detail;
    EXPECT_FALSE(FileExists(tmp.dir() + "?_printFrom.xml"));
    EXPECT_FALSE(FileExists(tmp.dir() + "?.xml"));

    // The longest name allowed: the template and its layout really exist, and so would the
    // temporary file of its custom configuration.
    const std::string longest(kMaxTemplateNameBytes, 'n');
    // This name passed CheckNewTemplateName above; it is still free because the check writes
    // nothing, otherwise this would be a duplicate.
    ASSERT_EQ(AddTemplate(tmp.dir(), longest, 0, ""), kAddTemplateOk);
    EXPECT_TRUE(FileExists(tmp.dir() + longest + ".xml"));
    EXPECT_TRUE(FileExists(tmp.dir() + longest + "_printFrom.xml"));
    _CUSTOM_CONFIG_PARAM custom;
    ResetCustomConfig(custom);
    // The companion's suffix and the temporary name used while writing make the file name longer
    // than the template's own, so the name limit has to leave room for both.
    EXPECT_TRUE(WriteCustomConfigFile(custom, CustomConfigPath(tmp.dir(), longest)));

    EXPECT_EQ(AddTemplateMessage(kAddTemplateEmptyName), "添加模板失败: 模板名称不能为空");
    EXPECT_EQ(AddTemplateMessage(kAddTemplateDuplicate), "添加模板失败: 模板名称重复");
    EXPECT_EQ(AddTemplateMessage(kAddTemplateWriteFailed), "添加模板失败: 请检查模板名称");
    EXPECT_EQ(AddTemplateMessage(kAddTemplateOk), "成功");
}

TEST(Templates, AddWritesDefaultsWithTheChosenKind) {
    TempDir tmp;
    // The folder does not exist yet; AddTemplate has to create both levels.
    const std::string dir = tmp.dir() + "Data/TestForm/";
    theTestConfig.ptzStepVerStep = 4321;  // whatever the current template holds
    for (int kind : {0, 1, 2}) {
        std::string name = "K" + std::to_string(kind);
        ASSERT_EQ(AddTemplate(dir, name, kind, "http://link"), kAddTemplateOk);
        TestConfigModel got;
        ASSERT_TRUE(got.ReadFile(dir + name + ".xml"));
        TestConfigModel want;
        want.devType = kind;
        want.printFormwork = dir + name + "_printFrom.xml";
        // The expected model is a fresh one with only the kind and layout path set, so the 4321
        // placed in the global model would show here if AddTemplate copied from it.
        EXPECT_TRUE(got.SameStoredFields(want)) << name;
        TipsConfig layout;
        ASSERT_TRUE(LoadLabelLayout(layout, dir + name + "_printFrom.xml"));
        EXPECT_EQ(layout.width, 90.0);
        EXPECT_EQ(layout.components.at(0).value, "http://link");
    }
    theTestConfig = TestConfigModel();
    TempDir other;
    WriteBytes(other.dir() + "file", "");
    // A plain file stands where the folder should be, so nothing can be created below it, whatever
    // the user's permissions.
    EXPECT_EQ(AddTemplate(other.dir() + "file/", "X", 0, ""), kAddTemplateWriteFailed);
}

TEST(Templates, SelectLoadsTheTemplateAndItsCustomConfiguration) {
    TempDir tmp;
    ASSERT_EQ(AddTemplate(tmp.dir(), "W", 1, ""), kAddTemplateOk);
    _CUSTOM_CONFIG_PARAM custom;
    ResetCustomConfig(custom);
    custom.audioOut = 42;
    ASSERT_TRUE(WriteCustomConfigFile(custom, CustomConfigPath(tmp.dir(), "W")));

    theTestConfig = TestConfigModel();
    theTestConfig.setTemplateDir(tmp.dir());
    // 7 is neither the stored 42 nor the default -1, so each later check can tell a loaded value
    // from a leftover one.
    theCustomConfig.audioOut = 7;
    EXPECT_TRUE(SelectTemplate("W"));
    EXPECT_EQ(theTestConfig.name, "W");
    EXPECT_EQ(theTestConfig.devType, 1);
    EXPECT_EQ(theCustomConfig.audioOut, 42);

    // The default entry selects TestConfig; with no file it is written and the custom
    // configuration falls back to its defaults.
    EXPECT_FALSE(SelectTemplate("默认"));
    EXPECT_EQ(theTestConfig.name, "TestConfig");
    EXPECT_TRUE(FileExists(tmp.dir() + "TestConfig.xml"));
    // The default folder entry has no custom configuration file, so W's 42 must not carry over to
    // the newly selected template.
    EXPECT_EQ(theCustomConfig.audioOut, -1);
    theTestConfig = TestConfigModel();
}

}  // namespace
}  // namespace velmora
