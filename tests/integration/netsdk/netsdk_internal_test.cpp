// The SDK library against scripted loopback peers (a control-connection camera that answers as
// each test says, a factory-channel socket), linked statically so the tests can also look at
// its reply tables. What a client can observe is checked through the C functions.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_sdk.h"
#include "connection.h"
#include "sdk_state.h"
#include "velmora/wire/message.h"
#include "velmora/wire/secret.h"
#include "velmora/wire/socket.h"

namespace {

using velmora::wire::Message;
using velmora::wire::MsgType;
using velmora::wire::RequestKind;
using velmora::wire::Tag;
namespace wire = velmora::wire;
using Clock = std::chrono::steady_clock;

in_addr Loopback() { return *wire::ParseIpv4("127.0.0.1"); }

// A camera's control port that accepts one login and hands every request to the test's
// script; it answers keep-alives itself.
class ScriptedCamera {
public:
    using Script = std::function<void(const Message& request, ScriptedCamera& cam)>;
    // The port is open and known before the thread starts, so a test can log in as soon as the
    // constructor returns. The script runs on the camera's thread; whatever it captures by
    // reference must be declared before the camera, so that the join in the destructor comes
    // first.
    explicit ScriptedCamera(Script script) : script_(std::move(script)) {
        listen_ = wire::ListenTcp(Loopback(), 0);
        port_ = wire::LocalPort(listen_.get());
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedCamera() {
        // run() looks at stop_ between waits of 50 ms, so the join returns soon after, provided
        // the script isn't blocked. The listener and connection are destroyed after it.
        stop_ = true;
        thread_.join();
    }
    int port() const { return port_; }
    // Called from run() and from scripts, both on the camera's thread, so conn_ needs no lock. A
    // call from the test's thread would race with the accept.
    void send(const Message& m) { wire::SendAll(conn_.get(), m.encode()); }
    // Copies the sequence number, kind and code of the request, so the answer can be matched to
    // exactly that request even when it is sent after others. A missing kind or code becomes 0.
    static Message Answer(const Message& request, int status) {
        Message a(MsgType::Answer, request.seq());
        a.setInt(Tag::Kind, request.intOr(Tag::Kind, 0))
            .setInt(Tag::Code, request.intOr(Tag::Code, 0))
            .setInt(Tag::Status, status)
            .setText(Tag::Text, "<Answer/>");
        return a;
    }

private:
    // Serves a single connection. The camera speaks first with a challenge nonce, then answers a
    // login with status 0 without looking at its contents.
    void run() {
        while (!stop_ && wire::WaitReadable(listen_.get(), 50) <= 0) {
        }
        if (stop_) return;
        conn_ = wire::Fd(::accept(listen_.get(), nullptr, nullptr));
        Message challenge(MsgType::Challenge, 0);
        challenge.setBytes(Tag::Nonce, wire::RandomNonce());
        send(challenge);
        wire::FrameReader reader;
        while (!stop_) {
            Message m;
            // Frames already buffered are handled before more is read, because one recv can
            // deliver several messages or only part of one. NeedMore leads on to the socket; any
            // other decode error ends the conversation.
            auto e = reader.next(m);
            if (e == wire::DecodeError::None) {
                if (m.type() == MsgType::Login) {
                    Message ok(MsgType::LoginResult, m.seq());
                    ok.setInt(Tag::Status, 0);
                    send(ok);
                } else if (m.type() == MsgType::Ping) {
                    send(Message(MsgType::Pong, 0));
                } else if (m.type() == MsgType::Request) {
                    script_(m, *this);
                }
                continue;
            }
            if (e != wire::DecodeError::NeedMore) return;
            // The 50 ms limit brings the loop back to stop_ when the peer is silent.
            if (wire::WaitReadable(conn_.get(), 50) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(conn_.get(), buf, sizeof buf, 0);
            if (n <= 0) return;
            reader.feed(std::string_view(buf, size_t(n)));
        }
    }

    Script script_;
    wire::Fd listen_;
    wire::Fd conn_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A camera's discovery socket that confirms every address change, except for serial numbers
// starting with "MUTE" (nobody answers those).
class FactoryPeer {
public:
    FactoryPeer() {
        fd_ = wire::BindUdp(Loopback(), 0, false, false);
        port_ = wire::LocalPort(fd_.get());
        thread_ = std::thread([this] {
            std::string buf(wire::kMaxDatagram, '\0');
            while (!stop_) {
                if (wire::WaitReadable(fd_.get(), 50) <= 0) continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(fd_.get(), buf.data(), buf.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &len);
                Message m;
                if (n <= 0 || Message::decodeDatagram(std::string_view(buf.data(), size_t(n)), m) !=
                                  wire::DecodeError::None)
                    continue;
                ++received_;
                // Muted serial numbers and other message types get no reply, so a change for
                // "MUTE0001" can end only in the sender's time-out, while one for "VLMT0001" is
                // acknowledged with status 0 under the request's sequence number.
                if (m.type() != MsgType::ModifyIp || m.textOr(Tag::Serial).rfind("MUTE", 0) == 0) continue;
                Message ack(MsgType::ModifyIpAck, m.seq());
                ack.setInt(Tag::Status, 0);
                const std::string bytes = ack.encode();
                ::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        });
    }
    ~FactoryPeer() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return port_; }
    int received() const { return received_; }

private:
    wire::Fd fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    std::thread thread_;
};

// Collects status and factory events.
struct Events {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<int>> status;   // handle, type
    std::vector<std::vector<int>> factory;  // event, index, value

    // The Events object comes back through the user pointer given at registration. The library
    // calls this on its own threads while the test reads the vectors, so both sides take mu.
    static int OnStatus(int h, int type, const char*, void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard lk(self->mu);
        self->status.push_back({h, type});
        self->cv.notify_all();
        return 0;
    }
    static int OnFactory(int ev, int index, int value, int, int, void* user) {
        auto* self = static_cast<Events*>(user);
        std::lock_guard lk(self->mu);
        self->factory.push_back({ev, index, value});
        self->cv.notify_all();
        return 0;
    }
    bool waitStatus(int h, int type, int ms = 10000) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            for (auto& e : status)
                if (e[0] == h && e[1] == type) return true;
            return false;
        });
    }
    // Counts from the start of the test, as nothing clears the vector. The comparison adds 1 or 0:
    // with recorded events 7, 9, 7 and ev 7, k becomes 2.
    bool waitFactoryCount(int ev, size_t n, int ms = 10000) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            size_t k = 0;
            for (auto& e : factory) k += e[0] == ev;
            return k >= n;
        });
    }
};

