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

struct PlainDecoder {
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> rgb;
    PlainDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx = avcodec_alloc_context3(codec);
        ctx->thread_type = FF_THREAD_SLICE;
        ctx->thread_count = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx, codec, nullptr);
    }
    ~PlainDecoder() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    }
    // One access unit: the number of pictures it gave.
    int decodeOne(const camsim::video::EncodedFrame& f) {
        int pictures = 0;
        av_new_packet(pkt, int(f.data.size()));
        std::copy(f.data.begin(), f.data.end(), pkt->data);
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ++pictures;
            av_frame_unref(frame);
        }
        return pictures;
    }
    int run(const camsim::video::VideoLoop& loop, bool convert) {
        int pictures = 0;
        for (const auto& f : loop.frames) {
            av_new_packet(pkt, int(f.data.size()));
            std::copy(f.data.begin(), f.data.end(), pkt->data);
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) {
                if (convert) {
                    if (!sws)
                        sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
                    int stride = (frame->width * 4 + 63) & ~63;
                    rgb.resize(size_t(stride) * frame->height);
                    uint8_t* dst[4] = {rgb.data()};
                    int dstStride[4] = {stride};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                }
                ++pictures;
                av_frame_unref(frame);
            }
        }
        return pictures;
    }
};

}  // namespace videobench
