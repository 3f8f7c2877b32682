#pragma once
// A discrete-event clock for tests: nothing happens until advance() moves the time on; then
// posted events and due timers run in order, so "the fail line comes in the 14th second" is
// tested in microseconds and never depends on the machine's speed.
#include <deque>
#include <map>
#include <mutex>

#include "app/scheduler.h"

namespace velmora {

class VirtualScheduler final : public Scheduler {
public:
    void start(int timer_id, int ms) override;
    void kill(int timer_id) override;
    bool isRunning(int timer_id) const override;
    void post(Event event) override;
    int64_t now() const override { return now_; }

    // Runs posted events, then every timer that falls due up to now + ms (in due order, timers
    // due at the same moment in the order they were started), each followed by the events it
    // posted. The clock ends at now + ms.
    void advance(int64_t ms);

    // Runs the posted events only; the clock stays. Returns how many ran.
    int runPosted();

    // How often a timer has fired since it was last started (for tests).
    int firedCount(int timer_id) const;

private:
    struct Timer {
        int64_t period;
        int64_t due;
        uint64_t order;
        int fired = 0;
    };
    std::map<int, Timer> timers_;
    std::map<int, int> fired_;
    uint64_t next_order_ = 0;
    int64_t now_ = 0;
    mutable std::mutex posted_mu_;
    std::deque<Event> posted_;
};

}  // namespace velmora
