#include "label/symbols/qr_encoder.h"

#include <array>
#include <cstring>
#include <memory>

namespace velmora {
namespace {

// ---------------------------------------------------------------------------------------------
// Standard tables for level L.

struct VersionInfo {
    uint16_t totalCodewords;  // data + error correction
    uint8_t eccPerBlock;
    uint8_t blocks;
};

constexpr VersionInfo kVersions[41] = {
    {0, 0, 0},
    {26, 7, 1},     {44, 10, 1},    {70, 15, 1},    {100, 20, 1},   {134, 26, 1},
    {172, 18, 2},   {196, 20, 2},   {242, 24, 2},   {292, 30, 2},   {346, 18, 4},
    {404, 20, 4},   {466, 24, 4},   {532, 26, 4},   {581, 30, 4},   {655, 22, 6},
    {733, 24, 6},   {815, 28, 6},   {901, 30, 6},   {991, 28, 7},   {1085, 28, 8},
    {1156, 28, 8},  {1258, 28, 9},  {1364, 30, 9},  {1474, 30, 10}, {1588, 26, 12},
    {1706, 28, 12}, {1828, 30, 12}, {1921, 30, 13}, {2051, 30, 14}, {2185, 30, 15},
    {2323, 30, 16}, {2465, 30, 17}, {2611, 30, 18}, {2761, 30, 19}, {2876, 30, 19},
    {3034, 30, 20}, {3196, 30, 21}, {3362, 30, 22}, {3532, 30, 24}, {3706, 30, 25},
};

constexpr int DataCodewords(int version) {
    return kVersions[version].totalCodewords - kVersions[version].eccPerBlock * kVersions[version].blocks;
}

// Centre coordinates of the alignment patterns, per version (0-terminated).
constexpr uint8_t kAlignment[41][8] = {
    {}, {},
    {6, 18}, {6, 22}, {6, 26}, {6, 30}, {6, 34},
    {6, 22, 38}, {6, 24, 42}, {6, 26, 46}, {6, 28, 50}, {6, 30, 54}, {6, 32, 58}, {6, 34, 62},
    {6, 26, 46, 66}, {6, 26, 48, 70}, {6, 26, 50, 74}, {6, 30, 54, 78}, {6, 30, 56, 82},
    {6, 30, 58, 86}, {6, 34, 62, 90},
    {6, 28, 50, 72, 94}, {6, 26, 50, 74, 98}, {6, 30, 54, 78, 102}, {6, 28, 54, 80, 106},
    {6, 32, 58, 84, 110}, {6, 30, 58, 86, 114}, {6, 34, 62, 90, 118},
    {6, 26, 50, 74, 98, 122}, {6, 30, 54, 78, 102, 126}, {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134}, {6, 34, 60, 86, 112, 138}, {6, 30, 58, 86, 114, 142},
    {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150}, {6, 24, 50, 76, 102, 128, 154}, {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162}, {6, 26, 54, 82, 110, 138, 166}, {6, 30, 58, 86, 114, 142, 170},
};

// Character-count indicator widths by mode (numeric, alphanumeric, byte, double-byte) for the
// version groups 1-9, 10-26, 27-40.
constexpr uint8_t kCountBits[3][4] = {{10, 9, 8, 8}, {12, 11, 16, 10}, {14, 13, 16, 12}};
constexpr int kGroupFirst[3] = {1, 10, 27};
constexpr int kGroupLast[3] = {9, 26, 40};
constexpr uint8_t kModeIndicator[4] = {0x1, 0x2, 0x4, 0x8};

// Marks a function module in QrEncoder::modules_ while the symbol is being built.
constexpr uint8_t kFunctionFlag = 2;

// Byte classes: 0 numeric, 1 alphanumeric, 2 byte. kAlnumValue holds the alphanumeric value.
struct ByteTables {
    uint8_t cls[256];
    uint8_t alnum[256];
};
constexpr ByteTables MakeByteTables() {
    ByteTables t{};
    for (int i = 0; i < 256; ++i) {
        t.cls[i] = 2;
        t.alnum[i] = 0;
    }
    for (int c = '0'; c <= '9'; ++c) {
        t.cls[c] = 0;
        t.alnum[c] = static_cast<uint8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        t.cls[c] = 1;
        t.alnum[c] = static_cast<uint8_t>(c - 'A' + 10);
    }
    const char extra[] = " $%*+-./:";
    for (int i = 0; i < 9; ++i) {
        t.cls[static_cast<unsigned char>(extra[i])] = 1;
        t.alnum[static_cast<unsigned char>(extra[i])] = static_cast<uint8_t>(36 + i);
    }
    return t;
}
constexpr ByteTables kBytes = MakeByteTables();

// GF(256) over x^8 + x^4 + x^3 + x^2 + 1, with the exponent table doubled so that sums of two
// logarithms index it directly.
struct Galois {
    uint8_t exp[512];
    uint8_t log[256];
};
constexpr Galois MakeGalois() {
    Galois g{};
    int v = 1;
    for (int i = 0; i < 255; ++i) {
        g.exp[i] = static_cast<uint8_t>(v);
        g.log[v] = static_cast<uint8_t>(i);
        v <<= 1;
        if (v & 0x100) v ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i) g.exp[i] = g.exp[i - 255];
    return g;
}
constexpr Galois kGf = MakeGalois();

// Generator polynomials (x - a^0)(x - a^1)...(x - a^(n-1)) for every degree up to 30, highest
// power first without its leading 1, as coefficients.
struct Generators {
    uint8_t coef[31][30];
};
constexpr Generators MakeGenerators() {
    Generators g{};
    for (int n = 1; n <= 30; ++n) {
        uint8_t poly[31] = {1};  // poly[0] is the highest power
        int degree = 0;
        for (int i = 0; i < n; ++i) {
            // multiply by (x + a^i)
            uint8_t next[31] = {};
            for (int j = 0; j <= degree; ++j) {
                next[j] ^= poly[j];
                if (poly[j] != 0) next[j + 1] ^= kGf.exp[kGf.log[poly[j]] + i];
            }
            ++degree;
            for (int j = 0; j <= degree; ++j) poly[j] = next[j];
        }
        for (int j = 0; j < n; ++j) g.coef[n][j] = poly[j + 1];
    }
    return g;
}
constexpr Generators kGenerators = MakeGenerators();

constexpr bool MaskBit(int mask, int x, int y) {
    switch (mask) {
        case 0: return (x + y) % 2 == 0;
        case 1: return y % 2 == 0;
        case 2: return x % 3 == 0;
        case 3: return (x + y) % 3 == 0;
        case 4: return (x / 3 + y / 2) % 2 == 0;
        case 5: return (x * y) % 2 + (x * y) % 3 == 0;
        case 6: return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
        default: return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
    }
}

// 15-bit format information for level L and each mask.
constexpr std::array<uint16_t, 8> MakeFormatWords() {
    std::array<uint16_t, 8> words{};
    for (int mask = 0; mask < 8; ++mask) {
        int data = (1 << 3) | mask;
        int rem = data << 10;
        for (int bit = 14; bit >= 10; --bit)
            if (rem & (1 << bit)) rem ^= 0x537 << (bit - 10);
        words[mask] = static_cast<uint16_t>(((data << 10) | rem) ^ 0x5412);
    }
    return words;
}
constexpr std::array<uint16_t, 8> kFormatWords = MakeFormatWords();

constexpr uint32_t VersionWord(int version) {
    uint32_t rem = static_cast<uint32_t>(version) << 12;
    for (int bit = 17; bit >= 12; --bit)
        if (rem & (1u << bit)) rem ^= 0x1F25u << (bit - 12);
    return (static_cast<uint32_t>(version) << 12) | rem;
}

// Where format bit i goes, first and second copy, as (x, y) for a symbol of `size`.
inline void FormatPositions(int i, int size, int& x1, int& y1, int& x2, int& y2) {
    if (i < 6) {
        x1 = 8;
        y1 = i;
    } else if (i == 6) {
        x1 = 8;
        y1 = 7;
    } else if (i == 7) {
        x1 = 8;
        y1 = 8;
    } else if (i == 8) {
        x1 = 7;
        y1 = 8;
    } else {
        x1 = 14 - i;
        y1 = 8;
    }
    if (i < 8) {
        x2 = size - 1 - i;
        y2 = 8;
    } else {
        x2 = 8;
        y2 = size - 15 + i;
    }
}

// ---------------------------------------------------------------------------------------------
// Bit lines for the penalty score. A row or column of the symbol is held as bits with four
// light modules of padding at each end (module i at bit i + 4), so the finder-like rule sees
// the symbol edge as light without special cases. Three word widths keep small symbols cheap.

struct Wide {
    uint64_t w[3];
};
inline Wide operator&(Wide a, Wide b) { return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}}; }
inline Wide operator|(Wide a, Wide b) { return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}}; }
inline Wide operator^(Wide a, Wide b) { return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2]}}; }
inline Wide operator~(Wide a) { return {{~a.w[0], ~a.w[1], ~a.w[2]}}; }

