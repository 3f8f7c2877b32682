/*
 * Checks how CTestLog stores test records: one tab-separated GBK line per device serial, in text
 * files below a date folder and a template folder. The fixture gives the log a temporary root and
 * two callbacks, so a test steers folder, file name and time stamp by changing template_name and
 * now between writes. Tests about earlier files put those in place by hand first, and some build
 * their own CTestLog to start from an empty root. The return value is checked along with the file:
 * 0 for an accepted record, 254 for an empty serial, -1 when nothing was written.
 */
#include "app/test_log.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "temp_dir.h"
#include "app/file_util.h"
#include "app/language.h"
#include "app/text_codec.h"

namespace velmora {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// 2025-03-05 08:09:10 UTC
constexpr std::time_t kMorning = 1741162150;

// The tab comes before the fill, so splitting a line at tabs leaves the spaces at the front of the
// next field. Width counts bytes: SN1 at width 17 becomes SN1, a tab and 14 spaces, while a value
// of 17 bytes or more gets the tab alone. The size check also keeps the unsigned subtraction from
// wrapping round.
std::string Pad(const std::string& gbk, size_t width) {
    return gbk + "\t" + (gbk.size() < width ? std::string(width - gbk.size(), ' ') : std::string());
}

// The documented line, built field by field from the column widths.
std::string Line(const std::string& sn, const std::string& mac, const std::string& id, const std::string& sim,
                 const std::string& model, const std::string& result, const std::string& time) {
    // The result is converted before padding because its column is measured in GBK bytes: 失败[1]
    // takes 7 there and gets 9 spaces, but would take 9 in UTF-8. The line end is left to the
    // caller.
    return Pad(sn, 17) + Pad(mac, 13) + Pad(id, 35) + Pad(sim, 42) + Pad(model, 9) + Pad(Utf8ToGbk(result), 16) + time;
}

// Directory iteration has no defined order, so the names are sorted before a test compares them.
// Subfolders are listed too.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Pins the time zone and the clock so that folder dates, file names and time stamps can be written
// out literally in the tests.
class TestLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied at once, because the pointer from getenv may not survive the setenv below. The
        // separate flag tells an unset TZ from an empty one, which TearDown must restore
        // differently.
        old_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The callbacks read the fixture's fields when the log asks for them, so changing
        // template_name or now takes effect without configuring again.
        log.Configure(dir / "TestLog/", [this] { return template_name; }, [this] { return now; });
    }
    // The environment belongs to the whole process, so TZ goes back to what it was; tzset makes
    // the C library take up the change.
    void TearDown() override {
        if (had_tz_)
            ::setenv("TZ", old_tz_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // The default 默认 is the folder used for the template name TestConfig, which is the fixture's
    // starting value.
    std::string Folder(const std::string& date = "2025-03-05", const std::string& tmpl = "默认") {
        return dir / ("TestLog/" + date + "/" + tmpl + "/");
    }
    // Fixes the fields most tests don't care about. The default six-character cloud ID leaves 29
    // spaces of padding in front of the SIM number.
    int Write(const std::string& sn, const std::string& result, const std::string& sim = "",
              const std::string& id = "ID0001") {
        return log.WriteTestRecord(sn, "AABBCCDDEEFF", "uuid-1", id, sim, "QM1", result);
    }

    // Declared before the log so that it is destroyed after it; the same order keeps template_name
    // and now alive for as long as the callbacks can be called.
    TempDir dir;
    std::string template_name = "TestConfig";
    std::time_t now = kMorning;
    CTestLog log;

private:
    std::string old_tz_;
    bool had_tz_ = false;
};

// The file name joins 01, the date, a four-digit file number and the time: 01, 20250305, 0001,
// then 080910. The uuid argument has no column in the expected line.
TEST_F(TestLogTest, FirstRecordOfTheDayCreatesTheFolderAndFile0001) {
    ASSERT_EQ(log.WriteTestRecord("SN0001", "AABBCCDDEEFF", "uuid", "VIZ-123456-ABCDE", "8986001234", "QM1", "失败[000000001]"), 0);
    EXPECT_EQ(log.folder(), Folder());
    ASSERT_EQ(Files(Folder()), std::vector<std::string>{"01202503050001_080910.txt"});
    EXPECT_EQ(dir.Get("TestLog/2025-03-05/默认/01202503050001_080910.txt"),
              Line("SN0001", "AABBCCDDEEFF", "VIZ-123456-ABCDE", "8986001234", "QM1", "失败[000000001]",
                   "2025-03-05 08:09:10") + "\r\n");
}

// The log object is reused across the cases, so the folder has to be worked out anew for each
// write. Sixteen hours after 08:09:10 is 00:09:10 the next day, which moves CamA to a second date
// folder. The slash in ../x becomes an underscore, leaving a single folder name.
TEST_F(TestLogTest, TemplateAndDateChooseTheFolder) {
    struct Case {
        std::string tmpl;
        std::time_t when;
        std::string folder;
    } cases[] = {
        {"TestConfig", kMorning, Folder("2025-03-05", "默认")},
        {"", kMorning, Folder("2025-03-05", "默认")},
        {"CamA", kMorning, Folder("2025-03-05", "CamA")},
        {"CamA", kMorning + 16 * 3600, Folder("2025-03-06", "CamA")},  // after midnight
        {"../x", kMorning, Folder("2025-03-05", ".._x")},              // stays inside TestLog/
    };
    for (const auto& c : cases) {
        template_name = c.tmpl;
        now = c.when;
        ASSERT_EQ(Write("SN-" + c.tmpl, "失败"), 0);
        EXPECT_EQ(log.folder(), c.folder);
        EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
    }
}

// Even the TestLog root must be absent afterwards, so the serial has to be checked before any
// folder is made.
TEST_F(TestLogTest, EmptySerialDoesNothing) {
    EXPECT_EQ(Write("", "失败"), 254);
    EXPECT_FALSE(fs::exists(dir / "TestLog"));
}

// SN1 keeps its place above SN2 although its line grows. The file keeps the 080910 in its name
// while the new line carries 08:10:10, since the name is fixed when the file is created.
TEST_F(TestLogTest, SameSerialTwiceReplacesItsLineInPlace) {
    ASSERT_EQ(Write("SN1", "失败[1]"), 0);
    ASSERT_EQ(Write("SN2", "失败[1]"), 0);
    now += 60;
    // A longer model and result than the columns hold: the rewritten line is longer than the
    // old one and its neighbours still stay whole.
    ASSERT_EQ(log.WriteTestRecord("SN1", "AABBCCDDEEFF", "u", "ID0001", "", "VERYLONGMODELNAME", "失败[000000002] and more"), 0);
    const std::string file = "TestLog/2025-03-05/默认/01202503050001_080910.txt";
    EXPECT_EQ(dir.Get(file),
              Line("SN1", "AABBCCDDEEFF", "ID0001", "", "VERYLONGMODELNAME", "失败[000000002] and more",
                   "2025-03-05 08:10:10") + "\r\n" +
                  Line("SN2", "AABBCCDDEEFF", "ID0001", "", "QM1", "失败[1]", "2025-03-05 08:09:10") + "\r\n");
    EXPECT_EQ(Files(Folder()).size(), 1u);
}

// No success words are set here, so 成功 has to be recognised by default. The refusal covers that
// one serial, not the file.
TEST_F(TestLogTest, ASuccessIsNeverOverwritten) {
    ASSERT_EQ(Write("SN1", "成功"), 0);
    const std::string file = "TestLog/2025-03-05/默认/01202503050001_080910.txt";
    const std::string before = dir.Get(file);
    now += 5;
    EXPECT_EQ(Write("SN1", "失败[2]"), -1);
    EXPECT_EQ(dir.Get(file), before);
    EXPECT_EQ(Write("SN2", "失败[2]"), 0);  // other devices still log
}

// A success is recognised whichever language of the shipped catalogue wrote it (its code is the
// same in all), and in files written before; a repeat or a failure in any language is replaced.
TEST_F(TestLogTest, ASuccessInEveryLanguageAndInOlderFilesIsNeverOverwritten) {
    const std::string lang = std::string(VELMORA_SOURCE_DIR) + "/lang/";
    CLanguage shipped(lang, "C", "/nonexistent/choice");
    ASSERT_EQ(shipped.count(), 3);
    log.SetSuccessWords(shipped.TextsInEveryLanguage("Success"));
    struct Case {
        std::string name;
        std::string earlier;  // the result field of the device's line already in the file
        bool kept;
    };
    // Each language adds four lines: two successes, with and without a code, that must stay, and a
    // repeat and a failure that must give way.
    std::vector<Case> cases;
    for (int i = 0; i < shipped.count(); ++i) {
        auto texts = ParseLanguageTexts(*ReadFileBytes(lang + shipped.code(i) + ".lang"));
        ASSERT_FALSE(texts["Success"].empty()) << shipped.code(i);
        cases.push_back({shipped.code(i) + " success", texts["Success"] + "[000000000]", true});
        cases.push_back({shipped.code(i) + " repeat", texts["Repeat"] + "[000000003]", false});
        cases.push_back({shipped.code(i) + " network failure", texts["Failed"] + "[000000004]", false});
        cases.push_back({shipped.code(i) + " success before result codes", texts["Success"], true});
    }
    // Either sign of success is enough: a known word without a code, or the code 000000000 after
    // an unknown word. The word must match as a whole, or Successor[7] would be kept because it
    // starts with Success.
    cases.push_back({"older file: 成功 alone", "成功", true});
    cases.push_back({"success code with a text of no catalogue", "OK[000000000]", true});
    cases.push_back({"a server refusal", "Failed[20001]", false});
    cases.push_back({"a word that only begins like the English success", "Successor[7]", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "TestLog/2025-03-05/默认/old.txt";
        // The line as a station wrote it, with CR CR LF line ends.
        const std::string before = Line("SN1", "AABBCCDDEEFF", "ID0001", "", "QM1", c.earlier, "2025-03-05 07:00:00") + "\r\r\n";
        dir.Put(file, before);
        // The file holds GBK while c.earlier is UTF-8, so the result must come back converted and
        // without its padding.
        EXPECT_EQ(log.RecordedResult("SN1"), c.earlier);
        EXPECT_EQ(Write("SN1", "Failed[000000004]"), c.kept ? -1 : 0);
        if (c.kept)
            EXPECT_EQ(dir.Get(file), before);
        else
            EXPECT_NE(dir.Get(file).find(Utf8ToGbk("Failed[000000004]")), std::string::npos);
        // Removed so the next case starts with one line for SN1, and so the lookup after the loop
        // finds no record at all.
        fs::remove(dir / file);
    }
    EXPECT_EQ(log.RecordedResult("SN1"), std::nullopt);
}

TEST_F(TestLogTest, TheNewestFileTakesNewDevicesUntilItHas200Lines) {
    // Three files; the newest (by modification time, not by name) has 199 or 200 lines.
    for (int lines : {199, 200}) {
        TempDir local;
        CTestLog l(local / "TestLog", [] { return std::string("CamA"); }, [] { return kMorning; });
        const std::string folder = local / "TestLog/2025-03-05/CamA/";
        ASSERT_TRUE(CreateDirectoryPath(folder));
        std::string full;
        for (int i = 0; i < lines; ++i) full += "OLD" + std::to_string(i) + "\tx\r\n";
        local.Put("TestLog/2025-03-05/CamA/a.txt", "OLDA\tx\r\n");
        local.Put("TestLog/2025-03-05/CamA/b.txt", full);
        local.Put("TestLog/2025-03-05/CamA/c.txt", "OLDC\tx\r\n");
        local.Put("TestLog/2025-03-05/CamA/notes.log", "not a log file");
        ASSERT_TRUE(CreateDirectoryPath(folder + "sub.txt"));  // a folder is not a file
        // Ages in seconds before kMorning. The newest, b.txt, is neither first nor last by name,
        // so picking by name order would fail. They are set after the files are written, since
        // writing renews the modification time.
        const std::pair<const char*, int> ages[] = {{"a.txt", 300}, {"b.txt", 100}, {"c.txt", 200}};
        for (const auto& [name, age] : ages) {
            struct timespec t[2] = {{kMorning - age, 0}, {kMorning - age, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (folder + name).c_str(), t, 0), 0);
        }
        ASSERT_EQ(l.WriteTestRecord("NEW1", "m", "u", "id", "", "QM1", "失败"), 0);
        if (lines == 199) {
            EXPECT_NE(local.Get("TestLog/2025-03-05/CamA/b.txt").find("NEW1\t"), std::string::npos);
            // Three logs, notes.log and sub.txt: no file was added.
            EXPECT_EQ(Files(folder).size(), 5u);
        } else {
            EXPECT_EQ(local.Get("TestLog/2025-03-05/CamA/b.txt"), full);
            EXPECT_NE(local.Get("TestLog/2025-03-05/CamA/01202503050004_080910.txt").find("NEW1\t"), std::string::npos);
        }
    }
}

// old.txt is dated back while new.txt keeps its fresh time, so a new device would go to new.txt.
// SN9 must still be replaced where it already stands.
TEST_F(TestLogTest, TheFileHoldingTheDeviceWinsOverTheNewest) {
    const std::string folder = Folder();
    dir.Put("TestLog/2025-03-05/默认/old.txt", "SN9\t  m\tid\t\tQM1\t失败\t2025-03-05 07:00:00\r\n");
    dir.Put("TestLog/2025-03-05/默认/new.txt", "SN8\t  m\r\n");
    struct timespec t[2] = {{kMorning - 500, 0}, {kMorning - 500, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "old.txt").c_str(), t, 0), 0);
    ASSERT_EQ(Write("SN9", "失败[3]"), 0);
    EXPECT_EQ(dir.Get("TestLog/2025-03-05/默认/new.txt"), "SN8\t  m\r\n");
    EXPECT_EQ(dir.Get("TestLog/2025-03-05/默认/old.txt"),
              Line("SN9", "AABBCCDDEEFF", "ID0001", "", "QM1", "失败[3]", "2025-03-05 08:09:10") + "\r\n");
}

// The refused write for SNB leaves the file alone; the accepted one for SNC rewrites it, which is
// when the neighbours' line ends change too. Three line feeds at the end show that CR CR LF was
// not read as an extra empty line.
TEST_F(TestLogTest, OlderLineEndsAllReadAndTheFileIsWrittenWithCrLf) {
    for (const char* eol : {"\n", "\r\n", "\r\r\n"}) {
        TempDir local;
        CTestLog l(local / "TestLog", [] { return std::string("TestConfig"); }, [] { return kMorning; });
        const std::string name = "TestLog/2025-03-05/默认/f.txt";
        local.Put(name, std::string("SNA\tm") + eol + "SNB\tm\tid\tsim\tQM1\t" + Utf8ToGbk("成功") + eol + "SNC\tm" + eol);
        EXPECT_EQ(l.WriteTestRecord("SNB", "m", "u", "id", "", "QM1", "失败"), -1) << eol;
        ASSERT_EQ(l.WriteTestRecord("SNC", "m", "u", "id", "", "QM1", "失败"), 0) << eol;
        const std::string after = local.Get(name);
        EXPECT_EQ(after.rfind("SNA\tm\r\nSNB\tm\tid\tsim\tQM1\t" + Utf8ToGbk("成功") + "\r\nSNC\t", 0), 0u) << eol;
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3) << eol;
        EXPECT_EQ(after.find("\r\r"), std::string::npos) << eol;
    }
}

