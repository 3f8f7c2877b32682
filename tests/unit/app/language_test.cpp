/*
 * Follows a text from the language files to the caller. A list file gives numbered languages; the
 * stored choice, or else the system locale, picks a number; the file named by that entry's code is
 * parsed into key and text pairs; GetText looks a key up and falls back on the text the caller
 * passes. CatalogueTest runs that path on a small catalogue in a temporary folder: a CLanguage
 * takes its language when constructed and needs LoadTexts before GetText can answer from the file.
 * The last tests read the shipped files and check how two texts are joined.
 */
#include "app/language.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <set>

#include "temp_dir.h"
#include "app/file_warnings.h"
#include "app/ini_settings.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

using testing::TempDir;

// The numbers agree with what LanguageIndexForLocale gives: 0 for zh_CN, 1 for zh_TW and 2 for
// English.
const char* kList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<L>\n"
    "<x no=\"0\" code=\"zh_CN\" name=\"简体中文\"/>\n"
    "<x no=\"1\" code=\"zh_TW\" name=\"繁體中文\"/>\n"
    "<x no=\"2\" code=\"en\" name=\"English\"/>\n</L>\n";

TEST(LanguageList, EntriesAreStoredAtTheirIndexAndEveryElementCounts) {
    struct Case {
        std::string xml;
        int count;
        std::vector<std::pair<int, std::string>> codes;  // index -> code
    } cases[] = {
        {kList, 3, {{0, "zh_CN"}, {1, "zh_TW"}, {2, "en"}}},
        // Out of order, a missing no, an index above 99, a negative one: all counted, none of
        // the bad ones stored.
        {"<L><a no=\"2\" code=\"en\"/><a code=\"nono\"/><a no=\"100\" code=\"big\"/>"
         "<a no=\"-1\" code=\"neg\"/><a no=\"0\" code=\"zh_CN\"/></L>",
         5, {{0, "zh_CN"}, {1, ""}, {2, "en"}}},
        // " 1x" reads as 1 like "%d" does; "x1" is no number.
        {"<L><a no=\" 1x\" code=\"zh_TW\"/><a no=\"x1\" code=\"bad\"/></L>", 2, {{0, ""}, {1, "zh_TW"}}},
        // Codes that could reach outside the language folder, or are too long, are not stored.
        {"<L><a no=\"0\" code=\"../../etc/passwd\"/><a no=\"1\" code=\"..\"/>"
         "<a no=\"2\" code=\"abcdefghijklmnopqrstuvwx\"/></L>",
         3, {{0, ""}, {1, ""}, {2, ""}}},
        {"not xml at all", 0, {}},
        {"", 0, {}},
        {"<L>", 0, {}},
    };
    for (const auto& c : cases) {
        // count is the number of elements, stored or not, so it can exceed the number of usable
        // entries: the second case counts 5 and stores 2. An index that nothing was stored at has
        // an empty code.
        LanguageList list = LanguageList::Parse(c.xml);
        EXPECT_EQ(list.count, c.count) << c.xml;
        for (const auto& [index, code] : c.codes) EXPECT_EQ(list.entries[index].code, code) << c.xml;
    }
}

TEST(LanguageList, GbkListsAndLongNamesReadRight) {
    std::string gbk = Utf8ToGbk("<?xml version=\"1.0\" encoding=\"gb2312\"?><L><a no=\"0\" code=\"zh_CN\" "
                                "name=\"简体中文\"/></L>");
    EXPECT_EQ(LanguageList::Parse(gbk).entries[0].name, "简体中文");
    // Names are cut to 23 bytes without splitting a character: 7 Chinese characters = 21 bytes.
    LanguageList list = LanguageList::Parse("<L><a no=\"0\" code=\"zh_CN\" name=\"一二三四五六七八九十\"/></L>");
    EXPECT_EQ(list.entries[0].name, "一二三四五六七");
}

