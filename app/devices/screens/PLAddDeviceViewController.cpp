/*
 * Runs the screen that adds a device by serial number, by address or by DDNS name, with one form
 * per method and only the chosen one visible. Pop-up sheets report to one handler, which changes
 * the method, the server or a stream type. Saving and previewing share one path: check the form,
 * build a device, let addDevice store it on a background thread, then run a completion on the main
 * thread that leaves the screen or opens the live view. The serial number path first needs an
 * account and a cloud bind. The other two forms share one pair of stream types.
 */
#include "devices/screens/PLAddDeviceViewController.h"

#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceCloud.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLToolIcons.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char *const kStartButtonStyle =
    "QPushButton{background:#8abff5;color:white;border:none;padding:8px;}QPushButton:pressed{background:#4a96e5;}";

// A value label with the button that opens its sheet.
QLabel *addChoice(QFormLayout *form, const char *title, const char *name, QObject *receiver,
                  const std::function<void()> &action)
{
    auto *row = new QWidget(form->parentWidget());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Has to stay a PLBaseItemContentLabel: the constructor casts the returned QLabel back to that
    // type for the DDNS server address, without a check at run time.
    auto *label = new PLBaseItemContentLabel(row);
    label->setObjectName(QLatin1String(name));
    auto *button = new PLBaseItemButton(QStringLiteral(">"), row);
    // The button's name comes from the label's: "cloudLiveLabel" gives "cloudLiveLabelButton".
    button->setObjectName(QLatin1String(name) + QStringLiteral("Button"));
    button->setAccessibleName(PLLocalizedString(title)); // it shows only ">"
    button->setFixedWidth(28);
    layout->addWidget(label, 1);
    layout->addWidget(button);
    // The receiver is the context of the connection: the link ends with it, and sender() inside
    // the action names this button, which showSheet relies on.
    QObject::connect(button, &QPushButton::clicked, receiver, action);
    form->addRow(new PLBaseItemTitleLabel(PLLocalizedString(title)), row);
    return label;
}

QPushButton *addStartButton(QVBoxLayout *column, QWidget *parent, const char *name)
{
    auto *button = new QPushButton(PLLocalizedString("开始预览"), parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QLatin1String(kStartButtonStyle));
    column->addWidget(button);
    return button;
}

} // namespace

const char *PLAddDeviceViewController::methodKey(Method method)
{
    switch (method) {
    case Method::P2P:
        return "P2P";
    case Method::IPDomain:
        return "IP/Domain";
    case Method::VoldexDDNS:
        return "VoldexDDNS";
    }
    // Reached only by a value without a case above; a Method added without one would show as P2P.
    return "P2P";
}