// The members exist before SetUp, which needs the peer's port, and outlive TearDown, so Cleanup
// runs while the callbacks' user pointer is still valid. An ASSERT that fails in SetUp skips the
// test body.
class NetSdkInternal : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELMORA_NETSDK_SEARCH_TARGETS", "127.0.0.1", 1);
        setenv("VELMORA_NETSDK_DISCOVERY_PORT", std::to_string(factory.port()).c_str(), 1);
        setenv("VELMORA_NETSDK_BIND", "127.0.0.1", 1);
        setenv("VELMORA_NETSDK_KEEPALIVE_MS", "300", 1);
        ASSERT_EQ(KV_NETSDK_IPC_Init(), 0);
        KV_NETSDK_IPC_SetStatusEventCallBack(&Events::OnStatus, &events);
        KV_NETSDK_IPC_SetFactoryCallBack(&Events::OnFactory, &events);
    }
    void TearDown() override { KV_NETSDK_IPC_Cleanup(); }

    // Login returns a handle of 1 or more before the outcome is known; the result arrives as a
    // status event, so the helper waits for it. It uses EXPECT because a fatal ASSERT can't be
    // used in a function that returns a value.
    int loginTo(const ScriptedCamera& cam) {
        const int h = KV_NETSDK_IPC_Login("127.0.0.1", cam.port(), "admin", "pw");
        EXPECT_GE(h, 1);
        EXPECT_TRUE(events.waitStatus(h, KV_EVENT_LOGIN_OK));
        return h;
    }

    FactoryPeer factory;
    Events events;
};

_IPC_SEARCH_INFO Record(const char* serial) {
    _IPC_SEARCH_INFO r{};
    std::strcpy(r.szSerialNumber, serial);
    std::strcpy(r.szIp, "127.0.0.1");
    std::strcpy(r.szNetmask, "255.0.0.0");
    std::strcpy(r.szGateway, "127.0.0.1");
    return r;
}

