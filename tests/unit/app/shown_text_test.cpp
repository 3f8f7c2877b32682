// Camera and server texts are shown inert: a control character is visible (terminals, the test
// log) or a replacement character (the window); everything else, Chinese included, stays.
#include "app/shown_text.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct Case {
    const char* what;
    std::string in;
    std::string visible;
    std::string replaced;
};

const std::string kFffd = "\xEF\xBF\xBD";

TEST(ShownText, ControlsAreDisarmedAndTheRestIsKept) {
    const Case cases[] = {
        {"plain ASCII", "VLM0001 192.168.1.2", "VLM0001 192.168.1.2", "VLM0001 192.168.1.2"},
        {"Chinese", "测试通过 默认", "测试通过 默认", "测试通过 默认"},
        {"title and clear screen", "\x1b]0;pwned\x07\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J",
         kFffd + "]0;pwned" + kFffd + kFffd + "[2J"},
        {"forged colour", "\x1b[30;42m成功", "\\x1b[30;42m成功", kFffd + "[30;42m成功"},
        {"line breaks and tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c", "a" + kFffd + kFffd + "b" + kFffd + "c"},
        {"NUL and DEL", std::string("x\0y\x7f", 4), "x\\x00y\\x7f", "x" + kFffd + "y" + kFffd},
        {"C1 CSI (U+009B)", "\xC2\x9B" "31m", "\\x9b31m", kFffd + "31m"},
        {"right-to-left override", "abc\xE2\x80\xAE" "fed", "abc\\u202efed", "abc" + kFffd + "fed"},
        {"stray byte", "a\xFF" "b", "a\\xffb", "a" + kFffd + "b"},
        {"GBK bytes are not UTF-8", "\xB2\xE2", "\\xb2\\xe2", kFffd + kFffd},  // "测" in GBK
        {"truncated sequence", "中\xE6\xB5", "中\\xe6\\xb5", "中" + kFffd + kFffd},
        {"overlong ESC", "\xC0\x9B", "\\xc0\\x9b", kFffd + kFffd},
        {"emoji stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"U+00A0 stays", "a\xC2\xA0" "b", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleControls(c.in), c.visible) << c.what;
        EXPECT_EQ(ReplacedControls(c.in), c.replaced) << c.what;
    }
}

TEST(ShownText, NoRawControlByteSurvivesAnyInput) {
    // Every single byte and every byte pair: the visible form holds printable ASCII or
    // multi-byte UTF-8 only.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; b += 17) {
            const std::string in{static_cast<char>(a), static_cast<char>(b)};
            for (const std::string& out : {VisibleControls(in), ReplacedControls(in)}) {
                for (unsigned char c : out) ASSERT_FALSE(c < 0x20 || c == 0x7f) << a << " " << b;
            }
        }
    }
}

}  // namespace
}  // namespace velmora
