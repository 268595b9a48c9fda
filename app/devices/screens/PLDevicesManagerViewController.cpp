/*
 * Shows the user's devices as a foldable list and carries out what a row offers: edit, share,
 * delete, upgrade and a network speed test. showDevices reads the list from model_ and reloadData
 * rebuilds the table from it, so a section number indexes deviceInfoList_, headerCells_ and
 * rowCells_ alike, and a row's button finds its device through them. Changes made elsewhere arrive
 * as notifications, and a successful cloud reload posts one itself. The speed test is an overlay
 * that moves through Ready, Running, Result and Closed while a repeating timer polls the server
 * for the figure.
 */
#include "devices/model/PLDeviceCloud.h"
#include "devices/screens/PLDeviceScreenArguments.h"
#include "devices/screens/PLDevicesManagerViewController.h"

#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "devices/screens/PLModifyLocalDeviceViewController.h"
#include "devices/screens/PLVideoListTableViewCell.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The test panel has a fixed size and is laid out by hand: its children are placed in pixels
// against these two values, so a change here shifts or clips them. The recurring 46 is the 44
// pixel title strip plus the 2 pixel separator.
constexpr int kPanelWidth = 300;
constexpr int kPanelHeight = 260;
const char *const kThemeBlue = "color:rgb(74,150,255);";

// Picks out the stores the list model works on; the timers and the storage stay with the screen.
PLDeviceListModel::Stores listStores(const PLDeviceScreenServices &services)
{
    return PLDeviceListModel::Stores{services.live, services.localDevices, services.alarmEvents};
}

// The label is not shown here. A child added to a parent that is already visible stays hidden
// until show() is called, so the add...Views methods do that for the labels they create after the
// overlay is up.
QLabel *centredLabel(QWidget *parent, const QString &text, int fontSize)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSize(fontSize);
    label->setFont(f);
    return label;
}

} // namespace

// Without `services` the screen works on PLDeviceScreenServices::shared(). model_ is built from
// services_, so services_ has to be declared before model_ in the class: members are initialised
// in the order of their declaration, not in the order written here.
PLDevicesManagerViewController::PLDevicesManagerViewController(QWidget *parent,
                                                               std::optional<PLDeviceScreenServices> services)
    : PLBaseHomeViewController(parent), services_(std::move(services)),
      model_(listStores(services_ ? *services_ : PLDeviceScreenServices::shared()))
{
    setObjectName(QLatin1String(kIdentifier));
    navigationTitleLabel()->setText(PLLocalizedString(PLScreenNames::kDevicesSectionTitle));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    addCloudDeviceButton_ = new QPushButton(QStringLiteral("添加设备"), bar);
    addCloudDeviceButton_->setObjectName(QStringLiteral("addCloudDeviceButton"));
    barLayout->addWidget(addCloudDeviceButton_);
    barLayout->addStretch(1);
    switchAddModeButton_ = new QPushButton(QStringLiteral("+"), bar);
    switchAddModeButton_->setObjectName(QStringLiteral("switchAddModeButton"));
    switchAddModeButton_->setFixedSize(32, 28);
    switchAddModeButton_->setAccessibleName(PLLocalizedString("选择添加方式"));
    switchAddModeButton_->setToolTip(switchAddModeButton_->accessibleName());
    barLayout->addWidget(switchAddModeButton_);
    layout->addWidget(bar);
    deviceMangerTableView_ = new QScrollArea(this);
    deviceMangerTableView_->setAccessibleName(QStringLiteral("设备列表"));
    // The content follows the viewport's width, so the cells fill the list; with the horizontal
    // bar off there is no way to scroll to anything wider.
    deviceMangerTableView_->setWidgetResizable(true);
    deviceMangerTableView_->setFrameShape(QFrame::NoFrame);
    deviceMangerTableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(deviceMangerTableView_, 1);
    connect(addCloudDeviceButton_, &QPushButton::clicked, this, [this] { onAddCloudDeviceButtonClick(); });
    connect(switchAddModeButton_, &QPushButton::clicked, this, [this] { onSwitchDeviceAddModeClick(); });
}

PLDevicesManagerViewController::~PLDevicesManagerViewController()
{
    // The ticks and the overlay go with the screen: no result query runs for a screen that is gone.
    progressTime_.reset();
    // The observers' lambdas capture `this`, so they have to leave the centre before the object is
    // gone.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Resolved anew on each call when no services were passed in. The result is a temporary, so code
// that runs later, such as a reply handler, has to keep its own copy.
PLDeviceScreenServices PLDevicesManagerViewController::services() const
{
    return services_ ? *services_ : PLDeviceScreenServices::shared();
}

// Starts with the sections folded. selectedArr_ holds the numbers of the unfolded ones as text,
// and reloadData and doButton1 look them up in that form.
void PLDevicesManagerViewController::initData()
{
    PLBaseHomeViewController::initData();
    selectedArr_.clear();
}

void PLDevicesManagerViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    addCloudDeviceButton_->setStyleSheet(QStringLiteral("QPushButton{background:#8abff5;color:white;border:none;"
                                                        "padding:4px 10px;}QPushButton:pressed{background:#4a96e5;}"));
    // The chooser covers the area below the top 64 pixels and stays hidden until asked for.
    // resizeEvent repeats this geometry; a screen 50 pixels high gives a height of 0 rather than
    // -14.
    chooseAddDeviceTypeView_ = PLChooseAddDeviceTypeView::instanceView(this);
    chooseAddDeviceTypeView_->setDelegate(this);
    chooseAddDeviceTypeView_->setGeometry(0, 64, width(), std::max(0, height() - 64));
    chooseAddDeviceTypeView_->hide();
}

