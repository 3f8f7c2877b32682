/*
 * Keeps one talk session per login, each with a thread that sends a silent audio frame every 20 ms
 * until it is stopped, the login is gone or a send fails. Opening announces the channel before the
 * thread starts; closing takes the session out of the table, joins the thread and then sends the
 * close message.
 */
#include "talk.h"

#include <chrono>
#include <string>

#include "connection.h"
#include "velmora/wire/stream.h"

namespace velmora::netsdk {

using wire::Message;
using wire::Tag;

Talk& Talk::instance() {
    static Talk talk;
    return talk;
}

void Talk::Run(Session& s) {
    const std::string silence(wire::stream::kTalkFrameBytes, char(0xD5));  // A-law zero
    auto next = std::chrono::steady_clock::now();
    while (!s.stop) {
        auto login = s.login.lock();
        if (!login) return;
        Message audio(wire::stream::kTalkAudio, 0);
        audio.setBytes(Tag::Data, silence);
        if (!login->sendStreamMessage(audio)) return;
        // Dropped before the sleep so that the session does not keep the connection alive between
        // frames.
        login.reset();
        // Counted from the previous due time, not from now, so delays do not add up: after a send
        // of 5 ms the sleep is 15 ms.
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
    }
}

int Talk::open(const std::shared_ptr<Connection>& login) {
    std::lock_guard lock(mutex_);
    if (sessions_.count(login->handle())) return KV_OK;
    Message m(wire::stream::kTalkOpen, 0);
    m.setInt(Tag::Channel, 0).setInt(Tag::Kind, int(media::AudioCodec::G711ALaw));
    if (!login->sendStreamMessage(m)) return login->online() ? KV_ERR_IO : KV_ERR_NOT_CONNECTED;
    auto s = std::make_unique<Session>();
    s->login = login;
    Session* raw = s.get();
    // The raw pointer stays valid when the unique_ptr moves, and finish() joins the thread before
    // the session is destroyed.
    s->thread = std::thread([raw] { Run(*raw); });
    sessions_[login->handle()] = std::move(s);
    return KV_OK;
}

void Talk::finish(std::unique_ptr<Session> s) {
    s->stop = true;
    // Joining first ensures that no audio frame follows the close message.
    if (s->thread.joinable()) s->thread.join();
    if (auto login = s->login.lock()) login->sendStreamMessage(Message(wire::stream::kTalkClose, 0));
}

int Talk::close(int loginHandle) {
    std::unique_ptr<Session> s;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(loginHandle);
        if (it == sessions_.end()) return KV_OK;  // nothing open: closing is still fine
        s = std::move(it->second);
        sessions_.erase(it);
    }
    finish(std::move(s));
    return KV_OK;
}

int Talk::closeAll() {
    std::map<int, std::unique_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(sessions_);
    }
    for (auto& [h, s] : all) finish(std::move(s));
    return KV_OK;
}

bool Talk::isOpen(int loginHandle) {
    std::lock_guard lock(mutex_);
    return sessions_.count(loginHandle) > 0;
}

}  // namespace velmora::netsdk
