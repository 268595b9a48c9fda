#pragma once
// What the live benches stand on: recorder-sim running as its own process, and the application's
// stores with that recorder added and logged in, as the live model and screen use them.
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "live/model/PLLiveModel.h"

#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"

#include "sim_process.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace livebench {

// Starts recorder-sim with args and gives the SDK port its "ready" line names; 0 when it did not
// start within wait.
inline uint16_t StartRecorder(sim::SimProcess &recorder, const std::vector<std::string> &args,
                              std::chrono::milliseconds wait = std::chrono::seconds(30))
{
    if (!recorder.Start(VOLDEX_RECORDER_SIM, args, wait)) {
        return 0;
    }
    uint16_t port = 0;
    for (const std::string &line : recorder.Lines()) {
        if (line.rfind("ready ", 0) == 0) {
            port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
        }
    }
    return port;
}

// The stores in a folder of their own, and one recorder on 127.0.0.1 (recorder-sim, when Connect
// starts it) as the device list's only device.
class RecorderApp {
public:
    explicit RecorderApp(const QString &dir)
        : secrets(dir + QStringLiteral("/private")), defaults(dir + QStringLiteral("/settings.conf")),
          storage(defaults, secrets), db(dir + QStringLiteral("/bench.sqlite")), devices(db, secrets),
          events(db, storage), favorites(db, storage), favoritesChannels(db)
    {}

    // What every live bench stands on: recorder-sim started with args (empty: no recorder, the
    // reason already told), the SDK started (startSdk: true when it did) and the recorder logged
    // in with password. False when a step failed, told on standard error after the bench's name.
    bool Connect(const char *bench, const std::vector<std::string> &args, const std::function<bool()> &startSdk,
                 const char *password, std::chrono::milliseconds wait = std::chrono::seconds(30))
    {
        if (args.empty()) {
            return false;
        }
        const uint16_t port = StartRecorder(recorder, args, wait);
        if (!startSdk() || port == 0) {
            std::fprintf(stderr, "%s: no SDK or no recorder port\n", bench);
            return false;
        }
        if (!LogIn(port, password)) {
            std::fprintf(stderr, "%s: login failed\n", bench);
            return false;
        }
        return true;
    }

    // Stores the recorder as a local device and logs it in; false when the login failed.
    bool LogIn(uint16_t port, const char *password)
    {
        auto local = std::make_shared<PLLocalDeviceInfoBean>();
        local->setDeviceName(QStringLiteral("recorder"));
        local->setIp(QStringLiteral("127.0.0.1"));
        local->setPort(port);
        local->setDeviceUserName(QStringLiteral("admin"));
        local->setPassword(QLatin1String(password));
        devices.insertLocalDeviceInfo(*local);
        manager.emplace(PLDeviceInfoManager::Stores{devices, events, channels, storage});
        device = std::make_shared<PLDeviceInfoBean>();
        device->setLocalDeviceInfo(local);
        manager->setDeviceInfoList({device});
        manager->loginDevice(device);
        return device->isDeviceOnLine();
    }

    PLLiveModel::Services services() { return {*manager, channels, favorites, favoritesChannels}; }

    sim::SimProcess recorder; // outlives the stores below
    FileSecretStore secrets;
    UserDefaults defaults;
    PLAppStorage storage;
    PLDatabase db;
    PLLocalDeviceInfoDao devices;
    PLAlarmEventDao events;
    PLChannelInfoManger channels;
    PLFavoritesDao favorites;
    PLFavoritesChannelDao favoritesChannels;
    std::optional<PLDeviceInfoManager> manager;
    std::shared_ptr<PLDeviceInfoBean> device;
};

} // namespace livebench
