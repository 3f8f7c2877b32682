/*
 * Checks how settings text is looked up, changed and stored. The first tests drive IniDocument in
 * memory: bytes are parsed, keys looked up or set, and the document turned back into text. The
 * IniSettingsTest cases drive CIniSettings on a config.ini in a temporary folder and often compare
 * raw file bytes, because a write may touch only the line it is for. Callers pass and get UTF-8
 * while the file holds GBK, so expected bytes are built with Utf8ToGbk.
 */
#include "app/ini_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "app/ini_document.h"
#include "app/protect.h"
#include "temp_dir.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

using testing::TempDir;

// Spaces around a key and its value are dropped, and the value starts after the first '=', so
// FILEPATH=/tmp/a=b.bin gives /tmp/a=b.bin. One matching pair of quotes is then removed and the
// spaces inside it stay, while a lone opening quote belongs to the value. Section and key names
// match in either letter case.
TEST(IniDocument, LookupFollowsTheProfileRules) {
    const std::string file =
        "; station settings\r\n"
        "[Config]\r\n"
        "  autoTest = 1  \r\n"
        "FILEPATH=/tmp/a=b.bin\r\n"
        "quoted=\"  spaced  \"\r\n"
        "single='x'\r\n"
        "half=\"open\r\n"
        "autotest=9\r\n"   // a second spelling of the same key: the first one wins
        "noequals\r\n"
        "[ presetinfo ]\r\n"
        "type1=40\r\n"
        "[config]\r\n"     // a second section of the same name is never looked at
        "late=1\r\n";
    IniDocument doc = IniDocument::Parse(file);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> want;
    } cases[] = {
        {"Config", "autoTest", "1"},
        {"CONFIG", "AutoTest", "1"},
        {"Config", "filePath", "/tmp/a=b.bin"},
        {"Config", "quoted", "  spaced  "},
        {"Config", "single", "x"},
        {"Config", "half", "\"open"},
        {"Config", "noequals", std::nullopt},
        {"PresetInfo", "type1", "40"},
        {"Config", "type1", std::nullopt},
        {"Config", "late", std::nullopt},
        {"Missing", "autoTest", std::nullopt},
        {"; station settings", "x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(doc.Get(c.section, c.key), c.want) << c.section << "/" << c.key;
}

TEST(IniDocument, EveryLineEndReadsTheSame) {
    // The doubled \r must not end up in a value, or a would read as "1\r". Serialize writes \r\n
    // whatever came in and also ends the last line.
    for (const char* eol : {"\n", "\r\n", "\r\r\n"}) {
        std::string file = std::string("[Config]") + eol + "a=1" + eol + "b=two" + eol + "c=3";
        IniDocument doc = IniDocument::Parse(file);
        EXPECT_EQ(doc.Get("Config", "a"), "1");
        EXPECT_EQ(doc.Get("Config", "b"), "two");
        EXPECT_EQ(doc.Get("Config", "c"), "3");  // last line without an end
        EXPECT_EQ(doc.Serialize(), "[Config]\r\na=1\r\nb=two\r\nc=3\r\n");
    }
}

TEST(IniDocument, ValuesAreCutAt259FileBytesWithoutSplittingACharacter) {
    struct Case {
        std::string value;  // UTF-8
        std::string want;
    } cases[] = {
        {std::string(259, 'a'), std::string(259, 'a')},
        {std::string(300, 'a'), std::string(259, 'a')},
        // 200 Chinese characters are 400 GBK bytes: 129 whole characters fit in 259 bytes.
        {[] { std::string s; for (int i = 0; i < 200; ++i) s += "测"; return s; }(),
         [] { std::string s; for (int i = 0; i < 129; ++i) s += "测"; return s; }()},
        // 'a' then Chinese: 1 + 2 * 129 = 259 bytes exactly.
        {[] { std::string s = "a"; for (int i = 0; i < 200; ++i) s += "测"; return s; }(),
         [] { std::string s = "a"; for (int i = 0; i < 129; ++i) s += "测"; return s; }()},
    };
    for (const auto& c : cases) {
        IniDocument doc;
        // The limit counts GBK bytes, two for each of these Chinese characters: cutting at 259
        // UTF-8 bytes would leave 86 of them instead of 129.
        doc.Set("Config", "k", c.value);
        EXPECT_EQ(doc.Get("Config", "k"), c.want);
    }
}

TEST(IniDocument, ChineseNamesWhoseSecondByteLooksLikeALetterAreNotCaseFolded) {
    // GBK 81 41 and 81 61 differ only in a second byte that reads as 'A' / 'a' in ASCII:
    // they are different characters and must stay different keys.
    std::string upper = GbkToUtf8("\x81\x41");
    std::string lower = GbkToUtf8("\x81\x61");
    // If both byte pairs decoded to the same text, the second Set would overwrite the first and
    // the checks below would say nothing about case folding.
    ASSERT_NE(upper, lower);
    IniDocument doc;
    doc.Set("Config", upper, "1");
    doc.Set("Config", lower, "2");
    EXPECT_EQ(doc.Get("Config", upper), "1");
    EXPECT_EQ(doc.Get("Config", lower), "2");
}

// Each test gets its own folder, so no config.ini exists until the test puts or writes one. dir
// has to stay declared before path, whose initializer uses it.
class IniSettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir / "config.ini";
};

