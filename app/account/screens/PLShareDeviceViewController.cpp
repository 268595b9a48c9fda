/*
 * Shares a cloud device in two ways: directly with named accounts, or through a QR code protected
 * by a password. Both panes show the same expiry and permission, which are written together, and
 * each send button reads them from its own pane. The device's cloud record has to be there;
 * without it nothing is sent. A new code runs from generateAndSaveQRCodeWithAlertView through
 * insertQRCode, which stores picture and record on this machine, to the code list, with a detour
 * through a question when the answer says that a code exists. Answers arrive later and reach the
 * screen through a guarded pointer.
 */
#include "account/screens/PLShareDeviceViewController.h"

#include "account/screens/PLDeviceQRCodeRecordViewController.h"

#include "account/model/PLHttpApi.h"
#include "account/model/PLHttpApiBeans.h"
#include "account/model/PLQRCodeDao.h"
#include "account/model/PLQRCodeImage.h"
#include "account/screens/AccountWidgets.h"

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLPopupMenus.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/widgets/PLToolIcons.h"

#include <QDateTime>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {
// The text in the expiry fields is the stored value: loadData writes this form by hand and
// parseDate reads it back, so the picker has to deliver the same one.
constexpr const char *kDateFormat = "yyyy-MM-dd HH:mm";
constexpr const char *kShareCreationFormat = "yyyy-MM-dd HH:mm:ss";
// Error codes of single accounts in a partly successful share; partialShareText gives these two
// their own words.
constexpr int kErrorUserUnknown = 15;
constexpr int kErrorShareToSelf = 24;

QDateTime parseDate(const QString &text)
{
    // Read as local time with minutes as the smallest unit; a text of another form gives an
    // invalid date, which both callers test.
    QDateTime date = QDateTime::fromString(text, QLatin1String(kDateFormat));
    return date;
}

// Seconds from now to the date, truncated toward zero into 32 bits.
int32_t secondsUntil(const QString &text)
{
    const QDateTime end = parseDate(text);
    // An unreadable date counts as no time left.
    if (!end.isValid()) {
        return 0;
    }
    const qint64 ms = end.toMSecsSinceEpoch() - SystemEnvironment::now().toMSecsSinceEpoch();
    // With 90,999 ms to go the result is 90.
    const qint64 seconds = ms / 1000; // C++ division truncates toward zero
    // About 68 years fit into the 32 bits; a later date is held at 2147483647 instead of being cut
    // to a wrong number.
    if (seconds > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(seconds);
}

// A field the screen fills, named by its row (it shares the row with a button).
QLineEdit *readOnlyField(QWidget *parent, const QString &name)
{
    auto *field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setAccessibleName(name);
    return field;
}
} // namespace

// Account entry -------------------------------------------------------------------------------------------
PLShareTextView::PLShareTextView(QWidget *parent) : QPlainTextEdit(parent) {}

