// QtScheduler is the real-time adapter: these tests check its wiring (numbered timers, kill,
// restart, posting from other threads) on a running Qt event loop, with bounded waits. Timing
// behaviour of the station itself is tested under VirtualScheduler.
#include "station/qt_scheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <thread>
#include <vector>

namespace velmora {
namespace {

// Runs the event loop until `done` or a generous deadline; false on timeout.
template <typename Pred>
bool SpinUntil(Pred done, int deadline_ms = 5000) {
    QDeadlineTimer deadline(deadline_ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class QtSchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "qt_scheduler_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    static QCoreApplication* app_;
};
QCoreApplication* QtSchedulerTest::app_ = nullptr;

TEST_F(QtSchedulerTest, NumberedTimersFireUntilKilled) {
    QtScheduler s;
    std::vector<int> fired;
    s.setTimerHandler([&](int id) {
        fired.push_back(id);
        if (id == 10001) s.kill(id);  // one-shot: kills itself in its handler
    });
    s.start(10000, 5);
    s.start(10001, 5);
    EXPECT_TRUE(s.isRunning(10000));
    ASSERT_TRUE(SpinUntil([&] { return std::count(fired.begin(), fired.end(), 10000) >= 3; }));
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 10001), 1);
    EXPECT_FALSE(s.isRunning(10001));
    s.kill(10000);
    EXPECT_FALSE(s.isRunning(10000));
    const size_t after_kill = fired.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(fired.size(), after_kill);
    s.kill(12345);  // killing a timer that never ran is harmless
    EXPECT_FALSE(s.isRunning(12345));
}

TEST_F(QtSchedulerTest, PostsFromOtherThreadsRunOnTheSchedulerThreadInOrder) {
    QtScheduler s;
    std::vector<int> seen;
    std::vector<bool> on_main;
    const QThread* main_thread = QThread::currentThread();
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            s.post([&, i] {
                seen.push_back(i);
                on_main.push_back(QThread::currentThread() == main_thread);
            });
    });
    worker.join();
    EXPECT_TRUE(seen.empty());  // nothing runs until the loop does
    ASSERT_TRUE(SpinUntil([&] { return seen.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
        EXPECT_TRUE(on_main[i]);
    }
}

TEST_F(QtSchedulerTest, StartingARunningTimerAgainTakesTheNewPeriod) {
    QtScheduler s;
    int fired = 0;
    s.setTimerHandler([&](int) { ++fired; });
    s.start(10017, 3600 * 1000);  // an hour: would never fire within this test
    s.start(10017, 5);
    ASSERT_TRUE(SpinUntil([&] { return fired >= 1; }));
    s.kill(10017);
}

TEST_F(QtSchedulerTest, ClockIsMonotonic) {
    QtScheduler s;
    int64_t a = s.now();
    ASSERT_TRUE(SpinUntil([&] { return s.now() > a; }));
    EXPECT_GE(a, 0);
}

}  // namespace
}  // namespace velmora