// Builds all three forms up front, so switching the method later only changes which one is visible
// and no field pointer ever depends on the method. The length limits come last because they need
// the finished fields.
PLAddDeviceViewController::PLAddDeviceViewController(QWidget *parent, std::optional<PLDeviceScreenServices> services)
    : PLBaseViewController(parent), services_(std::move(services))
{
    setObjectName(QLatin1String(kIdentifier));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);

    auto *methodRow = new QWidget(this);
    auto *methodLayout = new QHBoxLayout(methodRow);
    methodLayout->setContentsMargins(0, 0, 0, 0);
    methodLayout->addWidget(new PLBaseItemTitleLabel(PLLocalizedString("加入方式"), methodRow));
    addDeviceMethodLabel_ = new PLBaseItemContentLabel(QLatin1String(methodKey(Method::P2P)), methodRow);
    addDeviceMethodLabel_->setObjectName(QStringLiteral("addDeviceMethodLabel"));
    methodLayout->addWidget(addDeviceMethodLabel_, 1);
    auto *methodButton = new PLBaseItemButton(QStringLiteral(">"), methodRow);
    methodButton->setObjectName(QStringLiteral("switchButton"));
    methodButton->setAccessibleName(PLLocalizedString("加入方式"));
    methodButton->setFixedWidth(28);
    methodLayout->addWidget(methodButton);
    column->addWidget(methodRow);
    connect(methodButton, &QPushButton::clicked, this, [this] { onSwitchButtonClick(); });

    // The same two actions serve all three forms. Which stream type they change is decided from
    // method_ when the sheet is answered, not here.
    auto live = [this] { onLiveButtonClick(); };
    auto playback = [this] { onPlaybackButtonClick(); };

    // P2P.
    cloudDeviceView_ = new QWidget(this);
    auto *cloudColumn = new QVBoxLayout(cloudDeviceView_);
    cloudColumn->setContentsMargins(0, 0, 0, 0);
    auto *cloudForm = new QFormLayout;
    cloudColumn->addLayout(cloudForm);
    // The serial number, typed or read from the device's QR code.
    QrCodeTextField_ = new PLBaseTextField(cloudDeviceView_);
    QrCodeTextField_->setObjectName(QStringLiteral("QrCodeTextField"));
    QrCodeTextField_->setAccessibleName(PLLocalizedString("序列号"));
    qrCodeButton_ = new QToolButton(cloudDeviceView_);
    qrCodeButton_->setObjectName(QStringLiteral("qrCodeButton"));
    qrCodeButton_->setAutoRaise(true);
    PLToolIcons::makeIconButton(qrCodeButton_, PLToolIcons::kScan, PLLocalizedString("扫一扫"));
    connect(qrCodeButton_, &QToolButton::clicked, this, &PLAddDeviceViewController::onQrCodeButtonClick);
    auto *serialRow = new QHBoxLayout;
    serialRow->addWidget(QrCodeTextField_, 1);
    serialRow->addWidget(qrCodeButton_);
    cloudForm->addRow(new PLBaseItemTitleLabel(PLLocalizedString("序列号")), serialRow);
    cloudDeviceNameTextField_ = addDeviceFormField(cloudForm, "设备名称", "cloudDeviceNameTextField");
    cloudLiveLabel_ = addChoice(cloudForm, "预览码流", "cloudLiveLabel", this, live);
    cloudPlaybackLabel_ = addChoice(cloudForm, "回放码流", "cloudPlaybackLabel", this, playback);
    startCloudLiveButton_ = addStartButton(cloudColumn, cloudDeviceView_, "startCloudLiveButton");
    column->addWidget(cloudDeviceView_);

    // IP/Domain.
    localDeviceView_ = new QWidget(this);
    auto *localColumn = new QVBoxLayout(localDeviceView_);
    localColumn->setContentsMargins(0, 0, 0, 0);
    auto *localForm = new QFormLayout;
    localColumn->addLayout(localForm);
    localDeviceNameTextField_ = addDeviceFormField(localForm, "设备名称", "localDeviceNameTextField");
    localDeviceAddressTextField_ = addDeviceFormField(localForm, "地址", "localDeviceAddressTextField");
    localDevicePortTextField_ = addDeviceFormField(localForm, "端口", "localDevicePortTextField");
    localDeviceUserNameTextField_ = addDeviceFormField(localForm, "用户名", "localDeviceUserNameTextField");
    localPasswordTextField_ = addDeviceFormField(localForm, "密码", "localPasswordTextField", true);
    localLiveLabel_ = addChoice(localForm, "预览码流", "localLiveLabel", this, live);
    localPlaybackLabel_ = addChoice(localForm, "回放码流", "localPlaybackLabel", this, playback);
    startLocalLiveButton_ = addStartButton(localColumn, localDeviceView_, "startLocalLiveButton");
    column->addWidget(localDeviceView_);

    // VoldexDDNS.
    vdDDNSDeviceView_ = new QWidget(this);
    auto *ddnsColumn = new QVBoxLayout(vdDDNSDeviceView_);
    ddnsColumn->setContentsMargins(0, 0, 0, 0);
    auto *ddnsForm = new QFormLayout;
    ddnsColumn->addLayout(ddnsForm);
    vdDDNSDeviceNameTextField_ = addDeviceFormField(ddnsForm, "设备名称", "vdDDNSDeviceNameTextField");
    vdDDNSServerAddressLabel_ = static_cast<PLBaseItemContentLabel *>(
        addChoice(ddnsForm, "服务器地址", "vdDDNSServerAddressLabel", this, [this] { onSwitchServerButtonClick(); }));
    vdDDNSDeviceDomainNameTextField_ = addDeviceFormField(ddnsForm, "域名", "vdDDNSDeviceDomainNameTextField");
    vdDDNSDeviceUserNameTextField_ = addDeviceFormField(ddnsForm, "用户名", "vdDDNSDeviceUserNameTextField");
    vdDDNSPasswordTextField_ = addDeviceFormField(ddnsForm, "密码", "vdDDNSPasswordTextField", true);
    vdDDNSLiveLabel_ = addChoice(ddnsForm, "预览码流", "vdDDNSLiveLabel", this, live);
    vdDDNSPlaybackLabel_ = addChoice(ddnsForm, "回放码流", "vdDDNSPlaybackLabel", this, playback);
    startVoldexDDNSLiveButton_ = addStartButton(ddnsColumn, vdDDNSDeviceView_, "startVoldexDDNSLiveButton");
    column->addWidget(vdDDNSDeviceView_);

    column->addStretch(1);
    saveButton_ = new PLBaseDefaultButton(PLLocalizedString("保存"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    column->addWidget(saveButton_);

    connect(saveButton_, &QPushButton::clicked, this, [this] { onSaveButtonClick(); });
    connect(startLocalLiveButton_, &QPushButton::clicked, this, [this] { onStartLocalLiveButtonClick(); });
    // The address and DDNS forms share one handler, because localParamCheck() picks the fields to
    // read from method_.
    connect(startVoldexDDNSLiveButton_, &QPushButton::clicked, this, [this] { onStartLocalLiveButtonClick(); });
    connect(startCloudLiveButton_, &QPushButton::clicked, this, [this] { onStartCloudLiveButtonClick(); });

    for (QLineEdit *name : {cloudDeviceNameTextField_, localDeviceNameTextField_, vdDDNSDeviceNameTextField_}) {
        PLDeviceFieldRules::limit(name, PLVerifyInputUtil::kMaxDeviceNameLength);
    }
    PLDeviceFieldRules::limit(localDeviceAddressTextField_, 255, true);
    // Five characters hold the longest port number, 65535.
    PLDeviceFieldRules::limit(localDevicePortTextField_, 5);
    PLDeviceFieldRules::limit(QrCodeTextField_, 30);
    for (QLineEdit *user : {localDeviceUserNameTextField_, vdDDNSDeviceUserNameTextField_, vdDDNSPasswordTextField_}) {
        PLDeviceFieldRules::limit(user, 20);
    }
}

PLAddDeviceViewController::~PLAddDeviceViewController() = default;

// Services given to the constructor win; otherwise the shared ones are fetched again at each call.
// The result is a copy, which addDevice() can carry to another thread.
PLDeviceScreenServices PLAddDeviceViewController::services() const
{
    return services_ ? *services_ : PLDeviceScreenServices::shared();
}

QLabel *PLAddDeviceViewController::vdDDNSServerAddressLabel() const
{
    return vdDDNSServerAddressLabel_;
}

void PLAddDeviceViewController::initData()
{
    PLBaseViewController::initData();
    // Both pairs need a value before updateStreamType() turns them into label texts.
    cloudLiveStreamType_ = cloudRecordingStreamType_ = localLiveStreamType_ = localRecordingStreamType_ =
        PLStreamType::kDefault;
}

void PLAddDeviceViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("添加设备"));
    // Hides the two other forms, which the constructor left in the column beside this one.
    showMethod(Method::P2P);
}

