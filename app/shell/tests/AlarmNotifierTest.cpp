// Alarms that came in, against a notification server of the test's own on a private session bus
// (dbus-daemon started here): one notification per event with its texts, the badge and the "came in
// meanwhile" flag kept for the next start, the click that brings the event list forward (only from
// the server that showed it), and nothing but one log line when the session has no such server.

#include "ShellTestSupport.h"

#include "shell/AlarmNotifier.h"
#include "foundation/screens/PLBaseHomeViewController.h"
#include "shell/PLMainWindow.h"
#include "shell/PLRootViewController.h"
#include "foundation/screens/PLScreenMap.h"
#include "devices/model/PLAlarmEventBean.h"
#include "devices/model/PLDeviceInfoManager.h"

#include "foundation/DesktopNotifications.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLanguage.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/testing/SessionBusTestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace shelltest {
namespace {

constexpr int kWaitMs = 30000;
constexpr const char *kEvents = AlarmNotifier::kEventsSection;

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        uint id;
        QString app;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString &app, uint replacesId, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(icon);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        const uint id = 100 + static_cast<uint>(shown.size());
        shown.append({id, app, summary, body, actions});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
};

// One event of the payload, written as the device manager writes it.
QVariantMap event(int rowid, int subType, const char *device, const char *channel)
{
    PLAlarmEventBean bean;
    bean.rowid = rowid;
    bean.deviceId = QStringLiteral("dev-1");
    bean.deviceName = QString::fromUtf8(device);
    bean.channelName = QString::fromUtf8(channel);
    bean.mainType = 1;
    bean.subType = subType;
    bean.timestamp = 1700000000;
    return PLDeviceInfoManager::alarmEventInfo(bean);
}

// As the device manager posts it: from a worker.
void cameIn(const QVariantList &events)
{
    NSObjectThreadExtendsMethod::postBackgroundThread([events] {
        NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_HAS_ALARM),
                                                                 {{QLatin1String(kNewAlarmEventsKey), events}});
    });
}

class AlarmNotifications : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bus = new apptest::PrivateSessionBus;
        ASSERT_TRUE(bus->start()) << "dbus-daemon is installed by the bootstrap";
    }
    static void TearDownTestSuite()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
        delete bus;
    }
    void SetUp() override
    {
        resetApplicationState();
        layer_ = std::make_shared<StandInDeviceLayer>();
        AppDeviceLayer::install(layer_);
        PLScreenMap::shared().registerSection(QLatin1String(kEvents), [] { return new PLBaseHomeViewController; });
        fakeBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus->address(), QStringLiteral("fake-notifications")));
        ASSERT_TRUE(fakeBus->isConnected());
        ASSERT_TRUE(fakeBus->registerObject(QLatin1String(DesktopNotifications::kPath), &fake,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(fakeBus->registerService(QLatin1String(DesktopNotifications::kService)));
    }
    void TearDown() override
    {
        fakeBus->unregisterService(QLatin1String(DesktopNotifications::kService));
        fakeBus->unregisterObject(QLatin1String(DesktopNotifications::kPath));
        PLScreenMap::shared().unregisterScreen(QLatin1String(kEvents));
        PLApplication::sharedApplication().detach();
        AppDeviceLayer::install(nullptr);
        resetApplicationState();
    }
    // The server's click on a notification, sent from a connection of its own.
    static void click(QDBusConnection &from, uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(DesktopNotifications::kPath),
                                                         QLatin1String(DesktopNotifications::kInterface),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        ASSERT_TRUE(from.send(signal));
    }

    static inline apptest::PrivateSessionBus *bus = nullptr;
    std::shared_ptr<StandInDeviceLayer> layer_;
    std::unique_ptr<QDBusConnection> fakeBus;
    FakeNotificationServer fake;
};

TEST_F(AlarmNotifications, EachEventIsShownOnceAndItsClickOpensTheEventList)
{
    PLAppStorage::sharedInstance().writeLaunchFlag(true);
    PLMainWindow window;
    PLApplication::sharedApplication().attach(&window, nullptr);
    window.show();
    ASSERT_EQ(window.rootViewController()->contentIdentifier(), QStringLiteral("LiveNavigationController"));
    AlarmNotifier notifier;

    cameIn({event(7, 1, "Gate NVR", "Yard"), event(8, 2, "Gate NVR", "Door")});
    ASSERT_TRUE(apptest::waitUntil([&] { return fake.shown.size() == 2; }, kWaitMs));
    EXPECT_EQ(fake.shown[0].app, QStringLiteral("voldex"));
    EXPECT_EQ(fake.shown[0].summary, PLCodeManager::alarmEventTypeStringByCode(1));
    EXPECT_TRUE(fake.shown[0].body.contains(QStringLiteral("Gate NVR"))) << fake.shown[0].body.toStdString();
    EXPECT_TRUE(fake.shown[0].body.contains(QStringLiteral("Yard")));
    EXPECT_EQ(fake.shown[1].summary, PLCodeManager::alarmEventTypeStringByCode(2));
    EXPECT_TRUE(fake.shown[1].body.contains(QStringLiteral("Door")));
    EXPECT_EQ(fake.shown[0].actions.value(0), QStringLiteral("default"));

    // The same events again (a second pull racing the first) and one new one: only the new one.
    cameIn({event(7, 1, "Gate NVR", "Yard"), event(8, 2, "Gate NVR", "Door"), event(9, 1, "Gate NVR", "Yard")});
    ASSERT_TRUE(apptest::waitUntil([&] { return fake.shown.size() == 3; }, kWaitMs));
    apptest::spin(200);
    EXPECT_EQ(fake.shown.size(), 3);
    EXPECT_EQ(PLApplication::sharedApplication().applicationIconBadgeNumber(), 3);
    EXPECT_TRUE(PLAppStorage::sharedInstance().hasAlarmEventNotification());

    // A click sent by anyone but the server that showed it does nothing.
    QDBusConnection impostor = QDBusConnection::connectToBus(bus->address(), QStringLiteral("impostor"));
    click(impostor, fake.shown[1].id);
    apptest::spin(300);
    EXPECT_EQ(window.rootViewController()->contentIdentifier(), QStringLiteral("LiveNavigationController"));

    int opened = 0;
    QObject::connect(&notifier, &AlarmNotifier::eventOpened, [&](int rowid) { opened = rowid; });
    click(*fakeBus, fake.shown[1].id);
    ASSERT_TRUE(apptest::waitUntil([&] { return opened != 0; }, kWaitMs));
    EXPECT_EQ(opened, 8);
    EXPECT_EQ(window.rootViewController()->contentIdentifier(), QLatin1String(kEvents));
    // A notification opens its event once.
    window.rootViewController()->showSection(QStringLiteral("LiveNavigationController"));
    click(*fakeBus, fake.shown[1].id);
    apptest::spin(300);
    EXPECT_EQ(window.rootViewController()->contentIdentifier(), QStringLiteral("LiveNavigationController"));
}

