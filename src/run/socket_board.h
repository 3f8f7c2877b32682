#pragma once
// The test sockets of a station that tests several cameras at once (deploy.ini TestSockets,
// --sockets). Each socket is a whole run of its own: a Sequencer with its own run state, timers
// (SocketClock), information list, video channel and run record. Device access and discovery
// are shared, and the board is what discovery talks to: in auto-video mode each camera that
// appears goes to the first free socket and stays there for its whole run; a camera is in one
// socket only, and unplugging it releases that socket alone.
//
// A station with one socket has no board: its sequencer is discovery's host as it always was.
#include <memory>
#include <string>
#include <vector>

#include "app/station_view.h"
#include "device/station_hooks.h"

namespace velmora {

class CDeviceBase;
class Discovery;
class EventRelay;
class Sequencer;

class SocketBoard final : public DiscoveryHost {
public:
    // `sockets` in socket order; all outlive the board.
    explicit SocketBoard(std::vector<Sequencer*> sockets);
    ~SocketBoard() override;
    SocketBoard(const SocketBoard&) = delete;
    SocketBoard& operator=(const SocketBoard&) = delete;

    void SetDiscovery(Discovery* discovery) { discovery_ = discovery; }
    // A socket let its camera go: the search starts afresh, so the list holds only cameras that
    // answer now (the sockets' cameras under test keep their runs).
    void RestartSearch();

    // The start/stop button: every socket starts (and discovery searches) or every running one
    // stops (and the search ends).
    void StartStopAll();

    int Count() const { return static_cast<int>(sockets_.size()); }
    Sequencer& At(int socket) const { return *sockets_.at(static_cast<size_t>(socket)); }
    // The socket testing the camera with this login handle; none when no socket has it.
    Sequencer* SocketOfHandle(int handle) const;
    Sequencer* SocketOf(const std::string& serial) const;
    // The socket the next camera goes to: the first running one without a camera.
    Sequencer* FreeSocket() const;

    // Where discovery writes what it finds: the information list of the socket the next camera
    // goes to (socket 0's while none is free).
    StationView& PickupView();

    // DiscoveryHost.
    bool AutoVideo() const override;
    bool Running() const override;
    std::shared_ptr<CDeviceBase> TestedDevice(const std::string& serial) const override;
    bool CanTakeCamera() const override { return FreeSocket() != nullptr; }
    bool AddressTaken(const std::string& ip) const override;
    void SetCurrentDevice(std::shared_ptr<CDeviceBase> device) override;
    bool ReleaseAfterFailedPickup() const override { return false; }
    bool CollectsEachBroadcast() const override { return true; }
    bool AwaitingReboot(const std::string& serial) const override;
    void PostUpgradeCheck(const std::string& serial, const std::string& firmware) override;
    std::string WifiSsid() const override;
    std::string WifiPass() const override;

private:
    class Pickup;
    std::vector<Sequencer*> sockets_;
    Discovery* discovery_ = nullptr;
    std::unique_ptr<Pickup> pickup_;
};

// Routes the relay's dispatch tables to every socket (each run takes only its own camera's
// events; the factory events, which name no camera, are offered to all) and the address-change
// outcomes to discovery.
void ConnectRelay(EventRelay& relay, SocketBoard& board, Discovery& discovery);

}  // namespace velmora