TEST_F(NetSdkInternal, ReplyTablesStayEmptyOverManyCollectionPasses) {
    auto sdk = velmora::netsdk::Current();
    ASSERT_TRUE(sdk);
    // What a station sends in a second per camera still in factory mode 0, and what manual
    // address changes and restores add, many times over.
    constexpr int kPasses = 300;
    const _IPC_SEARCH_INFO answered = Record("VLMT0001"), silent = Record("MUTE0001");
    for (int i = 0; i < kPasses; ++i) {
        ASSERT_EQ(KV_NETSDK_IPC_OpenFactory(&answered, "admin", "pw", "127.0.0.1", "ap", "ap-pw"), 0);
        ASSERT_EQ(KV_NETSDK_IPC_RestoreIPCBySn("VLMT0001", "admin", "pw"), 0);
        ASSERT_EQ(KV_NETSDK_IPC_SetFactoryCfg("VLMT0001", 11, 1, 1, "admin", "pw"), 0);
        // Passes alternate between the two records: even i goes to the serial number that is
        // confirmed, odd i to the muted one, 150 each. i doubles as the request index, which the
        // checks below rely on.
        ASSERT_EQ(KV_NETSDK_IPC_ModifyIPC(i, i % 2 ? &silent : &answered, "admin", "pw"), 0);
    }
    // Every address change has its outcome (confirmed or timed out) and leaves nothing behind.
    ASSERT_TRUE(events.waitFactoryCount(KV_FACTORY_MODIFY_IP_RESULT, kPasses));
    // The table is checked only after 300 outcomes have arrived; earlier, changes still waiting
    // for an answer would rightly be pending.
    EXPECT_EQ(sdk->discovery.pendingModifies(), 0u);
    int confirmed = 0, timed_out = 0;
    {
        std::lock_guard lk(events.mu);
        for (auto& e : events.factory) {
            if (e[0] != KV_FACTORY_MODIFY_IP_RESULT) continue;
            if (e[2] == 0) {
                ++confirmed;
                EXPECT_EQ(e[1] % 2, 0) << "the confirmation names the index of its request";
            }
            if (e[2] == KV_ERR_TIMEOUT) ++timed_out;
        }
    }
    // UDP may drop some of this burst; an unconfirmed change then times out like a silent one.
    EXPECT_EQ(confirmed + timed_out, kPasses);
    EXPECT_GT(confirmed, 0);
    // The 150 muted changes can't be confirmed, so at least that many time out: with no datagram
    // lost the split is 150 to 150, with three confirmations lost it is 147 to 153.
    EXPECT_GE(timed_out, kPasses / 2);

    // A login: waited requests answered, unanswered (time-out) and failed to send all give their
    // slot back; ordinary requests never take one.
    std::atomic<bool> answer_reboot{true};
    // Answers requests with status 0 until answer_reboot is cleared; from then on reboots alone go
    // unanswered. The flag is atomic because the test's thread clears it while the camera's thread
    // reads it.
    ScriptedCamera cam([&](const Message& req, ScriptedCamera& c) {
        if (req.intOr(Tag::Kind, 0) == int(RequestKind::Reboot) && !answer_reboot) return;
        c.send(ScriptedCamera::Answer(req, 0));
    });
    const int h = loginTo(cam);
    auto conn = sdk->find(h);
    ASSERT_TRUE(conn);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1016, 0, "<x/>"), 0);
        ASSERT_EQ(KV_NETSDK_IPC_RebootDVR(h), 0);
    }
    // The repetition makes a leak plain: one slot lost per reboot would show up here as 50 instead
    // of 0.
    EXPECT_EQ(conn->openSlots(), 0u);
    answer_reboot = false;
    EXPECT_EQ(KV_NETSDK_IPC_RestoreConfig(h), 0);
    // With the answer withheld the call comes back only through its time-out, and its slot must be
    // free again by then.
    EXPECT_EQ(KV_NETSDK_IPC_RebootDVR(h), KV_ERR_TIMEOUT);
    EXPECT_EQ(conn->openSlots(), 0u);
}

