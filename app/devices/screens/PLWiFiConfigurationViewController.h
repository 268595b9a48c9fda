#pragma once
// Wi-Fi provisioning: the network name (from NetworkManager over D-Bus when it runs, else typed
// in), the encryption type and password, and the start/stop button over a WisprSender that sends
// them to cameras in their initial state until stopped. Passwords are remembered per network name
// (PLWiFiPasswordStore). A new payload goes out only once the previous sending thread has ended:
// the screen waits for the sender's end report instead of spinning the event loop. A sender that
// cannot send ends on its own; the screen then returns to idle with an error toast.
#include "devices/model/PLWiFiPasswordStore.h"
#include "devices/model/WisprSender.h"
#include "foundation/screens/PLBaseViewController.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class PLWiFiConfigurationViewController : public PLBaseViewController {
    Q_OBJECT

public:
    using SSIDSource = std::function<std::optional<QString>()>;

    static constexpr const char *kIdentifier = "PLWiFiConfigurationViewController";
    static constexpr const char *kTypeWPA = "WPA/WPA2";
    static constexpr const char *kTypeNone = "无";
    static constexpr const char *kStartText = "开始";
    static constexpr const char *kStopText = "停止";
    static constexpr const char *kNonAsciiToast = "配置失败，设备仅支持名称为英文、数字、符号的Wi-Fi";
    static constexpr const char *kTooLongToast = "Wi-Fi名称和密码各不能超过255字节";
    static constexpr const char *kSendFailedToast = "配置信息发送失败，请检查网络";
    static constexpr const char *kStopQuestion = "确定停止配置？";

    // The network name of the first Wi-Fi interface that has one, from NetworkManager; none
    // without NetworkManager or Wi-Fi.
    static std::optional<QString> networkManagerSSID();
    // Every byte of the UTF-8 form below 0x80 (the empty text too).
    static bool isASCIICode(const QString &text);

    // A null source asks NetworkManager; a null store is the application's.
    explicit PLWiFiConfigurationViewController(QWidget *parent = nullptr, SSIDSource ssidSource = nullptr,
                                               std::optional<PLWiFiPasswordStore> store = std::nullopt);
    ~PLWiFiConfigurationViewController() override;

    bool isStart() const { return isStart_; }
    WisprSender *wispr() const { return wispr_; }
    QLineEdit *WFNameTextField() const { return WFNameTextField_; }
    QLineEdit *WFPasswordTextField() const { return WFPasswordTextField_; }
    QLabel *passwordTypeLabel() const { return passwordTypeLabel_; }
    QLabel *remindLabel() const { return remindLabel_; }
    QPushButton *startOrStopButton() const { return startOrStopButton_; }
    QPushButton *showButton() const { return showButton_; }
    QPushButton *typeButton() const { return typeButton_; }
    QWidget *stopStateView() const { return stopStateView_; }
    QWidget *startStateView() const { return startStateView_; }
    QMenu *passwordTypeSheet() const { return passwordTypeSheet_.data(); }
    QMessageBox *checkAlertView() const { return checkAlertView_.data(); }
    // A payload is waiting for the previous sending thread to end.
    bool hasPendingPayload() const { return pending_.has_value(); }

    void onSwitchPasswordTypeButtonClick();
    // The encryption sheet's answer: 0 "WPA/WPA2", 1 "无", -1 cancel.
    void actionSheetClickedButtonAtIndex(int index);
    void onShowPasswordButtonClick();
    void onSwitchStartOrStopButtonClick();
    void onNavigationBackButtonClick() override;
    // The stop question's answer: 1 is "确定".
    void alertViewClickedButtonAtIndex(int index);
    void popToOptionViewController();

    void viewDidDisappear() override;

protected:
    void initData() override;
    void initViews() override;
    void initListener() override;
    void loadData() override;

private:
    void loadLabelText();
    void setUserInteractionEnabled(bool enabled);
    void textFieldDidChange();
    void showIdle();
    void startConfig();
    void stopConfig();
    void sendWifiByWispr(const QByteArray &payload);
    void onSendStop(WisprSender::EndReason reason);
    void saveWiFiPassword();
    std::optional<QString> readWiFiPassword();

    SSIDSource ssidSource_;
    PLWiFiPasswordStore store_;
    bool isStart_ = false;
    WisprSender *wispr_ = nullptr;
    QString ssidString_;
    QString passwordString_;
    std::optional<QByteArray> pending_;
    QPointer<QMenu> passwordTypeSheet_;
    QPointer<QMessageBox> checkAlertView_;

    QWidget *stopStateView_ = nullptr;
    QWidget *startStateView_ = nullptr;
    QLabel *remindLabel_ = nullptr;
    QLineEdit *WFNameTextField_ = nullptr;
    QLineEdit *WFPasswordTextField_ = nullptr;
    QLabel *passwordTypeLabel_ = nullptr;
    QPushButton *startOrStopButton_ = nullptr;
    QPushButton *showButton_ = nullptr;
    QPushButton *typeButton_ = nullptr;
};
