/*
 * Parks the newest decoded picture and gets it to the sink, either converted by the thread in
 * run() or announced so that the sink's owner converts it with convertNewest(). Each decode runs
 * between decodeStarting() and decodeFinished(), with offer() inside, and the epoch counted there
 * later tells whether a picture may have been written into. stateMutex_ guards the parked picture,
 * the demand and the epochs, while deliverMutex_ is held from taking a picture until the sink
 * returns.
 */
#include "presenter.h"

#include <chrono>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace velmora::player {

// thread_ is the last member declared, so the mutexes and state run() uses exist before it starts.
Presenter::Presenter(int player, KV_PLAYER_FRAME_SINK sink, void* user)
    : player_(player), sink_(sink), user_(user), thread_([this] { run(); }) {}

Presenter::~Presenter() { shutdown(); }

void Presenter::shutdown() {
    {
        std::unique_lock lock(stateMutex_);
        waitForPaint(lock);
        stop_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable() && !onPresenterThread()) thread_.join();
}

void Presenter::waitForPaint(std::unique_lock<std::mutex>& state) {
    wake_.wait(state, [this] { return !painting_; });
}

void Presenter::decodeStarting() {
    std::unique_lock lock(stateMutex_);
    waitForPaint(lock);
    ++decodeEpoch_;
    decoding_ = true;
}

void Presenter::decodeFinished(bool failed) {
    {
        std::lock_guard lock(stateMutex_);
        decoding_ = false;
        // When decode 8 fails, pictures of decode 7 and earlier count as damaged, but one offered
        // in decode 8 itself does not.
        if (failed) damagedUpTo_ = decodeEpoch_ - 1;
    }
    wake_.notify_all();
}

// For a picture of decode 7 this waits only while decode 8 runs; once 9 has begun, the outcome of
// 8 is already recorded. The wait releases the mutex, so callers must check other state
// afterwards.
bool Presenter::stillIntact(std::unique_lock<std::mutex>& state, uint64_t epoch) {
    // Our reads of the picture are done; a decode that starts from here on cannot matter.
    wake_.wait(state, [&] { return stop_ || !decoding_ || decodeEpoch_ != epoch + 1; });
    return damagedUpTo_ < epoch;
}

void Presenter::offer(FramePtr picture, int64_t timestampUs, uint32_t sequence, bool hardware) {
    bool tell = false, wakeThread = false;
    {
        std::unique_lock lock(stateMutex_);
        waitForPaint(lock);
        if (stop_) return;
        pending_ = std::move(picture);
        pendingEpoch_ = decodeEpoch_;
        pendingTimestamp_ = timestampUs;
        pendingHardware_ = hardware;
        pendingSequence_ = sequence;
        ++counts_.offered;
        pendingAnnounced_ = false;
        tell = takeWantInPaint();
        wakeThread = delivery_ != Delivery::InPaint;
    }
    // The sink is called without stateMutex_, so it may call want() from inside without locking
    // the mutex twice.
    if (tell) announce(timestampUs, sequence, hardware);
    else if (wakeThread) wake_.notify_one();
}

void Presenter::announce(int64_t timestampUs, uint32_t sequence, bool hardware) {
    if (!sink_) return;
    KV_PLAYER_IMAGE image{};
    image.timestamp = timestampUs;
    image.sequence = sequence;
    image.fullFill = fullFill_;
    image.hardware = hardware ? 1 : 0;
    sink_(player_, &image, user_);
}

Presenter::Converted Presenter::convertNewest(uint8_t* out, int stride, int width, int height,
                                              KV_PLAYER_IMAGE& about) {
    AVFrame* picture;
    {
        std::unique_lock lock(stateMutex_);
        // One decode at most: a paint waits no longer than that, and then not at all.
        if (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_ || !decoding_; })) {
            wanted_ = true;
            return Converted::Busy;
        }
        if (stop_ || !pending_ || damagedUpTo_ >= pendingEpoch_) return Converted::NoPicture;
        // decodeStarting(), offer(), discard() and shutdown() wait on this flag, so it must be
        // cleared after a failed conversion too, or they would block for good.
        painting_ = true;
        picture = pending_.get();
        about.timestamp = pendingTimestamp_;
        about.sequence = pendingSequence_;
        about.hardware = pendingHardware_ ? 1 : 0;
        about.fullFill = fullFill_;
    }
    // No decode runs and the picture stays pending until painting_ is cleared.
    const bool converted = paintConverter_.convert(picture, out, stride, width, height);
    {
        std::lock_guard lock(stateMutex_);
        painting_ = false;
        ++counts_.converted;
        if (converted) ++counts_.delivered;
    }
    wake_.notify_all();
    if (!converted) return Converted::NoPicture;
    about.width = width;
    about.height = height;
    about.stride = stride;
    about.data = out;
    return Converted::Done;
}

void Presenter::discard() {
    {
        std::unique_lock lock(stateMutex_);
        waitForPaint(lock);
        pending_.reset();
        ++generation_;
    }
    // The new generation_ makes run() drop a picture it is still converting, and this lock waits
    // out a sink call already past that check. The presenter thread holds the mutex during the
    // sink call and would deadlock here. Do not call this from the decoding thread during a
    // decode, since run() can hold the mutex while it waits for that decode to end.
    if (!onPresenterThread()) std::lock_guard wait(deliverMutex_);
}

