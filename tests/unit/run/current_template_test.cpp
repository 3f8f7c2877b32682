// The template loaded at start: the stored choice when it is a template, else the default; a
// missing file is written and bound to its label layout; a file that does not parse is left as
// it is.
#include <gtest/gtest.h>

#include "../app/temp_dir.h"
#include "run/current_template.h"
#include "app/file_util.h"
#include "run/test_config.h"

namespace velmora {
namespace {

// Saves a template CamA to a private folder, then loads each stored choice with a fresh model, so
// a name or label layout left by an earlier case cannot satisfy a later one.
TEST(CurrentTemplate, TheStoredChoiceIsLoadedWhenItIsATemplate) {
    testing::TempDir dir;
    TestConfigModel seed;
    seed.setTemplateDir(dir / "TestForm/");
    seed.name = "CamA";
    // A value besides the name, looked for again at the end in a new model loaded from this file.
    seed.devType = 2;
    ASSERT_TRUE(seed.Save());

    struct Case {
        const char* stored;
        const char* wantName;
    } cases[] = {{"CamA", "CamA"}, {"", "TestConfig"}, {"TestConfig", "TestConfig"}, {"Gone", "TestConfig"}};
    for (const auto& c : cases) {
        TestConfigModel config;
        config.setTemplateDir(dir / "TestForm/");
        const TemplateLoad r = LoadStartTemplate(config, c.stored);
        EXPECT_EQ(config.name, c.wantName) << c.stored;
        // The cases share one folder: the empty choice writes the missing default and the two
        // after it find that file. The exact result therefore differs by case, and only Unreadable
        // is ruled out.
        EXPECT_NE(r, TemplateLoad::Unreadable) << c.stored;
        // The companion label layout exists and is bound.
        EXPECT_EQ(config.printFormwork, dir / ("TestForm/" + std::string(c.wantName) + "_printFrom.xml"));
        EXPECT_TRUE(FileExists(config.printFormwork)) << c.stored;
    }
    TestConfigModel config;
    config.setTemplateDir(dir / "TestForm/");
    LoadStartTemplate(config, "CamA");
    EXPECT_EQ(config.devType, 2);
}

TEST(CurrentTemplate, AMissingDefaultIsCreatedAndAnUnreadableOneLeftUntouched) {
    testing::TempDir dir;
    {
        TestConfigModel config;
        config.setTemplateDir(dir / "TestForm/");
        EXPECT_EQ(LoadStartTemplate(config, ""), TemplateLoad::Created);
        EXPECT_TRUE(FileExists(dir / "TestForm/TestConfig.xml"));
        EXPECT_NE(TemplateLoadText(config, TemplateLoad::Created).find("written with the defaults"), std::string::npos);
    }
    // Replaces the default file written above with XML that breaks off inside an attribute, so the
    // file exists but cannot be parsed.
    dir.Put("TestForm/TestConfig.xml", "<TEST_CONFIG><CONFIG_OPTIONS devType=");
    TestConfigModel config;
    config.setTemplateDir(dir / "TestForm/");
    // Set before the load, so that a failed load which reset or half filled the model would show.
    config.devType = 1;
    EXPECT_EQ(LoadStartTemplate(config, ""), TemplateLoad::Unreadable);
    EXPECT_EQ(config.devType, 1);  // the values in memory stay
    EXPECT_EQ(dir.Get("TestForm/TestConfig.xml"), "<TEST_CONFIG><CONFIG_OPTIONS devType=");
    // The text includes the parser's line number and error name, so a change in the XML library's
    // wording also breaks this match.
    EXPECT_EQ(TemplateLoadText(config, TemplateLoad::Unreadable),
              "template: TestConfig: " + dir / "TestForm/TestConfig.xml" +
                  " cannot be read (line 1: XML_ERROR_PARSING_ATTRIBUTE (XMLElement name=CONFIG_OPTIONS)); testing "
                  "with the defaults, the file is left as it is");
}

TEST(CurrentTemplate, AFallbackFromTheStoredChoiceNamesItsMissingFile) {
    testing::TempDir dir;
    TestConfigModel config;
    config.setTemplateDir(dir / "TestForm/");
    // Neither Gone.xml nor a default exists in this new folder, so the load ends on the default.
    LoadStartTemplate(config, "Gone");
    EXPECT_EQ(StoredTemplateFallbackText(config, "Gone"),
              "template: the chosen template Gone has no file " + dir / "TestForm/Gone.xml" +
                  "; the default template is used (choose the template again, or put its file back)");
    // With no choice stored, or the default itself chosen, nothing was replaced and the text must
    // be empty.
    for (const char* stored : {"", "TestConfig"}) {
        LoadStartTemplate(config, stored);
        EXPECT_EQ(StoredTemplateFallbackText(config, stored), "") << stored;
    }
}

}  // namespace
}  // namespace velmora
