/*
 * Lists the devices whose alarm push can be switched and carries each flip of a switch into the
 * settings store. loadDeviceList filters the manager's devices into list_, and reloadData builds
 * one row per entry, so a row number is an index into list_ and both must change together. A flip
 * returns through switchButtonChangeWithIndexPath to setPushStateWithIndex, which works out the
 * new state from the store, not from the switch. Devices with a local record are stored at once,
 * while cloud devices wait for the reply; either way the rows are then rebuilt from the store.
 */
#include "devices/screens/PLPushSettingViewController.h"

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/PLAccessibleRows.h"
#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/AppCloudLayer.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

PLPushSettingViewController::Services PLPushSettingViewController::sharedServices()
{
    return {PLDeviceInfoManager::sharedInstance(), PLAppStorage::sharedInstance()};
}

PLPushSettingViewController::PLPushSettingViewController(QWidget *parent)
    : PLPushSettingViewController(parent, sharedServices())
{}

// Services holds references, so the manager and the storage passed in must outlive the screen.
PLPushSettingViewController::PLPushSettingViewController(QWidget *parent, Services services)
    : PLBaseHomeViewController(parent), services_(services)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pushTableView_ = new QListWidget(this);
    pushTableView_->setObjectName(QStringLiteral("pushTableView"));
    pushTableView_->setFrameShape(QFrame::NoFrame);
    pushTableView_->setSelectionMode(QAbstractItemView::NoSelection);
    PLAccessibleRows::exposeRows(pushTableView_);
    layout->addWidget(pushTableView_);
    noPushDevicesView_ = new QLabel(this);
    noPushDevicesView_->setObjectName(QStringLiteral("noPushDevicesView"));
    noPushDevicesView_->setAlignment(Qt::AlignCenter);
    noPushDevicesView_->setPixmap(QPixmap(QStringLiteral(":/images/no_device.png")));
    noPushDevicesLabel_ = new QLabel(PLLocalizedString(kNoDevicesText), this);
    noPushDevicesLabel_->setObjectName(QStringLiteral("noPushDevicesLabel"));
    noPushDevicesLabel_->setAlignment(Qt::AlignCenter);
    noPushDevicesReasonLabel_ = new QLabel(this);
    noPushDevicesReasonLabel_->setObjectName(QStringLiteral("noPushDevicesReasonLabel"));
    noPushDevicesReasonLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    noPushDevicesReasonLabel_->setWordWrap(true);
    noPushDevicesReasonLabel_->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(noPushDevicesView_);
    layout->addWidget(noPushDevicesLabel_);
    // The stretch of 1 gives this label the spare height, and its top alignment keeps the reason
    // right under the heading.
    layout->addWidget(noPushDevicesReasonLabel_, 1);
    // All three stay hidden until viewWillAppear knows whether the list is empty.
    noPushDevicesView_->hide();
    noPushDevicesLabel_->hide();
    noPushDevicesReasonLabel_->hide();
}

void PLPushSettingViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString(PLScreenNames::kPushSettingSectionTitle));
}

// The list has to be loaded before reloadData, which builds its rows from list_.
void PLPushSettingViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    loadDeviceList();
    reloadData();
}

void PLPushSettingViewController::loadDeviceList()
{
    // Both are reset, so loading again neither doubles the rows nor adds to the old count.
    list_.clear();
    leftOut_ = 0;
    for (const PLDeviceInfoManager::DevicePtr &device : services_.manager.deviceInfoList()) {
        const auto local = device->localDeviceInfo();
        const auto cloud = device->cloudDeviceInfo();
        // A device may lack either record, hence the null tests. The share flag is text, and only
        // the exact value "true" counts as shared in.
        if ((local && local->isDemo()) || (cloud && cloud->shareDeviceFlag == QLatin1String("true"))) {
            ++leftOut_;
            continue;
        }
        list_.push_back(device);
    }
}

// Only chooses what is visible; it does not load the list again. With one demonstration device and
// one shared device, list_ is empty and leftOut_ is 2, so the reason speaks of devices that cannot
// be set; with no devices at all leftOut_ is 0 and the reason asks to add one.
void PLPushSettingViewController::viewWillAppear()
{
    PLBaseHomeViewController::viewWillAppear();
    const bool empty = list_.empty();
    noPushDevicesReasonLabel_->setText(PLLocalizedString(leftOut_ > 0 ? kNoOwnDevicesReason : kNoDevicesAddedReason));
    noPushDevicesLabel_->setVisible(empty);
    noPushDevicesView_->setVisible(empty);
    noPushDevicesReasonLabel_->setVisible(empty);
    pushTableView_->setVisible(!empty);
}

