/*
 * Decodes an encoded loop through a KV_PLAYER player and hands back one picture as a QImage.
 * DecodeLoopPicture numbers the frames from 1 and feeds them from the start, since delta frames
 * build on earlier ones. Catch::Sink copies the picture whose number matches and wakes the waiting
 * caller through a mutex and a condition variable.
 */
#include "snapshot.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace camsim::video {

QImage ToQImage(const KV_PLAYER_IMAGE& image) {
    return QImage(image.data, image.width, image.height, image.stride, QImage::Format_RGB32).copy();
}

namespace {
struct Catch {
    std::mutex mutex;
    std::condition_variable cv;
    unsigned wanted = 0;
    QImage image;

    static void Sink(int, const KV_PLAYER_IMAGE* im, void* user) {
        auto* self = static_cast<Catch*>(user);
        std::lock_guard lock(self->mutex);
        if (im->sequence == self->wanted) {
            self->image = ToQImage(*im);
            self->cv.notify_all();
        }
    }
};
}  // namespace

QImage DecodeLoopPicture(const VideoLoop& loop, int64_t atMs) {
    // With frames at 0, 40 and 80 ms, atMs 50 stops at index 1, so two frames are decoded and the
    // wanted sequence is 2. A time before the second frame gives the first.
    size_t last = 0;
    while (last + 1 < loop.frames.size() && loop.frames[last + 1].timeMs <= atMs) ++last;
    Catch c;
    c.wanted = unsigned(last + 1);
    KV_PLAYER_Init();
    int player = KV_PLAYER_CreatePlayer(&Catch::Sink, &c);
    if (player < 1) return {};
    std::vector<uint8_t> part(velmora::media::kVideoPartSize);
    velmora::media::WriteVideoPart(part.data(), loop.info());
    bool ok = KV_PLAYER_SetupDecoder(player, KV_PLAYER_VIDEO, part.data(), int(part.size()), 0) == 0;
    for (size_t i = 0; ok && i <= last; ++i) {
        std::vector<uint8_t> info(velmora::media::kFrameInfoSize);
        velmora::media::FrameInfo fi{loop.frames[i].key ? velmora::media::FrameType::Key
                                                        : velmora::media::FrameType::Delta,
                                     uint32_t(i + 1), uint64_t(loop.frames[i].timeMs) * 1000, 0};
        velmora::media::WriteFrameInfo(info.data(), fi);
        ok = KV_PLAYER_DecodeFrame(player, KV_PLAYER_VIDEO, loop.frames[i].data.data(),
                                   int(loop.frames[i].data.size()), info.data(),
                                   int(velmora::media::kDecoderInfoSize)) == 0;
    }
    QImage result;
    if (ok) {
        // The newest picture always reaches the sink; wait for it a bounded time.
        std::unique_lock lock(c.mutex);
        // The predicate also covers a picture that arrived before the wait began; after ten
        // seconds without one the result stays null.
        c.cv.wait_for(lock, std::chrono::seconds(10), [&] { return !c.image.isNull(); });
        result = c.image;
    }
    KV_PLAYER_DeletePlayer(player);
    return result;
}

}  // namespace camsim::video
