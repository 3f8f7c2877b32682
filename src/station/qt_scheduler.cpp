#include "station/qt_scheduler.h"

#include <QMetaObject>

#include <algorithm>

namespace velmora {

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) { clock_.start(); }

QtScheduler::~QtScheduler() = default;

void QtScheduler::start(int timer_id, int ms) {
    auto& timer = timers_[timer_id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        // A timer stays alive once made: a handler may kill or restart its own timer while Qt is
        // still inside that timer's timeout signal.
        QObject::connect(timer.get(), &QTimer::timeout, this, [this, timer_id] { fire(timer_id); });
    }
    timer->start(std::max(ms, 1));
}

void QtScheduler::kill(int timer_id) {
    auto it = timers_.find(timer_id);
    if (it != timers_.end()) it->second->stop();
}

bool QtScheduler::isRunning(int timer_id) const {
    auto it = timers_.find(timer_id);
    return it != timers_.end() && it->second->isActive();
}

void QtScheduler::post(Event event) {
    QMetaObject::invokeMethod(this, [e = std::move(event)] { e(); }, Qt::QueuedConnection);
}

int64_t QtScheduler::now() const { return clock_.elapsed(); }

}  // namespace velmora
