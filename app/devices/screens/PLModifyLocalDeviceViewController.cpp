/*
 * Edits the stored record of a local device through one of two forms, chosen by whether its
 * address is a DDNS address. loadData fills the fields from the record, the popup sheets change
 * the stream types or the DDNS server, and localCheck turns the form in use into a fresh record
 * without touching the stored one. Saving writes the name and stream types at once. Only when
 * address, port, user name or password differ does reloadDevice log the device out, store the new
 * values and log in again on a background thread. Both save paths end by posting
 * EVENT_MODIFY_DEVICE and leaving the screen.
 */
#include "devices/screens/PLModifyLocalDeviceViewController.h"

#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Adds a form row with a read-only value label and a ">" button beside it, returning the label and
// handing the button back through the out parameter. The button's object name is derived from the
// label's, so "liveLabel" gets "liveLabelButton". The form must already be installed on a widget,
// since the row takes that widget as its parent.
QLabel *addEditChoice(QFormLayout *form, const char *title, const char *name, QPushButton **button)
{
    auto *row = new QWidget(form->parentWidget());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new PLBaseItemContentLabel(row);
    label->setObjectName(QLatin1String(name));
    *button = new PLBaseItemButton(QStringLiteral(">"), row);
    (*button)->setObjectName(QLatin1String(name) + QStringLiteral("Button"));
    (*button)->setAccessibleName(PLLocalizedString(title)); // it shows only ">"
    (*button)->setFixedWidth(28);
    layout->addWidget(label, 1);
    layout->addWidget(*button);
    form->addRow(new PLBaseItemTitleLabel(PLLocalizedString(title)), row);
    return label;
}

} // namespace