// The observers are registered under `this`, which is what the destructor removes them by. The add
// and modify events redraw from the stores without asking the server.
void PLDevicesManagerViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    auto &center = NotificationCenter::defaultCenter();
    const auto delivery = NotificationCenter::Delivery::ContextThread;
    center.addObserver(
        QLatin1String(EVENT_ADD_NEW_DEVICE), this, [this](const PLNotification &) { showDevices(); }, delivery);
    center.addObserver(
        QLatin1String(EVENT_MODIFY_DEVICE), this, [this](const PLNotification &) { showDevices(); }, delivery);
    center.addObserver(
        QLatin1String(EVENT_LOGIN_ACCOUNT), this, [](const PLNotification &) {}, delivery);
    // This event fetches the cloud list instead of only redrawing. The callbacks can be empty: a
    // successful reload posts EVENT_ADD_NEW_DEVICE, whose observer above brings the new list on
    // screen, and a failure stays silent.
    center.addObserver(
        QLatin1String(EVENT_ADD_SHARE_DEVICE), this,
        [this](const PLNotification &) {
            reloadDeviceListAndChannelListWithErrorHandler(
                services(), [](const TOBRHttpResponse &) {}, [](const TOBRHttpResponse &) {});
        },
        delivery);
    // Pull-down: a wheel or drag upwards while the list is at its top.
    deviceMangerTableView_->viewport()->installEventFilter(this);
}

void PLDevicesManagerViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    showDevices();
}

// List and table change together: the row buttons are turned into devices by section number, so
// replacing deviceInfoList_ without a rebuild would let a button act on the wrong device.
void PLDevicesManagerViewController::showDevices()
{
    deviceInfoList_ = model_.devices();
    reloadData();
}

// Serves two widgets: the list's viewport for the pull-down, and the test overlay for clicks
// beside its panel. The wheel event is still passed on, so normal scrolling goes on; a press on
// the overlay is consumed.
bool PLDevicesManagerViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == deviceMangerTableView_->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // One wheel gesture delivers a series of events. refreshing_ lets the first one start a
        // reload and holds the others back until endRefresh.
        if (wheel->angleDelta().y() > 0 && deviceMangerTableView_->verticalScrollBar()->value() == 0 && !refreshing_) {
            headerRereshing();
        }
    } else if (networkTextView_ && watched == networkTextView_.data() && event->type() == QEvent::MouseButtonPress) {
        tapAction(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true;
    }
    return PLBaseHomeViewController::eventFilter(watched, event);
}

void PLDevicesManagerViewController::resizeEvent(QResizeEvent *event)
{
    PLBaseHomeViewController::resizeEvent(event);
    // A resize can arrive before initViews has created the chooser.
    if (chooseAddDeviceTypeView_) {
        chooseAddDeviceTypeView_->setGeometry(0, 64, width(), std::max(0, height() - 64));
    }
    layoutOverlay();
}

// Table ------------------------------------------------------------------------------------------

PLVideoListTableViewCell *PLDevicesManagerViewController::headerCell(int section) const
{
    // A number out of range gives null, so a section from an earlier, longer table can be passed
    // in.
    return section >= 0 && section < sectionCount() ? headerCells_[static_cast<size_t>(section)] : nullptr;
}

PLDeviceMangerTableViewCell *PLDevicesManagerViewController::rowCell(int section) const
{
    // Null has two meanings here: there is no such section, or it is folded.
    return section >= 0 && section < sectionCount() ? rowCells_[static_cast<size_t>(section)] : nullptr;
}

