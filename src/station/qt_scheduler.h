#pragma once
// The station's run-time on the Qt event loop: one QTimer per timer number, posted events as
// queued invocations. Create it on the station thread; start/kill/isRunning belong to that
// thread, post() may be called from any thread (SDK callbacks hand their data over with it).
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>

#include "app/scheduler.h"

namespace velmora {

class QtScheduler final : public QObject, public Scheduler {
public:
    explicit QtScheduler(QObject* parent = nullptr);
    ~QtScheduler() override;

    void start(int timer_id, int ms) override;
    void kill(int timer_id) override;
    bool isRunning(int timer_id) const override;
    void post(Event event) override;
    int64_t now() const override;

private:
    std::map<int, std::unique_ptr<QTimer>> timers_;
    QElapsedTimer clock_;
};

}  // namespace velmora