void PLAddDeviceViewController::loadData()
{
    PLBaseViewController::loadData();
    // Sets the server label from the stored area again, so a server picked by hand in the sheet
    // does not survive a reload.
    updateArea();
    updateStreamType();
    QrCodeTextField_->setText(scannedCode_);
}

// Switches to the P2P form first, as it alone has the serial number field. The code goes in
// unchecked; bindCloundDeviceWithBlock() verifies it when the user saves or starts the preview.
void PLAddDeviceViewController::takeScannedCode(const QString &code)
{
    showMethod(Method::P2P);
    QrCodeTextField_->setText(code);
}

void PLAddDeviceViewController::onQrCodeButtonClick()
{
    PLBaseNavigationController *navigation = navigationController();
    QWidget *scanner = PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kScanQRCodeScreen),
                                                         PLCodeScannerArguments{this});
    // Either one can be missing. A scanner that was made but cannot be pushed would have nobody to
    // free it, so it is deleted here; deleting null does nothing.
    if (!navigation || !scanner) {
        delete scanner;
        return;
    }
    navigation->pushViewController(scanner, true);
}

// Keeps method_, the label and the visible form in step. Changing method_ alone would make the
// checks read a form the user cannot see.
void PLAddDeviceViewController::showMethod(Method method)
{
    method_ = method;
    addDeviceMethodLabel_->setText(PLLocalizedString(methodKey(method)));
    cloudDeviceView_->setVisible(method == Method::P2P);
    localDeviceView_->setVisible(method == Method::IPDomain);
    vdDDNSDeviceView_->setVisible(method == Method::VoldexDDNS);
}