// Only direct children of the root count, by their first attribute: its name is the key, its value
// the text. So Failed, other and Deep do not become keys. When a key comes twice the later text
// wins, unlike in the ini files, and an empty text is kept as an entry.
TEST(LanguageTexts, FirstAttributeCarriesTheText) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>"
        "<t Prompt=\"Notice\" other=\"ignored\"/>"
        "<anything Success=\"Done\"/>"
        "<t/>"                                 // no attribute: skipped
        "<t ignored=\"x\" Failed=\"second\"/>" // key only in the second attribute
        "<t Cancel=\"first\"/><t Cancel=\"later\"/>"
        "<t Empty=\"\"/>"
        "<t>text<nested Deep=\"no\"/></t>"
        "</root>";
    auto texts = ParseLanguageTexts(xml);
    std::map<std::string, std::string, std::less<>> want = {
        {"Prompt", "Notice"}, {"Success", "Done"}, {"ignored", "x"}, {"Cancel", "later"}, {"Empty", ""}};
    EXPECT_EQ(texts, want);
    // root is not closed. The pair read before the error is not handed out either, so a broken
    // file cannot show half a language.
    EXPECT_TRUE(ParseLanguageTexts("<root><t a=\"1\"/>").empty());  // broken: nothing at all
}

// Of the locales here, zh_CN gives 0, with or without a charset, and zh_TW and zh_HK give 1. Plain
// zh and zh_SG get no Chinese entry: like an empty or foreign locale they give 2, English.
TEST(LanguageLocale, SystemLocaleChoosesTheIndex) {
    struct Case {
        const char* locale;
        int want;
    } cases[] = {{"zh_CN.UTF-8", 0}, {"zh_CN", 0}, {"zh_CN.GB18030", 0}, {"zh_TW.UTF-8", 1},
                 {"zh_HK", 1},       {"en_US.UTF-8", 2}, {"C", 2},        {"", 2},
                 {"zh_SG.UTF-8", 2}, {"zh", 2},      {"de_DE@euro", 2}};
    for (const auto& c : cases) EXPECT_EQ(LanguageIndexForLocale(c.locale), c.want) << c.locale;
}

// zh_CN.lang is GBK and zh_TW.lang UTF-8, and en.lang holds an empty text and a key that sits in a
// second attribute. No choice file is written, so the locale decides until a test stores one. dir
// comes first because the two paths are built from it.
class CatalogueTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string lang = dir / "language";
    std::string choice = dir / "config/velmora/language";
    void SetUp() override {
        dir.Put("language/language.lang", kList);
        dir.Put("language/zh_CN.lang",
                Utf8ToGbk("<?xml version=\"1.0\" encoding=\"gb2312\"?><r><t AppName=\"维尔莫拉\"/></r>"));
        dir.Put("language/zh_TW.lang", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><t AppName=\"維爾莫拉\"/></r>");
        dir.Put("language/en.lang",
                "<?xml version=\"1.0\"?><r><t AppName=\"Velmora EN\"/><t Prompt=\"\"/>"
                "<t OK=\"x\" Cancel=\"Cancel\"/></r>");
    }
    // Makes a new object for each question, because the stored choice is looked up when the object
    // is constructed.
    std::string Title(const std::string& locale) {
        CLanguage l(lang, locale, choice);
        l.LoadTexts();
        return l.GetText("AppName", "Velmora");
    }
};

TEST_F(CatalogueTest, LocaleThenStoredChoiceSelectTheFile) {
    EXPECT_EQ(Title("zh_CN.UTF-8"), "维尔莫拉");  // a GBK file
    EXPECT_EQ(Title("zh_TW.UTF-8"), "維爾莫拉");  // a UTF-8 file
    EXPECT_EQ(Title("en_US.UTF-8"), "Velmora EN");
    // The choice wins over the locale, and the line end after the code is ignored.
    dir.Put("config/velmora/language", "zh_TW\n");
    EXPECT_EQ(Title("en_US.UTF-8"), "維爾莫拉");
    dir.Put("config/velmora/language", "fr");  // not in the list: ignored
    EXPECT_EQ(Title("zh_CN.UTF-8"), "维尔莫拉");
}

TEST_F(CatalogueTest, EmptyOrMissingTextsFallBackToTheDefault) {
    CLanguage l(lang, "en_US.UTF-8", choice);
    // Three elements count: AppName, Prompt with its empty text, and OK. Cancel is the second
    // attribute of the OK element and is not read.
    EXPECT_EQ(l.LoadTexts(), 3);
    EXPECT_EQ(l.current(), 2);
    EXPECT_EQ(l.GetText("Prompt", "提示"), "提示");  // empty value
    EXPECT_EQ(l.GetText("Cancel", "取消"), "取消");  // only in a second attribute
    EXPECT_EQ(l.GetText("OK", "确定"), "x");
    EXPECT_EQ(l.GetText("NoSuchKey", "默认"), "默认");
}