Presenter::Counts Presenter::counts() {
    std::lock_guard lock(stateMutex_);
    return counts_;
}

void Presenter::setDelivery(Delivery delivery) {
    {
        std::lock_guard lock(stateMutex_);
        delivery_ = delivery;
        wanted_ = false;
    }
    wake_.notify_one();
}

// Once a want() has announced a picture, a second want() stays open until the next offer(),
// because pendingAnnounced_ blocks a repeat. Several wants before an offer merge into one.
bool Presenter::takeWantInPaint() {
    if (delivery_ != Delivery::InPaint || !wanted_ || !pending_ || pendingAnnounced_ || damagedUpTo_ >= pendingEpoch_)
        return false;
    wanted_ = false;
    pendingAnnounced_ = true;
    return true;
}

void Presenter::want() {
    bool wakeThread, tell;
    int64_t timestamp;
    uint32_t sequence;
    bool hardware;
    {
        std::lock_guard lock(stateMutex_);
        wanted_ = true;
        wakeThread = delivery_ == Delivery::OnDemand;
        // In paint a picture not announced yet answers at once, else the next offer does.
        tell = takeWantInPaint();
        timestamp = pendingTimestamp_;
        sequence = pendingSequence_;
        hardware = pendingHardware_;
    }
    if (wakeThread) wake_.notify_one();
    if (tell) announce(timestamp, sequence, hardware);
}

bool Converter::convert(AVFrame* picture, uint8_t* out, int stride, int width, int height) {
    AVFrame* src = picture;
    if (picture->format == AV_PIX_FMT_VAAPI) {
        if (!transferred_) transferred_.reset(av_frame_alloc());
        if (!transferred_) return false;
        // Dropping the old buffers lets the transfer allocate ones that fit this surface, whose
        // size may differ from the last.
        av_frame_unref(transferred_.get());
        if (av_hwframe_transfer_data(transferred_.get(), picture, 0) < 0) return false;
        src = transferred_.get();
    }
    if (width <= 0 || height <= 0) {
        width = src->width;
        height = src->height;
    }
    return scaler_.convert(*src, out, stride, width, height);
}

bool Presenter::convert(AVFrame* picture) {
    const uint64_t size = outputSize_.load();
    int outW = int(size >> 32), outH = int(size & 0xffffffffu);
    if (outW <= 0 || outH <= 0) {
        outW = picture->width;
        outH = picture->height;
    }
    Output& out = outputs_[next_];
    if (out.width != outW || out.height != outH) {
        out.width = outW;
        out.height = outH;
        // Rows take 4 bytes a pixel, rounded up to a multiple of 64: a width of 1270 gives 5080
        // bytes and a stride of 5120.
        out.stride = (outW * 4 + 63) & ~63;
        out.rgb.assign(size_t(out.stride) * size_t(outH) + 64, 0);
    }
    return converter_.convert(picture, out.rgb.data(), out.stride, outW, outH);
}

void Presenter::run() {
    for (;;) {
        {
            std::unique_lock lock(stateMutex_);
            wake_.wait(lock, [this] { return stop_ || (pending_ && threadDelivers()); });
            if (stop_) return;
        }
        // Lock order is deliverMutex_ before stateMutex_, so the wait above gives up its lock
        // first. The picture may go in that gap, hence the second check.
        std::lock_guard deliver(deliverMutex_);
        FramePtr picture;
        int64_t timestamp;
        bool hardware;
        uint64_t generation;
        uint64_t epoch;
        uint32_t sequence;
        {
            std::lock_guard lock(stateMutex_);
            if (!pending_ || !threadDelivers()) continue;  // discarded or no longer wanted
            // Taking ownership empties the slot, so offer() can park a newer picture during the
            // conversion, and a want() arriving meanwhile counts for that one.
            picture = std::move(pending_);
            wanted_ = false;
            timestamp = pendingTimestamp_;
            hardware = pendingHardware_;
            generation = generation_;
            epoch = pendingEpoch_;
            sequence = pendingSequence_;
        }
        if (!sink_) continue;
        const bool converted = convert(picture.get());
        KV_PLAYER_IMAGE image{};
        {
            std::unique_lock lock(stateMutex_);
            ++counts_.converted;
            // generation_ and stop_ are tested after stillIntact() because either can change while
            // it waits with the mutex released.
            if (!converted || !stillIntact(lock, epoch) || generation != generation_ || stop_) {
                // A picture that is not shown leaves the demand open for the next one.
                if (delivery_ == Delivery::OnDemand) wanted_ = true;
                continue;
            }
            ++counts_.delivered;
        }
        const Output& out = outputs_[next_];
        // Flipped only for a picture that is shown, so a rejected one has its buffer reused and
        // the last picture handed over is left alone.
        next_ ^= 1;
        image.width = out.width;
        image.height = out.height;
        image.stride = out.stride;
        image.data = out.rgb.data();
        image.timestamp = timestamp;
        image.sequence = sequence;
        image.fullFill = fullFill_;
        image.hardware = hardware ? 1 : 0;
        sink_(player_, &image, user_);
    }
}

}  // namespace velmora::player