// Empties the typed fields and puts the defaults back into port, user name and password. The
// stream types, the chosen server and the method itself stay as they are.
void PLAddDeviceViewController::resetForms()
{
    for (QLineEdit *field : {localDeviceNameTextField_, localDeviceAddressTextField_, vdDDNSDeviceNameTextField_,
                             vdDDNSDeviceDomainNameTextField_, QrCodeTextField_, cloudDeviceNameTextField_}) {
        field->clear();
    }
    localDevicePortTextField_->setText(QLatin1String(PLDeviceFormSettings::kDefaultPort));
    localDeviceUserNameTextField_->setText(PLDeviceFormSettings::defaultUserName());
    vdDDNSDeviceUserNameTextField_->setText(PLDeviceFormSettings::defaultUserName());
    localPasswordTextField_->setText(PLDeviceFormSettings::defaultPassword());
    vdDDNSPasswordTextField_->setText(PLDeviceFormSettings::defaultPassword());
}

void PLAddDeviceViewController::updateArea()
{
    // Only the mainland model selects the mainland server; any other stored value falls to the
    // international one.
    vdDDNSServerAddressLabel_->setText(services().storage.readAppModel() == PLAppStorage::kAppModelMainland
                                           ? PLDeviceFormSettings::mainlandServer()
                                           : PLDeviceFormSettings::internationalServer());
}

void PLAddDeviceViewController::updateStreamType()
{
    cloudLiveLabel_->setText(PLCodeManager::streamTypeStringByCode(cloudLiveStreamType_));
    cloudPlaybackLabel_->setText(PLCodeManager::streamTypeStringByCode(cloudRecordingStreamType_));
    // One pair of values feeds the labels of both the address and the DDNS form, so a choice made
    // in one shows in the other.
    const QString live = PLCodeManager::streamTypeStringByCode(localLiveStreamType_);
    const QString playback = PLCodeManager::streamTypeStringByCode(localRecordingStreamType_);
    localLiveLabel_->setText(live);
    vdDDNSLiveLabel_->setText(live);
    localPlaybackLabel_->setText(playback);
    vdDDNSPlaybackLabel_->setText(playback);
}

// Sheets -----------------------------------------------------------------------------------------------

void PLAddDeviceViewController::showSheet(Sheet sheet, const QString &title, const QStringList &buttons)
{
    // Only one sheet is kept at a time. deleteLater() lets a handler of the former sheet that is
    // still on the stack finish before the object goes.
    if (sheet_) {
        sheet_->deleteLater();
    }
    // At the button whose click asked for it.
    sheet_ = popUpDeviceFormSheet(this, qobject_cast<QWidget *>(sender()), title, buttons,
                                  [this, sheet](int i) { actionSheetClickedButtonAtIndex(sheet, i); });
}

void PLAddDeviceViewController::onSwitchButtonClick()
{
    // Runs at the click, before anything is chosen, so the typed text is gone even when the sheet
    // is dismissed without a choice.
    resetForms();
    // The order of the buttons is a contract with actionSheetClickedButtonAtIndex(), which maps 0,
    // 1 and 2 to P2P, IPDomain and VoldexDDNS.
    showSheet(Sheet::Method, PLLocalizedString("选择加入方式"),
              {PLLocalizedString("P2P"), PLLocalizedString("IP/Domain"), PLLocalizedString("VoldexDDNS")});
}

void PLAddDeviceViewController::onSwitchServerButtonClick()
{
    // Here too the position counts: the handler takes 0 as the mainland server and 1 as the
    // international one.
    showSheet(Sheet::Server, PLLocalizedString("选择服务器地址"),
              {PLDeviceFormSettings::mainlandServer(), PLDeviceFormSettings::internationalServer()});
}

void PLAddDeviceViewController::onLiveButtonClick()
{
    showSheet(Sheet::Live, PLLocalizedString("请选择码流"), PLStreamType::choiceNames());
}

