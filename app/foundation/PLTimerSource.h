#pragma once
// Timers of the screens behind one interface: the application schedules them on the GUI
// thread's event loop, tests drive them tick by tick (PLManualTimerSource).

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class PLTimer {
public:
    virtual ~PLTimer() = default;
    // Stops the timer for good (no further action).
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    virtual double interval() const = 0;
};

class PLTimerSource {
public:
    virtual ~PLTimerSource() = default;
    // A timer that runs `action` on the GUI thread every `seconds` (or once); the name only tells
    // timers apart (tests fire them by name). The timer stops when the handle is dropped.
    virtual std::unique_ptr<PLTimer> schedule(const QString &name, double seconds, bool repeats,
                                              std::function<void()> action) = 0;

    // QTimer on the calling (GUI) thread's event loop.
    static PLTimerSource &eventLoop();
};

// Timers that run only when a test fires them.
class PLManualTimerSource : public PLTimerSource {
public:
    std::unique_ptr<PLTimer> schedule(const QString &name, double seconds, bool repeats,
                                      std::function<void()> action) override;

    // Runs the action of the valid timer of that name once (a one-shot timer is then spent); false
    // when none is scheduled.
    bool fire(const QString &name);
    // Fires it n times, stopping early when it goes away; the count fired.
    int fire(const QString &name, int times);
    bool isScheduled(const QString &name) const;
    // The interval of the valid timer of that name, 0 when none.
    double interval(const QString &name) const;
    // Timers of that name scheduled so far.
    int scheduledCount(const QString &name) const;

private:
    struct Entry;
    class Handle;
    std::shared_ptr<Entry> find(const QString &name) const;

    std::vector<std::weak_ptr<Entry>> entries_;
    std::map<QString, int> counts_;
};
