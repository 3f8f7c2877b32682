/*
 * Runs one camera session over TCP. A thread begun by start() connects, answers the login
 * challenge, then loops: it reads frames, sends pings and hands each message to dispatch(), which
 * wakes waiting callers or raises callbacks. Other threads send through write(), which holds
 * fd_mu_ so that frames do not mix. Sequence numbers in waiters_ pair an answer with the caller or
 * upload thread waiting for it. stop() ends everything in a fixed order: flag, socket, waiters,
 * threads.
 */
#include "connection.h"
#include "velmora/wire/stream.h"

#include "velmora/wire/secret.h"

#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace velmora::netsdk {

using wire::DecodeError;
using wire::Message;
using wire::MsgType;
using wire::Tag;
using Clock = std::chrono::steady_clock;

// Only stores the values. Starting the thread here would fail, because shared_from_this() does not
// work until a shared_ptr owns the object.
Connection::Connection(int handle, const Settings& s, Callbacks& cb, std::string ip, int port,
                       std::string user, std::string password)
    : handle_(handle), settings_(s), cb_(cb), ip_(std::move(ip)), port_(port),
      user_(std::move(user)), password_(std::move(password)) {}

Connection::~Connection() {
    stop();
    // stop() has already joined or detached both threads; this is a last guard, because destroying
    // a joinable std::thread terminates the process.
    if (thread_.joinable()) thread_.detach();
    if (upload_thread_.joinable()) upload_thread_.detach();
}

// The object must be owned by a shared_ptr. The thread's copy of it keeps the connection alive
// until run() returns. Call this once, since assigning over a joinable thread terminates the
// process.
void Connection::start() {
    auto self = shared_from_this();
    thread_ = std::thread([self] { self->run(); });
}

void Connection::stop() {
    // Set first, so that both threads see it as soon as they wake and no further events are raised
    // for this connection.
    stop_ = true;
    {
        // The farewell is sent directly because write() refuses once stop_ is set and would lock
        // fd_mu_ again. The socket is shut down, not closed: that wakes a blocked reader while its
        // descriptor stays valid.
        std::lock_guard lk(fd_mu_);
        if (fd_.valid()) {
            if (state_.load() == State::Online) {
                Message bye(MsgType::Bye, 0);
                bye.setText(Tag::Reason, "logout");
                wire::SendAll(fd_.get(), bye.encode());
            }
            ::shutdown(fd_.get(), SHUT_RDWR);
        }
    }
    // Must come before the joins, or an upload thread waiting for an answer would hold up the
    // logout until its timeout.
    waiters_.cancelAll();
    // stop() may run on one of these threads, for example when it drops the last reference. A
    // thread cannot join itself, so it is detached instead.
    const auto me = std::this_thread::get_id();
    if (thread_.joinable()) {
        if (thread_.get_id() == me) thread_.detach();
        else thread_.join();
    }
    // Keeps upload() from replacing upload_thread_ during the join. The upload thread must
    // therefore never take upload_mu_, or this would deadlock.
    std::lock_guard lk(upload_mu_);
    if (upload_thread_.joinable()) {
        if (upload_thread_.get_id() == me) upload_thread_.detach();
        else upload_thread_.join();
    }
}

bool Connection::write(const Message& m) {
    const std::string bytes = m.encode();
    if (bytes.empty()) return false;
    // stop_ is checked under the lock, so no frame can follow the farewell that stop() sends.
    std::lock_guard lk(fd_mu_);
    if (!fd_.valid() || stop_) return false;
    return wire::SendAll(fd_.get(), bytes);
}

// The timeout covers the whole frame, not each read: with 5000 ms allowed and 3200 used, the next
// wait lasts at most 1800.
bool Connection::readFrame(wire::FrameReader& reader, Message& out, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Buffered bytes are tried first, because one recv may have brought several frames.
        DecodeError e = reader.next(out);
        if (e == DecodeError::None) return true;
        if (e != DecodeError::NeedMore) return false;
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || stop_) return false;
        if (wire::WaitReadable(fd_.get(), left) <= 0) return false;
        char buf[16384];
        ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
        if (n <= 0) return false;
        reader.feed(std::string_view(buf, static_cast<size_t>(n)));
    }
}

