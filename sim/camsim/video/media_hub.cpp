/*
 * Runs the simulated cameras' media ports on a single thread built around poll. Public calls
 * change shared camera state under the mutex, and those that need prompt attention also wake the
 * thread. A viewer connects, is sent a challenge with a nonce, answers with an open request, waits
 * while its loop is encoded, and then gets a header followed by paced frames. Outgoing messages
 * are appended to the viewer's buffer and written by flush, so a slow socket never blocks the
 * other viewers. Viewers belong to the hub thread and need no lock, while the camera settings they
 * read do.
 */
#include "media_hub.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>

#include "velmora/wire/secret.h"
#include "velmora/wire/socket.h"
#include "velmora/wire/stream.h"

namespace camsim::video {

namespace wire = velmora::wire;
namespace media = velmora::media;
using wire::Message;
using wire::Tag;

namespace {
// Steady clock, so changes to the wall clock cannot disturb open deadlines or stream pacing.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr int kOpenTimeoutMs = 5000;
// A viewer that cannot take this much is behind; its queue is dropped and it restarts at a key frame.
constexpr size_t kMaxQueued = 2u << 20;
}  // namespace

// Shared by the map, the hub thread's working list and its viewers, so it outlives removal until
// the last of them lets go. The account, faults, audio, silent flag and key counters are guarded
// by mutex_; streams and frames are atomic because the hub thread changes them without the lock.
struct MediaHub::Camera {
    int id = 0;
    MediaCamera config;
    wire::Fd listener;
    bool silent = false;
    // One counter per channel, so main and sub streams of a channel both react. The comparison is
    // for inequality, so wrap-around does no harm.
    uint32_t keyRequests[2] = {0, 0};  // counters; a viewer acts when its copy differs
    std::atomic<int> streams{0};
    std::atomic<uint64_t> frames{0};
};

struct MediaHub::Viewer {
    std::vector<uint64_t> justQueued;  // video timestamps queued in this round (observer only)
    enum class State { AwaitOpen, Preparing, Streaming };
    std::shared_ptr<Camera> cam;
    wire::Fd fd;
    // Moves only forward: AwaitOpen until a valid open request, Preparing until the loop is ready,
    // then Streaming. source is set only in the last state.
    State state = State::AwaitOpen;
    std::string nonce;
    int64_t deadline = 0;
    wire::FrameReader reader;
    int channel = 0;
    std::shared_future<std::shared_ptr<const VideoLoop>> loop;
    std::unique_ptr<StreamSource> source;
    int64_t start = 0;
    uint32_t seenKeyRequests = 0;
    // Bytes before outPos have been sent and the rest are pending; the offset avoids shifting the
    // buffer after every partial send.
    std::string out;
    size_t outPos = 0;
    bool skipToKey = false;
    // Only a mark: run() flushes once more and then erases the viewer, so code holding a reference
    // to it stays valid until then.
    bool closed = false;
};

// The caller must pass channel 0 or 1, as it indexes two-element arrays. A stream type other than
// 1 gets the main size.
PictureSpec StreamPicture(const MediaCamera& camera, int channel, int stream_type) {
    PictureSpec picture{camera.serial, channel, camera.width[channel], camera.height[channel]};
    if (stream_type == 1) {
        // Division binds tighter than the mask, so the half is rounded down to an even number:
        // 1280 gives 640, and 270 gives 135, then 134.
        picture.width = std::max(16, picture.width / 2 & ~1);
        picture.height = std::max(16, picture.height / 2 & ~1);
    }
    return picture;
}

MediaHub::MediaHub() {
    wire::CryptoReady();
    // Created before the thread starts, because run() polls it from its first pass.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

// The thread must be joined before the descriptor is closed, since it may still be polling it.
MediaHub::~MediaHub() {
    stop_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Writes add up in the eventfd counter, so several wakes before the thread runs cost one pass.
void MediaHub::wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// The port is bound before anything is registered, so a failure returns 0 and leaves no entry
// behind. Ids count up from 1 and are not reused after removal.
int MediaHub::addCamera(const MediaCamera& camera, in_addr addr, uint16_t port, uint16_t* boundPort) {
    wire::Fd listener = wire::ListenTcp(addr, port);
    if (!listener.valid()) return 0;
    wire::SetNonBlocking(listener.get(), true);
    if (boundPort) *boundPort = wire::LocalPort(listener.get());
    auto cam = std::make_shared<Camera>();
    cam->config = camera;
    // Sizes and key counters have two entries per camera, so the channel count is held to 1 or 2.
    cam->config.channels = std::clamp(camera.channels, 1, 2);
    cam->listener = std::move(listener);
    int id;
    {
        std::lock_guard lock(mutex_);
        id = cam->id = nextId_++;
        cameras_[id] = cam;
    }
    wake();
    return id;
}

// Only the map entry goes here; the hub thread drops the camera's viewers on its next pass.
void MediaHub::removeCamera(int id) {
    {
        std::lock_guard lock(mutex_);
        cameras_.erase(id);
    }
    wake();
}

// Takes effect for later open requests; viewers already accepted keep their streams.
void MediaHub::setAccount(int id, const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    if (auto it = cameras_.find(id); it != cameras_.end()) {
        it->second->config.user = user;
        it->second->config.password = password;
    }
}

// startStream copies the faults, so a running stream keeps the plan it started with. The same
// holds for setAudio.
void MediaHub::setFaults(int id, const FaultPlan& faults) {
    std::lock_guard lock(mutex_);
    if (auto it = cameras_.find(id); it != cameras_.end()) it->second->config.faults = faults;
}

FaultPlan MediaHub::faults(int id) {
    std::lock_guard lock(mutex_);
    auto it = cameras_.find(id);
    return it == cameras_.end() ? FaultPlan{} : it->second->config.faults;
}

void MediaHub::setAudio(int id, media::AudioCodec audio) {
    std::lock_guard lock(mutex_);
    if (auto it = cameras_.find(id); it != cameras_.end()) it->second->config.audio = audio;
}

void MediaHub::setSilent(int id, bool silent) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = cameras_.find(id); it != cameras_.end()) it->second->silent = silent;
    }
    wake();
}

