#pragma once
// The device list: one folding section per device its model lists (PLDeviceListModel), an action row
// under an unfolded one whose buttons follow the device's kind (local, own cloud, shared to the user,
// other cloud), deletion through the model, the three ways of adding a device, the cloud network-test
// panel, and the account's cloud devices reloaded when the list is pulled down.
#include "devices/model/PLDeviceListModel.h"
#include "devices/screens/PLChooseAddDeviceTypeView.h"
#include "devices/screens/PLDeviceMangerTableViewCell.h"
#include "devices/screens/PLDeviceScreens.h"
#include "foundation/PLTimerSource.h"
#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenNames.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PLNetworkTestButton;
class PLVideoListTableViewCell;
class QLabel;
class QScrollArea;
struct TOBRHttpResponse;

class PLDevicesManagerViewController : public PLBaseHomeViewController,
                                       public PLDeviceMangerTableViewCellDelegate,
                                       public PLChooseAddDeviceTypeViewDelegate {
    Q_OBJECT

public:
    using DevicePtr = PLDeviceInfoManager::DevicePtr;
    using DeviceList = PLDeviceInfoManager::DeviceList;

    static constexpr const char *kIdentifier = "PLDevicesManagerViewController";
    static constexpr const char *kSection = PLScreenNames::kDevicesSection;
    static constexpr const char *kProgressTimer = "networkTestProgress";
    static constexpr double kProgressInterval = 1.5;
    static constexpr int kLastTick = 11; // the test ends after the tick that passes this count
    static constexpr int kNetTestSize = 1440;
    static constexpr int kNetTestNum = 3600;
    static constexpr int kNetTestDuration = 5;
    static constexpr int kDeleteTag = 1;
    static constexpr int kUpgradeTag = 2;

    static constexpr const char *kDeleteQuestion = "确认删除？";
    static constexpr const char *kOfflineToast = "请确认设备是否正常在线";
    static constexpr const char *kNoNetworkToast = "网络不可用，请检查网络设置";
    static constexpr const char *kTestFailedToast = "测试失败，5秒后再试";
    static constexpr const char *kServerBusyToast = "当前服务器忙，请稍后再试";

    enum class NetworkTestState {
        Closed,
        Ready,
        Running,
        Result
    };

    explicit PLDevicesManagerViewController(QWidget *parent = nullptr,
                                            std::optional<PLDeviceScreenServices> services = std::nullopt);
    ~PLDevicesManagerViewController() override;

    bool onlyShowMyDevice() const { return model_.onlyShowMyDevice(); }
    void setOnlyShowMyDevice(bool value) { model_.setOnlyShowMyDevice(value); }

    const PLDeviceListModel &model() const { return model_; }
    // The devices shown: the model's list when it was last read.
    const DeviceList &deviceInfoList() const { return deviceInfoList_; }
    const QStringList &selectedArr() const { return selectedArr_; }
    int sectionCount() const { return static_cast<int>(headerCells_.size()); }
    PLVideoListTableViewCell *headerCell(int section) const;
    // The action row of the section, null when the section is folded.
    PLDeviceMangerTableViewCell *rowCell(int section) const;
    void doButton1(int section);
    void reloadData();

    // The open confirmation (delete or upgrade), null when none.
    QMessageBox *alertView() const { return alert_.data(); }
    // Answer of an alert: index 1 is the confirming button.
    void alertViewClickedButtonAtIndex(int tag, int index);

    // Cell and chooser delegates.
    void onEditClickWithButton(QPushButton *button) override;
    void onDeleteClickWithButton(QPushButton *button) override;
    void onShareClickWithButton(QPushButton *button) override;
    void onUpgradeClickWithButton(QPushButton *button) override;
    void onNetworkTestClickWithButton(QPushButton *button) override;
    void onClick(QPushButton *sender) override;

    void onAddCloudDeviceButtonClick();
    void onSwitchDeviceAddModeClick();
    QPushButton *addCloudDeviceButton() const { return addCloudDeviceButton_; }
    QPushButton *switchAddModeButton() const { return switchAddModeButton_; }
    PLChooseAddDeviceTypeView *chooseAddDeviceTypeView() const { return chooseAddDeviceTypeView_; }

    // Pull-down refresh: the cloud list reload while a cloud user is signed in.
    void headerRereshing();
    bool isRefreshing() const { return refreshing_; }

    // The account's cloud devices into the device manager: channels of the local devices first,
    // then the cloud list; EVENT_ADD_NEW_DEVICE once merged.
    static void reloadDeviceListAndChannelListWithErrorHandler(const PLDeviceScreenServices &services,
                                                               std::function<void(const TOBRHttpResponse &)> error,
                                                               std::function<void(const TOBRHttpResponse &)> success);

    // Network-test panel -------------------------------------------------------------------------
    NetworkTestState networkTestState() const { return netState_; }
    QWidget *networkTextView() const { return networkTextView_.data(); }
    QWidget *netView() const { return netView_; }
    PLNetworkTestButton *netButton() const { return netButton_; }
    QLabel *resultLabel() const { return resultLabel_; }
    QLabel *delayDataLabel() const { return delayDataLabel_; }
    QLabel *uploadDataLabel() const { return uploadDataLabel_; }
    QPushButton *retestButton() const { return retestButton_; }
    QPushButton *backButton() const { return backButton_; }
    int64_t progress() const { return progress_; }
    const QString &testId() const { return testId_; }
    int64_t uploadTime() const { return uploadTime_; }
    double delayTime() const { return delayTime_; }
    void startNetworkTest();
    void retestAction();
    void backAction();
    // A tap on the overlay at that point (panel coordinates of the overlay).
    void tapAction(const QPoint &at);
    // The result texts.
    static QString delayText(double delayMs);
    static QString uploadText(int64_t kbps);
    // Kbit/s of a result share ("sizeper", hundredths of a percent).
    static int64_t uploadKbpsOfShare(const QString &size);

protected:
    void initData() override;
    void initViews() override;
    void initListener() override;
    void loadData() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PLDeviceScreenServices services() const;
    DevicePtr deviceOfButton(QPushButton *button) const;
    void scrollToHeader(int section);
    void showAlert(int tag, const QString &title, const QString &message, const QString &cancel, const QString &other);
    void push(QWidget *screen);
    void deleteDevice();
    // The model's list shown again.
    void showDevices();
    void upgradeDevice();
    void endRefresh();

    void addNetworkTestViews();
    void addFirstViews();
    void removeFirstViews();
    void addSecondViews();
    void removeSecondViews();
    void addLastViews();
    void removeLastViews();
    void resetData();
    void networkTestRequest();
    void startProgress();
    void stopProgress();
    void progressChange();
    void stopNetworkTest();
    void layoutOverlay();

    std::optional<PLDeviceScreenServices> services_;
    PLDeviceListModel model_;
    QStringList selectedArr_;
    DevicePtr deleteDeviceInfo_;
    DevicePtr upgradeDeviceInfo_;
    DeviceList deviceInfoList_;
    int64_t progress_ = 0;
    bool refreshing_ = false;

    QScrollArea *deviceMangerTableView_ = nullptr;
    PLChooseAddDeviceTypeView *chooseAddDeviceTypeView_ = nullptr;
    QPushButton *addCloudDeviceButton_ = nullptr;
    QPushButton *switchAddModeButton_ = nullptr;
    std::vector<PLVideoListTableViewCell *> headerCells_;
    std::vector<PLDeviceMangerTableViewCell *> rowCells_;
    QPointer<QMessageBox> alert_;

    NetworkTestState netState_ = NetworkTestState::Closed;
    QPointer<QWidget> networkTextView_;
    QWidget *netView_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    bool tapEnabled_ = false;
    PLNetworkTestButton *netButton_ = nullptr;
    QLabel *remindLabel_ = nullptr;
    QWidget *activityView_ = nullptr;
    QLabel *progressRemindLabel_ = nullptr;
    std::unique_ptr<PLTimer> progressTime_;
    QLabel *resultLabel_ = nullptr;
    QLabel *delayLabel_ = nullptr;
    QLabel *delayDataLabel_ = nullptr;
    QLabel *uploadLabel_ = nullptr;
    QLabel *uploadDataLabel_ = nullptr;
    QPushButton *retestButton_ = nullptr;
    QPushButton *backButton_ = nullptr;
    DevicePtr netTestDeviceInfo_;
    double delayTime_ = 0;
    int64_t uploadTime_ = 0;
    QString urlString_;
    QString testId_;
};