TEST_F(IniSettingsTest, ReadIntTellsAMissingKeyFromZero) {
    dir.Put("config.ini",
            "[Config]\r\nzero=0\r\ntwelve=12\r\nneg=-5\r\nword=abc\r\nempty=\r\nlead=7x\r\n"
            "big=99999999999\r\nsmall=-99999999999\r\n");
    CIniSettings ini(path);
    struct Case {
        const char* key;
        int want;
    } cases[] = {{"missing", -1}, {"zero", 0},   {"twelve", 12},     {"neg", -5},       {"word", 0},
                 {"empty", -1},   {"lead", 7},   {"big", INT_MAX},   {"small", INT_MIN}};
    // A missing key and an empty value give the default, -1 unless the caller passes another; text
    // with no leading number gives 0. Digits are read up to the first other character, so 7x is 7,
    // and numbers beyond the int range stop at INT_MAX or INT_MIN.
    for (const auto& c : cases) EXPECT_EQ(ini.ReadInt("Config", c.key), c.want) << c.key;
    EXPECT_EQ(ini.ReadInt("Config", "missing", 42), 42);
}

TEST_F(IniSettingsTest, MissingFileReadsEmptyAndTheFirstWriteCreatesIt) {
    CIniSettings ini(path);
    EXPECT_FALSE(ini.fileExists());
    EXPECT_EQ(ini.ReadString("filePath"), "");
    EXPECT_EQ(ini.ReadInt("Config", "autoTest"), -1);
    EXPECT_FALSE(ini.fileExists());  // reading never creates it
    EXPECT_EQ(ini.WriteString("Config", "filePath", "/data/升级.bin"), 0);
    EXPECT_TRUE(ini.fileExists());
    EXPECT_EQ(dir.Get("config.ini"), "[Config]\r\nfilePath=/data/" + Utf8ToGbk("升级") + ".bin\r\n");
    EXPECT_EQ(ini.ReadString("filePath"), "/data/升级.bin");
}

TEST_F(IniSettingsTest, AWriteChangesOnlyItsOwnLine) {
    // Comments, odd spacing and bytes that are not valid GBK must survive an update untouched.
    const std::string before =
        "; kept\r\n[Config]\r\nautoTest=0\r\n  odd  =  \xFF\x30 \r\n\r\n[PresetInfo]\r\ntype1=39\r\n";
    dir.Put("config.ini", before);
    CIniSettings ini(path);
    // The steps build on each other, each starting from the file the previous one left. An
    // existing line keeps its own spelling (autoTest, not AUTOTEST); a new key goes after the last
    // filled line of its section, ahead of the blank line; a new section is appended at the end.
    struct Step {
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    } steps[] = {
        {"config", "AUTOTEST", "1",
         "; kept\r\n[Config]\r\nautoTest=1\r\n  odd  =  \xFF\x30 \r\n\r\n[PresetInfo]\r\ntype1=39\r\n"},
        {"Config", "PtzSpeed", "3",
         "; kept\r\n[Config]\r\nautoTest=1\r\n  odd  =  \xFF\x30 \r\nPtzSpeed=3\r\n\r\n[PresetInfo]\r\ntype1=39\r\n"},
        {"New", "k", "v",
         "; kept\r\n[Config]\r\nautoTest=1\r\n  odd  =  \xFF\x30 \r\nPtzSpeed=3\r\n\r\n[PresetInfo]\r\ntype1=39\r\n"
         "[New]\r\nk=v\r\n"},
        {"PresetInfo", "value1", "101",
         "; kept\r\n[Config]\r\nautoTest=1\r\n  odd  =  \xFF\x30 \r\nPtzSpeed=3\r\n\r\n[PresetInfo]\r\ntype1=39\r\n"
         "value1=101\r\n[New]\r\nk=v\r\n"},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(ini.WriteString(s.section, s.key, s.value), 0);
        EXPECT_EQ(dir.Get("config.ini"), s.after) << s.key;
    }
}

