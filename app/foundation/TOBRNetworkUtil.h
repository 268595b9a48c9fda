#pragma once
// Whether the network is reachable, and over which kind of link: 0 not reachable, 1 mobile network,
// 2 Wi-Fi (any link that is not a mobile one). Any thread may ask. The answer comes from Qt's
// network information (started on the GUI thread by startMonitoring) or, without it, from the
// machine's network interfaces; tests and platforms without a monitor can fix it.

#include <QObject>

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
    // Callers ask before playing video over the mobile network.
    static bool isShowAlertIfNotWifi();

    // Loads the system's network information backend; call once on the GUI thread.
    static void startMonitoring();
    // Fixes the status (tests); none returns to the monitor.
    static void setStatusOverride(std::optional<int> status);
    // Reports status changes (also those of the override).
    static TOBRReachability *reachability();
};
