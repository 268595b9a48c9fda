// The tunnel's event-loop thread, its control channel and its timers.
#include "t2u_runner.h"

#include <event2/event.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "t2u_context.h"
#include "t2u_log.h"
#include "t2u_net.h"

namespace {

// The loop thread's name (the system keeps 15 characters of "t2u_runner_loop_").
constexpr const char *kLoopThreadName = "t2u_runner_loop";

// Re-arms the real-time wake-up for the earliest deadline; a manual clock needs none.
void ScheduleWakeUp(t2u_runner *runner)
{
    // On a manual clock, t2u_runner_advance_to fires the timers instead; the slot is also empty
    // once ShutdownStep has freed the event.
    if (runner->timer_event_ == nullptr || runner->clock_->manual()) {
        return;
    }
    if (runner->timers_.empty()) {
        evtimer_del(runner->timer_event_);
        return;
    }
    const uint64_t now = runner->clock_->now_ms();
    const uint64_t deadline = runner->timers_.begin()->first;
    // A deadline already past gives 0, since the unsigned subtraction would wrap to a huge delay.
    const uint64_t delay = deadline > now ? deadline - now : 0;
    // 1500 ms becomes 1 s and 500000 us.
    timeval tv{static_cast<time_t>(delay / 1000), static_cast<suseconds_t>((delay % 1000) * 1000)};
    // Adding a pending timer event replaces its time-out, so no delete is needed first.
    evtimer_add(runner->timer_event_, &tv);
}

// Fires every timer whose deadline has come, earliest first. A handler may arm or cancel any timer,
// its own included, and may free the timer it was called for.
void FireDueTimers(t2u_runner *runner)
{
    // Read once for the whole pass: a handler that re-arms its timer with at least 1 ms lands
    // after now and waits for a later pass.
    const uint64_t now = runner->clock_->now_ms();
    while (!runner->timers_.empty() && runner->timers_.begin()->first <= now) {
        t2u_timer *timer = runner->timers_.begin()->second;
        // The entry goes and armed_ is cleared before the call, because the handler may free the
        // timer or arm it again. Clearing afterwards would write to freed memory or lose the new
        // arming.
        runner->timers_.erase(runner->timers_.begin());
        timer->armed_ = false;
        timer->handler_(timer->arg_);
    }
}

void TimerWakeUpCb(evutil_socket_t, short, void *arg)
{
    auto *runner = static_cast<t2u_runner *>(arg);
    FireDueTimers(runner);
    // The wake-up is one-shot, so the next deadline needs a new one. This also covers a wake-up
    // that found nothing due because its timer had been cancelled.
    ScheduleWakeUp(runner);
}

// Runs the step a caller handed over, then releases the caller.
void RunnerControlCb(evutil_socket_t sock, short, void *arg)
{
    auto *runner = static_cast<t2u_runner *>(arg);
    char wake[16];
    // The bytes only wake the loop and carry no data; draining them keeps the persistent read
    // event from firing again for the same step.
    while (recv(sock, wake, sizeof wake, MSG_DONTWAIT) > 0) {
    }
    const t2u_control_data *step;
    {
        std::lock_guard<std::mutex> lock(runner->step_mutex_);
        step = runner->step_;
    }
    if (step == nullptr) {
        return;
    }
    // Runs without step_mutex_. The step lives with the caller, who stays blocked until step_done_
    // is set, so the pointer must not be used after that.
    step->func_(runner, step->arg_);
    std::lock_guard<std::mutex> lock(runner->step_mutex_);
    runner->step_ = nullptr;
    runner->step_done_ = true;
    runner->step_cond_.notify_all();
}

void RunnerLoop(t2u_runner *runner)
{
    pthread_setname_np(pthread_self(), kLoopThreadName);
    // Stored before started_ is signalled, so t2u_runner_on_thread already answers correctly when
    // t2u_runner_new returns.
    runner->tid_.store(std::this_thread::get_id());
    {
        std::lock_guard<std::mutex> lock(runner->step_mutex_);
        runner->started_ = true;
        runner->step_cond_.notify_all();
    }
    T2U_LOG(T2U_LOG_DETAIL, "enter run loop for runner: %p", static_cast<void *>(runner));
    // The persistent control event keeps the loop alive while no context or timer exists;
    // ShutdownStep breaks it.
    const int ret = event_base_dispatch(runner->base_);
    T2U_LOG(T2U_LOG_DETAIL, "end run loop for runner: %p, ret: %d", static_cast<void *>(runner), ret);
}

// The wake-up pair of the control channel: an AF_UNIX pair, so no other process can reach it.
bool InitControlSocket(t2u_runner *runner)
{
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, runner->sock_) != 0) {
        T2U_LOG(T2U_LOG_ERROR, "create control pair failed: %d", errno);
        return false;
    }
    evutil_make_socket_nonblocking(runner->sock_[0]);
    runner->control_event_ = event_new(runner->base_, runner->sock_[0], EV_READ | EV_PERSIST, RunnerControlCb, runner);
    if (runner->control_event_ == nullptr || event_add(runner->control_event_, nullptr) != 0) {
        return false;
    }
    T2U_LOG(T2U_LOG_DETAIL, "create new runner: %p, with control sock: %d", static_cast<void *>(runner),
            runner->sock_[0]);
    return true;
}

