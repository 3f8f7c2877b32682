#pragma once
// G.711 test tone for the optional audio of a camsim stream.
#include <cstdint>
#include <vector>

#include "velmora/wire/media.h"

namespace camsim::video {

uint8_t EncodeALaw(int16_t sample);
uint8_t EncodeMuLaw(int16_t sample);

// One second of a sine tone at 8 kHz, G.711 coded; 20 ms frames are 160-byte slices of it.
std::vector<uint8_t> ToneSecond(velmora::media::AudioCodec codec, int hz = 1000, int amplitude = 8000);

inline constexpr int kAudioRate = 8000;
inline constexpr int kAudioFrameBytes = 160;  // 20 ms

}  // namespace camsim::video
