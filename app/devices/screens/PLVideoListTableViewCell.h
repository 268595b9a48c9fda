#pragma once
// The rows the camera lists share: PLVideoListTableViewCell is the header of a device or a
// favourites group (tick box, fold arrow, icon, name, switch, and the alternate set the device list
// uses), PLVideoRowTableViewCell (PLVideoRowTableViewCell.h) the row of one channel. Screens fill
// their fields and answer their buttons; the rows add no behaviour beyond the switch's hand-over.
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class PLBaseSwitch;
class PLDeviceInfoBean;

// An icon named by the image it shows ("nvr_1", "camera_2", "fold_two" ...). The name is the
// state screens set and tests read; the view draws a small pictogram for it: blue for the "_1"
// (online) images, grey for the "_2" (offline) ones.
class PLNamedImageView : public QLabel {
    Q_OBJECT

public:
    explicit PLNamedImageView(QWidget *parent = nullptr);
    QString imageName() const { return imageName_; }
    void setImageName(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString imageName_;
};

// A tick box: a checkable button drawn as a square with a tick, grey when disabled.
class PLTickBox : public QPushButton {
    Q_OBJECT

public:
    explicit PLTickBox(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class PLVideoListTableViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 58;

    explicit PLVideoListTableViewCell(QWidget *parent = nullptr);

    // Covers the row: a click folds or unfolds the section.
    QPushButton *BgButton() const { return BgButton_; }
    PLNamedImageView *logoImageView() const { return logoImageView_; }
    PLTickBox *selectButton() const { return selectButton_; }
    QLabel *deviceNameLabel() const { return deviceNameLabel_; }
    PLNamedImageView *jianTouImageView() const { return jianTouImageView_; }
    QLabel *styleLabel() const { return styleLabel_; }
    PLNamedImageView *deviceImageView() const { return deviceImageView_; }
    PLBaseSwitch *switchButton() const { return switchButton_; }
    // The device list's alternate set.
    PLNamedImageView *dmLogo() const { return dmLogo_; }
    PLNamedImageView *dmJianTou() const { return dmJianTou_; }
    QLabel *dmLabel() const { return dmLabel_; }

    std::shared_ptr<PLDeviceInfoBean> deviceInfoBean() const { return deviceInfoBean_; }
    void setDeviceInfoBean(std::shared_ptr<PLDeviceInfoBean> device) { deviceInfoBean_ = std::move(device); }
    // The favourites group a group header stands for, by its rowid (-1: a device header). The
    // groups live above this folder; their screens map the rowid back to the group.
    int32_t favoritesBeanId() const { return favoritesBeanId_; }
    void setFavoritesBeanId(int32_t rowid) { favoritesBeanId_ = rowid; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *BgButton_ = nullptr;
    PLNamedImageView *logoImageView_ = nullptr;
    PLTickBox *selectButton_ = nullptr;
    QLabel *deviceNameLabel_ = nullptr;
    PLNamedImageView *jianTouImageView_ = nullptr;
    QLabel *styleLabel_ = nullptr;
    PLNamedImageView *deviceImageView_ = nullptr;
    std::shared_ptr<PLDeviceInfoBean> deviceInfoBean_;
    int32_t favoritesBeanId_ = -1;
    PLBaseSwitch *switchButton_ = nullptr;
    PLNamedImageView *dmLogo_ = nullptr;
    PLNamedImageView *dmJianTou_ = nullptr;
    QLabel *dmLabel_ = nullptr;
};
