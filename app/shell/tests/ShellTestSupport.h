/*
 * Lets the shell run against doubles that record what they are asked to do, so that a test can
 * drive the code and then read the record back. The device double guards its device table, call
 * list and hold flag with one mutex, while the cloud and push doubles append to plain public
 * members without a lock. LogCapture and resetApplicationState act on process-wide singletons, so
 * the reset belongs at the start of a test that relies on a known state.
 */
#pragma once
// Stand-ins the shell's tests drive: a device layer with a list of devices that records every call, a
// push client, a cloud layer, a translator of a few keys, a capture of the application log, and a
// reset of the settings between tests.

#include "foundation/AppCloudLayer.h"
#include "shell/AppDeviceLayer.h"
#include "shell/PLApplication.h"
#include "shell/PLVersionCheckUtil.h"
#include "shell/PushClient.h"

#include "foundation/PLAppStorage.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QTranslator>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace shelltest {

// Devices by id with their SDK user id (-1 offline). Every call is recorded with the thread it ran on.
class StandInDeviceLayer : public AppDeviceLayer {
public:
    struct Call {
        QString name;
        bool onGuiThread = false;
    };

    void addDevice(const QString &id, int32_t userId)
    {
        std::lock_guard<std::mutex> guard(lock_);
        devices_[id] = userId;
    }
    int32_t userIdOf(const QString &id)
    {
        std::lock_guard<std::mutex> guard(lock_);
        // -2 marks an id that was never added, which keeps it apart from -1, a known device that
        // is offline. The count check comes first because operator[] would insert the id with user
        // id 0.
        return devices_.count(id) ? devices_[id] : -2;
    }
    QStringList calls()
    {
        std::lock_guard<std::mutex> guard(lock_);
        QStringList names;
        for (const Call &call : calls_) {
            names << call.name;
        }
        return names;
    }
    std::vector<Call> callRecords()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    // Matches whole names: after one finished offlineAllDevice, count("offlineAllDevice") is 0 and
    // count("offlineAllDevice:end") is 1. It takes lock_ through calls(), so it must not be called
    // with the lock held.
    int count(const QString &name) { return static_cast<int>(calls().count(name)); }
    // Calls recorded before the wait count too, so a test that wants a fresh call clears the list
    // first or raises times.
    bool waitForCall(const QString &name, int times = 1, int timeoutMs = 10000)
    {
        return apptest::waitUntil([&] { return count(name) >= times; }, timeoutMs);
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.clear();
    }
    // offlineAllDevice waits until released (to see what runs before it ends).
    void holdOffline(bool hold)
    {
        std::lock_guard<std::mutex> guard(lock_);
        holdOffline_ = hold;
        released_.notify_all();
    }
    void setUnreadCount(int64_t count) { unread_ = count; }

    void initSDK() override { record("initSDK"); }
    void initDeviceList() override { record("initDeviceList"); }
    void loginAllDevice() override { record("loginAllDevice"); }
    void updateLoginAllDevice() override { record("updateLoginAllDevice"); }
    void offlineAllDevice() override
    {
        // record takes lock_ itself, so it has to run before the guard below; one thread can't
        // lock a std::mutex twice. The begin entry can thus be seen while the method is still
        // held.
        record("offlineAllDevice:begin");
        std::unique_lock<std::mutex> guard(lock_);
        // The wait gives lock_ up, so other calls can be recorded between begin and end.
        released_.wait(guard, [this] { return !holdOffline_; });
        for (auto &device : devices_) {
            device.second = -1;
        }
        // Pushed directly because lock_ is already held. Devices and entry change under one lock,
        // so the end entry can't be seen before the devices are at -1. The flag is false here on
        // whatever thread this runs.
        calls_.push_back({QStringLiteral("offlineAllDevice:end"), false});
    }
    void queryAllAlarmEvent() override { record("queryAllAlarmEvent"); }
    bool queryAlarmEventWithDeviceId(const QString &deviceId) override
    {
        {
            // This block ends before record, which locks again. Unknown and offline devices return
            // false and leave no entry.
            std::lock_guard<std::mutex> guard(lock_);
            auto it = devices_.find(deviceId);
            if (it == devices_.end() || it->second == -1) {
                return false;
            }
        }
        record("queryAlarmEvent:" + deviceId);
        return true;
    }
    std::optional<QString> deviceIdByUserId(int32_t userId) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The map is ordered by id, so of several devices with the same user id the lowest id
        // wins.
        for (const auto &device : devices_) {
            if (device.second == userId) {
                return device.first;
            }
        }
        return std::nullopt;
    }
    std::optional<QString> offlineDeviceWithUserId(int32_t userId) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto &device : devices_) {
            if (device.second == userId) {
                // A second call with the same user id finds nothing unless another device shares
                // it, since this one now holds -1.
                device.second = -1;
                return device.first;
            }
        }
        return std::nullopt;
    }
    int64_t unreadAlarmEventCount() override { return unread_; }

