#pragma once
// Sharing one cloud device: to accounts ("ShareSet") or as a password-protected share QR code
// ("CreateQRCode", whose code id becomes a PNG in Documents/QRCodeImage and a PLQRCodeDao row).
// Both panes show the same validity end and permission. The device list opens it with the device's
// id in the property "deviceId" (or setDeviceInfo).

#include "account/screens/PLDatePickerView.h"

#include "devices/screens/PLDeviceScreenArguments.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include "foundation/TOBRHttpUtil.h"

#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>

#include <memory>

class PLDeviceInfoBean;
class QLabel;
class QLineEdit;


class QPushButton;
class QTabBar;
class QWidget;

// The account entry: only letters, digits and . ; @ _ - + are taken; Return ends editing.
class PLShareTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PLShareTextView(QWidget *parent = nullptr);
    static bool isAcceptedText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
};

class PLShareDeviceViewController : public PLBaseViewController,
                                    public PLDatePickerViewDelegate,
                                    public PLScreenTakes<PLDeviceArguments> {
    Q_OBJECT

public:
    static constexpr int64_t kDefaultValiditySeconds = 2592000; // 30 days
    static constexpr int kPasswordLength = 20;

    explicit PLShareDeviceViewController(QWidget *parent = nullptr);
    ~PLShareDeviceViewController() override;

    void setDeviceInfo(const std::shared_ptr<PLDeviceInfoBean> &device) { deviceInfo_ = device; }
    std::shared_ptr<PLDeviceInfoBean> deviceInfo() const { return deviceInfo_; }
    // Opened by name from the device list: the device by its id, looked up when the screen loads.
    void takeArguments(const PLDeviceArguments &arguments) override { argumentDeviceId_ = arguments.deviceId; }

    // Controls.
    void onSwitchShowViewControlClick(int segment);
    void onAddSharedUsersButtonClick();
    void onTureButtonClick();
    void onShareCancelButtonClick();
    void onChangeExpirationTimeButtonClick();
    void onChangePermissionButtonClick();
    void onShareButtonClick();
    void onShowPasswordButtonClick();
    void onGenerateButtonClick();
    // The permission chooser's answer: row of permissionArray.
    void didSelectRow(int row);

    void datePickerTureWithTimeString(const QString &timeString) override;
    void datePickerCancel() override;

    // True when "yyyy-MM-dd HH:mm" is earlier than now (also for a text that does not parse).
    static bool earlierThanCurrentDateWithDateString(const QString &text);
    // The "ShareSet" toast text of a "POk" reply's failed destinations.
    static QString partialShareText(const QVariantList &failed);

    QString sharedUser;
    QStringList permissionArray;
    bool coverFlag = false;
    bool existFlag = false;
    QString qrid;

    PLDatePickerView *picker = nullptr;
    QTabBar *switchViewControl = nullptr;
    QLabel *deviceNameLabel = nullptr;
    QWidget *datePickerBgView = nullptr;
    QWidget *datePickerView = nullptr;
    PLShareTextView *shareTextView = nullptr;
    QWidget *shareBgView = nullptr;
    QPushButton *shareTrueButton = nullptr;
    QPushButton *shareCancelButton = nullptr;
    QWidget *shareView = nullptr;
    QPushButton *addSharedUsersButton = nullptr;
    QPushButton *shareButton = nullptr;
    QLabel *shareUserNameLabel = nullptr;
    QLineEdit *expirationTimeTextField = nullptr;
    QPushButton *expirationTimeButton = nullptr;
    QLineEdit *permissionTextField = nullptr;
    QLabel *permissionGuideImage = nullptr;
    QPushButton *permissionButton = nullptr;
    QWidget *QRCodeView = nullptr;
    QLineEdit *confirmPasswordTextField = nullptr;
    QPushButton *showButton = nullptr;
    QPushButton *generateButton = nullptr;
    QLineEdit *QRExpirationTimeTextField = nullptr;
    QPushButton *QRExpirationTimeButton = nullptr;
    QLineEdit *QRPermissionTextField = nullptr;
    QLabel *QRPermissionGuideImage = nullptr;
    QPushButton *QRPermissionButton = nullptr;

    QMenu *permissionSheet() const { return permissionSheet_.data(); }
    QMessageBox *overwriteAlert() const { return overwriteAlert_.data(); }

protected:
    void initViews() override;
    void loadData() override;

private:
    void showShareView();
    void showQRCodeView();
    void showAlertView();
    void generateAndSaveQRCodeWithAlertView(bool fromAlert);
    // Writes the PNG and the row of `qrid`; false (with an error toast) when nothing was written.
    bool insertQRCode();
    void jumpViewController();
    void writeExpiration(const QString &text);
    void writePermission(const QString &text);

    std::shared_ptr<PLDeviceInfoBean> deviceInfo_;
    QString argumentDeviceId_;
    QPointer<QMenu> permissionSheet_;
    QPointer<QMessageBox> overwriteAlert_;
};