TEST_F(IniSettingsTest, AValueWithLineBreaksCannotAddKeys) {
    CIniSettings ini(path);
    // Each \r and \n becomes one space, so \r\n leaves two. Kept as they are, they would start a
    // new pass= line and a new section.
    ASSERT_EQ(ini.WriteString("Config", "vizAccount", "dealer\r\npass=stolen\n[X]"), 0);
    EXPECT_EQ(ini.ReadString("vizAccount"), "dealer  pass=stolen [X]");
    EXPECT_EQ(ini.ReadString("pass"), "");
}

TEST_F(IniSettingsTest, FailedWritesReportACodeAndDestroyNothing) {
    // No folder: the write fails with the system's code, as the profile functions do.
    CIniSettings nofolder(dir / "no/such/folder/config.ini");
    // The result is an errno value, 0 for success; a missing folder is not created.
    EXPECT_EQ(nofolder.WriteString("Config", "a", "1"), ENOENT);

    // A file too big to be a settings file is not replaced by one holding a single key.
    std::string huge = "[Config]\r\nkeep=1\r\n" + std::string(5u << 20, 'x');
    dir.Put("config.ini", huge);
    CIniSettings ini(path);
    // The file is a little over 5 MiB and cannot be read as settings. Writing on top of that empty
    // result would drop keep=1 and the rest, so the write has to give up.
    EXPECT_NE(ini.WriteString("Config", "a", "1"), 0);
    EXPECT_EQ(dir.Get("config.ini").size(), huge.size());
    EXPECT_EQ(ini.ReadString("keep"), "");  // unreadable: documented defaults
}

TEST_F(IniSettingsTest, BinaryOrTruncatedFilesGiveDefaultsWithoutCrashing) {
    // The first input needs its length because it holds NUL bytes. The first three hold no
    // complete key line and give the missing-key default -1; in the third, autoTest has no '='.
    const std::string inputs[] = {
        std::string("\0\0\0[Con\0fig]\x01\xFE", 14),
        "[Config",
        "[Config]\r\nautoTest",
        "\xEF\xBB\xBF[Config]\r\nautoTest=1",  // UTF-8 mark at the start is skipped
    };
    const int want[] = {-1, -1, -1, 1};
    for (size_t i = 0; i < std::size(inputs); ++i) {
        dir.Put("config.ini", inputs[i]);
        EXPECT_EQ(CIniSettings(path).ReadInt("Config", "autoTest"), want[i]) << i;
    }
}

TEST_F(IniSettingsTest, ProtectedValuesAreNeverStoredInTheClear) {
    CIniSettings ini(path);
    ASSERT_EQ(ini.WriteProtected("Config", "pass", "907382"), 0);
    const std::string stored = ini.ReadString("Config", "pass");
    EXPECT_TRUE(IsProtectedValue(stored)) << stored;
    EXPECT_EQ(dir.Get("config.ini").find("907382"), std::string::npos);
    EXPECT_EQ(ini.ReadProtected("Config", "pass"), "907382");
}

TEST_F(IniSettingsTest, APlainStoredPasswordStillWorksAndIsProtectedAtTheNextWrite) {
    dir.Put("config.ini", "[Config]\r\npass=123456\r\n");
    CIniSettings ini(path);
    EXPECT_EQ(ini.ReadProtected("Config", "pass"), "123456");
    // Writing back what was read is what turns the plain value into a protected one, after which
    // the plain digits are gone from the file.
    ASSERT_EQ(ini.WriteProtected("Config", "pass", ini.ReadProtected("Config", "pass")), 0);
    EXPECT_TRUE(IsProtectedValue(ini.ReadString("Config", "pass")));
    EXPECT_EQ(ini.ReadProtected("Config", "pass"), "123456");
    EXPECT_EQ(dir.Get("config.ini").find("123456"), std::string::npos);
}

}  // namespace
}  // namespace velmora
