/*
 * t2u_clock.h - the clock of the tunnel's timers.
 *
 * Every tunnel timer (connect retries, idle time-outs, retransmissions) and every activity stamp
 * reads one monotonic clock in milliseconds. The process runs on the real monotonic clock; a test
 * installs a manual clock before the first forward is created and moves it with t2u_advance_clock,
 * which fires the timers that fall due in deadline order, each with the clock set to its deadline.
 * A runner on a manual clock never waits for a deadline in real time.
 */
#ifndef T2U_CLOCK_H
#define T2U_CLOCK_H

#include <atomic>
#include <cstdint>

class t2u_clock {
public:
    virtual ~t2u_clock() = default;
    virtual uint64_t now_ms() const = 0;
    /* True for a clock that moves only when told: its runner never arms a real-time wake-up. */
    virtual bool manual() const { return false; }
    /* Moves a manual clock; ignored by the real one. */
    virtual void set_ms(uint64_t ms) {}
};

/* CLOCK_MONOTONIC, unaffected by changes of the system time. */
class t2u_monotonic_clock : public t2u_clock {
public:
    uint64_t now_ms() const override;
};

class t2u_manual_clock : public t2u_clock {
public:
    explicit t2u_manual_clock(uint64_t start_ms = 0) : now_(start_ms) {}
    uint64_t now_ms() const override { return now_.load(); }
    bool manual() const override { return true; }
    void set_ms(uint64_t ms) override { now_.store(ms); }

private:
    std::atomic<uint64_t> now_;
};

/* Installs the clock of the runners created from now on (null: the monotonic clock). The clock must
 * outlive them. */
void t2u_set_clock(t2u_clock *clock);
t2u_clock *t2u_get_clock(void);
/* Moves the installed manual clock forward by ms, firing due timers on the runner thread in
 * deadline order; returns once they have run. */
void t2u_advance_clock(uint64_t ms);

#endif /* T2U_CLOCK_H */
