// The device list's model over stores of the test's own and a stand-in cloud service: the devices
// it lists and their kinds, and the deletion of each kind of device with its alarm events, its
// favourite panes and its share codes, leaving every other device's, with the menu's badge told
// what unread events are left.
#include "ManagerStoresTest.h"

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceCloud.h"
#include "devices/model/PLDeviceListModel.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr int kListWaitMs = 90000; // ends only a test whose answer never comes

// The cloud service's removals as the test wants them answered (on the GUI thread, later, as the
// real one does), each request written down.
class StandInDeviceCloud : public NoDeviceCloud {
public:
    // The request is written down before its answer is queued, so by the time a handler runs
    // takeRequests() already holds it.
    void unbindDevice(const QString &serialNumber, Handler errorHandler, Handler successHandler) override
    {
        said(QStringLiteral("unbind ") + serialNumber);
        answer(std::move(errorHandler), std::move(successHandler));
    }
    void returnSharedDevice(const QString &cloudName, Handler errorHandler, Handler successHandler) override
    {
        said(QStringLiteral("return ") + cloudName);
        answer(std::move(errorHandler), std::move(successHandler));
    }
    // There is no handler to answer here, so refuse has no bearing on this request; it is only
    // written down, behind the unbind or return it follows.
    void forgetShareCodes(const QString &serialNumber) override { said(QStringLiteral("forget ") + serialNumber); }

    // Hands over the list and leaves an empty one, so each step of the deletion test sees only its
    // own requests.
    QStringList takeRequests()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(requests_, {});
    }
    // Read when a request is made, not when it is answered, so it has to be set before the
    // deletion starts.
    bool refuse = false;

private:
    void said(const QString &request)
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_ << request;
    }
    void answer(Handler error, Handler success)
    {
        // A queued call on the application object runs in that object's thread once its event loop
        // turns, even when the request comes from there. The caller has therefore returned before
        // either handler runs, and a test has to keep processing events to get its answer.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [refused = refuse, error = std::move(error), success = std::move(success)] {
                // Status 1 goes to the error handler and 0 to the success handler; exactly one of
                // the two is called for a request.
                TOBRHttpResponse reply;
                reply.status = refused ? 1 : 0;
                refused ? error(reply) : success(reply);
            },
            Qt::QueuedConnection);
    }

    // Guards requests_, so a request may be written down on another thread than the one that takes
    // the list.
    std::mutex lock_;
    QStringList requests_;
};

class DeviceListModelTest : public devtest::ManagerStoresTest {
protected:
    void SetUp() override
    {
        // The base comes first: the database and the account used below are its members.
        ManagerStoresTest::SetUp();
        favorites = std::make_unique<PLFavoritesDao>(*db, account->storage());
        favoritesChannels = std::make_unique<PLFavoritesChannelDao>(*db);
        group.favoritesName = QStringLiteral("saved");
        // Every pane of leaveTraces() goes into this group and hasPanes() searches it by rowid, so
        // it must be stored before a test begins. A failure here makes the test framework skip the
        // test body but still run TearDown().
        ASSERT_TRUE(favorites->insertFavorites(group));
        PLDeviceCloud::install(cloud);
        // Both names are watched under the one observer, so badges shows which notification came,
        // in what order and whether it came twice.
        for (const char *name : {EVENT_HAS_NEW_ALARM, EVENT_NO_NEW_ALARM}) {
            NotificationCenter::defaultCenter().addObserver(
                QLatin1String(name), &observer, [this](const PLNotification &n) { badges << n.name; },
                NotificationCenter::Delivery::ContextThread);
        }
    }
    void TearDown() override
    {
        // Work still queued in the manager has to finish before the stores below are taken down.
        manager->waitForQueuedWork();
        NotificationCenter::defaultCenter().removeObserver(&observer);
        PLDeviceCloud::install(nullptr);
        // Both stores were built on the base's database, so they go before the base cleans up, the
        // last built first.
        favoritesChannels.reset();
        favorites.reset();
        ManagerStoresTest::TearDown();
    }

