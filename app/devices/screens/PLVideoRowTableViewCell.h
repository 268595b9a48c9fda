#pragma once
// The row of one channel in the camera lists (and of one device in the push settings, through
// setCellWithDelegate): tick box, camera icon, arrow, name and switch.
#include "devices/screens/PLVideoListTableViewCell.h"

class PLChannelInfoBean;

// Told when the row's switch is flipped by the user.
class PLVideoRowTableViewCellDelegate {
public:
    virtual ~PLVideoRowTableViewCellDelegate() = default;
    virtual void switchButtonChangeWithIndexPath(int section, int row) = 0;
};

class PLVideoRowTableViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    explicit PLVideoRowTableViewCell(QWidget *parent = nullptr);

    QLabel *deviceNameLabel() const { return deviceNameLabel_; }
    PLTickBox *selectButton() const { return selectButton_; }
    PLNamedImageView *logoImageView() const { return logoImageView_; }
    PLNamedImageView *jianTouImageView() const { return jianTouImageView_; }
    QLabel *styleLabel() const { return styleLabel_; }
    PLBaseSwitch *switchButton() const { return switchButton_; }

    std::shared_ptr<PLChannelInfoBean> channelInfoBean() const { return channelInfoBean_; }
    void setChannelInfoBean(std::shared_ptr<PLChannelInfoBean> channel) { channelInfoBean_ = std::move(channel); }
    // The favourite channel row a group's row stands for, by its rowid (-1: none).
    int32_t favoritesChannelBeanId() const { return favoritesChannelBeanId_; }
    void setFavoritesChannelBeanId(int32_t rowid) { favoritesChannelBeanId_ = rowid; }
    int section() const { return section_; }
    int row() const { return row_; }

    // A device's row with a switch: its name (the cloud record's for a cloud device, else the
    // local record's), the cloud or local icon, the switch on or off; `delegate` (not owned) is
    // told when the user flips the switch.
    void setCellWithDelegate(PLVideoRowTableViewCellDelegate *delegate, bool isSwitch, int section, int row,
                             const PLDeviceInfoBean &device);
    // The switch's action.
    void onValueChanged();

signals:
    // A click on the row outside its tick box and switch.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *deviceNameLabel_ = nullptr;
    PLTickBox *selectButton_ = nullptr;
    PLNamedImageView *logoImageView_ = nullptr;
    PLNamedImageView *jianTouImageView_ = nullptr;
    QLabel *styleLabel_ = nullptr;
    std::shared_ptr<PLChannelInfoBean> channelInfoBean_;
    int32_t favoritesChannelBeanId_ = -1;
    PLBaseSwitch *switchButton_ = nullptr;
    PLVideoRowTableViewCellDelegate *delegate_ = nullptr;
    int section_ = -1;
    int row_ = -1;
};
