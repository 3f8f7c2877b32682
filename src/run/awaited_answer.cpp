/*
 * The non-zero code is the whole waiting state: Await sets it beside the timer, and a match, a
 * timeout or a cancel clears it and stops the timer.
 */
#include "run/awaited_answer.h"

#include "run/phase_table.h"
#include "run/run_context.h"

namespace velmora {

void AwaitedAnswer::Await(int code) {
    code_ = code;
    ctx_.StartTimer(limit_, AnswerLimitMs(ctx_.Limits(), limit_));
}

bool AwaitedAnswer::Answered(int code) {
    if (code_ == 0 || code != code_) return false;
    Cancel();
    return true;
}

int AwaitedAnswer::Expire() {
    ctx_.KillTimer(limit_);
    const int code = code_;
    code_ = 0;
    return code;
}

void AwaitedAnswer::Cancel() {
    code_ = 0;
    ctx_.KillTimer(limit_);
}

}  // namespace velmora