// Both forms are built up front in the same column, with the DDNS one hidden until loadData has
// looked at the stored address. Passing no services makes the screen use the shared ones.
PLModifyLocalDeviceViewController::PLModifyLocalDeviceViewController(QWidget *parent,
                                                                     std::optional<PLDeviceScreenServices> services)
    : PLBaseViewController(parent), services_(std::move(services))
{
    setObjectName(QLatin1String(kIdentifier));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);

    localDeviceView_ = new QWidget(this);
    auto *localForm = new QFormLayout(localDeviceView_);
    deviceNameTextField_ = addDeviceFormField(localForm, "设备名称", "deviceNameTextField");
    deviceAddressTextField_ = addDeviceFormField(localForm, "地址", "deviceAddressTextField");
    devicePortTextField_ = addDeviceFormField(localForm, "端口", "devicePortTextField");
    deviceUserNameTextField_ = addDeviceFormField(localForm, "用户名", "deviceUserNameTextField");
    passwordTextField_ = addDeviceFormField(localForm, "密码", "passwordTextField", true);
    liveLabel_ = addEditChoice(localForm, "预览码流", "liveLabel", &liveButton_);
    playbackLabel_ = addEditChoice(localForm, "回放码流", "playbackLabel", &playbackButton_);
    column->addWidget(localDeviceView_);

    vdDDNSDeviceView_ = new QWidget(this);
    auto *ddnsForm = new QFormLayout(vdDDNSDeviceView_);
    vdDDNSDeviceNameTextField_ = addDeviceFormField(ddnsForm, "设备名称", "vdDDNSDeviceNameTextField");
    // The downcast holds because addEditChoice creates its label as a PLBaseItemContentLabel and
    // merely returns it as a QLabel.
    vdDDNSServerAddressTextField_ = static_cast<PLBaseItemContentLabel *>(
        addEditChoice(ddnsForm, "服务器地址", "vdDDNSServerAddressTextField", &vdDDNSServiceButton_));
    vdDDNSDeviceDomainTextField_ = addDeviceFormField(ddnsForm, "域名", "vdDDNSDeviceDomainTextField");
    vdDDNSDeviceUserNameTextField_ = addDeviceFormField(ddnsForm, "用户名", "vdDDNSDeviceUserNameTextField");
    vdDDNSPasswordTextField_ = addDeviceFormField(ddnsForm, "密码", "vdDDNSPasswordTextField", true);
    // These two buttons need no members: they are wired below to the same handlers as the local
    // form's buttons, so a single pair of stream types serves both forms.
    QPushButton *ddnsLive = nullptr;
    QPushButton *ddnsPlayback = nullptr;
    vdDDNSLiveLabel_ = addEditChoice(ddnsForm, "预览码流", "vdDDNSLiveLabel", &ddnsLive);
    vdDDNSPlaybackLabel_ = addEditChoice(ddnsForm, "回放码流", "vdDDNSPlaybackLabel", &ddnsPlayback);
    column->addWidget(vdDDNSDeviceView_);
    vdDDNSDeviceView_->hide();

    // Stays hidden unless loadData meets a demo record, where it takes the place of the save
    // button.
    demoNoteLabel_ = new QLabel(PLLocalizedString(kDemoLockedText), this);
    demoNoteLabel_->setObjectName(QStringLiteral("demoNoteLabel"));
    demoNoteLabel_->setWordWrap(true);
    demoNoteLabel_->setAlignment(Qt::AlignCenter);
    demoNoteLabel_->hide();
    column->addWidget(demoNoteLabel_);

    column->addStretch(1);
    saveButton_ = new PLBaseDefaultButton(PLLocalizedString("保存"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    column->addWidget(saveButton_);

    for (QPushButton *b : {liveButton_, ddnsLive}) {
        connect(b, &QPushButton::clicked, this, [this] { onLiveButtonClick(); });
    }
    for (QPushButton *b : {playbackButton_, ddnsPlayback}) {
        connect(b, &QPushButton::clicked, this, [this] { onPlaybackButtonClick(); });
    }
    connect(vdDDNSServiceButton_, &QPushButton::clicked, this, [this] { onSwitchServerButtonClick(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { onSaveButtonClick(); });

    PLDeviceFieldRules::limit(deviceNameTextField_, PLVerifyInputUtil::kMaxDeviceNameLength);
    PLDeviceFieldRules::limit(vdDDNSDeviceNameTextField_, PLVerifyInputUtil::kMaxDeviceNameLength);
    PLDeviceFieldRules::limit(deviceAddressTextField_, 255, true);
    // Five characters are enough for the highest port, 65535.
    PLDeviceFieldRules::limit(devicePortTextField_, 5);
    for (QLineEdit *f :
         {deviceUserNameTextField_, vdDDNSDeviceUserNameTextField_, passwordTextField_, vdDDNSPasswordTextField_}) {
        PLDeviceFieldRules::limit(f, 20);
    }
}

PLModifyLocalDeviceViewController::~PLModifyLocalDeviceViewController() = default;

// Services given to the constructor win over the shared set. The result is a copy, which
// reloadDevice relies on to carry it into a background task.
PLDeviceScreenServices PLModifyLocalDeviceViewController::services() const
{
    return services_ ? *services_ : PLDeviceScreenServices::shared();
}

QLabel *PLModifyLocalDeviceViewController::vdDDNSServerAddressTextField() const
{
    return vdDDNSServerAddressTextField_;
}

// Both stream types start at the default, and loadData replaces them with the device's own once
// there is a local record to read.
void PLModifyLocalDeviceViewController::initData()
{
    PLBaseViewController::initData();
    liveStreamType_ = recordingStreamType_ = PLStreamType::kDefault;
}

void PLModifyLocalDeviceViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString(kTitle));
}

// Fills both forms from the record although one is shown. isVoldexDDNS_ is set here from the
// stored address and later decides which form localCheck reads, so the visible form and the
// validated one must stay in step.
void PLModifyLocalDeviceViewController::loadData()
{
    PLBaseViewController::loadData();
    const auto record = deviceInfo_ ? deviceInfo_->localDeviceInfo() : nullptr;
    // Without a device or a local record the fields are left as they were, and onSaveButtonClick
    // refuses to save on the same condition.
    if (!record) {
        return;
    }
    const QString ip = record->ip();
    isVoldexDDNS_ = PLDDNSAddress::isDDNSAddress(ip);
    vdDDNSDeviceView_->setVisible(isVoldexDDNS_);
    localDeviceView_->setVisible(!isVoldexDDNS_);
    vdDDNSDeviceNameTextField_->setText(record->deviceName());
    // A DDNS record keeps server and domain together in its one address string. They are split
    // here for the two rows and put back together by PLDDNSAddress::join in localCheck.
    vdDDNSServerAddressTextField_->setText(PLDDNSAddress::server(ip));
    vdDDNSDeviceDomainTextField_->setText(PLDDNSAddress::domain(ip));
    vdDDNSDeviceUserNameTextField_->setText(record->deviceUserName());
    vdDDNSPasswordTextField_->setText(record->password());
    deviceNameTextField_->setText(record->deviceName());
    deviceAddressTextField_->setText(ip);
    devicePortTextField_->setText(QString::number(record->port()));
    deviceUserNameTextField_->setText(record->deviceUserName());
    passwordTextField_->setText(record->password());
    liveStreamType_ = deviceInfo_->liveStreamType();
    recordingStreamType_ = deviceInfo_->recordingStreamType();
    updateStreamType();
    // Runs after the general fill so that the fixed demo port and password replace the record's
    // values on screen. The record itself is not changed.
    if (record->isDemo()) {
        devicePortTextField_->setText(QLatin1String(kDemoPort));
        passwordTextField_->setText(QLatin1String(kDemoPassword));
        // The list type is spelled out because the entries are pointers to different widget
        // classes, from which no common type would be deduced.
        for (QWidget *w : std::initializer_list<QWidget *>{
                 deviceNameTextField_, deviceAddressTextField_, devicePortTextField_, deviceUserNameTextField_,
                 passwordTextField_, liveLabel_, playbackLabel_, liveButton_, playbackButton_}) {
            w->setEnabled(false);
        }
        demoNoteLabel_->show();
        saveButton_->hide();
    }
}

// Writes the labels of both forms, so the hidden one never shows a stale choice.
void PLModifyLocalDeviceViewController::updateStreamType()
{
    liveLabel_->setText(PLCodeManager::streamTypeStringByCode(liveStreamType_));
    vdDDNSLiveLabel_->setText(PLCodeManager::streamTypeStringByCode(liveStreamType_));
    playbackLabel_->setText(PLCodeManager::streamTypeStringByCode(recordingStreamType_));
    vdDDNSPlaybackLabel_->setText(PLCodeManager::streamTypeStringByCode(recordingStreamType_));
}

// Opens the choice popup, replacing an earlier one. The sheet kind is captured by value, so an
// answer goes to the question that was asked. sender() is set only while a signal is being
// handled: called directly, this passes a null anchor widget.
void PLModifyLocalDeviceViewController::showSheet(Sheet sheet, const QString &title, const QStringList &buttons)
{
    if (sheet_) {
        sheet_->deleteLater();
    }
    // At the button whose click asked for it.
    sheet_ = popUpDeviceFormSheet(this, qobject_cast<QWidget *>(sender()), title, buttons,
                                  [this, sheet](int i) { actionSheetClickedButtonAtIndex(sheet, i); });
}

void PLModifyLocalDeviceViewController::onLiveButtonClick()
{
    showSheet(Sheet::Live, PLLocalizedString("请选择码流"), PLStreamType::choiceNames());
}

void PLModifyLocalDeviceViewController::onPlaybackButtonClick()
{
    showSheet(Sheet::Playback, PLLocalizedString("请选择码流"), PLStreamType::choiceNames());
}

void PLModifyLocalDeviceViewController::onSwitchServerButtonClick()
{
    // The order matters: actionSheetClickedButtonAtIndex takes index 0 as the mainland server and
    // 1 as the international one.
    showSheet(Sheet::Server, PLLocalizedString("请选择服务器"),
              {PLDeviceFormSettings::mainlandServer(), PLDeviceFormSettings::internationalServer()});
}

void PLModifyLocalDeviceViewController::actionSheetClickedButtonAtIndex(Sheet sheet, int index)
{
    if (sheet == Sheet::Server) {
        if (index == 0) {
            vdDDNSServerAddressTextField_->setText(PLDeviceFormSettings::mainlandServer());
        } else if (index == 1) {
            vdDDNSServerAddressTextField_->setText(PLDeviceFormSettings::internationalServer());
        }
    } else {
        // Three stream choices are accepted, and the type code is the index plus one: index 0
        // stores 1 and index 2 stores 3. Any other index leaves the current type alone.
        if (index < 0 || index > 2) {
            return;
        }
        (sheet == Sheet::Live ? liveStreamType_ : recordingStreamType_) = index + 1;
    }
    updateStreamType();
}

// Validates the form in use and returns its values in a new record, or null at the first check
// that fails. Callers can compare the result with the stored record before anything is
// overwritten.
std::shared_ptr<PLLocalDeviceInfoBean> PLModifyLocalDeviceViewController::localCheck()
{
    auto form = std::make_shared<PLLocalDeviceInfoBean>();
    if (isVoldexDDNS_) {
        const QString domain = vdDDNSDeviceDomainTextField_->text();
        if (!PLVerifyInputUtil::verifyDeviceName(vdDDNSDeviceNameTextField_->text()) ||
            !PLVerifyInputUtil::verifyDeviceUserName(vdDDNSDeviceUserNameTextField_->text()) ||
            !PLVerifyInputUtil::verifyIpAddress(domain)) {
            return nullptr;
        }
        // The domain has to pass a second, stricter test for being a domain name, and this one
        // reports its failure with its own toast.
        if (!PLPublicUtil::isLegalDomainName(domain)) {
            TOBRToast::showWarnWithText(PLLocalizedString(kDomainMissingToast));
            return nullptr;
        }
        form->setDeviceName(vdDDNSDeviceNameTextField_->text());
        form->setIp(PLDDNSAddress::join(domain, vdDDNSServerAddressTextField_->text()));
        // The DDNS form has no port row, so its records carry port 0, which
        // isNeedReloadWithLocalDeviceInfo compares like any other port.
        form->setPort(0);
        form->setDeviceUserName(vdDDNSDeviceUserNameTextField_->text());
        form->setPassword(vdDDNSPasswordTextField_->text());
        return form;
    }
    if (!PLVerifyInputUtil::verifyDeviceName(deviceNameTextField_->text()) ||
        !PLVerifyInputUtil::verifyIpAddress(deviceAddressTextField_->text()) ||
        !PLVerifyInputUtil::verifyPort(devicePortTextField_->text()) ||
        !PLVerifyInputUtil::verifyDeviceUserName(deviceUserNameTextField_->text())) {
        return nullptr;
    }
    form->setDeviceName(deviceNameTextField_->text());
    form->setIp(deviceAddressTextField_->text());
    // toInt gives 0 for text that is not a number, so verifyPort has to come first.
    form->setPort(devicePortTextField_->text().toInt());
    form->setDeviceUserName(deviceUserNameTextField_->text());
    form->setPassword(passwordTextField_->text());
    return form;
}

// True when a value the login depends on has changed. Moving from port 8000 to 8001 gives true,
// while a new name or stream type alone gives false and needs no new login. The device and its
// local record must exist, which onSaveButtonClick checks beforehand.
bool PLModifyLocalDeviceViewController::isNeedReloadWithLocalDeviceInfo(const PLLocalDeviceInfoBean &form) const
{
    const auto stored = deviceInfo_->localDeviceInfo();
    return !(form.ip() == stored->ip() && form.port() == stored->port() && form.password() == stored->password() &&
             form.deviceUserName() == stored->deviceUserName());
}

bool PLModifyLocalDeviceViewController::isAddressTaken(const PLLocalDeviceInfoBean &form) const
{
    // The edited device is skipped by pointer, otherwise its own record could match when just the
    // password changed. Devices without a local record are passed over.
    for (const auto &other : services().devices().deviceInfoList()) {
        const auto record = other->localDeviceInfo();
        if (other != deviceInfo_ && record && record->isSame(form)) {
            return true;
        }
    }
    return false;
}

void PLModifyLocalDeviceViewController::onSaveButtonClick()
{
    const auto stored = deviceInfo_ ? deviceInfo_->localDeviceInfo() : nullptr;
    // A demo record is refused here too, not just by hiding the button.
    if (!stored || stored->isDemo()) {
        return;
    }
    const auto form = localCheck();
    if (!form) {
        return;
    }
    // Worked out before any write, because it compares the form with the values still stored.
    const bool reload = isNeedReloadWithLocalDeviceInfo(*form);
    // Another device at that address and port: refused before anything is written.
    if (reload && isAddressTaken(*form)) {
        TOBRToast::showErrorWithText(PLLocalizedString(kDeviceExists));
        return;
    }
    const PLDeviceScreenServices s = services();
    s.live.updateAutoFavoritesLiveStreamType(liveStreamType_, deviceInfo_->deviceId());
    // Name and stream types are saved on both paths and stay saved even if a later login fails.
    // The connection values are left to reloadDevice, so the record still holds the old ones at
    // this point.
    stored->setDeviceName(form->deviceName());
    deviceInfo_->setLiveStreamType(liveStreamType_);
    deviceInfo_->setRecordingStreamType(recordingStreamType_);
    s.localDevices.updateLocalDeviceInfo(*stored);
    s.channels().updateChannelWithDevice(*deviceInfo_);
    if (!reload) {
        NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_MODIFY_DEVICE));
        onNavigationBackButtonClick();
        return;
    }
    reloadDevice(form);
}

