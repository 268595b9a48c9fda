/*
 * Sends a Wi-Fi name and password to devices through a WisprSender and keeps the page in step with
 * its sending thread. loadData fills the fields from the SSID source and the password store; the
 * start button checks them, copies them to ssidString_ and passwordString_, and sends the payload
 * built from those copies. The thread ends some time after it is told to stop, so isStart_ (what
 * the user asked for) and wispr_->isRunning() (what the thread does) can differ for a while.
 * pending_ bridges that gap until onSendStop. initData creates the sender and has to run before
 * anything is sent.
 */
#include "devices/screens/PLWiFiConfigurationViewController.h"

#include "devices/screens/PLDeviceScreens.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLOptionViewController.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/widgets/PLToolIcons.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const char *const kNetworkManager = "org.freedesktop.NetworkManager";
constexpr uint kWifiDeviceType = 2; // NM_DEVICE_TYPE_WIFI
// Set on each interface below before its members are read. These calls block the calling thread,
// and loadData makes them when the screen has no other SSID source.
constexpr int kDBusTimeoutMs = 2000;
const char *const kWiFiStartButtonStyle =
    "QPushButton{background:#8abff5;color:white;border:none;padding:8px;}QPushButton:pressed{background:#4a96e5;}"
    "QPushButton:disabled{background:#c8ddf3;}";
} // namespace

// Walks from the manager to its devices, to the wireless side of a device, to its access point and
// to that point's SSID. A missing bus, service or reply gives no value, while an unsuitable device
// is skipped so that a later one can still answer.
std::optional<QString> PLWiFiConfigurationViewController::networkManagerSSID()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    const QString service = QLatin1String(kNetworkManager);
    QDBusInterface manager(service, QStringLiteral("/org/freedesktop/NetworkManager"), service, bus);
    if (!manager.isValid()) {
        return std::nullopt;
    }
    manager.setTimeout(kDBusTimeoutMs);
    const QDBusReply<QList<QDBusObjectPath>> devices = manager.call(QStringLiteral("GetDevices"));
    if (!devices.isValid()) {
        return std::nullopt;
    }
    for (const QDBusObjectPath &path : devices.value()) {
        QDBusInterface device(service, path.path(), QStringLiteral("org.freedesktop.NetworkManager.Device"), bus);
        device.setTimeout(kDBusTimeoutMs);
        if (!device.isValid() || device.property("DeviceType").toUInt() != kWifiDeviceType) {
            continue;
        }
        QDBusInterface wireless(service, path.path(), QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless"),
                                bus);
        wireless.setTimeout(kDBusTimeoutMs);
        // D-Bus has no null object path, so NetworkManager gives "/" for an interface that is not
        // connected. The empty path covers a property that could not be read.
        const QString ap = wireless.property("ActiveAccessPoint").value<QDBusObjectPath>().path();
        if (ap.isEmpty() || ap == QLatin1String("/")) {
            continue;
        }
        QDBusInterface point(service, ap, QStringLiteral("org.freedesktop.NetworkManager.AccessPoint"), bus);
        point.setTimeout(kDBusTimeoutMs);
        // An SSID is an array of bytes, not text. It is read as UTF-8, and an empty one moves the
        // search on to the next device.
        const QByteArray ssid = point.property("Ssid").toByteArray();
        if (!ssid.isEmpty()) {
            return QString::fromUtf8(ssid);
        }
    }
    return std::nullopt;
}

