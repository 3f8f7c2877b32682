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
// In paint, the sink's owner converts the newest picture itself, into the buffer it paints
// (convertNewest); the sink only tells it, on the stream thread, that a picture it asked for is
// there. No thread of ours and no buffer of ours is involved.
//
// The decoder shares its pictures with its reference list and, given a damaged unit, may
// write into the picture it handed over last (the damage taken for more of that picture). So
// the stream thread brackets every decode, and a picture whose conversion overlapped the next
// decode is handed over only once that decode has succeeded. A conversion in paint never
// overlaps a decode: it waits for a running one to end, and the next waits for it.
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

// Converts decoded pictures (hardware ones after copying them to memory) at a given size.
class Converter {
public:
    bool convert(AVFrame* picture, uint8_t* out, int stride, int width, int height);

private:
    PictureScaler scaler_;
    FramePtr transferred_;  // a hardware picture's copy in memory
};

class Presenter {
public:
    enum class Delivery {
        Every,     // every picture the thread gets to
        OnDemand,  // one picture per want(), converted by the thread
        InPaint,   // one announcement per want(); the owner converts with convertNewest()
    };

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
    // Forgets a want() not answered yet.
    void setDelivery(Delivery delivery);
    void want();

    enum class Converted { Done, NoPicture, Busy };
    // In paint: the newest intact picture, converted into `out` at width x height; `about` gets
    // its timestamp and sequence. Busy when a decode kept running for longer than a paint may
    // wait (the picture is then announced again once one is there).
    Converted convertNewest(uint8_t* out, int stride, int width, int height, KV_PLAYER_IMAGE& about);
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
    // Until a conversion in paint has done reading the newest picture.
    void waitForPaint(std::unique_lock<std::mutex>& state);
    void announce(int64_t timestampUs, uint32_t sequence, bool hardware);
    // In paint: whether a want() is answered by the pending picture now (state mutex held);
    // takes the want if so.
    bool takeWantInPaint();
    // Whether our thread converts the pending picture now (state mutex held).
    bool threadDelivers() const {
        return delivery_ == Delivery::Every || (delivery_ == Delivery::OnDemand && wanted_);
    }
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
    Delivery delivery_ = Delivery::Every;
    bool wanted_ = false;
    bool painting_ = false;  // a conversion in paint reads pending_
    bool pendingAnnounced_ = false;
    Counts counts_;

    std::mutex deliverMutex_;  // held while a picture is converted and handed to the sink
    Converter converter_;
    Converter paintConverter_;  // the owner's thread only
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
