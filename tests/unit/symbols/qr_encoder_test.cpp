// Structure of the QR symbols: version choice at the capacity limits, mode segments, the
// bitmap, failures.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "corpus.h"
#include "label/symbols/qr_encoder.h"
#include "symbol_images.h"

namespace velmora {
namespace {

using testing::Capacity;
using testing::MakeText;
using testing::Printable;
using testing::TextMode;

// Feeds generated texts to the QR encoder and checks the version, size, segments and modules it
// reports, without decoding any symbol. The capacity cases pair a mode with a version, and the
// parameterised test builds a text that just fills that version using the corpus helpers. The
// segment test adds up stream lengths with its own bit arithmetic, so the encoder is measured
// against a second calculation. The bitmap tests compare the one-call bitmap function with a
// separate encoder run. Objects are reused after a success, so leftovers of an earlier symbol
// would show.
struct CapacityCase {
    TextMode mode;
    int version;
};

class QrCapacityTest : public ::testing::TestWithParam<CapacityCase> {};

// A single-mode text of exactly a version's capacity stays in that version; one character more
// moves to the next version (crossing into the next count-indicator group at 9/10 and 26/27)
// or fails after version 40.
TEST_P(QrCapacityTest, ExactCapacityStaysAndOneMoreMovesOn) {
    const CapacityCase c = GetParam();
    std::mt19937 rng(static_cast<unsigned>(c.version * 7 + static_cast<int>(c.mode)));
    // For version 1 numeric this is 41: 19 codewords are 152 bits, less 4 and 10 leaves 138, which
    // is 13 groups of three digits plus 8 bits for two more.
    const int capacity = Capacity(c.mode, c.version);
    auto encoder = std::make_unique<QrEncoder>();

    const std::string exact = MakeText(c.mode, capacity, rng);
    ASSERT_TRUE(encoder->Encode(exact)) << "capacity " << capacity;
    EXPECT_EQ(encoder->Version(), c.version);
    EXPECT_EQ(encoder->Size(), 4 * c.version + 17);
    // The alphanumeric alphabet contains digits, so one segment also means that no digit run was
    // split off. This must hold before segment 0 is read.
    ASSERT_EQ(encoder->SegmentCount(), 1);
    // The two enums are separate types, and the comparison through int works only while both list
    // the modes in the same order.
    EXPECT_EQ(static_cast<int>(encoder->SegmentMode(0)), static_cast<int>(c.mode));

    const std::string over = exact + MakeText(c.mode, 1, rng);
    if (c.version == 40) {
        EXPECT_FALSE(encoder->Encode(over));
        EXPECT_EQ(encoder->Size(), 0);
    } else {
        ASSERT_TRUE(encoder->Encode(over));
        EXPECT_EQ(encoder->Version(), c.version + 1);
    }
}

std::vector<CapacityCase> CapacityCases() {
    std::vector<CapacityCase> cases;
    // Indicator widths change after versions 9 and 26, so both sides of each limit are taken along
    // with the two ends of the range.
    for (TextMode mode : {TextMode::kNumeric, TextMode::kAlphanumeric, TextMode::kKanji})
        for (int v : {1, 9, 10, 26, 27, 40}) cases.push_back({mode, v});
    for (int v = 1; v <= 40; ++v) cases.push_back({TextMode::kByte, v});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(LevelL, QrCapacityTest, ::testing::ValuesIn(CapacityCases()));

TEST(QrEncoderTest, CloudIdIsVersionOne) {
    std::mt19937 rng(16);
    const std::string digits = "0123456789ABCDEF";
    auto encoder = std::make_unique<QrEncoder>();
    for (int i = 0; i < 50; ++i) {
        std::string id = "EF";
        for (int k = 0; k < 14; ++k) id += digits[rng() % 16];
        // Sixteen alphanumeric characters need 4 + 9 + 88 = 101 bits, well within the 152 of
        // version 1.
        ASSERT_TRUE(encoder->Encode(id)) << id;
        EXPECT_EQ(encoder->Version(), 1) << id;
        EXPECT_EQ(encoder->Size(), 21) << id;
        EXPECT_EQ(encoder->Level(), 1);  // L
    }
}

TEST(QrEncoderTest, EmptyAndOversizedTextsFail) {
    auto encoder = std::make_unique<QrEncoder>();
    ASSERT_TRUE(encoder->Encode("first"));
    EXPECT_FALSE(encoder->Encode(""));
    EXPECT_EQ(encoder->Size(), 0);
    EXPECT_FALSE(encoder->Encode(nullptr, 5));
    // Version 40 holds 7089 digits; the 7090th brings the stream to 4 + 14 + 23634 = 23652 bits
    // against 23648 available.
    EXPECT_FALSE(encoder->Encode(std::string(7090, '1')));
    EXPECT_FALSE(encoder->Encode(std::string(100000, 'x')));
}

// Bits of one segment in version group `group`, written independently of the encoder.
int SegmentBits(QrEncoder::Mode mode, int bytes, int group) {
    // Rows follow the order of QrEncoder::Mode and columns the version group, since the mode is
    // used directly as the index.
    static constexpr int kCount[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
    int data = 0;
    switch (mode) {
        case QrEncoder::kNumeric: data = bytes / 3 * 10 + (bytes % 3 == 1 ? 4 : bytes % 3 == 2 ? 7 : 0); break;
        case QrEncoder::kAlphanumeric: data = bytes / 2 * 11 + (bytes % 2) * 6; break;
        case QrEncoder::kByte: data = bytes * 8; break;
        case QrEncoder::kKanji: data = bytes / 2 * 13; break;
    }
    return 4 + kCount[mode][group] + data;
}

// The text split into maximal runs of one mode, without any merging.
int UnmergedBits(const std::string& text, int group) {
    auto modeOf = [&](size_t i, int& take) {
        const auto c = static_cast<unsigned char>(text[i]);
        take = 1;
        // A lead byte at the very end of the text has no partner and falls through to byte mode.
        // So does a pair past the end of the range, such as EB C0, and then only its first byte is
        // consumed.
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEB)) && i + 1 < text.size()) {
            const int pair = c << 8 | static_cast<unsigned char>(text[i + 1]);
            if ((pair & 0xFF) >= 0x40 && pair <= (c <= 0x9F ? 0x9FFC : 0xEBBF)) {
                take = 2;
                return QrEncoder::kKanji;
            }
        }
        if (c >= '0' && c <= '9') return QrEncoder::kNumeric;
        // A zero byte is not found here, since the literal's terminator is not part of the
        // std::string; strchr would accept it as alphanumeric.
        if ((c >= 'A' && c <= 'Z') || std::string(" $%*+-./:").find(static_cast<char>(c)) != std::string::npos)
            return QrEncoder::kAlphanumeric;
        return QrEncoder::kByte;
    };
    int bits = 0;
    size_t i = 0;
    while (i < text.size()) {
        int take;
        const QrEncoder::Mode mode = modeOf(i, take);
        // The scan starts again at i, so the first pass matches its own mode and j moves on at
        // least once; that keeps the outer loop from standing still. modeOf sets t before it is
        // added.
        size_t j = i;
        int t = take;
        while (j < text.size() && modeOf(j, t) == mode) j += static_cast<size_t>(t);
        bits += SegmentBits(mode, static_cast<int>(j - i), group);
        i = j;
    }
    return bits;
}

bool FitsMode(QrEncoder::Mode mode, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (mode == QrEncoder::kNumeric && !(c >= '0' && c <= '9')) return false;
        if (mode == QrEncoder::kAlphanumeric && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                                  std::string(" $%*+-./:").find(static_cast<char>(c)) != std::string::npos))
            return false;
    }
    // Byte mode takes any content, and for kanji the test is an even byte count, since each
    // character is two bytes.
    return mode != QrEncoder::kKanji || s.size() % 2 == 0;
}

