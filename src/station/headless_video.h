#pragma once
// Live video without a window: the camera's stream (RealPlay) is decoded by our player library
// into a sink that only notes the pictures; the first picture of a start is the video test, so it
// is reported to the station thread.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>

#include "device/camera_api.h"
#include "app/station_view.h"

struct KV_PLAYER_IMAGE;

namespace velmora {

class Scheduler;

class HeadlessVideo {
public:
    // `decode_mode`: 0 software, 1 hardware when a device exists (the station's setting).
    HeadlessVideo(CameraSdk& sdk, Scheduler& clock, int decode_mode);
    ~HeadlessVideo();
    HeadlessVideo(const HeadlessVideo&) = delete;
    HeadlessVideo& operator=(const HeadlessVideo&) = delete;

    // Starts channel 0 or 1 of `source`; false when the stream could not be started.
    // `first_frame` is posted to the station thread once, when the first picture is decoded.
    bool Start(const VideoSource& source, int channel, std::function<void()> first_frame);
    // Stops this video's streams and closes its decoders; no picture is reported after it
    // returns. Streams of other videos (other sockets' cameras) go on.
    void Stop();

    int Pictures(int channel) const { return channels_[channel & 1].pictures.load(); }

private:
    struct Channel {
        HeadlessVideo* owner = nullptr;
        int player = 0;
        int stream = 0;  // the live-view handle, 0 when none plays
        std::atomic<bool> reported{false};
        std::atomic<int> pictures{0};
        std::mutex mu;
        std::function<void()> firstFrame;
    };
    static void OnStream(int handle, int kind, const uint8_t* data, int length, const _KV_FRAME_INFO* info);
    static void OnPicture(int player, const ::KV_PLAYER_IMAGE* image, void* user);
    void StopStream(Channel& c);
    void Close(Channel& c);

    CameraSdk& sdk_;
    Scheduler& clock_;
    int decodeMode_;
    std::array<Channel, 2> channels_;
};

}  // namespace velmora
