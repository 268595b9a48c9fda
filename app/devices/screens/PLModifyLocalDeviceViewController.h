/*
 * Declares an edit screen that keeps two parallel sets of input widgets, an address form and a
 * dynamic-DNS form, over one device record. The record comes in through setDeviceInfo, which only
 * stores it; the overridden initData, initViews and loadData are the points where the base class
 * lets this screen prepare itself. On a save, localCheck stands between the typed text and the
 * device: it yields a separate form record, or null, and the later steps take that record instead
 * of reading the fields. The widgets, the chosen stream types and the open menu are state shared
 * by all these methods.
 */
#pragma once
// Editing a device added by address or by dynamic DNS: the address form or the dynamic-DNS form,
// filled from the device's record. The name and stream types are saved at once; a changed address,
// port, user name or password logs the device out, stores the values and logs it in again. A
// demonstration device is shown locked, with a note saying why, and has no save button.
#include "devices/screens/PLDeviceScreens.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/PLStreamType.h"

#include <QMenu>
#include <QPointer>

#include <optional>

// Forward declarations are enough here because the header only holds pointers and references to
// these types; code that calls into them needs their own headers.
class PLBaseItemContentLabel;
class PLLocalDeviceInfoBean;
class QLabel;
class QLineEdit;
class QPushButton;

class PLModifyLocalDeviceViewController : public PLBaseViewController {
    Q_OBJECT

public:
    using DevicePtr = PLDeviceInfoManager::DevicePtr;

    static constexpr const char *kIdentifier = "PLModifyLocalDeviceViewController";
    // The Chinese texts are narrow literals, so this header has to be stored and compiled as UTF-8
    // for them to turn into correct QStrings.
    static constexpr const char *kTitle = "编辑设备";
    static constexpr const char *kDemoLockedText = "演示设备供试用本程序，不能编辑";
    static constexpr const char *kDeviceExists = "设备已存在";
    static constexpr const char *kDomainMissingToast = "域名不存在";
    static constexpr const char *kSavedText = "保存成功！";
    static constexpr const char *kSaveFailedText = "修改设备信息失败";
    static constexpr const char *kLoginOkText = "登录成功";
    static constexpr const char *kLoginFailedText = "登录失败";
    static constexpr const char *kDemoPort = "6060";
    static constexpr const char *kDemoPassword = "******";

    // Tells the choice menus apart. An index alone is ambiguous, since index 0 exists in each
    // menu, so the value travels with it into actionSheetClickedButtonAtIndex.
    enum class Sheet {
        Live,
        Playback,
        Server
    };

    // Leaving services out stores nullopt, which keeps "none given" distinct from a set passed in
    // by the caller.
    explicit PLModifyLocalDeviceViewController(QWidget *parent = nullptr,
                                               std::optional<PLDeviceScreenServices> services = std::nullopt);
    ~PLModifyLocalDeviceViewController() override;

    // Takes the pointer by value and moves it into the member. No field is refreshed here, so a
    // form that is already filled does not follow a new device by this call alone.
    void setDeviceInfo(DevicePtr device) { deviceInfo_ = std::move(device); }
    // The reference is to the member itself: it ends with the screen and shows another device
    // after the next setDeviceInfo.
    const DevicePtr &deviceInfo() const { return deviceInfo_; }
    bool isVoldexDDNS() const { return isVoldexDDNS_; }
    int32_t liveStreamType() const { return liveStreamType_; }
    int32_t recordingStreamType() const { return recordingStreamType_; }

