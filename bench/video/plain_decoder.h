/*
 * Decodes H.264 access units one at a time with libavcodec and counts the pictures that come out.
 * run passes a loop's frames in order to decodeOne, which sends one packet, takes out each
 * finished picture and, on request, hands it to toRgb before releasing it. Packet, frame, scaler
 * and pixel buffer are reused between calls, so one object serves one stream, from one thread at a
 * time.
 */
#pragma once
// The yardstick of the video benches: plain libavcodec with the decoder settings the player
// uses, optionally converting each picture to RGB at its own size with libswscale.
#include <algorithm>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "loop.h"

namespace videobench {

class PlainDecoder {
public:
    PlainDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx_ = avcodec_alloc_context3(codec);
        // Slice threads share the work inside one picture; frame threads would hold pictures back
        // by some packets.
        ctx_->thread_type = FF_THREAD_SLICE;
        ctx_->thread_count = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
        ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx_, codec, nullptr);
    }
    ~PlainDecoder() {
        sws_freeContext(sws_);
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&ctx_);
    }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    // One access unit, each picture it gives converted when `convert`: the number of pictures.
    int decodeOne(const camsim::video::EncodedFrame& f, bool convert = false) {
        int pictures = 0;
        av_new_packet(pkt_, int(f.data.size()));
        std::copy(f.data.begin(), f.data.end(), pkt_->data);
        avcodec_send_packet(ctx_, pkt_);
        av_packet_unref(pkt_);
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            if (convert) toRgb();
            ++pictures;
            av_frame_unref(frame_);
        }
        return pictures;
    }
    int run(const camsim::video::VideoLoop& loop, bool convert) {
        int pictures = 0;
        for (const auto& f : loop.frames) pictures += decodeOne(f, convert);
        return pictures;
    }

private:
    void toRgb() {
        // Built from the first picture and then kept, so the pictures given to one decoder must
        // share size and pixel format.
        if (!sws_)
            sws_ = sws_getContext(frame_->width, frame_->height, AVPixelFormat(frame_->format), frame_->width,
                                  frame_->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        // Rounds the row up to a multiple of 64 bytes: 1366 pixels need 5464 bytes and get a
        // stride of 5504.
        const int stride = (frame_->width * 4 + 63) & ~63;
        rgb_.resize(size_t(stride) * size_t(frame_->height));
        uint8_t* dst[4] = {rgb_.data()};
        int dstStride[4] = {stride};
        sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, dstStride);
    }

    AVCodecContext* ctx_ = nullptr;
    AVPacket* pkt_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
    SwsContext* sws_ = nullptr;
    std::vector<uint8_t> rgb_;
};

}  // namespace videobench
