/*
 * Edits the name of one cloud device and its stream types for live view and playback. loadData
 * finds the device and copies its values into the fields; the two sheets then change only
 * liveStreamType_ and recordingStreamType_, which stay pending until the user saves. A changed
 * name goes to the cloud first, by one of two requests depending on whether the device is a shared
 * one, and local data follows only after a successful reply. An unchanged name skips the network.
 * Each successful path ends in updateDeviceInfo and then finishSave, in that order.
 */
#include "account/screens/PLModifyCloudDeviceViewController.h"

#include "account/model/PLHttpApi.h"
#include "account/model/PLCloudDeviceBean.h"
#include "account/model/PLHttpApiBeans.h"

#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceStores.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLPopupMenus.h"
#include "foundation/widgets/TOBRProgressHUD.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kNameLength = 64;
constexpr int kSerialLength = 30;
} // namespace

PLModifyCloudDeviceViewController::PLModifyCloudDeviceViewController(QWidget *parent,
                                                                     std::optional<PLDeviceStores> services)
    : PLBaseViewController(parent), services_(std::move(services))
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    deviceNameTextField = new QLineEdit(this);
    QrCodeTextField = new QLineEdit(this);
    liveLabel = new PLBaseItemContentLabel(this);
    playbackLabel = new PLBaseItemContentLabel(this);
    liveButton = new QPushButton(PLLocalizedString("修改"), this);
    playbackButton = new QPushButton(PLLocalizedString("修改"), this);
    saveButton = new QPushButton(PLLocalizedString("保存"), this);
    form->addRow(PLLocalizedString("设备名称"), deviceNameTextField);
    form->addRow(PLLocalizedString("序列号"), QrCodeTextField);
    auto *liveRow = new QHBoxLayout;
    liveRow->addWidget(liveLabel, 1);
    liveRow->addWidget(liveButton);
    form->addRow(PLLocalizedString("实时预览码流"), liveRow);
    auto *playbackRow = new QHBoxLayout;
    playbackRow->addWidget(playbackLabel, 1);
    playbackRow->addWidget(playbackButton);
    form->addRow(PLLocalizedString("远程回放码流"), playbackRow);
    layout->addLayout(form);
    layout->addWidget(saveButton);
    layout->addStretch(1);
    connect(liveButton, &QPushButton::clicked, this, [this] { onLiveButtonClick(); });
    connect(playbackButton, &QPushButton::clicked, this, [this] { onPlaybackButtonClick(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { onSaveButtonClick(); });
    // Typing stops at the limits and a longer paste keeps its first characters.
    deviceNameTextField->setMaxLength(kNameLength);
    QrCodeTextField->setMaxLength(kSerialLength);
}

PLModifyCloudDeviceViewController::~PLModifyCloudDeviceViewController() = default;

// Stores handed to the constructor take precedence; without them the shared ones are fetched anew
// at each call.
PLDeviceStores PLModifyCloudDeviceViewController::services() const
{
    return services_ ? *services_ : PLDeviceStores::shared();
}

void PLModifyCloudDeviceViewController::initViews()
{
    PLBaseViewController::initViews();
    // The serial number is for display only. Requests and storage keys take it from the cloud
    // record, not from this field.
    QrCodeTextField->setEnabled(false);
    // A starting value for the case that no device is found. It has to be set before loadData
    // runs, or it would overwrite the types read from the device.
    liveStreamType_ = recordingStreamType_ = PLStreamType::kDefault;
}

void PLModifyCloudDeviceViewController::loadData()
{
    PLBaseViewController::loadData();
    // A device already present is kept; the id from the arguments is looked up only when there is
    // none.
    if (!deviceInfo_) {
        const QString deviceId = argumentDeviceId_;
        if (!deviceId.isEmpty()) {
            deviceInfo_ = services().devices.deviceInfoByDeviceId(deviceId);
        }
    }
    // Without a device the fields stay as they are, and onSaveButtonClick later stops because it
    // finds no cloud record.
    if (!deviceInfo_) {
        return;
    }
    const auto cloud = deviceInfo_->cloudDeviceInfo();
    deviceNameTextField->setText(deviceInfo_->getDeviceName());
    QrCodeTextField->setText(cloud ? cloud->serialNumber : QString());
    liveStreamType_ = deviceInfo_->liveStreamType();
    recordingStreamType_ = deviceInfo_->recordingStreamType();
    updateStreamType();
}

void PLModifyCloudDeviceViewController::updateStreamType()
{
    liveLabel->setText(PLCodeManager::streamTypeStringByCode(liveStreamType_));
    playbackLabel->setText(PLCodeManager::streamTypeStringByCode(recordingStreamType_));
}

// Builds the menu of stream types for one of the two settings and returns it without waiting for a
// choice. The sheet value travels in the lambdas, so one handler serves both menus. It has to be
// called from a button's click handler, since sender() is what tells it where to open.
QMenu *PLModifyCloudDeviceViewController::showSheet(Sheet sheet)
{
    const QString title = PLLocalizedString("请选择码流");
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(title);
    menu->addSection(title);
    const QStringList buttons = PLStreamType::choiceNames();
    for (int i = 0; i < buttons.size(); ++i) {
        // The action carries its position in choiceNames(), which actionSheetClickedButtonAtIndex
        // turns into a type code; reordering those names would change what a choice stores.
        connect(menu->addAction(buttons[i]), &QAction::triggered, this,
                [this, sheet, i] { actionSheetClickedButtonAtIndex(sheet, i); });
    }
    connect(menu->addAction(PLLocalizedString("取消")), &QAction::triggered, this,
            [this, sheet] { actionSheetClickedButtonAtIndex(sheet, -1); });
    PLPopupMenus::popUpAt(menu, qobject_cast<QWidget *>(sender()), this); // at the button that asked
    return menu;
}

void PLModifyCloudDeviceViewController::onLiveButtonClick()
{
    if (liveSheet_) {
        // A sheet left from an earlier click is removed before its pointer is overwritten.
        liveSheet_->deleteLater();
    }
    liveSheet_ = showSheet(Sheet::Live);
}

void PLModifyCloudDeviceViewController::onPlaybackButtonClick()
{
    if (playbackSheet_) {
        playbackSheet_->deleteLater();
    }
    playbackSheet_ = showSheet(Sheet::Playback);
}

void PLModifyCloudDeviceViewController::actionSheetClickedButtonAtIndex(Sheet sheet, int index)
{
    // The cancel entry sends -1 and ends here, leaving the type unchanged. Positions 0 to 2 pass
    // and become codes 1 to 3, so the second entry, index 1, stores 2. A fourth choice would need
    // this limit raised.
    if (index < 0 || index > 2) {
        return;
    }
    (sheet == Sheet::Live ? liveStreamType_ : recordingStreamType_) = index + 1;
    updateStreamType();
}

// Checks the name, then picks the way to save. Neither cloud request carries the stream types, so
// they are written locally in every case.
void PLModifyCloudDeviceViewController::onSaveButtonClick()
{
    const QString name = deviceNameTextField->text();
    if (!PLVerifyInputUtil::verifyDeviceName(name)) {
        return;
    }
    const auto cloud = deviceInfo_ ? deviceInfo_->cloudDeviceInfo() : nullptr;
    if (!cloud) {
        return;
    }
    // With the name unchanged there is nothing to tell the cloud, and changed stream types are
    // saved without a request.
    if (name == cloud->deviceName) {
        updateDeviceInfo(deviceInfo_, name);
        finishSave();
        return;
    }
    // The flag is text and must match exactly: "true" selects the request for shared devices,
    // while any other value, an empty one included, selects the owner's.
    if (cloud->shareDeviceFlag == QLatin1String("true")) {
        modifyShareDeviceWithDeviceInfo(deviceInfo_, name);
    } else {
        modifyMyDeviceWithDeviceInfo(deviceInfo_, name);
    }
}

// Renames a device of the user's own. The caller must have made sure that the device has a cloud
// record, as it is dereferenced here unchecked. The callback holds its own copy of the device
// pointer, so the reply is applied to the device it was sent for.
void PLModifyCloudDeviceViewController::modifyMyDeviceWithDeviceInfo(const DevicePtr &device, const QString &deviceName)
{
    const auto cloud = device->cloudDeviceInfo();
    TOBRProgressHUD::showLoading();
    QPointer<PLModifyCloudDeviceViewController> self(this);
    PLHttpApi::modifyDeviceInfoWithSerialNumber(
        cloud->serialNumber, cloud->deviceVdName, deviceName, progressHudErrorHandler(),
        [self, device, deviceName](const TOBRHttpResponse &response) {
            TOBRProgressHUD::dismiss();
            if (!self) {
                return;
            }
            // The cloud's spelling of the name is kept; a reply
            // without one leaves the typed name.
            const auto reply = response.data.value<PLCloudDeviceBean>();
            self->updateDeviceInfo(device, reply.deviceName.isEmpty() ? deviceName : reply.deviceName);
            self->finishSave();
        });
}

// Renames a device shared with the user, under the same precondition. The cloud is told which one
// by deviceVdName, not by the name on display, and the typed name is stored because the reply's
// content is not read.
void PLModifyCloudDeviceViewController::modifyShareDeviceWithDeviceInfo(const DevicePtr &device,
                                                                        const QString &deviceName)
{
    const auto cloud = device->cloudDeviceInfo();
    TOBRProgressHUD::showLoading();
    QPointer<PLModifyCloudDeviceViewController> self(this);
    PLHttpApi::modifyShareDeviceInfoWithOldDeviceName(cloud->deviceVdName, deviceName, progressHudErrorHandler(),
                                                      [self, device, deviceName](const TOBRHttpResponse &) {
                                                          TOBRProgressHUD::dismiss();
                                                          if (!self) {
                                                              return;
                                                          }
                                                          self->updateDeviceInfo(device, deviceName);
                                                          self->finishSave();
                                                      });
}

// Writes name and stream types to the device, the favorites, the app storage and the channels. The
// types are read from the members when this runs, not when the request was sent.
void PLModifyCloudDeviceViewController::updateDeviceInfo(const DevicePtr &device, const QString &deviceName)
{
    const auto cloud = device->cloudDeviceInfo();
    // The name is changed in a copy that then replaces the record, so a holder of the old record
    // does not see it change midway.
    auto renamed = std::make_shared<PLCloudDeviceInfoBean>(*cloud);
    renamed->deviceName = deviceName;
    device->setCloudDeviceInfo(renamed);
    device->setLiveStreamType(liveStreamType_);
    device->setRecordingStreamType(recordingStreamType_);
    const PLDeviceStores s = services();
    s.updateAutoFavoritesLiveStreamType(liveStreamType_, device->deviceId());
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    // Storage is keyed by serial number, whereas the favorites above use the device id. The old
    // record still serves here because only the name differs in the copy.
    storage.writeCloudDeviceLiveStreamType(liveStreamType_, cloud->serialNumber);
    storage.writeCloudDeviceRecordStreamType(recordingStreamType_, cloud->serialNumber);
    // Comes after the setters, because the channels are updated from the device and need its new
    // name and types.
    s.channels.updateChannelWithDevice(*device);
}

void PLModifyCloudDeviceViewController::finishSave()
{
    // Posted once updateDeviceInfo is done, so observers that read the device find the new values.
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_MODIFY_DEVICE));
    if (navigationController()) {
        // Leaving the screen is the last step, and the callers touch no member after it. Without a
        // navigation controller the screen simply stays.
        navigationController()->popViewControllerAnimated(true);
    }
}
