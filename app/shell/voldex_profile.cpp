// voldex-profile: writes a new profile for `voldex --profile` through the application's own stores.
//
//   voldex-profile demo DIR --address A --port P --user U [--cloud-host URL] [--cloud-ca FILE]
//                                                              [--cloud-stun HOST:PORT]
//                                                              (the device password on standard input)
//
// The profile has the launch flag set (the program starts on the live section), the demonstration
// recorder at A:P (a stored device row marked as the demo, its password in the secret store) and
// the automatic favourites group of its channels 1-4 on four panes, which the live screen restores
// when it first opens. An existing profile is never overwritten; a bad address or port writes
// nothing. --cloud-host points both service areas' cloud hosts at URL, --cloud-ca names the CA file
// their certificates are checked against and --cloud-stun the STUN server of cloud device logins (a
// simulated cloud).

#include "shell/AppLaunchOptions.h"

#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "devices/model/PLFavoritesBean.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"

#include "foundation/AppIdentity.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "live/model/PLLiveModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {
constexpr int kMaxAddressLength = 255;
constexpr int kMaxUserLength = 20;
constexpr int kMaxPasswordLength = 20;
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;
constexpr int kDemoChannels = 4;
constexpr const char *kDemoDeviceName = "Demo";

struct DemoRequest {
    QString profile;
    QString address;
    int port = 0;
    QString user;
    QString password;
    QString cloudHost;
    QString cloudCa;
    QString cloudStun;
};

int refuse(const QString &reason)
{
    std::fprintf(stderr, "voldex-profile: %s\n", reason.toLocal8Bit().constData());
    return 2;
}

// An address as the device forms take it: letters, digits, "-" and ".", at most 255 characters,
// starting with a letter or digit.
bool isDeviceAddress(const QString &address)
{
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]*$"));
    return !address.isEmpty() && address.size() <= kMaxAddressLength && rule.match(address).hasMatch();
}

// A whole decimal number in 1..65535, or 0.
int portOf(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch()) {
        return 0;
    }
    const int port = text.toInt();
    return port >= kMinPort && port <= kMaxPort ? port : 0;
}

// A profile folder that does not exist yet, or is empty.
bool isFreeProfile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return true;
    }
    return info.isDir() && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool writeDemo(const DemoRequest &request, QString *error)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    storage.writeLaunchFlag(true);

    PLLocalDeviceInfoBean device;
    device.setDeviceName(QLatin1String(kDemoDeviceName));
    device.setIp(request.address);
    device.setPort(request.port);
    device.setDeviceUserName(request.user);
    device.setPassword(request.password);
    device.setIsDemo(true);
    if (!PLLocalDeviceInfoDao::sharedInstance().insertLocalDeviceInfo(device)) {
        *error = QStringLiteral("the device could not be stored");
        return false;
    }

    PLFavoritesBean group;
    group.liveScreenNumber = PLLiveModel::kDefaultScreenModel;
    if (!PLFavoritesDao::sharedInstance().insertAutoFavorites(group)) {
        *error = QStringLiteral("the favourites group could not be stored");
        return false;
    }
    std::vector<PLFavoritesChannelBean> channels;
    for (int n = 1; n <= kDemoChannels; ++n) {
        PLFavoritesChannelBean channel;
        channel.channelIndex = n;
        channel.channelName = QStringLiteral("IPCamera %1").arg(n, 2, 10, QLatin1Char('0'));
        channel.deviceId = QString::number(device.rowid());
        channel.deviceName = device.deviceName();
        channels.push_back(channel);
    }
    // A live group: the channels take panes 0-3 in order.
    if (!PLFavoritesChannelDao::sharedInstance().insertFavoritesChannelList(channels, group, {})) {
        *error = QStringLiteral("the favourite channels could not be stored");
        return false;
    }
    return true;
}

const char kUsage[] = "usage: voldex-profile demo DIR --address A --port P --user U [--cloud-host URL] "
                      "[--cloud-ca FILE] [--cloud-stun HOST:PORT]   (password on standard input)";
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || std::string(argv[1]) != "demo") {
        return refuse(QLatin1String(kUsage));
    }
    DemoRequest request;
    request.profile = QString::fromLocal8Bit(argv[2]);
    QString portText;
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return refuse(QStringLiteral("%1 needs a value").arg(QString::fromStdString(option)));
        }
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (option == "--address") {
            request.address = value;
        } else if (option == "--port") {
            portText = value;
        } else if (option == "--user") {
            request.user = value;
        } else if (option == "--cloud-host") {
            request.cloudHost = value;
        } else if (option == "--cloud-stun") {
            request.cloudStun = value;
        } else if (option == "--cloud-ca") {
            request.cloudCa = QFileInfo(value).absoluteFilePath();
        } else {
            return refuse(QStringLiteral("unknown option %1").arg(QString::fromStdString(option)));
        }
    }
    if (!isDeviceAddress(request.address)) {
        return refuse(QStringLiteral("bad address \"%1\"").arg(request.address));
    }
    request.port = portOf(portText);
    if (request.port == 0) {
        return refuse(QStringLiteral("bad port \"%1\"").arg(portText));
    }
    if (request.user.isEmpty() || request.user.size() > kMaxUserLength) {
        return refuse(QStringLiteral("the user name needs 1 to %1 characters").arg(kMaxUserLength));
    }
    std::string line;
    std::getline(std::cin, line);
    request.password = QString::fromLocal8Bit(line.c_str()).remove(QLatin1Char('\r'));
    if (request.password.size() > kMaxPasswordLength) {
        return refuse(QStringLiteral("the password has more than %1 characters").arg(kMaxPasswordLength));
    }
    if (request.profile.isEmpty() || !isFreeProfile(request.profile)) {
        return refuse(QStringLiteral("%1 exists: a profile is never overwritten").arg(request.profile));
    }

    const bool madeFolder = !QFileInfo::exists(request.profile);
    QString error;
    if (!AppLaunchOptions::applyProfile(request.profile, &error)) {
        return refuse(error);
    }
    QCoreApplication app(argc, argv);
    AppIdentity::apply();
    const bool written = writeDemo(request, &error);
    if (written && !request.cloudHost.isEmpty()) {
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        storage.writeCloudHost(request.cloudHost, PLAppStorage::kAppModelMainland);
        storage.writeCloudHost(request.cloudHost, PLAppStorage::kAppModelInternational);
    }
    if (written && !request.cloudCa.isEmpty()) {
        PLAppStorage::sharedInstance().writeCloudCaFile(request.cloudCa);
    }
    if (written && !request.cloudStun.isEmpty()) {
        PLAppStorage::sharedInstance().writeCloudStunServer(request.cloudStun);
    }
    if (!written) {
        // Nothing half-written stays behind.
        QDir profile(request.profile);
        if (madeFolder) {
            profile.removeRecursively();
        } else {
            for (const QString &entry : profile.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
                QDir(profile.filePath(entry)).removeRecursively();
            }
        }
        std::fprintf(stderr, "voldex-profile: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("profile %s: demo recorder %s:%d (user %s), channels 1-%d on %d panes\n",
                request.profile.toLocal8Bit().constData(), request.address.toLocal8Bit().constData(), request.port,
                request.user.toLocal8Bit().constData(), kDemoChannels, PLLiveModel::kDefaultScreenModel);
    return 0;
}