// Requests made between two passes of the hub thread merge into one key frame, as a viewer
// compares only the counter's value.
void MediaHub::requestKeyFrame(int id, int channel) {
    {
        std::lock_guard lock(mutex_);
        auto it = cameras_.find(id);
        if (it == cameras_.end() || channel < 0 || channel > 1) return;
        ++it->second->keyRequests[channel];
    }
    wake();
}

void MediaHub::setSendObserver(SendObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

int MediaHub::streams(int id) {
    std::lock_guard lock(mutex_);
    auto it = cameras_.find(id);
    return it == cameras_.end() ? 0 : it->second->streams.load();
}

uint64_t MediaHub::framesSent(int id) {
    std::lock_guard lock(mutex_);
    auto it = cameras_.find(id);
    return it == cameras_.end() ? 0 : it->second->frames.load();
}

// Takes connections until accept4 fails, which on this non-blocking listener includes having none
// left. New viewers go at the end of viewers_; run() relies on that when it matches poll results
// to viewers by index.
void MediaHub::accept(Camera& cam) {
    for (;;) {
        int fd = ::accept4(cam.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        bool silent;
        {
            std::lock_guard lock(mutex_);
            silent = cam.silent;
        }
        if (silent) {
            ::close(fd);
            continue;
        }
        auto v = std::make_unique<Viewer>();
        v->fd = wire::Fd(fd);
        {
            std::lock_guard lock(mutex_);
            auto it = cameras_.find(cam.id);
            if (it == cameras_.end()) return;  // removed meanwhile; the connection closes with v
            v->cam = it->second;
        }
        v->nonce = wire::RandomNonce();
        v->deadline = NowMs() + kOpenTimeoutMs;
        Message challenge(wire::stream::kChallenge, 0);
        challenge.setBytes(Tag::Nonce, v->nonce).setInt(Tag::Version, 1).setText(Tag::Serial, cam.config.serial);
        // Only queued here; the next pass of run() sends it.
        v->out = challenge.encode();
        viewers_.push_back(std::move(v));
    }
}

// Called once the loop is ready and not null. Settings are copied now, not at the open request, so
// audio or fault changes made during the encode still count.
void MediaHub::startStream(Viewer& v) {
    MediaCamera config;
    {
        std::lock_guard lock(mutex_);
        config = v.cam->config;
    }
    StreamConfig sc;
    sc.channel = v.channel;
    sc.loop = v.loop.get();
    sc.audio = config.audio;
    sc.faults = config.faults;
    v.source = std::make_unique<StreamSource>(sc);
    v.start = NowMs();
    v.state = Viewer::State::Streaming;
    auto header = v.source->header();
    Message h(wire::stream::kHeader, 0);
    h.setBytes(Tag::Data, std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
    v.out += h.encode();
    // Balanced by the decrement in run() when a viewer in the Streaming state is erased or the hub
    // stops.
    ++v.cam->streams;
}

// Reads until the socket would block, then handles every complete message; a partial one stays in
// the reader for the next call. End of stream, a socket error, a decode error or a Bye closes the
// viewer.
void MediaHub::onReadable(Viewer& v) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(v.fd.get(), buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            v.closed = true;
            return;
        }
        if (n < 0) break;
        v.reader.feed(std::string_view(buf, size_t(n)));
    }
    Message m;
    for (;;) {
        auto rc = v.reader.next(m);
        if (rc == wire::DecodeError::NeedMore) return;
        if (rc != wire::DecodeError::None || m.type() == wire::MsgType::Bye) {
            v.closed = true;
            return;
        }
        // Other message types are ignored, and so is a second open request, which would otherwise
        // replace the loop of a running stream.
        if (m.type() != wire::stream::kOpen || v.state != Viewer::State::AwaitOpen) continue;
        MediaCamera config;
        {
            std::lock_guard lock(mutex_);
            config = v.cam->config;
        }
        const std::string user = m.textOr(Tag::User);
        const int channel = m.intOr(Tag::Channel, -1);
        const int streamType = m.intOr(Tag::Kind, 0);
        auto proof = m.getBytes(Tag::Proof);
        int status = 0;
        // The proof is checked before the channel, so a request with both wrong gets -7, not -3.
        // It must match this connection's nonce and the requested channel and stream type.
        if (!proof || user != config.user ||
            !wire::CheckProof(*proof, config.password, wire::stream::kProofPurpose, v.nonce, user,
                              wire::stream::Scope(channel, streamType)))
            status = -7;
        else if (channel < 0 || channel >= config.channels)
            status = -3;
        Message result(wire::stream::kResult, m.seq());
        result.setInt(Tag::Status, status);
        v.out += result.encode();
        if (status != 0) {
            v.closed = true;  // after the result is flushed
            return;
        }
        v.channel = channel;
        {
            std::lock_guard lock(mutex_);
            // Starts from the current count, so requests made before this viewer opened do not
            // trigger an extra header and key frame.
            v.seenKeyRequests = v.cam->keyRequests[channel];
        }
        const PictureSpec picture = StreamPicture(config, channel, streamType);
        LoopSpec spec = config.loop;
        // Encoding can take long, so it runs on another thread while the hub keeps pacing the
        // other streams. LoopCache makes viewers of the same loop share one encode.
        v.loop = std::async(std::launch::async, [picture, spec] {
                     return LoopCache::shared().get(picture, spec);
                 }).share();
        v.state = Viewer::State::Preparing;
    }
}

// Queues whatever is due at `now`; needs a viewer in the Streaming state, as it uses source
// unchecked.
void MediaHub::pump(Viewer& v, int64_t now) {
    uint32_t requests;
    {
        std::lock_guard lock(mutex_);
        requests = v.cam->keyRequests[v.channel];
    }
    if (requests != v.seenKeyRequests) {
        v.seenKeyRequests = requests;
        // The header again, so a viewer that set its decoder up late still gets one.
        auto header = v.source->header();
        Message h(wire::stream::kHeader, 0);
        h.setBytes(Tag::Data, std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
        v.out += h.encode();
        v.source->requestKeyFrame();
    }
    OutFrame f;
    while (v.source->next(now - v.start, f)) {
        bool key = f.type == media::FrameType::Key;
        if (f.kind == media::kKindVideo) {
            // Too far behind: this frame is left out, and video is then skipped up to the next key
            // frame, since later frames cannot be decoded without the missing one. The erase
            // removes only bytes already sent, so a half-sent message stays intact. Audio does not
            // pass through this check.
            if (v.out.size() - v.outPos > kMaxQueued) {
                v.skipToKey = true;
                v.out.erase(0, v.outPos);
                v.outPos = 0;
                v.source->requestKeyFrame();
                continue;
            }
            if (v.skipToKey && !key) continue;
            v.skipToKey = false;
        }
        // Milliseconds of stream time become microseconds: a frame due at 40 ms is stamped 40000.
        media::FrameInfo info{f.type, f.sequence, uint64_t(f.dueMs) * 1000, 0};
        v.out += wire::stream::EncodeFrame(f.kind, info, f.data, f.size);
        if (f.kind == media::kKindVideo) v.justQueued.push_back(info.timestampUs);
        ++v.cam->frames;
    }
}

void MediaHub::flush(Viewer& v) {
    while (v.outPos < v.out.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process.
        ssize_t n = ::send(v.fd.get(), v.out.data() + v.outPos, v.out.size() - v.outPos, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) v.closed = true;
            break;
        }
        v.outPos += size_t(n);
    }
    if (v.outPos == v.out.size()) {
        v.out.clear();
        v.outPos = 0;
    } else if (v.outPos > (1u << 20)) {
        // With data still pending, the sent part is cut off only past 1 MiB, which bounds the
        // waste without moving memory on every send.
        v.out.erase(0, v.outPos);
        v.outPos = 0;
    }
}

void MediaHub::run() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Camera>> cams;
    while (!stop_) {
        {
            std::lock_guard lock(mutex_);
            // The copied pointers keep the listeners open while poll uses them, even if a camera
            // is removed meanwhile.
            cams.clear();
            for (auto& [id, c] : cameras_) cams.push_back(c);
        }
        const int64_t now = NowMs();
        // Drop viewers of removed or silent cameras.
        for (auto& v : viewers_) {
            std::lock_guard lock(mutex_);
            auto it = cameras_.find(v->cam->id);
            if (it == cameras_.end() || it->second != v->cam || v->cam->silent) v->closed = true;
        }
        int timeout = 1000;
        for (auto& v : viewers_) {
            if (v->state == Viewer::State::AwaitOpen) {
                if (now >= v->deadline) v->closed = true;
                // Sleep no longer than the nearest deadline: with 1200 ms left the 1000 ms default
                // stands, with 300 ms left it becomes 300.
                timeout = int(std::min<int64_t>(timeout, std::max<int64_t>(0, v->deadline - now)));
            } else if (v->state == Viewer::State::Preparing) {
                if (v->loop.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                    if (v->loop.get()) startStream(*v);
                    else v->closed = true;
                } else {
                    // A finished future cannot wake poll, so it is checked again every 5 ms.
                    timeout = std::min(timeout, 5);
                }
            }
            // Not an else branch, so a stream started just above sends its first frames in the
            // same pass.
            if (v->state == Viewer::State::Streaming && !v->closed) {
                pump(*v, now);
                timeout = int(std::min<int64_t>(timeout, v->source->msUntilNext(now - v->start)));
            }
            if (!v->out.empty()) flush(*v);
            if (!v->justQueued.empty()) {
                // Called through a copy, outside the lock, so the observer may itself call the hub
                // without deadlocking.
                SendObserver observer;
                {
                    std::lock_guard lock(mutex_);
                    observer = observer_;
                }
                int64_t sent = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
                if (observer)
                    for (uint64_t ts : v->justQueued) observer(v->cam->id, v->channel, ts, sent);
                v->justQueued.clear();
            }
        }
        for (auto it = viewers_.begin(); it != viewers_.end();) {
            Viewer& v = **it;
            // A refused viewer gets its result before the connection closes.
            if (v.closed) {
                if (v.state == Viewer::State::Streaming) --v.cam->streams;
                it = viewers_.erase(it);
            } else {
                ++it;
            }
        }
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        for (auto& c : cams) fds.push_back({c->listener.get(), POLLIN, 0});
        // POLLOUT is asked for only with bytes pending; an idle socket is nearly always writable
        // and would make poll return at once.
        for (auto& v : viewers_)
            fds.push_back({v->fd.get(), short(POLLIN | (v->out.empty() ? 0 : POLLOUT)), 0});
        // A negative timeout would make poll wait without limit, hence the floor of 0.
        int rc = ::poll(fds.data(), fds.size(), std::max(0, timeout));
        if (rc <= 0) continue;
        if (fds[0].revents) {
            uint64_t n;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &n, sizeof n);
        }
        for (size_t i = 0; i < cams.size(); ++i)
            if (fds[1 + i].revents & POLLIN) accept(*cams[i]);
        size_t base = 1 + cams.size();
        // Viewers accepted just above have no entry in fds; they sit at the end, and the first
        // bound stops before them.
        for (size_t i = 0; i + base < fds.size() && i < viewers_.size(); ++i) {
            short ev = fds[base + i].revents;
            if (ev & (POLLIN | POLLHUP | POLLERR)) onReadable(*viewers_[i]);
            if ((ev & POLLOUT) && !viewers_[i]->closed) flush(*viewers_[i]);
        }
    }
    for (auto& v : viewers_)
        if (v->state == Viewer::State::Streaming) --v->cam->streams;
    viewers_.clear();
}

}  // namespace camsim::video
