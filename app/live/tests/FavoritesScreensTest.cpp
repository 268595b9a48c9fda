// The favourites screens over stores of the test's own: adding, renaming and deleting groups with
// the name checks and the database failures, and a group's channels added through the
// favourites picker and deleted.
#include "ManagerStoresTest.h"

#include "live/model/PLFavoritesName.h"
#include "live/screens/PLFavoritesCameraListViewController.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "live/screens/PLFavoritesViewController.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/PLLocalization.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

using apptest::toastTexts;

constexpr int kWaitMs = 90000; // ends only a test whose event never comes

// Each test drives the real screens through their buttons and fields, then reads the result from
// three places: the rows shown, the toasts and the DAOs. The base fixture supplies the database,
// account, device manager and channel store that the DAOs and services are built from.
class FavoritesScreens : public devtest::ManagerStoresTest {
protected:
    void SetUp() override
    {
        ManagerStoresTest::SetUp();
        // The base SetUp has to run first because it provides db and account. Both DAOs must exist
        // before Services is put together from them.
        favorites = std::make_unique<PLFavoritesDao>(*db, account->storage());
        favoritesChannels = std::make_unique<PLFavoritesChannelDao>(*db);
        const PLLiveModel::Services services{*manager, channels, *favorites, *favoritesChannels};
        // The group's channel screen and the picker are reached later by identifier, so their
        // factories go into the shared map with this test's services behind them.
        PLScreenMap::shared().registerScreen(QLatin1String(PLFavoritesChannelViewController::kIdentifier), [services] {
            return new PLFavoritesChannelViewController(nullptr, services);
        });
        PLScreenMap::shared().registerScreen(
            QLatin1String(PLFavoritesCameraListViewController::kIdentifier),
            [this, services] { return new PLFavoritesCameraListViewController(nullptr, services); });
        // The screen gets the manual timer source, so a test can end the 0.5 s hold by firing the
        // timer instead of waiting.
        screen = new PLFavoritesViewController(nullptr, &timers, services);
        navigation = new PLBaseNavigationController(screen);
        navigation->resize(390, 800);
        navigation->show();
        navigation->viewWillAppear();
        navigation->viewDidAppear();
    }
    void TearDown() override
    {
        // Screens go before the DAOs they work on. Naming DeferredDelete runs the pending
        // deleteLater calls now, while the stores are still there.
        delete navigation;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The map is shared and outlives the fixture, while the factories capture its services and
        // one captures this. Left registered, they would point at destroyed objects in the next
        // test.
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLFavoritesChannelViewController::kIdentifier));
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLFavoritesCameraListViewController::kIdentifier));
        // Toasts are global to the process. Waiting for them to vanish keeps a message of this
        // test from satisfying toasted() in the next one.
        EXPECT_TRUE(apptest::waitUntil([] { return toastTexts().isEmpty(); }, kWaitMs));
        // Both DAOs were built on *db, so they are released before the base class takes the
        // database down.
        favoritesChannels.reset();
        favorites.reset();
        ManagerStoresTest::TearDown();
    }
    // Reads the labels of the rows on screen rather than the store, and relies on cell(i)
    // returning null just past the last row.
    QStringList names() const
    {
        QStringList shown;
        for (int i = 0; screen->cell(i); ++i) {
            shown << screen->cell(i)->nameLabel()->text();
        }
        return shown;
    }
    // Goes through the naming panel as a user would and checks nothing itself, so it also serves
    // the tests in which the add must fail.
    void add(const QString &name)
    {
        screen->addButton()->click();
        screen->nameTextField()->setText(name);
        screen->trueButton()->click();
    }
    // Press and hold on a row: blue once the hold is recognised, the panel on release.
    void hold(int row)
    {
        PLFavoritesTableViewCell *cell = screen->cell(row);
        QTest::mousePress(cell, Qt::LeftButton);
        // A failed ASSERT leaves only this helper, not the test that called it. The interval is in
        // seconds and nothing really waits for it.
        ASSERT_EQ(timers.interval(QLatin1String(PLFavoritesTableViewCell::kLongPressTimer)), 0.5);
        timers.fire(QLatin1String(PLFavoritesTableViewCell::kLongPressTimer));
        // The colour is checked between press and release because the release turns the row white
        // again.
        EXPECT_EQ(cell->backgroundColor(), QColor(74, 150, 225));
        QTest::mouseRelease(cell, Qt::LeftButton);
        EXPECT_EQ(cell->backgroundColor(), QColor(Qt::white));
    }
    // Compares whole texts against the toasts showing at this moment, so it has to be called soon
    // after the action.
    bool toasted(const char *text) const { return toastTexts().contains(QString::fromUtf8(text)); }

    PLManualTimerSource timers;
    std::unique_ptr<PLFavoritesDao> favorites;
    std::unique_ptr<PLFavoritesChannelDao> favoritesChannels;
    // Only navigation is deleted in TearDown; the screen was handed to it as root and must not be
    // deleted separately.
    PLFavoritesViewController *screen = nullptr;
    PLBaseNavigationController *navigation = nullptr;
};

