#include "foundation/ThreadHandoff.h"

#include "foundation/TOBRLogger.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>

namespace {
constexpr long long kNanosecondsPerMillisecond = 1000000;

std::chrono::milliseconds delayMilliseconds(float delay)
{
    const long long ns = NSObjectThreadExtendsMethod::delayNanoseconds(delay);
    // Rounded up: the handler never runs before its time.
    return std::chrono::milliseconds(ns <= 0 ? 0 : (ns + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond);
}

// Runs the handler later on the context's thread; the context lives in a thread with an event loop.
void postToContext(QObject *context, NSObjectThreadExtendsMethod::Handler handler, std::chrono::milliseconds delay)
{
    if (delay.count() == 0) {
        QMetaObject::invokeMethod(context, std::move(handler), Qt::QueuedConnection);
        return;
    }
    // The timer must be started from the context's own thread.
    QMetaObject::invokeMethod(
        context,
        [context, delay, handler = std::move(handler)]() mutable {
            QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(handler));
        },
        Qt::QueuedConnection);
}

QObject *mainContext()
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
    if (QObject *context = mainContext()) {
        postToContext(context, std::move(handler), std::chrono::milliseconds(0));
    }
}

void NSObjectThreadExtendsMethod::postDelayMainThread(Handler handler, float delay)
{
    if (QObject *context = mainContext()) {
        postToContext(context, std::move(handler), delayMilliseconds(delay));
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
    QThreadPool::globalInstance()->start(std::move(handler));
}

void NSObjectThreadExtendsMethod::postDelayBackgroundThread(Handler handler, float delay)
{
    const std::chrono::milliseconds wait = delayMilliseconds(delay);
    if (wait.count() == 0) {
        postBackgroundThread(std::move(handler));
        return;
    }
    // The main loop keeps the time; the handler itself runs in the pool.
    if (QObject *context = mainContext()) {
        postToContext(
            context, [handler = std::move(handler)]() mutable { postBackgroundThread(std::move(handler)); }, wait);
    }
}