using U128 = unsigned __int128;

template <class W> inline W Shr(W a, int k) { return a >> k; }
template <class W> inline W Shl(W a, int k) { return a << k; }
template <> inline Wide Shr(Wide a, int k) {
    return {{(a.w[0] >> k) | (a.w[1] << (64 - k)), (a.w[1] >> k) | (a.w[2] << (64 - k)), a.w[2] >> k}};
}
template <> inline Wide Shl(Wide a, int k) {
    return {{a.w[0] << k, (a.w[1] << k) | (a.w[0] >> (64 - k)), (a.w[2] << k) | (a.w[1] >> (64 - k))}};
}
#define VELMORA_INLINE inline __attribute__((always_inline))
VELMORA_INLINE int Pop(uint64_t a) { return __builtin_popcountll(a); }
VELMORA_INLINE int Pop(U128 a) {
    return __builtin_popcountll(static_cast<uint64_t>(a)) + __builtin_popcountll(static_cast<uint64_t>(a >> 64));
}
VELMORA_INLINE int Pop(Wide a) { return Pop(a.w[0]) + Pop(a.w[1]) + Pop(a.w[2]); }

template <class W> inline W Zero() { return W{}; }
template <class W> inline void SetBit(W& a, int i, uint64_t v) { a |= static_cast<W>(v) << i; }
template <> inline void SetBit(Wide& a, int i, uint64_t v) { a.w[i >> 6] |= v << (i & 63); }
template <class W> inline bool GetBit(const W& a, int i) { return ((a >> i) & 1) != 0; }
template <> inline bool GetBit(const Wide& a, int i) { return ((a.w[i >> 6] >> (i & 63)) & 1) != 0; }