// Tests bytes, not characters: "é" is C3 A9 in UTF-8, both above 0x7F, so a name containing it
// fails.
bool PLWiFiConfigurationViewController::isASCIICode(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The cast matters where char is signed: there C3 would be -61 and pass as less than 0x80.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Builds the widgets only. The sender is still null, the signals are unconnected and the fields
// are empty until initData, initListener and loadData have run.
PLWiFiConfigurationViewController::PLWiFiConfigurationViewController(QWidget *parent, SSIDSource ssidSource,
                                                                     std::optional<PLWiFiPasswordStore> store)
    : PLBaseViewController(parent), ssidSource_(ssidSource ? std::move(ssidSource) : SSIDSource(&networkManagerSSID)),
      store_(store ? std::move(*store) : PLWiFiPasswordStore::standard())
{
    setObjectName(QLatin1String(kIdentifier));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);

    remindLabel_ = new QLabel(this);
    remindLabel_->setObjectName(QStringLiteral("remindLabel"));
    remindLabel_->setWordWrap(true);
    remindLabel_->setTextFormat(Qt::RichText);
    column->addWidget(remindLabel_);

    // Created without a parent; addLayout below hands it to the column.
    auto *form = new QFormLayout;
    WFNameTextField_ = new PLBaseTextField(this);
    WFNameTextField_->setObjectName(QStringLiteral("WFNameTextField"));
    auto *nameTitle = new PLBaseItemTitleLabel(QStringLiteral("Wi-Fi名称"), this);
    nameTitle->setBuddy(WFNameTextField_); // a screen reader names the field by its title
    form->addRow(nameTitle, WFNameTextField_);

    auto *typeRow = new QWidget(this);
    auto *typeLayout = new QHBoxLayout(typeRow);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    // This label's text is the record of the chosen encryption type: textFieldDidChange and the
    // start button compare it with kTypeWPA and kTypeNone.
    passwordTypeLabel_ = new PLBaseItemContentLabel(QLatin1String(kTypeWPA), typeRow);
    passwordTypeLabel_->setObjectName(QStringLiteral("passwordTypeLabel"));
    typeLayout->addWidget(passwordTypeLabel_, 1);
    typeButton_ = new PLBaseItemButton(QStringLiteral(">"), typeRow);
    typeButton_->setObjectName(QStringLiteral("typeButton"));
    typeButton_->setFixedWidth(28);
    typeButton_->setAccessibleName(PLLocalizedString("加密类型"));
    typeLayout->addWidget(typeButton_);
    form->addRow(new PLBaseItemTitleLabel(QStringLiteral("加密类型"), this), typeRow);

    auto *passwordRow = new QWidget(this);
    auto *passwordLayout = new QHBoxLayout(passwordRow);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    WFPasswordTextField_ = new PLBaseTextField(passwordRow);
    WFPasswordTextField_->setObjectName(QStringLiteral("WFPasswordTextField"));
    WFPasswordTextField_->setEchoMode(QLineEdit::Password);
    WFPasswordTextField_->setAccessibleName(PLLocalizedString("密码"));
    passwordLayout->addWidget(WFPasswordTextField_, 1);
    showButton_ = new QPushButton(passwordRow);
    showButton_->setObjectName(QStringLiteral("showButton"));
    PLToolIcons::makeShowPasswordButton(showButton_);
    showButton_->setFixedWidth(32);
    passwordLayout->addWidget(showButton_);
    form->addRow(new PLBaseItemTitleLabel(QStringLiteral("密码"), this), passwordRow);
    column->addLayout(form);

    // The two state labels sit one below the other in the column, and code shows one while hiding
    // the other. A hidden widget takes no room in a layout, so they seem to change in place.
    stopStateView_ = new QLabel(QStringLiteral("未开始配置"), this);
    stopStateView_->setObjectName(QStringLiteral("stopStateView"));
    column->addWidget(stopStateView_);
    startStateView_ = new QLabel(QStringLiteral("正在配置，请稍候"), this);
    startStateView_->setObjectName(QStringLiteral("startStateView"));
    column->addWidget(startStateView_);

    startOrStopButton_ = new QPushButton(QString::fromUtf8(kStartText), this);
    startOrStopButton_->setObjectName(QStringLiteral("startOrStopButton"));
    column->addWidget(startOrStopButton_);
    column->addStretch(1);
}

PLWiFiConfigurationViewController::~PLWiFiConfigurationViewController()
{
    pending_.reset();
    // The sender (a child) stops and waits for its thread when it goes.
}

// Until this has run wispr_ is null, which is why stopConfig and the back button test it first.
// The sender is a child of the screen, which owns it.
void PLWiFiConfigurationViewController::initData()
{
    PLBaseViewController::initData();
    isStart_ = false;
    wispr_ = new WisprSender(this);
    connect(wispr_, &WisprSender::sendStop, this, [this](WisprSender::EndReason reason) { onSendStop(reason); });
}

