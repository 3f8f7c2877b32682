#include "presenter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace velmora::player {

Presenter::Presenter(int player, KV_PLAYER_FRAME_SINK sink, void* user)
    : player_(player), sink_(sink), user_(user), thread_([this] { run(); }) {}

Presenter::~Presenter() { shutdown(); }

void Presenter::shutdown() {
    {
        std::lock_guard lock(stateMutex_);
        stop_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable() && !onPresenterThread()) thread_.join();
}

void Presenter::decodeStarting() {
    std::lock_guard lock(stateMutex_);
    ++decodeEpoch_;
    decoding_ = true;
}

void Presenter::decodeFinished(bool failed) {
    {
        std::lock_guard lock(stateMutex_);
        decoding_ = false;
        if (failed) damagedUpTo_ = decodeEpoch_ - 1;
    }
    wake_.notify_all();
}

bool Presenter::stillIntact(std::unique_lock<std::mutex>& state, uint64_t epoch) {
    // Our reads of the picture are done; a decode that starts from here on cannot matter.
    wake_.wait(state, [&] { return stop_ || !decoding_ || decodeEpoch_ != epoch + 1; });
    return damagedUpTo_ < epoch;
}

void Presenter::offer(FramePtr picture, int64_t timestampUs, uint32_t sequence, bool hardware) {
    {
        std::lock_guard lock(stateMutex_);
        if (stop_) return;
        pending_ = std::move(picture);
        pendingEpoch_ = decodeEpoch_;
        pendingTimestamp_ = timestampUs;
        pendingHardware_ = hardware;
        pendingSequence_ = sequence;
        ++counts_.offered;
    }
    wake_.notify_one();
}

void Presenter::discard() {
    {
        std::lock_guard lock(stateMutex_);
        pending_.reset();
        ++generation_;
    }
    if (!onPresenterThread()) std::lock_guard wait(deliverMutex_);
}

Presenter::Counts Presenter::counts() {
    std::lock_guard lock(stateMutex_);
    return counts_;
}

void Presenter::setOnDemand(bool on) {
    {
        std::lock_guard lock(stateMutex_);
        onDemand_ = on;
        wanted_ = false;
    }
    wake_.notify_one();
}

void Presenter::want() {
    {
        std::lock_guard lock(stateMutex_);
        wanted_ = true;
    }
    wake_.notify_one();
}

bool Presenter::convert(AVFrame* picture) {
    AVFrame* src = picture;
    if (picture->format == AV_PIX_FMT_VAAPI) {
        if (!transferred_) transferred_.reset(av_frame_alloc());
        if (!transferred_) return false;
        av_frame_unref(transferred_.get());
        if (av_hwframe_transfer_data(transferred_.get(), picture, 0) < 0) return false;
        src = transferred_.get();
    }
    const uint64_t size = outputSize_.load();
    int outW = int(size >> 32), outH = int(size & 0xffffffffu);
    if (outW <= 0 || outH <= 0) {
        outW = src->width;
        outH = src->height;
    }
    Output& out = outputs_[next_];
    if (out.width != outW || out.height != outH) {
        out.width = outW;
        out.height = outH;
        out.stride = (outW * 4 + 63) & ~63;
        out.rgb.assign(size_t(out.stride) * size_t(outH) + 64, 0);
    }
    return scaler_.convert(*src, out.rgb.data(), out.stride, outW, outH);
}

void Presenter::run() {
    for (;;) {
        {
            std::unique_lock lock(stateMutex_);
            wake_.wait(lock, [this] { return stop_ || (pending_ && (!onDemand_ || wanted_)); });
            if (stop_) return;
        }
        std::lock_guard deliver(deliverMutex_);
        FramePtr picture;
        int64_t timestamp;
        bool hardware;
        uint64_t generation;
        uint64_t epoch;
        uint32_t sequence;
        {
            std::lock_guard lock(stateMutex_);
            if (!pending_ || (onDemand_ && !wanted_)) continue;  // discarded or no longer wanted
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
            if (!converted || !stillIntact(lock, epoch) || generation != generation_ || stop_) {
                // A picture that is not shown leaves the demand open for the next one.
                if (onDemand_) wanted_ = true;
                continue;
            }
            ++counts_.delivered;
        }
        const Output& out = outputs_[next_];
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
