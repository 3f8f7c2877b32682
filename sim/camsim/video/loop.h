#pragma once
// Pre-encoded video loops. A camera channel's test picture is encoded once (libx264 or
// libx265 through libavcodec, tuned for live streaming: no B-frames, zero latency, fixed key
// frame interval, headers repeated at every key frame) and then replayed by every stream of
// that channel, so many cameras cost a few short encodes instead of one encoder each.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velmora/wire/media.h"
#include "picture.h"

namespace camsim::video {

struct LoopSpec {
    velmora::media::VideoCodec codec = velmora::media::VideoCodec::H264;
    int fps = 25;
    int seconds = 4;
    int keyInterval = 25;  // frames; the loop length is rounded up to a multiple of it
    int crf = 28;
};

struct EncodedFrame {
    std::vector<uint8_t> data;  // one Annex B access unit
    bool key = false;
    int64_t timeMs = 0;         // the time shown by the picture's clock
};

struct VideoLoop {
    PictureSpec picture;
    LoopSpec spec;
    std::vector<EncodedFrame> frames;  // frames[0] is a key frame, so the loop wraps cleanly
    velmora::media::VideoInfo info() const;
    size_t bytes() const;
};

// Encodes a loop; nullptr (and a reason in *error) when the encoder is missing or fails.
std::shared_ptr<const VideoLoop> EncodeLoop(const PictureSpec& picture, const LoopSpec& spec,
                                            std::string* error = nullptr);

// Loops shared by all streams of the process. Concurrent requests for the same loop wait for a
// single encode.
class LoopCache {
public:
    static LoopCache& shared();
    std::shared_ptr<const VideoLoop> get(const PictureSpec& picture, const LoopSpec& spec);
    int encodes() const;
    void clear();

private:
    struct Slot {
        std::once_flag once;
        std::shared_ptr<const VideoLoop> loop;
    };
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Slot>> slots_;
    int encodes_ = 0;
};

}  // namespace camsim::video
