// Cross-check with libqrencode: the same stream must give the same version and the very same
// data and error-correction codewords, the same function patterns, and our mask must be the
// one a plain reading of the four penalty rules picks.
#include <gtest/gtest.h>
#include <qrencode.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "label/symbols/qr_encoder.h"
#include "symbol_images.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// Encodes each text with QrEncoder and with libqrencode and compares the two symbols. Both become
// grids of the same layout, with libqrencode's module flags telling which modules are fixed
// patterns. The mask is read from each grid's format bits, and with it the codewords are read back
// out of the modules. Every mask is then tried on our symbol and scored to confirm the encoder's
// choice. Plain byte texts go to libqrencode whole, while mixed texts go in with our segmentation,
// since two encoders may split a text differently.
struct QrCodeDeleter {
    void operator()(QRcode* q) const { QRcode_free(q); }
};
using QrCodePtr = std::unique_ptr<QRcode, QrCodeDeleter>;

// True means the mask flips that module. Flipping is an exclusive or, so the same answer serves to
// apply a mask, remove it or swap it for another. Callers must leave out function modules
// themselves. Mask 4 at x = 3, y = 2 gives 1 + 1 = 2, which is even, so the module flips.
bool MaskBit(int mask, int x, int y) {  // x column, y row
    switch (mask) {
        case 0: return (y + x) % 2 == 0;
        case 1: return y % 2 == 0;
        case 2: return x % 3 == 0;
        case 3: return (y + x) % 3 == 0;
        case 4: return (y / 2 + x / 3) % 2 == 0;
        case 5: return (y * x) % 2 + (y * x) % 3 == 0;
        case 6: return ((y * x) % 2 + (y * x) % 3) % 2 == 0;
        default: return ((y + x) % 2 + (y * x) % 3) % 2 == 0;
    }
}

// Format bit i (0 = least significant) of the copy around the top-left finder, as (x, y).
void FormatPosition(int i, int& x, int& y) {
    // Row 6 and column 6 belong to the timing patterns, so the path jumps over them: bit 6 goes to
    // row 7, and after bit 8 at column 7, bit 9 lands on column 5.
    if (i <= 5) { x = 8; y = i; }
    else if (i == 6) { x = 8; y = 7; }
    else if (i == 7) { x = 8; y = 8; }
    else if (i == 8) { x = 7; y = 8; }
    else { x = 14 - i; y = 8; }
}
// The second copy is split between the other two finders. With n = 21, bits 0 to 7 run from x = 20
// down to 13 and bits 8 to 14 from y = 14 to 20, which passes over the fixed dark module at (8,
// 13).
void FormatPosition2(int i, int n, int& x, int& y) {
    if (i <= 7) { x = n - 1 - i; y = 8; }
    else { x = 8; y = n - 15 + i; }
}

int FormatWord(int mask) {  // level L
    const int data = (1 << 3) | mask;
    int rem = data;
    // Each step shifts the remainder and subtracts the generator when bit 9 was set, which keeps
    // it below 1024. Mask 0 gives data 8 and remainder 0x3D6, so the word is 0x23D6, or 0x77C4
    // after the final exclusive or.
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return ((data << 10) | (rem & 0x3FF)) ^ 0x5412;
}

struct Grid {
    int n = 0;
    std::vector<uint8_t> dark;      // [y * n + x]
    std::vector<uint8_t> function;  // from libqrencode's module flags
    std::vector<uint8_t> format;
    bool Dark(int x, int y) const { return dark[static_cast<size_t>(y) * n + x] != 0; }
    bool Function(int x, int y) const { return function[static_cast<size_t>(y) * n + x] != 0; }
};

Grid FromQrencode(const QRcode& q) {
    Grid g;
    g.n = q.width;
    for (int i = 0; i < q.width * q.width; ++i) {
        g.dark.push_back(q.data[i] & 1);
        g.function.push_back((q.data[i] & 0x80) ? 1 : 0);
        g.format.push_back((q.data[i] & 0x04) ? 1 : 0);
    }
    return g;
}

Grid FromOurs(const QrEncoder& e, const Grid& layout) {
    // Copying the layout takes over libqrencode's function and format flags; only the dark modules
    // are replaced. Both symbols must have the same size, so the caller compares the versions
    // first.
    Grid g = layout;
    for (int y = 0; y < g.n; ++y)
        for (int x = 0; x < g.n; ++x) g.dark[static_cast<size_t>(y) * g.n + x] = e.Dark(x, y) ? 1 : 0;
    return g;
}

int ReadMask(const Grid& g, int* level) {
    int word = 0;
    for (int i = 0; i < 15; ++i) {
        int x, y;
        FormatPosition(i, x, y);
        word |= (g.Dark(x, y) ? 1 : 0) << i;
    }
    int word2 = 0;
    for (int i = 0; i < 15; ++i) {
        int x, y;
        FormatPosition2(i, g.n, x, y);
        word2 |= (g.Dark(x, y) ? 1 : 0) << i;
    }
    // Copies that disagree give -1 and leave *level untouched, so callers set it beforehand.
    if (word != word2) return -1;
    word ^= 0x5412;
    *level = (word >> 13) & 3;
    return (word >> 10) & 7;
}

