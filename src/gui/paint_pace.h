#pragma once
// When a video window asks its player for the next picture: no sooner than one screen refresh
// after it last asked, so pictures beyond the refresh rate are dropped before they are converted.
#include <cstdint>

namespace velmora {

class PaintPace {
public:
    // A refresh rate of 0 or less (unknown) counts as 60 Hz.
    explicit PaintPace(double refresh_hz) : intervalUs_(int64_t(1e6 / (refresh_hz > 0 ? refresh_hz : 60.0))) {}

    // Microseconds to wait, from `now_us`, before the next request; 0: ask now.
    int64_t DelayUs(int64_t now_us) const {
        if (lastAskUs_ < 0) return 0;
        const int64_t due = lastAskUs_ + intervalUs_;
        return due > now_us ? due - now_us : 0;
    }
    void Asked(int64_t now_us) { lastAskUs_ = now_us; }
    int64_t intervalUs() const { return intervalUs_; }

private:
    int64_t intervalUs_;
    int64_t lastAskUs_ = -1;
};

}  // namespace velmora