TEST_F(CatalogueTest, MissingFoldersAndFilesGiveTheBuiltInTexts) {
    struct Case {
        std::string dir;
        const char* remove;
    } cases[] = {{"", nullptr}, {dir / "nowhere", nullptr}, {lang, "language/en.lang"}, {lang, "language/language.lang"}};
    for (const auto& c : cases) {
        // Removed files stay removed: by the fourth case both en.lang and the list are gone. The
        // first two cases remove nothing and name no folder or one that does not exist.
        if (c.remove) std::remove((dir / c.remove).c_str());
        CLanguage l(c.dir, "en_US.UTF-8", choice);
        EXPECT_EQ(l.LoadTexts(), 0) << c.dir;
        EXPECT_EQ(l.GetText("AppName", "Velmora"), "Velmora");
        EXPECT_EQ(l.current(), 2);  // the locale alone decides
    }
}

TEST_F(CatalogueTest, BrokenLanguageFileGivesDefaultsWithoutCrashing) {
    // The C locale picks number 2, hence en.lang. <r/> is well-formed but holds no text, so it
    // gives 0 as well; the third input needs its length because it starts with a NUL.
    const std::string broken[] = {"", "<r><t AppName=\"half", std::string("\0\x01\xFF", 3), "<r/>",
                                  std::string(100000, '<')};
    for (const auto& b : broken) {
        dir.Put("language/en.lang", b);
        CLanguage l(lang, "C", choice);
        EXPECT_EQ(l.LoadTexts(), 0);
        EXPECT_EQ(l.GetText("AppName", "Velmora"), "Velmora");
    }
}

TEST_F(CatalogueTest, ABrokenCatalogueNamesTheFileAndWhatIsWrong) {
    {
        CLanguage fine(lang, "en_US.UTF-8", choice);
        fine.LoadTexts();
        EXPECT_TRUE(fine.problems().empty());
    }
    const std::string shown = ": the built-in Chinese texts are shown";
    struct Case {
        const char* file;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"language/en.lang", "<r>\n<t AppName=\"half", lang + "/en.lang cannot be read (line 2: XML_ERROR_PARSING_ATTRIBUTE (XMLElement name=t))" + shown},
        {"language/en.lang", "", lang + "/en.lang cannot be read (the file is empty)" + shown},
        {"language/en.lang", "<r/>", lang + "/en.lang cannot be read (it holds no text)" + shown},
        {"language/language.lang", "<L><x no=\"0\"", lang + "/language.lang cannot be read (line 1: XML_ERROR_PARSING_ELEMENT (XMLElement name=x))" + shown},
        {"language/language.lang", "<L/>", lang + "/language.lang cannot be read (it lists no language)" + shown},
        {"language/language.lang", "<L><x no=\"0\" code=\"zh_CN\" name=\"简体中文\"/></L>",
         lang + "/language.lang lists no language number 2" + shown},
    };
    for (const auto& c : cases) {
        // Writes the intact files again, so that each case has exactly one faulty file. Without it
        // the broken en.lang would still be there when the list file is under test.
        SetUp();
        dir.Put(c.file, c.bytes);
        CLanguage l(lang, "en_US.UTF-8", choice);
        // A faulty list is enough to give 0, even with an intact en.lang: without entry number 2
        // there is no code to name the file.
        EXPECT_EQ(l.LoadTexts(), 0) << c.problem;
        EXPECT_EQ(l.problems(), std::vector<std::string>{c.problem});
    }
}

