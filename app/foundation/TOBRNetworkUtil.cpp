/*
 * Answers what the network status is from three sources in fixed order: an override, then the
 * monitored value, then a fresh look at the network interfaces. The monitored value is fed either
 * by Qt's network information or by a followed status file, and the file mutes the former while it
 * is followed. Both stored values are atomics, so any thread may ask, while the file watch is a
 * plain pointer for the GUI thread. Changes are found by comparing the effective status before and
 * after a store, and are then signalled through one shared object.
 */
#include "foundation/TOBRNetworkUtil.h"

#include "foundation/TOBRLogger.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkInformation>
#include <QNetworkInterface>

#include <atomic>

namespace {
// Lies outside the real statuses 0 to 2, and makes currentNetworkStatus go on to its next source.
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
    // Any medium not reported as cellular, an unknown one included, counts as Wi-Fi.
    return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular
               ? TOBRNetworkUtil::kReachableViaWWAN
               : TOBRNetworkUtil::kReachableViaWiFi;
}

// Lists the interfaces anew at each call and cannot tell a mobile link, so it answers 0 or 2 only.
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

// The watch of the followed status file, on the GUI thread; null when none is followed.
QFileSystemWatcher *&statusFileWatch()
{
    static QFileSystemWatcher *watch = nullptr;
    return watch;
}

void announce()
{
    // Without an application object the change goes unsignalled. Otherwise the status is captured
    // now and delivered later from the event loop of the object's thread, so slots never run
    // inside the caller.
    if (QCoreApplication::instance()) {
        const int status = TOBRNetworkUtil::currentNetworkStatus();
        QMetaObject::invokeMethod(
            TOBRNetworkUtil::reachability(), [status] { emit TOBRNetworkUtil::reachability()->statusChanged(status); },
            Qt::QueuedConnection);
    }
}

// The monitored status becomes `status`; a change is announced.
void takeMonitoredStatus(int status)
{
    // Compares the effective status, not the stored one: with an override of 1, a monitored change
    // from 0 to 2 is kept but not announced.
    const int before = TOBRNetworkUtil::currentNetworkStatus();
    monitoredStatus() = status;
    if (TOBRNetworkUtil::currentNetworkStatus() != before) {
        announce();
    }
}

// Follows the status file on the GUI thread. Its folder is watched too: a file written elsewhere and
// renamed over it is a new file, which the file's own watch no longer sees.
QFileSystemWatcher *watchStatusFile(const QString &path)
{
    auto *watcher = new QFileSystemWatcher(TOBRNetworkUtil::reachability());
    auto read = [watcher, path] {
        // A file that was deleted or replaced drops out of the watcher's list, so it is added
        // again once the path exists.
        if (!watcher->files().contains(path) && QFileInfo::exists(path)) {
            watcher->addPath(path);
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        if (const std::optional<int> status = TOBRNetworkUtil::statusInText(file.read(64))) {
            if (*status != monitoredStatus().load()) {
                appLog().info("network status {} from {}", *status, path.toStdString());
            }
            takeMonitoredStatus(*status);
        }
    };
    watcher->addPath(QFileInfo(path).absolutePath());
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, read);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, read);
    // Runs after the watches are in place, so a later change brings another read.
    read();
    return watcher;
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
    // True for status 1 alone, so being offline raises no question either.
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
    if (statusFileWatch()) {
        return;
    }
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) {
        appLog().info("no network information backend; reachability follows the network interfaces");
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    // Stored directly, so the starting status is not announced; signals begin with later changes.
    monitoredStatus() = statusOf(info);
    auto refresh = [info] {
        // Checked at each signal, so a file followed after monitoring began silences the monitor
        // without disconnecting it.
        if (!statusFileWatch()) {
            takeMonitoredStatus(statusOf(info));
        }
    };
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, reachability(), refresh);
    // The link can move between Wi-Fi and mobile while reachability stays the same, so both
    // signals are needed.
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, reachability(), refresh);
}

void TOBRNetworkUtil::setStatusOverride(std::optional<int> status)
{
    const int before = currentNetworkStatus();
    overrideStatus() = status.value_or(kUnknown);
    // Fixing the status to the value already in effect announces nothing.
    if (currentNetworkStatus() != before) {
        announce();
    }
}

void TOBRNetworkUtil::followStatusFile(const QString &path)
{
    // The reference names the shared slot itself, so setting it to null below also lets the
    // monitor's refresh work again.
    if (QFileSystemWatcher *&watch = statusFileWatch()) {
        delete watch;
        watch = nullptr;
        // Forgets the old file's answer. Moving between two files that both say 0 while the
        // interfaces give 2 therefore announces 2 and then 0, unless an override is set.
        takeMonitoredStatus(kUnknown);
    }
    if (!path.isEmpty()) {
        // Made absolute because the watcher's file list is compared with this exact string and the
        // folder is taken from it.
        statusFileWatch() = watchStatusFile(QFileInfo(path).absoluteFilePath());
    }
}

std::optional<int> TOBRNetworkUtil::statusInText(const QByteArray &text)
{
    const QByteArray word = text.trimmed();
    // The size test comes first so that an empty word is never indexed. "1" with a line break
    // gives 1, while "12" and "3" give nothing.
    if (word.size() == 1 && word[0] >= '0' && word[0] <= '2') {
        return word[0] - '0';
    }
    return std::nullopt;
}