void PLWiFiConfigurationViewController::initViews()
{
    PLBaseViewController::initViews();
    // The opener may have named the screen already.
    if (navigationTitleLabel()->text().isEmpty()) {
        navigationTitleLabel()->setText(PLLocalizedString("Wi-Fi配置"));
    }
    // The same idle look as showIdle, with the style sheet added. The input fields need no
    // enabling here, since nothing has disabled them yet.
    stopStateView_->show();
    startStateView_->hide();
    startOrStopButton_->setText(PLLocalizedString(kStartText));
    startOrStopButton_->setStyleSheet(QLatin1String(kWiFiStartButtonStyle));
}

void PLWiFiConfigurationViewController::initListener()
{
    PLBaseViewController::initListener();
    // textChanged also reports changes made by setText and clear, so the start button follows
    // passwords filled in by code as well as typed ones.
    connect(WFPasswordTextField_, &QLineEdit::textChanged, this, [this] { textFieldDidChange(); });
    connect(typeButton_, &QPushButton::clicked, this, [this] { onSwitchPasswordTypeButtonClick(); });
    // A click has toggled the show button already.
    connect(showButton_, &QPushButton::clicked, this, [this] {
        WFPasswordTextField_->setEchoMode(showButton_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
        WFPasswordTextField_->clearFocus();
    });
    connect(startOrStopButton_, &QPushButton::clicked, this, [this] { onSwitchStartOrStopButtonClick(); });
}

// The order matters: readWiFiPassword looks up the name that stands in the text field, so the
// field must be filled first. Without a network name the field stays empty for the user to type
// in.
void PLWiFiConfigurationViewController::loadData()
{
    PLBaseViewController::loadData();
    ssidString_ = ssidSource_().value_or(QString());
    WFNameTextField_->setText(ssidString_);
    loadLabelText();
    if (const std::optional<QString> password = readWiFiPassword()) {
        WFPasswordTextField_->setText(*password);
        passwordString_ = *password;
    }
    // With no remembered password the field's text does not change and no signal comes, so the
    // start button's state has to be worked out here.
    textFieldDidChange();
}

// The label shows rich text, so each translated sentence is escaped before it goes into the
// markup. The three-argument arg() fills the places in one pass, so a "%1" inside a translation
// would not be replaced in turn.
void PLWiFiConfigurationViewController::loadLabelText()
{
    remindLabel_->setText(
        QStringLiteral("<span style=\"color:rgb(74,150,225)\">%1</span><br>%2<br>%3")
            .arg(PLLocalizedString("设备需要接入网络，接入前请先确认：").toHtmlEscaped(),
                 PLLocalizedString("1、您的设备处于初始状态。(指示灯快速闪烁)").toHtmlEscaped(),
                 PLLocalizedString("2、选择智能设备需要连接的Wi-Fi，并输入正确Wi-Fi信息").toHtmlEscaped()));
}

// WPA with an empty password disables the start button; WPA with a password, or no encryption,
// enables it. It must run after each change of the type label too, as that sends no signal.
void PLWiFiConfigurationViewController::textFieldDidChange()
{
    const bool wpa = passwordTypeLabel_->text() == QLatin1String(kTypeWPA);
    startOrStopButton_->setEnabled(!(wpa && WFPasswordTextField_->text().isEmpty()));
}

// The start/stop button is left out on purpose: it must stay usable while the other inputs are
// locked, or a running configuration could not be stopped.
void PLWiFiConfigurationViewController::setUserInteractionEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(WFNameTextField_), static_cast<QWidget *>(WFPasswordTextField_),
                       static_cast<QWidget *>(typeButton_), static_cast<QWidget *>(showButton_)}) {
        w->setEnabled(enabled);
    }
}

// Encryption type --------------------------------------------------------------------------------------

void PLWiFiConfigurationViewController::onSwitchPasswordTypeButtonClick()
{
    // An earlier sheet is deleted from the event loop, not at once, since this may run inside one
    // of its own events.
    if (passwordTypeSheet_) {
        passwordTypeSheet_->deleteLater();
    }
    // The order of the options fixes the indexes that actionSheetClickedButtonAtIndex receives:
    // WPA is 0, no encryption is 1.
    passwordTypeSheet_ =
        popUpDeviceFormSheet(this, qobject_cast<QWidget *>(sender()), PLLocalizedString("选择加密类型"),
                             {QLatin1String(kTypeWPA), PLLocalizedString(kTypeNone)},
                             [this](int index) { actionSheetClickedButtonAtIndex(index); });
}