// Whatever the merging does, the segments cover the text in order, each holds only characters
// its mode can carry, the stream is never longer than the unmerged runs, and the version is the
// smallest whose capacity holds the stream.
TEST(QrEncoderTest, MergedSegmentsNeverLengthenTheStream) {
    std::mt19937 rng(2024);
    auto encoder = std::make_unique<QrEncoder>();
    int merged = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string text = i % 4 == 3 ? testing::RandomBytes(1 + static_cast<int>(rng() % 300), rng)
                                            : testing::MixedText(1 + static_cast<int>(rng() % 12), rng);
        ASSERT_TRUE(encoder->Encode(text)) << Printable(text);
        const int v = encoder->Version();
        const int group = v <= 9 ? 0 : v <= 26 ? 1 : 2;
        int bits = 0, next = 0;
        for (int s = 0; s < encoder->SegmentCount(); ++s) {
            ASSERT_EQ(encoder->SegmentStart(s), next) << Printable(text);
            const std::string part = text.substr(static_cast<size_t>(next), static_cast<size_t>(encoder->SegmentLength(s)));
            EXPECT_TRUE(FitsMode(encoder->SegmentMode(s), part)) << Printable(text) << " segment " << s;
            bits += SegmentBits(encoder->SegmentMode(s), encoder->SegmentLength(s), group);
            next += encoder->SegmentLength(s);
        }
        EXPECT_EQ(next, static_cast<int>(text.size()));
        const int unmerged = UnmergedBits(text, group);
        EXPECT_LE(bits, unmerged) << Printable(text);
        if (bits < unmerged) ++merged;
        const int bytes = (bits + 7) / 8;
        EXPECT_GE(testing::kDataCodewordsL[v], bytes) << Printable(text);
        // The version below can be ruled out with this bit count only inside the same group. At
        // version 10, for example, version 9 would use narrower count indicators and the stream
        // would be shorter.
        const int groupFirst = group == 0 ? 1 : group == 1 ? 10 : 27;
        if (v > groupFirst) {
            EXPECT_LT(testing::kDataCodewordsL[v - 1], bytes) << Printable(text);
        }
    }
    EXPECT_GT(merged, 100);  // the corpus really exercises merging
}

