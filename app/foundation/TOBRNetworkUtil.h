#pragma once
// Whether the network is reachable, and over which kind of link: 0 not reachable, 1 mobile network,
// 2 Wi-Fi (any link that is not a mobile one). Any thread may ask. The answer comes from Qt's
// network information (started on the GUI thread by startMonitoring) or, without it, from the
// machine's network interfaces; tests and platforms without a monitor can fix it. A status file
// (followStatusFile) stands in for the network information where the system has none that a test
// can drive: the program then follows what is written there, and reports each change.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class TOBRReachability : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // On the GUI thread, when the status changes.
    void statusChanged(int status);
};

struct TOBRNetworkUtil {
    static constexpr int kNotReachable = 0;
    static constexpr int kReachableViaWWAN = 1;
    static constexpr int kReachableViaWiFi = 2;

    static int currentNetworkStatus();
    static bool isConnected();
    static bool isConnectedWIFI();
    static bool isConnectedWWAN();
    // Callers ask before playing video over the mobile network, with this question (localisation key).
    static bool isShowAlertIfNotWifi();
    static constexpr const char *kMobileNetworkText = "检测网络";

    // Loads the system's network information backend; call once on the GUI thread. Does nothing
    // while a status file is followed.
    static void startMonitoring();
    // GUI thread: from now on the status is what the file at `path` says, read at once and again
    // whenever the file or its folder changes (a replacement by rename included); a file that says
    // nothing (missing, empty, half written, another word) leaves the status as it was. An empty
    // path ends the following (the status is then the network interfaces' until a monitor starts).
    static void followStatusFile(const QString &path);
    // What a status file's text says: 0, 1 or 2 alone, blanks around it allowed.
    static std::optional<int> statusInText(const QByteArray &text);
    // Fixes the status (tests); none returns to the monitor.
    static void setStatusOverride(std::optional<int> status);
    // Reports status changes (also those of the override).
    static TOBRReachability *reachability();
};
