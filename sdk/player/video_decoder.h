#pragma once
// One video decoder of a player: H.264 or H.265 through libavcodec, in software or on a VAAPI
// device. It owns the skipping rules: nothing is decoded before the first key frame, and a
// frame that fails to decode puts the decoder back into "wait for the next key frame".
#include <cstdint>
#include <memory>

#include "velmora/wire/media.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;

namespace velmora::player {

// True when the Annex B access unit starts a coded video sequence (IDR / IRAP picture).
bool IsKeyAccessUnit(media::VideoCodec codec, const uint8_t* data, size_t len);

// Frees an AVFrame when the last owner lets go.
struct FrameFree {
    void operator()(AVFrame* f) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

class VideoDecoder {
public:
    enum class Result { Picture, NoPicture, Corrupt, WaitKey };

    // Opens the decoder; false for an unknown codec or when libavcodec refuses it.
    bool open(const media::VideoInfo& info, bool hardware);
    ~VideoDecoder();

    // Decodes one access unit. On Result::Picture `out` holds the picture (a new reference;
    // a hardware surface when hardwareActive()).
    Result decode(const uint8_t* data, size_t len, FramePtr& out);

    // Hardware (true) or software; applied at the next key frame.
    void requestMode(bool hardware) { pendingHardware_ = hardware ? 1 : 0; }
    bool hardwareActive() const { return hwDevice_ != nullptr; }

private:
    bool openCodec(bool hardware);
    void closeCodec();

    media::VideoInfo info_;
    AVCodecContext* ctx_ = nullptr;
    AVBufferRef* hwDevice_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool waitKey_ = true;
    int pendingHardware_ = -1;
};

}  // namespace velmora::player