// An earlier number is kept behind the new one while its field, padding included, is at most 20
// characters: 5 + 4 = 9 passes, 5 + 20 = 25 does not. Without a new number, an earlier one keeps
// both itself and its result; if neither write has a number, the new result is stored.
TEST_F(TestLogTest, SimCardNumberMerge) {
    // The earlier line's SIM field as read includes the padding of the cloud-ID column before
    // it: with a 30-character cloud ID that is 5 spaces plus the number.
    const std::string id30(30, 'C');
    struct Case {
        std::string old_sim, old_result, id;
        std::string new_sim, new_result;
        std::string want_sim, want_result;
    } cases[] = {
        {"8986", "失败[1]", id30, "", "失败[2]", "8986", "失败[1]"},          // no new number: the line's pair stays
        {"8986", "失败[1]", id30, "1234", "失败[2]", "1234,8986", "失败[2]"}, // short earlier number kept after it
        {"89860012345678901234", "失败[1]", id30, "1234", "失败[2]", "1234", "失败[2]"},  // 25 chars as read
        {"8986", "失败[1]", "ID0001", "1234", "失败[2]", "1234", "失败[2]"},  // 29 pad + 4 > 20
        {"", "失败[1]", id30, "1234", "失败[2]", "1234", "失败[2]"},          // nothing to keep
        {"1234", "失败[1]", id30, "1234", "失败[2]", "1234", "失败[2]"},      // the same number once
        {"", "失败[1]", id30, "", "失败[2]", "", "失败[2]"},
    };
    for (const auto& c : cases) {
        TempDir local;
        CTestLog l(local / "TestLog", [] { return std::string("T"); }, [] { return kMorning; });
        ASSERT_EQ(l.WriteTestRecord("SN1", "m", "u", c.id, c.old_sim, "QM1", c.old_result), 0);
        ASSERT_EQ(l.WriteTestRecord("SN1", "m", "u", c.id, c.new_sim, "QM1", c.new_result), 0);
        EXPECT_EQ(local.Get("TestLog/2025-03-05/T/01202503050001_080910.txt"),
                  Line("SN1", "m", c.id, c.want_sim, "QM1", c.want_result, "2025-03-05 08:09:10") + "\r\n")
            << c.old_sim << " / " << c.new_sim;
    }
}

