#pragma once
// The media ports of all simulated cameras: one thread that accepts live-view connections,
// checks each viewer's proof, and paces every stream from its channel's pre-encoded loop.
// camsim's main loop only adds cameras and forwards key-frame requests, faults, account
// changes and unplugging; everything here is thread-safe.
#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loop.h"
#include "stream.h"

namespace camsim::video {

struct MediaCamera {
    std::string serial;
    std::string user = "admin";
    std::string password;
    int channels = 1;
    int width[2] = {1280, 640};   // each channel's main stream; its sub stream is half of it
    int height[2] = {720, 360};
    LoopSpec loop;
    velmora::media::AudioCodec audio = velmora::media::AudioCodec::None;
    FaultPlan faults;
};

// The picture a viewer of this channel and stream type (0 main, 1 sub) gets: the sub stream is
// half the main stream's width and height (even, at least 16 x 16).
PictureSpec StreamPicture(const MediaCamera& camera, int channel, int stream_type);

class MediaHub {
public:
    MediaHub();
    ~MediaHub();
    MediaHub(const MediaHub&) = delete;
    MediaHub& operator=(const MediaHub&) = delete;

    // Opens the camera's media port on addr:port (0: any free port). Returns the camera id
    // (>= 1) and the bound port, or 0 when the port cannot be bound.
    int addCamera(const MediaCamera& camera, in_addr addr, uint16_t port, uint16_t* boundPort);
    void removeCamera(int id);

    void setAccount(int id, const std::string& user, const std::string& password);
    void setFaults(int id, const FaultPlan& faults);
    FaultPlan faults(int id);
    void setAudio(int id, velmora::media::AudioCodec audio);
    // Silent: open streams are dropped and new connections closed at once (unplugged, rebooting).
    void setSilent(int id, bool silent);
    // The next video frame of every stream of that channel is a key frame, preceded by the
    // media header again.
    void requestKeyFrame(int id, int channel);

    int streams(int id);
    uint64_t framesSent(int id);

    // For measurements: called on the hub thread right after a video frame's bytes went to the
    // socket, with the frame's timestamp (us of stream time) and the steady clock in ns.
    using SendObserver = std::function<void(int id, int channel, uint64_t timestampUs, int64_t sentNs)>;
    void setSendObserver(SendObserver observer);

private:
    struct Camera;
    struct Viewer;
    void run();
    void wake();
    void accept(Camera& cam);
    void onReadable(Viewer& v);
    void startStream(Viewer& v);
    void pump(Viewer& v, int64_t now);
    void flush(Viewer& v);

    std::mutex mutex_;
    SendObserver observer_;
    std::map<int, std::shared_ptr<Camera>> cameras_;
    std::vector<std::unique_ptr<Viewer>> viewers_;  // only the hub thread touches these
    int nextId_ = 1;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace camsim::video