void PLAddDeviceViewController::onPlaybackButtonClick()
{
    showSheet(Sheet::Playback, PLLocalizedString("请选择码流"), PLStreamType::choiceNames());
}

// Receives the answers of all four sheets. An index that matches no button returns early and
// changes nothing; a valid one ends in updateStreamType(), which redraws the stream labels.
void PLAddDeviceViewController::actionSheetClickedButtonAtIndex(Sheet sheet, int index)
{
    switch (sheet) {
    case Sheet::Method:
        if (index < 0 || index > 2) {
            return;
        }
        showMethod(index == 0 ? Method::P2P : (index == 1 ? Method::IPDomain : Method::VoldexDDNS));
        break;
    case Sheet::Live:
    case Sheet::Playback: {
        if (index < 0 || index > 2) {
            return;
        }
        // Only P2P counts as cloud. A live choice on the DDNS form therefore lands in
        // localLiveStreamType_, the same variable the address form uses.
        const bool cloud = method_ == Method::P2P;
        int32_t &type = sheet == Sheet::Live ? (cloud ? cloudLiveStreamType_ : localLiveStreamType_)
                                             : (cloud ? cloudRecordingStreamType_ : localRecordingStreamType_);
        // The codes start at 1 while the buttons start at 0: the first button stores 1, the third
        // stores 3. The names from choiceNames() have to keep the order of the codes.
        type = index + 1;
        break;
    }
    case Sheet::Server:
        if (index == 0) {
            vdDDNSServerAddressLabel_->setText(PLDeviceFormSettings::mainlandServer());
        } else if (index == 1) {
            vdDDNSServerAddressLabel_->setText(PLDeviceFormSettings::internationalServer());
        } else {
            return;
        }
        break;
    }
    updateStreamType();
}

// Checks and adding -----------------------------------------------------------------------------------------

std::shared_ptr<PLLocalDeviceInfoBean> PLAddDeviceViewController::localParamCheck()
{
    // Gives a filled record, or null when a check failed, in which case the callers stop without
    // running their completion.
    auto record = std::make_shared<PLLocalDeviceInfoBean>();
    // Any method other than VoldexDDNS reads the address form, so this is not meant to be called
    // while P2P is chosen.
    if (method_ == Method::VoldexDDNS) {
        // The name is adjusted first, and the adjusted form is both checked and stored, so the
        // record can differ from what the field shows.
        const QString name = PLPublicUtil::modifyDeviceName(vdDDNSDeviceNameTextField_->text());
        const QString domain = vdDDNSDeviceDomainNameTextField_->text();
        // The checks run from left to right and stop at the first failure, so later fields are not
        // looked at until the earlier ones pass.
        if (!PLVerifyInputUtil::verifyDeviceName(name) || !PLVerifyInputUtil::verifyIpAddress(domain) ||
            !PLVerifyInputUtil::verifyDeviceUserName(vdDDNSDeviceUserNameTextField_->text())) {
            return nullptr;
        }
        if (!PLPublicUtil::isLegalDomainName(domain)) {
            TOBRToast::showWarnWithText(PLLocalizedString(kDomainMissingToast));
            return nullptr;
        }
        record->setDeviceName(name);
        // The server part is read from the label's text, which makes that text data: adding a
        // prefix or translating it would change the stored address.
        record->setIp(PLDDNSAddress::join(domain, vdDDNSServerAddressLabel_->text()));
        // The DDNS form has no port field, so the record carries 0.
        record->setPort(0);
        record->setDeviceUserName(vdDDNSDeviceUserNameTextField_->text());
        record->setPassword(vdDDNSPasswordTextField_->text());
    } else {
        const QString name = PLPublicUtil::modifyDeviceName(localDeviceNameTextField_->text());
        if (!PLVerifyInputUtil::verifyDeviceName(name) ||
            !PLVerifyInputUtil::verifyIpAddress(localDeviceAddressTextField_->text()) ||
            !PLVerifyInputUtil::verifyPort(localDevicePortTextField_->text()) ||
            !PLVerifyInputUtil::verifyDeviceUserName(localDeviceUserNameTextField_->text())) {
            return nullptr;
        }
        record->setDeviceName(name);
        record->setIp(localDeviceAddressTextField_->text());
        // toInt() gives 0 for text that is not a number, so the port check above has to come
        // first.
        record->setPort(localDevicePortTextField_->text().toInt());
        record->setDeviceUserName(localDeviceUserNameTextField_->text());
        record->setPassword(localPasswordTextField_->text());
    }
    record->setLiveStreamType(localLiveStreamType_);
    record->setRecordingStreamType(localRecordingStreamType_);
    return record;
}