TEST(QrBitmapTest, BitmapIsTheSymbolWithoutQuietZone) {
    // The last text fills version 40: 23648 bits less 20 of header are 23628, which hold 2953
    // whole bytes.
    const std::string texts[] = {"EF0123456789ABCD", "https://app.example.cn/dl?bing=EF0123456789ABCD",
                                 std::string(500, 'q'), std::string(2953, 'w')};
    for (const std::string& text : texts) {
        QrBitmap bitmap;
        ASSERT_TRUE(MakeQrBitmap(text, bitmap));
        auto encoder = std::make_unique<QrEncoder>();
        ASSERT_TRUE(encoder->Encode(text));
        const int n = encoder->Size();
        ASSERT_EQ(bitmap.size, n);
        ASSERT_EQ(bitmap.pixels.size(), static_cast<size_t>(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) ASSERT_EQ(bitmap.Black(x, y), encoder->Dark(x, y)) << x << "," << y;
        // The outer rings of the three finder patterns touch the bitmap's edges.
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(bitmap.Black(0, i));
            EXPECT_TRUE(bitmap.Black(i, 0));
            EXPECT_TRUE(bitmap.Black(n - 1, i));
            EXPECT_TRUE(bitmap.Black(0, n - 1 - i));
            EXPECT_TRUE(bitmap.Black(i, n - 1));
        }
        EXPECT_FALSE(bitmap.Black(0, 7));  // separator below the top-left finder
        EXPECT_FALSE(bitmap.Black(n - 1, 7));
    }
}

TEST(QrBitmapTest, FailureLeavesNoBitmap) {
    QrBitmap bitmap;
    ASSERT_TRUE(MakeQrBitmap("EF0123456789ABCD", bitmap));
    EXPECT_FALSE(MakeQrBitmap("", bitmap));
    EXPECT_EQ(bitmap.size, 0);
    EXPECT_TRUE(bitmap.pixels.empty());
    ASSERT_TRUE(MakeQrBitmap("EF0123456789ABCD", bitmap));
    EXPECT_FALSE(MakeQrBitmap(std::string(2954, 'x'), bitmap));  // beyond version 40-L
    EXPECT_EQ(bitmap.size, 0);
    EXPECT_TRUE(bitmap.pixels.empty());
}

}  // namespace
}  // namespace velmora
