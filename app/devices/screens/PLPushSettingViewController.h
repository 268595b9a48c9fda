#pragma once
// The push settings section ("PushSettingNavigationController"): the user's own devices (no demo
// device, no device shared in by another account), each with its alarm push switch. A device added
// by address stores the switch at once; a cloud device only after the cloud accepted the change.
// The same switch decides whether the device manager pulls the device's alarm log.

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
    QListWidget *pushTableView_ = nullptr;
    QLabel *noPushDevicesView_ = nullptr;
    QLabel *noPushDevicesLabel_ = nullptr;
};
