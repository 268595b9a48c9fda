#include "playback/model/PLFrameClock.h"

void PLFrameClock::add(uint64_t stamp)
{
    if (last_) {
        constexpr uint64_t kRtpMask = (uint64_t{1} << 32) - 1;
        constexpr uint64_t kTsMask = (uint64_t{1} << 33) - 1;
        const uint64_t mask = ((stamp | *last_) & ~kRtpMask) != 0 ? kTsMask : kRtpMask;
        const uint64_t step = (stamp - *last_) & mask;
        if (step <= static_cast<uint64_t>(kMaxStepTicks)) {
            ticks_ += static_cast<int64_t>(step);
        }
    }
    last_ = stamp;
}