    // The model works on the fixture's own stores, which lets a test look in them directly for
    // what a deletion did.
    PLDeviceListModel model()
    {
        return PLDeviceListModel(
            {PLDeviceStores{*manager, channels, *favorites, *favoritesChannels}, *localDevices, *alarmEvents});
    }
    // Lists a cloud device without any login. The serial number and the cloud name differ on
    // purpose, so the request log shows which of them was sent: for SN-shared the return names
    // vd-SN-shared while the share codes are forgotten under SN-shared.
    PLDeviceListModel::DevicePtr cloudDevice(const QString &serial, const QString &flag)
    {
        auto record = std::make_shared<PLCloudDeviceInfoBean>();
        record->serialNumber = serial;
        record->deviceName = serial;
        record->deviceVdName = QStringLiteral("vd-") + serial;
        record->shareDeviceFlag = flag;
        auto device = std::make_shared<PLDeviceInfoBean>();
        device->setCloudDeviceInfo(record);
        manager->insertCloudDeviceWithDeviceInfo(device);
        return device;
    }
    // Local devices stored as the add-device screen leaves them, listed as at start-up, in that order.
    std::vector<PLDeviceListModel::DevicePtr> localDevicesNamed(const QStringList &names)
    {
        for (const QString &name : names) {
            storeDevice(name, 8000, QStringLiteral("pw"));
        }
        // The tests call this before they add cloud devices, and the order they expect has the
        // local devices first.
        manager->initDeviceList();
        return manager->deviceInfoList();
    }
    // What a device leaves stored: an alarm event (read or not) and a pane in the saved group.
    void leaveTraces(const PLDeviceListModel::DevicePtr &device, bool unread)
    {
        // The assertions below end only this helper when they fail, not the test that called it.
        PLAlarmEventBean event;
        event.uid = QLatin1String(PLAppStorage::kDefaultUID);
        event.mainType = PLAlarmEventBean::kMainTypeAlarm;
        event.channelIndex = 1;
        event.deviceId = device->deviceId();
        event.timestamp = 1773057600;
        event.read = !unread;
        ASSERT_TRUE(alarmEvents->insertAlarmEvent(event));
        PLFavoritesChannelBean pane;
        pane.deviceId = device->deviceId();
        pane.channelIndex = 1;
        std::vector<PLFavoritesChannelBean> panes{pane};
        ASSERT_TRUE(favoritesChannels->insertFavoritesChannelList(panes, group, {}));
    }
    // Asks the manager, not the model, and compares pointers: the very same device object has to
    // be there, not one that looks like it.
    bool listed(const PLDeviceListModel::DevicePtr &device)
    {
        const auto all = manager->deviceInfoList();
        return std::find(all.begin(), all.end(), device) != all.end();
    }
    // Finds an event whether read or not, so it also answers for the devices whose event adds
    // nothing to the unread count.
    bool hasEvents(const PLDeviceListModel::DevicePtr &device)
    {
        return alarmEvents->queryLastAlarmEventWithDeviceId(device->deviceId()).has_value();
    }
    // All devices have their panes in the same group, so the device id tells whose pane is left.
    bool hasPanes(const PLDeviceListModel::DevicePtr &device)
    {
        const auto panes = favoritesChannels->queryFavoritesChannelByFavoritesId(group.rowid);
        return std::any_of(panes.begin(), panes.end(),
                           [&](const PLFavoritesChannelBean &pane) { return pane.deviceId == device->deviceId(); });
    }

    std::shared_ptr<StandInDeviceCloud> cloud = std::make_shared<StandInDeviceCloud>();
    std::unique_ptr<PLFavoritesDao> favorites;
    std::unique_ptr<PLFavoritesChannelDao> favoritesChannels;
    PLFavoritesBean group;
    // Serves only to register for the badge notifications and to take them off again.
    QObject observer;
    QStringList badges;
};

TEST_F(DeviceListModelTest, EachKindIsKnownAndOnlyTheUsersOwnHidesTheSharedOnes)
{
    const auto local = localDevicesNamed({QStringLiteral("nvr")}).at(0);
    const auto own = cloudDevice(QStringLiteral("SN-own"), QLatin1String(PLCloudDeviceInfoBean::kOwnFlag));
    const auto shared = cloudDevice(QStringLiteral("SN-shared"), QLatin1String(PLCloudDeviceInfoBean::kSharedFlag));
    const auto odd = cloudDevice(QStringLiteral("SN-odd"), QString());
    using Kind = PLDeviceListModel::Kind;
    EXPECT_EQ(PLDeviceListModel::kindOf(local), Kind::Local);
    EXPECT_EQ(PLDeviceListModel::kindOf(own), Kind::OwnCloud);
    EXPECT_EQ(PLDeviceListModel::kindOf(shared), Kind::SharedToUser);
    EXPECT_EQ(PLDeviceListModel::kindOf(odd), Kind::OtherCloud);

    PLDeviceListModel list = model();
    EXPECT_EQ(list.devices(), (PLDeviceListModel::DeviceList{local, own, shared, odd}));
    // The filter works on the same model at its next listing. Only the device with the shared flag
    // drops out; the one with an empty flag stays, though its kind is not known.
    list.setOnlyShowMyDevice(true);
    EXPECT_EQ(list.devices(), (PLDeviceListModel::DeviceList{local, own, odd}));
}

