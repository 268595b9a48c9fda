#include "foundation/ThreadHandoff.h"

#include "foundation/TOBRLogger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {
constexpr long long kNanosecondsPerMillisecond = 1000000;

std::chrono::milliseconds delayMilliseconds(float delay)
{
    const long long ns = NSObjectThreadExtendsMethod::delayNanoseconds(delay);
    // Rounded up: the handler never runs before its time.
    return std::chrono::milliseconds(ns <= 0 ? 0 : (ns + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond);
}

// Every hand-off to another thread is an object of ours that Qt carries: an event to the main
// thread's receiver or a task of the thread pool. Qt's queues synchronise through futexes that
// ThreadSanitizer does not see, so in that build each hand-off is marked for it: released by the
// poster once the object is built, acquired when it runs.
void markPosted(void *handoff)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(handoff);
#else
    (void)handoff;
#endif
}

void markRunning(void *handoff)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(handoff);
#else
    (void)handoff;
#endif
}

QEvent::Type handoffEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class HandoffEvent : public QEvent {
public:
    explicit HandoffEvent(NSObjectThreadExtendsMethod::Handler handler)
        : QEvent(handoffEventType()), handler_(std::move(handler))
    {}
    void run()
    {
        markRunning(this);
        handler_();
    }

private:
    NSObjectThreadExtendsMethod::Handler handler_;
};

class HandoffTask : public QRunnable {
public:
    explicit HandoffTask(NSObjectThreadExtendsMethod::Handler handler) : handler_(std::move(handler)) {}
    void run() override
    {
        markRunning(this);
        handler_();
    }

private:
    NSObjectThreadExtendsMethod::Handler handler_;
};

// Lives in the application's thread and runs the hand-off events posted to it.
class HandoffReceiver : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() != handoffEventType()) {
            return QObject::event(event);
        }
        static_cast<HandoffEvent *>(event)->run();
        return true;
    }
};

HandoffReceiver *receiverOf(QCoreApplication *app)
{
    static std::mutex lock;
    static HandoffReceiver *receiver = nullptr;
    static QCoreApplication *owner = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (owner != app) {
        // Made on the calling thread, then pushed to the application's (one per application object).
        receiver = new HandoffReceiver;
        receiver->moveToThread(app->thread());
        owner = app;
    }
    return receiver;
}

void postEventTo(HandoffReceiver *receiver, NSObjectThreadExtendsMethod::Handler handler)
{
    auto *event = new HandoffEvent(std::move(handler));
    markPosted(event);
    QCoreApplication::postEvent(receiver, event);
}

// Runs the handler later on the application's thread.
void postToApplication(QCoreApplication *app, NSObjectThreadExtendsMethod::Handler handler,
                       std::chrono::milliseconds delay)
{
    HandoffReceiver *receiver = receiverOf(app);
    if (delay.count() == 0) {
        postEventTo(receiver, std::move(handler));
        return;
    }
    // The timer must be started from the receiver's own thread.
    postEventTo(receiver, [receiver, delay, handler = std::move(handler)]() mutable {
        QTimer::singleShot(delay, Qt::PreciseTimer, receiver, std::move(handler));
    });
}

QCoreApplication *mainContext()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        appLog().error("no application event loop: main-thread work dropped");
    }
    return app;
}

enum class CurrentThreadKind {
    Main,
    OwnLoop,
    NoLoop
};

CurrentThreadKind currentThreadKind()
{
    QThread *thread = QThread::currentThread();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && thread == app->thread()) {
        return CurrentThreadKind::Main;
    }
    return thread->loopLevel() > 0 ? CurrentThreadKind::OwnLoop : CurrentThreadKind::NoLoop;
}
} // namespace

long long NSObjectThreadExtendsMethod::delayNanoseconds(float delay)
{
    const float product = delay * 1000000000.0f;
    return static_cast<long long>(product);
}

bool NSObjectThreadExtendsMethod::isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void NSObjectThreadExtendsMethod::postMainThread(Handler handler)
{
    if (QCoreApplication *app = mainContext()) {
        postToApplication(app, std::move(handler), std::chrono::milliseconds(0));
    }
}

void NSObjectThreadExtendsMethod::postDelayMainThread(Handler handler, float delay)
{
    if (QCoreApplication *app = mainContext()) {
        postToApplication(app, std::move(handler), delayMilliseconds(delay));
    }
}

void NSObjectThreadExtendsMethod::postCurrentThread(Handler handler)
{
    postDelayCurrentThread(std::move(handler), 0.0f);
}

void NSObjectThreadExtendsMethod::postDelayCurrentThread(Handler handler, float delay)
{
    switch (currentThreadKind()) {
    case CurrentThreadKind::Main:
        postDelayMainThread(std::move(handler), delay);
        break;
    case CurrentThreadKind::OwnLoop:
        // A timer without a context object fires in the thread that started it.
        QTimer::singleShot(delayMilliseconds(delay), Qt::PreciseTimer, std::move(handler));
        break;
    case CurrentThreadKind::NoLoop:
        postDelayBackgroundThread(std::move(handler), delay);
        break;
    }
}

void NSObjectThreadExtendsMethod::postBackgroundThread(Handler handler)
{
    auto *task = new HandoffTask(std::move(handler));
    markPosted(task);
    QThreadPool::globalInstance()->start(task);
}

void NSObjectThreadExtendsMethod::postDelayBackgroundThread(Handler handler, float delay)
{
    const std::chrono::milliseconds wait = delayMilliseconds(delay);
    if (wait.count() == 0) {
        postBackgroundThread(std::move(handler));
        return;
    }
    // The main loop keeps the time; the handler itself runs in the pool.
    if (QCoreApplication *app = mainContext()) {
        postToApplication(
            app, [handler = std::move(handler)]() mutable { postBackgroundThread(std::move(handler)); }, wait);
    }
}