bool PLShareTextView::isAcceptedText(const QString &text)
{
    // Accepts a text as a whole or not at all: "ann_1;bob" passes, "ann_1; bob" fails at the
    // blank. An empty text passes, a line break does not.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' ||
                        u == u';' || u == u'@' || u == u'_' || u == u'-' || u == u'+';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void PLShareTextView::keyPressEvent(QKeyEvent *event)
{
    // Return ends the entry instead of adding a line, as accounts are separated by ";" alone.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        clearFocus();
        return;
    }
    // The filter looks at printable input. Backspace or Ctrl+V carry a control character as their
    // text and go on to the editor, where a paste then meets insertFromMimeData.
    if (!event->text().isEmpty() && event->text().at(0).isPrint() && !isAcceptedText(event->text())) {
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PLShareTextView::insertFromMimeData(const QMimeData *source)
{
    // Pasted and dropped text does not come through keyPressEvent as characters, so the same rule
    // is applied here; one refused character discards the whole insertion.
    if (source && source->hasText() && isAcceptedText(source->text())) {
        QPlainTextEdit::insertFromMimeData(source);
    }
}

// Screen ----------------------------------------------------------------------------------------------------
PLShareDeviceViewController::PLShareDeviceViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    // The order of the tabs matters: onSwitchShowViewControlClick takes index 0 for the account
    // pane and any other index for the QR-code pane.
    switchViewControl = new QTabBar(this);
    switchViewControl->addTab(PLLocalizedString("分享给用户"));
    switchViewControl->addTab(PLLocalizedString("二维码分享"));
    deviceNameLabel = new QLabel(this);
    layout->addWidget(switchViewControl);
    layout->addWidget(deviceNameLabel);

    // The account pane.
    shareView = new QWidget(this);
    auto *shareForm = new QFormLayout(shareView);
    addSharedUsersButton = new QPushButton(PLLocalizedString("添加共享用户"), shareView);
    shareUserNameLabel = new QLabel(shareView);
    shareUserNameLabel->setWordWrap(true);
    expirationTimeTextField = readOnlyField(shareView, PLLocalizedString("有效期"));
    expirationTimeButton = new QPushButton(PLLocalizedString("修改"), shareView);
    permissionTextField = readOnlyField(shareView, PLLocalizedString("权限"));
    permissionGuideImage = new QLabel(QStringLiteral("▾"), shareView);
    permissionButton = new QPushButton(PLLocalizedString("共享权限"), shareView);
    shareButton = new QPushButton(PLLocalizedString("分享"), shareView);
    shareForm->addRow(addSharedUsersButton, shareUserNameLabel);
    auto *expiryRow = new QHBoxLayout;
    expiryRow->addWidget(expirationTimeTextField, 1);
    expiryRow->addWidget(expirationTimeButton);
    shareForm->addRow(PLLocalizedString("有效期"), expiryRow);
    auto *permissionRow = new QHBoxLayout;
    permissionRow->addWidget(permissionTextField, 1);
    permissionRow->addWidget(permissionGuideImage);
    permissionRow->addWidget(permissionButton);
    shareForm->addRow(PLLocalizedString("权限"), permissionRow);
    shareForm->addRow(shareButton);
    layout->addWidget(shareView);

    // The QR-code pane.
    QRCodeView = new QWidget(this);
    auto *qrForm = new QFormLayout(QRCodeView);
    confirmPasswordTextField = new QLineEdit(QRCodeView);
    confirmPasswordTextField->setEchoMode(QLineEdit::Password);
    confirmPasswordTextField->setMaxLength(kPasswordLength);
    confirmPasswordTextField->setPlaceholderText(PLLocalizedString("请输入共享密码"));
    confirmPasswordTextField->setAccessibleName(PLLocalizedString("共享密码"));
    showButton = new QPushButton(QRCodeView);
    PLToolIcons::makeShowPasswordButton(showButton);
    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(confirmPasswordTextField, 1);
    passwordRow->addWidget(showButton);
    qrForm->addRow(PLLocalizedString("共享密码"), passwordRow);
    QRExpirationTimeTextField = readOnlyField(QRCodeView, PLLocalizedString("有效期"));
    QRExpirationTimeButton = new QPushButton(PLLocalizedString("修改"), QRCodeView);
    auto *qrExpiryRow = new QHBoxLayout;
    qrExpiryRow->addWidget(QRExpirationTimeTextField, 1);
    qrExpiryRow->addWidget(QRExpirationTimeButton);
    qrForm->addRow(PLLocalizedString("有效期"), qrExpiryRow);
    QRPermissionTextField = readOnlyField(QRCodeView, PLLocalizedString("权限"));
    QRPermissionGuideImage = new QLabel(QStringLiteral("▾"), QRCodeView);
    QRPermissionButton = new QPushButton(PLLocalizedString("共享权限"), QRCodeView);
    auto *qrPermissionRow = new QHBoxLayout;
    qrPermissionRow->addWidget(QRPermissionTextField, 1);
    qrPermissionRow->addWidget(QRPermissionGuideImage);
    qrPermissionRow->addWidget(QRPermissionButton);
    qrForm->addRow(PLLocalizedString("权限"), qrPermissionRow);
    generateButton = new QPushButton(PLLocalizedString("生成二维码"), QRCodeView);
    qrForm->addRow(generateButton);
    layout->addWidget(QRCodeView);

    // The account-entry panel.
    shareBgView = new QWidget(this);
    auto *panel = new QVBoxLayout(shareBgView);
    shareTextView = new PLShareTextView(shareBgView);
    shareTextView->setPlaceholderText(PLLocalizedString("多个账号用;隔开"));
    shareTrueButton = new QPushButton(PLLocalizedString("确定"), shareBgView);
    shareCancelButton = new QPushButton(PLLocalizedString("取消"), shareBgView);
    auto *panelButtons = new QHBoxLayout;
    panelButtons->addWidget(shareCancelButton);
    panelButtons->addWidget(shareTrueButton);
    panel->addWidget(shareTextView);
    panel->addLayout(panelButtons);
    layout->addWidget(shareBgView);
    // This panel and the picker overlay below start hidden; opening one closes the other.
    shareBgView->hide();

    // The picker overlay.
    datePickerBgView = new QWidget(this);
    datePickerBgView->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 128);"));
    auto *overlay = new QVBoxLayout(datePickerBgView);
    // Stays an empty holder here; initViews gives it a layout and puts the picker in.
    datePickerView = new QWidget(datePickerBgView);
    overlay->addWidget(datePickerView);
    layout->addWidget(datePickerBgView);
    datePickerBgView->hide();
    layout->addStretch(1);

    // Connected after the tabs were added and the panes built: adding the first tab already emits
    // currentChanged, which would otherwise reach panes not yet made.
    connect(switchViewControl, &QTabBar::currentChanged, this,
            &PLShareDeviceViewController::onSwitchShowViewControlClick);
    connect(addSharedUsersButton, &QPushButton::clicked, this,
            &PLShareDeviceViewController::onAddSharedUsersButtonClick);
    connect(shareTrueButton, &QPushButton::clicked, this, &PLShareDeviceViewController::onTureButtonClick);
    connect(shareCancelButton, &QPushButton::clicked, this, &PLShareDeviceViewController::onShareCancelButtonClick);
    // One handler serves both panes, since the expiry it leads to is written to both.
    for (QPushButton *b : {expirationTimeButton, QRExpirationTimeButton}) {
        connect(b, &QPushButton::clicked, this, &PLShareDeviceViewController::onChangeExpirationTimeButtonClick);
    }
    // These share a handler too, which uses sender() to place the menu at the button pressed.
    for (QPushButton *b : {permissionButton, QRPermissionButton}) {
        connect(b, &QPushButton::clicked, this, &PLShareDeviceViewController::onChangePermissionButtonClick);
    }
    connect(shareButton, &QPushButton::clicked, this, &PLShareDeviceViewController::onShareButtonClick);
    connect(showButton, &QPushButton::clicked, this, &PLShareDeviceViewController::onShowPasswordButtonClick);
    connect(generateButton, &QPushButton::clicked, this, &PLShareDeviceViewController::onGenerateButtonClick);
}