template <class W> inline W Narrow(const Wide& a);
template <> inline uint64_t Narrow(const Wide& a) { return a.w[0]; }
template <> inline U128 Narrow(const Wide& a) { return (static_cast<U128>(a.w[1]) << 64) | a.w[0]; }
template <> inline Wide Narrow(const Wide& a) { return a; }

// Mask patterns as bit lines: every mask repeats with period 12 in both directions, so twelve
// lines per mask and direction describe it completely.
struct MaskLines {
    Wide row[8][12];  // row y = r (mod 12): bits over x
    Wide col[8][12];  // column x = r (mod 12): bits over y
};
constexpr MaskLines MakeMaskLines() {
    MaskLines m{};
    for (int mask = 0; mask < 8; ++mask)
        for (int r = 0; r < 12; ++r)
            for (int i = 0; i < QrEncoder::kMaxSize; ++i) {
                if (MaskBit(mask, i, r)) m.row[mask][r].w[(i + 4) >> 6] |= uint64_t{1} << ((i + 4) & 63);
                if (MaskBit(mask, r, i)) m.col[mask][r].w[(i + 4) >> 6] |= uint64_t{1} << ((i + 4) & 63);
            }
    return m;
}
constexpr MaskLines kMaskLines = MakeMaskLines();

// Rules 1 and 3 for one line; `real` marks the bits that are modules of the symbol.
template <class W> VELMORA_INLINE int LineScore(W dark, W real) {
    const W light = ~dark & real;
    const W d5 = dark & Shr(dark, 1) & Shr(dark, 2) & Shr(dark, 3) & Shr(dark, 4);
    const W l5 = light & Shr(light, 1) & Shr(light, 2) & Shr(light, 3) & Shr(light, 4);
    // A run of n >= 5 sets n - 4 bits in d5 (or l5) and scores n - 2.
    int score = Pop(d5) + 2 * Pop(d5 & ~Shl(d5, 1)) + Pop(l5) + 2 * Pop(l5 & ~Shl(l5, 1));
    const W outside = ~dark;  // padding and everything past it counts as light
    const W core = dark & Shr(outside, 1) & Shr(dark, 2) & Shr(dark, 3) & Shr(dark, 4) &
                   Shr(outside, 5) & Shr(dark, 6);
    const W before = Shl(outside, 1) & Shl(outside, 2) & Shl(outside, 3) & Shl(outside, 4);
    const W after = Shr(outside, 7) & Shr(outside, 8) & Shr(outside, 9) & Shr(outside, 10);
    score += 40 * Pop(core & (before | after));
    return score;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// True when the text holds at least one multi-byte UTF-8 character and nothing that is not
// UTF-8. Such a text is UTF-8, not Shift JIS: its lead bytes 0xE0-0xEB would otherwise pass for
// kanji, and readers would show Japanese characters instead of the Chinese that was meant.
bool IsMultiByteUtf8(const unsigned char* s, int length) {
    bool multi = false;
    for (int i = 0; i < length;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (n == 0 || i + n > length) return false;
        for (int k = 1; k < n; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0) || (c == 0xF0 && s[i + 1] < 0x90) ||
            (c == 0xF4 && s[i + 1] >= 0x90))
            return false;
        multi = true;
        i += n;
    }
    return multi;
}

}  // namespace