// The order on the wire is what counts: the command is held, the first reboot is answered
// normally, and the second gets the old refusal directly followed by its own confirmation, on the
// same connection. A library that took the next answer for the waiting call would return
// KV_ERR_REFUSED from the second reboot; matching answers to their requests makes it 0.
TEST_F(NetSdkInternal, ALateAnswerToACommandNeverCompletesAWaitedRequest) {
    // The camera holds back its answer to a system-control request and sends it, with a
    // refusal, just before it confirms the second reboot.
    std::mutex mu;
    std::optional<Message> held;
    int reboots = 0;
    ScriptedCamera cam([&](const Message& req, ScriptedCamera& c) {
        std::lock_guard lk(mu);
        if (req.intOr(Tag::Kind, 0) == int(RequestKind::SystemControl)) {
            held = req;
            return;
        }
        if (req.intOr(Tag::Kind, 0) == int(RequestKind::Reboot) && ++reboots == 2 && held)
            c.send(ScriptedCamera::Answer(*held, KV_ERR_REFUSED));
        c.send(ScriptedCamera::Answer(req, 0));
    });
    const int h = loginTo(cam);
    // Returns 0 although the camera stays silent, so success here doesn't mean that the camera
    // carried the command out.
    ASSERT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1016, 0, "<x/>"), 0);
    EXPECT_EQ(KV_NETSDK_IPC_RebootDVR(h), 0);
    EXPECT_EQ(KV_NETSDK_IPC_RebootDVR(h), 0) << "the refusal belonged to the command, not the reboot";
}

// State shared between BlockingStatus and its test, guarded by g_mu: the callback reports its
// entry and its end, and the test sets g_release to let it go on.
int g_entered = 0;
int g_finished = 0;
std::mutex g_mu;
std::condition_variable g_cv;
bool g_release = false;

int BlockingStatus(int, int, const char*, void*) {
    std::unique_lock lk(g_mu);
    ++g_entered;
    g_cv.notify_all();
    // Waiting releases g_mu, so the test can read the counters while the callback is held. The
    // 20-second limit lets the library thread go on if the test fails before setting g_release.
    g_cv.wait_for(lk, std::chrono::seconds(20), [] { return g_release; });
    ++g_finished;
    return 0;
}

TEST_F(NetSdkInternal, UnregisteringWaitsForTheRunningCallback) {
    KV_NETSDK_IPC_SetStatusEventCallBack(&BlockingStatus, nullptr);
    // Nobody listens on this port: the login fails with event 5 on a library thread.
    wire::Fd closed = wire::ListenTcp(Loopback(), 0);
    // The port was just bound and is closed on the next line, so the connection attempt finds no
    // listener. Login still returns a handle, because the failure is reported later.
    const int port = wire::LocalPort(closed.get());
    closed.reset();
    ASSERT_GE(KV_NETSDK_IPC_Login("127.0.0.1", port, "admin", "pw"), 1);
    {
        std::unique_lock lk(g_mu);
        // Unregistering before the callback has started would prove nothing, so the test first
        // waits for its entry.
        ASSERT_TRUE(g_cv.wait_for(lk, std::chrono::seconds(10), [] { return g_entered > 0; }));
    }
    // -1 means that the unregistration hasn't returned. Afterwards this holds g_finished as seen
    // at that moment: 1 if the call waited for the callback, 0 if it came back too early.
    std::atomic<int> finished_at_return{-1};
    std::thread unregister([&] {
        KV_NETSDK_IPC_SetStatusEventCallBack(nullptr, nullptr);
        std::lock_guard lk(g_mu);
        finished_at_return = g_finished;
    });
    // Give an unregistration that does not wait the time to come back early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(finished_at_return.load(), -1) << "returned while the callback still ran";
    {
        std::lock_guard lk(g_mu);
        g_release = true;
        g_cv.notify_all();
    }
    unregister.join();
    EXPECT_EQ(finished_at_return.load(), 1);
}

int SelfUnregistering(int, int, const char*, void* user) {
    // Unregistering from inside the callback must not wait for itself.
    KV_NETSDK_IPC_SetStatusEventCallBack(nullptr, nullptr);
    // Counted after the unregistration, so a count of 1 also proves that the call returned from
    // inside the callback.
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    return 0;
}

