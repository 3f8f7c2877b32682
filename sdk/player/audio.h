#pragma once
// Audio of a player: G.711 decoding through libavcodec, and the one sound output of the
// library, which only the player switched on with SetAudioOn feeds.
#include <atomic>
#include <cstdint>
#include <vector>

#include "velmora/wire/media.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace velmora::player {

class AudioDecoder {
public:
    bool open(const media::AudioInfo& info);
    ~AudioDecoder();
    // Appends the decoded samples (signed 16-bit, interleaved); false when the frame is bad.
    bool decode(const uint8_t* data, size_t len, std::vector<int16_t>& pcm);
    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }

private:
    AVCodecContext* ctx_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int rate_ = 8000;
    int channels_ = 1;
};

// Plays through Qt Multimedia when the program runs a Qt application and the system has an
// audio output device; otherwise samples are dropped without an error.
class AudioOutput {
public:
    static AudioOutput& instance();
    void setActivePlayer(int player);  // 0: silence
    int activePlayer() const { return active_.load(); }
    void play(int player, std::vector<int16_t> pcm, int rate, int channels);
    uint64_t droppedSamples() const { return dropped_.load(); }

private:
    std::atomic<int> active_{0};
    std::atomic<int64_t> queuedBytes_{0};
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace velmora::player