    QWidget *localDeviceView() const { return localDeviceView_; }
    QWidget *vdDDNSDeviceView() const { return vdDDNSDeviceView_; }
    QLineEdit *deviceNameTextField() const { return deviceNameTextField_; }
    QLineEdit *deviceAddressTextField() const { return deviceAddressTextField_; }
    QLineEdit *devicePortTextField() const { return devicePortTextField_; }
    QLineEdit *deviceUserNameTextField() const { return deviceUserNameTextField_; }
    QLineEdit *passwordTextField() const { return passwordTextField_; }
    QLabel *liveLabel() const { return liveLabel_; }
    QLabel *playbackLabel() const { return playbackLabel_; }
    QPushButton *liveButton() const { return liveButton_; }
    QPushButton *playbackButton() const { return playbackButton_; }
    QLineEdit *vdDDNSDeviceNameTextField() const { return vdDDNSDeviceNameTextField_; }
    // Defined out of line because the member is a PLBaseItemContentLabel, which is incomplete in
    // this header; the compiler can convert it to QLabel only where the full class is known.
    QLabel *vdDDNSServerAddressTextField() const;
    QLineEdit *vdDDNSDeviceDomainTextField() const { return vdDDNSDeviceDomainTextField_; }
    QLineEdit *vdDDNSDeviceUserNameTextField() const { return vdDDNSDeviceUserNameTextField_; }
    QLineEdit *vdDDNSPasswordTextField() const { return vdDDNSPasswordTextField_; }
    QPushButton *saveButton() const { return saveButton_; }
    // Shown for the demonstration device: why nothing can be edited.
    QLabel *demoNoteLabel() const { return demoNoteLabel_; }
    // Null when no menu has been opened or the last one has been destroyed, so callers test it
    // before use.
    QMenu *sheet() const { return sheet_.data(); }

    void onLiveButtonClick();
    void onPlaybackButtonClick();
    void onSwitchServerButtonClick();
    void actionSheetClickedButtonAtIndex(Sheet sheet, int index);
    void onSaveButtonClick();

    // The checked form record, null after a warning.
    std::shared_ptr<PLLocalDeviceInfoBean> localCheck();
    // Takes a reference, so a null result from localCheck has to be turned away before this call.
    bool isNeedReloadWithLocalDeviceInfo(const PLLocalDeviceInfoBean &form) const;

protected:
    void initData() override;
    void initViews() override;
    void loadData() override;

private:
    PLDeviceScreenServices services() const;
    void updateStreamType();
    void showSheet(Sheet sheet, const QString &title, const QStringList &buttons);
    // Another listed device at the form's address and port.
    bool isAddressTaken(const PLLocalDeviceInfoBean &form) const;
    // Takes the shared pointer, unlike the two checks that take a reference, so the form record
    // can be kept alive after the caller has returned.
    void reloadDevice(const std::shared_ptr<PLLocalDeviceInfoBean> &form);

    std::optional<PLDeviceScreenServices> services_;
    // A QPointer becomes null by itself when the menu is deleted, so sheet() cannot hand out a
    // dangling pointer.
    QPointer<QMenu> sheet_;
    int32_t liveStreamType_ = PLStreamType::kDefault;
    int32_t recordingStreamType_ = PLStreamType::kDefault;
    bool isVoldexDDNS_ = false;
    DevicePtr deviceInfo_;

    // The widget pointers start as null, and the getters return them unchecked, so they are usable
    // only once the views exist.
    QWidget *localDeviceView_ = nullptr;
    QLineEdit *deviceNameTextField_ = nullptr;
    QLineEdit *deviceAddressTextField_ = nullptr;
    QLineEdit *devicePortTextField_ = nullptr;
    QLineEdit *deviceUserNameTextField_ = nullptr;
    QLineEdit *passwordTextField_ = nullptr;
    QLabel *playbackLabel_ = nullptr;
    QLabel *liveLabel_ = nullptr;
    QPushButton *playbackButton_ = nullptr;
    QPushButton *liveButton_ = nullptr;
    QWidget *vdDDNSDeviceView_ = nullptr;
    QLineEdit *vdDDNSDeviceNameTextField_ = nullptr;
    PLBaseItemContentLabel *vdDDNSServerAddressTextField_ = nullptr;
    QPushButton *vdDDNSServiceButton_ = nullptr;
    QLineEdit *vdDDNSDeviceDomainTextField_ = nullptr;
    QLineEdit *vdDDNSDeviceUserNameTextField_ = nullptr;
    QLineEdit *vdDDNSPasswordTextField_ = nullptr;
    QLabel *vdDDNSPlaybackLabel_ = nullptr;
    QLabel *vdDDNSLiveLabel_ = nullptr;
    QPushButton *saveButton_ = nullptr;
    QLabel *demoNoteLabel_ = nullptr;
};
