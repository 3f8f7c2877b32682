#include "presenter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace velmora::player {

Presenter::Presenter(int player, KV_PLAYER_FRAME_SINK sink, void* user)
    : player_(player), sink_(sink), user_(user), thread_([this] { run(); }) {}

Presenter::~Presenter() {
    shutdown();
    sws_freeContext(sws_);
}

void Presenter::shutdown() {
    {
        std::lock_guard lock(stateMutex_);
        stop_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable() && !onPresenterThread()) thread_.join();
}

void Presenter::offer(FramePtr picture, int64_t timestampUs, uint32_t sequence, bool hardware) {
    {
        std::lock_guard lock(stateMutex_);
        if (stop_) return;
        pending_ = std::move(picture);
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

bool Presenter::convert(AVFrame* picture) {
    AVFrame* src = picture;
    FramePtr transferred;
    if (picture->format == AV_PIX_FMT_VAAPI) {
        transferred.reset(av_frame_alloc());
        if (!transferred || av_hwframe_transfer_data(transferred.get(), picture, 0) < 0) return false;
        src = transferred.get();
    }
    const uint64_t size = outputSize_.load();
    int outW = int(size >> 32), outH = int(size & 0xffffffffu);
    if (outW <= 0 || outH <= 0) {
        outW = src->width;
        outH = src->height;
    }
    // A window at most half as tall as the picture: whole rows are skipped by reading the
    // planes with a multiple of their stride, so the scaler only ever touches the rows it shows.
    // Only for planar 4:2:0, where the chroma rows follow the luma rows by the same step.
    const bool planar420 = src->format == AV_PIX_FMT_YUV420P || src->format == AV_PIX_FMT_YUVJ420P;
    int step = planar420 ? src->height / outH : 1;
    if (step < 1) step = 1;
    int srcH = src->height / step;
    if (step > 1 && (srcH < 2 || (srcH & 1))) {
        step = 1;
        srcH = src->height;
    }
    if (!sws_ || swsWidth_ != src->width || swsHeight_ != srcH || swsFormat_ != src->format ||
        outWidth_ != outW || outHeight_ != outH) {
        sws_freeContext(sws_);
        // One step straight into the painted size, never a full-size RGB picture first. Point
        // sampling: a live preview shrunk for a window gains nothing visible from filtering,
        // which costs more than the decode saves (measured in bench/video/decode_bench).
        sws_ = sws_getContext(src->width, srcH, AVPixelFormat(src->format), outW, outH, AV_PIX_FMT_BGRA,
                              SWS_POINT, nullptr, nullptr, nullptr);
        if (!sws_) return false;
        swsWidth_ = src->width;
        swsHeight_ = srcH;
        swsFormat_ = src->format;
        outWidth_ = outW;
        outHeight_ = outH;
        stride_ = (outW * 4 + 63) & ~63;
        rgb_.assign(size_t(stride_) * outH + 64, 0);
    }
    const uint8_t* planes[4] = {src->data[0], src->data[1], src->data[2], src->data[3]};
    int strides[4] = {src->linesize[0], src->linesize[1], src->linesize[2], src->linesize[3]};
    if (step > 1)
        for (int i = 0; i < 3; ++i) strides[i] *= step;
    uint8_t* dst[4] = {rgb_.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride_, 0, 0, 0};
    return sws_scale(sws_, planes, strides, 0, srcH, dst, dstStride) == outHeight_;
}

void Presenter::run() {
    for (;;) {
        {
            std::unique_lock lock(stateMutex_);
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_) return;
        }
        std::lock_guard deliver(deliverMutex_);
        FramePtr picture;
        int64_t timestamp;
        bool hardware;
        uint64_t generation;
        uint32_t sequence;
        {
            std::lock_guard lock(stateMutex_);
            if (!pending_) continue;  // discarded in between
            picture = std::move(pending_);
            timestamp = pendingTimestamp_;
            hardware = pendingHardware_;
            generation = generation_;
            sequence = pendingSequence_;
        }
        if (!sink_ || !convert(picture.get())) continue;
        KV_PLAYER_IMAGE image{};
        {
            std::lock_guard lock(stateMutex_);
            if (generation != generation_ || stop_) continue;
            ++counts_.delivered;
        }
        image.width = outWidth_;
        image.height = outHeight_;
        image.stride = stride_;
        image.data = rgb_.data();
        image.timestamp = timestamp;
        image.sequence = sequence;
        image.fullFill = fullFill_;
        image.hardware = hardware ? 1 : 0;
        sink_(player_, &image, user_);
    }
}

}  // namespace velmora::player