PLShareDeviceViewController::~PLShareDeviceViewController() = default;

void PLShareDeviceViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("设备共享"));
    picker = PLDatePickerView::instanceView(datePickerView);
    // The picker reports back through datePickerTureWithTimeString and datePickerCancel of this
    // screen.
    picker->setDelegate(this);
    picker->setFixedSize(320, 260);
    datePickerView->setLayout(new QVBoxLayout);
    datePickerView->layout()->addWidget(picker);
    account::styleConfirmButton(shareButton);
    account::styleConfirmButton(generateButton);
    switchViewControl->setCurrentIndex(0);
    // Called directly because setting index 0 on a bar that already stands there emits nothing,
    // and both panes would stay visible.
    showShareView();
}

void PLShareDeviceViewController::loadData()
{
    PLBaseViewController::loadData();
    // A device already set wins over the id handed over with the screen; the id is looked up just
    // when none is there.
    if (!deviceInfo_) {
        const QString deviceId = argumentDeviceId_;
        if (!deviceId.isEmpty()) {
            deviceInfo_ = PLDeviceInfoManager::sharedInstance().deviceInfoByDeviceId(deviceId);
        }
    }
    const auto cloud = deviceInfo_ ? deviceInfo_->cloudDeviceInfo() : nullptr;
    // Without cloud data the fields stay empty, and sharing and generating send nothing either.
    if (!cloud) {
        return;
    }
    deviceNameLabel->setText(cloud->deviceName);
    const QDateTime end = SystemEnvironment::now().addSecs(kDefaultValiditySeconds).toLocalTime();
    // Leading zeros make the text match kDateFormat: month 3 becomes "03" and the time 7:04
    // becomes "07:04", which parseDate can read back.
    writeExpiration(QString::asprintf("%04d-%02d-%02d %02d:%02d", end.date().year(), end.date().month(),
                                      end.date().day(), end.time().hour(), end.time().minute()));
    // Each piece between semicolons becomes one choice, so "a;b" offers a and b with a
    // preselected. An empty text is not split, as that would give a list with one empty entry
    // instead of an empty list.
    if (!cloud->deviceUserName.isEmpty()) {
        permissionArray = cloud->deviceUserName.split(QLatin1Char(';'));
    }
    if (!permissionArray.isEmpty()) {
        writePermission(permissionArray.first());
    } else {
        // With nothing to choose from, the buttons are disabled and the arrows hidden; a share or
        // a code then goes out with an empty permission.
        writePermission(QString());
        permissionButton->setEnabled(false);
        QRPermissionButton->setEnabled(false);
        permissionGuideImage->hide();
        QRPermissionGuideImage->hide();
    }
}

