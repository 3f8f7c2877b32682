/*
 * Makes several test runs look like one discovery host by asking the sockets in order on each
 * call. The board keeps no table of cameras: who has which camera, and who is free, is read from
 * the sequencers each time, so it follows their state without bookkeeping. Station-wide settings
 * come from the first socket, so the list must hold at least one. Camera events find their run by
 * serial, and what discovery displays goes through a forwarding view.
 */
#include "run/socket_board.h"

#include "device/device_base.h"
#include "device/discovery.h"
#include "device/event_relay.h"
#include "run/sequencer.h"

namespace velmora {

// Discovery's lines, value boxes and buttons go to the socket the next camera goes to.
class SocketBoard::Pickup final : public StationView {
public:
    explicit Pickup(SocketBoard& board) : board_(board) {}

    void AddInfoLine(const std::string& title, const std::string& text, InfoKind kind) override {
        Target().AddInfoLine(title, text, kind);
    }
    void ClearInfoLines() override { Target().ClearInfoLines(); }
    void SetValueBox(ValueBox box, const std::string& text) override { Target().SetValueBox(box, text); }
    void SetSdCapacity(int percent, const std::string& label) override { Target().SetSdCapacity(percent, label); }
    void EnableControls(ControlGroup group, bool enable) override { Target().EnableControls(group, enable); }
    void SetRunning(bool running) override { Target().SetRunning(running); }
    void RefreshDeviceButtons() override { Target().RefreshDeviceButtons(); }
    void ShowSecondVideo(bool show) override { Target().ShowSecondVideo(show); }
    void ShowLensButtons(bool show) override { Target().ShowLensButtons(show); }
    void MessageBox(const std::string& text, const std::string& caption) override {
        Target().MessageBox(text, caption);
    }
    bool StartVideo(const VideoSource& source, int channel, std::function<void()> first_frame) override {
        return Target().StartVideo(source, channel, std::move(first_frame));
    }
    void StopVideo() override { Target().StopVideo(); }

private:
    // Chosen anew on each call, so once a camera is taken the next line already goes to another
    // socket. With socket 0 testing and socket 1 running without a camera, it gives socket 1's
    // view.
    StationView& Target() {
        Sequencer* free = board_.FreeSocket();
        return (free ? *free : board_.At(0)).View();
    }
    SocketBoard& board_;
};

SocketBoard::SocketBoard(std::vector<Sequencer*> sockets)
    : sockets_(std::move(sockets)), pickup_(std::make_unique<Pickup>(*this)) {}

// Defined here because the header only declares Pickup, and destroying the unique_ptr needs the
// complete type.
SocketBoard::~SocketBoard() = default;

StationView& SocketBoard::PickupView() { return *pickup_; }

void SocketBoard::StartStopAll() {
    if (Running()) {
        // StartStopTest toggles, so idle sockets are skipped: with socket 0 running and socket 1
        // stopped, the button stops 0 and must not start 1.
        for (Sequencer* s : sockets_)
            if (s->Running()) s->StartStopTest();
        // Comes after the loop so that a search restarted while the sockets stop is ended too.
        if (discovery_) discovery_->StopSearch();
        return;
    }
    for (Sequencer* s : sockets_) s->StartStopTest();
    // Running() is asked again because a socket may not have started; with none running, a found
    // camera would have nowhere to go.
    if (discovery_ && AutoVideo() && Running()) discovery_->StartSearch();
}

void SocketBoard::RestartSearch() {
    if (!discovery_) return;
    discovery_->StopSearch();
    if (AutoVideo() && Running()) discovery_->StartSearch();
}

Sequencer* SocketBoard::SocketOfHandle(int handle) const {
    for (Sequencer* s : sockets_)
        if (auto d = s->CurrentDevice(); d && d->handle == handle) return s;
    return nullptr;
}

Sequencer* SocketBoard::SocketOf(const std::string& serial) const {
    for (Sequencer* s : sockets_)
        if (s->TestedDevice(serial)) return s;
    return nullptr;
}

// Stopped sockets are passed over: if 0 has a camera, 1 is stopped and 2 is running empty, the
// result is 2.
Sequencer* SocketBoard::FreeSocket() const {
    for (Sequencer* s : sockets_)
        if (s->Running() && s->CanTakeCamera()) return s;
    return nullptr;
}

bool SocketBoard::AutoVideo() const { return sockets_.front()->AutoVideo(); }

bool SocketBoard::Running() const {
    for (Sequencer* s : sockets_)
        if (s->Running()) return true;
    return false;
}

std::shared_ptr<CDeviceBase> SocketBoard::TestedDevice(const std::string& serial) const {
    Sequencer* s = SocketOf(serial);
    return s ? s->TestedDevice(serial) : nullptr;
}

bool SocketBoard::AddressTaken(const std::string& ip) const {
    for (Sequencer* s : sockets_)
        if (s->AddressTaken(ip)) return true;
    return false;
}

// With no free socket the camera is dropped without a message, so callers ask CanTakeCamera first.
void SocketBoard::SetCurrentDevice(std::shared_ptr<CDeviceBase> device) {
    if (Sequencer* free = FreeSocket()) free->SetCurrentDevice(std::move(device));
}

bool SocketBoard::AwaitingReboot(const std::string& serial) const {
    Sequencer* s = SocketOf(serial);
    return s && s->AwaitingReboot(serial);
}

void SocketBoard::PostUpgradeCheck(const std::string& serial, const std::string& firmware) {
    if (Sequencer* s = SocketOf(serial)) s->PostUpgradeCheck(serial, firmware);
}

std::string SocketBoard::WifiSsid() const { return sockets_.front()->WifiSsid(); }
std::string SocketBoard::WifiPass() const { return sockets_.front()->WifiPass(); }

// The routes keep references to the board and discovery, so both must outlive the relay's use of
// them. A serial no socket is testing gives null, which drops the event.
void ConnectRelay(EventRelay& relay, SocketBoard& board, Discovery& discovery) {
    // Each run also checks that the device is its own.
    ConnectRelay(relay, RelayRoutes{[&board](const CDeviceBase& d) { return board.SocketOf(d.serial); },
                                    [&board](int code, int light, int work) {
                                        // Sockets without a camera are left out, since a factory
                                        // event could not concern them.
                                        for (int i = 0; i < board.Count(); ++i)
                                            if (board.At(i).CurrentDevice()) board.At(i).OnFactoryEvent(code, light, work);
                                    },
                                    [&discovery](int index, int result) { discovery.OnModifyResult(index, result); }});
}

}  // namespace velmora
