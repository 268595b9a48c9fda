#pragma once
// The push settings section (PLScreenNames::kPushSettingSection): the user's own devices (no demo
// device, no device shared in by another account), each with its alarm push switch. A device added
// by address stores the switch at once; a cloud device only after the cloud accepted the change.
// The same switch decides whether the device manager pulls the device's alarm log. An empty list
// says why: no device yet, or only devices that have no alarm push here.

#include "devices/model/PLDeviceInfoManager.h"
#include "devices/screens/PLVideoRowTableViewCell.h"
#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenNames.h"

#include <vector>

class PLAppStorage;
class QLabel;
class QListWidget;

class PLPushSettingViewController : public PLBaseHomeViewController, public PLVideoRowTableViewCellDelegate {
    Q_OBJECT

public:
    static constexpr const char *kSection = PLScreenNames::kPushSettingSection;
    static constexpr const char *kCellIdentifier = "PushSettingTableViewCell";
    static constexpr const char *kFailedText = "设置失败";
    static constexpr const char *kNoDevicesText = "暂无设备";
    // Why the list is empty: nothing added yet, or only the demonstration device and devices shared in.
    static constexpr const char *kNoDevicesAddedReason = "添加设备后，可在这里为每台设备开启告警推送";
    static constexpr const char *kNoOwnDevicesReason = "演示设备和他人分享给你的设备不能设置告警推送";

    struct Services {
        PLDeviceInfoManager &manager;
        PLAppStorage &storage;
    };
    // The application's device manager and settings.
    static Services sharedServices();

    explicit PLPushSettingViewController(QWidget *parent = nullptr);
    PLPushSettingViewController(QWidget *parent, Services services);

    const std::vector<PLDeviceInfoManager::DevicePtr> &list() const { return list_; }
    QListWidget *pushTableView() const { return pushTableView_; }
    QLabel *noPushDevicesView() const { return noPushDevicesView_; }
    QLabel *noPushDevicesLabel() const { return noPushDevicesLabel_; }
    QLabel *noPushDevicesReasonLabel() const { return noPushDevicesReasonLabel_; }
    // The row's cell (null outside the list).
    PLVideoRowTableViewCell *cell(int row) const;

    void loadDeviceList();
    bool isPushStateWithIndex(int32_t row) const;
    void setPushStateWithIndex(int32_t row);
    void switchButtonChangeWithIndexPath(int section, int row) override;

    void viewWillAppear() override;

protected:
    void initViews() override;
    void loadData() override;

private:
    void reloadData();
    void storeState(const QString &deviceId, bool state);

    Services services_;
    std::vector<PLDeviceInfoManager::DevicePtr> list_;
    // Devices of the device list left out of this one (demonstration, shared in).
    size_t leftOut_ = 0;
    QListWidget *pushTableView_ = nullptr;
    QLabel *noPushDevicesView_ = nullptr;
    QLabel *noPushDevicesLabel_ = nullptr;
    QLabel *noPushDevicesReasonLabel_ = nullptr;
};
