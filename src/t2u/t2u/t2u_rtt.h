/*
 * t2u_rtt.h - the round trip of one session as its sender measures it, and the timers that follow
 * from it.
 *
 * Samples run from a data request to its acknowledgement and never come from a request sent more
 * than once (Karn's rule); they are smoothed as RFC 6298 does (gains 1/8 and 1/4, four deviations).
 * The resend timeout and the interval between asks for a missing request follow the estimate,
 * bounded below by T2U_MIN_TIMER_MS and above by the forward's retry interval; without a sample
 * both are the retry interval. Pure arithmetic on milliseconds.
 */
#ifndef T2U_RTT_H
#define T2U_RTT_H

#include <cstdint>

/* The shortest resend timeout and re-ask interval. */
constexpr uint64_t T2U_MIN_TIMER_MS = 5;
/* A stored request is sent again at once when this many requests sent after it are acknowledged
 * while it is not. */
constexpr uint32_t T2U_FAST_RESEND_ACKS = 3;

/* The loss estimate: each new request moves it by this share towards 0, or 1 when a request has to
 * be sent again (an average over the last few hundred requests). */
constexpr double T2U_LOSS_GAIN = 1.0 / 256;
/* Above this share of requests sent again, new requests go out in copies, for T2U_COPY_REQUESTS
 * requests from the last time it was seen above. The copies hide most losses from the estimate:
 * once copying, it goes on while the share stays above T2U_KEEP_COPYING_ABOVE_LOSS. */
constexpr double T2U_COPY_ABOVE_LOSS = 0.03;
constexpr double T2U_KEEP_COPYING_ABOVE_LOSS = 0.01;
constexpr uint32_t T2U_COPY_REQUESTS = 1024;
/* While copying, the answers show the path's loss that resends no longer show: the peer answers
 * every copy it receives, so with a share p of datagrams lost each way (1 - p)^2 of the copies are
 * answered. Each time this many copied requests are answered, the estimate is raised to that loss,
 * and while it is above T2U_KEEP_COPYING_ABOVE_LOSS copying goes on for T2U_COPY_REQUESTS more
 * requests. */
constexpr uint32_t T2U_COPY_SAMPLE_REQUESTS = 256;
/* Sends of each request and each resend while copying: with a share p of datagrams lost, all of
 * them are lost p^T2U_LOSSY_SENDS of the time, and each such loss holds a full window for a round
 * trip (a window of 64 at 10 % loss: 6 % of round trips, against 64 % with two sends). */
constexpr int T2U_LOSSY_SENDS = 3;

struct t2u_rtt {
    bool measured_ = false;
    double srtt_ms_ = 0;
    double rttvar_ms_ = 0;
    /* doublings of the timeout since the last sample: a timer that fires again and again backs off
     * to the retry interval */
    uint32_t backoff_ = 0;
};

/* Takes one round-trip sample; the back-off starts over. */
void t2u_rtt_sample(t2u_rtt *rtt, uint64_t sample_ms);
/* The resend timeout, back-off included, within [T2U_MIN_TIMER_MS, retry_ms]. */
uint64_t t2u_rtt_timeout(const t2u_rtt &rtt, uint64_t retry_ms);
/* The time after which a missing request is asked for again: about two round trips, within
 * [T2U_MIN_TIMER_MS, retry_ms]. */
uint64_t t2u_rtt_reask(const t2u_rtt &rtt, uint64_t retry_ms);
/* The smoothed round trip, at least T2U_MIN_TIMER_MS; retry_ms without a sample. */
uint64_t t2u_rtt_round_trip(const t2u_rtt &rtt, uint64_t retry_ms);
/* The share of datagrams lost each way when `answered` of `sent` copies drew an answer; 0 when
 * `sent` is 0 or every copy was answered (answers to resends can make up for copies lost). */
double t2u_copy_loss(uint64_t sent, uint64_t answered);
/* One more doubling, unless the timeout already is the retry interval. */
void t2u_rtt_back_off(t2u_rtt *rtt, uint64_t retry_ms);

#endif /* T2U_RTT_H */