int QrEncoder::ClassifyRuns(const unsigned char* text, int length) {
    int n = 0;
    int i = 0;
    const bool kanji_allowed = !utf8_;
    while (i < length) {
        const unsigned char c = text[i];
        uint8_t mode;
        int take = 1;
        if (kanji_allowed && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEB)) && i + 1 < length && text[i + 1] >= 0x40 &&
            ((c << 8) | text[i + 1]) <= (c <= 0x9F ? 0x9FFC : 0xEBBF)) {
            mode = kKanji;
            take = 2;
        } else {
            mode = kBytes.cls[c];
        }
        if (n > 0 && runs_[n - 1].mode == mode) {
            runs_[n - 1].chars += 1;
            runs_[n - 1].bytes = static_cast<uint16_t>(runs_[n - 1].bytes + take);
        } else {
            runs_[n++] = Run{static_cast<uint16_t>(i), 1, static_cast<uint16_t>(take), mode};
        }
        i += take;
    }
    return n;
}

namespace {

inline int DataBits(int mode, uint32_t chars) {
    switch (mode) {
        case QrEncoder::kNumeric: return static_cast<int>(10 * (chars / 3) + (chars % 3 == 0 ? 0 : chars % 3 == 1 ? 4 : 7));
        case QrEncoder::kAlphanumeric: return static_cast<int>(11 * (chars / 2) + 6 * (chars % 2));
        case QrEncoder::kByte: return static_cast<int>(8 * chars);
        default: return static_cast<int>(13 * chars);
    }
}

// Size of a run as a segment of the bit stream in version group `group`.
inline int SegmentBits(int mode, uint32_t chars, int group) {
    return 4 + kCountBits[group][mode] + DataBits(mode, chars);
}

inline uint8_t GeneralMode(uint8_t a, uint8_t b) {
    if (a == b) return a;
    if (a <= QrEncoder::kAlphanumeric && b <= QrEncoder::kAlphanumeric) return QrEncoder::kAlphanumeric;
    return QrEncoder::kByte;
}

inline uint16_t CharsIn(uint8_t mode, uint32_t bytes) {
    return static_cast<uint16_t>(mode == QrEncoder::kKanji ? bytes / 2 : bytes);
}

}  // namespace