// Builds the whole table anew instead of patching it. Each device adds one entry to headerCells_
// and one to rowCells_, null for a folded section, which keeps both aligned with deviceInfoList_.
// With three devices and sections 0 and 2 unfolded, rowCells_ ends up as row, null, row.
void PLDevicesManagerViewController::reloadData()
{
    // takeWidget ends the scroll area's ownership, so the old content has to be disposed of here.
    if (QWidget *old = deviceMangerTableView_->takeWidget()) {
        old->hide();
        old->deleteLater(); // may hold the clicked button
    }
    // The cells belong to the old content and die with it. Once they are off these lists,
    // deviceOfButton finds no device for a button of the old table.
    headerCells_.clear();
    rowCells_.clear();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("deviceMangerTable"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int s = 0; s < static_cast<int>(deviceInfoList_.size()); ++s) {
        const DevicePtr &device = deviceInfoList_[static_cast<size_t>(s)];
        auto *header = new PLVideoListTableViewCell(content);
        header->setObjectName(QStringLiteral("vedioCameraHeadTableViewCell"));
        header->setDeviceInfoBean(device);
        header->BgButton()->setProperty("tag", 100 + s);
        // `s` is captured by value and stays right for as long as this header exists, since a
        // changed list brings new headers.
        connect(header->BgButton(), &QPushButton::clicked, this, [this, s] { doButton1(s); });
        header->deviceNameLabel()->setText(device->getDeviceName());
        header->BgButton()->setAccessibleName(device->getDeviceName()); // the row goes by its device
        header->selectButton()->hide();                                 // the list picks nothing
        header->dmLogo()->show();
        const PLDeviceListModel::Kind kind = PLDeviceListModel::kindOf(device);
        // A local device keeps the logo its cell already has; the two cloud kinds replace it.
        if (kind != PLDeviceListModel::Kind::Local) {
            header->dmLogo()->setImageName(kind == PLDeviceListModel::Kind::SharedToUser
                                               ? QStringLiteral("device_sharing_1")
                                               : QStringLiteral("device_cloud_1"));
        }
        const bool unfolded = selectedArr_.contains(QString::number(s));
        header->jianTouImageView()->setImageName(unfolded ? QStringLiteral("unfold_three")
                                                          : QStringLiteral("fold_three"));
        layout->addWidget(header);
        headerCells_.push_back(header);
        PLDeviceMangerTableViewCell *row = nullptr;
        if (unfolded) {
            row = new PLDeviceMangerTableViewCell(content);
            if (kind == PLDeviceListModel::Kind::Local) {
                row->showLocalView();
            } else if (kind == PLDeviceListModel::Kind::OwnCloud) {
                row->showCloudView();
            } else {
                row->showShareView();
            }
            // The row reports its buttons to this object, which then finds the device through the
            // row's place in rowCells_.
            row->setCellWithDelegate(this);
            layout->addWidget(row);
        }
        // Pushed for a folded section too, as null; skipping it would shift the later rows against
        // their devices.
        rowCells_.push_back(row);
    }
    // Keeps the cells together at the top when the list is shorter than the viewport.
    layout->addStretch(1);
    // The content has no parent until here; from now on the scroll area owns it, up to the next
    // takeWidget.
    deviceMangerTableView_->setWidget(content);
}

// Folds or unfolds one section. The reload replaces the header that was clicked, so scrollToHeader
// gets the section number and looks the new cells up itself.
void PLDevicesManagerViewController::doButton1(int section)
{
    const QString key = QString::number(section);
    if (selectedArr_.contains(key)) {
        selectedArr_.removeAll(key);
    } else {
        selectedArr_.append(key);
    }
    reloadData();
    scrollToHeader(section);
}

void PLDevicesManagerViewController::scrollToHeader(int section)
{
    QWidget *content = deviceMangerTableView_->widget();
    if (!content || !headerCell(section)) {
        return;
    }
    // The content has just been rebuilt; sizing it now, rather than waiting for the event loop,
    // lets the scroll position below be worked out from current sizes.
    content->adjustSize();
    if (!rowCell(section)) {
        deviceMangerTableView_->ensureVisible(0, section * PLDeviceMangerTableViewCell::kHeight, 0, 0);
    } else {
        // Brings the top of the unfolded row to the top of the viewport. The scroll bar limits the
        // value to its range, so a row near the end stops lower down.
        deviceMangerTableView_->verticalScrollBar()->setValue(rowCell(section)->y());
    }
}

// Climbs from the button to the row cell around it and takes that cell's place in rowCells_ as the
// section. A button outside a row, or in a row of an earlier table, gives null, which the row
// actions treat as nothing to do.
PLDevicesManagerViewController::DevicePtr PLDevicesManagerViewController::deviceOfButton(QPushButton *button) const
{
    QWidget *w = button;
    while (w && !qobject_cast<PLDeviceMangerTableViewCell *>(w)) {
        w = w->parentWidget();
    }
    const auto it = std::find(rowCells_.begin(), rowCells_.end(), w);
    // The test of `w` matters on its own: folded sections are null in rowCells_, so searching for
    // a null `w` would hit the first folded one and return its device.
    if (!w || it == rowCells_.end()) {
        return nullptr;
    }
    const auto section = static_cast<size_t>(it - rowCells_.begin());
    return section < deviceInfoList_.size() ? deviceInfoList_[section] : nullptr;
}

// Navigation ---------------------------------------------------------------------------------------

void PLDevicesManagerViewController::push(QWidget *screen)
{
    // Callers hand over what the screen map returned without checking it; null does nothing.
    if (!screen) {
        return;
    }
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->pushViewController(screen, true);
    } else {
        // push takes charge of the screen in either case. Without a navigation controller it would
        // have no taker and leak, so callers must not use the pointer after this call.
        delete screen;
    }
}

void PLDevicesManagerViewController::onAddCloudDeviceButtonClick()
{
    // A signed-out user is led to the login screen instead, as adding a cloud device needs an
    // account.
    const bool signedIn = services().storage.isLogin();
    push(PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
        QLatin1String(signedIn ? PLScreenNames::kAddDeviceScreen : PLScreenNames::kCloudLoginScreen)));
}