// Codewords in placement order: two-column strips from the right edge, alternately upward
// and downward, skipping function modules and the timing column, unmasked.
std::vector<uint8_t> ReadCodewords(const Grid& g, int mask, int count) {
    std::vector<uint8_t> out(static_cast<size_t>(count), 0);
    int bit = 0;
    int strip = 0;
    for (int right = g.n - 1; right >= 1; right -= 2, ++strip) {
        // Column 6 is the vertical timing pattern. Stepping over it shifts the remaining pairs to
        // 5-4, 3-2 and 1-0, while strip still counts on, so the direction keeps alternating.
        if (right == 6) right = 5;
        for (int k = 0; k < g.n; ++k) {
            const int y = strip % 2 == 0 ? g.n - 1 - k : k;
            for (int x : {right, right - 1}) {
                if (g.Function(x, y)) continue;
                // Modules left after the last codeword are remainder bits; version 2 has 7 of
                // them, and they are passed over without being stored.
                if (bit < count * 8) {
                    const bool v = g.Dark(x, y) != MaskBit(mask, x, y);
                    if (v) out[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
                ++bit;
            }
        }
    }
    return out;
}

long Penalty(const Grid& g) {
    const int n = g.n;
    long score = 0;
    auto at = [&](bool rows, int line, int i) { return rows ? g.Dark(i, line) : g.Dark(line, i); };
    for (bool rows : {true, false}) {
        for (int line = 0; line < n; ++line) {
            int run = 1;
            // Going one past the end closes the run that touches the edge; i < n is tested first,
            // so nothing outside the grid is read. A run of 7 scores 5.
            for (int i = 1; i <= n; ++i) {
                if (i < n && at(rows, line, i) == at(rows, line, i - 1)) {
                    ++run;
                } else {
                    if (run >= 5) score += 3 + (run - 5);
                    run = 1;
                }
            }
            const bool pattern[7] = {true, false, true, true, true, false, true};
            for (int p = 0; p + 7 <= n; ++p) {
                bool match = true;
                for (int k = 0; k < 7 && match; ++k) match = at(rows, line, p + k) == pattern[k];
                if (!match) continue;
                // Modules outside the symbol count as light, so a finder against the edge
                // qualifies. A pattern with four light modules on both sides still scores 40 once.
                bool before = true, after = true;
                for (int k = 1; k <= 4; ++k) {
                    if (p - k >= 0 && at(rows, line, p - k)) before = false;
                    if (p + 6 + k < n && at(rows, line, p + 6 + k)) after = false;
                }
                if (before || after) score += 40;
            }
        }
    }
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const bool c = g.Dark(x, y);
            if (g.Dark(x + 1, y) == c && g.Dark(x, y + 1) == c && g.Dark(x + 1, y + 1) == c) score += 3;
        }
    long dark = 0;
    for (uint8_t d : g.dark) dark += d;
    const long total = static_cast<long>(n) * n;
    // Whole-number division drops an unfinished step of 5 percent. With 250 dark of 441 modules,
    // 2950 / 2205 is 1, so 10 points are added.
    score += 10 * (std::labs(100 * dark - 50 * total) / (5 * total));
    return score;
}

// The symbol as it would look with mask `mask` instead of its own.
Grid Remasked(const Grid& g, int own, int mask) {
    Grid r = g;
    for (int y = 0; y < g.n; ++y)
        for (int x = 0; x < g.n; ++x)
            if (!g.Function(x, y) && MaskBit(own, x, y) != MaskBit(mask, x, y)) r.dark[static_cast<size_t>(y) * g.n + x] ^= 1;
    // The format bits carry the mask number and count towards the penalty, so both copies are
    // rewritten for the mask being tried.
    const int word = FormatWord(mask);
    for (int i = 0; i < 15; ++i) {
        int x, y;
        FormatPosition(i, x, y);
        r.dark[static_cast<size_t>(y) * g.n + x] = (word >> i) & 1;
        FormatPosition2(i, g.n, x, y);
        r.dark[static_cast<size_t>(y) * g.n + x] = (word >> i) & 1;
    }
    return r;
}

int TotalCodewords(int version) {
    static constexpr int kTotal[41] = {0,    26,   44,   70,   100,  134,  172,  196,  242,  292,  346,  404,  466,  532,
                                       581,  655,  733,  815,  901,  991,  1085, 1156, 1258, 1364, 1474, 1588, 1706, 1828,
                                       1921, 2051, 2185, 2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706};
    return kTotal[version];
}

// Compares one of our symbols with libqrencode's symbol of the same stream.
void CompareSymbols(const QrEncoder& ours, const QRcode& theirs, const std::string& text) {
    SCOPED_TRACE(Printable(text.substr(0, 80)));
    // A failed ASSERT leaves only this function, so the calling test goes on with its next text.
    ASSERT_EQ(ours.Version(), theirs.version);
    const Grid their = FromQrencode(theirs);
    const Grid mine = FromOurs(ours, their);
    const int count = TotalCodewords(ours.Version());
    ASSERT_EQ(ours.CodewordCount(), count);

    int theirLevel = -1, myLevel = -1;
    const int theirMask = ReadMask(their, &theirLevel);
    const int myMask = ReadMask(mine, &myLevel);
    ASSERT_GE(theirMask, 0);
    EXPECT_EQ(theirLevel, 1);  // L
    EXPECT_EQ(myLevel, 1);
    EXPECT_EQ(myMask, ours.Mask());

    const std::vector<uint8_t> expected = ReadCodewords(their, theirMask, count);
    const std::vector<uint8_t> placed = ReadCodewords(mine, myMask, count);
    // Checking the reported codewords and those read from the modules separately tells an error in
    // their computation from one in their placement.
    const std::vector<uint8_t> reported(ours.Codewords(), ours.Codewords() + count);
    EXPECT_EQ(reported, expected) << "codewords differ from libqrencode's";
    EXPECT_EQ(placed, expected) << "placed modules do not carry libqrencode's codewords";

    // Format modules are left out because they depend on the mask, and the two encoders may choose
    // different ones.
    int differing = 0;
    for (int y = 0; y < their.n; ++y)
        for (int x = 0; x < their.n; ++x)
            if (their.Function(x, y) && !their.format[static_cast<size_t>(y) * their.n + x] && their.Dark(x, y) != mine.Dark(x, y))
                ++differing;
    EXPECT_EQ(differing, 0) << "function patterns differ";

    // Our mask has the lowest penalty; among equal penalties the lowest number.
    long best = -1;
    int bestMask = -1;
    for (int m = 0; m < 8; ++m) {
        const long p = Penalty(Remasked(mine, myMask, m));
        if (best < 0 || p < best) {
            best = p;
            bestMask = m;
        }
    }
    EXPECT_EQ(ours.Mask(), bestMask);
}

TEST(QrQrencodeTest, ByteTextsGiveTheSameCodewordsInEveryVersion) {
    std::mt19937 rng(88);
    std::vector<std::string> texts;
    for (int v = 1; v <= 40; ++v) texts.push_back(MakeText(TextMode::kByte, Capacity(TextMode::kByte, v), rng));
    for (int i = 0; i < 60; ++i) texts.push_back(MakeText(TextMode::kByte, 1 + static_cast<int>(rng() % 400), rng));
    auto encoder = std::make_unique<QrEncoder>();
    for (const std::string& text : texts) {
        ASSERT_TRUE(encoder->Encode(text));
        ASSERT_EQ(encoder->SegmentCount(), 1);
        ASSERT_EQ(encoder->SegmentMode(0), QrEncoder::kByte);
        // Version 0 lets the library pick the smallest version that fits. The call stops at a zero
        // byte, which these texts do not contain.
        QrCodePtr q(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_L));
        ASSERT_TRUE(q);
        CompareSymbols(*encoder, *q, text);
    }
}

