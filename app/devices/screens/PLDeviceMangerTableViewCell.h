#pragma once
// The action row under an unfolded device of the device list: one of three button groups (cloud,
// share, local) shows, the others hide. The buttons hand themselves to the delegate.
#include "foundation/widgets/PLBaseWidgets.h"

#include <QPointer>
#include <QPushButton>

class PLDeviceMangerTableViewCellDelegate {
public:
    virtual ~PLDeviceMangerTableViewCellDelegate() = default;
    virtual void onEditClickWithButton(QPushButton *button) = 0;
    virtual void onDeleteClickWithButton(QPushButton *button) = 0;
    virtual void onShareClickWithButton(QPushButton *button) = 0;
    virtual void onUpgradeClickWithButton(QPushButton *button) = 0;
    virtual void onNetworkTestClickWithButton(QPushButton *button) = 0;
};

class PLDeviceMangerTableViewCell : public TOBRTableViewCell {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "PLDeviceMangerTableViewCellID";
    static constexpr int kHeight = 57;

    explicit PLDeviceMangerTableViewCell(QWidget *parent = nullptr);

    void showCloudView();
    void showShareView();
    void showLocalView();
    // Keeps the delegate (not owned); the upgrade button always sits in the not-supported view.
    void setCellWithDelegate(PLDeviceMangerTableViewCellDelegate *delegate);

    QWidget *dmCloudView() const { return dmCloudView_; }
    QWidget *dmShareView() const { return dmShareView_; }
    QWidget *dmLocalView() const { return dmLocalView_; }
    QPushButton *dmDeleteButtonInCloud() const { return dmDeleteButtonInCloud_; }
    QPushButton *dmShareButton() const { return dmShareButton_; }
    QPushButton *dmEditButtonInCloud() const { return dmEditButtonInCloud_; }
    QPushButton *dmUpgradeButtonInCloud() const { return dmUpgradeButtonInCloud_; }
    QPushButton *dmNetworkTestButtonInCloud() const { return dmNetworkTestButtonInCloud_; }
    QPushButton *dmEditButtonInShare() const { return dmEditButtonInShare_; }
    QPushButton *dmDeleteButtonInShare() const { return dmDeleteButtonInShare_; }
    QPushButton *dmNetworkTestInShare() const { return dmNetworkTestInShare_; }
    QPushButton *dmEditButtonInLocal() const { return dmEditButtonInLocal_; }
    QPushButton *dmDeleteButtonInLocal() const { return dmDeleteButtonInLocal_; }
    QWidget *notSupportUpgradeView() const { return notSupportUpgradeView_; }
    QWidget *supportUpgradeView() const { return supportUpgradeView_; }

    // The buttons' actions: the tapped button goes to the delegate, when there is one.
    void onEditButton(QPushButton *button);
    void onDeleteButton(QPushButton *button);
    void onShareButtonClick(QPushButton *button);
    void onUpgradeButtonClick(QPushButton *button);
    void onNetworkTestButtonClick(QPushButton *button);

private:
    QPushButton *addButton(QWidget *group, const char *text,
                           void (PLDeviceMangerTableViewCell::*action)(QPushButton *));

    PLDeviceMangerTableViewCellDelegate *delegate_ = nullptr;
    QWidget *dmCloudView_ = nullptr;
    QPushButton *dmDeleteButtonInCloud_ = nullptr;
    QPushButton *dmShareButton_ = nullptr;
    QPushButton *dmEditButtonInCloud_ = nullptr;
    QPushButton *dmUpgradeButtonInCloud_ = nullptr;
    QPushButton *dmNetworkTestButtonInCloud_ = nullptr;
    QWidget *dmShareView_ = nullptr;
    QPushButton *dmEditButtonInShare_ = nullptr;
    QPushButton *dmDeleteButtonInShare_ = nullptr;
    QPushButton *dmNetworkTestInShare_ = nullptr;
    QWidget *dmLocalView_ = nullptr;
    QPushButton *dmEditButtonInLocal_ = nullptr;
    QPushButton *dmDeleteButtonInLocal_ = nullptr;
    QWidget *notSupportUpgradeView_ = nullptr;
    QWidget *supportUpgradeView_ = nullptr;
};

// The start button of the network-test panel: its picture fills the button, its title sits
// centred in a strip 80 wide and 40 high at the bottom.
class PLNetworkTestButton : public QPushButton {
    Q_OBJECT

public:
    PLNetworkTestButton(const QRect &frame, const QString &imageName, const QString &title, const QColor &titleColor,
                        int fontSize, QWidget *parent = nullptr);
    QString imageName() const { return imageName_; }
    QString title() const { return title_; }
    QRect titleRect() const;
    // The font the title is drawn in: the given size, or smaller where the title needs it to fit.
    QFont titleFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString imageName_;
    QString title_;
    QColor titleColor_;
};
