#include "video_decoder.h"

#include <algorithm>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace velmora::player {

void FrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }

bool IsKeyAccessUnit(media::VideoCodec codec, const uint8_t* data, size_t len) {
    // Walk the start codes; a key unit carries an IDR slice (H.264) or an IRAP picture (H.265).
    for (size_t i = 0; i + 3 < len; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        uint8_t b = data[i + 3];
        if (codec == media::VideoCodec::H264) {
            int type = b & 0x1f;
            if (type == 5) return true;
            if (type == 1) return false;  // a non-IDR slice came first
        } else if (codec == media::VideoCodec::H265) {
            int type = (b >> 1) & 0x3f;
            if (type >= 16 && type <= 21) return true;
            if (type < 16) return false;
        }
        i += 2;
    }
    return false;
}

namespace {
AVPixelFormat PickVaapi(AVCodecContext*, const AVPixelFormat* formats) {
    for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AV_PIX_FMT_VAAPI) return *p;
    // The device cannot take this stream: libavcodec falls back to its software format.
    for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*p);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *p;
    }
    return AV_PIX_FMT_NONE;
}
}  // namespace

bool VideoDecoder::open(const media::VideoInfo& info, bool hardware) {
    info_ = info;
    if (info.codec != media::VideoCodec::H264 && info.codec != media::VideoCodec::H265) return false;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return false;
    return openCodec(hardware);
}

bool VideoDecoder::openCodec(bool hardware) {
    const AVCodec* codec =
        avcodec_find_decoder(info_.codec == media::VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!codec) return false;
    ctx_ = avcodec_alloc_context3(codec);
    if (!ctx_) return false;
    // Slice threads only: frame threads would hold back one picture per thread.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ctx_->thread_type = FF_THREAD_SLICE;
    ctx_->thread_count = int(std::min(cores, 4u));
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // A damaged frame must fail instead of being concealed, so it can be skipped.
    ctx_->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
    if (hardware &&
        av_hwdevice_ctx_create(&hwDevice_, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) == 0) {
        ctx_->hw_device_ctx = av_buffer_ref(hwDevice_);
        ctx_->get_format = PickVaapi;
    }
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        closeCodec();
        if (!hardware) return false;
        return openCodec(false);  // no usable device: software, silently
    }
    waitKey_ = true;
    return true;
}

void VideoDecoder::closeCodec() {
    avcodec_free_context(&ctx_);
    av_buffer_unref(&hwDevice_);
}

VideoDecoder::~VideoDecoder() {
    closeCodec();
    av_packet_free(&packet_);
    av_frame_free(&frame_);
}

VideoDecoder::Result VideoDecoder::decode(const uint8_t* data, size_t len, FramePtr& out) {
    // The bitstream, not the sender's frame type, decides: a damaged unit may claim anything.
    bool key = IsKeyAccessUnit(info_.codec, data, len);
    if (pendingHardware_ >= 0 && key) {
        bool hw = pendingHardware_ == 1;
        pendingHardware_ = -1;
        closeCodec();
        if (!openCodec(hw)) return Result::Corrupt;
    }
    if (!ctx_) return Result::Corrupt;
    if (waitKey_ && !key) return Result::WaitKey;

    // libavcodec reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the end.
    if (av_new_packet(packet_, int(len)) < 0) return Result::Corrupt;
    std::memcpy(packet_->data, data, len);
    if (key) packet_->flags |= AV_PKT_FLAG_KEY;
    int rc = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    if (rc < 0) {
        avcodec_flush_buffers(ctx_);
        waitKey_ = true;
        return Result::Corrupt;
    }
    Result result = Result::NoPicture;
    for (;;) {
        rc = avcodec_receive_frame(ctx_, frame_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0 || frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
            av_frame_unref(frame_);
            avcodec_flush_buffers(ctx_);
            waitKey_ = true;
            out.reset();
            return Result::Corrupt;
        }
        waitKey_ = false;
        AVFrame* pic = av_frame_alloc();
        if (!pic) {
            av_frame_unref(frame_);
            return Result::Corrupt;
        }
        av_frame_move_ref(pic, frame_);
        out.reset(pic);  // with low delay there is one picture per unit; keep the newest
        result = Result::Picture;
    }
    if (result == Result::NoPicture && key) waitKey_ = false;
    return result;
}

}  // namespace velmora::player