// Stores the device off the main thread and comes back to report. The completion runs only on
// success and only while this screen still exists.
void PLAddDeviceViewController::addDevice(const DevicePtr &device, Completion completion)
{
    TOBRProgressHUD::showLoading();
    // Copied into the background closure, so that the work there does not touch this object, which
    // may be destroyed meanwhile.
    const PLDeviceScreenServices s = services();
    QPointer<PLAddDeviceViewController> self(this);
    NSObjectThreadExtendsMethod::postBackgroundThread([s, device, self, completion] {
        // Shared by both closures: the background step fills it, and the main-thread step reads it
        // after the first closure may be gone.
        auto error = std::make_shared<PLError>();
        s.devices().addDevice(device, error.get());
        // Widgets may be used only on the main thread, so the progress display, toast and
        // completion wait until here. The guarded pointer is also tested there, not on the
        // background thread.
        NSObjectThreadExtendsMethod::postMainThread([self, device, error, completion] {
            TOBRProgressHUD::dismiss();
            if (error->code != 0) {
                TOBRToast::showErrorWithText(PLLocalizedString(error->message));
                return;
            }
            // Posted even when the screen is gone, because the device has been added either way;
            // only the completion depends on the screen.
            NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_ADD_NEW_DEVICE));
            if (self && completion) {
                completion(device);
            }
        });
    });
}

void PLAddDeviceViewController::addLocalDeviceWithBlock(Completion completion)
{
    const auto record = localParamCheck();
    if (!record) {
        return;
    }
    auto device = std::make_shared<PLDeviceInfoBean>();
    device->setLocalDeviceInfo(record);
    // The stream types are set on the device as well as on the record inside it, which
    // localParamCheck() filled from the same two values.
    device->setLiveStreamType(localLiveStreamType_);
    device->setRecordingStreamType(localRecordingStreamType_);
    addDevice(device, std::move(completion));
}

// Works in two requests: bindDevice() with serial number and name, then deviceList() with the name
// that the first answer brings. The first entry of that list becomes the device to add.
void PLAddDeviceViewController::bindCloundDeviceWithBlock(Completion completion)
{
    const QString name = PLPublicUtil::modifyDeviceName(cloudDeviceNameTextField_->text());
    const QString serial = QrCodeTextField_->text();
    if (!PLVerifyInputUtil::verifyDeviceName(name) || !PLVerifyInputUtil::verifySerialNumber(serial)) {
        return;
    }
    TOBRProgressHUD::showLoading();
    QPointer<PLAddDeviceViewController> self(this);
    // One handler serves both requests, so a failure of either ends the same way and neither the
    // list step nor addCloudDevice() follows.
    const auto onError = progressHudErrorHandler();
    const std::shared_ptr<PLDeviceCloud> cloud = PLDeviceCloud::shared();
    // The callback holds its own reference to the cloud object, since it calls it again after this
    // method has returned.
    cloud->bindDevice(serial, name, onError, [self, onError, completion, cloud](const QString &cloudName) {
        cloud->deviceList(cloudName, onError, [self, completion](const TOBRHttpResponse &reply) {
            const QVariantList list = reply.data.toList();
            // The progress display is still up from before the first request, and no later step
            // would close it on this path. The bind itself is not undone.
            if (list.isEmpty() || !self) {
                TOBRProgressHUD::dismiss();
                return;
            }
            self->addCloudDevice(std::make_shared<PLCloudDeviceInfoBean>(list.first().value<PLCloudDeviceInfoBean>()),
                                 completion);
        });
    });
}

