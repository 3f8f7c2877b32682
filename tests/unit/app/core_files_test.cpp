// Protected values, atomic writes and XML decoding: the file boundary every area relies on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "app/file_util.h"
#include "app/file_warnings.h"
#include "app/protect.h"
#include "temp_dir.h"
#include "app/text_codec.h"
#include "app/xml_file.h"

namespace velmora {
namespace {

using testing::TempDir;

TEST(Protect, RoundTripOfTextsAndTheKeyFileIsPrivate) {
    for (const std::string& plain :
         {std::string("907382"), std::string("qm580417"), std::string("密码 with spaces"), std::string(500, 'x')}) {
        std::string stored = ProtectValue(plain);
        EXPECT_TRUE(IsProtectedValue(stored));
        EXPECT_EQ(stored.find(plain), std::string::npos);
        EXPECT_EQ(UnprotectValue(stored), plain);
        // A fresh nonce each time: equal secrets are not recognisable on disk.
        EXPECT_NE(ProtectValue(plain), stored);
    }
    EXPECT_EQ(ProtectValue(""), "");
    struct stat st {};
    ASSERT_EQ(::stat(ProtectKeyPath().c_str(), &st), 0) << ProtectKeyPath();
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(Protect, PlainTextsAreTheValueAndProtectedOnesThatDoNotOpenAreUnreadable) {
    std::string good = ProtectValue("abc");
    std::string tampered = good;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    struct Case {
        std::string stored;
        std::string value;
        bool unreadable;
    };
    const Case cases[] = {
        {"123456", "123456", false},
        {"", "", false},
        {"ENC1:abc", "ENC1:abc", false},  // the prefix is exact: this is a plain value
        {good, "abc", false},
        {"enc1:", "", true},
        {"enc1:!!notbase64!!", "", true},
        {"enc1:QUJD", "", true},
        {tampered, "", true},
    };
    for (const auto& c : cases) {
        bool unreadable = !c.unreadable;
        EXPECT_EQ(UnprotectValue(c.stored, &unreadable), c.value) << c.stored;
        EXPECT_EQ(unreadable, c.unreadable) << c.stored;
    }
}

// A value protected with another station's (or user's) key, or before the key file was lost.
TEST(Protect, AValueMadeWithAnotherKeyIsUnreadable) {
    const std::string stored = ProtectValue("907382");
    const std::string key_path = ProtectKeyPath();
    auto key = ReadFileBytes(key_path);
    ASSERT_TRUE(key);
    ASSERT_TRUE(FileExists(key_path, true));  // the key is lost; a new one is made on next use
    EXPECT_TRUE(IsProtectedValue(ProtectValue("other")));
    bool unreadable = false;
    EXPECT_EQ(UnprotectValue(stored, &unreadable), "");
    EXPECT_TRUE(unreadable);
    ASSERT_TRUE(WriteFileAtomic(key_path, *key));
    EXPECT_EQ(UnprotectValue(stored, &unreadable), "907382");
    EXPECT_FALSE(unreadable);
}

TEST(FileUtil, AtomicWriteReplacesTheWholeFile) {
    TempDir dir;
    const std::string path = dir / "f.txt";
    ASSERT_TRUE(WriteFileAtomic(path, "first version, longer"));
    ASSERT_TRUE(WriteFileAtomic(path, "second"));
    EXPECT_EQ(dir.Get("f.txt"), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileUtil, AFailedAtomicWriteLeavesTheTargetUntouched) {
    TempDir dir;
    const std::string path = dir / "f.txt";
    dir.Put("f.txt", "old contents");
    // The write fails halfway: the file size limit stops it after 4 KiB.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    bool ok = WriteFileAtomic(path, std::string(1 << 20, 'n'), &error);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(dir.Get("f.txt"), "old contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temp left
}

TEST(FileUtil, CreateDirectoryPathAndFileExists) {
    TempDir dir;
    EXPECT_TRUE(CreateDirectoryPath(dir / "a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(CreateDirectoryPath(dir / "a/b/c"));  // already there
    dir.Put("file", "x");
    EXPECT_FALSE(CreateDirectoryPath(dir / "file/sub"));

    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(dir / "a"));  // a folder is not a file
    EXPECT_TRUE(FileExists(dir / "file"));
    EXPECT_TRUE(FileExists(dir / "file", true));  // existed, now deleted
    EXPECT_FALSE(FileExists(dir / "file"));
}

TEST(FileUtil, ReadFileBytesRefusesFilesAboveTheLimit) {
    TempDir dir;
    dir.Put("f", std::string(100, 'a'));
    EXPECT_EQ(ReadFileBytes(dir / "f", 100).value_or(""), std::string(100, 'a'));
    EXPECT_FALSE(ReadFileBytes(dir / "f", 99).has_value());
    EXPECT_FALSE(ReadFileBytes(dir / "missing").has_value());
    EXPECT_FALSE(ReadFileBytes(dir.path()).has_value());
}

TEST(XmlFile, BytesAreDecodedByTheirDeclaration) {
    const std::string gbk = Utf8ToGbk("默认");
    struct Case {
        std::string bytes;
        std::string want;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"gb2312\"?><a t=\"" + gbk + "\"/>",
         "<?xml version=\"1.0\" encoding=\"gb2312\"?><a t=\"默认\"/>"},
        {"<?xml version='1.0' encoding='GBK'?><a t=\"" + gbk + "\"/>",
         "<?xml version='1.0' encoding='GBK'?><a t=\"默认\"/>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a t=\"默认\"/>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a t=\"默认\"/>"},
        {"\xEF\xBB\xBF<a t=\"默认\"/>", "<a t=\"默认\"/>"},
        // No declaration and bytes that are not UTF-8: a file saved on a Chinese Windows.
        {"<a t=\"" + gbk + "\"/>", "<a t=\"默认\"/>"},
    };
    for (const auto& c : cases) EXPECT_EQ(XmlBytesToUtf8(c.bytes), c.want);
    EXPECT_EQ(XmlDeclaredEncoding("<?xml version=\"1.0\" encoding=\"GB2312\"?>"), "gb2312");
    EXPECT_EQ(XmlDeclaredEncoding("<a/>"), "");
}

// Files declared gb2312 hold GBK bytes, unless someone saved them from a UTF-8 editor and kept
// the declaration. Real texts both ways, and the rare GBK text whose bytes are valid UTF-8 too
// ("陆路" is C2 BD C2 B7, UTF-8 for "½·").
TEST(XmlFile, GbkDeclaredFilesHoldingUtf8AreReadAsUtf8) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";
    for (const std::string text : {"测试", "默认", "车间路由器", "模板名称", "工厂测试模板", "陆路",
                                   "摄像机 A1", "镕"}) {
        SCOPED_TRACE(text);
        const std::string want = decl + "<a t=\"" + text + "\"/>";
        EXPECT_EQ(XmlBytesToUtf8(decl + "<a t=\"" + Utf8ToGbk(text) + "\"/>"), want) << "GBK bytes";
        EXPECT_EQ(XmlBytesToUtf8(decl + "<a t=\"" + text + "\"/>"), want) << "UTF-8 bytes";
    }
    EXPECT_TRUE(IsValidUtf8(Utf8ToGbk("陆路"))) << "the table keeps a GBK text that is valid UTF-8";
}

// XML 1.0 forbids most control characters, even as character references: a file holding them
// loads without them, and nothing we write can hold them.
TEST(XmlFile, CharactersXmlForbidsAreDroppedOnReadAndRefusedOnWrite) {
    struct Case {
        std::string in, want;
    } reads[] = {
        {"<a t=\"x&#1;y\"/>", "<a t=\"xy\"/>"},
        {"<a t=\"x&#x1F;y&#X0b;\"/>", "<a t=\"xy\"/>"},
        {"<a t=\"x\x01\x08y\"/>", "<a t=\"xy\"/>"},
        {"<a t=\"&#0;&#65534;&#xFFFF;&#xD800;&#99999999999;\"/>", "<a t=\"\"/>"},
        {"<a t=\"tab&#9;lf&#10;cr&#13;&#65;&#x4E2D;\t\"/>", "<a t=\"tab&#9;lf&#10;cr&#13;&#65;&#x4E2D;\t\"/>"},
        {"<a t=\"&amp;#1; &#1 &#;\"/>", "<a t=\"&amp;#1; &#1 &#;\"/>"},
    };
    for (const auto& c : reads) EXPECT_EQ(XmlBytesToUtf8(c.in), c.want) << c.in;

    TempDir dir;
    dir.Put("x.xml", "old");
    std::string error;
    EXPECT_FALSE(WriteXmlFileGbk(dir / "x.xml", "<a t=\"x\x01\"/>", &error));
    EXPECT_NE(error.find("(U+0001)"), std::string::npos) << error;
    EXPECT_FALSE(WriteXmlFileUtf8(dir / "x.xml", "<a t=\"\xEF\xBF\xBE\"/>", &error));
    EXPECT_NE(error.find("U+FFFE"), std::string::npos) << error;
    EXPECT_EQ(dir.Get("x.xml"), "old");
    EXPECT_EQ(XmlForbiddenCharacter("ok\t\r\n中"), "");
}

// A character GBK cannot hold used to become "?" on save; now the save is refused, names the
// character and leaves the file as it was.
TEST(XmlFile, CharactersGbkCannotHoldAreRefusedByName) {
    TempDir dir;
    dir.Put("x.xml", "old");
    struct Case {
        std::string text, named;
    } cases[] = {
        {"©", "'©' (U+00A9)"},
        {"a™b", "'™' (U+2122)"},
        {"5µm", "'µ' (U+00B5)"},
        {"😀", "'😀' (U+1F600)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteXmlFileGbk(dir / "x.xml", "<a t=\"" + c.text + "\"/>", &error)) << c.text;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        std::string gbk = "unchanged", refused;
        EXPECT_FALSE(Utf8ToGbkExact(c.text, gbk, &refused));
        EXPECT_EQ(refused, c.named);
        EXPECT_EQ(gbk, "unchanged");
    }
    EXPECT_EQ(dir.Get("x.xml"), "old");
    std::string gbk;
    ASSERT_TRUE(Utf8ToGbkExact("默认 ABC", gbk));
    EXPECT_EQ(gbk, Utf8ToGbk("默认 ABC"));
}

TEST(XmlFile, WrittenFilesAreGbkAndReadBack) {
    TempDir dir;
    const std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<r k=\"提示\"/>\n";
    ASSERT_TRUE(WriteXmlFileGbk(dir / "x.xml", xml));
    EXPECT_EQ(dir.Get("x.xml"), Utf8ToGbk(xml));
    EXPECT_EQ(ReadXmlFile(dir / "x.xml").value_or(""), xml);
}

TEST(XmlFile, BytesThatAreNotGbkBecomeReplacementCharactersWithOneWarningPerFile) {
    TempDir dir;
    std::vector<std::string> warnings;
    SetFileWarningSink([&](const std::string& line) { warnings.push_back(line); });
    const std::string head = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<r k=\"";
    // 提 in GBK, then a lead byte without its trail, then 0xFF (never GBK).
    dir.Put("bad.xml", head + "\xCC\xE1\xCC\"/>\n<s k=\"\xFF\"/>\n");
    dir.Put("good.xml", Utf8ToGbk(head + "提示\"/>\n"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadXmlFile(dir / "bad.xml").value_or(""),
                  head + "提\xEF\xBF\xBD\"/>\n<s k=\"\xEF\xBF\xBD\"/>\n");
        EXPECT_EQ(ReadXmlFile(dir / "good.xml").value_or(""), head + "提示\"/>\n");
    }
    dir.Put("bad2.xml", head + "\xFF\"/>");
    ReadXmlFile(dir / "bad2.xml");
    SetFileWarningSink({});
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "velmora: " + dir / "bad.xml" +
                      ": 2 byte sequence(s) are not GBK text and are read as U+FFFD (\xEF\xBF\xBD); correct them in a GBK editor",
                  "velmora: " + dir / "bad2.xml" +
                      ": 1 byte sequence(s) are not GBK text and are read as U+FFFD (\xEF\xBF\xBD); correct them in a GBK editor"}));
}

}  // namespace
}  // namespace velmora
