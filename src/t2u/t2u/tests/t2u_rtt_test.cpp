// The round-trip estimate: samples smoothed as RFC 6298 does, the resend timeout and the re-ask
// interval within their bounds, and the back-off that ends at the retry interval.
#include <gtest/gtest.h>

#include <vector>

#include "t2u_rtt.h"

namespace {

// The samples are fed in order, then the back-offs are applied, and the three results are read
// from the state they leave.
struct RttCase {
    const char *name;
    std::vector<uint64_t> samples;
    uint32_t backoffs;
    uint64_t retry_ms;
    uint64_t timeout_ms;
    uint64_t reask_ms;
    uint64_t round_trip_ms;
};

// The timeout is srtt + 4 x rttvar and the re-ask interval 2 x srtt + rttvar. Twelve samples of 40
// shrink rttvar to 20 x 0.75^11, about 0.84, which gives 43.4 and 80.8; the table expects them
// rounded up to 44 and 81. Where the retry interval is less than the lower bound, the lower bound
// holds.
TEST(T2uRtt, TimeoutAndReaskFollowTheSamplesWithinTheirBounds)
{
    const RttCase cases[] = {
        {"no sample: the retry interval", {}, 0, 500, 500, 500, 500},
        {"no sample, cloud options", {}, 3, 2500, 2500, 2500, 2500},
        // srtt 40, rttvar 20: 40 + 80; reask 2 x 40 + 20
        {"first sample of 40 ms", {40}, 0, 500, 120, 100, 40},
        // rttvar 0.75 x 20 + 0.25 x 40 = 25, srtt 0.875 x 40 = 35: 35 + 100; reask 70 + 25
        {"then a sample of 0", {40, 0}, 0, 500, 135, 95, 35},
        {"a steady 40 ms settles near it", {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}, 0, 500, 44, 81, 40},
        {"a loopback's 0 ms: the lower bound",
         {0, 0, 0, 0},
         0,
         500,
         T2U_MIN_TIMER_MS,
         T2U_MIN_TIMER_MS,
         T2U_MIN_TIMER_MS},
        {"a slow path: the retry interval caps both", {900}, 0, 500, 500, 500, 500},
        {"one doubling", {40}, 1, 500, 240, 100, 40},
        {"doublings end at the retry interval", {40}, 5, 500, 500, 100, 40},
        {"a retry interval below the lower bound wins nothing",
         {0},
         0,
         2,
         T2U_MIN_TIMER_MS,
         T2U_MIN_TIMER_MS,
         T2U_MIN_TIMER_MS},
    };
    for (const RttCase &c : cases) {
        SCOPED_TRACE(c.name);
        t2u_rtt rtt;
        for (uint64_t s : c.samples) {
            t2u_rtt_sample(&rtt, s);
        }
        // A back-off doubles the timeout alone: after one, 120 becomes 240 while the re-ask
        // interval stays at 100.
        for (uint32_t i = 0; i < c.backoffs; ++i) {
            t2u_rtt_back_off(&rtt, c.retry_ms);
        }
        EXPECT_EQ(c.timeout_ms, t2u_rtt_timeout(rtt, c.retry_ms));
        EXPECT_EQ(c.reask_ms, t2u_rtt_reask(rtt, c.retry_ms));
        EXPECT_EQ(c.round_trip_ms, t2u_rtt_round_trip(rtt, c.retry_ms));
    }
}

TEST(T2uRtt, BackOffStopsAtTheRetryIntervalAndASampleStartsItOver)
{
    t2u_rtt rtt;
    t2u_rtt_sample(&rtt, 10); // timeout 10 + 20 = 30
    std::vector<uint64_t> timeouts;
    // The timeout is read before each back-off, so the first entry is the plain 30. Four doublings
    // give 480; the fifth would give 960 and is cut to 500, after which the count stays at 5.
    for (int i = 0; i < 8; ++i) {
        timeouts.push_back(t2u_rtt_timeout(rtt, 500));
        t2u_rtt_back_off(&rtt, 500);
    }
    EXPECT_EQ((std::vector<uint64_t>{30, 60, 120, 240, 480, 500, 500, 500}), timeouts);
    EXPECT_EQ(5u, rtt.backoff_) << "no doubling once at the retry interval";
    t2u_rtt_sample(&rtt, 10);
    EXPECT_EQ(0u, rtt.backoff_);
    // The second equal sample lowers rttvar from 5 to 3.75, so the formula gives 10 + 15 = 25,
    // less than the first 30.
    EXPECT_LT(t2u_rtt_timeout(rtt, 500), 30u);
}

struct CopyLossCase {
    const char *name;
    uint64_t sent;
    uint64_t answered;
    // The share lost in one direction, from 0 to 1.
    double loss;
};

// A copy is answered only if it and its answer both arrive, so the answered share is (1 - loss)
// squared: 9025 of 10000 is 0.9025, its root 0.95, the loss 0.05. Nothing sent must give 0 and not
// a division by zero, and more answers than copies must not give a negative loss.
TEST(T2uRtt, CopyAnswersGiveTheLossOfEachWay)
{
    const CopyLossCase cases[] = {
        {"nothing sent yet", 0, 0, 0},
        {"every copy answered", 768, 768, 0},
        {"answers to resends beyond the copies", 768, 800, 0},
        {"5 % each way: 90.25 % answered", 10000, 9025, 0.05},
        {"10 % each way: 81 % answered", 10000, 8100, 0.10},
        {"1 % each way", 10000, 9801, 0.01},
        {"no answer at all", 768, 0, 1},
    };
    for (const CopyLossCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.loss, t2u_copy_loss(c.sent, c.answered), 1e-9);
    }
}

} // namespace