// Merges neighbouring runs into a more general mode wherever that makes the stream shorter,
// for the count widths of `group`. Looks at the newest two and three runs after every run is
// added, so a short run between two runs of the same general mode (digits inside a link) is
// absorbed as well. Returns the number of segments; each merge strictly shortens the stream.
int QrEncoder::MergeRuns(const unsigned char* text, int length, int group) {
    const int count = ClassifyRuns(text, length);
    int n = 0;  // merged runs, kept in place at the front of the table
    for (int r = 0; r < count; ++r) {
        runs_[n++] = runs_[r];
        for (;;) {
            if (n >= 2) {
                Run& a = runs_[n - 2];
                const Run& b = runs_[n - 1];
                const uint8_t mode = GeneralMode(a.mode, b.mode);
                const uint32_t bytes = a.bytes + b.bytes;
                const int merged = SegmentBits(mode, CharsIn(mode, bytes), group);
                if (merged < SegmentBits(a.mode, a.chars, group) + SegmentBits(b.mode, b.chars, group)) {
                    a = Run{a.start, CharsIn(mode, bytes), static_cast<uint16_t>(bytes), mode};
                    --n;
                    continue;
                }
            }
            if (n >= 3) {
                Run& a = runs_[n - 3];
                const Run& b = runs_[n - 2];
                const Run& c = runs_[n - 1];
                const uint8_t mode = GeneralMode(GeneralMode(a.mode, b.mode), c.mode);
                const uint32_t bytes = a.bytes + b.bytes + c.bytes;
                const int merged = SegmentBits(mode, CharsIn(mode, bytes), group);
                if (merged < SegmentBits(a.mode, a.chars, group) + SegmentBits(b.mode, b.chars, group) +
                                 SegmentBits(c.mode, c.chars, group)) {
                    a = Run{a.start, CharsIn(mode, bytes), static_cast<uint16_t>(bytes), mode};
                    n -= 2;
                    continue;
                }
            }
            break;
        }
    }
    return n;
}

namespace {

class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    void Put(uint32_t value, int bits) {
        acc_ = (acc_ << bits) | (value & ((uint64_t{1} << bits) - 1));
        pending_ += bits;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_[pos_++] = static_cast<uint8_t>(acc_ >> pending_);
        }
        total_ += bits;
    }
    // Pads the last partial byte with zero bits.
    void Flush() {
        if (pending_ > 0) {
            out_[pos_++] = static_cast<uint8_t>(acc_ << (8 - pending_));
            total_ += 8 - pending_;
            pending_ = 0;
        }
    }
    int Bits() const { return total_; }
    int Bytes() const { return pos_; }

private:
    uint8_t* out_;
    uint64_t acc_ = 0;
    int pending_ = 0;
    int pos_ = 0;
    int total_ = 0;
};

}  // namespace

bool QrEncoder::WriteStream(const unsigned char* text, int group, int segments, int version) {
    const int capacityBytes = DataCodewords(version);
    const int capacityBits = capacityBytes * 8;
    BitWriter w(data_);
    if (utf8_) {
        w.Put(0x7, 4);  // ECI
        w.Put(26, 8);   // UTF-8
    }
    for (int s = 0; s < segments; ++s) {
        const Run& seg = runs_[s];
        w.Put(kModeIndicator[seg.mode], 4);
        w.Put(seg.chars, kCountBits[group][seg.mode]);
        const unsigned char* p = text + seg.start;
        const unsigned char* end = p + seg.bytes;
        switch (seg.mode) {
            case kNumeric:
                for (; end - p >= 3; p += 3) w.Put((p[0] - '0') * 100u + (p[1] - '0') * 10u + (p[2] - '0'), 10);
                if (end - p == 2) w.Put((p[0] - '0') * 10u + (p[1] - '0'), 7);
                else if (end - p == 1) w.Put(p[0] - '0', 4);
                break;
            case kAlphanumeric:
                for (; end - p >= 2; p += 2) w.Put(kBytes.alnum[p[0]] * 45u + kBytes.alnum[p[1]], 11);
                if (end - p == 1) w.Put(kBytes.alnum[p[0]], 6);
                break;
            case kByte:
                for (; p < end; ++p) w.Put(*p, 8);
                break;
            default:
                for (; p < end; p += 2) {
                    uint32_t v = (static_cast<uint32_t>(p[0]) << 8) | p[1];
                    v -= v <= 0x9FFC ? 0x8140 : 0xC140;
                    w.Put((v >> 8) * 0xC0 + (v & 0xFF), 13);
                }
                break;
        }
    }
    if (w.Bits() > capacityBits) return false;
    const int terminator = capacityBits - w.Bits() < 4 ? capacityBits - w.Bits() : 4;
    if (terminator > 0) w.Put(0, terminator);
    w.Flush();
    bitLength_ = w.Bits();
    for (int i = w.Bytes(), k = 0; i < capacityBytes; ++i, ++k) data_[i] = (k % 2 == 0) ? 0xEC : 0x11;
    return true;
}

