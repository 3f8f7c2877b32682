/*
 * Moves jobs that may block off the station thread and brings their results back as scheduler
 * events. Submit queues a job, one worker takes it and posts the continuation it returns; the
 * inline variant does the same on the caller's thread. Both hold a reference to the scheduler,
 * which must outlive them.
 */
#include "app/background.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/scheduler.h"

namespace velmora {

namespace {

class ThreadRunner final : public BackgroundRunner {
public:
    explicit ThreadRunner(Scheduler& scheduler) : scheduler_(scheduler), worker_([this] { Loop(); }) {}
    ~ThreadRunner() override {
        {
            // Set under the mutex, so the worker cannot test its wait condition just before the
            // change and then sleep through the wake below.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        wake_.notify_all();
        worker_.join();
    }

    void Submit(Job job) override {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void Loop() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The mutex is free while the job runs, so Submit does not wait for a slow job. A job
            // still running at shutdown posts its continuation before join returns.
            Continuation done = job();
            if (done) scheduler_.post(std::move(done));
        }
    }

    Scheduler& scheduler_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread worker_;  // last: starts after the fields it uses
};

class InlineRunner final : public BackgroundRunner {
public:
    explicit InlineRunner(Scheduler& scheduler) : scheduler_(scheduler) {}
    void Submit(Job job) override {
        if (Continuation done = job()) scheduler_.post(std::move(done));
    }

private:
    Scheduler& scheduler_;
};

}  // namespace

std::unique_ptr<BackgroundRunner> MakeThreadRunner(Scheduler& scheduler) {
    return std::make_unique<ThreadRunner>(scheduler);
}

std::unique_ptr<BackgroundRunner> MakeInlineRunner(Scheduler& scheduler) {
    return std::make_unique<InlineRunner>(scheduler);
}

}  // namespace velmora
