// Code 128 rows: symbol values, check character, module patterns, failures, the module limit,
// and the decoders reading our rows back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "label/symbols/code128.h"
#include "symbol_images.h"

namespace velmora {
namespace {

using testing::Printable;

// Collects the symbol values through a callback that captures nothing, so the target vector
// travels in as the context pointer. Success comes back separately through `ok`, and the values
// are compared only for texts expected to encode.
std::vector<int> ValuesOf(const std::string& text, bool* ok) {
    std::vector<int> values;
    *ok = Code128Values(
        text.c_str(), [](int v, void* ctx) { static_cast<std::vector<int>*>(ctx)->push_back(v); }, &values);
    return values;
}

// The check character of a value sequence, as the symbology defines it.
int CheckOf(const std::vector<int>& values) {
    // The row starts in set B even when its first text byte switches sets, since that switch is
    // itself a data symbol. START B and the first data symbol both weigh 1: for "A", 104 + 1 * 33
    // = 137, and 137 % 103 = 34.
    long sum = 104;  // START B
    for (size_t i = 0; i < values.size(); ++i) sum += static_cast<long>(i + 1) * values[i];
    return static_cast<int>(sum % 103);
}

struct ValueCase {
    const char* name;
    std::string text;
    bool encodable;
    std::vector<int> values;  // data symbols between START B and the check character
};

// Printable bytes in set B give the byte minus 32, while bytes 199 to 202 give the byte minus 100,
// so \xC7 becomes 99. Set C takes digits in pairs, and set A maps control bytes to the byte plus
// 64. The literals are split after a hex escape because following hex digits would otherwise be
// read as part of it.
std::vector<ValueCase> ValueCases() {
    return {
        {"empty", "", true, {}},
        {"one letter", "A", true, {33}},
        {"printable ends", " ~", true, {0, 94}},
        {"serial number", "SN2025-0001", true, {51, 46, 18, 16, 18, 21, 13, 16, 16, 16, 17}},
        {"switch to C", "\xC7" "1234", true, {99, 12, 34}},
        {"odd digits in C", "\xC7" "123", false, {}},
        {"letter in C", "\xC7" "1A", false, {}},
        {"CODE C byte inside C", "\xC7" "12\xC7" "34", false, {}},
        {"C then back to B", "AB\xC7" "123456\xC8" "cd", true, {33, 34, 99, 12, 34, 56, 100, 67, 68}},
        {"C then A", "\xC7" "00\xC9X", true, {99, 0, 101, 56}},
        {"FNC1 in C", "\xC7\xCA" "0112", true, {99, 102, 1, 12}},
        {"set A controls", "\xC9" "AB\x01\x1F", true, {101, 33, 34, 65, 95}},
        {"lower case in A", "\xC9" "a", false, {}},
        {"A back to B", "\xC9\xC8" "a", true, {101, 100, 65}},
        {"FNC4 in B does not switch", "\xC8" "a", true, {100, 65}},
        {"font byte 195 is DEL", "\xC3", true, {95}},
        {"DEL byte", "\x7F", false, {}},
        {"control in B", "a\x1F", false, {}},
        {"byte 194", "\xC2", false, {}},
        {"byte 207", "\xCF", false, {}},
        {"START A byte mid-row", "AB\xCB" "C", false, {}},
        {"START C byte", "\xCD" "12", false, {}},
        {"STOP byte", "A\xCE", false, {}},
        {"Chinese in GBK", "SN\xD6\xD0", false, {}},
        {"Chinese in UTF-8", "\xE4\xB8\xAD", false, {}},
    };
}

class Code128ValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Code128ValueTest, ValuesCheckAndRow) {
    const ValueCase& c = GetParam();
    bool ok = false;
    const std::vector<int> values = ValuesOf(c.text, &ok);
    Code128Bars bars;
    ASSERT_TRUE(bars.Encode("EF0123"));  // a previous row must not survive a failure
    EXPECT_EQ(bars.Encode(c.text.c_str()), c.encodable);
    EXPECT_EQ(ok, c.encodable);
    if (!c.encodable) {
        // A rejected text leaves the row empty, although a valid row was encoded into the same
        // object just before.
        EXPECT_EQ(bars.Count(), 0);
        EXPECT_EQ(Code128Checksum(c.text.c_str()), -1);
        return;
    }
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(Code128Checksum(c.text.c_str()), CheckOf(c.values));
    // START and the check character add two symbols of 11 modules, and the stop pattern takes 13.
    // \xC7 followed by "1234" has three data symbols, so 11 * 5 + 13 = 68.
    EXPECT_EQ(bars.Count(), 11 * (static_cast<int>(c.values.size()) + 2) + 13);
    EXPECT_EQ(bars.Width(), bars.Count());
}

INSTANTIATE_TEST_SUITE_P(Texts, Code128ValueTest, ::testing::ValuesIn(ValueCases()),
                         [](const ::testing::TestParamInfo<ValueCase>& info) {
                             // googletest accepts only letters, digits and underscores here and
                             // needs unique names, so case names must still differ once other
                             // characters become underscores. The cast matters because `isalnum`
                             // is undefined for negative values.
                             std::string name;
                             for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Bar and space widths of a row, grouped per symbol (six elements, seven for the stop).
std::vector<std::string> Widths(const Code128Bars& bars) {
    std::vector<int> runs;
    for (int i = 0; i < bars.Count(); ++i) {
        // A change between bar and space opens a new run; the first module always does.
        if (i == 0 || bars.Bar(i) != bars.Bar(i - 1)) runs.push_back(0);
        ++runs.back();
    }
    std::vector<std::string> out;
    size_t i = 0;
    while (i < runs.size()) {
        // Only the stop pattern can leave exactly seven runs, as the symbols before it take six
        // each. The row for "A" has 25 runs, leaving 25, 19, 13 and then 7.
        const size_t n = runs.size() - i == 7 ? 7 : 6;
        std::string w;
        for (size_t k = 0; k < n && i < runs.size(); ++k, ++i) w += static_cast<char>('0' + runs[i]);
        out.push_back(w);
    }
    return out;
}

TEST(Code128Test, LetterAAndEmptyTextRows) {
    // Widths from the symbology's table: START B (104), "A" (33), check 34, STOP.
    Code128Bars bars;
    ASSERT_TRUE(bars.Encode("A"));
    EXPECT_EQ(bars.Count(), 46);
    EXPECT_EQ(Widths(bars), (std::vector<std::string>{"211214", "111323", "131123", "2331112"}));
    EXPECT_TRUE(bars.Bar(0));
    EXPECT_TRUE(bars.Bar(45));  // the stop pattern ends with its termination bar

    ASSERT_TRUE(bars.Encode(""));
    EXPECT_EQ(bars.Count(), 35);
    EXPECT_EQ(Code128Checksum(""), 1);
    // START B, check value 1, STOP.
    EXPECT_EQ(Widths(bars), (std::vector<std::string>{"211214", "222122", "2331112"}));
}

TEST(Code128Test, RowLimitIs4096Modules) {
    Code128Bars bars;
    // 369 data symbols: 11 * (369 + 2) + 13 = 4094 modules, the longest row that fits.
    ASSERT_TRUE(bars.Encode(std::string(369, 'Z').c_str()));
    EXPECT_EQ(bars.Count(), 4094);
    EXPECT_EQ(bars.Width(), 4094);
    // One symbol more needs 11 * 372 + 13 = 4105 modules, which is over the limit.
    EXPECT_FALSE(bars.Encode(std::string(370, 'Z').c_str()));
    EXPECT_EQ(bars.Count(), 0);
    EXPECT_FALSE(bars.Encode(std::string(5000, '1').c_str()));
}

// Digits are not packed into set C unless the text asks for it with a switch byte, so 19 digits
// give 19 symbols; '8' becomes 56 - 32 = 24.
TEST(Code128Test, NineteenDigitSimNumberStaysInSetB) {
    const std::string sim = "8986011234567890123";
    bool ok = false;
    const std::vector<int> values = ValuesOf(sim, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(values.size(), 19u);
    for (size_t i = 0; i < sim.size(); ++i) EXPECT_EQ(values[i], sim[i] - 32);
}

std::string Decodable(const std::string& text) {
    // What a reader returns: the data characters, without code-set and FNC1 symbols.
    std::string out;
    // With a signed char these bytes would be negative, pass the `< 199` test and stay in the
    // expected text.
    for (unsigned char c : text)
        if (c < 199 || c > 202) out += static_cast<char>(c);
    return out;
}

TEST(Code128OracleTest, RandomPrintableTextsAndSetCExamplesDecode) {
    // The fixed seed repeats the same corpus on each run, so a failing text can be reproduced.
    std::mt19937 rng(128);
    std::vector<std::string> corpus;
    for (int length = 0; length <= 80; ++length)
        for (int k = 0; k < 3; ++k) {
            std::string s;
            // The result stays within 32 to 126, so random texts never contain a switch byte; the
            // examples below cover those.
            for (int i = 0; i < length; ++i) s += static_cast<char>(32 + rng() % 95);
            corpus.push_back(s);
        }
    const std::vector<std::string> examples = {
        "\xC7" "1234", "AB\xC7" "123456\xC8" "cd", "\xC7" "00\xC9X", "\xC9" "AB\x01\x1F", "\xC7\xCA" "0112345678901231",
        "\xC7" "99887766554433221100", "SIM\xC7" "898601123456789012\xC8" "3"};
    corpus.insert(corpus.end(), examples.begin(), examples.end());

    Code128Bars bars;
    for (const std::string& text : corpus) {
        SCOPED_TRACE(Printable(text));
        ASSERT_TRUE(bars.Encode(text.c_str()));
        const auto image = testing::RenderBars(bars, 2, 24);
        const std::string expected = Decodable(text);
        const auto zbar = testing::ReadWithZbar(image, testing::Symbology::kCode128);
        EXPECT_TRUE(zbar.has_value() && *zbar == expected) << "zbar: " << (zbar ? Printable(*zbar) : "nothing read");
        // ZXing refuses a row with no data character at all; every other row must read.
        if (expected.empty()) continue;
        const auto zxing = testing::ReadWithZxing(image, testing::Symbology::kCode128);
        EXPECT_TRUE(zxing.has_value() && *zxing == expected) << "ZXing: " << (zxing ? Printable(*zxing) : "nothing read");
    }
    std::printf("Code 128 corpus: %zu rows\n", corpus.size());
}

}  // namespace
}  // namespace velmora