// Uses the caller's reader, so bytes that arrive right behind the login result are kept for the
// main loop. Runs on the connection thread before that loop starts.
bool Connection::handshake(wire::FrameReader& reader) {
    Message challenge;
    if (!readFrame(reader, challenge, settings_.connect_timeout_ms) ||
        challenge.type() != MsgType::Challenge)
        return false;
    auto nonce = challenge.getBytes(Tag::Nonce);
    if (!nonce || nonce->size() != wire::kNonceSize) return false;
    Message login(MsgType::Login, waiters_.number());
    // The password itself is not sent, only a proof computed from it and the camera's nonce.
    login.setText(Tag::User, user_)
        .setBytes(Tag::Proof, wire::MakeProof(password_, "login", *nonce, user_));
    if (!write(login)) return false;
    Message result;
    if (!readFrame(reader, result, settings_.connect_timeout_ms) ||
        result.type() != MsgType::LoginResult)
        return false;
    // A result without a status counts as a refusal.
    const int status = result.intOr(Tag::Status, KV_ERR_GENERIC);
    if (status != 0) {
        // Closed tells run() that the refusal was already reported; every other failure here
        // leaves the state alone and is reported there.
        state_ = State::Closed;
        if (!stop_) cb_.status(handle_, KV_EVENT_WRONG_PASSWORD, result.textOr(Tag::Reason));
        return false;
    }
    state_ = State::Online;
    if (!stop_) cb_.status(handle_, KV_EVENT_LOGIN_OK, "");
    return true;
}

void Connection::run() {
    auto addr = wire::ParseIpv4(ip_);
    wire::Fd fd;
    if (addr) fd = wire::ConnectTcp(*addr, static_cast<uint16_t>(port_), settings_.connect_timeout_ms);
    {
        // Connecting happens before the lock is taken, since it can last the full timeout and
        // stop() needs the same lock.
        std::lock_guard lk(fd_mu_);
        fd_ = std::move(fd);
        // stop() may have come while connecting and found no socket to shut down, so it is done
        // here and the handshake fails at once.
        if (stop_ && fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
    }
    wire::FrameReader reader;
    if (!fd_.valid() || !handshake(reader)) {
        const bool wrong_password = state_.load() == State::Closed;
        state_ = State::Closed;
        if (!stop_ && !wrong_password) cb_.status(handle_, KV_EVENT_CONNECTION_LOST, "connect");
        return;
    }

    const int period = settings_.keepalive_ms;
    auto last_rx = Clock::now();
    auto next_ping = Clock::now() + std::chrono::milliseconds(period);
    std::string reason = "lost";
    bool quiet = false;
    while (!stop_) {
        Message m;
        DecodeError e;
        // Every buffered frame is handled before waiting, because the socket does not signal bytes
        // that the reader already holds.
        while ((e = reader.next(m)) == DecodeError::None) {
            // Any frame proves that the camera is alive, not only a Pong.
            last_rx = Clock::now();
            if (m.type() == MsgType::Bye) {
                reason = m.textOr(Tag::Reason, "bye");
                // An announced reboot is expected by the station (it waits in discovery).
                quiet = reason == "reboot";
                goto closed;
            }
            dispatch(m);
        }
        // NeedMore just means an incomplete frame; any other error ends the session, with its name
        // as the reason.
        if (e != DecodeError::NeedMore) {
            reason = wire::ToString(e);
            break;
        }
        const auto now = Clock::now();
        // Three silent periods are allowed: with a period of 10000 ms, the session ends after more
        // than 30000 ms without a frame.
        if (now - last_rx > std::chrono::milliseconds(3 * period)) {
            reason = "keep-alive timeout";
            break;
        }
        if (now >= next_ping) {
            if (!write(Message(MsgType::Ping, 0))) break;
            next_ping = now + std::chrono::milliseconds(period);
        }
        // Sleeps until the next ping is due. A remainder under one millisecond would round to 0
        // and make the loop spin, so at least 1 is used.
        const int wait = static_cast<int>(std::max<int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(next_ping - now).count()));
        int r = wire::WaitReadable(fd_.get(), wait);
        if (r < 0) break;
        if (r == 0) continue;
        char buf[65536];
        ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        reader.feed(std::string_view(buf, static_cast<size_t>(n)));
    }
closed:
    state_ = State::Closed;
    waiters_.cancelAll();
    {
        std::lock_guard lk(fd_mu_);
        if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
    }
    if (stop_) return;
    // exchange lets only one side report the end of an upload, and clearing the flag also stops
    // the chunk loop. This is reported even when a reboot was announced.
    if (uploading_.exchange(false)) cb_.status(handle_, KV_EVENT_UPLOAD_FAILED, "connection " + reason);
    if (!quiet) cb_.status(handle_, KV_EVENT_CONNECTION_LOST, reason);
}