private:
    void record(const QString &name)
    {
        const bool gui =
            QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back({name, gui});
    }

    std::mutex lock_;
    std::condition_variable released_;
    std::map<QString, int32_t> devices_;
    std::vector<Call> calls_;
    bool holdOffline_ = false;
    std::atomic<int64_t> unread_{0};
};

class RecordingCloudLayer : public AppCloudLayer {
public:
    void loginWithAccount(const QString &userName, const QString &passwordDigest) override
    {
        logins.append(userName + QLatin1Char('/') + passwordDigest);
    }
    void setMobileInfo(const PLMobileInfoRequest &request) override { mobileInfo.push_back(request); }

    QStringList logins;
    std::vector<PLMobileInfoRequest> mobileInfo;
};

class RecordingPushClient : public PushClient {
    Q_OBJECT

public:
    using PushClient::PushClient;

    void registerForRemoteNotificationTypes(int types) override { calls << QStringLiteral("register:%1").arg(types); }
    void setupWithOption(const QVariantMap &) override { calls << QStringLiteral("setup"); }
    void resetBadge() override { calls << QStringLiteral("resetBadge"); }
    void registerDeviceToken(const QByteArray &token) override
    {
        calls << QStringLiteral("token:") + QString::fromLatin1(token.toHex());
    }
    QString registrationID() const override { return registrationId; }
    void handleRemoteNotification(const QVariantMap &payload) override
    {
        calls << QStringLiteral("payload:") + payload.value(QStringLiteral("sn")).toString();
    }
    void showLocalNotificationAtFront(const QVariantMap &) override { calls << QStringLiteral("local"); }

    QString registrationId;
    QStringList calls;
};

// Translates a few keys of the "Localizable" context.
class KeyTranslator : public QTranslator {
public:
    explicit KeyTranslator(QHash<QString, QString> texts) : texts_(std::move(texts)) {}
    // No translation file is loaded, so the base class would report empty, and installTranslator
    // would then return false and send no LanguageChange event.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (QLatin1String(context) != QLatin1String("Localizable")) {
            // A null string makes Qt try the next translator and finally fall back to the source
            // text; a key absent from texts_ gives the same.
            return {};
        }
        return texts_.value(QString::fromUtf8(sourceText));
    }

private:
    QHash<QString, QString> texts_;
};

// The application log's lines while it lives.
class LogCapture {
public:
    // What the test program's own workers (the version check, the thread pool) log before or after
    // the capture is left out: they are let finish first.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096))
    {
        quiesce();
        TOBRLogger::addOutput(sink_);
    }
    ~LogCapture()
    {
        quiesce();
        TOBRLogger::removeOutput(sink_);
    }
    // The sink keeps the latest 4096 messages, so in a longer run the earliest ones are gone from
    // this text.
    QString text() const
    {
        QString all;
        for (const std::string &line : sink_->last_formatted()) {
            all += QString::fromStdString(line);
        }
        return all;
    }

private:
    static void quiesce()
    {
        PLVersionCheckUtil::sharedInstance().waitUntilFinished();
        // Without an argument this has no time limit, so a pool task that a test still holds back
        // would block a LogCapture being made or destroyed.
        QThreadPool::globalInstance()->waitForDone();
    }

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// Settings, the signed-in user, the run-time flags and the badge as after installation; the network
// reachable.
inline void resetApplicationState()
{
    PLApplication::sharedApplication().setApplicationIconBadgeNumber(0);
    UserDefaults::standardUserDefaults().clear();
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    storage.writeUserInfo(std::nullopt);
    storage.setIsFirstLaunch(false);
    storage.setIsAgreePlayIn3G(false);
    storage.setHasAlarmEventNotification(false);
    storage.setEnterBackgroundTime(0);
    storage.setNetworkStatus(-1);
    // The override outlives the test, so one that sets another status has to put this one back or
    // leave it to the next reset.
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
}

} // namespace shelltest