TEST_F(FavoritesScreens, AddRenameAndDeleteGroups)
{
    // Names reach the store as typed, apostrophes included.
    add(QStringLiteral("O'Brien's door"));
    add(QStringLiteral("yard"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("O'Brien's door"), QStringLiteral("yard")}));
    EXPECT_TRUE(screen->toastView()->isHidden());
    EXPECT_TRUE(favorites->existFavoritesName(QStringLiteral("O'Brien's door")));

    // A click opens the group; a rename needs a hold of 0.5 s.
    QTest::mouseClick(screen->cell(1), Qt::LeftButton);
    // The plain click must lead to the group's channels and leave the naming panel closed.
    EXPECT_FALSE(screen->toastView()->isVisible());
    auto *channelsScreen = qobject_cast<PLFavoritesChannelViewController *>(navigation->topViewController());
    ASSERT_NE(channelsScreen, nullptr);
    EXPECT_EQ(channelsScreen->favorites()->favoritesName, QStringLiteral("yard"));
    // Back to the group list without animation, so that the hold on row 1 acts on the screen now
    // on top.
    navigation->popViewControllerAnimated(false);

    hold(1);
    // Edit mode makes the confirm button rename the held group instead of adding one, and the
    // panel starts with the present name.
    EXPECT_TRUE(screen->isEdit());
    EXPECT_TRUE(screen->toastView()->isVisible());
    EXPECT_EQ(screen->nameTextField()->text(), QStringLiteral("yard"));
    screen->nameTextField()->setText(QStringLiteral("back yard"));
    screen->trueButton()->click();
    // A renamed group keeps its place: row 1 before, row 1 after.
    EXPECT_EQ(names()[1], QStringLiteral("back yard"));
    EXPECT_TRUE(favorites->existFavoritesName(QStringLiteral("back yard")));

    // Deleting a group takes its channel rows with it.
    PLFavoritesChannelBean row;
    row.deviceId = QStringLiteral("9");
    row.channelIndex = 1;
    std::vector<PLFavoritesChannelBean> rows{row};
    ASSERT_TRUE(favoritesChannels->insertFavoritesChannelList(rows, screen->list()[0], {}));
    // The key is read before the delete. Afterwards list()[0] is the "back yard" group, and the
    // query would look at the wrong rows.
    const int32_t fid = screen->list()[0].rowid;
    screen->cell(0)->deleteButton()->click();
    EXPECT_EQ(names(), QStringList{QStringLiteral("back yard")});
    EXPECT_TRUE(favoritesChannels->queryFavoritesChannelByFavoritesId(fid).empty());
}

TEST_F(FavoritesScreens, WithNoGroupTheScreenSaysWhatFavouritesAreAndOffersToAddOne)
{
    // The empty view exists only while there are no groups: non-null here, null once "gate" is
    // added, and back after the last delete.
    QWidget *empty = screen->emptyView();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    auto *hint = empty->findChild<QLabel *>(QStringLiteral("favoritesEmptyHint"));
    ASSERT_NE(hint, nullptr);
    // Compared with the localised text, so the check does not depend on the language the test runs
    // in.
    EXPECT_EQ(hint->text(), PLLocalizedString(PLFavoritesViewController::kEmptyHintText));
    auto *create = empty->findChild<QPushButton *>(QStringLiteral("favoritesEmptyAddButton"));
    ASSERT_NE(create, nullptr);
    create->click();
    EXPECT_TRUE(screen->toastView()->isVisible()) << "the naming panel";
    screen->nameTextField()->setText(QStringLiteral("gate"));
    screen->trueButton()->click();
    EXPECT_EQ(names(), QStringList{QStringLiteral("gate")});
    EXPECT_EQ(screen->emptyView(), nullptr);
    screen->cell(0)->deleteButton()->click();
    ASSERT_NE(screen->emptyView(), nullptr) << "the last group gone, the explanation is back";
}

