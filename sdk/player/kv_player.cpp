// The C face of the decoder library: a table of players by handle, each with its video and
// audio decoder and its presenter.
#include "kv_player.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "audio.h"
#include "velmora/wire/media.h"
#include "presenter.h"
#include "video_decoder.h"

namespace velmora::player {
namespace {

// One player's state behind its handle. decodeMutex guards both decoders, videoSequence and
// hardware; a null decoder pointer means that kind is not set up.
struct Player {
    Player(int h, KV_PLAYER_FRAME_SINK sink, void* user) : handle(h), presenter(h, sink, user) {}
    const int handle;
    std::mutex decodeMutex;  // one stream thread decodes while the station may close or set up
    std::unique_ptr<VideoDecoder> video;
    std::unique_ptr<AudioDecoder> audio;
    uint32_t videoSequence = 0;
    bool hardware = false;
    std::atomic<int> playMode{0};
    // Declared last so that it is destroyed first: members go in reverse order, and pictures the
    // presenter may still hold must go before the decoder whose pool they belong to.
    Presenter presenter;

    // Taking decodeMutex waits out a decode in progress, so the decoder is not freed under it. A
    // DecodeVideo that gets the mutex afterwards finds video null and returns
    // KV_PLAYER_E_NOT_SETUP.
    void closeVideo() {
        std::lock_guard lock(decodeMutex);
        // The presenter lets go of its pictures first: they belong to the decoder's buffer pool.
        presenter.discard();
        video.reset();
    }
    void closeAudio() {
        std::lock_guard lock(decodeMutex);
        audio.reset();
    }
};

std::mutex gRegistryMutex;
std::map<int, std::shared_ptr<Player>> gPlayers;
int gNextHandle = 1;

// Returns a shared copy, so the player stays alive through the caller's work even when another
// thread removes it from the table meanwhile. gRegistryMutex covers just the lookup; an unknown
// handle gives null.
std::shared_ptr<Player> Find(int handle) {
    std::lock_guard lock(gRegistryMutex);
    auto it = gPlayers.find(handle);
    return it == gPlayers.end() ? nullptr : it->second;
}

// Expects a player that has already left gPlayers. The sound is switched off only when this player
// is the active one, so another player's goes on. Both decoders are closed before the presenter
// shuts down.
void Retire(const std::shared_ptr<Player>& p) {
    if (AudioOutput::instance().activePlayer() == p->handle) AudioOutput::instance().setActivePlayer(0);
    p->closeVideo();
    p->closeAudio();
    p->presenter.shutdown();
}

// Holds decodeMutex from the null check through offer, so closing or replacing the decoder cannot
// slip in between a decode and the handing over of its picture.
int DecodeVideo(Player& p, const uint8_t* data, size_t len, const media::FrameInfo& info) {
    std::lock_guard lock(p.decodeMutex);
    if (!p.video) return KV_PLAYER_E_NOT_SETUP;
    FramePtr picture;
    p.presenter.decodeStarting();
    const VideoDecoder::Result result = p.video->decode(data, len, picture);
    // Must follow decodeStarting on each result, hence its place before the switch returns. The
    // flag reports a failed decode, after which the newest picture may be damaged.
    p.presenter.decodeFinished(result == VideoDecoder::Result::Corrupt);
    switch (result) {
    case VideoDecoder::Result::Picture:
        // The number rises only when there is a picture, so frames that yield none leave no gap;
        // the first one after SetupDecoder gets 1.
        p.presenter.offer(std::move(picture), int64_t(info.timestampUs), ++p.videoSequence,
                          p.video->hardwareActive());
        return 0;
    case VideoDecoder::Result::NoPicture: return 0;
    case VideoDecoder::Result::WaitKey: return KV_PLAYER_E_WAIT_KEY;
    case VideoDecoder::Result::Corrupt: break;
    }
    return KV_PLAYER_E_CORRUPT;
}

// Samples, rate and channel count are taken out under decodeMutex, and the lock ends before play,
// so the sound output does not hold up a close or a video decode.
int DecodeAudio(Player& p, const uint8_t* data, size_t len) {
    std::vector<int16_t> pcm;
    int rate, channels;
    {
        std::lock_guard lock(p.decodeMutex);
        if (!p.audio) return KV_PLAYER_E_NOT_SETUP;
        if (!p.audio->decode(data, len, pcm)) return KV_PLAYER_E_CORRUPT;
        rate = p.audio->sampleRate();
        channels = p.audio->channels();
    }
    AudioOutput::instance().play(p.handle, std::move(pcm), rate, channels);
    return 0;
}

}  // namespace
}  // namespace velmora::player

