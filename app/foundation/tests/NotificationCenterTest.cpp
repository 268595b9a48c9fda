// Named notifications: synchronous delivery on the posting thread, a queued hop to the context's
// thread for observers that touch widgets, and observers that go away with their context.

#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Checks on which thread, how often and for how long an observer is called. Each test has a
// NotificationCenter of its own and observers that write to captured locals, which the test reads
// after posting. An observer without a context runs inside the post call, so its effect can be
// checked on the next line. With ContextThread delivery the call waits in the context thread's
// event loop, which the test must run before it looks.
TEST(NotificationCenter, ObserverRunsSynchronouslyOnThePostingThread)
{
    NotificationCenter center;
    std::thread::id ranOn;
    QVariantMap received;
    center.addObserver(QLatin1String(EVENT_HAS_ALARM), [&](const PLNotification &n) {
        ranOn = std::this_thread::get_id();
        received = n.userInfo;
    });
    std::thread::id poster;
    std::thread sdkThread([&] {
        poster = std::this_thread::get_id();
        center.postNotificationName(QLatin1String(EVENT_HAS_ALARM),
                                    {{QStringLiteral("deviceId"), QStringLiteral("7")}});
        // Checked on the posting thread, right after the post: ranOn is a plain variable, and a
        // delivery from elsewhere would not be ordered with this read.
        EXPECT_EQ(ranOn, poster) << "delivered before the post returned";
    });
    // The join also orders the writes to received before the read below.
    sdkThread.join();
    EXPECT_EQ(received.value(QStringLiteral("deviceId")).toString(), QStringLiteral("7"));
}

TEST(NotificationCenter, ContextDeliveryHopsToTheContextThread)
{
    NotificationCenter center;
    QObject screen; // lives on the GUI thread
    // Atomic because a delivery on the wrong thread would write it from the worker while the test
    // goes on.
    std::atomic<QThread *> ranOn{nullptr};
    center.addObserver(
        QLatin1String(EVENT_ADD_NEW_DEVICE), &screen, [&](const PLNotification &) { ranOn = QThread::currentThread(); },
        NotificationCenter::Delivery::ContextThread);
    std::thread worker([&] { center.postNotificationName(QLatin1String(EVENT_ADD_NEW_DEVICE)); });
    worker.join();
    // The worker has ended and this thread has not yet run its event loop, so a queued call cannot
    // have landed.
    EXPECT_EQ(ranOn.load(), nullptr) << "queued, not run on the worker";
    ASSERT_TRUE(apptest::waitUntil([&] { return ranOn.load() != nullptr; }, 5000));
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());
}

TEST(NotificationCenter, ObserversGoAwayWithTheirContextOrToken)
{
    NotificationCenter center;
    // Each observer adds its own weight (1, 10 or 100), so the sum tells which ones ran: 11 is the
    // first two, and the 100 of the other name must not appear.
    int calls = 0;
    auto context = std::make_unique<QObject>();
    center.addObserver(QLatin1String(EVENT_MODIFY_DEVICE), context.get(), [&](const PLNotification &) { ++calls; });
    const NotificationCenter::Token token =
        center.addObserver(QLatin1String(EVENT_MODIFY_DEVICE), [&](const PLNotification &) { calls += 10; });
    center.addObserver(QLatin1String(EVENT_HAS_ALARM), [&](const PLNotification &) { calls += 100; });

    center.postNotificationName(QLatin1String(EVENT_MODIFY_DEVICE));
    EXPECT_EQ(calls, 11);
    context.reset();
    center.postNotificationName(QLatin1String(EVENT_MODIFY_DEVICE));
    // Only the observer with the token is left: 11 + 10 = 21.
    EXPECT_EQ(calls, 21);
    center.removeObserver(token);
    center.postNotificationName(QLatin1String(EVENT_MODIFY_DEVICE));
    EXPECT_EQ(calls, 21);
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileBeingCalled)
{
    NotificationCenter center;
    int calls = 0;
    // Declared ahead and captured by reference, since the value exists only once addObserver has
    // returned; the observer reads it later, during the post.
    NotificationCenter::Token token = 0;
    token = center.addObserver(QLatin1String(EVENT_HAS_ALARM), [&](const PLNotification &) {
        ++calls;
        // Takes away the very callback that is running, so the center must keep it and its own
        // walk over the observers valid until the call returns.
        center.removeObserver(token);
    });
    center.postNotificationName(QLatin1String(EVENT_HAS_ALARM));
    center.postNotificationName(QLatin1String(EVENT_HAS_ALARM));
    EXPECT_EQ(calls, 1);
}

} // namespace