void PLAddDeviceViewController::addCloudDevice(const std::shared_ptr<const PLCloudDeviceInfoBean> &cloud,
                                               Completion completion)
{
    auto device = std::make_shared<PLDeviceInfoBean>();
    device->setCloudDeviceInfo(cloud);
    device->setLiveStreamType(cloudLiveStreamType_);
    device->setRecordingStreamType(cloudRecordingStreamType_);
    // The choices are also stored under the serial number. This happens before addDevice(), so
    // they remain stored even if adding fails.
    services().storage.writeCloudDeviceLiveStreamType(cloudLiveStreamType_, cloud->serialNumber);
    services().storage.writeCloudDeviceRecordStreamType(cloudRecordingStreamType_, cloud->serialNumber);
    addDevice(device, std::move(completion));
}

// Actions --------------------------------------------------------------------------------------------------

void PLAddDeviceViewController::showLoginAccountAlertView()
{
    if (loginAlert_) {
        loginAlert_->deleteLater();
    }
    auto *box =
        new QMessageBox(QMessageBox::NoIcon, QString(), PLLocalizedString(kLoginQuestion), QMessageBox::NoButton, this);
    // The box frees itself when closed, so loginAlert_ has to be a guarded pointer for the test
    // above to hold.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(PLLocalizedString("否"), QMessageBox::RejectRole);
    QPushButton *yes = box->addButton(PLLocalizedString("是"), QMessageBox::AcceptRole);
    // The answer is recognised by comparing button pointers, so it does not depend on the
    // translated texts. Anything but yes just closes the box.
    connect(box, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton *clicked) {
        if (clicked != yes) {
            return;
        }
        if (QWidget *login = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
                QLatin1String(PLScreenNames::kCloudLoginScreen))) {
            if (PLBaseNavigationController *navigation = navigationController()) {
                navigation->pushViewController(login, true);
            } else {
                // Without a navigation controller nothing takes over the login screen, so it is
                // freed here.
                delete login;
            }
        }
    });
    loginAlert_ = box;
    // open() returns at once and the answer arrives in the handler above. The save or preview that
    // led here is not resumed after the login; the user has to press the button again.
    box->open();
}

void PLAddDeviceViewController::onSaveButtonClick()
{
    QPointer<PLAddDeviceViewController> self(this);
    const auto pop = [self](const DevicePtr &) {
        if (self) {
            self->onNavigationBackButtonClick();
        }
    };
    // These two methods need no account, so they are handled before the user record is read.
    if (method_ == Method::IPDomain || method_ == Method::VoldexDDNS) {
        addLocalDeviceWithBlock(pop);
        return;
    }
    const auto user = services().storage.readUserInfo();
    // A stored user without a password counts as not signed in and gets the login question.
    if (user && !user->password.isEmpty()) {
        bindCloundDeviceWithBlock(pop);
    } else {
        showLoginAccountAlertView();
    }
}

void PLAddDeviceViewController::onStartLocalLiveButtonClick()
{
    QPointer<PLAddDeviceViewController> self(this);
    // Takes the same path as saving; only the completion differs, opening the live view instead of
    // going back. The device is therefore added before its preview starts.
    addLocalDeviceWithBlock([self](const DevicePtr &device) {
        if (self) {
            self->jumpLiveViewControllerWithDevice(device);
        }
    });
}

void PLAddDeviceViewController::onStartCloudLiveButtonClick()
{
    const auto user = services().storage.readUserInfo();
    // The same account test as in onSaveButtonClick(); the two have to change together.
    if (!user || user->password.isEmpty()) {
        showLoginAccountAlertView();
        return;
    }
    QPointer<PLAddDeviceViewController> self(this);
    bindCloundDeviceWithBlock([self](const DevicePtr &device) {
        if (self) {
            self->jumpLiveViewControllerWithDevice(device);
        }
    });
}

void PLAddDeviceViewController::jumpLiveViewControllerWithDevice(const DevicePtr &device)
{
    // Looks the channels up by the id of the device just added, and only the online ones. An empty
    // list does not stop the jump: the live screen opens with no channels.
    auto channels = services().channels().onlineChannelInfoListByDeviceId(device->deviceId());
    QWidget *live = PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kLiveScreen),
                                                      PLLiveChannelsArguments{std::move(channels)});
    if (!live) {
        return;
    }
    if (PLBaseNavigationController *navigation = navigationController()) {
        // The live screen gets the size of the navigation area before it is handed over.
        live->setGeometry(navigation->rect());
        navigation->jumpToNextViewController(live);
    } else {
        // With nobody to hand the screen to, it would leak.
        delete live;
    }
}
