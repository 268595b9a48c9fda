// The sender's round-trip estimate and the timers that follow from it.
#include "t2u_rtt.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kClockGranularityMs = 1.0;
constexpr uint32_t kMaxBackoff = 16;

uint64_t Bounded(double ms, uint64_t retry_ms)
{
    // Keeps the clamp's bounds in order when retry_ms is below the minimum.
    const uint64_t upper = std::max(retry_ms, T2U_MIN_TIMER_MS);
    // Negated so that NaN also takes the upper bound; huge values never reach the integer cast,
    // which they could overflow.
    if (!(ms < static_cast<double>(upper))) {
        return upper;
    }
    return std::clamp(static_cast<uint64_t>(std::ceil(ms)), T2U_MIN_TIMER_MS, upper);
}

} // namespace

void t2u_rtt_sample(t2u_rtt *rtt, uint64_t sample_ms)
{
    const auto r = static_cast<double>(sample_ms);
    if (!rtt->measured_) {
        rtt->srtt_ms_ = r;
        rtt->rttvar_ms_ = r / 2;
        rtt->measured_ = true;
    } else {
        // The deviation needs the old average: from 100 and 50, a sample of 60 gives 47.5, then an
        // average of 95.
        rtt->rttvar_ms_ = 0.75 * rtt->rttvar_ms_ + 0.25 * std::fabs(rtt->srtt_ms_ - r);
        rtt->srtt_ms_ = 0.875 * rtt->srtt_ms_ + 0.125 * r;
    }
    rtt->backoff_ = 0;
}

uint64_t t2u_rtt_timeout(const t2u_rtt &rtt, uint64_t retry_ms)
{
    if (!rtt.measured_) {
        return Bounded(static_cast<double>(retry_ms), retry_ms);
    }
    const double base = rtt.srtt_ms_ + std::max(kClockGranularityMs, 4 * rtt.rttvar_ms_);
    // The floor comes before the doublings: a base of 3 doubled twice gives 20, not 12, if
    // retry_ms allows.
    return Bounded(std::ldexp(std::max(base, static_cast<double>(T2U_MIN_TIMER_MS)), static_cast<int>(rtt.backoff_)),
                   retry_ms);
}

uint64_t t2u_rtt_reask(const t2u_rtt &rtt, uint64_t retry_ms)
{
    if (!rtt.measured_) {
        return Bounded(static_cast<double>(retry_ms), retry_ms);
    }
    return Bounded(2 * rtt.srtt_ms_ + rtt.rttvar_ms_, retry_ms);
}

uint64_t t2u_rtt_round_trip(const t2u_rtt &rtt, uint64_t retry_ms)
{
    return Bounded(rtt.measured_ ? rtt.srtt_ms_ : static_cast<double>(retry_ms), retry_ms);
}

void t2u_rtt_back_off(t2u_rtt *rtt, uint64_t retry_ms)
{
    // Without a sample the timeout is never below retry_ms, so nothing is counted before the first
    // one.
    if (rtt->backoff_ < kMaxBackoff && t2u_rtt_timeout(*rtt, retry_ms) < retry_ms) {
        ++rtt->backoff_;
    }
}

double t2u_copy_loss(uint64_t sent, uint64_t answered)
{
    if (sent == 0 || answered >= sent) {
        return 0;
    }
    // Copy and answer must both arrive: 81 answers to 100 copies give a root of 0.9, a loss of
    // 0.1.
    return 1 - std::sqrt(static_cast<double>(answered) / static_cast<double>(sent));
}