void QrEncoder::ComputeErrorCorrection() {
    const VersionInfo& info = kVersions[version_];
    const int ecLen = info.eccPerBlock;
    const int blocks = info.blocks;
    const int dataTotal = DataCodewords(version_);
    const int shortLen = dataTotal / blocks;
    const int longBlocks = dataTotal % blocks;
    const int shortBlocks = blocks - longBlocks;
    const uint8_t* gen = kGenerators.coef[ecLen];
    uint8_t genLog[30];
    for (int j = 0; j < ecLen; ++j) genLog[j] = kGf.log[gen[j]];  // the coefficients are never 0

    int offset = 0;
    for (int b = 0; b < blocks; ++b) {
        const int len = shortLen + (b >= shortBlocks ? 1 : 0);
        uint8_t* rem = ecc_ + b * ecLen;
        std::memset(rem, 0, static_cast<std::size_t>(ecLen));
        for (int i = 0; i < len; ++i) {
            const uint8_t factor = data_[offset + i] ^ rem[0];
            std::memmove(rem, rem + 1, static_cast<std::size_t>(ecLen - 1));
            rem[ecLen - 1] = 0;
            if (factor != 0) {
                const int lf = kGf.log[factor];
                for (int j = 0; j < ecLen; ++j) rem[j] ^= kGf.exp[lf + genLog[j]];
            }
        }
        offset += len;
    }

    // Interleave: the i-th data codeword of every block in turn (short blocks have none at the
    // last index), then the i-th error-correction codeword of every block.
    int out = 0;
    for (int i = 0; i <= shortLen; ++i) {
        int blockStart = 0;
        for (int b = 0; b < blocks; ++b) {
            const int len = shortLen + (b >= shortBlocks ? 1 : 0);
            if (i < len) codewords_[out++] = data_[blockStart + i];
            blockStart += len;
        }
    }
    for (int i = 0; i < ecLen; ++i)
        for (int b = 0; b < blocks; ++b) codewords_[out++] = ecc_[b * ecLen + i];
    codewordCount_ = out;
}

void QrEncoder::DrawFunctionPatterns() {
    const int n = size_;
    for (int x = 0; x < n; ++x) std::memset(modules_[x], 0, static_cast<std::size_t>(n));
    auto set = [this](int x, int y, bool dark) { modules_[x][y] = static_cast<uint8_t>(kFunctionFlag | (dark ? 1 : 0)); };
    for (int i = 0; i < n; ++i) {
        set(6, i, i % 2 == 0);
        set(i, 6, i % 2 == 0);
    }
    // Finder patterns with their light separators.
    const int centres[3][2] = {{3, 3}, {n - 4, 3}, {3, n - 4}};
    for (const auto& c : centres) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = c[0] + dx, y = c[1] + dy;
                if (x < 0 || y < 0 || x >= n || y >= n) continue;
                const int ring = dx * dx > dy * dy ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
                set(x, y, ring != 2 && ring != 4);
            }
        }
    }
    // Alignment patterns everywhere on the grid except where a finder pattern sits.
    const uint8_t* pos = kAlignment[version_];
    int count = 0;
    while (count < 8 && pos[count] != 0) ++count;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0)) continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int ring = dx * dx > dy * dy ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
                    set(pos[i] + dx, pos[j] + dy, ring != 1);
                }
        }
    }
    // Format information is reserved now and written once the mask is known.
    for (int i = 0; i < 15; ++i) {
        int x1, y1, x2, y2;
        FormatPositions(i, n, x1, y1, x2, y2);
        set(x1, y1, false);
        set(x2, y2, false);
    }
    set(8, n - 8, true);  // the dark module
    if (version_ >= 7) {
        const uint32_t word = VersionWord(version_);
        for (int i = 0; i < 18; ++i) {
            const bool bit = (word >> i) & 1;
            const int a = n - 11 + i % 3, b = i / 3;
            set(a, b, bit);
            set(b, a, bit);
        }
    }
}

