/*
 * Runs the live video of up to two channels, each with its own window, player and stream handle.
 * Start asks the SDK for a stream and stores its handle; the SDK then calls Stream, which finds
 * the player by that handle, sets up its decoders from the media header and passes on the frames
 * that follow. The handles are atomic because the callback reads them on SDK threads while Start
 * and Stop change them. A handle of 0 means no stream, and data that matches neither handle is
 * dropped.
 */
#include "gui/live_view.h"

#include <chrono>
#include <cstring>

#include "kv_player.h"
#include "gui/play_wnd.h"

namespace velmora {

namespace {
// Byte positions in the media header. The video part fills bytes 36 to 571 and the audio part
// starts right behind it at 572, ending at 847. Width and height are two-byte fields at 40 and 42,
// inside the video part.
constexpr int kVideoPartOffset = 36, kVideoPartSize = 536;
constexpr int kAudioPartOffset = 572, kAudioPartSize = 276;
constexpr int kAudioFlagOffset = 34;
constexpr int kVideoWidthOffset = kVideoPartOffset + 4, kVideoHeightOffset = kVideoPartOffset + 6;

// Low byte first: the bytes 0x80 0x07 give 0x0780, which is 1920.
int Little16(const uint8_t* p) { return p[0] | p[1] << 8; }
}  // namespace

int StreamTypeFor(int pane_width, int pane_height, int main_width, int main_height) {
    if (main_width <= 0 || main_height <= 0 || pane_width <= 0 || pane_height <= 0) return kMainStream;
    // Both sides must fit. Against a 1920 x 1080 main stream, a 960 x 540 pane gets the sub
    // stream, while 961 x 540 gets the main stream because 1922 exceeds 1920.
    return 2 * pane_width <= main_width && 2 * pane_height <= main_height ? kSubStream : kMainStream;
}

LiveView::LiveView(CameraSdk& sdk, CPlayWnd& first, CPlayWnd& second)
    : sdk_(sdk), first_(first), second_(second), player1_(first.player()), player2_(second.player()) {}

LiveView::~LiveView() { Stop(); }

bool LiveView::Start(const VideoSource& source, int channel, std::function<void()> first_frame) {
    CPlayWnd& wnd = channel == 0 ? first_ : second_;
    std::atomic<int>& stream = channel == 0 ? stream1_ : stream2_;
    // A channel started again replaces its stream; the old one must not play on unseen.
    if (const int old = stream.exchange(0); old > 0) sdk_.StopRealPlay(old);
    wnd.Clear();
    wnd.Arm(std::move(first_frame));
    // Qt reports logical sizes, but the choice of stream needs real pixels: 640 logical pixels at
    // a ratio of 1.5 are 960.
    const qreal dpr = wnd.devicePixelRatioF();
    const int type = StreamTypeFor(int(wnd.width() * dpr), int(wnd.height() * dpr), mainWidth_[channel & 1],
                                   mainHeight_[channel & 1]);
    streamType_[channel & 1] = type;
    const int handle = sdk_.RealPlay(source.ip, channel, type, source.user, source.password, 1, source.mediaPort,
                                     &LiveView::Stream, this);
    // The stream handle is still 0 from the exchange above, so a refused start only has to disarm
    // the window.
    if (handle < 1) {
        wnd.Arm(nullptr);
        return false;
    }
    stream = handle;
    loginHandle_ = source.loginHandle;
    sdk_.CreateIFrame(source.loginHandle, channel, 0);
    return true;
}

void LiveView::Stop() {
    if (player1_ > 0) {
        KV_PLAYER_SetAudioOff();
        KV_PLAYER_CloseDecoder(player1_, KV_PLAYER_AUDIO);
        KV_PLAYER_CloseDecoder(player1_, KV_PLAYER_VIDEO);
    }
    if (player2_ > 0) {
        KV_PLAYER_CloseDecoder(player2_, KV_PLAYER_AUDIO);
        KV_PLAYER_CloseDecoder(player2_, KV_PLAYER_VIDEO);
    }
    first_.Clear();
    second_.Clear();
    // Only this view's streams: another socket's camera may still be waiting for its picture.
    for (std::atomic<int>* stream : {&stream1_, &stream2_})
        if (const int handle = stream->exchange(0); handle > 0) sdk_.StopRealPlay(handle);
}

void LiveView::SetHardware(bool on) {
    hardware_ = on;
    const int mode = on ? KV_PLAYER_DECODE_HARDWARE : KV_PLAYER_DECODE_SOFTWARE;
    // With no stream running only the flag is kept, and the next media header picks it up.
    // loginHandle_ is the one from the latest successful Start.
    if (stream1_ > 0) {
        KV_PLAYER_SetDecodeMode(player1_, mode);
        sdk_.CreateIFrame(loginHandle_, 0, 0);
    }
    if (stream2_ > 0) {
        KV_PLAYER_SetDecodeMode(player2_, mode);
        sdk_.CreateIFrame(loginHandle_, 1, 0);
    }
}

void LiveView::Stream(int handle, int kind, const uint8_t* data, int length, const _KV_FRAME_INFO* info) {
    if (!info || !info->pUser) return;
    auto* self = static_cast<LiveView*>(info->pUser);
    // Stamped before the handle is checked, so data that is dropped below still counts as a sign
    // of life.
    self->lastData_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    int player = 0;
    if (handle > 0 && handle == self->stream1_) player = self->player1_;
    else if (handle > 0 && handle == self->stream2_) player = self->player2_;
    if (player <= 0 || !data || length <= 0) return;

    if (kind == KV_STREAM_MEDIA_HEADER) {
        // Anything shorter than 572 bytes would end inside the video part, which is read in full
        // below.
        if (length < kAudioPartOffset) return;
        const int channel = player == self->player1_ ? 0 : 1;
        // Only a main stream header may set these sizes. Storing a sub stream's 640 x 360 here
        // would make the next Start compare the pane with the wrong picture.
        if (self->streamType_[channel] == kMainStream) {
            self->mainWidth_[channel] = Little16(data + kVideoWidthOffset);
            self->mainHeight_[channel] = Little16(data + kVideoHeightOffset);
        }
        KV_PLAYER_SetupDecoder(player, KV_PLAYER_VIDEO, data + kVideoPartOffset, kVideoPartSize,
                               self->hardware_ ? KV_PLAYER_DECODE_HARDWARE_SETUP : KV_PLAYER_DECODE_SOFTWARE);
        uint16_t audio = 0;
        std::memcpy(&audio, data + kAudioFlagOffset, 2);
        // Audio is set up only when the flag is non-zero and the whole part is there, which takes
        // 848 bytes.
        if (audio != 0 && length >= kAudioPartOffset + kAudioPartSize) {
            KV_PLAYER_SetupDecoder(player, KV_PLAYER_AUDIO, data + kAudioPartOffset, kAudioPartSize, 0);
            // Only the first window's camera is heard.
            if (player == self->player1_ && self->audio_) KV_PLAYER_SetAudioOn(player);
        }
        KV_PLAYER_SetFullFillStatus(player, 0);
        KV_PLAYER_SetPlayMode(player, 0);
        return;
    }
    // The decoder gets 16 bytes with each frame: the frame flag in bytes 0 to 3, zeros in 4 to 7
    // and the timestamp in 8 to 15.
    uint8_t block[16] = {};
    std::memcpy(block, &info->nFrameFlag, 4);
    std::memcpy(block + 8, &info->nTimestamp, 8);
    if (kind == KV_STREAM_VIDEO) KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, data, length, block, 16);
    else if (kind == KV_STREAM_AUDIO) KV_PLAYER_DecodeFrame(player, KV_PLAYER_AUDIO, data, length, block, 16);
}

}  // namespace velmora
