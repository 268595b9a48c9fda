#pragma once
// Adding one device by hand, in one of three ways: "P2P" (a device of the cloud account, bound by
// its serial number), "IP/Domain" (an address and port) and "VoldexDDNS" (a domain name behind the
// dynamic-DNS service, stored as "<domain>/<server>" with port 0). The form is checked field by
// field, the device manager logs the device in and stores it, EVENT_ADD_NEW_DEVICE announces it,
// and the screen returns (save) or opens live view of the device (start live).
#include "devices/screens/PLDeviceScreenArguments.h"
#include "devices/screens/PLDeviceScreens.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/PLStreamType.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <optional>

class PLBaseItemContentLabel;
class QLineEdit;
#include <QMessageBox>
class QPushButton;
class PLLocalDeviceInfoBean;
class QToolButton;

class PLAddDeviceViewController : public PLBaseViewController,
                                  public PLScannedCodeForm,
                                  public PLScreenTakes<PLAddDeviceArguments> {
    Q_OBJECT

public:
    using DevicePtr = PLDeviceInfoManager::DevicePtr;
    using Completion = std::function<void(const DevicePtr &)>;

    static constexpr const char *kIdentifier = PLScreenNames::kAddDeviceScreen;
    static constexpr const char *kDomainMissingToast = "域名不存在";
    static constexpr const char *kLoginQuestion = "添加该设备需要先登录云账号，是否继续？";

    // The ways of adding; the label shows the localised key, the screen keeps the value.
    enum class Method {
        P2P,
        IPDomain,
        VoldexDDNS
    };
    static const char *methodKey(Method method);

    // The sheets, by their answers' meaning.
    enum class Sheet {
        Method,
        Live,
        Playback,
        Server
    };

    explicit PLAddDeviceViewController(QWidget *parent = nullptr,
                                       std::optional<PLDeviceScreenServices> services = std::nullopt);
    ~PLAddDeviceViewController() override;

    Method method() const { return method_; }
    int32_t cloudLiveStreamType() const { return cloudLiveStreamType_; }
    int32_t cloudRecordingStreamType() const { return cloudRecordingStreamType_; }
    int32_t localLiveStreamType() const { return localLiveStreamType_; }
    int32_t localRecordingStreamType() const { return localRecordingStreamType_; }

    QWidget *localDeviceView() const { return localDeviceView_; }
    QWidget *cloudDeviceView() const { return cloudDeviceView_; }
    QWidget *vdDDNSDeviceView() const { return vdDDNSDeviceView_; }
    QLabel *addDeviceMethodLabel() const { return addDeviceMethodLabel_; }
    QLineEdit *localDeviceNameTextField() const { return localDeviceNameTextField_; }
    QLineEdit *localDeviceAddressTextField() const { return localDeviceAddressTextField_; }
    QLineEdit *localDevicePortTextField() const { return localDevicePortTextField_; }
    QLineEdit *localDeviceUserNameTextField() const { return localDeviceUserNameTextField_; }
    QLineEdit *localPasswordTextField() const { return localPasswordTextField_; }
    QLabel *localLiveLabel() const { return localLiveLabel_; }
    QLabel *localPlaybackLabel() const { return localPlaybackLabel_; }
    QLineEdit *vdDDNSDeviceNameTextField() const { return vdDDNSDeviceNameTextField_; }
    QLabel *vdDDNSServerAddressLabel() const;
    QLineEdit *vdDDNSDeviceDomainNameTextField() const { return vdDDNSDeviceDomainNameTextField_; }
    QLineEdit *vdDDNSDeviceUserNameTextField() const { return vdDDNSDeviceUserNameTextField_; }
    QLineEdit *vdDDNSPasswordTextField() const { return vdDDNSPasswordTextField_; }
    QLabel *vdDDNSLiveLabel() const { return vdDDNSLiveLabel_; }
    QLineEdit *QrCodeTextField() const { return QrCodeTextField_; }
    QToolButton *qrCodeButton() const { return qrCodeButton_; }
    QLineEdit *cloudDeviceNameTextField() const { return cloudDeviceNameTextField_; }
    QLabel *cloudLiveLabel() const { return cloudLiveLabel_; }
    QPushButton *saveButton() const { return saveButton_; }
    QPushButton *startLocalLiveButton() const { return startLocalLiveButton_; }
    QPushButton *startCloudLiveButton() const { return startCloudLiveButton_; }
    // The sheet last shown, null once answered or closed.
    QMenu *sheet() const { return sheet_.data(); }
    QMessageBox *loginAlert() const { return loginAlert_.data(); }

    void onSwitchButtonClick();
    void onSwitchServerButtonClick();
    void onLiveButtonClick();
    void onPlaybackButtonClick();
    // A sheet's answer; -1 is its cancel.
    void actionSheetClickedButtonAtIndex(Sheet sheet, int index);
    void onSaveButtonClick();
    void onStartLocalLiveButtonClick();
    void onStartCloudLiveButtonClick();

    // The checked address or dynamic-DNS record, null after a warning.
    std::shared_ptr<PLLocalDeviceInfoBean> localParamCheck();
    void addLocalDeviceWithBlock(Completion completion);
    void bindCloundDeviceWithBlock(Completion completion);
    void jumpLiveViewControllerWithDevice(const DevicePtr &device);
    // Opens the QR scanner; a device code it reads comes back into the serial field.
    void onQrCodeButtonClick();
    // From the scanner this form opened: the code fills the P2P form.
    void takeScannedCode(const QString &code) override;
    void takeArguments(const PLAddDeviceArguments &arguments) override { scannedCode_ = arguments.scannedCode; }

protected:
    void initData() override;
    void initViews() override;
    void loadData() override;

private:
    QString scannedCode_;
    PLDeviceScreenServices services() const;
    void resetForms();
    void showMethod(Method method);
    void updateArea();
    void updateStreamType();
    void showSheet(Sheet sheet, const QString &title, const QStringList &buttons);
    void showLoginAccountAlertView();
    void addCloudDevice(const std::shared_ptr<const class PLCloudDeviceInfoBean> &cloud, Completion completion);
    // Hands the built device to the device manager off the GUI thread; the answer comes back to it.
    void addDevice(const DevicePtr &device, Completion completion);

    std::optional<PLDeviceScreenServices> services_;
    Method method_ = Method::P2P;
    int32_t cloudLiveStreamType_ = PLStreamType::kDefault;
    int32_t cloudRecordingStreamType_ = PLStreamType::kDefault;
    int32_t localLiveStreamType_ = PLStreamType::kDefault;
    int32_t localRecordingStreamType_ = PLStreamType::kDefault;
    QPointer<QMenu> sheet_;
    QPointer<QMessageBox> loginAlert_;

    QLabel *addDeviceMethodLabel_ = nullptr;
    QWidget *localDeviceView_ = nullptr;
    QWidget *cloudDeviceView_ = nullptr;
    QWidget *vdDDNSDeviceView_ = nullptr;
    QLineEdit *localDeviceNameTextField_ = nullptr;
    QLineEdit *localDeviceAddressTextField_ = nullptr;
    QLineEdit *localDevicePortTextField_ = nullptr;
    QLineEdit *localDeviceUserNameTextField_ = nullptr;
    QLineEdit *localPasswordTextField_ = nullptr;
    QLabel *localLiveLabel_ = nullptr;
    QLabel *localPlaybackLabel_ = nullptr;
    QPushButton *startLocalLiveButton_ = nullptr;
    QLineEdit *vdDDNSDeviceNameTextField_ = nullptr;
    PLBaseItemContentLabel *vdDDNSServerAddressLabel_ = nullptr;
    QLineEdit *vdDDNSDeviceDomainNameTextField_ = nullptr;
    QLineEdit *vdDDNSDeviceUserNameTextField_ = nullptr;
    QLineEdit *vdDDNSPasswordTextField_ = nullptr;
    QLabel *vdDDNSLiveLabel_ = nullptr;
    QLabel *vdDDNSPlaybackLabel_ = nullptr;
    QPushButton *startVoldexDDNSLiveButton_ = nullptr;
    QLineEdit *QrCodeTextField_ = nullptr;
    QToolButton *qrCodeButton_ = nullptr;
    QLineEdit *cloudDeviceNameTextField_ = nullptr;
    QLabel *cloudLiveLabel_ = nullptr;
    QLabel *cloudPlaybackLabel_ = nullptr;
    QPushButton *startCloudLiveButton_ = nullptr;
    QPushButton *saveButton_ = nullptr;
};