void PLWiFiConfigurationViewController::actionSheetClickedButtonAtIndex(int index)
{
    if (index == 0) {
        passwordTypeLabel_->setText(QLatin1String(kTypeWPA));
        WFPasswordTextField_->show();
        showButton_->show();
        // Replaces whatever was typed with the password remembered for the name now in the field,
        // or empties it if there is none.
        WFPasswordTextField_->setText(readWiFiPassword().value_or(QString()));
    } else if (index == 1) {
        // The untranslated constant, although the sheet shows its translation: the start button
        // compares this label with the same constant before it saves a password.
        passwordTypeLabel_->setText(QString::fromUtf8(kTypeNone));
        WFPasswordTextField_->hide();
        showButton_->hide();
        // The start button reads this field even while it is hidden, so a leftover password would
        // otherwise be sent for an open network.
        WFPasswordTextField_->clear();
    }
    // Going from no encryption to WPA without a remembered password leaves the field empty, so
    // textChanged stays silent. Only this call then disables the start button. An index of -1
    // changes nothing.
    textFieldDidChange();
}

// Flips the button itself, unlike the click handler in initListener, which finds it flipped.
// setChecked does not emit clicked, so that handler does not run as well.
void PLWiFiConfigurationViewController::onShowPasswordButtonClick()
{
    showButton_->setChecked(!showButton_->isChecked());
    WFPasswordTextField_->setEchoMode(showButton_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    WFPasswordTextField_->clearFocus();
}

// Start and stop ------------------------------------------------------------------------------------------

void PLWiFiConfigurationViewController::onSwitchStartOrStopButtonClick()
{
    if (isStart_) {
        // showIdle clears isStart_ before the sender is told to stop, so the end report that
        // follows neither sends again nor shows the failure toast.
        showIdle();
        stopConfig();
        return;
    }
    const QString ssid = WFNameTextField_->text();
    // Both checks come before any state changes, so refused input leaves the screen idle and the
    // fields editable.
    if (!isASCIICode(ssid)) {
        TOBRToast::showWithText(PLLocalizedString(kNonAsciiToast));
        return;
    }
    const QString password = WFPasswordTextField_->text();
    // Lengths count in UTF-8 bytes, and the password is not held to ASCII: 100 Chinese characters
    // of three bytes each make 300 bytes, over the 255 that the toast names.
    if (!WisprSender::payload(ssid.toUtf8(), password.toUtf8())) {
        TOBRToast::showWarnWithText(PLLocalizedString(kTooLongToast));
        return;
    }
    isStart_ = true;
    startOrStopButton_->setText(PLLocalizedString(kStopText));
    startStateView_->show();
    stopStateView_->hide();
    // Both copies must be set before saveWiFiPassword and startConfig, which read them and not the
    // fields.
    ssidString_ = ssid;
    passwordString_ = password;
    if (passwordTypeLabel_->text() != QString::fromUtf8(kTypeNone)) {
        saveWiFiPassword();
    }
    setUserInteractionEnabled(false);
    startConfig();
}

void PLWiFiConfigurationViewController::showIdle()
{
    isStart_ = false;
    startOrStopButton_->setText(PLLocalizedString(kStartText));
    stopStateView_->show();
    startStateView_->hide();
    setUserInteractionEnabled(true);
}

// Builds the payload again from the stored copies. The start button has already tried the same
// texts, so a value is expected here.
void PLWiFiConfigurationViewController::startConfig()
{
    if (const std::optional<QByteArray> payload =
            WisprSender::payload(ssidString_.toUtf8(), passwordString_.toUtf8())) {
        sendWifiByWispr(*payload);
    }
}

// The running case arises when the user presses stop and then start before the old thread has
// ended. The payload waits in pending_, where a later one replaces it, and onSendStop sends it.
void PLWiFiConfigurationViewController::sendWifiByWispr(const QByteArray &payload)
{
    if (wispr_->isRunning()) {
        // Sent once the running thread has ended (onSendStop).
        wispr_->stop();
        pending_ = payload;
        return;
    }
    pending_.reset();
    wispr_->send(payload);
}

void PLWiFiConfigurationViewController::stopConfig()
{
    // A waiting payload goes first; otherwise the end report of this very stop would send it.
    pending_.reset();
    if (wispr_ && wispr_->isRunning()) {
        wispr_->stop();
    }
}

// Handles three cases: a waiting payload starts the next run, a requested stop needs nothing more,
// and an end nobody asked for returns the screen to idle with a toast. A payload whose start was
// withdrawn meanwhile is dropped.
void PLWiFiConfigurationViewController::onSendStop(WisprSender::EndReason reason)
{
    if (pending_) {
        const QByteArray payload = *pending_;
        pending_.reset();
        if (isStart_) {
            wispr_->send(payload);
            return;
        }
    }
    // The isRunning test leaves out a report that arrives when another run is already under way.
    if (reason != WisprSender::EndReason::kStopped && isStart_ && !wispr_->isRunning()) {
        appLog().error("Wi-Fi provisioning ended on its own");
        showIdle();
        TOBRToast::showErrorWithText(PLLocalizedString(kSendFailedToast));
    }
}

void PLWiFiConfigurationViewController::viewDidDisappear()
{
    PLBaseViewController::viewDidDisappear();
    stopConfig();
}

// Remembered passwords ---------------------------------------------------------------------------------

void PLWiFiConfigurationViewController::saveWiFiPassword()
{
    // A failure is only logged: remembering the password is a convenience, and the configuration
    // goes on without it.
    if (!store_.savePassword(ssidString_, passwordString_)) {
        appLog().error("Wi-Fi provisioning: the password could not be remembered");
    }
}

std::optional<QString> PLWiFiConfigurationViewController::readWiFiPassword()
{
    // Looks up by the field's text, while saving uses ssidString_; they agree because the start
    // button copies one into the other.
    return store_.readPassword(WFNameTextField_->text());
}

// Leaving -------------------------------------------------------------------------------------------------------

void PLWiFiConfigurationViewController::onNavigationBackButtonClick()
{
    if (!wispr_ || !wispr_->isRunning()) {
        popToOptionViewController();
        return;
    }
    // One question at a time: a second press of back while the box is open does nothing.
    if (checkAlertView_) {
        return;
    }
    auto *box =
        new QMessageBox(QMessageBox::NoIcon, QString(), PLLocalizedString(kStopQuestion), QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(PLLocalizedString("取消"), QMessageBox::RejectRole);
    QPushButton *ok = box->addButton(PLLocalizedString("确定"), QMessageBox::AcceptRole);
    // Compares button pointers, so the answer does not depend on the translated captions. open()
    // below returns at once and sending continues until the user confirms.
    connect(box, &QMessageBox::buttonClicked, this,
            [this, ok](QAbstractButton *clicked) { alertViewClickedButtonAtIndex(clicked == ok ? 1 : 0); });
    checkAlertView_ = box;
    box->open();
}

void PLWiFiConfigurationViewController::alertViewClickedButtonAtIndex(int index)
{
    if (checkAlertView_) {
        checkAlertView_->close();
        // A box that deletes itself on close does so later, from the event loop. Until then the
        // QPointer would still be set and the back button would be ignored.
        checkAlertView_ = nullptr;
    }
    if (index == 1) {
        popToOptionViewController();
    }
}

// Stops the sending, then leaves. With an options screen anywhere in the stack it returns to the
// bottom screen, otherwise one step back. Without a navigation controller it does nothing, not
// even stop.
void PLWiFiConfigurationViewController::popToOptionViewController()
{
    PLBaseNavigationController *navigation = navigationController();
    if (!navigation) {
        return;
    }
    stopConfig();
    const QList<QWidget *> screens = navigation->viewControllers();
    const bool fromOptions = std::any_of(screens.begin(), screens.end(), [](QWidget *w) {
        return qobject_cast<PLOptionViewController *>(w) != nullptr;
    });
    if (fromOptions) {
        navigation->popToRootViewControllerAnimated(true);
    } else {
        // Opened from elsewhere: back to the screen below.
        navigation->popViewControllerAnimated(true);
    }
}