// Deletions one after another, each kind of device, some refused: a deleted device leaves nothing
// behind (listing, stored row, events, panes, share codes) and every other device keeps its own; the
// badge is told the unread events left.
TEST_F(DeviceListModelTest, ADeletedDeviceTakesItsEventsPanesAndShareCodesAndLeavesTheOthers)
{
    const auto locals = localDevicesNamed({QStringLiteral("kept"), QStringLiteral("nvr")});
    ASSERT_EQ(locals.size(), 2U);
    const auto keep = locals[0];
    const auto local = locals[1];
    const auto own = cloudDevice(QStringLiteral("SN-own"), QLatin1String(PLCloudDeviceInfoBean::kOwnFlag));
    const auto refused = cloudDevice(QStringLiteral("SN-refused"), QLatin1String(PLCloudDeviceInfoBean::kOwnFlag));
    const auto shared = cloudDevice(QStringLiteral("SN-shared"), QLatin1String(PLCloudDeviceInfoBean::kSharedFlag));
    const auto odd = cloudDevice(QStringLiteral("SN-odd"), QString());
    // Three events are unread: those of local, own and shared. Deleting local leaves two and
    // deleting own leaves one, so the badge is told of new alarms both times; deleting shared
    // leaves none and turns the message round. The three read events must not count.
    leaveTraces(keep, false);
    leaveTraces(local, true);
    leaveTraces(own, true);
    leaveTraces(refused, false);
    leaveTraces(shared, true);
    leaveTraces(odd, false);

    // The steps build on one another: each starts from what the ones before left, and the expected
    // badge holds only in this order.
    const struct Step {
        const char *name;
        PLDeviceListModel::DevicePtr device;
        bool refuse;
        // Compared in order: the share codes are forgotten after the unbind or return, and a
        // refused unbind is followed by no such request.
        QStringList requests;
        bool deleted;
        const char *badge; // null: not told
    } steps[] = {
        {"a cloud device of no known kind stays, nothing asked", odd, false, {}, false, nullptr},
        {"an own device the cloud refuses to unbind stays",
         refused,
         true,
         {QStringLiteral("unbind SN-refused")},
         false,
         nullptr},
        {"a local device goes at once", local, false, {}, true, EVENT_HAS_NEW_ALARM},
        {"an own cloud device goes once unbound",
         own,
         false,
         {QStringLiteral("unbind SN-own"), QStringLiteral("forget SN-own")},
         true,
         EVENT_HAS_NEW_ALARM},
        {"a shared device goes once given back, with the last unread events",
         shared,
         false,
         {QStringLiteral("return vd-SN-shared"), QStringLiteral("forget SN-shared")},
         true,
         EVENT_NO_NEW_ALARM},
    };
    const PLDeviceListModel list = model();
    std::vector<PLDeviceListModel::DevicePtr> gone;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        cloud->refuse = step.refuse;
        badges.clear();
        bool wasRefused = false;
        // Empty until the completion handler is called, which keeps three endings apart: deleted,
        // not deleted without an error (the unknown kind) and refused, where only the error
        // handler runs.
        std::optional<bool> done;
        // Both handlers write to variables of this round, so the wait below has to see one of them
        // called before the round ends.
        list.deleteDevice(
            step.device, [&](const TOBRHttpResponse &) { wasRefused = true; }, [&](bool deleted) { done = deleted; });
        ASSERT_TRUE(apptest::waitUntil([&] { return done.has_value() || wasRefused; }, kListWaitMs));
        EXPECT_EQ(wasRefused, step.refuse);
        EXPECT_EQ(done.value_or(false), step.deleted);
        // The badge is told on the way to the GUI thread before the deletion is said to be done.
        EXPECT_EQ(badges, step.badge ? QStringList{QLatin1String(step.badge)} : QStringList{});
        EXPECT_EQ(cloud->takeRequests(), step.requests);
        if (step.deleted) {
            gone.push_back(step.device);
        }
        // All six devices are checked after every step, not just the one deleted, so a step that
        // takes a neighbour's data fails under its own name.
        for (const PLDeviceListModel::DevicePtr &device : {keep, local, own, refused, shared, odd}) {
            const bool left = std::find(gone.begin(), gone.end(), device) == gone.end();
            SCOPED_TRACE(device->deviceId().toStdString());
            EXPECT_EQ(listed(device), left) << "listed";
            EXPECT_EQ(hasEvents(device), left) << "alarm events";
            EXPECT_EQ(hasPanes(device), left) << "favourite panes";
        }
        // Only "kept" and "nvr" have a stored local row: two until nvr is deleted, one afterwards,
        // whatever happens to the cloud devices.
        EXPECT_EQ(localDevices->allLocalDeviceInfoList().size(), listed(local) ? 2U : 1U) << "stored local devices";
    }
    EXPECT_EQ(alarmEvents->unreadCount(), 0);
}

} // namespace
