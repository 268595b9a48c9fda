#pragma once
// The device account of a batch add: one user name and password (pre-filled with the device
// forms' defaults) for every device ticked on the LAN search screen. The devices are added one
// after the other at port 80 through the device manager, off the GUI thread under the busy
// indicator; each search row then shows its outcome, EVENT_ADD_NEW_DEVICE is posted once, a toast
// counts successes and failures ("2台成功，1台失败") and the screen returns to the search.
#include "devices/screens/PLDeviceScreens.h"
#include "devices/model/PLDiscoveryDeviceInfoBean.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

// The devices the search found and the user ticked, to add with one user name and password.
struct PLDeviceAccountArguments {
    std::vector<PLDiscoveryDeviceInfoBeanPtr> devices;
};

class PLDeviceAccountViewController : public PLBaseViewController, public PLScreenTakes<PLDeviceAccountArguments> {
    Q_OBJECT

public:
    using BeanList = std::vector<PLDiscoveryDeviceInfoBeanPtr>;

    static constexpr const char *kTitle = "设备账号";
    static constexpr const char *kSummaryText = "%台成功，%台失败";
    static constexpr int kDevicePort = 80;

    // One device's outcome: code 0 and no text on success.
    struct Outcome {
        int32_t code = 0;
        QString text;
    };

    explicit PLDeviceAccountViewController(QWidget *parent = nullptr,
                                           std::optional<PLDeviceScreenServices> services = std::nullopt);
    ~PLDeviceAccountViewController() override;

    void takeArguments(const PLDeviceAccountArguments &arguments) override { deviceInfoList_ = arguments.devices; }
    const BeanList &deviceInfoList() const { return deviceInfoList_; }
    QLineEdit *accountTextField() const { return accountTextField_; }
    QLineEdit *passwordTextField() const { return passwordTextField_; }
    QPushButton *showButton() const { return showButton_; }
    QPushButton *addButton() const { return addButton_; }
    bool isAdding() const { return adding_; }

    // "<successes>台成功，<failures>台失败" from the localised pattern.
    static QString summaryText(int successes, int failures);

    void showPasswordAction();
    void addDeviceAction();
    void batchLoginDevices();

protected:
    void initViews() override;

private:
    PLDeviceScreenServices services() const;

    std::optional<PLDeviceScreenServices> services_;
    BeanList deviceInfoList_;
    bool adding_ = false;

    QLabel *titleLabel_ = nullptr;
    QLineEdit *accountTextField_ = nullptr;
    QLineEdit *passwordTextField_ = nullptr;
    QPushButton *showButton_ = nullptr;
    QPushButton *addButton_ = nullptr;
};