void Connection::dispatch(const Message& m) {
    switch (m.type()) {
        case MsgType::Pong:
        case MsgType::Ping:
            return;
        case MsgType::Answer: {
            // Keeps the low 24 bits: 0x01000005 becomes 5.
            const int code = m.intOr(Tag::Code, 0) & 0xFFFFFF;
            const int status = m.intOr(Tag::Status, KV_ERR_GENERIC);
            const auto kind = m.intOr(Tag::Kind, 0);
            if (m.seq() != 0) waiters_.resolve(m.seq(), m);
            // Answers to system control and configuration requests (and unsolicited ones such as
            // the capability set) go to the station; PTZ and reboot acknowledgements do not.
            if (m.seq() == 0 || kind == 0 ||
                kind == static_cast<int>(wire::RequestKind::SystemControl) ||
                kind == static_cast<int>(wire::RequestKind::GetConfig) ||
                kind == static_cast<int>(wire::RequestKind::SetConfig))
                if (!stop_) cb_.aux(handle_, status, code, m.textOr(Tag::Text));
            return;
        }
        case MsgType::UploadReady:
            waiters_.resolve(m.seq(), m);
            return;
        case MsgType::UploadProgress: {
            // Progress that arrives after the upload has ended is dropped.
            if (!uploading_) return;
            int p = m.intOr(Tag::Percent, 0);
            p = std::clamp(p, 0, 100);
            progress_ = p;
            if (!stop_) cb_.status(handle_, KV_EVENT_UPLOAD_PROGRESS, std::to_string(p));
            return;
        }
        case MsgType::UploadResult: {
            const int status = m.intOr(Tag::Status, KV_ERR_GENERIC);
            if (status == 0) progress_ = 100;
            // The detail is the upload type on success and the camera's reason on failure.
            finishUpload(status == 0, status == 0 ? std::to_string(upload_type_.load())
                                                  : m.textOr(Tag::Reason, "refused"));
            return;
        }
        default:
            // Talk status of the camera (live video): reported as status events 6 and 7.
            if (m.type() == wire::stream::kTalkEvent) {
                if (!stop_) cb_.status(handle_, m.intOr(Tag::Event, 0), "");
                return;
            }
            return;  // unknown types are ignored (newer cameras)
    }
}

// The upload thread, dispatch() and the closing connection can all end an upload; whoever clears
// the flag first reports it and the others do nothing.
void Connection::finishUpload(bool ok, const std::string& detail) {
    if (!uploading_.exchange(false)) return;
    if (!stop_) cb_.status(handle_, ok ? KV_EVENT_UPLOAD_DONE : KV_EVENT_UPLOAD_FAILED, detail);
}

// Does not wait: the number it takes has no open slot, and KV_OK means only that the bytes were
// written. Null text omits the tag, while empty text sends an empty one.
int Connection::send(wire::RequestKind kind, int code, int channel, const std::string* text, int v1,
                     int v2) {
    if (!online()) return KV_ERR_NOT_CONNECTED;
    if (text && text->size() > wire::kMaxText) return KV_ERR_BAD_ARGUMENT;
    Message m(MsgType::Request, waiters_.number());
    m.setInt(Tag::Kind, static_cast<int>(kind)).setInt(Tag::Code, code).setInt(Tag::Channel, channel);
    if (text) m.setText(Tag::Text, *text);
    m.setInt(Tag::Value1, v1).setInt(Tag::Value2, v2);
    return write(m) ? KV_OK : KV_ERR_IO;
}