// A catalogue or a settings file with bytes that are not GBK is read all the same, and the
// operator is told once which file holds them.
TEST_F(CatalogueTest, BytesThatAreNotGbkInCataloguesAndSettingsAreToldOncePerFile) {
    std::vector<std::string> warnings;
    SetFileWarningSink([&](const std::string& line) { warnings.push_back(line); });
    const std::string gbk_head = "<?xml version=\"1.0\" encoding=\"gb2312\"?><r>";
    dir.Put("language/zh_CN.lang", gbk_head + "<t AppName=\"\xCE\xAC\xFF\"/></r>");  // 维, then 0xFF
    dir.Put("language/language.lang", gbk_head + "<x no=\"0\" code=\"zh_CN\" name=\"\xFF\"/></r>");
    dir.Put("config.ini", "[Config]\r\nName=\xD6\xD0\xFF\r\nOther=1\r\n");  // 中, then 0xFF
    dir.Put("clean.ini", "\xEF\xBB\xBF[Config]\r\nName=\xD6\xD0\r\n");    // a UTF-8 mark is no fault
    // The second round makes new objects and reads the same files, yet adds no warning: what has
    // been told is remembered outside them.
    for (int i = 0; i < 2; ++i) {
        CLanguage l(lang, "zh_CN.UTF-8", choice);
        l.LoadTexts();
        EXPECT_EQ(l.GetText("AppName", ""), "维\xEF\xBF\xBD");
        CIniSettings ini(dir / "config.ini");
        EXPECT_EQ(ini.ReadString("Name"), "中\xEF\xBF\xBD");
        EXPECT_EQ(ini.ReadString("Other"), "1");
        EXPECT_EQ(CIniSettings(dir / "clean.ini").ReadString("Name"), "中");
    }
    // The sink refers to the local warnings vector; left in place, it could write to a destroyed
    // object after this test.
    SetFileWarningSink({});
    const std::string what = "byte sequence(s) are not GBK text";
    ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find(lang + "/language.lang: 1 " + what), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find(lang + "/zh_CN.lang: 1 " + what), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[2].find(dir / "config.ini" + ": 1 " + what), std::string::npos) << warnings[2];
}

TEST_F(CatalogueTest, SetLanguageStoresTheCodeForTheNextStart) {
    CLanguage l(lang, "zh_CN.UTF-8", choice);
    EXPECT_EQ(l.count(), 3);
    EXPECT_EQ(l.name(1), "繁體中文");
    EXPECT_EQ(l.name(3), "");
    EXPECT_EQ(l.name(-1), "");
    EXPECT_EQ(l.SetLanguage(3), -1);
    EXPECT_EQ(dir.Get("config/velmora/language"), "<missing>");
    // SetUp puts nothing under config, so storing the choice has to work without a file or folder
    // prepared for it.
    EXPECT_EQ(l.SetLanguage(2), 0);
    EXPECT_EQ(l.current(), 0);  // applies from the next start
    EXPECT_EQ(CLanguage(lang, "zh_CN.UTF-8", choice).current(), 2);
    EXPECT_EQ(l.SetLanguage(0), 0);  // the current one can be chosen too
    EXPECT_EQ(CLanguage(lang, "en_US", choice).current(), 0);
}

// The shipped files: the same keys in every language, every numbered message, no empty text.
TEST(ShippedLanguageFiles, EveryLanguageHasEveryKey) {
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/lang/";
    CLanguage probe(dir, "C", "/nonexistent/choice");
    ASSERT_EQ(probe.count(), 3);
    std::set<std::string> reference;
    for (int i = 0; i < 3; ++i) {
        auto bytes = ReadFileBytes(dir + probe.code(i) + ".lang");
        ASSERT_TRUE(bytes) << probe.code(i);
        auto texts = ParseLanguageTexts(*bytes);
        std::set<std::string> keys;
        for (const auto& [k, v] : texts) {
            keys.insert(k);
            // GetText treats an empty text like a missing one, so a blank would show the caller's
            // default without any sign of it.
            EXPECT_FALSE(v.empty()) << probe.code(i) << " " << k;
        }
        // The file of number 0 is the reference. Of the 92 message numbers, 81 to 83 must be
        // absent, which leaves 89 numbered keys next to the seven named ones. The other languages
        // must then have the same set, with no key missing or added.
        if (i == 0) {
            reference = keys;
            for (int n = 1; n <= 92; ++n) {
                bool unused = n >= 81 && n <= 83;
                EXPECT_EQ(keys.count("TestInfo_MSG_" + std::to_string(n)), unused ? 0u : 1u) << n;
            }
            for (const char* k : {"Prompt", "Success", "Failed", "OK", "Cancel", "Default", "AppName"})
                EXPECT_EQ(keys.count(k), 1u) << k;
        } else {
            EXPECT_EQ(keys, reference) << probe.code(i);
        }
        // The raw file is well-formed XML (ParseLanguageTexts would hide a trailing error).
        tinyxml2::XMLDocument doc;
        EXPECT_EQ(doc.Parse(bytes->data(), bytes->size()), tinyxml2::XML_SUCCESS) << probe.code(i);
    }
}

