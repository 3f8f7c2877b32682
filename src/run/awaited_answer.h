#pragma once
// One camera request the run waits for, under its answer limit: Await() starts the limit timer
// with the period the timer table gives it (AnswerLimits, deploy.ini), the awaited answer stops
// it, and the timer firing first means the camera stayed silent. The step that owns the wait
// decides what a silent camera costs (a counted fail line, a failed try); an answer that comes
// after its limit finds nothing awaited and changes nothing.
#include "app/timers.h"

namespace velmora {

class RunContext;

class AwaitedAnswer {
public:
    AwaitedAnswer(RunContext& ctx, Timer limit) : ctx_(ctx), limit_(limit) {}
    AwaitedAnswer(const AwaitedAnswer&) = delete;
    AwaitedAnswer& operator=(const AwaitedAnswer&) = delete;

    // The request with answer code `code` was sent: its limit starts (again).
    void Await(int code);
    // An answer with `code` arrived: true when it was the awaited one (the limit stops).
    bool Answered(int code);
    // Whether `timer_id` is this wait's limit timer.
    bool IsLimit(int timer_id) const { return timer_id == TimerId(limit_); }
    // The limit timer fired: the wait ends. Returns the code that went unanswered, 0 when
    // nothing was awaited any more.
    int Expire();
    // Nothing is awaited any more (a stop, a release, the check ended).
    void Cancel();

    bool Waiting() const { return code_ != 0; }
    int Code() const { return code_; }

private:
    RunContext& ctx_;
    Timer limit_;
    int code_ = 0;
};

}  // namespace velmora