int Connection::sendAndWait(wire::RequestKind kind, int code) {
    if (!online()) return KV_ERR_NOT_CONNECTED;
    // The slot is opened before the request goes out, so even an immediate answer finds it. Never
    // call this on the connection thread, which is the one that delivers the answer.
    WaitSlot slot(waiters_);
    Message m(MsgType::Request, slot.seq());
    m.setInt(Tag::Kind, static_cast<int>(kind)).setInt(Tag::Code, code).setInt(Tag::Channel, 0);
    if (!write(m)) return KV_ERR_IO;
    auto answer = waiters_.wait(slot.seq(), settings_.command_timeout_ms);
    if (!answer) return KV_ERR_TIMEOUT;
    return answer->intOr(Tag::Status, KV_ERR_GENERIC);
}

int Connection::upload(int type, const std::string& path) {
    if (!online()) return KV_ERR_NOT_CONNECTED;
    // Opened at the end so that tellg gives the size. The file is read completely on the caller's
    // thread, so a missing or unreadable file is reported directly.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return KV_ERR_IO;
    const auto size = static_cast<uint64_t>(in.tellg());
    if (size > wire::kMaxUploadSize) return KV_ERR_BAD_ARGUMENT;
    in.seekg(0);
    std::string data(size, '\0');
    if (size > 0 && !in.read(data.data(), static_cast<std::streamsize>(size))) return KV_ERR_IO;
    // Only the part after the last slash is sent: "/tmp/fw.bin" becomes "fw.bin", and a path
    // without a slash is kept whole.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos
                                       ? 0
                                       : path.find_last_of('/') + 1);
    if (name.size() > 255) name.resize(255);

    // Covers both the test and the setting of uploading_, so two callers cannot start an upload
    // together.
    std::lock_guard lk(upload_mu_);
    if (uploading_) return KV_ERR_BUSY;
    // The earlier upload is over, but its thread must still be joined before the variable can take
    // a new one.
    if (upload_thread_.joinable()) upload_thread_.join();
    uploading_ = true;
    upload_type_ = type;
    progress_ = 0;
    const uint32_t seq = waiters_.open();
    auto self = shared_from_this();
    upload_thread_ = std::thread([self, type, name, d = std::move(data), seq]() mutable {
        self->uploadRun(type, std::move(name), std::move(d), seq);
    });
    return KV_OK;
}

void Connection::uploadRun(int type, std::string name, std::string data, uint32_t seq) {
    // Frees the slot opened in upload() on every way out of this function.
    struct Release {
        Waiters& w;
        uint32_t seq;
        ~Release() { w.release(seq); }
    } release{waiters_, seq};
    Message begin(MsgType::UploadBegin, seq);
    begin.setInt(Tag::UploadType, type)
        .setInt(Tag::Size, static_cast<int32_t>(data.size()))
        .setText(Tag::Name, name);
    if (!write(begin)) return finishUpload(false, "send");
    auto ready = waiters_.wait(seq, settings_.command_timeout_ms);
    if (!ready) return finishUpload(false, "no answer");
    if (ready->intOr(Tag::Status, KV_ERR_GENERIC) != 0)
        return finishUpload(false, ready->textOr(Tag::Reason, "refused"));
    // substr shortens the last piece, so two and a half chunks of data go out as three messages.
    // An empty file sends none.
    for (size_t off = 0; off < data.size(); off += wire::kUploadChunk) {
        // Returns without an event: after stop_ none are wanted, and a cleared uploading_ means
        // the end was already reported.
        if (stop_ || !uploading_) return;
        Message chunk(MsgType::UploadChunk, seq);
        chunk.setInt(Tag::Offset, static_cast<int32_t>(off))
            .setBytes(Tag::Data, std::string_view(data).substr(off, wire::kUploadChunk));
        if (!write(chunk)) return finishUpload(false, "send");
    }
    // The digest covers the whole file, not the single chunks.
    std::string digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
    Message end(MsgType::UploadEnd, seq);
    end.setInt(Tag::Size, static_cast<int32_t>(data.size())).setBytes(Tag::Digest, digest);
    // On success uploading_ stays set, so a new upload gets KV_ERR_BUSY until the result arrives
    // or the connection ends.
    if (!write(end)) return finishUpload(false, "send");
    // The result arrives on the connection thread (UploadResult).
}

}  // namespace velmora::netsdk