using namespace velmora;
using namespace velmora::player;

extern "C" {

int KV_PLAYER_Init(void) {
    // Damaged frames are expected on a live stream and handled; libavcodec need not print them.
    av_log_set_level(AV_LOG_FATAL);
    return 0;
}

int KV_PLAYER_CreatePlayer(KV_PLAYER_FRAME_SINK sink, void* user) {
    std::lock_guard lock(gRegistryMutex);
    // The number is used up even when creation fails: if player 3 cannot be made, the next call
    // gets 4. Numbers are not handed out again, so an old handle does not reach a newer player.
    int handle = gNextHandle++;
    try {
        gPlayers.emplace(handle, std::make_shared<Player>(handle, sink, user));
    } catch (...) {
        // An exception must not cross into a C caller, so it becomes an error code here.
        return KV_PLAYER_E_NO_MEMORY;
    }
    return handle;
}

int KV_PLAYER_SetupDecoder(int player, int kind, const void* header, int length, int decodeMode) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    if (!header || length < 0) return KV_PLAYER_E_ARGUMENT;
    const auto* part = static_cast<const uint8_t*>(header);
    if (kind == KV_PLAYER_VIDEO) {
        if (size_t(length) < media::kVideoPartSize) return KV_PLAYER_E_ARGUMENT;
        // The new decoder is opened before the lock is taken: a running decode is not held up by
        // it, and when open fails the decoder already set up stays in use.
        auto decoder = std::make_unique<VideoDecoder>();
        bool hardware = decodeMode == KV_PLAYER_DECODE_HARDWARE_SETUP || decodeMode == KV_PLAYER_DECODE_HARDWARE;
        if (!decoder->open(media::ReadVideoPart(part), hardware)) return KV_PLAYER_E_CODEC;
        std::lock_guard lock(p->decodeMutex);
        // Same order as in closeVideo: the assignment below destroys the old decoder, so its
        // pictures have to be let go first.
        p->presenter.discard();
        p->video = std::move(decoder);
        p->videoSequence = 0;
        p->hardware = hardware;
        return 0;
    }
    if (kind == KV_PLAYER_AUDIO) {
        if (size_t(length) < media::kAudioPartSize) return KV_PLAYER_E_ARGUMENT;
        auto decoder = std::make_unique<AudioDecoder>();
        if (!decoder->open(media::ReadAudioPart(part))) return KV_PLAYER_E_CODEC;
        std::lock_guard lock(p->decodeMutex);
        p->audio = std::move(decoder);
        return 0;
    }
    return KV_PLAYER_E_ARGUMENT;
}

int KV_PLAYER_SetAudioOn(int player) {
    if (!Find(player)) return KV_PLAYER_E_HANDLE;
    AudioOutput::instance().setActivePlayer(player);
    return 0;
}

int KV_PLAYER_SetAudioOff(void) {
    AudioOutput::instance().setActivePlayer(0);
    return 0;
}

int KV_PLAYER_SetFullFillStatus(int player, int status) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    p->presenter.setFullFill(status);
    return 0;
}

int KV_PLAYER_SetPlayMode(int player, int mode) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    // Live view only knows "show the newest picture"; the mode is kept for the caller's sake.
    p->playMode = mode;
    return 0;
}

int KV_PLAYER_DecodeFrame(int player, int kind, const void* data, int length, const void* info,
                          int infoLength) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    if (!data || length <= 0) return KV_PLAYER_E_ARGUMENT;
    media::FrameInfo frameInfo;
    if (info && infoLength > 0)
        frameInfo = media::ReadFrameInfo(static_cast<const uint8_t*>(info), size_t(infoLength));
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (kind == KV_PLAYER_VIDEO) return DecodeVideo(*p, bytes, size_t(length), frameInfo);
    if (kind == KV_PLAYER_AUDIO) return DecodeAudio(*p, bytes, size_t(length));
    return KV_PLAYER_E_ARGUMENT;
}