// Mixed texts: our segments handed to libqrencode one by one must give the same symbol data,
// which also shows the version is the smallest that holds our stream.
TEST(QrQrencodeTest, OurSegmentsGiveTheSameCodewords) {
    std::mt19937 rng(99);
    auto encoder = std::make_unique<QrEncoder>();
    int compared = 0;
    for (int i = 0; i < 150; ++i) {
        const std::string text = MixedText(1 + static_cast<int>(rng() % 20), rng);
        ASSERT_TRUE(encoder->Encode(text));
        std::unique_ptr<QRinput, void (*)(QRinput*)> input(QRinput_new2(0, QR_ECLEVEL_L), QRinput_free);
        ASSERT_TRUE(input);
        bool accepted = true;
        for (int s = 0; s < encoder->SegmentCount(); ++s) {
            // Indexed by QrEncoder::Mode, so the order must match that enum.
            static constexpr QRencodeMode kModes[] = {QR_MODE_NUM, QR_MODE_AN, QR_MODE_8, QR_MODE_KANJI};
            const auto* data = reinterpret_cast<const unsigned char*>(text.data()) + encoder->SegmentStart(s);
            if (QRinput_append(input.get(), kModes[encoder->SegmentMode(s)], encoder->SegmentLength(s), data) != 0)
                accepted = false;
        }
        ASSERT_TRUE(accepted) << Printable(text);
        QrCodePtr q(QRcode_encodeInput(input.get()));
        ASSERT_TRUE(q);
        CompareSymbols(*encoder, *q, text);
        ++compared;
    }
    EXPECT_EQ(compared, 150);
}

}  // namespace
}  // namespace velmora
