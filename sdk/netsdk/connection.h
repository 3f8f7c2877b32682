#pragma once
// One login: a TCP control connection to a camera with its own thread (connect, challenge and
// proof, keep-alive, answers) and, while a transfer runs, an upload thread.
#include "sdk_state.h"

namespace velmora::netsdk {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(int handle, const Settings& s, Callbacks& cb, std::string ip, int port,
               std::string user, std::string password);
    ~Connection();

    void start();
    // Ends the login without an event. Safe from any thread, also from a callback.
    void stop();

    int handle() const { return handle_; }
    bool online() const { return state_.load() == State::Online; }

    // Sends a request; 0 when written to the connection.
    int send(wire::RequestKind kind, int code, int channel, const std::string* text, int v1 = 0,
             int v2 = 0);
    // Sends a request and waits for its answer's status.
    int sendAndWait(wire::RequestKind kind, int code);
    int upload(int type, const std::string& path);
    // Writes a frame of the stream range (talk); false when offline or the write fails.
    bool sendStreamMessage(const wire::Message& m) { return online() && write(m); }
    int progress() const { return progress_.load(); }
    // Answer slots open on this login (requests someone is waiting for).
    size_t openSlots() { return waiters_.size(); }

private:
    enum class State { Connecting, Online, Closed };
    void run();
    bool handshake(wire::FrameReader& reader);
    bool readFrame(wire::FrameReader& reader, wire::Message& out, int timeout_ms);
    bool write(const wire::Message& m);
    void dispatch(const wire::Message& m);
    void uploadRun(int type, std::string name, std::string data, uint32_t seq);
    void finishUpload(bool ok, const std::string& detail);

    const int handle_;
    const Settings& settings_;
    Callbacks& cb_;
    const std::string ip_;
    const int port_;
    const std::string user_;
    const std::string password_;

    std::atomic<State> state_{State::Connecting};
    std::atomic<bool> stop_{false};
    std::mutex fd_mu_;  // guards fd_ writes and its closing
    wire::Fd fd_;
    std::thread thread_;
    Waiters waiters_;  // numbers every request of this login

    std::mutex upload_mu_;
    std::thread upload_thread_;
    std::atomic<bool> uploading_{false};
    std::atomic<int> upload_type_{0};
    std::atomic<int> progress_{0};
};

}  // namespace velmora::netsdk
