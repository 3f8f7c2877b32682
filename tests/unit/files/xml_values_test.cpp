/*
 * Table-driven checks of the conversions between numbers and text, and of cutting UTF-8 text to a
 * budget of GBK bytes. The scan tests load the output with a marker value first, so a failed scan
 * must both return false and leave that value alone. The formatting test changes the numeric
 * locale, which the whole process shares, and sets it to "C" before its last checks.
 */
#include "app/xml_values.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace velmora {
namespace {

TEST(XmlValues, IntegersReadLikePercentD) {
    const struct {
        const char* text;
        bool ok;
        int want;
    } cases[] = {
        {"42", true, 42},      {"  -7x", true, -7},   {"+3", true, 3},      {"\t\r\n9", true, 9},
        {"0x10", true, 0},     {"x", false, 99},      {"", false, 99},      {"-", false, 99},
        {"99999999999", true, 2147483647},            {"-99999999999", true, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        // The failing rows expect this 99 back, which catches a scan that reports failure but
        // still writes.
        int v = 99;
        EXPECT_EQ(ScanInt(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.want) << c.text;
    }
    int v = 5;
    EXPECT_FALSE(ScanInt(nullptr, &v));
    EXPECT_EQ(v, 5);
}

TEST(XmlValues, DoublesReadLikePercentLf) {
    const struct {
        const char* text;
        bool ok;
        double want;
    } cases[] = {
        {"2.5", true, 2.5},   {" 1e-05mm", true, 1e-05}, {"+3.25", true, 3.25}, {"-0.5", true, -0.5},
        {".5", true, 0.5},    {"abc", false, 7},         {"", false, 7},        {"1e999", true, HUGE_VAL},
    };
    for (const auto& c : cases) {
        // 7 plays the same part here. An overflowing "1e999" is no failure: it succeeds with
        // infinity.
        double v = 7;
        EXPECT_EQ(ScanDouble(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.want) << c.text;
    }
}

TEST(XmlValues, FormattingIsPercentGInAnyLocale) {
    // A locale with a decimal comma must not leak into the files.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const struct {
        double v;
        const char* want;
    } cases[] = {{40, "40"}, {2.5, "2.5"}, {12.3456789, "12.3457"}, {0.00001, "1e-05"},
                 {1234567, "1.23457e+06"}, {-0.25, "-0.25"}, {0, "0"}};
    for (const auto& c : cases) EXPECT_EQ(FormatDouble(c.v), c.want) << c.v;
    double back = 0;
    // Scanned while the comma locale may be active: a scan that followed it would stop at the
    // point and give 40.
    EXPECT_TRUE(ScanDouble("40.5", &back));
    EXPECT_EQ(back, 40.5);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(FormatInt(-12), "-12");
    if (!comma) GTEST_LOG_(INFO) << "de_DE.UTF-8 not installed: checked in the C locale only";
}

TEST(XmlValues, CutToGbkBytes) {
    EXPECT_EQ(CutToGbkBytes("abc", 2), "ab");
    // 中 takes two bytes in GBK but three in UTF-8, so the limit counts neither characters nor the
    // bytes of the string passed in.
    EXPECT_EQ(CutToGbkBytes("a中b", 2), "a") << "never half a character";
    EXPECT_EQ(CutToGbkBytes("a中b", 3), "a中");
    EXPECT_EQ(CutToGbkBytes("short", 255), "short");
}

}  // namespace
}  // namespace velmora