void PLShareDeviceViewController::writeExpiration(const QString &text)
{
    // Both panes are written at once, so the expiry is the same whichever tab sends it.
    expirationTimeTextField->setText(text);
    QRExpirationTimeTextField->setText(text);
}

void PLShareDeviceViewController::writePermission(const QString &text)
{
    // Paired like the expiry: a choice made in one pane also holds for the other.
    permissionTextField->setText(text);
    QRPermissionTextField->setText(text);
}

void PLShareDeviceViewController::showShareView()
{
    shareView->show();
    QRCodeView->hide();
}

void PLShareDeviceViewController::showQRCodeView()
{
    shareView->hide();
    QRCodeView->show();
}

void PLShareDeviceViewController::onSwitchShowViewControlClick(int segment)
{
    if (segment == 0) {
        showShareView();
    } else {
        showQRCodeView();
    }
}

void PLShareDeviceViewController::onAddSharedUsersButtonClick()
{
    shareBgView->show();
    datePickerBgView->hide();
}

void PLShareDeviceViewController::onTureButtonClick()
{
    // The text is kept as typed; trimming serves just the test for blanks. A blank entry leaves
    // the panel open and the accounts confirmed before untouched.
    const QString text = shareTextView->toPlainText();
    if (text.trimmed().isEmpty()) {
        TOBRToast::showErrorWithText(PLLocalizedString("请添加共享用户"));
        return;
    }
    shareUserNameLabel->setText(text);
    sharedUser = text;
    shareBgView->hide();
}

void PLShareDeviceViewController::onShareCancelButtonClick()
{
    // Puts the last confirmed accounts back, so a discarded edit does not reappear when the panel
    // opens again.
    shareTextView->setPlainText(sharedUser);
    shareBgView->hide();
}

