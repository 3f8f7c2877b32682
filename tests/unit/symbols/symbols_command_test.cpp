// The `velmora qr` and `velmora code128` commands: the files they write scan back to the text,
// and texts that cannot be encoded give a non-zero exit, a message and no file.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "symbol_images.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// An exit code of -1 marks a command that did not end by exiting, for instance one killed by a
// signal, so it equals none of the codes the tests expect.
struct RunResult {
    int exitCode = -1;
    std::string errors;
};

// Makes one shell word of a text. Everything goes in single quotes, and a single quote inside
// closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'. An empty text
// becomes '' and so still counts as an argument.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the built program through the shell and waits for it. `args` is pasted in as it stands, so
// the caller quotes whatever may hold spaces or shell characters. Standard error goes to one fixed
// file, which the redirect empties on each run and which is read back before returning.
RunResult RunVelmora(const std::string& args) {
    const fs::path err = fs::path(VELMORA_BINARY_DIR) / "test-home" / "symbols_command_stderr.txt";
    // The shell opens the redirect before it starts the program, so without this folder the
    // command would fail before velmora ran.
    fs::create_directories(err.parent_path());
    const std::string cmd = Quote(std::string(VELMORA_BINARY_DIR) + "/bin/velmora") + " " + args + " 2>" + Quote(err.string());
    RunResult r;
    const int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::FILE* f = std::fopen(err.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.errors.append(buf, n);
        std::fclose(f);
    }
    return r;
}

// Converts the picture to the one byte per pixel the decoders take. A file Qt cannot read gives a
// null image, hence width and height 0 and no pixels.
testing::GreyImage Load(const fs::path& path) {
    QImage image(QString::fromStdString(path.string()));
    image = image.convertToFormat(QImage::Format_Grayscale8);
    testing::GreyImage g;
    g.width = image.width();
    g.height = image.height();
    for (int y = 0; y < g.height; ++y) {
        const uchar* line = image.constScanLine(y);
        // QImage pads its scan lines to a multiple of four bytes. Copying only `width` bytes keeps
        // the rows adjacent, as GreyImage requires.
        g.pixels.insert(g.pixels.end(), line, line + g.width);
    }
    return g;
}

// `name` also becomes part of the output file name and of the gtest case name, so it must be
// unique and use only letters, digits and underscores.
struct CommandCase {
    const char* name;
    const char* command;  // qr or code128
    std::string text;
    std::string option;   // extra option, e.g. "--scale 2"
    int exitCode;
    int expectedWidth;    // image width when it succeeds (0: not checked)
};

class SymbolsCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SymbolsCommandTest, WritesAScannableFileOrFailsClearly) {
    const CommandCase& c = GetParam();
    const fs::path out = fs::path(VELMORA_BINARY_DIR) / "test-home" / (std::string("symbols_") + c.name + ".png");
    // A picture left by an earlier run would satisfy the existence check below, or break the one
    // for refused texts.
    fs::remove(out);
    const RunResult r = RunVelmora(std::string(c.command) + " " + Quote(c.text) + " -o " + Quote(out.string()) + " " + c.option);
    ASSERT_EQ(r.exitCode, c.exitCode) << r.errors;
    if (c.exitCode != 0) {
        EXPECT_FALSE(fs::exists(out));
        EXPECT_NE(r.errors.find("cannot be encoded"), std::string::npos) << r.errors;
        return;
    }
    ASSERT_TRUE(fs::exists(out));
    const testing::GreyImage image = Load(out);
    if (c.expectedWidth > 0) {
        EXPECT_EQ(image.width, c.expectedWidth);
    }
    const auto symbology = std::string(c.command) == "qr" ? testing::Symbology::kQr : testing::Symbology::kCode128;
    // Both readers must return the bytes of the text itself; `as_text` stays false, so no
    // character set conversion can hide a difference.
    EXPECT_EQ(testing::ReadWithZxing(image, symbology).value_or("<nothing>"), c.text);
    EXPECT_EQ(testing::ReadWithZbar(image, symbology).value_or("<nothing>"), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SymbolsCommandTest,
    ::testing::Values(
        // Version 1 (21 modules) plus two quiet zones of 4, at the default 4 and at 2 pixels.
        CommandCase{"qr_cloud_id", "qr", "EF0123456789ABCD", "", 0, (21 + 8) * 4},
        CommandCase{"qr_scale_2", "qr", "EF0123456789ABCD", "--scale 2", 0, (21 + 8) * 2},
        CommandCase{"qr_link", "qr", "http://app.velmora.cn/d?bing=EF0123456789ABCD", "--scale 3", 0, 0},
        CommandCase{"qr_empty", "qr", "", "", 1, 0},
        CommandCase{"qr_too_long", "qr", std::string(2954, 'x'), "", 1, 0},
        // 11 * (7 + 2) + 13 = 112 modules, two quiet zones of 10, two pixels per module.
        CommandCase{"code128_serial", "code128", "SN-2025", "--height 50", 0, (112 + 20) * 2},
        CommandCase{"code128_chinese", "code128", "SN\xE4\xB8\xAD", "", 1, 0}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A refusal names the byte, where it is and the rule it breaks, and that rule is the one the
// encoder applies.
TEST(SymbolsCommandMessageTest, ARefusalNamesTheByteAndItsRule) {
    // Positions count bytes from 1: in the first case S is 1, N is 2 and 0xE4 is 3. The last text
    // needs 11 * (400 + 2) + 13 = 4435 modules, which is over the limit of 4096.
    struct Case {
        std::string text;
        std::string named;
        std::string rule;
    } cases[] = {
        {"SN\xE4\xB8\xAD", "byte 228 (0xE4) at position 3", "only printable ASCII (32-126) and the code-set bytes 195-202"},
        {"AB\xCB", "byte 203 (0xCB) at position 3", "203-206 stand for the start and stop values"},
        {"\xC7" "12X4", "byte 88 (0x58) at position 4", "only digit pairs"},
        {"\xC7" "123", "byte 51 (0x33) at position 4", "digits come in pairs"},
        {"\xC9" "a", "byte 97 (0x61) at position 2", "in code set A"},
        {std::string(400, 'x'), "", "wider than 4096 modules"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunVelmora("code128 " + Quote(c.text) + " -o " + Quote("/nonexistent/never.png"));
        EXPECT_EQ(r.exitCode, 1) << c.text;
        EXPECT_NE(r.errors.find(c.named), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(c.rule), std::string::npos) << r.errors;
        // The range must not read 195-206, since the second case shows that 203, a start or stop
        // value, is refused.
        EXPECT_EQ(r.errors.find("195-206"), std::string::npos) << r.errors;
    }
}

TEST(SymbolsCommandUsageTest, MissingOutputOrBadNumberIsAUsageError) {
    // Usage errors exit with 2, which keeps them apart from the 1 given for a text that cannot be
    // encoded.
    for (const std::string args : {"qr EF01", "code128 SN-1 -o", "qr EF01 -o x.png --scale 0", "code128 A -o x.png --height abc",
                                   "qr A B -o x.png"}) {
        const RunResult r = RunVelmora(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_FALSE(r.errors.empty()) << args;
    }
}

}  // namespace
}  // namespace velmora