TEST_F(AlarmNotifications, TheNextStartOpensTheEventListOnce)
{
    PLAppStorage::sharedInstance().writeLaunchFlag(true);
    {
        AlarmNotifier notifier;
        cameIn({event(11, 1, "Gate NVR", "Yard")});
        ASSERT_TRUE(apptest::waitUntil([&] { return fake.shown.size() == 1; }, kWaitMs));
    }
    // The run ends with the window hidden, which clears the badge as a return to the desktop does.
    PLApplication::sharedApplication().setApplicationIconBadgeNumber(0);
    // The event list starts loading as it is made, under the busy indicator.
    PLScreenMap::shared().registerSection(QLatin1String(kEvents), [] {
        TOBRProgressHUD::showLoading();
        return new PLBaseHomeViewController;
    });
    {
        PLMainWindow restarted;
        EXPECT_EQ(restarted.rootViewController()->contentIdentifier(), QLatin1String(kEvents));
        // Over this window, inside it: a modal window of its own would cover the screen and
        // swallow the window's close.
        const TOBRProgressHUDView *busy = TOBRProgressHUD::view();
        ASSERT_NE(busy, nullptr);
        EXPECT_FALSE(busy->isWindow());
        EXPECT_EQ(busy->window(), &restarted);
        TOBRProgressHUD::dismiss();
    }
    PLMainWindow again;
    EXPECT_EQ(again.rootViewController()->contentIdentifier(), QStringLiteral("LiveNavigationController"));
}

// The body's first line says where the event came from in the words and the word order of the
// interface's language, the channel whole; the time follows on a line of its own.
TEST(AlarmNotificationText, TheOriginReadsInTheInterfaceLanguage)
{
    const struct {
        PLInterfaceLanguage language;
        const char *origin;
    } cases[] = {
        {PLInterfaceLanguage::English, "Camera 02 of Demo recorder"},
        {PLInterfaceLanguage::Chinese, "来自 Demo recorder Camera 02 设备"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(PLLanguage::install(c.language));
        const QStringList lines = AlarmNotifier::bodyOf(event(31, 1, "Demo recorder", "Camera 02")).split(u'\n');
        ASSERT_EQ(lines.size(), 2) << c.origin;
        EXPECT_EQ(lines[0], QString::fromUtf8(c.origin));
    }
    PLLanguage::install(PLInterfaceLanguage::Chinese);
}

TEST_F(AlarmNotifications, WithoutTheServiceNothingIsShownAndOneLineIsLogged)
{
    fakeBus->unregisterService(QLatin1String(DesktopNotifications::kService));
    ASSERT_TRUE(apptest::waitUntil(
        [] {
            return !QDBusConnection::sessionBus()
                        .interface()
                        ->isServiceRegistered(QLatin1String(DesktopNotifications::kService))
                        .value();
        },
        kWaitMs));
    LogCapture log;
    AlarmNotifier notifier;
    cameIn({event(21, 1, "Gate NVR", "Yard"), event(22, 1, "Gate NVR", "Yard")});
    cameIn({event(23, 1, "Gate NVR", "Yard")});
    const QString line = QStringLiteral("no desktop notification service");
    ASSERT_TRUE(apptest::waitUntil([&] { return log.text().contains(line); }, kWaitMs));
    ASSERT_TRUE(apptest::waitUntil([] { return PLApplication::sharedApplication().applicationIconBadgeNumber() == 3; },
                                   kWaitMs));
    apptest::spin(300);
    EXPECT_EQ(log.text().count(line), 1) << log.text().toStdString();
    EXPECT_TRUE(fake.shown.isEmpty());
    EXPECT_TRUE(PLAppStorage::sharedInstance().hasAlarmEventNotification()) << "the event list still opens next";
}

} // namespace
} // namespace shelltest

#include "AlarmNotifierTest.moc"