int KV_PLAYER_SetOutputSize(int player, int width, int height) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    // Either both sizes are zero or neither is: 0 x 0 passes, 640 x 0 does not.
    if (width < 0 || height < 0 || (width == 0) != (height == 0) || width > 16384 || height > 16384)
        return KV_PLAYER_E_ARGUMENT;
    p->presenter.setOutputSize(width, height);
    return 0;
}

int KV_PLAYER_SetOnDemand(int player, int on) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    if (on < 0 || on > KV_PLAYER_IN_PAINT) return KV_PLAYER_E_ARGUMENT;
    using Delivery = Presenter::Delivery;
    p->presenter.setDelivery(on == 0 ? Delivery::Every : on == 1 ? Delivery::OnDemand : Delivery::InPaint);
    return 0;
}

int KV_PLAYER_ConvertNewest(int player, unsigned char* data, int stride, int width, int height,
                            KV_PLAYER_IMAGE* about) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    // The upper limit is tested before width * 4, which therefore stays at or below 65536 and
    // cannot overflow. Padded rows are fine: width 100 needs a stride of 400 or more.
    if (!data || width <= 0 || height <= 0 || width > 16384 || height > 16384 || stride < width * 4)
        return KV_PLAYER_E_ARGUMENT;
    KV_PLAYER_IMAGE image{};
    const Presenter::Converted c = p->presenter.convertNewest(data, stride, width, height, image);
    if (about) *about = image;
    switch (c) {
    case Presenter::Converted::Done: return 0;
    case Presenter::Converted::Busy: return KV_PLAYER_E_BUSY;
    case Presenter::Converted::NoPicture: break;
    }
    return KV_PLAYER_E_NO_PICTURE;
}

int KV_PLAYER_WantPicture(int player) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    p->presenter.want();
    return 0;
}

int KV_PLAYER_GetCounts(int player, KV_PLAYER_COUNTS* counts) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    if (!counts) return KV_PLAYER_E_ARGUMENT;
    const Presenter::Counts c = p->presenter.counts();
    *counts = {c.offered, c.converted, c.delivered};
    return 0;
}

int KV_PLAYER_SetDecodeMode(int player, int mode) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    if (mode != KV_PLAYER_DECODE_SOFTWARE && mode != KV_PLAYER_DECODE_HARDWARE) return KV_PLAYER_E_ARGUMENT;
    std::lock_guard lock(p->decodeMutex);
    p->hardware = mode == KV_PLAYER_DECODE_HARDWARE;
    // Without a video decoder the call still succeeds, but a later SetupDecoder goes by its own
    // decodeMode and overwrites the flag.
    if (p->video) p->video->requestMode(p->hardware);
    return 0;
}

int KV_PLAYER_CloseDecoder(int player, int kind) {
    auto p = Find(player);
    if (!p) return KV_PLAYER_E_HANDLE;
    if (kind == KV_PLAYER_VIDEO) p->closeVideo();
    else if (kind == KV_PLAYER_AUDIO) p->closeAudio();
    else return KV_PLAYER_E_ARGUMENT;
    return 0;
}

int KV_PLAYER_DeletePlayer(int player) {
    std::shared_ptr<Player> p;
    {
        std::lock_guard lock(gRegistryMutex);
        auto it = gPlayers.find(player);
        if (it == gPlayers.end()) return KV_PLAYER_E_HANDLE;
        // The presenter thread cannot wait for itself.
        if (it->second->presenter.onPresenterThread()) return KV_PLAYER_E_ARGUMENT;
        // Taken off the table under the lock, so new calls no longer find the player and, of two
        // concurrent deletes, only one gets it.
        p = std::move(it->second);
        gPlayers.erase(it);
    }
    // Runs without gRegistryMutex: retiring may wait for the presenter thread, and a sink call on
    // that thread may itself be waiting for the mutex in Find.
    Retire(p);
    return 0;
}

int KV_PLAYER_ReleaseAll(void) {
    std::map<int, std::shared_ptr<Player>> all;
    {
        std::lock_guard lock(gRegistryMutex);
        // Every player is checked before the table is emptied, so a call from a sink is refused
        // with nothing changed.
        for (auto& [h, p] : gPlayers)
            if (p->presenter.onPresenterThread()) return KV_PLAYER_E_ARGUMENT;
        all.swap(gPlayers);
    }
    AudioOutput::instance().setActivePlayer(0);
    for (auto& [h, p] : all) Retire(p);
    return 0;
}

}  // extern "C"
