#pragma once
// A device's state, in one place: online, connecting (a login was asked for and has not answered),
// or lost with why (not reached, refused by the device, a wrong password). The device manager
// (PLDeviceInfoManager::states()) is its only owner and tells each change with the device's id;
// every screen that shows a device's state hears it here and reads it nowhere else.
//
// The signals are emitted on the thread that saw the change (a login's worker, the SDK's own thread
// for a lost keep-alive, the caller of a logout): connect with a receiver of your own thread to hear
// them there, in the order they were emitted.

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>

struct PLDeviceState {
    enum class Kind : uint8_t {
        Online,
        Connecting,
        Lost
    };
    // Why a device is lost; None for the other kinds.
    enum class Why : uint8_t {
        None,
        Unreachable,
        Refused,
        WrongPassword
    };

    // The words of each state (localisation keys), shown where a screen shows a device's state.
    static constexpr const char *kOnlineText = "在线";
    static constexpr const char *kConnectingText = "正在连接";
    static constexpr const char *kUnreachableText = "无法连接设备";
    static constexpr const char *kRefusedText = "设备拒绝了登录";
    static constexpr const char *kWrongPasswordText = "用户名或密码错误";

    Kind kind = Kind::Lost;
    Why why = Why::Unreachable;

    static constexpr PLDeviceState online() { return {Kind::Online, Why::None}; }
    static constexpr PLDeviceState connecting() { return {Kind::Connecting, Why::None}; }
    static constexpr PLDeviceState lost(Why why) { return {Kind::Lost, why}; }
    // Why a login that failed with that SDK code left the device lost: the device answered with
    // a wrong user name or password, answered with another refusal, or was not reached.
    static Why whyOfLoginCode(int32_t code);

    bool isOnline() const { return kind == Kind::Online; }
    bool isConnecting() const { return kind == Kind::Connecting; }
    bool isLost() const { return kind == Kind::Lost; }
    // The key of the state's word (translate it with PLLocalizedString where it shows).
    const char *wordKey() const;
    // Its name for log lines and test output ("online", "connecting", "lost: unreachable", ...).
    QString describe() const;

    friend constexpr bool operator==(PLDeviceState a, PLDeviceState b) { return a.kind == b.kind && a.why == b.why; }
};
Q_DECLARE_METATYPE(PLDeviceState)

class PLDeviceStates : public QObject {
    Q_OBJECT

public:
    // What a screen says where a device's pictures stopped after they had come (a localisation key),
    // and after how long without a new picture it says so. A stream's condition, not the device's.
    static constexpr const char *kStreamLostText = "与设备的连接已中断";
    static constexpr int kStreamLostMs = 3000;

    explicit PLDeviceStates(QObject *parent = nullptr);

signals:
    // The device's state changed (from the state last told of it): a login answered, a login was
    // asked for, the device's session was given up (a lost keep-alive, a device that no longer
    // knows the session, a change of network, a logout).
    void stateChanged(const QString &deviceId, PLDeviceState state);
    // The re-login period came round (or a lost session or a change of network asked for a pass):
    // every lost device was asked to log in again. A screen starts again what it lost of a device
    // that stayed online, which no change of state will tell it of.
    void reloginPass();
};