PLVideoRowTableViewCell *PLPushSettingViewController::cell(int row) const
{
    // QListWidget returns null for a row outside its range, which covers negative numbers too.
    QListWidgetItem *item = pushTableView_->item(row);
    return item ? qobject_cast<PLVideoRowTableViewCell *>(pushTableView_->itemWidget(item)) : nullptr;
}

void PLPushSettingViewController::reloadData()
{
    // This drops the old row widgets as well, so a pointer obtained from cell() must not be kept
    // across a reload.
    pushTableView_->clear();
    for (size_t i = 0; i < list_.size(); ++i) {
        // Passing the table as parent appends the item, so its row equals i.
        auto *item = new QListWidgetItem(pushTableView_);
        // The list does not size an item after its widget, so the height must be given here or the
        // row would be cut to the default item height.
        item->setSizeHint(QSize(0, PLVideoRowTableViewCell::kHeight));
        auto *row = new PLVideoRowTableViewCell;
        row->setObjectName(QLatin1String(kCellIdentifier));
        // Read as its device's name; a screen reader's press flips its switch (also a child of its own).
        PLAccessibleRows::setRowPress(row, [row] { row->switchButton()->click(); });
        row->setCellWithDelegate(this, isPushStateWithIndex(static_cast<int32_t>(i)), 0, static_cast<int>(i),
                                 *list_[i]);
        connect(row, &PLVideoRowTableViewCell::clicked, this,
                [i] { appLog().debug("push setting row clicked: section 0, row {}", i); });
        // The table takes ownership of the row here; until then it has no parent.
        pushTableView_->setItemWidget(item, row);
    }
}

bool PLPushSettingViewController::isPushStateWithIndex(int32_t row) const
{
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
    if (row < 0 || row >= static_cast<int32_t>(list_.size())) {
        return false;
    }
    return services_.storage.readPushStatusByDeviceId(list_[static_cast<size_t>(row)]->deviceId());
}

void PLPushSettingViewController::switchButtonChangeWithIndexPath(int section, int row)
{
    Q_UNUSED(section);
    setPushStateWithIndex(row);
}

// Reads the whole map, replaces one entry and writes it back, so the states of the other devices
// survive.
void PLPushSettingViewController::storeState(const QString &deviceId, bool state)
{
    QVariantMap dictionary = services_.storage.readPushDictionary();
    dictionary.insert(deviceId, state);
    services_.storage.writePushDictionary(dictionary);
}

void PLPushSettingViewController::setPushStateWithIndex(int32_t row)
{
    if (row < 0 || row >= static_cast<int32_t>(list_.size())) {
        return;
    }
    const PLDeviceInfoManager::DevicePtr device = list_[static_cast<size_t>(row)];
    const QString deviceId = device->deviceId();
    // The new state is the opposite of the stored one: a stored true becomes false, whatever the
    // switch shows at that moment.
    const bool state = !services_.storage.readPushStatusByDeviceId(deviceId);
    if (device->localDeviceInfo()) {
        storeState(deviceId, state);
        reloadData();
        return;
    }
    const auto cloud = device->cloudDeviceInfo();
    // With neither a local nor a cloud record there is nothing to switch, and the store stays as
    // it is.
    if (!cloud) {
        return;
    }
    TOBRProgressHUD::showLoading();
    // The reply may arrive after the screen is gone. The guarded pointer is then null, and the
    // callback touches the screen only through it.
    QPointer<PLPushSettingViewController> self(this);
    // Captured on its own because services_ dies with the screen, while the reply must still be
    // stored. The storage therefore has to outlive the request.
    PLAppStorage *storage = &services_.storage;
    // The push token, or this installation's registration id until the push client reported it.
    QString mobileId = services_.storage.readPushToken();
    if (mobileId.isEmpty()) {
        mobileId = services_.storage.registrationId();
    }
    // The callback carries the device id and not the row number, so a list reloaded in the
    // meantime cannot make it store the state under another device.
    AppCloudLayer::shared()->setDeviceAlarm(mobileId, cloud->serialNumber, state,
                                            [self, storage, deviceId, state](bool accepted) {
                                                if (accepted) {
                                                    // The cloud has the new state: keep it, also when the screen has gone meanwhile.
                                                    QVariantMap dictionary = storage->readPushDictionary();
                                                    // The map was read afresh just now, so changes made
                                                    // to other devices while the request ran are not
                                                    // overwritten.
                                                    dictionary.insert(deviceId, state);
                                                    storage->writePushDictionary(dictionary);
                                                } else {
                                                    TOBRToast::showErrorWithText(PLLocalizedString(kFailedText));
                                                }
                                                // Outside both branches, so the loading sign also
                                                // goes away after a refusal.
                                                TOBRProgressHUD::dismiss();
                                                if (self) {
                                                    // Needed after a refusal too: the click has already
                                                    // flipped the switch, and the rebuild sets it back
                                                    // to the stored state.
                                                    self->reloadData();
                                                }
                                            });
}
