/*
 * Turns decoded pictures into plain records a test can check, and wraps loop frames in the byte
 * blocks the player's C interface takes. A test gets a loop from Loop, sets the player up with
 * SetupVideo and pushes frames through Decode. Pictures come back through Recorder::Sink, which is
 * handed the Recorder as its user pointer; each becomes a Seen in a mutex-guarded list, and
 * waitFor blocks until that list satisfies the test.
 */
#pragma once
// Shared by the video tests: a frame sink that reads the test picture's text back from every
// picture it gets, and helpers that feed a pre-encoded loop to a player.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kv_player.h"
#include "loop.h"
#include "picture.h"
#include "velmora/wire/media.h"

namespace videotest {

struct Seen {
    int player = 0;
    unsigned sequence = 0;
    long long timestamp = 0;
    int width = 0;
    int height = 0;
    uint32_t firstPixel = 0;
    uint32_t boxPixel = 0;  // inside the text box's margin: black in a whole picture
    camsim::video::PictureText text;
};

// Coordinates outside the picture read as black. The weights add up to 256, so the shift by 8
// keeps the result in 0..255: white gives 255 * 256 >> 8 = 255, pure green 255 * 150 >> 8 = 149.
inline int LumaAt(const KV_PLAYER_IMAGE* im, int x, int y) {
    if (x < 0 || y < 0 || x >= im->width || y >= im->height) return 0;
    // Stride counts bytes, so the row is found on the byte pointer; x is added after the cast, in
    // whole 32-bit pixels.
    const auto* px = reinterpret_cast<const uint32_t*>(im->data + size_t(y) * im->stride) + x;
    uint32_t v = *px;
    int r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    return (r * 77 + g * 150 + b * 29) >> 8;
}

// Players feeding a recorder must be gone before it is; its destructor releases them all.
class Recorder {
public:
    Recorder() = default;
    // The destructor body runs before the members are destroyed, so the mutex and list still exist
    // while the players are being released.
    ~Recorder() { KV_PLAYER_ReleaseAll(); }

    static void Sink(int player, const KV_PLAYER_IMAGE* image, void* user) {
        static_cast<Recorder*>(user)->take(player, image);
    }

    void take(int player, const KV_PLAYER_IMAGE* im) {
        // Called before the lock is taken, so a slow gate holds up the sink but not a test calling
        // seen() or waitFor().
        if (gate_) gate_();
        Seen s;
        s.player = player;
        s.sequence = im->sequence;
        s.timestamp = im->timestamp;
        s.width = im->width;
        s.height = im->height;
        s.firstPixel = *reinterpret_cast<const uint32_t*>(im->data);
        const camsim::video::TextLayout box = camsim::video::LayoutFor(im->width, im->height);
        // One scale step up and left of the text origin.
        s.boxPixel = *(reinterpret_cast<const uint32_t*>(im->data + size_t(box.y - box.scale) * size_t(im->stride)) +
                       (box.x - box.scale));
        s.text = camsim::video::ReadPictureText(im->width, im->height,
                                                [im](int x, int y) { return LumaAt(im, x, y); });
        // Locked only now, so reading the text does not block waiting tests.
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(s));
        changed_.notify_all();
    }

    std::vector<Seen> seen() {
        // Returns a copy, so later pictures do not change what the caller holds.
        std::lock_guard lock(mutex_);
        return seen_;
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    // Bounded wait for a condition on the pictures seen so far.
    bool waitFor(const std::function<bool(const std::vector<Seen>&)>& done, int ms = 20000) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting, so pictures already recorded count; on timeout
        // the result is its final value. It runs with the mutex held, so it must use its argument:
        // calling seen() or count() there would deadlock.
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(seen_); });
    }
    // Runs inside every sink call before the picture is recorded (to make the sink slow).
    std::function<void()> gate_;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

inline std::vector<uint8_t> InfoBlock(const camsim::video::EncodedFrame& f, uint64_t timestampUs) {
    std::vector<uint8_t> info(velmora::media::kFrameInfoSize);
    velmora::media::FrameInfo fi;
    fi.type = f.key ? velmora::media::FrameType::Key : velmora::media::FrameType::Delta;
    fi.timestampUs = timestampUs;
    velmora::media::WriteFrameInfo(info.data(), fi);
    return info;
}

inline int SetupVideo(int player, const camsim::video::VideoLoop& loop, int mode = 0) {
    std::vector<uint8_t> part(velmora::media::kVideoPartSize);
    velmora::media::WriteVideoPart(part.data(), loop.info());
    return KV_PLAYER_SetupDecoder(player, KV_PLAYER_VIDEO, part.data(), int(part.size()), mode);
}

inline int Decode(int player, const camsim::video::EncodedFrame& f, uint64_t timestampUs,
                  const uint8_t* data = nullptr, size_t size = 0) {
    auto info = InfoBlock(f, timestampUs);
    // Null data sends the frame's own bytes and ignores the size passed in. With other data, the
    // type and timestamp still come from f, so a test can pair altered bytes with a matching info
    // block.
    if (!data) {
        data = f.data.data();
        size = f.data.size();
    }
    return KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, data, int(size), info.data(),
                                 int(velmora::media::kDecoderInfoSize));
}

inline std::shared_ptr<const camsim::video::VideoLoop> Loop(const std::string& serial, int channel, int w,
                                                           int h, velmora::media::VideoCodec codec =
                                                                      velmora::media::VideoCodec::H264,
                                                           int seconds = 1, int keyInterval = 10) {
    camsim::video::LoopSpec spec;
    spec.codec = codec;
    spec.seconds = seconds;
    spec.keyInterval = keyInterval;
    return camsim::video::LoopCache::shared().get({serial, channel, w, h}, spec);
}

}  // namespace videotest
