/*
 * Packs 16-bit samples into G.711 bytes of sign, segment and four mantissa bits; the tone builder
 * feeds a sine through one of the two encoders.
 */
#include "g711.h"

#include <cmath>

namespace camsim::video {

namespace {
// Segment (0..7) of a magnitude on the G.711 logarithmic scale, 8 when beyond the last.
int Segment(int magnitude, int firstEnd) {
    int end = firstEnd;
    for (int seg = 0; seg < 8; ++seg, end = end * 2 + 1)
        if (magnitude <= end) return seg;
    return 8;
}
}  // namespace

uint8_t EncodeALaw(int16_t sample) {
    int pcm = sample;
    int mask = 0xD5;
    if (pcm < 0) {
        mask = 0x55;
        // Maps -32768 to 32767 and -1 to 0.
        pcm = -pcm - 1;
    }
    pcm >>= 3;  // 13-bit magnitude
    int seg = Segment(pcm, 0x1F);
    int value;
    // Segments 0 and 1 share one step size, hence the same shift. Sample 1000 gives 125, segment
    // 2, value 0x2F, byte 0xFA.
    if (seg >= 8) value = 0x7F;
    else value = (seg << 4) | ((seg < 2 ? pcm >> 1 : pcm >> seg) & 0x0F);
    return uint8_t(value ^ mask);
}

uint8_t EncodeMuLaw(int16_t sample) {
    constexpr int kBias = 0x84, kClip = 32635;
    int pcm = sample;
    int sign = 0;
    if (pcm < 0) {
        pcm = -pcm;
        sign = 0x80;
    }
    if (pcm > kClip) pcm = kClip;
    // Clip plus bias is 32767, so bit 14 is the highest possible; 1000 becomes 1132, exponent 3,
    // mantissa 1, byte 0xCE.
    pcm += kBias;
    int exponent = 7;
    for (int bit = 0x4000; !(pcm & bit) && exponent > 0; bit >>= 1) --exponent;
    int mantissa = (pcm >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | (exponent << 4) | mantissa));
}

std::vector<uint8_t> ToneSecond(velmora::media::AudioCodec codec, int hz, int amplitude) {
    std::vector<uint8_t> out(kAudioRate);
    for (int i = 0; i < kAudioRate; ++i) {
        // Whole hz means whole cycles, so the buffer repeats seamlessly; amplitude must fit
        // int16_t.
        auto s = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / double(kAudioRate))));
        out[size_t(i)] = codec == velmora::media::AudioCodec::G711MuLaw ? EncodeMuLaw(s) : EncodeALaw(s);
    }
    return out;
}

}  // namespace camsim::video
