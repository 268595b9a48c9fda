/*
 * t2u_runner.h - the tunnel's single event-loop thread, its control channel, its timers and the
 * event record that every tunnel handler receives.
 *
 * All tunnel state (contexts, rules, sessions and their maps) lives on the runner thread. Callers on
 * other threads hand each change to it with t2u_runner_control, which returns once the step has run
 * there. The channel stays inside the process: steps go through a locked slot, and one byte on an
 * AF_UNIX socket pair wakes the loop.
 */
#ifndef T2U_RUNNER_H
#define T2U_RUNNER_H

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

#include "t2u_clock.h"
#include "t2u_rbtree.h"

struct event;
struct event_base;
struct t2u_runner;
struct t2u_context;
struct t2u_rule;
struct t2u_session;
struct t2u_message;

/* One step for the runner thread: func_ (never null) runs with the runner and arg_. */
struct t2u_control_data {
    void (*func_)(t2u_runner *runner, void *arg);
    void *arg_;
};

/* A one-shot timer on the runner's clock; its handler runs on the runner thread. */
struct t2u_timer {
    t2u_runner *runner_ = nullptr;
    void (*handler_)(void *arg) = nullptr;
    void *arg_ = nullptr;
    bool armed_ = false;
    std::multimap<uint64_t, t2u_timer *>::iterator pos_;
};

struct t2u_runner {
    std::mutex mutex_;           /* one control exchange at a time */
    rbtree *contexts_ = nullptr; /* the contexts, by identity */
    event_base *base_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::atomic<std::thread::id> tid_{};
    int sock_[2] = {-1, -1}; /* control wake-up pair: [0] read by the loop, [1] written by callers */
    event *control_event_ = nullptr;

    /* the step being handed over, under step_mutex_ */
    std::mutex step_mutex_;
    std::condition_variable step_cond_;
    const t2u_control_data *step_ = nullptr;
    bool step_done_ = false;
    bool started_ = false; /* the loop thread has recorded its id */

    t2u_clock *clock_ = nullptr;
    std::multimap<uint64_t, t2u_timer *> timers_; /* armed timers by deadline (ms) */
    event *timer_event_ = nullptr;                /* real-time wake-up for the earliest deadline */
};

/* A runner with its loop thread running, or null when the event base, the control pair or the thread
 * cannot be made. */
t2u_runner *t2u_runner_new(t2u_clock *clock);
/* Deletes every context left, ends the loop thread and frees the runner. */
void t2u_runner_delete(t2u_runner *runner);
/* Runs the step on the runner thread and returns when it has run (at once on the runner thread). */
void t2u_runner_control(t2u_runner *runner, const t2u_control_data *data);
/* The same for any callable. */
template <typename F>
void t2u_runner_run(t2u_runner *runner, F &&f)
{
    using Fn = std::remove_reference_t<F>;
    t2u_control_data data{[](t2u_runner *, void *arg) { (*static_cast<Fn *>(arg))(); },
                          const_cast<void *>(static_cast<const void *>(&f))};
    t2u_runner_control(runner, &data);
}
bool t2u_runner_on_thread(const t2u_runner *runner);
uint64_t t2u_runner_now_ms(const t2u_runner *runner);
/* Sets the manual clock to each due deadline up to target_ms in turn, firing its timers, then to
 * target_ms. Runner thread only. */
void t2u_runner_advance_to(t2u_runner *runner, uint64_t target_ms);

void t2u_timer_init(t2u_timer *timer, t2u_runner *runner, void (*handler)(void *arg), void *arg);
/* (Re-)arms the timer to fire delay_ms from now on the runner's clock. */
void t2u_timer_arm(t2u_timer *timer, uint64_t delay_ms);
void t2u_timer_cancel(t2u_timer *timer);

/* The argument of every tunnel handler: one per context, listening rule, session and stored data
 * request, each filling in the objects its handlers work on. */
struct t2u_event {
    event *event_ = nullptr;       /* socket read event: context datagrams, rule accepts, session reads */
    event *extra_event_ = nullptr; /* socket write event: a responder session's connect completion */
    t2u_timer timer_;              /* connect retries, idle time-out or retransmission */
    t2u_runner *runner_ = nullptr;
    t2u_context *context_ = nullptr;
    t2u_rule *rule_ = nullptr;
    t2u_session *session_ = nullptr;
    t2u_message *message_ = nullptr;
};

/* A zeroed record whose timer belongs to runner and calls handler with the record. */
t2u_event *t2u_event_new(t2u_runner *runner, void (*timer_handler)(void *arg));
/* Frees both events when present, cancels the timer and frees the record; null is ignored. */
void t2u_event_delete(t2u_event *ev);
/* Registers event_ as a persistent read event on sock whose handler receives the record; false when
 * it cannot be registered (event_ is then empty). */
bool t2u_event_read(t2u_event *ev, int sock, void (*handler)(int sock, short what, void *arg));
/* Frees one event slot of a record (event_ or extra_event_) and empties it. */
void t2u_event_free_slot(event **slot);

#endif /* T2U_RUNNER_H */