TEST(ShippedLanguageFiles, ChineseFileHoldsTheDefaults) {
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/lang/";
    // A choice file that does not exist keeps a language stored on this machine from overriding
    // the locale.
    CLanguage zh(dir, "zh_CN.UTF-8", "/nonexistent/choice");
    // A failed load gives 0 and would make each lookup below return "?". The key check above asks
    // for at least 89 + 7 = 96 texts, so more than 90 is a loose bound.
    ASSERT_GT(zh.LoadTexts(), 90);
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {{"TestInfo_MSG_91", "切换语言成功，请重新打开软件！"},
                 {"TestInfo_MSG_5", "当前设备测试结束，请进行手动测试或开始下一台测试"},
                 {"Prompt", "提示"},
                 {"Default", "默认"},
                 {"AppName", "Velmora"}};
    for (const auto& c : cases) EXPECT_EQ(zh.GetText(c.key, "?"), c.text);
}

// Texts shown one after the other: Chinese as written, English words kept apart.
TEST(JoinTexts, ChineseRunsTogetherEnglishWordsKeepApart) {
    // In these cases Chinese on either side of the seam joins with nothing between. Otherwise a
    // second text that starts with a capital gets ": " (Clear: Success) and one that starts with a
    // digit or small letter gets a space (SD card 1). An empty side adds no separator, nor does a
    // first text that ends in a colon.
    const struct {
        const char* first;
        const char* second;
        const char* joined;
    } cases[] = {
        {"失败", "设备云ID为空", "失败设备云ID为空"},
        {"SD卡", "1", "SD卡1"},
        {"1", "容量", "1容量"},
        {"Failed", "Device cloud ID is empty", "Failed: Device cloud ID is empty"},
        {"SD card", "1", "SD card 1"},
        {"SD card 1", "capacity", "SD card 1 capacity"},
        {"SD card 1 capacity", "1024 / 30436 (MB)", "SD card 1 capacity 1024 / 30436 (MB)"},
        {"Clear", "Success", "Clear: Success"},
        {"Failed", "", "Failed"},
        {"", "Success", "Success"},
        {"Failed:", "Printer paused", "Failed:Printer paused"},  // a text that brings its own separator
        {"Wi-FI", "失败", "Wi-FI失败"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinTexts(c.first, c.second), c.joined) << c.first << " + " << c.second;
}

// A numbered message the station writes in two or three forms has one key per form, so each
// stands as written in Chinese and is translated as its own text.
TEST(ShippedLanguageFiles, EachFormOfANumberedMessageHasItsOwnKey) {
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/lang/";
    CLanguage zh(dir, "zh_CN.UTF-8", "/nonexistent/choice");
    ASSERT_GT(zh.LoadTexts(), 90);
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"TestInfo_MSG_6", "流量卡号为空"},
        {"TestInfo_MSG_6_Manual", "流量卡号为空，请获取到卡号后再手动操作"},
        {"TestInfo_MSG_7", "未发现能力集，请检查设备4G模块"},
        {"TestInfo_MSG_7_Test", "4G设备测试, 未发现能力集，请检查设备4G模块"},
        {"TestInfo_MSG_7_Device", "4G设备, 未发现能力集，请检查设备4G模块"},
        {"TestInfo_MSG_15", "WIFI设备测试，未发现WIFI模块，请检查设备！"},
        {"TestInfo_MSG_15_Line", "WIFI设备测试，未发现WIFI模块，请检查设备"},
    };
    for (const auto& c : cases) EXPECT_EQ(zh.GetText(c.key, "?"), c.text) << c.key;
    CLanguage en(dir, "en_US.UTF-8", "/nonexistent/choice");
    ASSERT_GT(en.LoadTexts(), 90);
    // The English wording is left open: a missing or empty text would come back as "?", and that
    // is what must not happen.
    for (const auto& c : cases) EXPECT_NE(en.GetText(c.key, "?"), "?") << c.key;
}

}  // namespace
}  // namespace velmora