void PLDevicesManagerViewController::onSwitchDeviceAddModeClick()
{
    // isHidden reads the chooser's own flag, whereas isVisible would also be false while a parent
    // is hidden. raise puts it above the list it overlaps.
    chooseAddDeviceTypeView_->setVisible(chooseAddDeviceTypeView_->isHidden());
    chooseAddDeviceTypeView_->raise();
}

void PLDevicesManagerViewController::onClick(QPushButton *sender)
{
    // The chooser translates its button into a screen identifier. For a button it doesn't know,
    // nothing is pushed and the chooser stays open.
    const QString identifier = chooseAddDeviceTypeView_->screenIdentifierFor(sender);
    if (identifier.isEmpty()) {
        TOBRLogger::logger()->info("device list: unknown sender");
        return;
    }
    push(PLMultStoryboard::PLInstantiateViewControllerWithidentifier(identifier));
    chooseAddDeviceTypeView_->hide();
}

// Row actions ---------------------------------------------------------------------------------------

void PLDevicesManagerViewController::onEditClickWithButton(QPushButton *button)
{
    const DevicePtr device = deviceOfButton(button);
    if (!device) {
        return;
    }
    // A local device is given to the edit screen as an object, and before the push, so the screen
    // has its device when it appears.
    if (device->localDeviceInfo()) {
        QWidget *screen = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
            QLatin1String(PLModifyLocalDeviceViewController::kIdentifier));
        if (auto *edit = qobject_cast<PLModifyLocalDeviceViewController *>(screen)) {
            edit->setDeviceInfo(device);
        }
        push(screen);
        return;
    }
    // The account folder's screen takes the device by its id.
    push(PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kModifyCloudDeviceScreen),
                                           PLDeviceArguments{device->deviceId()}));
}

void PLDevicesManagerViewController::onShareClickWithButton(QPushButton *button)
{
    const DevicePtr device = deviceOfButton(button);
    // Only devices without a local record can be shared, as the share screen is given nothing but
    // the device id.
    if (!device || device->localDeviceInfo()) {
        return;
    }
    push(PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kShareDeviceScreen),
                                           PLDeviceArguments{device->deviceId()}));
}

// Asks a question without blocking: open() returns at once and the answer reaches
// alertViewClickedButtonAtIndex under `tag`. Callers therefore store the device concerned in a
// member first. A question still on screen is dropped, so a new one replaces it.
void PLDevicesManagerViewController::showAlert(int tag, const QString &title, const QString &message,
                                               const QString &cancel, const QString &other)
{
    if (alert_) {
        alert_->deleteLater();
    }
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *no = box->addButton(cancel, QMessageBox::RejectRole);
    QPushButton *yes = box->addButton(other, QMessageBox::AcceptRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, tag, no, yes](QAbstractButton *clicked) {
        // 1 stands for the confirming button, 0 for the cancelling one and -1 for anything else.
        alertViewClickedButtonAtIndex(tag, clicked == yes ? 1 : (clicked == no ? 0 : -1));
    });
    alert_ = box;
    box->open();
}

// Only a confirmation acts. The device comes from deleteDeviceInfo_ or upgradeDeviceInfo_, set
// when the question was asked.
void PLDevicesManagerViewController::alertViewClickedButtonAtIndex(int tag, int index)
{
    if (index != 1) {
        return;
    }
    if (tag == kDeleteTag) {
        deleteDevice();
    } else if (tag == kUpgradeTag) {
        upgradeDevice();
    }
}

void PLDevicesManagerViewController::onDeleteClickWithButton(QPushButton *button)
{
    const DevicePtr device = deviceOfButton(button);
    if (!device) {
        return;
    }
    // Held until the answer comes, so a list reload while the question is open does not change
    // which device is deleted.
    deleteDeviceInfo_ = device;
    showAlert(kDeleteTag, QString(), PLLocalizedString(kDeleteQuestion), PLLocalizedString("否"),
              PLLocalizedString("是"));
}

void PLDevicesManagerViewController::deleteDevice()
{
    const DevicePtr device = deleteDeviceInfo_;
    if (!device) {
        return;
    }
    TOBRProgressHUD::showLoading();
    // The model answers through a callback, and the screen may be gone by then. `self` is null in
    // that case; the loading display is still dismissed, as it would otherwise stay up.
    QPointer<PLDevicesManagerViewController> self(this);
    model_.deleteDevice(device, progressHudErrorHandler(), [self](bool deleted) {
        TOBRProgressHUD::dismiss();
        if (self && deleted) {
            self->showDevices();
        }
    });
}

void PLDevicesManagerViewController::onUpgradeClickWithButton(QPushButton *button)
{
    const DevicePtr device = deviceOfButton(button);
    if (!device) {
        return;
    }
    upgradeDeviceInfo_ = device;
    // The question is put only for a device that is online; an offline one gets a toast and
    // upgradeDevice is not reached.
    if (device->state().isOnline()) {
        showAlert(kUpgradeTag, PLLocalizedString("云升级"), PLLocalizedString("确定要升级设备？"),
                  PLLocalizedString("取消"), PLLocalizedString("确定"));
    } else {
        TOBRToast::showWithText(PLLocalizedString(kOfflineToast));
    }
}

