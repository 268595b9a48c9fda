#pragma once
// What the device manager tells every screen about its devices' state, in one place: a device lost,
// a device back, and each periodic re-login pass. The manager that logs a device in and out
// (PLDeviceInfoManager::states()) is the only sender; screens connect to the signals they need.
//
// The signals are emitted on the thread that saw the change (a login's worker, the SDK's own thread
// for a lost keep-alive): connect with a receiver of your own thread to hear them there, in the
// order they were emitted.

#include <QObject>
#include <QString>

class PLDeviceStates : public QObject {
    Q_OBJECT

public:
    // What a screen says where a device's pictures stopped after they had come (a localisation key),
    // and after how long without a new picture it says so.
    static constexpr const char *kStreamLostText = "与设备的连接已中断";
    static constexpr int kStreamLostMs = 3000;

    using QObject::QObject;

signals:
    // A login of the device succeeded: the first one, or one after it was lost.
    void deviceBack(const QString &deviceId);
    // The device is offline: its session was given up (a lost keep-alive, a device that no longer
    // knows the session, a change of network, a logout) or a login of it failed; its lastErrorCode
    // then holds the login's code.
    void deviceLost(const QString &deviceId);
    // The re-login period came round (or a lost session or a change of network asked for a pass):
    // every offline device was asked to log in again. A screen starts again what it lost of a
    // device that stayed logged in, which no login will tell it of.
    void reloginPass();
};
