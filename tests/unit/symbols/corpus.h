// Generated test texts shared by the oracle and cross-check tests. Every generator is seeded,
// so a failure names a text that can be reproduced.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmora::testing {

// Level-L data codewords per version, from the standard's capacity table (index = version).
inline constexpr int kDataCodewordsL[41] = {
    0,    19,   34,   55,   80,   108,  136,  156,  194,  232,  274,  324,  370,  428,
    461,  523,  589,  647,  721,  795,  861,  932,  1006, 1094, 1174, 1276, 1370, 1468,
    1531, 1631, 1735, 1843, 1955, 2071, 2191, 2306, 2434, 2566, 2702, 2812, 2956};

enum class TextMode { kNumeric, kAlphanumeric, kByte, kKanji };

// Characters of one mode that fit a single-segment symbol of `version` at level L.
inline int Capacity(TextMode mode, int version) {
    const int group = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    static constexpr int kCount[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
    const int bits = kDataCodewordsL[version] * 8 - 4 - kCount[static_cast<int>(mode)][group];
    switch (mode) {
        case TextMode::kNumeric: return bits / 10 * 3 + (bits % 10 >= 7 ? 2 : bits % 10 >= 4 ? 1 : 0);
        case TextMode::kAlphanumeric: return bits / 11 * 2 + (bits % 11 >= 6 ? 1 : 0);
        case TextMode::kByte: return bits / 8;
        default: return bits / 13;
    }
}

// A random text of `count` characters of one mode (double-byte characters are two bytes).
// Byte-mode texts use lower-case letters and punctuation that no other mode covers.
inline std::string MakeText(TextMode mode, int count, std::mt19937& rng) {
    static const std::string kAlnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    static const std::string kLower = "abcdefghijklmnopqrstuvwxyz?=&_#~!";
    std::string s;
    for (int i = 0; i < count; ++i) {
        switch (mode) {
            case TextMode::kNumeric: s += static_cast<char>('0' + rng() % 10); break;
            case TextMode::kAlphanumeric: s += kAlnum[rng() % kAlnum.size()]; break;
            case TextMode::kByte: s += kLower[rng() % kLower.size()]; break;
            case TextMode::kKanji: {
                // Shift JIS double-byte characters from both lead-byte ranges.
                int lead = (rng() % 2 == 0) ? 0x81 + static_cast<int>(rng() % 0x1F) : 0xE0 + static_cast<int>(rng() % 0x0B);
                int trail = 0x40 + static_cast<int>(rng() % (0xFC - 0x40 + 1));
                if (trail == 0x7F) trail = 0x80;
                s += static_cast<char>(lead);
                s += static_cast<char>(trail);
                break;
            }
        }
    }
    return s;
}

inline std::string RandomBytes(int length, std::mt19937& rng) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>(rng() & 0xFF);
    return s;
}

// A text of runs of random modes and lengths, as label texts mix IDs, digits and links.
inline std::string MixedText(int runs, std::mt19937& rng) {
    std::string s;
    for (int r = 0; r < runs; ++r) {
        const auto mode = static_cast<TextMode>(rng() % 4);
        s += MakeText(mode, 1 + static_cast<int>(rng() % 24), rng);
    }
    return s;
}

}  // namespace velmora::testing