// Takes half-built runners too, hence the null checks. The loop thread must have been joined or
// never started, and the events go before the base they belong to.
void FreeRunner(t2u_runner *runner)
{
    if (runner->control_event_ != nullptr) {
        event_free(runner->control_event_);
    }
    if (runner->timer_event_ != nullptr) {
        event_free(runner->timer_event_);
    }
    t2u_close_socket(runner->sock_[0]);
    t2u_close_socket(runner->sock_[1]);
    rbtree_free(runner->contexts_);
    if (runner->base_ != nullptr) {
        event_base_free(runner->base_);
    }
    delete runner;
}

// The runner's last step: deletes the contexts left and stops the loop.
void ShutdownStep(t2u_runner *runner, void *)
{
    // Relies on t2u_delete_context taking the context out of contexts_, as the root is read afresh
    // each round.
    while (runner->contexts_->root != nullptr) {
        t2u_delete_context(static_cast<t2u_context *>(runner->contexts_->root->value));
    }
    event_free(runner->control_event_);
    // Emptied so that FreeRunner does not free the event a second time.
    runner->control_event_ = nullptr;
    event_free(runner->timer_event_);
    runner->timer_event_ = nullptr;
    // The loop stops only after the current callback returns, so RunnerControlCb still releases
    // the caller waiting in t2u_runner_delete.
    event_base_loopbreak(runner->base_);
}

} // namespace

