/*
 * Runs timers in two ways behind one interface. The event-loop source wraps one QTimer per handle,
 * while the manual source files an Entry whose action runs only through fire. In both, the
 * handle's destructor calls invalidate, so dropping the handle ends the timer. The manual source
 * holds its entries weakly and looks them up by name on each call, so it does not keep a dropped
 * timer alive.
 */
#include "foundation/PLTimerSource.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

class QtTimer : public PLTimer {
public:
    QtTimer(double seconds, bool repeats, std::function<void()> action) : interval_(seconds)
    {
        // Created without a parent: this handle owns it and releases it in invalidate.
        timer_ = new QTimer;
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(!repeats);
        // QTimer counts whole milliseconds, so 0.0334 seconds becomes 33, while interval() still
        // reports the seconds asked for.
        timer_->setInterval(static_cast<int>(std::lround(seconds * 1000)));
        QObject::connect(timer_, &QTimer::timeout, timer_, [timer = timer_.data(), action = std::move(action)] {
            // The action may drop this timer: keep the callable alive for the call.
            const std::function<void()> run = action;
            run();
            Q_UNUSED(timer);
        });
        timer_->start();
    }
    ~QtTimer() override { invalidate(); }
    void invalidate() override
    {
        if (timer_) {
            timer_->stop();
            // This can run inside the timer's own timeout action, where an immediate delete would
            // destroy the sender during its signal; deleteLater waits for the event loop. The
            // cleared pointer makes a second call do nothing.
            timer_->deleteLater();
            timer_.clear();
        }
    }
    // A one-shot QTimer is inactive once it has fired, so this turns false even without
    // invalidate.
    bool isValid() const override { return timer_ && timer_->isActive(); }
    double interval() const override { return interval_; }

private:
    QPointer<QTimer> timer_;
    double interval_;
};

class EventLoopSource : public PLTimerSource {
public:
    std::unique_ptr<PLTimer> schedule(const QString &, double seconds, bool repeats,
                                      std::function<void()> action) override
    {
        return std::make_unique<QtTimer>(seconds, repeats, std::move(action));
    }
};

} // namespace

PLTimerSource &PLTimerSource::eventLoop()
{
    static EventLoopSource source;
    return source;
}

// Shared by the handle and, during a call, by fire; either side ends the timer by clearing valid.
struct PLManualTimerSource::Entry {
    QString name;
    double seconds = 0;
    bool repeats = false;
    bool valid = true;
    std::function<void()> action;
};

class PLManualTimerSource::Handle : public PLTimer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { invalidate(); }
    void invalidate() override { entry_->valid = false; }
    bool isValid() const override { return entry_->valid; }
    double interval() const override { return entry_->seconds; }

private:
    std::shared_ptr<Entry> entry_;
};

std::unique_ptr<PLTimer> PLManualTimerSource::schedule(const QString &name, double seconds, bool repeats,
                                                       std::function<void()> action)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->seconds = seconds;
    entry->repeats = repeats;
    entry->action = std::move(action);
    entries_.push_back(entry);
    // Counts schedulings, not live timers: it is not lowered when a timer ends.
    ++counts_[name];
    return std::make_unique<Handle>(entry);
}

std::shared_ptr<PLManualTimerSource::Entry> PLManualTimerSource::find(const QString &name) const
{
    // Newest first: of two valid timers with one name the later is found, and the older again once
    // that one ends.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (auto entry = it->lock(); entry && entry->valid && entry->name == name) {
            return entry;
        }
    }
    return nullptr;
}

bool PLManualTimerSource::fire(const QString &name)
{
    const std::shared_ptr<Entry> entry = find(name);
    if (!entry) {
        return false;
    }
    if (!entry->repeats) {
        // Marked spent before the action runs, so an action that schedules the same name again
        // gets a fresh timer that this call does not touch.
        entry->valid = false;
    }
    const std::function<void()> action = entry->action; // the action may drop its own timer
    action();
    return true;
}

int PLManualTimerSource::fire(const QString &name, int times)
{
    int fired = 0;
    // The timer is looked up anew each round: a one-shot asked for 3 times gives 1, unless its
    // action schedules the name again.
    while (fired < times && fire(name)) {
        ++fired;
    }
    return fired;
}

bool PLManualTimerSource::isScheduled(const QString &name) const
{
    return find(name) != nullptr;
}

double PLManualTimerSource::interval(const QString &name) const
{
    const auto entry = find(name);
    return entry ? entry->seconds : 0;
}

int PLManualTimerSource::scheduledCount(const QString &name) const
{
    const auto it = counts_.find(name);
    return it == counts_.end() ? 0 : it->second;
}