TEST_F(FavoritesScreens, BadNamesKeepThePanelOpenWithTheTextAsTyped)
{
    add(QStringLiteral("gate"));
    // One character over the limit of 32.
    const QString longName(33, QLatin1Char('x'));
    struct Case {
        const char *name;
        QString text;
        bool rename;
        const char *toast;
    };
    // Three spaces count as empty, and renaming a group to the name it already has is refused just
    // like adding a duplicate. Every case must leave the list with "gate" alone.
    for (const Case &c :
         {Case{"empty", QString(), false, PLFavoritesName::kEmptyText},
          Case{"blank", QStringLiteral("   "), false, PLFavoritesName::kEmptyText},
          Case{"33 pasted", longName, false, PLFavoritesName::kTooLongText},
          Case{"existing", QStringLiteral("gate"), false, PLFavoritesViewController::kNameExistsToast},
          Case{"own name", QStringLiteral("gate"), true, PLFavoritesViewController::kNameExistsToast}}) {
        SCOPED_TRACE(c.name);
        if (c.rename) {
            hold(0);
        } else {
            screen->addButton()->click();
        }
        // A rename opens with the old name filled in, so the field is emptied before the case's
        // text goes in.
        screen->nameTextField()->clear();
        // Typing stops at 32 characters, so the overlong name comes in by paste. The field takes
        // all 33 and the refusal comes at the confirm button.
        if (c.text == longName) {
            QApplication::clipboard()->setText(c.text);
            screen->nameTextField()->setFocus();
            screen->nameTextField()->paste();
        } else {
            screen->nameTextField()->setText(c.text);
        }
        // Proves the text got in whole. A paste cut to 32 would be a valid name, and the toast
        // check below would test something else. A null QString equals an empty one here.
        ASSERT_EQ(screen->nameTextField()->text(), c.text);
        screen->trueButton()->click();
        EXPECT_TRUE(toasted(c.toast));
        EXPECT_TRUE(screen->toastView()->isVisible());
        EXPECT_EQ(screen->nameTextField()->text(), c.text);
        // Cancelling empties the field, which gives the next case a clean panel.
        screen->cancelButton()->click();
        EXPECT_TRUE(screen->nameTextField()->text().isEmpty());
    }
    EXPECT_EQ(names(), QStringList{QStringLiteral("gate")});

    // 32 typed characters are taken, a 33rd is not.
    screen->addButton()->click();
    screen->nameTextField()->setFocus();
    const QString name32(32, QLatin1Char('n'));
    // The extra letter differs from the rest, so the comparison shows that it was the 33rd that
    // was dropped.
    QTest::keyClicks(screen->nameTextField(), name32 + QStringLiteral("m"));
    EXPECT_EQ(screen->nameTextField()->text(), name32);
    screen->trueButton()->click();
    EXPECT_EQ(names().back(), name32);
}

TEST_F(FavoritesScreens, DatabaseFailuresLeaveTheListAsItWas)
{
    add(QStringLiteral("porch"));
    // With the table gone each later write to it fails, while the screen still holds "porch" in
    // memory. That lets one test cover a failed add, rename and delete.
    ASSERT_TRUE(db->execute(QStringLiteral("DROP TABLE PLFavorites")));
    add(QStringLiteral("garage"));
    EXPECT_TRUE(toasted(PLFavoritesViewController::kAddFailedToast));
    hold(0);
    screen->nameTextField()->setText(QStringLiteral("front porch"));
    screen->trueButton()->click();
    EXPECT_TRUE(toasted(PLFavoritesViewController::kModifyFailedToast));
    // The group in the list must still carry its old name, so the new one may not be put there
    // before the store has accepted it.
    EXPECT_EQ(screen->list()[0].favoritesName, QStringLiteral("porch"));
    screen->cell(0)->deleteButton()->click();
    EXPECT_TRUE(toasted(PLFavoritesViewController::kDeleteFailedToast));
    EXPECT_EQ(names(), QStringList{QStringLiteral("porch")});
}

