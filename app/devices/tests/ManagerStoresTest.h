#pragma once
// A device manager over a database, settings and channel registry of the test's own.
#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/testing/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <mutex>

namespace devtest {

// What a device manager tells of its devices, in the order told: "<state> <id>" (the state as
// PLDeviceState::describe names it: "online 3", "connecting 3", "lost: wrong password 3"), "pass".
// Heard on the thread that told it.
class DeviceStateLog {
public:
    explicit DeviceStateLog(PLDeviceStates &states)
    {
        state_ = QObject::connect(&states, &PLDeviceStates::stateChanged,
                                  [this](const QString &id, PLDeviceState state) { add(said(state, id)); });
        pass_ = QObject::connect(&states, &PLDeviceStates::reloginPass, [this] { add(QStringLiteral("pass")); });
    }
    ~DeviceStateLog()
    {
        QObject::disconnect(state_);
        QObject::disconnect(pass_);
    }
    // A line of the log.
    static QString said(PLDeviceState state, const QString &id) { return state.describe() + QLatin1Char(' ') + id; }
    DeviceStateLog(const DeviceStateLog &) = delete;
    DeviceStateLog &operator=(const DeviceStateLog &) = delete;

    QStringList said() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return said_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        said_.clear();
    }

private:
    void add(const QString &line)
    {
        std::lock_guard<std::mutex> guard(lock_);
        said_ << line;
    }

    mutable std::mutex lock_;
    QStringList said_;
    QMetaObject::Connection state_;
    QMetaObject::Connection pass_;
};

class ManagerStoresTest : public apptest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        db = std::make_unique<PLDatabase>(file());
        localDevices = std::make_unique<PLLocalDeviceInfoDao>(*db, account->secrets());
        alarmEvents = std::make_unique<PLAlarmEventDao>(*db, account->storage());
        manager = std::make_unique<PLDeviceInfoManager>(
            PLDeviceInfoManager::Stores{*localDevices, *alarmEvents, channels, account->storage()});
    }
    void TearDown() override
    {
        manager.reset();
        alarmEvents.reset();
        localDevices.reset();
        db.reset();
    }

    // A device stored as the add-device screen leaves it (the row and its password).
    std::shared_ptr<PLLocalDeviceInfoBean> storeDevice(const QString &name, uint16_t port, const QString &password,
                                                       const QString &ip = QStringLiteral("127.0.0.1"),
                                                       bool demo = false)
    {
        auto local = std::make_shared<PLLocalDeviceInfoBean>();
        local->setDeviceName(name);
        local->setIp(ip);
        local->setPort(port);
        local->setDeviceUserName(QStringLiteral("admin"));
        local->setPassword(password);
        local->setIsDemo(demo);
        EXPECT_TRUE(localDevices->insertLocalDeviceInfo(*local));
        return local;
    }
    void pushOn(const QString &deviceId)
    {
        QVariantMap push;
        push.insert(deviceId, true);
        account->storage().writePushDictionary(push);
    }

    PLChannelInfoManger channels;
    std::unique_ptr<PLLocalDeviceInfoDao> localDevices;
    std::unique_ptr<PLAlarmEventDao> alarmEvents;
    std::unique_ptr<PLDeviceInfoManager> manager;
};

} // namespace devtest
