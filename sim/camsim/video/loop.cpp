/*
 * Turns a synthetic picture into a short H.264 or H.265 clip held in memory, and keeps finished
 * clips for reuse. A request enters through the cache, which builds a text key from the picture
 * and encoding settings and lets the first caller for that key run the encoder while others wait.
 * The encoder loop draws a picture, sends it, and drains the packets at once, so frames are stored
 * in time order. Failure is reported as a null loop rather than an exception. The cache's mutex
 * covers the map and the counter, not the encoding itself.
 */
#include "loop.h"

#include <algorithm>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace camsim::video {

using velmora::media::VideoCodec;

velmora::media::VideoInfo VideoLoop::info() const {
    velmora::media::VideoInfo v;
    v.codec = spec.codec;
    v.width = uint16_t(picture.width);
    v.height = uint16_t(picture.height);
    v.fps = uint16_t(spec.fps);
    v.keyInterval = uint16_t(spec.keyInterval);
    // Whole seconds of material, at least 1 so that an empty or very short loop cannot divide by
    // zero. For example, 100 frames at 25 fps give 4 seconds, and 500000 bytes then come to 500000
    // * 8 / 1000 / 4 = 1000 kbps.
    size_t seconds = frames.empty() ? 1 : std::max<size_t>(1, frames.size() / size_t(spec.fps));
    v.kbps = uint32_t(bytes() * 8 / 1000 / seconds);
    return v;
}

size_t VideoLoop::bytes() const {
    size_t n = 0;
    for (const auto& f : frames) n += f.data.size();
    return n;
}

namespace {

// The libavcodec and libavutil free functions take the address of a pointer and null it. The
// deleters pass the address of their own parameter, so only that copy is nulled.
struct CodecCtxFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Returns false so that a caller can report the reason and leave in one statement; a null error
// pointer just discards the text.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Moves the packets that are ready from the encoder into the loop. EAGAIN means it wants another
// picture first and EAGAIN or EOF both count as success; other negative codes are failures.
bool Drain(AVCodecContext* ctx, AVPacket* pkt, VideoLoop& loop, std::string* error) {
    for (;;) {
        int rc = avcodec_receive_packet(ctx, pkt);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return Fail(error, "encoder failed");
        size_t index = loop.frames.size();
        EncodedFrame f;
        f.data.assign(pkt->data, pkt->data + pkt->size);
        f.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        // The time comes from the frame's position, which works because without B-frames packets
        // leave in input order. Frame 30 at 25 fps gets 30 * 1000 / 25 = 1200 ms, the same time
        // EncodeLoop drew into that picture.
        f.timeMs = int64_t(index) * 1000 / loop.spec.fps;
        loop.frames.push_back(std::move(f));
        av_packet_unref(pkt);
    }
}

}  // namespace

