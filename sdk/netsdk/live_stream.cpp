#include "live_stream.h"

#include <sys/socket.h>

#include <vector>

#include "velmora/wire/message.h"
#include "velmora/wire/secret.h"
#include "velmora/wire/stream.h"

namespace velmora::netsdk {

namespace media = velmora::media;
using wire::Message;
using wire::Tag;

namespace {

// Reads one frame with a deadline; false on timeout, error or a broken stream.
bool ReadMessage(int fd, wire::FrameReader& reader, Message& out, int timeoutMs) {
    for (;;) {
        auto rc = reader.next(out);
        if (rc == wire::DecodeError::None) return true;
        if (rc != wire::DecodeError::NeedMore) return false;
        if (wire::WaitReadable(fd, timeoutMs) != 1) return false;
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        reader.feed(std::string_view(buf, size_t(n)));
    }
}

// The stream whose receiver thread this is (null on any other thread). Kept apart from thread_,
// which its creator is still assigning when the new thread starts.
thread_local const LiveStream* t_own_stream = nullptr;

}  // namespace

LiveStream::LiveStream(int handle, KV_RealDataCallBack fn, void* user)
    : handle_(handle), fn_(fn), user_(user) {}

LiveStream::~LiveStream() {
    // The receiver thread holds the stream while it runs, so by now it has left run(): either
    // this is that thread dropping the last reference, or it is about to end.
    stop_ = true;
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
}

int LiveStream::open(const std::string& ip, int port, int channel, int streamType, const std::string& user,
                     const std::string& password, int timeoutMs) {
    auto addr = wire::ParseIpv4(ip);
    if (!addr || port <= 0 || port > 65535 || channel < 0) return KV_ERR_BAD_ARGUMENT;
    if (!wire::CryptoReady()) return KV_ERR_GENERIC;
    fd_ = wire::ConnectTcp(*addr, uint16_t(port), timeoutMs);
    if (!fd_.valid()) return KV_ERR_IO;
    wire::FrameReader reader;
    Message challenge;
    if (!ReadMessage(fd_.get(), reader, challenge, timeoutMs) || challenge.type() != wire::stream::kChallenge)
        return KV_ERR_TIMEOUT;
    auto nonce = challenge.getBytes(Tag::Nonce);
    if (!nonce || nonce->size() != wire::kNonceSize) return KV_ERR_GENERIC;
    Message open(wire::stream::kOpen, 1);
    open.setText(Tag::User, user)
        .setBytes(Tag::Proof, wire::MakeProof(password, wire::stream::kProofPurpose, *nonce, user,
                                              wire::stream::Scope(channel, streamType)))
        .setInt(Tag::Channel, channel)
        .setInt(Tag::Kind, streamType);
    if (!wire::SendAll(fd_.get(), open.encode())) return KV_ERR_IO;
    Message result;
    if (!ReadMessage(fd_.get(), reader, result, timeoutMs) || result.type() != wire::stream::kResult)
        return KV_ERR_TIMEOUT;
    int status = result.intOr(Tag::Status, KV_ERR_GENERIC);
    if (status == -7) return KV_ERR_REFUSED;          // wrong account or password
    if (status == -3) return KV_ERR_BAD_ARGUMENT;     // no such channel
    if (status != 0) return KV_ERR_GENERIC;
    // Whatever followed the result in the same read is not lost: the reader is handed on.
    pending_ = std::move(reader);
    return KV_OK;
}

bool LiveStream::onOwnThread() const { return t_own_stream == this; }

void LiveStream::start() {
    thread_ = std::thread([self = shared_from_this()] {
        t_own_stream = self.get();
        self->run();
        t_own_stream = nullptr;
    });
}

void LiveStream::stop() {
    stop_ = true;
    if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
    if (thread_.joinable() && !onOwnThread()) thread_.join();
}

void LiveStream::deliver(int kind, const uint8_t* data, size_t size, uint32_t flag, uint64_t timestampUs) {
    if (!fn_ || stop_) return;
    _KV_FRAME_INFO info{};
    info.nFrameFlag = flag;
    info.nTimestamp = timestampUs;
    info.pUser = user_;
    fn_(handle_, kind, data, int(size), &info);
}

void LiveStream::run() {
    Message m;
    while (!stop_) {
        auto rc = pending_.next(m);
        if (rc == wire::DecodeError::NeedMore) {
            // Wake up now and then to notice stop() even if shutdown() did not wake us.
            int ready = wire::WaitReadable(fd_.get(), 500);
            if (ready < 0) break;
            if (ready == 0) continue;
            char buf[65536];
            ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n <= 0) break;
            pending_.feed(std::string_view(buf, size_t(n)));
            continue;
        }
        if (rc != wire::DecodeError::None) break;  // a broken stream ends it
        if (m.type() == wire::stream::kHeader) {
            auto data = m.getBytes(Tag::Data);
            if (data && data->size() >= media::kHeaderSize)
                deliver(KV_STREAM_MEDIA_HEADER, reinterpret_cast<const uint8_t*>(data->data()),
                        media::kHeaderSize, 0, 0);
        } else if (m.type() == wire::stream::kFrame) {
            wire::stream::Frame f;
            if (!wire::stream::ParseFrame(m, f)) continue;
            uint32_t flag = uint32_t(f.info.type);
            if (f.kind == media::kKindVideo) {
                // Until the first key frame nothing of the stream can be decoded.
                if (f.info.type == media::FrameType::Key) keySeen_ = true;
                if (!keySeen_) flag = 0;
            }
            if (f.kind == media::kKindVideo || f.kind == media::kKindAudio)
                deliver(f.kind, reinterpret_cast<const uint8_t*>(f.payload.data()), f.payload.size(), flag,
                        f.info.timestampUs);
        } else if (m.type() == wire::MsgType::Bye) {
            break;
        }
    }
}

LiveStreams& LiveStreams::instance() {
    static LiveStreams streams;
    return streams;
}

int LiveStreams::realPlay(const std::string& ip, int channel, int streamType, const std::string& user,
                          const std::string& password, int port, KV_RealDataCallBack fn, void* userValue,
                          int timeoutMs) {
    int handle;
    {
        std::lock_guard lock(mutex_);
        handle = nextHandle_++;
    }
    auto stream = std::make_shared<LiveStream>(handle, fn, userValue);
    int rc = stream->open(ip, port, channel, streamType, user, password, timeoutMs);
    if (rc != KV_OK) return rc < 0 ? rc : KV_ERR_GENERIC;
    // Started under the lock: a stopAll (from another thread or this stream's first callback)
    // finds the stream either not yet listed or listed with its thread set.
    std::lock_guard lock(mutex_);
    streams_[handle] = stream;
    stream->start();
    return handle;
}

int LiveStreams::stop(int handle) {
    std::shared_ptr<LiveStream> stream;
    {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(handle);
        if (it == streams_.end()) return KV_ERR_BAD_HANDLE;
        stream = std::move(it->second);
        streams_.erase(it);
    }
    // Outside the lock: joining the receiver waits for its callback, which may start or stop
    // other streams. From the stream's own callback it ends when the callback returns.
    stream->stop();
    return KV_OK;
}

int LiveStreams::stopAll() {
    std::map<int, std::shared_ptr<LiveStream>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(streams_);
    }
    // Called from a stream callback, that stream's own thread ends when the callback returns;
    // it holds its stream until then (see start()).
    for (auto& [h, s] : all) s->stop();
    return KV_OK;
}

int LiveStreams::count() {
    std::lock_guard lock(mutex_);
    return int(streams_.size());
}

}  // namespace velmora::netsdk
