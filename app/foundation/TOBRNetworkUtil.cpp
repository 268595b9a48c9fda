#include "foundation/TOBRNetworkUtil.h"

#include "foundation/TOBRLogger.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QNetworkInterface>

#include <atomic>

namespace {
constexpr int kUnknown = -1;

std::atomic<int> &overrideStatus()
{
    static std::atomic<int> status{kUnknown};
    return status;
}

// Status reported by the network information backend; kUnknown when it has none.
std::atomic<int> &monitoredStatus()
{
    static std::atomic<int> status{kUnknown};
    return status;
}

int statusOf(const QNetworkInformation *info)
{
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return TOBRNetworkUtil::kNotReachable;
    case QNetworkInformation::Reachability::Unknown:
        return kUnknown;
    default:
        break;
    }
    return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular
               ? TOBRNetworkUtil::kReachableViaWWAN
               : TOBRNetworkUtil::kReachableViaWiFi;
}

int interfaceStatus()
{
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning) &&
            !(flags & QNetworkInterface::IsLoopBack) && !nic.addressEntries().isEmpty()) {
            return TOBRNetworkUtil::kReachableViaWiFi;
        }
    }
    return TOBRNetworkUtil::kNotReachable;
}

void announce()
{
    if (QCoreApplication::instance()) {
        const int status = TOBRNetworkUtil::currentNetworkStatus();
        QMetaObject::invokeMethod(
            TOBRNetworkUtil::reachability(), [status] { emit TOBRNetworkUtil::reachability()->statusChanged(status); },
            Qt::QueuedConnection);
    }
}
} // namespace

int TOBRNetworkUtil::currentNetworkStatus()
{
    const int fixed = overrideStatus().load();
    if (fixed != kUnknown) {
        return fixed;
    }
    const int monitored = monitoredStatus().load();
    return monitored != kUnknown ? monitored : interfaceStatus();
}

bool TOBRNetworkUtil::isConnected()
{
    return currentNetworkStatus() != kNotReachable;
}
bool TOBRNetworkUtil::isConnectedWIFI()
{
    return currentNetworkStatus() == kReachableViaWiFi;
}
bool TOBRNetworkUtil::isConnectedWWAN()
{
    return currentNetworkStatus() == kReachableViaWWAN;
}
bool TOBRNetworkUtil::isShowAlertIfNotWifi()
{
    return isConnectedWWAN();
}

TOBRReachability *TOBRNetworkUtil::reachability()
{
    // Lives on the GUI thread whichever thread asks first; kept for the life of the process.
    static TOBRReachability *object = [] {
        auto *created = new TOBRReachability();
        if (QCoreApplication *app = QCoreApplication::instance()) {
            created->moveToThread(app->thread());
        }
        return created;
    }();
    return object;
}

void TOBRNetworkUtil::startMonitoring()
{
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        appLog().info("no network information backend; reachability follows the network interfaces");
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    monitoredStatus() = statusOf(info);
    auto refresh = [info] {
        const int before = currentNetworkStatus();
        monitoredStatus() = statusOf(info);
        if (currentNetworkStatus() != before) {
            announce();
        }
    };
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, reachability(), refresh);
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, reachability(), refresh);
}

void TOBRNetworkUtil::setStatusOverride(std::optional<int> status)
{
    const int before = currentNetworkStatus();
    overrideStatus() = status.value_or(kUnknown);
    if (currentNetworkStatus() != before) {
        announce();
    }
}
