#pragma once
// Live video of the device under test: starts and stops the SDK's live view of channel 0 and 1
// and feeds the two video windows' players from the stream callback. The callback runs on SDK
// threads; it only reads the stream handles and the decode-mode flag and calls the decoder.
#include <atomic>
#include <cstdint>
#include <functional>

#include "device/camera_api.h"
#include "app/station_view.h"

namespace velmora {

class CPlayWnd;

inline constexpr int kMainStream = 0, kSubStream = 1;

// The stream a pane of this many pixels asks for: the camera's sub stream when the pane is at
// most half the main stream's width and height (the main stream would only be decoded to be
// shrunk), else the main stream. A main stream of unknown size (0) means the main stream.
int StreamTypeFor(int pane_width, int pane_height, int main_width, int main_height);

class LiveView {
public:
    LiveView(CameraSdk& sdk, CPlayWnd& first, CPlayWnd& second);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // Starts `channel` (0 or 1); false when the SDK refused. `first_frame` runs on the UI thread
    // when the channel's window has its first picture. A window small against the main stream
    // last seen on that channel gets the sub stream (StreamTypeFor).
    bool Start(const VideoSource& source, int channel, std::function<void()> first_frame);
    // Audio off, both decoders closed, windows cleared, this view's streams stopped (the
    // streams of other views go on).
    void Stop();

    // Check box "硬解码": read at every media header; with a stream running it switches the
    // player at the next key frame (a key frame is asked for).
    void SetHardware(bool on);
    bool hardware() const { return hardware_; }
    void SetAudio(bool on) { audio_ = on; }

    int stream(int channel) const { return channel == 0 ? stream1_.load() : stream2_.load(); }
    // The stream type `channel` was last started with.
    int streamType(int channel) const { return streamType_[channel & 1]; }
    // Steady-clock milliseconds of the latest stream callback (0 before any).
    int64_t lastDataMs() const { return lastData_; }

private:
    static void Stream(int handle, int kind, const uint8_t* data, int length, const _KV_FRAME_INFO* info);

    CameraSdk& sdk_;
    CPlayWnd& first_;
    CPlayWnd& second_;
    const int player1_, player2_;
    std::atomic<int> stream1_{0}, stream2_{0};
    int streamType_[2] = {kMainStream, kMainStream};
    // Each channel's main stream size, from its latest media header (set on the SDK's thread).
    std::atomic<int> mainWidth_[2] = {0, 0}, mainHeight_[2] = {0, 0};
    std::atomic<bool> hardware_{false};
    std::atomic<bool> audio_{true};
    std::atomic<int64_t> lastData_{0};
    int loginHandle_ = 0;
};

}  // namespace velmora
