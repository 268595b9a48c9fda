// The idle timer against a private session bus (dbus-daemon started here) with a screen-saver
// service of the test's own: one inhibition however often it is switched off, lifted with the cookie
// granted, a late grant given back, and only the state kept when the session offers no such service.

#include "foundation/UIApplicationIdleTimer.h"
#include "foundation/testing/SessionBusTestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {

// Records each Inhibit and UnInhibit call as text in calls, so a test compares what reached the
// service and in which order. One bus serves the suite; SetUp connects the fake to it, exports the
// object and claims the service name last. The timer's answers come back over the bus, so the
// tests poll with a time limit where they depend on one. UIApplicationIdleTimer is driven through
// static calls and outlives a test, so TearDown must switch it off before the next one starts.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList calls;
    // Raised before it is returned: the first grant is 42, and afterwards the field holds the
    // cookie last granted. Zero has to stay unused, as the tests read it as "nothing held".
    quint32 nextCookie = 41;

public slots:
    quint32 Inhibit(const QString &application, const QString &reason)
    {
        calls << QStringLiteral("Inhibit %1").arg(application);
        Q_UNUSED(reason);
        return ++nextCookie;
    }
    void UnInhibit(quint32 cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

class IdleTimer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus = new apptest::PrivateSessionBus;
        ASSERT_TRUE(bus->start());
    }
    static void TearDownTestSuite()
    {
        // Qt keeps a named connection open until it is disconnected by name, even when the
        // QDBusConnection objects are gone, so this comes before the daemon is deleted.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
        delete bus;
    }
    void SetUp() override
    {
        // From the second test on, connectToBus finds the name in use and hands back the
        // connection already open.
        fakeBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus->address(), QStringLiteral("fake-screensaver")));
        ASSERT_TRUE(fakeBus->isConnected());
        // Exported before the name is claimed, so a caller that sees the service also finds the
        // object.
        ASSERT_TRUE(fakeBus->registerObject(QLatin1String(UIApplicationIdleTimer::kPath), &fake,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(fakeBus->registerService(QLatin1String(UIApplicationIdleTimer::kService)));
    }
    void TearDown() override
    {
        // A test that ends with the screen saver held lifts it here: the call reaches the fake first.
        const bool held = UIApplicationIdleTimer::inhibitionCookie() != 0;
        // Counted before the switch: with one Inhibit recorded this is 1, and the wait below ends
        // when UnInhibit makes it 2.
        const qsizetype calls = fake.calls.size();
        UIApplicationIdleTimer::setIdleTimerDisabled(false);
        if (held) {
            EXPECT_TRUE(apptest::waitUntil([&] { return fake.calls.size() > calls; }, 30000));
        }
        fakeBus->unregisterService(QLatin1String(UIApplicationIdleTimer::kService));
        // The fake dies with the fixture, and the next test registers its own fake at the same
        // path, so the path must be free by then.
        fakeBus->unregisterObject(QLatin1String(UIApplicationIdleTimer::kPath));
    }

    static inline apptest::PrivateSessionBus *bus = nullptr;
    std::unique_ptr<QDBusConnection> fakeBus;
    FakeScreenSaver fake;
};

TEST_F(IdleTimer, InhibitsOnceAndLiftsWithTheGrantedCookie)
{
    UIApplicationIdleTimer::setIdleTimerDisabled(true);
    UIApplicationIdleTimer::setIdleTimerDisabled(true);
    EXPECT_TRUE(UIApplicationIdleTimer::isIdleTimerDisabled());
    // The cookie stays 0 until the service's answer has come back.
    ASSERT_TRUE(apptest::waitUntil([] { return UIApplicationIdleTimer::inhibitionCookie() != 0; }, 30000));
    // A request sent by the second call would stand here as a second entry.
    EXPECT_EQ(fake.calls, QStringList{"Inhibit voldex"});
    const quint32 cookie = UIApplicationIdleTimer::inhibitionCookie();

    UIApplicationIdleTimer::setIdleTimerDisabled(false);
    EXPECT_FALSE(UIApplicationIdleTimer::isIdleTimerDisabled());
    // Read without waiting: the cookie is dropped at the switch, not when the service has handled
    // UnInhibit.
    EXPECT_EQ(UIApplicationIdleTimer::inhibitionCookie(), 0u);
    ASSERT_TRUE(apptest::waitUntil([&] { return fake.calls.size() == 2; }, 30000));
    EXPECT_EQ(fake.calls.last(), QStringLiteral("UnInhibit %1").arg(cookie));
}

TEST_F(IdleTimer, AGrantArrivingAfterTheSwitchBackIsGivenBack)
{
    UIApplicationIdleTimer::setIdleTimerDisabled(true);
    UIApplicationIdleTimer::setIdleTimerDisabled(false); // before the answer
    ASSERT_TRUE(apptest::waitUntil([&] { return fake.calls.size() == 2; }, 30000));
    // The timer never shows the late cookie, so it is taken from the fake: one grant leaves
    // nextCookie at 42, hence "UnInhibit 42".
    EXPECT_EQ(fake.calls, (QStringList{"Inhibit voldex", QStringLiteral("UnInhibit %1").arg(fake.nextCookie)}));
    EXPECT_EQ(UIApplicationIdleTimer::inhibitionCookie(), 0u);
}

TEST_F(IdleTimer, WithoutTheServiceOnlyTheStateIsKept)
{
    fakeBus->unregisterService(QLatin1String(UIApplicationIdleTimer::kService));
    // Asks the daemon through the session connection until the name is gone; switching earlier
    // could still reach the fake.
    ASSERT_TRUE(apptest::waitUntil(
        [] {
            return !QDBusConnection::sessionBus()
                        .interface()
                        ->isServiceRegistered(QLatin1String(UIApplicationIdleTimer::kService))
                        .value();
        },
        30000));
    UIApplicationIdleTimer::setIdleTimerDisabled(true);
    EXPECT_TRUE(UIApplicationIdleTimer::isIdleTimerDisabled());
    // No event marks a call that is not made, so the loop just runs for a while to let a stray one
    // arrive.
    apptest::spin(100);
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_EQ(UIApplicationIdleTimer::inhibitionCookie(), 0u);
}

} // namespace

#include "IdleTimerTest.moc"
