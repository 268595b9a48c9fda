#pragma once
// Editing a device of the cloud account: its display name, changed in the cloud (own devices by
// the device rename, shared ones by "ShareModify"), and the live and playback stream types, kept
// per serial number on this machine. Nothing is stored before a successful save. The device list
// opens it with the device's id in the property "deviceId" (or setDeviceInfo).

#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLDeviceStores.h"
#include "devices/screens/PLDeviceScreenArguments.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/PLStreamType.h"

#include <QMenu>
#include <QPointer>

#include <cstdint>
#include <optional>

class PLBaseItemContentLabel;
class QLineEdit;
class QPushButton;

class PLModifyCloudDeviceViewController : public PLBaseViewController, public PLScreenTakes<PLDeviceArguments> {
    Q_OBJECT

public:
    using DevicePtr = PLDeviceInfoManager::DevicePtr;

    static constexpr const char *kIdentifier = PLScreenNames::kModifyCloudDeviceScreen;

    enum class Sheet {
        Live,
        Playback
    };

    explicit PLModifyCloudDeviceViewController(QWidget *parent = nullptr,
                                               std::optional<PLDeviceStores> services = std::nullopt);
    ~PLModifyCloudDeviceViewController() override;

    void setDeviceInfo(DevicePtr device) { deviceInfo_ = std::move(device); }
    const DevicePtr &deviceInfo() const { return deviceInfo_; }
    // Opened by name from the device list: the device by its id, looked up when the screen loads.
    void takeArguments(const PLDeviceArguments &arguments) override { argumentDeviceId_ = arguments.deviceId; }
    int32_t liveStreamType() const { return liveStreamType_; }
    int32_t recordingStreamType() const { return recordingStreamType_; }

    void onSaveButtonClick();
    void onLiveButtonClick();
    void onPlaybackButtonClick();
    // A stream sheet's answer: 0, 1, 2 choose stream type 1, 2, 3; anything else changes nothing.
    void actionSheetClickedButtonAtIndex(Sheet sheet, int index);

    QMenu *liveSheet() const { return liveSheet_.data(); }
    QMenu *playbackSheet() const { return playbackSheet_.data(); }

    QLineEdit *deviceNameTextField = nullptr;
    QLineEdit *QrCodeTextField = nullptr;
    PLBaseItemContentLabel *playbackLabel = nullptr;
    PLBaseItemContentLabel *liveLabel = nullptr;
    QPushButton *liveButton = nullptr;
    QPushButton *playbackButton = nullptr;
    QPushButton *saveButton = nullptr;

protected:
    void initViews() override;
    void loadData() override;

private:
    PLDeviceStores services() const;
    QMenu *showSheet(Sheet sheet);
    void modifyMyDeviceWithDeviceInfo(const DevicePtr &device, const QString &deviceName);
    void modifyShareDeviceWithDeviceInfo(const DevicePtr &device, const QString &deviceName);
    void updateDeviceInfo(const DevicePtr &device, const QString &deviceName);
    void updateStreamType();
    void finishSave();

    std::optional<PLDeviceStores> services_;
    QPointer<QMenu> liveSheet_;
    QPointer<QMenu> playbackSheet_;
    int32_t liveStreamType_ = PLStreamType::kDefault;
    int32_t recordingStreamType_ = PLStreamType::kDefault;
    DevicePtr deviceInfo_;
    QString argumentDeviceId_;
};
