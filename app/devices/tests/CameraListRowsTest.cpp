// The camera lists' shared rows and the add-device chooser, offscreen.
#include "devices/screens/PLChooseAddDeviceTypeView.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/screens/PLVideoRowTableViewCell.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/widgets/PLBaseSwitch.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps each reported flip as a (section, row) pair, so a test can check both how often the cell
// reported and for which row.
class SwitchLog : public PLVideoRowTableViewCellDelegate {
public:
    void switchButtonChangeWithIndexPath(int section, int row) override { flips.emplace_back(section, row); }
    std::vector<std::pair<int, int>> flips;
};

TEST(VideoRowCell, ShowsTheDeviceAndReportsItsSwitch)
{
    // Each device carries just one kind of record, local or cloud, so the label and icon the cell
    // shows can be traced to that record.
    auto local = std::make_shared<PLLocalDeviceInfoBean>();
    local->setDeviceName(QStringLiteral("front door"));
    PLDeviceInfoBean localDevice;
    localDevice.setLocalDeviceInfo(local);
    auto cloud = std::make_shared<PLCloudDeviceInfoBean>();
    cloud->deviceName = QStringLiteral("shop");
    PLDeviceInfoBean cloudDevice;
    cloudDevice.setCloudDeviceInfo(cloud);

    struct Case {
        const char *name;
        const PLDeviceInfoBean *device;
        bool on;
        QString label;
        QString icon;
    };
    // One case starts switched on and the other off, so the click below is tried in both
    // directions.
    for (const Case &c :
         {Case{"local", &localDevice, true, QStringLiteral("front door"), QStringLiteral("local_device")},
          Case{"cloud", &cloudDevice, false, QStringLiteral("shop"), QStringLiteral("device_cloud_1")}}) {
        SCOPED_TRACE(c.name);
        // Declared before the cell and so destroyed after it: the cell reports to this object
        // through a plain pointer.
        SwitchLog log;
        PLVideoRowTableViewCell cell;
        cell.resize(390, PLVideoRowTableViewCell::kHeight);
        // Section 2 and row 5 differ on purpose; a cell that swapped them would report (5, 2) and
        // fail below.
        cell.setCellWithDelegate(&log, c.on, 2, 5, *c.device);
        EXPECT_EQ(cell.deviceNameLabel()->text(), c.label);
        EXPECT_EQ(cell.logoImageView()->imageName(), c.icon);
        EXPECT_EQ(cell.switchButton()->isChecked(), c.on);
        EXPECT_EQ(cell.switchButton()->thumbTintColor(),
                  QColor(c.on ? PLBaseSwitch::kKnobOnColor : PLBaseSwitch::kKnobOffColor));
        // click() toggles the switch before it returns, so its state, knob colour and report can
        // be checked right away.
        cell.switchButton()->click();
        EXPECT_EQ(cell.switchButton()->isChecked(), !c.on);
        EXPECT_EQ(cell.switchButton()->thumbTintColor(),
                  QColor(!c.on ? PLBaseSwitch::kKnobOnColor : PLBaseSwitch::kKnobOffColor));
        // Exactly one report: setting the initial state through setCellWithDelegate must not count
        // as a flip, not even when it switches the cell on.
        ASSERT_EQ(log.flips.size(), 1U);
        EXPECT_EQ(log.flips[0], std::make_pair(2, 5));
    }
}

// Stores the sender pointers in click order, so the test compares which button was handed over and
// not just its text.
class ClickLog : public PLChooseAddDeviceTypeViewDelegate {
public:
    void onClick(QPushButton *sender) override { senders.push_back(sender); }
    std::vector<QPushButton *> senders;
};

TEST(ChooseAddDeviceTypeView, HandsItsButtonsToTheOwnerAndHidesOnABackgroundClick)
{
    QWidget owner;
    owner.resize(390, 700);
    PLChooseAddDeviceTypeView *view = PLChooseAddDeviceTypeView::instanceView(&owner);
    view->setGeometry(0, 64, 390, 636);
    // isVisible() needs the parent to be shown as well, so the owner is shown before the
    // visibility checks. Showing a parent also shows children that were not hidden explicitly, so
    // the next check proves that the chooser hides itself at creation.
    owner.show();
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->autoAdd()->text(), QStringLiteral("自动搜索"));
    EXPECT_EQ(view->manualAdd()->text(), QStringLiteral("手动添加"));
    EXPECT_EQ(view->scanAdd()->text(), QStringLiteral("扫一扫"));

    view->show();
    view->autoAdd()->click(); // no owner yet: nothing
    ClickLog log;
    view->setDelegate(&log);
    for (QPushButton *button : {view->autoAdd(), view->manualAdd(), view->scanAdd()}) {
        button->click();
    }
    EXPECT_EQ(log.senders, (std::vector<QPushButton *>{view->autoAdd(), view->manualAdd(), view->scanAdd()}));
    EXPECT_TRUE(view->isVisible()) << "the owner hides it after a push";

    // A click on a button's panel keeps it; one on the background hides it.
    QTest::mouseClick(view, Qt::LeftButton, {},
                      view->autoAdd()->parentWidget()->geometry().bottomLeft() + QPoint(2, -2));
    // That point lies two pixels inside the panel's bottom left corner: on the panel, but away
    // from the button in it.
    EXPECT_TRUE(view->isVisible());
    // With a height of 636 this is the point (10, 626), near the view's bottom edge and outside
    // the button panels.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, view->height() - 10));
    EXPECT_TRUE(view->isHidden());
}

// Both owners of the chooser (the device list and the camera pickers) open what this names.
TEST(ChooseAddDeviceTypeView, NamesTheScreenEachButtonOpens)
{
    QWidget owner;
    PLChooseAddDeviceTypeView *view = PLChooseAddDeviceTypeView::instanceView(&owner);
    // A button that is not one of the view's. It and a null sender must both give an empty name,
    // so an owner can pass on whatever sender it received.
    QPushButton stranger;
    const struct {
        const QPushButton *sender;
        QString screen;
    } cases[] = {
        {view->autoAdd(), QStringLiteral("PLAutoSearchDeviceViewController")},
        {view->manualAdd(), QStringLiteral("PLAddDeviceViewController")},
        {view->scanAdd(), QLatin1String(PLScreenNames::kScanQRCodeScreen)},
        {&stranger, QString()},
        {nullptr, QString()},
    };
    for (const auto &c : cases) {
        // Qt treats a null and an empty QString as equal, so this accepts either for the cases
        // without a screen.
        EXPECT_EQ(view->screenIdentifierFor(c.sender), c.screen) << c.screen.toStdString();
    }
}

} // namespace
