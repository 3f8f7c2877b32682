/*
 * Simulates a clock that moves only inside advance, which repeatedly jumps to the earliest due
 * timer, fires it and drains the posted queue. Handlers therefore see the exact time they were
 * due. Only the posted queue is locked, so other threads may post but must leave timers and clock
 * alone.
 */
#include "app/virtual_scheduler.h"

#include <algorithm>

namespace velmora {

void VirtualScheduler::start(int timer_id, int ms) {
    // With a zero period, due would never pass the target and advance would loop forever.
    int64_t period = std::max<int64_t>(ms, 1);
    timers_[timer_id] = Timer{period, now_ + period, next_order_++};
    fired_[timer_id] = 0;
}

void VirtualScheduler::kill(int timer_id) { timers_.erase(timer_id); }

bool VirtualScheduler::isRunning(int timer_id) const { return timers_.count(timer_id) != 0; }

void VirtualScheduler::post(Event event) {
    std::lock_guard lock(posted_mu_);
    posted_.push_back(std::move(event));
}

int VirtualScheduler::runPosted() {
    int ran = 0;
    for (;;) {
        Event e;
        {
            std::lock_guard lock(posted_mu_);
            if (posted_.empty()) return ran;
            e = std::move(posted_.front());
            posted_.pop_front();
        }
        // Runs outside the lock, so an event can post another, which this loop then also runs.
        e();
        ++ran;
    }
}

int VirtualScheduler::firedCount(int timer_id) const {
    auto it = fired_.find(timer_id);
    return it == fired_.end() ? 0 : it->second;
}

void VirtualScheduler::advance(int64_t ms) {
    const int64_t target = now_ + std::max<int64_t>(ms, 0);
    runPosted();
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due > target) continue;
            if (next == timers_.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order))
                next = it;
        }
        if (next == timers_.end()) break;
        const int id = next->first;
        now_ = next->second.due;
        // Moved on before firing, as the handler may erase this entry. A 1000 ms timer started at
        // 0 fires at 1000 and 2000 in advance(2500), then is due at 3000.
        next->second.due += next->second.period;
        ++fired_[id];
        fire(id);  // may kill or restart any timer, including this one
        runPosted();
    }
    now_ = target;
}

}  // namespace velmora
