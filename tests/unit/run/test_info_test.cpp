#include <gtest/gtest.h>

#include "run/test_info.h"

namespace velmora {
namespace {

TEST(TestInfo, KindsCarryTheirColourCodesBothWays) {
    struct Case {
        InfoKind kind;
        uint32_t code;
        const char* name;
    } cases[] = {
        {InfoKind::Plain, 0, "plain"},
        {InfoKind::Pass, 328965, "pass"},
        {InfoKind::Fail, 255, "fail"},
        {InfoKind::Banner, 14772545, "banner"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InfoColourCode(c.kind), c.code) << c.name;
        EXPECT_EQ(InfoKindFromCode(c.code), c.kind) << c.name;
        EXPECT_STREQ(InfoKindName(c.kind), c.name);
    }
    EXPECT_EQ(InfoKindFromCode(0x00FF00), InfoKind::Plain);  // any other colour: text of that colour
}

TEST(TestInfo, DisplayTextJoinsTitleAndTextWithAColonAndTwoBlanks) {
    EXPECT_EQ(InfoDisplayText("视频测试", "测试通过"), "视频测试:  测试通过");
    EXPECT_EQ(InfoDisplayText("", "当前设备测试结束"), "当前设备测试结束");
    EXPECT_EQ(InfoDisplayText("*****开始测试*****", ""), "*****开始测试*****:  ");
}

TEST(TestInfo, TheNewestLineIsOnTop) {
    TestInfoList list;
    for (const char* t : {"A", "B", "C"}) list.Add({t, "", InfoKind::Plain});
    ASSERT_EQ(list.lines().size(), 3u);
    EXPECT_EQ(list.lines()[0].title, "C");
    EXPECT_EQ(list.lines()[2].title, "A");
    list.Clear();
    EXPECT_TRUE(list.lines().empty());
}

TEST(TestInfo, ResultTextsCarryNineDigitCodes) {
    EXPECT_EQ(TestResultText(true, kResultReported), "成功[000000000]");
    EXPECT_EQ(TestResultText(false, kResultNoCloudId), "失败[000000001]");
    EXPECT_EQ(TestResultText(false, kResultNoSimNumber), "失败[000000002]");
    EXPECT_EQ(TestResultText(false, kResultUnreachable), "失败[000000004]");
    EXPECT_EQ(TestResultCodeText(kResultRepeat), "[000000003]");
}

}  // namespace
}  // namespace velmora
