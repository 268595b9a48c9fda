#pragma once
// One row of the LAN search list (57 points high, no selection highlight): the device picture, the
// tick button, "<address>(<model>)", and the outcome of the row's device: "设备已添加" for a device
// already stored or just added, "设备添加失败" with the failure text after a failed batch add.
#include "devices/model/PLDiscoveryDeviceInfoBean.h"
#include "devices/screens/PLVideoListTableViewCell.h"

#include <QLabel>
#include <QWidget>

class PLAutoSearchTableViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "autoSearchDeviceViewCell";
    static constexpr int kHeight = 57;
    static constexpr const char *kAddedText = "设备已添加";
    static constexpr const char *kAddFailedText = "设备添加失败";

    explicit PLAutoSearchTableViewCell(QWidget *parent = nullptr);

    PLNamedImageView *deviceImageView() const { return deviceImageView_; }
    PLTickBox *selectButton() const { return selectButton_; }
    QLabel *deviceIPLabel() const { return deviceIPLabel_; }
    QLabel *deviceAddResult() const { return deviceAddResult_; }
    QLabel *deviceAddError() const { return deviceAddError_; }
    const PLDiscoveryDeviceInfoBeanPtr &deviceInfoBean() const { return deviceInfoBean_; }

    // Shows the bean: labels, tick state, and the tick button hidden for an added device.
    void setDeviceInfoBean(PLDiscoveryDeviceInfoBeanPtr bean);

private:
    PLNamedImageView *deviceImageView_ = nullptr;
    PLTickBox *selectButton_ = nullptr;
    QLabel *deviceIPLabel_ = nullptr;
    QLabel *deviceAddResult_ = nullptr;
    QLabel *deviceAddError_ = nullptr;
    PLDiscoveryDeviceInfoBeanPtr deviceInfoBean_;
};
