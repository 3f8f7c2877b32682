/*
 * Drives VirtualScheduler on simulated time, with no waiting on a real clock. A test installs a
 * timer handler, starts timers by id and period, then moves time on with advance() and checks what
 * ran, when and in which order.
 */
#include "app/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

struct Recorder {
    VirtualScheduler sched;
    std::vector<std::pair<int64_t, int>> fired;
    // The handler captures this, so it keeps writing to the Recorder it was built in.
    Recorder() {
        sched.setTimerHandler([this](int id) { fired.emplace_back(sched.now(), id); });
    }
};

TEST(VirtualScheduler, PeriodicTimersFireAtTheirDueTimesInOrder) {
    Recorder r;
    r.sched.start(10000, 1000);
    r.sched.start(10001, 400);
    r.sched.advance(2000);
    std::vector<std::pair<int64_t, int>> want = {
        {400, 10001}, {800, 10001}, {1000, 10000}, {1200, 10001}, {1600, 10001}, {2000, 10000}, {2000, 10001}};
    // 10000 was started first, so at 2000 ms it fires before 10001.
    EXPECT_EQ(r.fired, want);
    EXPECT_EQ(r.sched.now(), 2000);
}

TEST(VirtualScheduler, OneShotTimerKillsItselfAndRestartResetsThePeriod) {
    VirtualScheduler s;
    int count = 0;
    s.setTimerHandler([&](int id) {
        ++count;
        s.kill(id);
    });
    s.start(7, 500);
    s.advance(300);
    s.start(7, 500);  // restart: due at 800 now, not 500
    s.advance(400);
    EXPECT_EQ(count, 0);
    // The clock reaches 300 + 400 + 100 = 800, the restarted due time: a timer due exactly at the
    // end of an advance fires within it.
    s.advance(100);
    EXPECT_EQ(count, 1);
    s.advance(5000);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(s.isRunning(7));
}

TEST(VirtualScheduler, PostedEventsRunInOrderAndBeforeLaterTimers) {
    VirtualScheduler s;
    std::vector<std::string> log;
    s.setTimerHandler([&](int) {
        log.push_back("timer@" + std::to_string(s.now()));
        s.post([&] { log.push_back("posted by timer"); });
    });
    s.post([&] { log.push_back("a"); });
    s.post([&] { log.push_back("b"); });
    s.start(1, 100);
    // The next due time, 200, lies past 150, so one firing is expected.
    s.advance(150);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "timer@100", "posted by timer"}));
}

}  // namespace
}  // namespace velmora
