#pragma once
// What the shell asks of the device layer (the SDK bridge and the device manager), in one place: the
// start-up, the life-cycle rules, the SDK's two callbacks and the side menu's badge go through it. The
// program's main() installs its implementation, PLDeviceManagerLayer (shell/, over the device folder's
// SDK bridge and device manager), before the launch; until one is installed the shell runs with
// EmptyDeviceLayer (the SDK initialised, no devices).
//
// Threads: the operations marked "blocking" may wait on devices and are called on worker threads
// only; lookups may be called from any thread, SDK threads included.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class AppDeviceLayer {
public:
    virtual ~AppDeviceLayer() = default;

    // The installed layer (EmptyDeviceLayer until another is installed).
    static std::shared_ptr<AppDeviceLayer> shared();
    // Installs a layer; null goes back to EmptyDeviceLayer.
    static void install(std::shared_ptr<AppDeviceLayer> layer);

    // GUI thread, at launch: the SDK bridge's init (SDK context, player, SOAP side, receive and
    // keep-alive threads). Its result is only logged.
    virtual void initSDK();
    // GUI thread, at launch: the device list from the stored devices, every device offline.
    virtual void initDeviceList() = 0;
    // Blocking: one login per offline device (PLDeviceInfoManager loginAllDevice).
    virtual void loginAllDevice() = 0;
    // Blocking: the periodic re-login (PLDeviceInfoManager updateLoginAllDevice).
    virtual void updateLoginAllDevice() = 0;
    // Blocking: returns once every device is marked offline.
    virtual void offlineAllDevice() = 0;
    // Blocking: the alarm pull of every online device, one after the other.
    virtual void queryAllAlarmEvent() = 0;
    // Blocking: the alarm pull of one device, made only when the device is known and online; false
    // when it is not.
    virtual bool queryAlarmEventWithDeviceId(const QString &deviceId) = 0;

    // Any thread: the id of the device logged in as that SDK user, if any.
    virtual std::optional<QString> deviceIdByUserId(int32_t userId) = 0;
    // Any thread: the SDK dropped that user (keep-alive lost): marks its device offline; its id.
    virtual std::optional<QString> offlineDeviceWithUserId(int32_t userId) = 0;

    // Any thread: unread alarm events of the current account (the menu's badge).
    virtual int64_t unreadAlarmEventCount() = 0;
};

// No devices: initialises the SDK and answers every lookup with nothing.
class EmptyDeviceLayer : public AppDeviceLayer {
public:
    void initDeviceList() override {}
    void loginAllDevice() override {}
    void updateLoginAllDevice() override {}
    void offlineAllDevice() override {}
    void queryAllAlarmEvent() override {}
    bool queryAlarmEventWithDeviceId(const QString &) override { return false; }
    std::optional<QString> deviceIdByUserId(int32_t) override { return std::nullopt; }
    std::optional<QString> offlineDeviceWithUserId(int32_t) override { return std::nullopt; }
    int64_t unreadAlarmEventCount() override { return 0; }
};
