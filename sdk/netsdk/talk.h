#pragma once
// Two-way talk: while open, the station's audio goes to the camera over the login's control
// connection as 20 ms G.711 A-law frames. This machine has no microphone input wired to the
// library, so the frames carry silence; the camera sees the channel open, fed and closed.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::netsdk {

class Connection;

class Talk {
public:
    static Talk& instance();
    int open(const std::shared_ptr<Connection>& login);
    int close(int loginHandle);  // StopVoiceCom
    int closeAll();              // StopTalk
    bool isOpen(int loginHandle);

private:
    struct Session {
        std::weak_ptr<Connection> login;
        std::atomic<bool> stop{false};
        std::thread thread;
    };
    static void Run(Session& s);
    void finish(std::unique_ptr<Session> s);

    std::mutex mutex_;
    std::map<int, std::unique_ptr<Session>> sessions_;
};

}  // namespace velmora::netsdk