void QrEncoder::PlaceCodewords() {
    const int n = size_;
    const int totalBits = codewordCount_ * 8;
    int bit = 0;
    bool upward = true;
    for (int right = n - 1; right > 0; right -= 2) {
        if (right == 6) right = 5;  // the vertical timing column is skipped as a whole
        for (int step = 0; step < n; ++step) {
            const int y = upward ? n - 1 - step : step;
            for (int x = right; x >= right - 1; --x) {
                if (modules_[x][y] & kFunctionFlag) continue;
                // Remainder modules past the last codeword stay light.
                if (bit < totalBits) modules_[x][y] = (codewords_[bit >> 3] >> (7 - (bit & 7))) & 1;
                ++bit;
            }
        }
        upward = !upward;
    }
}

namespace {

// Scores all eight masks on bit lines of width W and returns the best one. The module bytes
// carry the unmasked symbol (bit 0 dark, bit 1 function module).
template <class W> VELMORA_INLINE int BestMask(const uint8_t (*modules)[QrEncoder::kMaxSize], int n) {
    W baseRow[QrEncoder::kMaxSize], baseCol[QrEncoder::kMaxSize];
    W dataRow[QrEncoder::kMaxSize], dataCol[QrEncoder::kMaxSize];
    for (int i = 0; i < n; ++i) {
        baseRow[i] = baseCol[i] = dataRow[i] = dataCol[i] = Zero<W>();
    }
    W real = Zero<W>();
    for (int i = 0; i < n; ++i) SetBit(real, i + 4, 1);
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            const uint64_t dark = modules[x][y] & 1u;
            const uint64_t free = ((modules[x][y] >> 1) & 1u) ^ 1u;
            SetBit(baseCol[x], y + 4, dark);
            SetBit(baseRow[y], x + 4, dark);
            SetBit(dataCol[x], y + 4, free);
            SetBit(dataRow[y], x + 4, free);
        }
    }

    int best = 0;
    long bestScore = -1;
    W rows[QrEncoder::kMaxSize];
    for (int mask = 0; mask < 8; ++mask) {
        // Format information of this mask: the copy in column 8 and the copy in row 8.
        W formatCol = Zero<W>(), formatRow = Zero<W>();
        const uint16_t word = kFormatWords[static_cast<std::size_t>(mask)];
        for (int i = 0; i < 15; ++i) {
            if (!((word >> i) & 1)) continue;
            int x1, y1, x2, y2;
            FormatPositions(i, n, x1, y1, x2, y2);
            if (x1 == 8) SetBit(formatCol, y1 + 4, 1);
            if (y1 == 8) SetBit(formatRow, x1 + 4, 1);
            if (x2 == 8) SetBit(formatCol, y2 + 4, 1);
            if (y2 == 8) SetBit(formatRow, x2 + 4, 1);
        }

        long score = 0;
        int darkCount = 0;
        for (int y = 0; y < n; ++y) {
            W row = baseRow[y] ^ (Narrow<W>(kMaskLines.row[mask][y % 12]) & dataRow[y]);
            if (y == 8) row = row | formatRow;
            if (GetBit(formatCol, y + 4)) SetBit(row, 8 + 4, 1);
            rows[y] = row;
            score += LineScore(row, real);
            darkCount += Pop(row);
        }
        for (int x = 0; x < n; ++x) {
            W col = baseCol[x] ^ (Narrow<W>(kMaskLines.col[mask][x % 12]) & dataCol[x]);
            if (x == 8) col = col | formatCol;
            if (GetBit(formatRow, x + 4)) SetBit(col, 8 + 4, 1);
            score += LineScore(col, real);
        }
        for (int y = 0; y + 1 < n; ++y) {
            const W both = rows[y] & rows[y + 1];
            const W neither = ~rows[y] & ~rows[y + 1] & real;
            score += 3 * (Pop(both & Shr(both, 1)) + Pop(neither & Shr(neither, 1)));
        }
        const int total = n * n;
        const int deviation = darkCount * 20 - total * 10;
        score += 10 * ((deviation < 0 ? -deviation : deviation) / total);

        if (bestScore < 0 || score < bestScore) {
            bestScore = score;
            best = mask;
        }
    }
    return best;
}

VELMORA_INLINE int BestMaskAnyWidth(const uint8_t (*modules)[QrEncoder::kMaxSize], int n) {
    if (n + 8 <= 64) return BestMask<uint64_t>(modules, n);
    if (n + 8 <= 128) return BestMask<U128>(modules, n);
    return BestMask<Wide>(modules, n);
}