void PLShareDeviceViewController::onChangeExpirationTimeButtonClick()
{
    datePickerBgView->show();
    shareBgView->hide();
}

void PLShareDeviceViewController::onChangePermissionButtonClick()
{
    // A menu still around from an earlier press is replaced; one that was closed deletes itself
    // through WA_DeleteOnClose.
    if (permissionSheet_) {
        permissionSheet_->deleteLater();
    }
    auto *sheet = new QMenu(PLLocalizedString("共享权限"), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Has no handler: choosing it just closes the menu.
    sheet->addAction(PLLocalizedString("取消"));
    for (int i = 0; i < permissionArray.size(); ++i) {
        // The action carries the row, not the text, so i has to keep matching permissionArray;
        // didSelectRow checks the range again.
        sheet->addAction(permissionArray.at(i), this, [this, i] { didSelectRow(i); });
    }
    permissionSheet_ = sheet;
    // sender() is the pressed button of either pane; when the method is called outside a signal it
    // is null.
    PLPopupMenus::popUpAt(sheet, qobject_cast<QWidget *>(sender()), this);
}

void PLShareDeviceViewController::didSelectRow(int row)
{
    if (row >= 0 && row < permissionArray.size()) {
        writePermission(permissionArray.at(row));
    }
}

void PLShareDeviceViewController::datePickerTureWithTimeString(const QString &timeString)
{
    // Taken over as delivered; a date in the past is refused when sharing or generating starts.
    writeExpiration(timeString);
    datePickerBgView->hide();
}

void PLShareDeviceViewController::datePickerCancel()
{
    datePickerBgView->hide();
}

bool PLShareDeviceViewController::earlierThanCurrentDateWithDateString(const QString &text)
{
    const QDateTime date = parseDate(text);
    // An unreadable text counts as past and is refused with it. Minutes are the smallest unit: at
    // 10:30:20 the same day's "10:30" is already earlier, while "10:31" passes with 40 seconds
    // left.
    return !date.isValid() || date < SystemEnvironment::now();
}

QString PLShareDeviceViewController::partialShareText(const QVariantList &failed)
{
    QString text;
    // Builds one line per failed account, ended by a line break; an empty list gives an empty
    // text.
    for (const QVariant &item : failed) {
        const PLShareCloudDeviceBean bean = item.value<PLShareCloudDeviceBean>();
        QString reason;
        // Code 15 stands for an unregistered account and 24 for sharing with the device's owner;
        // other codes get a general failure text.
        switch (bean.errorCode) {
        case kErrorUserUnknown:
            reason = PLLocalizedString("该用户名未注册");
            break;
        case kErrorShareToSelf:
            reason = PLLocalizedString("共享对象和设备所有者不能相同");
            break;
        default:
            reason = PLLocalizedString("共享失败");
            break;
        }
        // The four values go into one arg call, which replaces in a single pass: a "%3" inside an
        // account name stays as it is.
        text += QStringLiteral("%1:%2 %3:%4\n")
                    .arg(PLLocalizedString("分享至"), bean.dest, PLLocalizedString("失败"), reason);
    }
    return text;
}

void PLShareDeviceViewController::onShareButtonClick()
{
    // The checks run before showLoading, so an early return cannot leave the progress display on
    // screen.
    if (sharedUser.trimmed().isEmpty()) {
        TOBRToast::showErrorWithText(PLLocalizedString("请添加共享用户"));
        return;
    }
    const QString end = expirationTimeTextField->text();
    if (earlierThanCurrentDateWithDateString(end)) {
        TOBRToast::showWithText(PLLocalizedString("有效期须晚于当前时间"));
        return;
    }
    const auto cloud = deviceInfo_ ? deviceInfo_->cloudDeviceInfo() : nullptr;
    if (!cloud) {
        return;
    }
    TOBRProgressHUD::showLoading();
    QPointer<PLShareDeviceViewController> self(this);
    // sharedUser holds the confirmed accounts, semicolons included, and goes out in one request;
    // the answer can therefore mix successes and failures.
    PLHttpApi::shareDeviceWithDeviceName(cloud->deviceVdName, sharedUser, secondsUntil(end),
                                         permissionTextField->text(), QString(QLatin1String("")),
                                         progressHudErrorHandler(), [self](const TOBRHttpResponse &response) {
                                             // Comes first and without self, since the progress
                                             // display is reached through static calls and has to
                                             // go even if this screen is closed.
                                             TOBRProgressHUD::dismiss();
                                             if (response.info == QLatin1String("Ok")) {
                                                 TOBRToast::showWithText(PLLocalizedString("共享成功"));
                                                 if (self && self->navigationController()) {
                                                     self->navigationController()->popViewControllerAnimated(true);
                                                 }
                                             } else if (response.info == QLatin1String("POk")) {
                                                 // Partly done: the failures are listed and the
                                                 // screen stays open for another try. The text
                                                 // function is static and needs no living screen.
                                                 TOBRToast::showWithText(partialShareText(response.data.toList()));
                                             }
                                         });
}

void PLShareDeviceViewController::onShowPasswordButtonClick()
{
    // The field follows the button's checked state and then gives up the focus, so it has to be
    // chosen again before typing goes on.
    confirmPasswordTextField->setEchoMode(showButton->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    confirmPasswordTextField->clearFocus();
}

void PLShareDeviceViewController::onGenerateButtonClick()
{
    // The password is checked first and the expiry second; a request goes out when both pass.
    if (!PLVerifyInputUtil::verifyNewPassword(confirmPasswordTextField->text(), QString())) {
        return;
    }
    if (earlierThanCurrentDateWithDateString(QRExpirationTimeTextField->text())) {
        TOBRToast::showWithText(PLLocalizedString("有效期须晚于当前时间"));
        return;
    }
    // false marks the first round, in which the overwrite question may still be asked.
    generateAndSaveQRCodeWithAlertView(false);
}

void PLShareDeviceViewController::generateAndSaveQRCodeWithAlertView(bool fromAlert)
{
    // The first round may end in the overwrite question; its confirmation calls this again with
    // fromAlert true, which skips the question and goes on to the list.
    const auto cloud = deviceInfo_ ? deviceInfo_->cloudDeviceInfo() : nullptr;
    if (!cloud) {
        return;
    }
    // The progress display belongs to the first round alone; the answer below dismisses it under
    // the same condition.
    if (!fromAlert) {
        TOBRProgressHUD::showLoading();
    }
    QPointer<PLShareDeviceViewController> self(this);
    // The seconds are counted anew at each call, so time spent on the overwrite question is taken
    // off. They are passed as decimal text here, and the password as its MD5 text.
    PLHttpApi::generateQRCodeWithDeviceName(
        cloud->deviceVdName, QRPermissionTextField->text(),
        QString::number(secondsUntil(QRExpirationTimeTextField->text())),
        Coding::md5String32(confirmPasswordTextField->text()), coverFlag, progressHudErrorHandler(),
        [self, fromAlert](const TOBRHttpResponse &response) {
            if (!fromAlert) {
                TOBRProgressHUD::dismiss();
            }
            // Tested after the dismissal, so the display goes even when the screen is closed; the
            // steps below work on its members.
            if (!self) {
                return;
            }
            const PLCreateQRCodeBean bean = response.data.value<PLCreateQRCodeBean>();
            // Has to be set before insertQRCode, which takes the id for the file name, the picture
            // and the record.
            self->qrid = bean.qrid;
            self->existFlag = bean.isExist();
            // On false the user has already been told, and neither the question nor the list
            // follows.
            if (!self->insertQRCode()) {
                return;
            }
            if (!fromAlert && self->existFlag) {
                self->showAlertView();
            } else {
                self->jumpViewController();
            }
        });
}

bool PLShareDeviceViewController::insertQRCode()
{
    // Both conditions are settled before anything is deleted, so a refused id leaves the earlier
    // code in place.
    const std::optional<QString> path = qrcodeimage::pngPath(qrid);
    const auto cloud = deviceInfo_ ? deviceInfo_->cloudDeviceInfo() : nullptr;
    if (!path || !cloud) {
        // An id that cannot name a file: nothing is written.
        TOBRLogger::logger()->warn("share screen: a share code id of {} characters refused", qrid.size());
        TOBRToast::showErrorWithText(PLLocalizedString("二维码生成失败"));
        return false;
    }
    PLQRCodeDao &dao = PLQRCodeDao::sharedInstance();
    // An earlier record of the same serial number is removed before the new one is inserted, so
    // the two do not stand side by side.
    if (const std::optional<PLQRCodeBean> old = dao.queryQRCodeWithSerialNumber(cloud->serialNumber)) {
        // The same id may have come back; a picture already under its name is removed before the
        // new one is written.
        QFile::remove(*path);
        // The replaced code's own picture goes too, not only one named like the new code.
        if (const std::optional<QString> oldPath = qrcodeimage::pngPath(old->qrid)) {
            QFile::remove(*oldPath);
        }
        dao.deleteQRCodeWithDeviceSerialNumber(cloud->serialNumber);
    }
    const QByteArray png = qrcodeimage::qrCodePng(qrcodeimage::sharePayload(qrid));
    if (!qrcodeimage::writeFileAtomically(*path, png)) {
        TOBRLogger::logger()->warn("share screen: the share code picture could not be written");
    }
    PLQRCodeBean bean;
    bean.deviceName = deviceNameLabel->text();
    bean.expirationTime = QRExpirationTimeTextField->text();
    bean.serialNumber = cloud->serialNumber;
    // Creation is kept to the second, while the expiry has just the minutes of its field.
    bean.creationDate = SystemEnvironment::now().toLocalTime().toString(QLatin1String(kShareCreationFormat));
    // The record keeps the bare file name; the full path can be built again from the id, as is
    // done above for the replaced code.
    bean.fileName = qrcodeimage::pngFileName(qrid);
    bean.size = png.size();
    bean.qrid = qrid;
    dao.insertQRCode(bean);
    return true;
}

void PLShareDeviceViewController::showAlertView()
{
    confirmPasswordTextField->clearFocus();
    // A question still open from an earlier round is replaced, so two of them cannot both start a
    // request.
    if (overwriteAlert_) {
        overwriteAlert_->deleteLater();
    }
    auto *box = new QMessageBox(QMessageBox::NoIcon, PLLocalizedString("二维码覆盖"),
                                PLLocalizedString("该设备共享二维码已存在，是否覆盖？"), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(PLLocalizedString("取消"), QMessageBox::RejectRole);
    QPushButton *confirm = box->addButton(PLLocalizedString("确认"), QMessageBox::AcceptRole);
    // Compared by pointer, so just the confirm button goes on. Cancelling leaves coverFlag as it
    // was and sends nothing.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *clicked) {
        if (clicked == confirm) {
            // Set before the call, because the second request passes it on.
            coverFlag = true;
            generateAndSaveQRCodeWithAlertView(true);
        }
    });
    overwriteAlert_ = box;
    // Returns at once; the answer arrives in the handler above.
    box->open();
}

void PLShareDeviceViewController::jumpViewController()
{
    // Waits for the next turn of the event loop, so the message is requested after the list has
    // been pushed.
    QTimer::singleShot(0, [] { TOBRToast::showWithText(PLLocalizedString("二维码生成成功")); });
    QWidget *list = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
        QLatin1String(PLDeviceQRCodeRecordViewController::kIdentifier));
    // A list that cannot be shown has no one to take it over and is deleted here; deleting null is
    // harmless.
    if (list && navigationController()) {
        navigationController()->pushViewController(list, true);
    } else {
        delete list;
    }
}