// Logs out, rewrites the connection values and logs in again off the main thread, with the loading
// indicator up meanwhile. The task holds its own copies of the services, device and form, so it
// can finish after the screen is gone.
void PLModifyLocalDeviceViewController::reloadDevice(const std::shared_ptr<PLLocalDeviceInfoBean> &form)
{
    TOBRProgressHUD::showLoading();
    const PLDeviceScreenServices s = services();
    const DevicePtr device = deviceInfo_;
    // The screen may be destroyed while the task runs. The guarded pointer then turns null, and it
    // is tested on the main thread before the screen is used.
    QPointer<PLModifyLocalDeviceViewController> self(this);
    NSObjectThreadExtendsMethod::postBackgroundThread([s, device, form, self] {
        // The logout comes before the record changes, so it runs while the record still has the
        // old address and credentials.
        s.devices().logoutDevice(device);
        const auto stored = device->localDeviceInfo();
        stored->setIp(form->ip());
        stored->setPort(form->port());
        stored->setPassword(form->password());
        stored->setDeviceUserName(form->deviceUserName());
        // A failed write does not stop the login: the record in memory already has the new values.
        // Both outcomes are reported together, so a good save with a refused login shows
        // kSavedText, a colon and kLoginFailedText. A failed login does not bring the old values
        // back.
        const char *first = s.localDevices.updateLocalDeviceInfo(*stored) ? kSavedText : kSaveFailedText;
        PLError error;
        s.devices().loginDevice(device, &error);
        const char *second = error.code == 0 ? kLoginOkText : kLoginFailedText;
        // Widgets may be touched only on the main thread. The toast, the dismissal and the
        // notification do not depend on the screen, so the loading indicator goes away even when
        // the screen has already closed.
        NSObjectThreadExtendsMethod::postMainThread([self, first, second] {
            TOBRToast::showWithText(QStringLiteral("%1:%2").arg(PLLocalizedString(first), PLLocalizedString(second)));
            TOBRProgressHUD::dismiss();
            NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_MODIFY_DEVICE));
            if (self) {
                self->onNavigationBackButtonClick();
            }
        });
    });
}
