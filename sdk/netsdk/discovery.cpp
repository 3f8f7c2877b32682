/*
 * Finds cameras over UDP and exchanges login-free factory messages with them, all through one
 * socket. Public calls send from the caller's thread, while a single receiver thread decodes the
 * answers, updates the search list and pending address changes, and reports through the factory
 * callback. Both sides share the list, the pending map and the search flag under mu_, which is
 * released before a callback runs so that the callback can call back in. open() must succeed
 * before anything is sent.
 */
#include "sdk_state.h"

#include <sys/socket.h>

namespace velmora::netsdk {

using wire::Message;
using wire::MsgType;
using wire::Tag;

Discovery::Discovery(const Settings& s, Callbacks& cb) : settings_(s), cb_(cb) {}

Discovery::~Discovery() { close(); }

bool Discovery::open() {
    fd_ = wire::BindUdp(settings_.bind_addr, 0, false, true);
    if (!fd_.valid()) return false;
    // Hundreds of cameras answer one search within a millisecond on a LAN; the default
    // receive buffer holds about 150 of their replies.
    int rcvbuf = 4 << 20;
    setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Cleared before the thread starts, since run() would otherwise exit at once after an earlier
    // close().
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// Must not run inside a factory callback: those run on thread_, which would then join itself. The
// socket is closed only after the join, so the receiver never polls a closed descriptor.
void Discovery::close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    fd_.reset();
    std::lock_guard lk(mu_);
    modifies_.clear();  // the library ends: nobody is left to tell
}

void Discovery::run() {
    // The extra byte lets an oversized datagram show a length above kMaxDatagram instead of
    // passing for one of exactly the maximum.
    std::string buf(wire::kMaxDatagram + 1, '\0');
    while (!stop_) {
        expireModifies();
        // Short enough that an unconfirmed address change is reported close to its deadline.
        if (wire::WaitReadable(fd_.get(), 50) <= 0) continue;
        ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
        if (n <= 0) continue;
        Message m;
        if (Message::decodeDatagram(std::string_view(buf.data(), static_cast<size_t>(n)), m) !=
            wire::DecodeError::None)
            continue;
        handle(m);
    }
}

void Discovery::handle(const Message& m) {
    switch (m.type()) {
        case MsgType::SearchReply: {
            wire::DeviceInfo d;
            if (!wire::ReadDeviceInfo(m, d)) return;
            std::lock_guard lk(mu_);
            if (!searching_) return;
            for (auto& e : list_) {
                if (e.serial == d.serial) {
                    // A repeated answer replaces the record in place, so indices stay stable
                    // during a search: if the second of three cameras answers again, it remains
                    // index 1.
                    e = std::move(d);
                    return;
                }
            }
            list_.push_back(std::move(d));
            return;
        }
        case MsgType::ModifyIpAck: {
            int index;
            {
                std::lock_guard lk(mu_);
                auto it = modifies_.find(m.seq());
                if (it == modifies_.end()) return;  // late, repeated or never asked
                index = it->second.index;
                // Whoever removes the entry reports the result, so an acknowledgement and
                // expireModifies() cannot both report the same request.
                modifies_.erase(it);
            }
            // An acknowledgement without a status counts as a failure, not as applied.
            cb_.factory(KV_FACTORY_MODIFY_IP_RESULT, index, m.intOr(Tag::Status, KV_ERR_GENERIC), 0, 0);
            return;
        }
        case MsgType::OpenFactoryAck:
        case MsgType::RestoreBySnAck:
            return;  // nothing waits: the camera's factory event or its next search reply tells
        case MsgType::FactoryEvent: {
            const std::string serial = m.textOr(Tag::Serial);
            int index = -1;
            {
                std::lock_guard lk(mu_);
                for (size_t i = 0; i < list_.size(); ++i)
                    if (list_[i].serial == serial) index = static_cast<int>(i);
            }
            cb_.factory(m.intOr(Tag::Event, 0), index, 0, m.intOr(Tag::LightMode, -1),
                        m.intOr(Tag::WorkMode, -1));
            return;
        }
        default:
            return;  // our own requests (when bound to the discovery port) and anything else
    }
}

// Indices from the previous list lose their meaning here. Pending address changes survive, and
// their results still carry the index they were given.
int Discovery::startSearch() {
    std::lock_guard lk(mu_);
    list_.clear();
    searching_ = true;
    return KV_OK;
}

int Discovery::sendSearch() {
    uint32_t round;
    {
        std::lock_guard lk(mu_);
        if (!searching_) return KV_ERR_GENERIC;
        round = ++round_;
    }
    Message m(MsgType::SearchRequest, round);
    m.setInt(Tag::Version, wire::kProtocolVersion);
    const std::string bytes = m.encode();
    int sent = 0;
    for (const auto& t : settings_.targets) {
        sockaddr_in sa = wire::MakeAddr(t, settings_.discovery_port);
        if (::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa),
                     sizeof sa) == static_cast<ssize_t>(bytes.size()))
            ++sent;
    }
    // One reachable target is enough: with three targets and two failed sends the result is still
    // KV_OK.
    return sent > 0 ? KV_OK : KV_ERR_IO;
}

