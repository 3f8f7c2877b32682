#pragma once
// Hands decoded pictures from the stream thread to the frame sink. The stream thread only
// parks its newest picture here; a thread of our own converts it to RGB and calls the sink, so
// a sink that paints slowly costs dropped pictures, never a stalled stream.
//
// On demand, a picture is converted only when the sink's owner has asked for one (it paints at
// most that often, and asks for nothing while hidden); the pictures in between are dropped
// before any conversion. Pictures are converted into two buffers in turn, so the one last
// handed over stays intact while the next is written.
//
// The decoder shares its pictures with its reference list and, given a damaged unit, may
// write into the picture it handed over last (the damage taken for more of that picture). So
// the stream thread brackets every decode, and a picture whose conversion overlapped the next
// decode is handed over only once that decode has succeeded.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "kv_player.h"
#include "picture_scaler.h"
#include "video_decoder.h"

namespace velmora::player {

class Presenter {
public:
    Presenter(int player, KV_PLAYER_FRAME_SINK sink, void* user);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Around every decode: a picture offered is the one of the decode running then.
    void decodeStarting();
    void decodeFinished(bool failed);

    // Replaces any picture still waiting (latest wins).
    void offer(FramePtr picture, int64_t timestampUs, uint32_t sequence, bool hardware);

    // Drops the waiting picture; when it returns no sink call for an earlier picture runs or
    // will run (except the one this call is made from, when a sink calls it).
    void discard();

    // Stops the thread; no sink call runs after it returns. Not from the sink itself.
    void shutdown();

    void setFullFill(int status) { fullFill_ = status; }
    // 0 x 0: the picture's own size.
    void setOutputSize(int width, int height) {
        outputSize_.store((uint64_t(uint32_t(width)) << 32) | uint32_t(height));
    }
    // On demand: convert only after want(); each want() lets one picture through.
    void setOnDemand(bool on);
    void want();
    bool onPresenterThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    struct Counts {
        uint64_t offered = 0;
        uint64_t delivered = 0;
        uint64_t converted = 0;
    };
    Counts counts();

private:
    void run();
    // Converts into outputs_[next_]; false when it could not.
    bool convert(AVFrame* picture);
    // After converting the picture of decode `epoch`: false when the next decode, which ran
    // meanwhile, failed and may have written into it. Waits for that decode if it still runs.
    bool stillIntact(std::unique_lock<std::mutex>& state, uint64_t epoch);

    const int player_;
    const KV_PLAYER_FRAME_SINK sink_;
    void* const user_;

    std::mutex stateMutex_;
    std::condition_variable wake_;
    FramePtr pending_;
    int64_t pendingTimestamp_ = 0;
    bool pendingHardware_ = false;
    uint32_t pendingSequence_ = 0;
    uint64_t pendingEpoch_ = 0;
    uint64_t decodeEpoch_ = 0;   // decodes started
    bool decoding_ = false;
    uint64_t damagedUpTo_ = 0;   // pictures of this decode and earlier may be damaged
    uint64_t generation_ = 0;
    bool stop_ = false;
    bool onDemand_ = false;
    bool wanted_ = false;
    Counts counts_;

    std::mutex deliverMutex_;  // held while a picture is converted and handed to the sink
    PictureScaler scaler_;
    FramePtr transferred_;  // a hardware picture's copy in memory
    struct Output {
        std::vector<uint8_t> rgb;
        int width = 0, height = 0, stride = 0;
    };
    Output outputs_[2];
    int next_ = 0;  // the buffer the next picture goes into
    std::atomic<uint64_t> outputSize_{0};
    volatile int fullFill_ = 0;

    std::thread thread_;
};

}  // namespace velmora::player
