#pragma once
// The station's run-time: numbered periodic timers and posted events, all delivered on the
// station thread. QtScheduler (console) runs it on the Qt event loop; VirtualScheduler runs it
// on a discrete-event clock for tests.
#include <cstdint>
#include <functional>

namespace velmora {

class Scheduler {
public:
    using TimerHandler = std::function<void(int timer_id)>;
    using Event = std::function<void()>;

    virtual ~Scheduler() = default;

    // Where timers fire. Set once by the owner of the timers (the station).
    void setTimerHandler(TimerHandler handler) { handler_ = std::move(handler); }

    // Starts timer `timer_id` with period `ms`, restarting it if it runs. Timers are periodic
    // until killed, like window timers: a one-shot timer kills itself in its handler.
    virtual void start(int timer_id, int ms) = 0;
    virtual void kill(int timer_id) = 0;
    virtual bool isRunning(int timer_id) const = 0;

    // Queues `event` to run on the station thread after the current handler. Thread-safe:
    // SDK threads use it to hand their copied data over.
    virtual void post(Event event) = 0;

    // Milliseconds on the scheduler's monotonic clock.
    virtual int64_t now() const = 0;

protected:
    void fire(int timer_id) {
        if (handler_) handler_(timer_id);
    }

private:
    TimerHandler handler_;
};

}  // namespace velmora
