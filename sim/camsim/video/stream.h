#pragma once
// One live stream of a camsim channel: it walks the channel's pre-encoded loop, jumps to the
// next key frame when the viewer asks for one, interleaves the optional test tone and applies
// the fault plan. It only decides what goes out; the session that owns the socket sends it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "g711.h"
#include "loop.h"
#include "velmora/wire/media.h"

namespace camsim::video {

struct FaultPlan {
    bool noVideo = false;      // header only; never a frame
    int corruptEvery = 0;      // every n-th video frame has part of its payload overwritten
    int truncateEvery = 0;     // every n-th video frame is cut to half its length
    int stallAfter = 0;        // after this many video frames the stream stops sending...
    int stallMs = 0;           // ...for this long (0 with stallAfter set: until stopped)
};

struct StreamConfig {
    int channel = 0;
    std::shared_ptr<const VideoLoop> loop;
    velmora::media::AudioCodec audio = velmora::media::AudioCodec::None;
    FaultPlan faults;
};

struct OutFrame {
    int kind = velmora::media::kKindVideo;  // kKindVideo or kKindAudio
    velmora::media::FrameType type = velmora::media::FrameType::Delta;
    uint32_t sequence = 0;
    int64_t dueMs = 0;                      // stream time at which it is due
    const uint8_t* data = nullptr;
    size_t size = 0;
};

class StreamSource {
public:
    explicit StreamSource(StreamConfig config);

    // The 848-byte media header that opens the stream.
    std::vector<uint8_t> header() const;

    // The next frame at stream time `nowMs` (ms since the stream started), if one is due.
    // The data stays valid until the next call.
    bool next(int64_t nowMs, OutFrame& out);

    // Milliseconds of stream time until the next frame is due (for the sender's sleep).
    int64_t msUntilNext(int64_t nowMs) const;

    // Thread-safe: the next video frame sent is a key frame.
    void requestKeyFrame() { keyRequested_ = true; }

    uint32_t videoSent() const { return videoSent_; }

private:
    bool stalled(int64_t nowMs) const;

    StreamConfig config_;
    std::vector<uint8_t> tone_;
    std::atomic<bool> keyRequested_{true};  // a viewer always starts on a key frame
    size_t cursor_ = 0;
    uint32_t videoSent_ = 0;
    uint32_t audioSent_ = 0;
    int64_t nextVideoMs_ = 0;
    int64_t nextAudioMs_ = 0;
    int64_t stallStartMs_ = -1;
    std::vector<uint8_t> scratch_;
};

}  // namespace camsim::video