TEST_F(NetSdkInternal, ACallbackMayUnregisterItself) {
    std::atomic<int> calls{0};
    KV_NETSDK_IPC_SetStatusEventCallBack(&SelfUnregistering, &calls);
    wire::Fd closed = wire::ListenTcp(Loopback(), 0);
    const int port = wire::LocalPort(closed.get());
    closed.reset();
    ASSERT_GE(KV_NETSDK_IPC_Login("127.0.0.1", port, "admin", "pw"), 1);
    // Bounds the wait: if the callback blocked on itself, calls would stay 0 and the check below
    // would fail after 10 seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (calls == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(calls.load(), 1);
}

// Every C entry point that takes a pointer, with each pointer null: before Init the call is
// refused as not initialised (-2), after it as a bad argument (-3), whatever else is right.
TEST_F(NetSdkInternal, EveryEntryPointRefusesNullPointers) {
    ScriptedCamera cam([](const Message& req, ScriptedCamera& c) { c.send(ScriptedCamera::Answer(req, 0)); });
    int h = loginTo(cam);
    const _IPC_SEARCH_INFO rec = Record("VLMT0001");
    _NETWORK_WIFI_CONFIG wifi{};
    _AUDIO_CONFIG audio{};
    _VIDEO_CAPTURE_CONFIG video{};
    // A valid callback that does nothing; without it the RealPlay cases for the other arguments
    // would be refused for the wrong reason.
    auto cb = [](int, int, const uint8_t*, int, const _KV_FRAME_INFO*) {};
    const char* ip = "127.0.0.1";
    struct Case {
        const char* name;
        // Stored as a closure so that the same call can run twice, once with the SDK initialised
        // and once after Cleanup.
        std::function<int()> call;
        bool needs_init;  // -2 before Init
    };
    const std::vector<Case> cases = {
        {"StartSearchIPC", [] { return KV_NETSDK_IPC_StartSearchIPC(nullptr); }, true},
        {"GetIPCInfo", [] { return KV_NETSDK_IPC_GetIPCInfo(0, nullptr); }, true},
        {"OpenFactory record", [] { return KV_NETSDK_IPC_OpenFactory(nullptr, "a", "b", "c", "d", "e"); }, true},
        {"OpenFactory user", [&] { return KV_NETSDK_IPC_OpenFactory(&rec, nullptr, "b", "c", "d", "e"); }, true},
        {"OpenFactory password", [&] { return KV_NETSDK_IPC_OpenFactory(&rec, "a", nullptr, "c", "d", "e"); }, true},
        {"OpenFactory station", [&] { return KV_NETSDK_IPC_OpenFactory(&rec, "a", "b", nullptr, "d", "e"); }, true},
        {"OpenFactory ssid", [&] { return KV_NETSDK_IPC_OpenFactory(&rec, "a", "b", "c", nullptr, "e"); }, true},
        {"OpenFactory router pw", [&] { return KV_NETSDK_IPC_OpenFactory(&rec, "a", "b", "c", "d", nullptr); }, true},
        {"ModifyIPC record", [] { return KV_NETSDK_IPC_ModifyIPC(0, nullptr, "a", "b"); }, true},
        {"ModifyIPC user", [&] { return KV_NETSDK_IPC_ModifyIPC(0, &rec, nullptr, "b"); }, true},
        {"ModifyIPC password", [&] { return KV_NETSDK_IPC_ModifyIPC(0, &rec, "a", nullptr); }, true},
        {"SetFactoryCfg serial", [] { return KV_NETSDK_IPC_SetFactoryCfg(nullptr, 11, 1, 1, "a", "b"); }, true},
        {"SetFactoryCfg user", [] { return KV_NETSDK_IPC_SetFactoryCfg("S", 11, 1, 1, nullptr, "b"); }, true},
        {"SetFactoryCfg password", [] { return KV_NETSDK_IPC_SetFactoryCfg("S", 11, 1, 1, "a", nullptr); }, true},
        {"RestoreIPCBySn serial", [] { return KV_NETSDK_IPC_RestoreIPCBySn(nullptr, "a", "b"); }, true},
        {"RestoreIPCBySn user", [] { return KV_NETSDK_IPC_RestoreIPCBySn("S", nullptr, "b"); }, true},
        {"RestoreIPCBySn password", [] { return KV_NETSDK_IPC_RestoreIPCBySn("S", "a", nullptr); }, true},
        {"Login ip", [] { return KV_NETSDK_IPC_Login(nullptr, 8091, "a", "b"); }, true},
        {"Login user", [&] { return KV_NETSDK_IPC_Login(ip, 8091, nullptr, "b"); }, true},
        {"Login password", [&] { return KV_NETSDK_IPC_Login(ip, 8091, "a", nullptr); }, true},
        {"SystemControl", [&] { return KV_NETSDK_IPC_SystemControl(h, 0, 1016, 0, nullptr); }, true},
        {"SetDevcieConfig", [&] { return KV_NETSDK_IPC_SetDevcieConfig(h, 0, 335, nullptr, 0); }, true},
        {"SetDevcieConfig with length", [&] { return KV_NETSDK_IPC_SetDevcieConfig(h, 0, 335, nullptr, 5); }, true},
        {"PTZControlEx", [&] { return KV_NETSDK_IPC_PTZControlEx(h, 0, nullptr); }, true},
        {"SET_VideoCaptureConfig", [&] { return KV_NETSDK_IPC_SET_VideoCaptureConfig(h, 0, nullptr); }, true},
        {"UploadFile", [&] { return KV_NETSDK_IPC_UploadFile(h, KV_UPLOAD_CUSTOM_CONFIG, nullptr); }, true},
        {"UploadOEMAppFile", [&] { return KV_NETSDK_IPC_UploadOEMAppFile(h, nullptr); }, true},
        {"Upgrade", [&] { return KV_NETSDK_IPC_Upgrade(h, nullptr); }, true},
        {"RealPlay ip", [&] { return KV_NETSDK_IPC_RealPlay(nullptr, 0, 0, "a", "b", 1, 554, cb, nullptr); }, true},
        {"RealPlay user", [&] { return KV_NETSDK_IPC_RealPlay(ip, 0, 0, nullptr, "b", 1, 554, cb, nullptr); }, true},
        {"RealPlay password", [&] { return KV_NETSDK_IPC_RealPlay(ip, 0, 0, "a", nullptr, 1, 554, cb, nullptr); }, true},
        {"RealPlay callback", [&] { return KV_NETSDK_IPC_RealPlay(ip, 0, 0, "a", "b", 1, 554, nullptr, nullptr); }, true},
        // The record helpers need no Init.
        {"Network_getWIFICfgByXml text", [&] { return KV_NETSDK_IPC_Network_getWIFICfgByXml(nullptr, &wifi); }, false},
        {"Network_getWIFICfgByXml record", [] { return KV_NETSDK_IPC_Network_getWIFICfgByXml("<a/>", nullptr); }, false},
        {"Media_getAudioByXml text", [&] { return KV_NETSDK_IPC_Media_getAudioByXml(nullptr, &audio); }, false},
        {"Media_getAudioByXml record", [] { return KV_NETSDK_IPC_Media_getAudioByXml("<a/>", nullptr); }, false},
        {"Media_getVideoCaptureByXml text", [&] { return KV_NETSDK_IPC_Media_getVideoCaptureByXml(nullptr, &video); }, false},
        {"Media_getVideoCaptureByXml record", [] { return KV_NETSDK_IPC_Media_getVideoCaptureByXml("<a/>", nullptr); }, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), KV_ERR_BAD_ARGUMENT) << c.name;
    // These helpers return a pointer, so a refusal shows as null rather than as an error code.
    // Freeing null has to be accepted too, as that is what a caller holds after a refusal.
    EXPECT_EQ(KV_NETSDK_IPC_XMLGET_NetworkWIFIConfig(nullptr), nullptr);
    EXPECT_EQ(KV_NETSDK_IPC_XMLGET_AudioConfig(nullptr), nullptr);
    KV_NETSDK_IPC_XMLGET_SAFE_FREE(nullptr);
    // The login is still usable: nothing was sent in its name.
    EXPECT_EQ(KV_NETSDK_IPC_SystemControl(h, 0, 1016, 0, "<x/>"), 0);

    // Puts the library back into its uninitialised state in mid-test. TearDown calls Cleanup once
    // more, so a second Cleanup has to be harmless.
    KV_NETSDK_IPC_Cleanup();
    // The cases capture h by reference and so see the new value. 1 lies in the range of handles
    // Login returns, yet the missing Init is what has to be reported.
    h = 1;
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.needs_init ? KV_ERR_NOT_INIT : KV_ERR_BAD_ARGUMENT) << c.name << " before Init";
}

}  // namespace
