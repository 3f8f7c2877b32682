#pragma once
// The clock of one test socket. Every socket's run uses the same timer numbers (timers.h); on
// the station's one Scheduler they are kept apart by giving each socket its own block of
// numbers: socket s starts timer t as s * kSocketTimerStride + t. Socket 0's numbers are the
// timer numbers themselves, so a station with one socket runs exactly the timers it always ran.
// Posted events and the time are the station's own.
#include "app/scheduler.h"

namespace velmora {

inline constexpr int kSocketTimerStride = 100000;
inline constexpr int kMaxTestSockets = 16;

// The socket a station timer number belongs to, and its number within the socket.
constexpr int SocketOfTimer(int station_timer_id) { return station_timer_id / kSocketTimerStride; }
constexpr int SocketTimer(int station_timer_id) { return station_timer_id % kSocketTimerStride; }

class SocketClock final : public Scheduler {
public:
    SocketClock(Scheduler& station, int socket) : station_(station), base_(socket * kSocketTimerStride) {}

    void start(int timer_id, int ms) override { station_.start(base_ + timer_id, ms); }
    void kill(int timer_id) override { station_.kill(base_ + timer_id); }
    bool isRunning(int timer_id) const override { return station_.isRunning(base_ + timer_id); }
    void post(Event event) override { station_.post(std::move(event)); }
    int64_t now() const override { return station_.now(); }

    int socket() const { return base_ / kSocketTimerStride; }

private:
    Scheduler& station_;
    int base_;
};

}  // namespace velmora
