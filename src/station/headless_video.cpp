#include "station/headless_video.h"

#include <cstring>

#include "kv_player.h"
#include "app/scheduler.h"

namespace velmora {

namespace {
constexpr int kMediaHeaderBytes = 848;
constexpr int kVideoPartOffset = 36;
constexpr int kVideoPartBytes = 536;
constexpr int kStreamMain = 0;
constexpr int kTransportTcp = 1;
}  // namespace

HeadlessVideo::HeadlessVideo(CameraSdk& sdk, Scheduler& clock, int decode_mode)
    : sdk_(sdk), clock_(clock), decodeMode_(decode_mode) {
    KV_PLAYER_Init();
    for (Channel& c : channels_) c.owner = this;
}

HeadlessVideo::~HeadlessVideo() { Stop(); }

bool HeadlessVideo::Start(const VideoSource& source, int channel, std::function<void()> first_frame) {
    if (channel < 0 || channel > 1) return false;
    Channel& c = channels_[channel];
    StopStream(c);
    Close(c);
    c.reported = false;
    c.pictures = 0;
    {
        std::lock_guard lock(c.mu);
        c.firstFrame = std::move(first_frame);
    }
    c.player = KV_PLAYER_CreatePlayer(&HeadlessVideo::OnPicture, &c);
    if (c.player < 1) {
        c.player = 0;
        return false;
    }
    const int handle = sdk_.RealPlay(source.ip, channel, kStreamMain, source.user, source.password, kTransportTcp,
                                     source.mediaPort, &HeadlessVideo::OnStream, &c);
    if (handle < 1) {
        Close(c);
        return false;
    }
    c.stream = handle;
    return true;
}

void HeadlessVideo::Stop() {
    // Streams first: after this no stream callback feeds a decoder that is being closed.
    for (Channel& c : channels_) StopStream(c);
    for (Channel& c : channels_) Close(c);
}

void HeadlessVideo::StopStream(Channel& c) {
    if (c.stream > 0) sdk_.StopRealPlay(c.stream);
    c.stream = 0;
}

void HeadlessVideo::Close(Channel& c) {
    if (c.player > 0) {
        KV_PLAYER_CloseDecoder(c.player, KV_PLAYER_VIDEO);
        KV_PLAYER_DeletePlayer(c.player);
    }
    c.player = 0;
    std::lock_guard lock(c.mu);
    c.firstFrame = nullptr;
}

// SDK thread: feeds the decoder; nothing of the station is touched.
void HeadlessVideo::OnStream(int, int kind, const uint8_t* data, int length, const _KV_FRAME_INFO* info) {
    if (!info || !data) return;
    auto* c = static_cast<Channel*>(info->pUser);
    const int player = c ? c->player : 0;
    if (player < 1) return;
    if (kind == KV_STREAM_MEDIA_HEADER) {
        if (length < kMediaHeaderBytes) return;
        KV_PLAYER_SetupDecoder(player, KV_PLAYER_VIDEO, data + kVideoPartOffset, kVideoPartBytes,
                               c->owner->decodeMode_ == 1 ? KV_PLAYER_DECODE_HARDWARE_SETUP : KV_PLAYER_DECODE_SOFTWARE);
    } else if (kind == KV_STREAM_VIDEO) {
        uint8_t block[16] = {};
        std::memcpy(block, &info->nFrameFlag, 4);
        std::memcpy(block + 8, &info->nTimestamp, 8);
        KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, data, length, block, sizeof block);
    }
}

// Presenter thread: counts pictures and hands the first one's news to the station thread.
void HeadlessVideo::OnPicture(int, const KV_PLAYER_IMAGE* image, void* user) {
    auto* c = static_cast<Channel*>(user);
    if (!c || !image) return;
    ++c->pictures;
    if (c->reported.exchange(true)) return;
    std::function<void()> report;
    {
        std::lock_guard lock(c->mu);
        report = c->firstFrame;
    }
    if (report) c->owner->clock_.post(std::move(report));
}

}  // namespace velmora
