#pragma once
// Live view: one TCP connection per RealPlay to the camera's media port (docs/protocol.md,
// "Live video"), with a receiver thread that hands the media header and frames to the
// station's stream callback. Independent of the login connections: RealPlay brings its own
// account, as the station passes it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "camera_sdk.h"
#include "velmora/wire/message.h"
#include "velmora/wire/socket.h"

namespace velmora::netsdk {

class LiveStream : public std::enable_shared_from_this<LiveStream> {
public:
    LiveStream(int handle, KV_RealDataCallBack fn, void* user);
    ~LiveStream();

    // Connects and logs in to the stream synchronously; KV_OK or a KV_ERR_* value.
    int open(const std::string& ip, int port, int channel, int streamType, const std::string& user,
             const std::string& password, int timeoutMs);
    // Starts delivering; callbacks never run before this. The receiver thread holds the stream
    // until it ends, so a stop from inside a callback never frees what the thread still reads.
    void start();
    // Ends the stream; when it returns no callback of this stream runs any more, unless it is
    // called from this stream's own callback (then the thread ends when the callback returns).
    void stop();

    int handle() const { return handle_; }
    bool onOwnThread() const;

private:
    void run();
    void deliver(int kind, const uint8_t* data, size_t size, uint32_t flag, uint64_t timestampUs);

    const int handle_;
    const KV_RealDataCallBack fn_;
    void* const user_;
    wire::Fd fd_;
    wire::FrameReader pending_;  // carries bytes that arrived with the login result
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool keySeen_ = false;
};

// All live streams of the library.
class LiveStreams {
public:
    static LiveStreams& instance();
    int realPlay(const std::string& ip, int channel, int streamType, const std::string& user,
                 const std::string& password, int port, KV_RealDataCallBack fn, void* userValue,
                 int timeoutMs = 3000);
    // Ends one stream (KV_ERR_BAD_HANDLE when there is none by that handle); the others go on.
    int stop(int handle);
    int stopAll();
    int count();

private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<LiveStream>> streams_;
    int nextHandle_ = 1;
};

}  // namespace velmora::netsdk