t2u_runner *t2u_runner_new(t2u_clock *clock)
{
    auto *runner = new (std::nothrow) t2u_runner;
    if (runner == nullptr) {
        return nullptr;
    }
    runner->clock_ = clock;
    // Timers follow the precise monotonic clock, as the runner's own clock does.
    event_config *config = event_config_new();
    // A failed config leaves base_ null, which the check below catches.
    if (config != nullptr) {
        event_config_set_flag(config, EVENT_BASE_FLAG_PRECISE_TIMER);
        runner->base_ = event_base_new_with_config(config);
        event_config_free(config);
    }
    runner->contexts_ = rbtree_new(nullptr);
    if (runner->base_ == nullptr || runner->contexts_ == nullptr || !InitControlSocket(runner)) {
        FreeRunner(runner);
        return nullptr;
    }
    runner->timer_event_ = evtimer_new(runner->base_, TimerWakeUpCb, runner);
    if (runner->timer_event_ == nullptr) {
        FreeRunner(runner);
        return nullptr;
    }
    runner->running_.store(true);
    try {
        // Started last, so the loop finds its base, control event and timer event in place.
        runner->thread_ = std::thread(RunnerLoop, runner);
    } catch (const std::system_error &) {
        FreeRunner(runner);
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(runner->step_mutex_);
    runner->step_cond_.wait(lock, [runner] { return runner->started_; });
    return runner;
}

void t2u_runner_delete(t2u_runner *runner)
{
    if (runner == nullptr) {
        return;
    }
    // The exchange lets a single caller run the shutdown. That caller must not be the loop thread,
    // which cannot join itself.
    if (runner->running_.exchange(false)) {
        t2u_control_data step{ShutdownStep, nullptr};
        t2u_runner_control(runner, &step);
        runner->thread_.join();
    }
    T2U_LOG(T2U_LOG_DETAIL, "delete the runner: %p", static_cast<void *>(runner));
    FreeRunner(runner);
}

bool t2u_runner_on_thread(const t2u_runner *runner)
{
    return runner->tid_.load() == std::this_thread::get_id();
}

void t2u_runner_control(t2u_runner *runner, const t2u_control_data *data)
{
    // Waiting here on the loop thread would deadlock, as that thread is the one that has to run
    // the step.
    if (t2u_runner_on_thread(runner)) {
        data->func_(runner, data->arg_);
        return;
    }
    // Held until the step is done, so the single step_ slot is never overwritten by a second
    // caller.
    std::lock_guard<std::mutex> serial(runner->mutex_);
    {
        std::lock_guard<std::mutex> lock(runner->step_mutex_);
        runner->step_ = data;
        // Reset before the wake-up, or the wait below would return on the previous step's result.
        runner->step_done_ = false;
    }
    const char wake = 1;
    // Repeated until the byte is sent; without it the loop might never look at the slot and the
    // wait would not end.
    while (t2u_send(runner->sock_[1], &wake, 1) != 1) {
        T2U_LOG(T2U_LOG_ERROR, "send failed on t2u_runner_control.");
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(runner->step_mutex_);
    runner->step_cond_.wait(lock, [runner] { return runner->step_done_; });
}

uint64_t t2u_runner_now_ms(const t2u_runner *runner)
{
    return runner->clock_->now_ms();
}

void t2u_runner_advance_to(t2u_runner *runner, uint64_t target_ms)
{
    // With timers at 100 and 250 and a target of 300, the clock reads 100, 250, then 300. A timer
    // armed for 50 ms by the first handler fires at 150, in its proper turn.
    while (!runner->timers_.empty() && runner->timers_.begin()->first <= target_ms) {
        runner->clock_->set_ms(runner->timers_.begin()->first);
        FireDueTimers(runner);
    }
    runner->clock_->set_ms(target_ms);
}

/* ---- timers ---- */

void t2u_timer_init(t2u_timer *timer, t2u_runner *runner, void (*handler)(void *arg), void *arg)
{
    timer->runner_ = runner;
    timer->handler_ = handler;
    timer->arg_ = arg;
    // Only clears the flag, so an armed timer must be cancelled first or its entry stays in
    // timers_.
    timer->armed_ = false;
}

void t2u_timer_arm(t2u_timer *timer, uint64_t delay_ms)
{
    t2u_runner *runner = timer->runner_;
    t2u_timer_cancel(timer);
    timer->pos_ = runner->timers_.emplace(runner->clock_->now_ms() + delay_ms, timer);
    timer->armed_ = true;
    // Only a new earliest deadline moves the wake-up: with one set for 500, arming for 800 changes
    // nothing.
    if (timer->pos_ == runner->timers_.begin()) {
        ScheduleWakeUp(runner);
    }
}

void t2u_timer_cancel(t2u_timer *timer)
{
    // pos_ is valid only while armed_ is set. The wake-up is left as it is and at worst comes
    // early.
    if (timer->armed_) {
        timer->runner_->timers_.erase(timer->pos_);
        timer->armed_ = false;
    }
}

/* ---- event records ---- */

t2u_event *t2u_event_new(t2u_runner *runner, void (*timer_handler)(void *arg))
{
    auto *ev = new (std::nothrow) t2u_event;
    if (ev == nullptr) {
        return nullptr;
    }
    ev->runner_ = runner;
    t2u_timer_init(&ev->timer_, runner, timer_handler, ev);
    return ev;
}

bool t2u_event_read(t2u_event *ev, int sock, void (*handler)(int sock, short what, void *arg))
{
    // Replaces an earlier read event, so a paused or repeated registration leaves just one.
    t2u_event_free_slot(&ev->event_);
    ev->event_ = event_new(ev->runner_->base_, sock, EV_READ | EV_PERSIST, handler, ev);
    if (ev->event_ != nullptr && event_add(ev->event_, nullptr) != 0) {
        t2u_event_free_slot(&ev->event_);
    }
    return ev->event_ != nullptr;
}

void t2u_event_free_slot(event **slot)
{
    if (*slot != nullptr) {
        event_free(*slot);
        *slot = nullptr;
    }
}

void t2u_event_delete(t2u_event *ev)
{
    if (ev == nullptr) {
        return;
    }
    t2u_event_free_slot(&ev->event_);
    t2u_event_free_slot(&ev->extra_event_);
    if (ev->timer_.runner_ != nullptr) {
        // Without this, timers_ would keep a pointer into the freed record.
        t2u_timer_cancel(&ev->timer_);
    }
    delete ev;
}