void PLDevicesManagerViewController::upgradeDevice()
{
    const DevicePtr device = upgradeDeviceInfo_;
    // Only a device without a local record goes on to the cloud upgrade.
    if (!device || device->localDeviceInfo()) {
        return;
    }
    services().devices().upgradeCloudDevice(device, std::make_shared<PLError>());
}

// Cloud list reload --------------------------------------------------------------------------------

void PLDevicesManagerViewController::reloadDeviceListAndChannelListWithErrorHandler(
    const PLDeviceScreenServices &services, std::function<void(const TOBRHttpResponse &)> error,
    std::function<void(const TOBRHttpResponse &)> success)
{
    // The local devices' channels are brought up to date first, whatever becomes of the cloud
    // request that follows.
    services.devices().updateChannelListOfAllLocalDevice();
    // Callers pass the temporary from services(), which is gone when the reply arrives, so the
    // reply handler captures a copy. The copy refers to the same stores.
    PLDeviceScreenServices s = services;
    PLDeviceCloud::shared()->deviceList(QString(), std::move(error), [s, success](const TOBRHttpResponse &r) {
        DeviceList list;
        // Each entry of the reply is wrapped in a new device object. The stream types are not
        // taken from the reply but read from local storage by serial number, so the user's choice
        // survives the reload. Data that is not a list yields no devices.
        for (const QVariant &item : r.data.toList()) {
            auto cloud = std::make_shared<PLCloudDeviceInfoBean>(item.value<PLCloudDeviceInfoBean>());
            auto device = std::make_shared<PLDeviceInfoBean>();
            device->setCloudDeviceInfo(cloud);
            device->setLiveStreamType(s.storage.readCloudDeviceLiveStreamWithSerialNumber(cloud->serialNumber));
            device->setRecordingStreamType(s.storage.readCloudDeviceRecordStreamWithSerialNumber(cloud->serialNumber));
            list.push_back(device);
        }
        // The store has to hold the new list before the notification goes out, because its
        // observers read the devices back from there. `success` runs last and may be empty.
        s.devices().reloadCloudDeviceListAndChannelListWithDeviceList(list);
        NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_ADD_NEW_DEVICE));
        if (success) {
            success(r);
        }
    });
}

void PLDevicesManagerViewController::headerRereshing()
{
    // No request is made for a signed-out user, and the pull-down is free again at once.
    if (!services().storage.isLogin()) {
        refreshing_ = false;
        return;
    }
    // Set before the request and cleared in both callbacks; if the error path left it set, one
    // failed reload would block the pull-down from then on.
    refreshing_ = true;
    QPointer<PLDevicesManagerViewController> self(this);
    reloadDeviceListAndChannelListWithErrorHandler(
        services(),
        [self](const TOBRHttpResponse &r) {
            PLBaseViewController::showToastError(r);
            if (self) {
                self->endRefresh();
            }
        },
        [self](const TOBRHttpResponse &) {
            if (self) {
                self->endRefresh();
            }
        });
}

void PLDevicesManagerViewController::endRefresh()
{
    refreshing_ = false;
}

// Network test ---------------------------------------------------------------------------------------

void PLDevicesManagerViewController::onNetworkTestClickWithButton(QPushButton *button)
{
    const DevicePtr device = deviceOfButton(button);
    if (!device) {
        return;
    }
    // Two separate conditions: this machine needs a network, and below, the device has to be
    // online. The sheet opens only when both hold.
    if (TOBRNetworkUtil::currentNetworkStatus() == TOBRNetworkUtil::kNotReachable) {
        TOBRToast::showWithText(PLLocalizedString(kNoNetworkToast));
        return;
    }
    netTestDeviceInfo_ = device;
    if (!device->state().isOnline()) {
        TOBRToast::showWithText(PLLocalizedString(kOfflineToast));
        return;
    }
    addNetworkTestViews();
    addFirstViews();
}