std::shared_ptr<const VideoLoop> EncodeLoop(const PictureSpec& picture, const LoopSpec& spec,
                                            std::string* error) {
    // Width and height must be even because the chroma planes are half size in both directions.
    // The frame rate and key interval are used as divisors below, so zero has to be refused here.
    if (picture.width < 16 || picture.height < 16 || picture.width % 2 || picture.height % 2 ||
        spec.fps < 1 || spec.keyInterval < 1 || spec.seconds < 1) {
        Fail(error, "bad loop size");
        return nullptr;
    }
    // The encoders' statistics are noise in a simulator's output.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    const bool hevc = spec.codec == VideoCodec::H265;
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!codec) {
        Fail(error, hevc ? "libx265 missing" : "libx264 missing");
        return nullptr;
    }
    std::unique_ptr<AVCodecContext, CodecCtxFree> ctx(avcodec_alloc_context3(codec));
    ctx->width = picture.width;
    ctx->height = picture.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame, so the plain frame index can serve as the presentation timestamp.
    ctx->time_base = AVRational{1, spec.fps};
    ctx->framerate = AVRational{spec.fps, 1};
    // Equal maximum and minimum distances pin the key frames to a fixed grid.
    ctx->gop_size = spec.keyInterval;
    ctx->keyint_min = spec.keyInterval;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;  // loops are encoded once; one thread keeps camsim light and output stable
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set_double(ctx->priv_data, "crf", spec.crf, 0);
    // With scene cuts off no extra key frames appear, and closed groups keep frames from referring
    // across a key frame, so decoding can start at one. x265 has to be told to repeat its headers;
    // libx264 does so unless global headers are requested.
    if (hevc) {
        std::string params = "keyint=" + std::to_string(spec.keyInterval) +
                             ":min-keyint=" + std::to_string(spec.keyInterval) +
                             ":scenecut=0:bframes=0:repeat-headers=1:open-gop=0:log-level=none";
        av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
    } else {
        av_opt_set(ctx->priv_data, "x264-params", "scenecut=0:open-gop=0", 0);
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        Fail(error, "cannot open the encoder");
        return nullptr;
    }
    auto loop = std::make_shared<VideoLoop>();
    loop->picture = picture;
    loop->spec = spec;
    int total = spec.fps * spec.seconds;
    // Rounds up to whole key intervals, so the jump from the last frame to the first keeps the key
    // frame spacing. With 100 frames and an interval of 30, (100 + 29) / 30 * 30 gives 120.
    total = (total + spec.keyInterval - 1) / spec.keyInterval * spec.keyInterval;
    loop->frames.reserve(size_t(total));

    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = picture.width;
    frame->height = picture.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        Fail(error, "out of memory");
        return nullptr;
    }
    for (int i = 0; i < total; ++i) {
        // The encoder may still hold a reference to the buffer of the previous picture; this gives
        // the frame its own buffer before it is drawn over.
        if (av_frame_make_writable(frame.get()) < 0) return nullptr;
        int64_t t = int64_t(i) * 1000 / spec.fps;
        RenderPicture(picture, t, Plane{frame->data[0], frame->linesize[0], picture.width, picture.height},
                      Plane{frame->data[1], frame->linesize[1], picture.width / 2, picture.height / 2},
                      Plane{frame->data[2], frame->linesize[2], picture.width / 2, picture.height / 2});
        frame->pts = i;
        // Key frames exactly every keyInterval frames, so replay can jump to any of them.
        frame->pict_type = i % spec.keyInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        // Draining after each picture keeps the encoder ready for input; a full encoder would
        // refuse the next one with EAGAIN, which counts as failure here.
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || !Drain(ctx.get(), pkt.get(), *loop, error))
            return nullptr;
    }
    // A null frame ends the input, so the encoder releases what it still holds and Drain runs to
    // EOF.
    if (avcodec_send_frame(ctx.get(), nullptr) < 0 || !Drain(ctx.get(), pkt.get(), *loop, error)) return nullptr;
    if (int(loop->frames.size()) != total || !loop->frames[0].key) {
        Fail(error, "encoder did not give one frame per picture");
        return nullptr;
    }
    return loop;
}

LoopCache& LoopCache::shared() {
    static LoopCache cache;
    return cache;
}

// The key contains each picture and loop setting, as a change in one of them changes the encoded
// bytes. A failed encode is remembered as well: its slot keeps the null loop, and later calls
// return it until clear() drops the slot.
std::shared_ptr<const VideoLoop> LoopCache::get(const PictureSpec& picture, const LoopSpec& spec) {
    std::string key = picture.serial + '\n' + std::to_string(picture.channel) + 'x' +
                      std::to_string(picture.width) + 'x' + std::to_string(picture.height) + '/' +
                      std::to_string(int(spec.codec)) + '/' + std::to_string(spec.fps) + '/' +
                      std::to_string(spec.seconds) + '/' + std::to_string(spec.keyInterval) + '/' +
                      std::to_string(spec.crf);
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        auto& s = slots_[key];
        if (!s) s = std::make_shared<Slot>();
        // This copy keeps the slot alive if clear() empties the map while the encode is running.
        slot = s;
    }
    // Runs without mutex_ held, so requests for other loops are not held up and the lock inside
    // the lambda cannot deadlock. Callers with the same key block here until the first one is
    // done, after which the slot's loop can be read without a lock.
    std::call_once(slot->once, [&] {
        slot->loop = EncodeLoop(picture, spec);
        std::lock_guard lock(mutex_);
        ++encodes_;
    });
    return slot->loop;
}

// Counts encode attempts since the last clear(), failed ones included; cache hits add nothing.
int LoopCache::encodes() const {
    std::lock_guard lock(mutex_);
    return encodes_;
}

// Loops already handed out live on through their shared pointers; only later requests encode
// again.
void LoopCache::clear() {
    std::lock_guard lock(mutex_);
    slots_.clear();
    encodes_ = 0;
}

}  // namespace camsim::video