TEST_F(FavoritesScreens, GroupChannelsAreAddedThroughThePickerAndDeleted)
{
    // A recorder of three channels (not logged in).
    auto device = std::make_shared<PLDeviceInfoBean>();
    device->setLocalDeviceInfo(storeDevice(QStringLiteral("shed"), 1, QStringLiteral("pw")));
    device->setDVRType(PLDeviceInfoBean::kRecorderType);
    manager->setDeviceInfoList({device});
    std::vector<std::shared_ptr<PLChannelInfoBean>> made;
    // Channel indexes start at 1 but the vector at 0, so made[1] is "Cam 2" with index 2.
    for (int32_t i = 1; i <= 3; ++i) {
        auto c = std::make_shared<PLChannelInfoBean>();
        c->setDeviceId(device->deviceId());
        c->channelDetailInfo()->setChannelIndex(i);
        c->channelDetailInfo()->setChannelName(QStringLiteral("Cam %1").arg(i));
        made.push_back(c);
    }
    channels.addChannelInfoList(made);
    add(QStringLiteral("shed group"));
    screen->seletedCellWithIndexPath(0);
    auto *group = qobject_cast<PLFavoritesChannelViewController *>(navigation->topViewController());
    ASSERT_NE(group, nullptr);

    // An empty hand-over is refused.
    group->addFavoritesChannelList({});
    EXPECT_TRUE(toasted(PLFavoritesViewController::kAddFailedToast));

    // The row label joins device name and channel name: "shed" and "Cam 2" give "shed Cam 2".
    group->addFavoritesChannelList(group->favoritesChannelListFromChannelInfoList({made[1]}));
    ASSERT_EQ(group->dataList().size(), 1U);
    EXPECT_EQ(group->cell(0)->nameLabel()->text(), QStringLiteral("shed Cam 2"));

    // The picker shows the group's channel disabled and hands back the others once each.
    group->editButton()->click();
    auto *picker = qobject_cast<PLFavoritesCameraListViewController *>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    picker->doButton(0);
    // Row 1 of the first device is "Cam 2", which the group already has.
    EXPECT_FALSE(picker->rowCell(0, 1)->selectButton()->isEnabled());
    // The header button picks the device's channels at once, and two clicks on row 0 take "Cam 1"
    // out and put it back. Two new channels join the one present, hence 3 below.
    picker->headerCell(0)->selectButton()->click();
    picker->rowCell(0, 0)->selectButton()->click();
    picker->rowCell(0, 0)->selectButton()->click();
    picker->onSaveButtonClick();
    // Delivers events already queued by the save; the wait after it covers a list that fills later
    // still.
    QApplication::sendPostedEvents();
    EXPECT_TRUE(apptest::waitUntil([&] { return group->dataList().size() == 3; }, kWaitMs));
    EXPECT_EQ(navigation->topViewController(), group);
    ASSERT_EQ(group->dataList().size(), 3U);
    // The screen's list and the stored rows are checked separately, since the list alone would not
    // prove that anything was saved.
    EXPECT_EQ(favoritesChannels->queryFavoritesChannelByFavoritesId(screen->list()[0].rowid).size(), 3U);

    // A click or a hold on a channel row does nothing; its delete button deletes it.
    QTest::mouseClick(group->cell(0), Qt::LeftButton);
    EXPECT_EQ(navigation->topViewController(), group);
    group->cell(0)->deleteButton()->click();
    EXPECT_EQ(group->dataList().size(), 2U);
}

TEST(CameraPickerScreens, AreMadeByTheirIdentifiers)
{
    // A map of its own keeps the app's registrations apart from the shared map, and the test needs
    // no stores.
    PLScreenMap map;
    registerCameraPickerScreens(map);
    struct Case {
        const char *identifier;
        const char *className;
    };
    // An identifier need not equal its class name: "VideoCameraListViewController" makes the class
    // with the PL prefix, and "FavoritesNavigationController" makes a general navigation
    // controller.
    for (const Case &c : {Case{"VideoCameraListViewController", "PLVideoCameraListViewController"},
                          Case{"PLSingleCameraViewController", "PLSingleCameraViewController"},
                          Case{"PLFavoritesCameraListViewController", "PLFavoritesCameraListViewController"},
                          Case{"PLFavoritesChannelViewController", "PLFavoritesChannelViewController"},
                          Case{"FavoritesNavigationController", "PLBaseNavigationController"}}) {
        SCOPED_TRACE(c.identifier);
        // The caller owns what instantiate() returns.
        std::unique_ptr<QWidget> screen(map.instantiate(QLatin1String(c.identifier)));
        ASSERT_NE(screen, nullptr);
        EXPECT_STREQ(screen->metaObject()->className(), c.className);
    }
    std::unique_ptr<QWidget> section(map.instantiate(QStringLiteral("FavoritesNavigationController")));
    // The cast is unchecked and leans on the last case above, which showed that this identifier
    // gives a PLBaseNavigationController.
    EXPECT_NE(qobject_cast<PLFavoritesViewController *>(
                  static_cast<PLBaseNavigationController *>(section.get())->topViewController()),
              nullptr);
}

} // namespace