int Discovery::stopSearch() {
    std::lock_guard lk(mu_);
    searching_ = false;
    return KV_OK;
}

int Discovery::count() {
    std::lock_guard lk(mu_);
    return static_cast<int>(list_.size());
}

int Discovery::info(int index, _IPC_SEARCH_INFO* out) {
    std::lock_guard lk(mu_);
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return KV_ERR_BAD_ARGUMENT;
    FillRecord(list_[static_cast<size_t>(index)], out);
    return KV_OK;
}

std::optional<std::string> Discovery::unicastOf(int index) {
    std::lock_guard lk(mu_);
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return std::nullopt;
    return list_[static_cast<size_t>(index)].ip;
}

uint32_t Discovery::nextSeq() {
    std::lock_guard lk(mu_);
    const uint32_t seq = next_seq_++;
    // Zero is skipped on wrap-around: after 4294967295 the next number is 1.
    if (next_seq_ == 0) next_seq_ = 1;
    return seq;
}

size_t Discovery::pendingModifies() {
    std::lock_guard lk(mu_);
    return modifies_.size();
}

bool Discovery::sendModify(const Message& m, const std::string& unicast, int index) {
    {
        std::lock_guard lk(mu_);
        // Registered before sending, because the receiver thread may handle the acknowledgement
        // before sendFactory() returns. The sequence number must not belong to a pending request,
        // or that entry is overwritten.
        modifies_[m.seq()] = PendingModify{
            index, std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.modify_timeout_ms)};
    }
    if (sendFactory(m, unicast)) return true;
    std::lock_guard lk(mu_);
    modifies_.erase(m.seq());
    return false;
}

void Discovery::expireModifies() {
    std::vector<int> expired;
    {
        std::lock_guard lk(mu_);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = modifies_.begin(); it != modifies_.end();) {
            if (it->second.deadline <= now) {
                expired.push_back(it->second.index);
                it = modifies_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // With a 1000 ms timeout and a quiet socket, this fires at most about 50 ms late, the length
    // of one wait in run().
    for (int index : expired) cb_.factory(KV_FACTORY_MODIFY_IP_RESULT, index, KV_ERR_TIMEOUT, 0, 0);
}

bool Discovery::sendFactory(const Message& m, const std::string& unicast) {
    const std::string bytes = m.encode(wire::kMaxDatagram - wire::kHeaderSize);
    if (bytes.empty()) return false;
    std::vector<in_addr> to = settings_.targets;
    // The camera's own address is added to the configured targets, so it may receive the message
    // twice. For an address change, a second acknowledgement finds no pending entry and is
    // ignored.
    if (auto a = wire::ParseIpv4(unicast); a && a->s_addr != 0) to.push_back(*a);
    int sent = 0;
    for (const auto& t : to) {
        sockaddr_in sa = wire::MakeAddr(t, settings_.discovery_port);
        if (::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa),
                     sizeof sa) == static_cast<ssize_t>(bytes.size()))
            ++sent;
    }
    return sent > 0;
}

}  // namespace velmora::netsdk
