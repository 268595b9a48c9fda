/*
 * Sums the forward steps between frame stamps, taken modulo the stamps' width, so a wrap counts as
 * a small step.
 */
#include "playback/model/PLFrameClock.h"

void PLFrameClock::add(uint64_t stamp)
{
    if (!furthest_) {
        furthest_ = stamp;
        return;
    }
    constexpr uint64_t kRtpMask = (uint64_t{1} << 32) - 1;
    constexpr uint64_t kTsMask = (uint64_t{1} << 33) - 1;
    constexpr auto kMaxStep = static_cast<uint64_t>(kMaxStepTicks);
    const uint64_t mask = ((stamp | *furthest_) & ~kRtpMask) != 0 ? kTsMask : kRtpMask;
    // Across the RTP wrap, from 0xFFFFFF00 to 0x100, this gives 0x200, so 512 ticks are added.
    const uint64_t ahead = (stamp - *furthest_) & mask;
    const uint64_t behind = (*furthest_ - stamp) & mask;
    if (ahead <= kMaxStep) {
        ticks_ += static_cast<int64_t>(ahead);
        furthest_ = stamp;
    } else if (behind > kMaxStep) {
        furthest_ = stamp; // a new run
    }
}
