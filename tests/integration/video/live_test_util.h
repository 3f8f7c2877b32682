/*
 * Records each delivery of a live stream and, when given a player, decodes it there too. The SDK
 * calls the static Callback, which finds the recorder through the user value and passes the data
 * to take. Tests block in waitFor until the log meets a condition, then examine a copy of it.
 * Callbacks and the test run on different threads, so the log is guarded by a mutex and the stop
 * flag and counters are atomic.
 */
#pragma once
// A stream callback that records what the SDK delivers and plays it into a KV_PLAYER player the
// way the station's video preview does.
#include <atomic>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "camera_sdk.h"
#include "kv_player.h"
#include "velmora/wire/media.h"

namespace livetest {

struct Delivery {
    int handle;
    int kind;
    size_t size;
    uint32_t flag;
    uint64_t timestamp;
    void* user;
    bool audioFlag = false;  // header only
};

// Ends every live stream; each test program defines it with the stop call it exercises.
void StopStreams();

// Streams feeding a recorder must end before it does; its destructor stops them all.
class StreamRecorder {
public:
    explicit StreamRecorder(int player = 0) : player_(player) {}
    // The body runs before the members are destroyed, so the mutex and log still exist while the
    // streams wind down.
    ~StreamRecorder() { StopStreams(); }

    static void Callback(int handle, int kind, const uint8_t* data, int length, const _KV_FRAME_INFO* info) {
        auto* self = static_cast<StreamRecorder*>(info->pUser);
        self->take(handle, kind, data, length, info);
    }

    void take(int handle, int kind, const uint8_t* data, int length, const _KV_FRAME_INFO* info) {
        if (stopped_) ++afterStop_;
        Delivery d{handle, kind, size_t(length), info->nFrameFlag, info->nTimestamp, info->pUser};
        if (kind == KV_STREAM_MEDIA_HEADER && length >= 848) d.audioFlag = velmora::media::HeaderHasAudio(data);
        // Decoding comes before logging, so once a waiter sees a frame in the log, corrupt()
        // already accounts for it. It also runs outside the mutex and does not hold up readers.
        if (player_ > 0) play(kind, data, length, info);
        std::lock_guard lock(mutex_);
        log_.push_back(d);
        cv_.notify_all();
    }

    void play(int kind, const uint8_t* data, int length, const _KV_FRAME_INFO* info) {
        // Frame information for the decoder: the flag in bytes 0 to 3, the timestamp in bytes 8 to
        // 15, the rest zero.
        uint8_t block[16] = {};
        std::memcpy(block, &info->nFrameFlag, 4);
        std::memcpy(block + 8, &info->nTimestamp, 8);
        if (kind == KV_STREAM_MEDIA_HEADER) {
            // The video part runs from 36 to 572, where the 276 bytes for audio begin and end at
            // 848. Decoders must be set up here before the first frame is decoded.
            KV_PLAYER_SetupDecoder(player_, KV_PLAYER_VIDEO, data + 36, 536, 0);
            if (velmora::media::HeaderHasAudio(data)) KV_PLAYER_SetupDecoder(player_, KV_PLAYER_AUDIO, data + 572, 276, 0);
            KV_PLAYER_SetFullFillStatus(player_, 0);
            KV_PLAYER_SetPlayMode(player_, 0);
        } else if (kind == KV_STREAM_VIDEO) {
            int rc = KV_PLAYER_DecodeFrame(player_, KV_PLAYER_VIDEO, data, length, block, 16);
            if (rc == KV_PLAYER_E_CORRUPT) ++corrupt_;
        } else if (kind == KV_STREAM_AUDIO) {
            KV_PLAYER_DecodeFrame(player_, KV_PLAYER_AUDIO, data, length, block, 16);
        }
    }

    std::vector<Delivery> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // Returns false if the condition is still unmet after ms. The condition runs with the mutex
    // held, so it must use the log it is given; calling log() from it would deadlock.
    bool waitFor(const std::function<bool(const std::vector<Delivery>&)>& done, int ms = 20000) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(log_); });
    }
    static size_t Count(const std::vector<Delivery>& log, int kind) {
        size_t n = 0;
        for (const auto& d : log) n += d.kind == kind;
        return n;
    }
    void markStopped() { stopped_ = true; }
    int afterStop() const { return afterStop_.load(); }
    int corrupt() const { return corrupt_.load(); }

private:
    int player_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Delivery> log_;
    std::atomic<bool> stopped_{false};
    std::atomic<int> afterStop_{0};
    std::atomic<int> corrupt_{0};
};

}  // namespace livetest
