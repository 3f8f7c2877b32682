#include "app/text_codec.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(TextCodec, GbkRoundTripOfChineseAndAscii) {
    const std::string utf8 = "默认 Default 提示";
    const std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk, "\xC4\xAC\xC8\xCF Default \xCC\xE1\xCA\xBE");
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(TextCodec, BadBytesAreReplacedAndTheRestSurvives) {
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"ab\xFF" "cd", "ab\xEF\xBF\xBD" "cd"},           // invalid GBK lead byte
        {"\xC4\xAC\xC8", "默\xEF\xBF\xBD"},                // truncated double-byte at the end
    };
    for (const auto& c : cases) EXPECT_EQ(GbkToUtf8(c.in), c.want);
    EXPECT_EQ(Utf8ToGbk("a\xE9\x80z"), "a?z");            // broken UTF-8 sequence
    EXPECT_EQ(Utf8ToGbk("x\xF0\x9F\x98\x80y"), "x?y");    // emoji: not in GBK
}

TEST(TextCodec, Utf8Validation) {
    EXPECT_TRUE(IsValidUtf8("plain 中文"));
    EXPECT_FALSE(IsValidUtf8("\xC4\xAC\xC8\xCF"));  // GBK bytes of "默认"
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));  // overlong
}

}  // namespace
}  // namespace velmora