int BestMaskPortable(const uint8_t (*modules)[QrEncoder::kMaxSize], int n) { return BestMaskAnyWidth(modules, n); }

#if defined(__x86_64__) || defined(__i386__)
// The score is mostly population counts; the same code built for the POPCNT instruction is
// several times faster than the library routine and is used when the processor has it.
__attribute__((target("popcnt"))) int BestMaskPopcnt(const uint8_t (*modules)[QrEncoder::kMaxSize], int n) {
    return BestMaskAnyWidth(modules, n);
}
const bool kHasPopcnt = __builtin_cpu_supports("popcnt");
#endif

}  // namespace

int QrEncoder::ChooseMask() {
#if defined(__x86_64__) || defined(__i386__)
    if (kHasPopcnt) return BestMaskPopcnt(modules_, size_);
#endif
    return BestMaskPortable(modules_, size_);
}

void QrEncoder::ApplyMask(int mask) {
    const int n = size_;
    for (int x = 0; x < n; ++x) {
        const Wide& maskCol = kMaskLines.col[mask][x % 12];
        uint8_t* col = modules_[x];
        for (int y = 0; y < n; ++y) {
            const uint8_t v = col[y];
            const uint8_t flip = (v & kFunctionFlag) ? 0 : static_cast<uint8_t>((maskCol.w[(y + 4) >> 6] >> ((y + 4) & 63)) & 1);
            col[y] = static_cast<uint8_t>((v ^ flip) & 1);
        }
    }
    const uint16_t word = kFormatWords[static_cast<std::size_t>(mask)];
    for (int i = 0; i < 15; ++i) {
        int x1, y1, x2, y2;
        FormatPositions(i, n, x1, y1, x2, y2);
        const uint8_t bit = (word >> i) & 1;
        modules_[x1][y1] = bit;
        modules_[x2][y2] = bit;
    }
}

bool QrEncoder::Encode(const unsigned char* text, std::size_t length) {
    version_ = 0;
    size_ = 0;
    mask_ = 0;
    codewordCount_ = 0;
    segmentCount_ = 0;
    if (text == nullptr || length == 0 || length > static_cast<std::size_t>(kMaxTextLength)) return false;
    const int len = static_cast<int>(length);
    utf8_ = IsMultiByteUtf8(text, len);
    // ECI mode indicator and the one-byte designator 26 (UTF-8).
    const int eciBits = utf8_ ? 4 + 8 : 0;

    int chosen = 0, group = 0, segments = 0;
    for (group = 0; group < 3 && chosen == 0; ++group) {
        segments = MergeRuns(text, len, group);
        long bits = eciBits;
        bool countsFit = true;
        for (int s = 0; s < segments; ++s) {
            const Run& seg = runs_[s];
            if (seg.chars >= (1u << kCountBits[group][seg.mode])) countsFit = false;
            bits += SegmentBits(seg.mode, seg.chars, group);
        }
        if (!countsFit) continue;
        const long bytes = (bits + 7) / 8;
        for (int v = kGroupFirst[group]; v <= kGroupLast[group]; ++v) {
            if (DataCodewords(v) >= bytes) {
                chosen = v;
                break;
            }
        }
        if (chosen != 0) break;
    }
    if (chosen == 0) return false;

    version_ = chosen;
    size_ = 4 * chosen + 17;
    if (!WriteStream(text, group, segments, chosen)) {
        version_ = size_ = 0;
        return false;
    }
    segmentCount_ = segments;
    ComputeErrorCorrection();
    DrawFunctionPatterns();
    PlaceCodewords();
    mask_ = ChooseMask();
    ApplyMask(mask_);
    return true;
}

bool MakeQrBitmap(std::string_view text, QrBitmap& bitmap) {
    bitmap.Clear();
    if (text.empty()) return false;
    // The encoder is large (its module and run tables), so it lives on the heap for one symbol.
    const std::string copy(text);
    auto encoder = std::make_unique<QrEncoder>();
    if (!encoder->Encode(copy)) return false;
    const int n = encoder->Size();
    bitmap.size = n;
    bitmap.pixels.assign(static_cast<std::size_t>(n) * n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) bitmap.pixels[static_cast<std::size_t>(y) * n + x] = encoder->Dark(x, y) ? 1 : 0;
    return true;
}

}  // namespace velmora
