// Background jobs: the continuation of a job always arrives on the station thread as a posted
// event, never inside the handler that submitted it.
#include "app/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/virtual_scheduler.h"

namespace velmora {
namespace {

TEST(BackgroundRunner, InlineContinuationIsPostedNotRunInSubmit) {
    VirtualScheduler clock;
    auto runner = MakeInlineRunner(clock);
    int answered = 0;
    runner->Submit([&] { return [&] { ++answered; }; });
    EXPECT_EQ(answered, 0) << "the answer must come as its own event";
    EXPECT_EQ(clock.runPosted(), 1);
    EXPECT_EQ(answered, 1);
}

TEST(BackgroundRunner, ThreadJobRunsOffTheCallerAndPostsItsAnswer) {
    VirtualScheduler clock;
    std::atomic<bool> ran_elsewhere{false};
    int answered = 0;
    {
        auto runner = MakeThreadRunner(clock);
        const auto caller = std::this_thread::get_id();
        runner->Submit([&, caller] {
            ran_elsewhere = std::this_thread::get_id() != caller;
            return [&] { ++answered; };
        });
        // Bounded wait for the worker to post (at most 5 s).
        for (int i = 0; i < 500 && clock.runPosted() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ran_elsewhere);
    EXPECT_EQ(answered, 1);
}

TEST(BackgroundRunner, JobWithoutContinuationPostsNothing) {
    VirtualScheduler clock;
    auto runner = MakeInlineRunner(clock);
    runner->Submit([] { return BackgroundRunner::Continuation{}; });
    EXPECT_EQ(clock.runPosted(), 0);
}

}  // namespace
}  // namespace velmora