// Builds the overlay with the panel's frame; addFirstViews then fills it. All parts are children
// of the overlay, directly or through netView_, so deleting the overlay removes them together.
void PLDevicesManagerViewController::addNetworkTestViews()
{
    if (networkTextView_) {
        networkTextView_->deleteLater();
    }
    auto *overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("networkTextView"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setStyleSheet(QStringLiteral("#networkTextView{background:rgba(0,0,0,128);}"));
    overlay->installEventFilter(this);
    networkTextView_ = overlay;
    tapEnabled_ = true;
    netView_ = new QWidget(overlay);
    netView_->setObjectName(QStringLiteral("netView"));
    netView_->setAttribute(Qt::WA_StyledBackground);
    netView_->setStyleSheet(QStringLiteral("#netView{background:white;}"));
    netView_->resize(kPanelWidth, kPanelHeight);
    titleLabel_ = centredLabel(netView_, PLLocalizedString("设备网速测试"), 16);
    titleLabel_->setStyleSheet(QLatin1String(kThemeBlue));
    titleLabel_->setGeometry(0, 0, kPanelWidth, 44);
    auto *separator = new QLabel(netView_);
    separator->setObjectName(QStringLiteral("btn_common_default_n"));
    separator->setStyleSheet(QStringLiteral("background:#4a96e5;"));
    separator->setGeometry(0, 44, kPanelWidth, 2);
    // The sheet closes by its close button, by Esc and by a click beside it (not while it tests).
    auto *close = new QPushButton(QStringLiteral("✕"), netView_);
    close->setObjectName(QStringLiteral("closeNetworkTest"));
    close->setAccessibleName(PLLocalizedString("关闭"));
    close->setToolTip(close->accessibleName());
    close->setFlat(true);
    close->setStyleSheet(QStringLiteral("color:#4a96e5;font-size:16px;border:none;"));
    close->setGeometry(kPanelWidth - 44, 0, 44, 44);
    connect(close, &QPushButton::clicked, this, [this] { backAction(); });
    PLLayers::setLayer(overlay, [this] { backAction(); });
    // Pointers left from an earlier sheet would refer to widgets deleted with it, and the
    // remove...Views methods would then touch them.
    netButton_ = nullptr;
    remindLabel_ = nullptr;
    activityView_ = nullptr;
    progressRemindLabel_ = nullptr;
    resultLabel_ = delayLabel_ = delayDataLabel_ = uploadLabel_ = uploadDataLabel_ = nullptr;
    retestButton_ = backButton_ = nullptr;
    layoutOverlay();
    overlay->show();
    overlay->raise();
}

// Covers the screen and centres the panel: at 360 by 640 the panel's corner is at (30, 190).
// Called on each resize, so it has to cope with the overlay not being there.
void PLDevicesManagerViewController::layoutOverlay()
{
    if (!networkTextView_) {
        return;
    }
    networkTextView_->setGeometry(rect());
    netView_->move((width() - kPanelWidth) / 2, (height() - kPanelHeight) / 2);
}

// The start page. The button is centred by (300 - 150) / 2 = 75 and begins 30 pixels below the
// separator; the hint ends at 244 of the panel's 260 pixels.
void PLDevicesManagerViewController::addFirstViews()
{
    netState_ = NetworkTestState::Ready;
    netButton_ = new PLNetworkTestButton(QRect((kPanelWidth - 150) / 2, 46 + 30, 150, 110), QStringLiteral("nettest"),
                                         PLLocalizedString("开始测速"), QColor(74, 150, 255), 18, netView_);
    connect(netButton_, &QPushButton::clicked, this, [this] { startNetworkTest(); });
    remindLabel_ = centredLabel(netView_, PLLocalizedString("温馨提示：测试需一段时间，请耐心等待!"), 12);
    remindLabel_->setGeometry(10, 46 + 30 + 110 + 8, kPanelWidth - 20, 50);
    netButton_->show();
    remindLabel_->show();
}

// Runs inside the start button's own clicked signal, so the button is hidden now and deleted only
// once control is back in the event loop.
void PLDevicesManagerViewController::removeFirstViews()
{
    if (netButton_) {
        netButton_->hide();
        netButton_->deleteLater();
        netButton_ = nullptr;
    }
    if (remindLabel_) {
        remindLabel_->deleteLater();
        remindLabel_ = nullptr;
    }
}

// `at` is in the overlay's coordinates, as is the geometry of its child netView_, so the two
// compare directly. The check is needed because a press the panel doesn't handle travels up to the
// overlay as well.
void PLDevicesManagerViewController::tapAction(const QPoint &at)
{
    if (!networkTextView_ || !tapEnabled_ || netView_->geometry().contains(at)) {
        return;
    }
    backAction();
}

// addSecondViews sets the Running state, without which the replies to the start request are
// ignored, and clears the old figures. startProgress has to follow it, because it ticks at once
// and reads those figures.
void PLDevicesManagerViewController::startNetworkTest()
{
    removeFirstViews();
    networkTestRequest();
    addSecondViews();
    // From here on a click beside the panel is ignored; addNetworkTestViews turns it on again for
    // the next sheet.
    tapEnabled_ = false;
    startProgress();
}

// For both figures 0 means not measured yet: progressChange goes on waiting while uploadTime_ is
// 0, and delayText and uploadText print dashes for it. A figure left from the previous run would
// end the new one at its first tick.
void PLDevicesManagerViewController::resetData()
{
    progress_ = 0;
    uploadTime_ = 0;
    delayTime_ = 0;
    testId_ = QLatin1String("");
    urlString_ = QLatin1String("");
}

void PLDevicesManagerViewController::addSecondViews()
{
    netState_ = NetworkTestState::Running;
    auto *spinner = new QProgressBar(netView_);
    spinner->setObjectName(QStringLiteral("activityView"));
    // Equal minimum and maximum turn the bar into a busy indicator, as the test reports no
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setGeometry((kPanelWidth - 100) / 2, 46 + 40, 100, 100);
    spinner->show();
    activityView_ = spinner;
    resetData();
    progressRemindLabel_ = centredLabel(netView_, PLLocalizedString("测试中，请稍等"), 12);
    progressRemindLabel_->setGeometry(10, 46 + 40 + 100 + 8, kPanelWidth - 20, 24);
    progressRemindLabel_->show();
}

void PLDevicesManagerViewController::removeSecondViews()
{
    for (QWidget *w : {activityView_, static_cast<QWidget *>(progressRemindLabel_)}) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
    activityView_ = nullptr;
    progressRemindLabel_ = nullptr;
}

// Sends two independent requests, one for the delay and one that starts the upload test. Neither
// returns a result here: the replies fill members that progressChange and addLastViews read later.
void PLDevicesManagerViewController::networkTestRequest()
{
    const DevicePtr device = netTestDeviceInfo_;
    const auto cloud = device ? device->cloudDeviceInfo() : nullptr;
    // Without a cloud record there is no serial number to ask for, so nothing is sent.
    if (!cloud) {
        return;
    }
    QPointer<PLDevicesManagerViewController> self(this);
    PLDeviceCloud::shared()->networkDelay(cloud->serialNumber, [self](double delayMs) {
        if (self) {
            self->delayTime_ = delayMs;
        }
    });
    const PLDeviceScreenServices s = services();
    PLDeviceCloud::shared()->startNetworkTest(
        cloud->serialNumber, kNetTestSize, kNetTestNum, kNetTestDuration,
        [self](const TOBRHttpResponse &r) {
            // The reply may come after the user has closed the sheet or after the run has ended;
            // the state check keeps it from raising a toast or closing a sheet it no longer
            // belongs to.
            if (!self || self->netState_ != NetworkTestState::Running) {
                return;
            }
            // Codes 30 and 36 close the sheet, each with its own toast. Other errors are only
            // shown: the sheet stays open and the ticks carry on up to their limit.
            if (r.status == 1 && r.apiErrorCode == 30) {
                TOBRToast::showWithText(PLLocalizedString(kTestFailedToast));
                self->backAction();
            } else if (r.status == 1 && r.apiErrorCode == 36) {
                TOBRToast::showWithText(PLLocalizedString(kServerBusyToast));
                self->backAction();
            } else {
                TOBRToast::showErrorWithText(PLCodeManager::httpApiErrorOfResponse(r));
            }
        },
        [self, s, device](const QString &urlString, const QString &testId) {
            if (!self || self->netState_ != NetworkTestState::Running) {
                return;
            }
            self->urlString_ = urlString;
            self->testId_ = testId;
            if (!urlString.isNull()) {
                PLError error;
                // The device gets the server's address with the same size, packet count and
                // duration the server was given, so both ends run the same test. If the device
                // cannot be told, the sheet closes.
                if (!s.devices().setNetworkDiagnosisWithDeviceInfo(device, kNetTestSize, kNetTestNum, kNetTestDuration,
                                                                   urlString, &error)) {
                    self->backAction();
                }
            }
        });
}

void PLDevicesManagerViewController::startProgress()
{
    // A run already in progress keeps its timer; a second one would count progress_ twice as fast.
    if (progressTime_) {
        return;
    }
    progressTime_ = services().timers.schedule(QLatin1String(kProgressTimer), kProgressInterval, true,
                                               [this] { progressChange(); });
    // The first tick runs at once rather than after one interval. It must follow the assignment of
    // progressTime_: the tick may call backAction, and stopProgress can only end a timer that is
    // already stored there.
    progressChange();
}

// Can be called when no timer is running. Resetting the pointer is what allows startProgress to
// schedule again for a retest.
void PLDevicesManagerViewController::stopProgress()
{
    if (progressTime_) {
        progressTime_->invalidate();
        progressTime_.reset();
    }
}

// One tick: checks the network, asks for the result and decides whether the run is over. The
// answer to a query may arrive after the decision, in which case the next tick sees it.
void PLDevicesManagerViewController::progressChange()
{
    if (TOBRNetworkUtil::currentNetworkStatus() == TOBRNetworkUtil::kNotReachable) {
        TOBRToast::showWithText(PLLocalizedString(kNoNetworkToast));
        backAction();
        return;
    }
    ++progress_;
    if (!testId_.isNull()) {
        QPointer<PLDevicesManagerViewController> self(this);
        PLDeviceCloud::shared()->networkTestResult(testId_, [self](const QString &sizeShare) {
            if (self) {
                self->uploadTime_ = uploadKbpsOfShare(sizeShare);
            }
        });
    }
    // Ends with the first figure other than 0, or at the limit. The direct first tick makes
    // progress_ 1, so the limit is passed when kLastTick intervals have gone by; the result page
    // then shows dashes for the upload.
    if (progress_ > kLastTick || uploadTime_ != 0) {
        stopNetworkTest();
    }
}

// Turns the share of the test data that arrived, in ten-thousandths, into a speed. The full rate
// is 1440 * 3600 * 8 / 5000 = 8294.4, so "5000" gives 4147 and "10000" gives 8294. Text that is no
// number reads as 0, and "1" is rounded down to 0 as well; progressChange takes both as no result
// yet.
int64_t PLDevicesManagerViewController::uploadKbpsOfShare(const QString &size)
{
    // Bits of the whole test (1440 bytes x 3600 packets x 8) over its 5 seconds, in kbit/s.
    constexpr double kTestKbit = 1440.0 * 3600.0 * 8.0 / 5000.0;
    return static_cast<int64_t>(std::floor(size.toFloat() / 10000.0 * kTestKbit));
}

// Goes from the running page to the result page. It is called from a tick, so the timer is stopped
// within its own callback.
void PLDevicesManagerViewController::stopNetworkTest()
{
    removeSecondViews();
    stopProgress();
    addLastViews();
}

QString PLDevicesManagerViewController::delayText(double delayMs)
{
    if (delayMs == 0) {
        return PLLocalizedString("-- ms");
    }
    return PLLocalizedString("%.1f ms").replace(QLatin1String("%.1f"), QString::number(delayMs, 'f', 1));
}

// The display is capped near the test's full rate: 4147 is printed as it is, 8000 still as "8000
// Kbps", and from 8001 on the text is "> 8000 Kbps". 0 gives dashes.
QString PLDevicesManagerViewController::uploadText(int64_t kbps)
{
    if (kbps == 0) {
        return PLLocalizedString("-- Kbps");
    }
    if (kbps > 8000) {
        return PLLocalizedString("> 8000 Kbps");
    }
    return PLLocalizedString("%d Kbps").replace(QLatin1String("%d"), QString::number(kbps));
}

// The result page. It reads delayTime_ and uploadTime_ once, so a delay that arrives after this
// point is not displayed.
void PLDevicesManagerViewController::addLastViews()
{
    netState_ = NetworkTestState::Result;
    resultLabel_ = centredLabel(netView_, PLLocalizedString("测试结果"), 14);
    resultLabel_->setGeometry((kPanelWidth - 240) / 2, 46 + 25, 240, 40);
    // Creates a caption and its value side by side and stores both through the given pointers, so
    // that removeLastViews can find them again.
    auto pair = [&](QLabel **name, QLabel **value, const char *title, const QString &text, int y) {
        *name = new QLabel(PLLocalizedString(title), netView_);
        (*name)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (*name)->setGeometry(20, y, 100, 30);
        *value = new QLabel(text, netView_);
        (*value)->setStyleSheet(QLatin1String(kThemeBlue));
        (*value)->setGeometry(130, y, 150, 30);
        (*name)->show();
        (*value)->show();
    };
    pair(&delayLabel_, &delayDataLabel_, "时延", delayText(delayTime_), 46 + 70);
    pair(&uploadLabel_, &uploadDataLabel_, "上传", uploadText(uploadTime_), 46 + 105);
    retestButton_ = new QPushButton(PLLocalizedString("重测"), netView_);
    retestButton_->setStyleSheet(QStringLiteral("background:#e6e6e6;color:black;font-size:13px;border:none;"));
    // Both buttons end 30 pixels from their side of the panel: this one spans 30 to 140, the other
    // 160 to 270.
    retestButton_->setGeometry(30, kPanelHeight - 50, 110, 34);
    backButton_ = new QPushButton(PLLocalizedString("返回"), netView_);
    backButton_->setStyleSheet(QStringLiteral("background:#4a96e5;color:white;font-size:13px;border:none;"));
    backButton_->setGeometry(kPanelWidth - 140, kPanelHeight - 50, 110, 34);
    connect(retestButton_, &QPushButton::clicked, this, [this] { retestAction(); });
    connect(backButton_, &QPushButton::clicked, this, [this] { backAction(); });
    resultLabel_->show();
    retestButton_->show();
    backButton_->show();
}

// Called from the retest button's click, and that button is among those removed, hence the
// deferred deletion.
void PLDevicesManagerViewController::removeLastViews()
{
    for (QWidget *w : std::initializer_list<QWidget *>{resultLabel_, delayLabel_, delayDataLabel_, uploadLabel_,
                                                       uploadDataLabel_, retestButton_, backButton_}) {
        if (w) {
            w->hide();
            w->deleteLater();
        }
    }
    resultLabel_ = delayLabel_ = delayDataLabel_ = uploadLabel_ = uploadDataLabel_ = nullptr;
    retestButton_ = backButton_ = nullptr;
}

// Starts another run on the open sheet for the same device. The timer was ended by
// stopNetworkTest, so startProgress schedules a new one.
void PLDevicesManagerViewController::retestAction()
{
    removeLastViews();
    resetData();
    addSecondViews();
    networkTestRequest();
    startProgress();
}

// Closes the sheet from any page, and does no harm when it is already closed. The ticks stop
// first, so none of them works on a sheet that is being taken down.
void PLDevicesManagerViewController::backAction()
{
    stopProgress();
    if (networkTextView_) {
        networkTextView_->hide();
        // The call often comes from a button inside the overlay or from the overlay's own mouse
        // event, so the overlay must outlive this method.
        networkTextView_->deleteLater();
        networkTextView_ = nullptr;
    }
    // These widgets are deleted with the overlay, so only the pointers are cleared here.
    netView_ = nullptr;
    netButton_ = nullptr;
    remindLabel_ = nullptr;
    activityView_ = nullptr;
    progressRemindLabel_ = nullptr;
    resultLabel_ = delayLabel_ = delayDataLabel_ = uploadLabel_ = uploadDataLabel_ = nullptr;
    retestButton_ = backButton_ = nullptr;
    // A reply to the start request that is still on its way finds this state and is dropped.
    netState_ = NetworkTestState::Closed;
}