// A plain file stands where a parent folder is needed, so creating the path fails; that file must
// keep its content.
TEST_F(TestLogTest, AFolderThatCannotBeMadeGivesMinusOne) {
    dir.Put("blocked", "x");
    CTestLog l(dir / "blocked/TestLog", [] { return std::string("T"); }, [] { return kMorning; });
    EXPECT_EQ(l.WriteTestRecord("SN1", "m", "u", "id", "", "QM1", "失败"), -1);
    EXPECT_EQ(dir.Get("blocked"), "x");
}

// Seven fields need six tabs and one line feed, so any more would mean that a tab or line break
// inside a value had got through.
TEST_F(TestLogTest, FieldsCannotBreakTheLineApart) {
    ASSERT_EQ(log.WriteTestRecord("SN1", "m\tx", "u", "id\r\nSN2\tfake", "", "QM1", "失败"), 0);
    const std::string after = dir.Get("TestLog/2025-03-05/默认/01202503050001_080910.txt");
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), '\t'), 6);
}

// Control characters are stored as visible text, ESC as the four characters \x1b. The second write
// passes the raw serial again, so it must be compared in its stored form, or the camera would get
// a second line.
TEST_F(TestLogTest, CameraControlCharactersAreStoredVisibleAndTheLineIsStillFound) {
    const std::string hostile = "SN\x1b]0;x\x07\x1b[2J";
    ASSERT_EQ(Write(hostile, "失败[\x1b[31m1]"), 0);
    const std::string file = "TestLog/2025-03-05/默认/01202503050001_080910.txt";
    const std::string first = dir.Get(file);
    EXPECT_EQ(first.find('\x1b'), std::string::npos);
    EXPECT_EQ(first.find('\x07'), std::string::npos);
    EXPECT_EQ(first.rfind("SN\\x1b]0;x\\x07\\x1b[2J\t", 0), 0u) << first;
    EXPECT_NE(first.find(Utf8ToGbk("失败[\\x1b[31m1]")), std::string::npos) << first;
    // The same camera again replaces its own line rather than adding one.
    now += 60;
    ASSERT_EQ(Write(hostile, "失败[2]"), 0);
    const std::string second = dir.Get(file);
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << second;
    EXPECT_NE(second.find(Utf8ToGbk("失败[2]")), std::string::npos) << second;
}

}  // namespace
}  // namespace velmora
