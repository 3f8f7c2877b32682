#pragma once
// The worker played by the test: jobs wait until RunNext runs them (off any station handler),
// and their continuations are posted to the station's clock as the real worker posts them.
#include <deque>

#include "app/background.h"
#include "app/scheduler.h"

namespace velmora::testing {

class DeferredRunner final : public BackgroundRunner {
public:
    explicit DeferredRunner(Scheduler& scheduler) : scheduler_(scheduler) {}
    void Submit(Job job) override { jobs_.push_back(std::move(job)); }
    bool RunNext() {
        if (jobs_.empty()) return false;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (Continuation done = job()) scheduler_.post(std::move(done));
        return true;
    }

private:
    Scheduler& scheduler_;
    std::deque<Job> jobs_;
};

}  // namespace velmora::testing
