// The root container and the side menu: first section, section switches, the menu and its badges,
// the edge drag, rotation, and the lock layer with a stand-in check screen.

#include "ShellTestSupport.h"

#include "shell/PLApplication.h"
#include "foundation/PLSettings.h"
#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLNavigator.h"
#include "shell/PLMainWindow.h"
#include "shell/PLMenuViewController.h"
#include "shell/PLRootViewController.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"
#include "shell/PLVersionCheckUtil.h"
#include "shell/ShellScreens.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/PLBaseWidgets.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace shelltest {
namespace {

// A check screen that answers what the test tells it.
class StandInCheckScreen : public PLBaseViewController, public PLScreenTakes<PLPasswordCheckArguments> {
public:
    explicit StandInCheckScreen(bool gesture) : gesture_(gesture) {}
    // Both delegates are kept as plain pointers, and only the one that matches gesture_ is ever
    // called. Whoever passes them in must therefore stay alive until the last answer().
    void takeArguments(const PLPasswordCheckArguments &arguments) override
    {
        showBackButton = arguments.showBackButton;
        text_ = arguments.textDelegate;
        gestureDelegate_ = arguments.gestureDelegate;
    }
    // Plays the user's reply by calling the delegate directly, so a test needs no real password or
    // gesture. It works only after takeArguments() has stored a delegate of this screen's kind,
    // because the pointer is used without a null check.
    void answer(bool correct)
    {
        if (gesture_) {
            gestureDelegate_->onGeustruePWDCheckResult(correct, this);
        } else {
            text_->onTextPWDCheckResult(correct, this);
        }
    }
    // Starts as true, so the false that the lock test expects can only have come from the
    // arguments.
    bool showBackButton = true;

private:
    bool gesture_;
    PLTextPWDCheckDelegate *text_ = nullptr;
    PLGeustruePWDCheckDelegate *gestureDelegate_ = nullptr;
};

// A home screen that follows rotation.
class RotatingScreen : public PLBaseHomeViewController {
public:
    // The base for the rotation tests: a turn that is refused while this screen is on top has some
    // other cause than the screen itself.
    bool shouldAutorotate() const override { return true; }
    void willRotateToInterfaceOrientation(PLInterfaceOrientation to) override
    {
        // The entry before the turn names the target and the one after it names the origin. A turn
        // from portrait to landscape therefore reads "will:landscape", "did:fromPortrait".
        calls << (to == PLInterfaceOrientation::Landscape ? "will:landscape" : "will:portrait");
    }
    void didRotateFromInterfaceOrientation(PLInterfaceOrientation from) override
    {
        calls << (from == PLInterfaceOrientation::Landscape ? "did:fromLandscape" : "did:fromPortrait");
    }
    QStringList calls;
};

// Keeps the section that the sign-in should lead to, so the account test can read what the menu
// passed along.
class CloudLoginStandIn : public PLBaseHomeViewController, public PLScreenTakes<PLCloudLoginArguments> {
public:
    void takeArguments(const PLCloudLoginArguments &arguments) override { next = arguments.next; }
    QString next;
};

class RootContainer : public ::testing::Test {
protected:
    // A plain screen the map makes under this identifier, for pushes by name.
    static constexpr const char *kPushedScreen = "RootContainerPushedScreen";

    void SetUp() override
    {
        resetApplicationState();
        layer_ = std::make_shared<StandInDeviceLayer>();
        // The fixture keeps its own reference as well, so a test can change the unread count after
        // the layer is installed.
        AppDeviceLayer::install(layer_);
        registerShellScreens(PLScreenMap::shared());
        PLScreenMap::shared().registerScreen(QLatin1String(PLScreenNames::kTextCheckScreen),
                                             [] { return new StandInCheckScreen(false); });
        PLScreenMap::shared().registerScreen(QLatin1String(PLScreenNames::kGestureCheckScreen),
                                             [] { return new StandInCheckScreen(true); });
        PLScreenMap::shared().registerScreen(QLatin1String(kPushedScreen), [] {
            auto *screen = new PLBaseViewController;
            screen->setObjectName(QLatin1String(kPushedScreen));
            return screen;
        });
    }
    void TearDown() override
    {
        // The list also names sections that only some tests register, so for the others this
        // removes an identifier that was not added. It matters for the live section: one test's
        // factory captures a local variable by reference and must not be called after that test.
        for (const char *id :
             {PLScreenNames::kTextCheckScreen, PLScreenNames::kGestureCheckScreen, kPushedScreen,
              "LiveNavigationController", "CloudLoginNavigationController", "CloudAccountNavigationController"}) {
            PLScreenMap::shared().unregisterScreen(QLatin1String(id));
        }
        AppDeviceLayer::install(nullptr);
    }
    // Writes the stored setting directly. A window reads it when it opens, so call this before
    // building one to have it start locked; for a window already open the lock comes with
    // enterForeground().
    static void setLockType(int type)
    {
        UserDefaults::standardUserDefaults().saveInteger(type, QLatin1String(PLSettings::kLockType.storageKey));
    }
    // Ask again after every section switch: the replaced controller is deleted, so a pointer kept
    // from before would dangle.
    static PLBaseNavigationController *section(PLRootViewController *root)
    {
        return root->contentNavigationController();
    }
    // A later launch whose live section's first screen follows rotation, in the active window.
    static std::unique_ptr<PLMainWindow> openOnRotatingLive()
    {
        // Must come before the window is built, because the root chooses and creates its first
        // section in its constructor.
        PLScreenMap::shared().registerSection(QStringLiteral("LiveNavigationController"),
                                              [] { return new RotatingScreen; });
        PLAppStorage::sharedInstance().writeLaunchFlag(true);
        auto window = std::make_unique<PLMainWindow>();
        window->show();
        window->activateWindow();
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function that
        // returns the window cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    std::shared_ptr<StandInDeviceLayer> layer_;
};

// A pending alarm outranks the launch flag: the last row has never been launched before, yet its
// badge of 1 opens the event list and not the login.
TEST_F(RootContainer, FirstSectionFollowsTheLaunchFlagAndAPendingAlarm)
{
    struct Row {
        const char *what;
        bool launchedBefore;
        int badge;
        const char *section;
    } rows[] = {
        {"first launch", false, 0, "LoginNavigationController"},
        {"later launch", true, 0, "LiveNavigationController"},
        {"pending alarm", true, 3, "EventsManagerNavigationController"},
        {"pending alarm at first launch", false, 1, "EventsManagerNavigationController"},
    };
    for (const Row &row : rows) {
        resetApplicationState();
        PLAppStorage::sharedInstance().writeLaunchFlag(row.launchedBefore);
        PLApplication::sharedApplication().setApplicationIconBadgeNumber(row.badge);
        PLRootViewController root;
        EXPECT_EQ(root.contentIdentifier(), QLatin1String(row.section)) << row.what;
        // Holds for the rows with a badge too: once the root has chosen the event list the mark is
        // down, so the next return to the foreground does not jump there again.
        EXPECT_FALSE(PLAppStorage::sharedInstance().hasAlarmEventNotification()) << row.what;
        // No screens registered for it: an empty home screen with its menu button stands in.
        ASSERT_TRUE(section(&root)) << row.what;
        EXPECT_TRUE(qobject_cast<PLBaseHomeViewController *>(section(&root)->topViewController())) << row.what;
        // isHidden() and not isVisible(): this root is never shown, so isVisible() would be false
        // for all its children, while isHidden() reports only a button hidden on purpose.
        EXPECT_FALSE(section(&root)->menuButton()->isHidden()) << row.what;
    }
    // The last row leaves a badge of 1 on the shared application object, and that would send a
    // later root to the event list.
    PLApplication::sharedApplication().setApplicationIconBadgeNumber(0);
}

TEST_F(RootContainer, MenuButtonsReplaceTheSectionAndHideTheMenu)
{
    PLAppStorage::sharedInstance().writeLaunchFlag(true);
    PLMainWindow window;
    window.show();
    PLRootViewController *root = window.rootViewController();
    // A QPointer turns null when its widget is deleted, which lets the end of the test see the old
    // section go without owning it.
    QPointer<QWidget> first = root->contentViewController();

    QTest::mouseClick(section(root)->menuButton(), Qt::LeftButton);
    EXPECT_TRUE(root->isMenuVisible());
    EXPECT_TRUE(root->menuViewController()->isVisible());

    for (const PLMenuViewController::Section &entry : PLMenuViewController::sections()) {
        // The first pass finds the menu open from the click above. Each choice hides it, so later
        // passes have to open it again.
        if (!root->isMenuVisible()) {
            root->presentMenuViewController();
        }
        // The button is looked up by the entry's operation, but the section it opens is checked by
        // the entry's identifier; the two are separate names.
        QTest::mouseClick(root->menuViewController()->sectionButton(QLatin1String(entry.operation)), Qt::LeftButton);
        EXPECT_EQ(root->contentIdentifier(), QLatin1String(entry.identifier)) << entry.operation;
        EXPECT_FALSE(root->isMenuVisible()) << entry.operation;
        EXPECT_EQ(section(root)->navigationTitle(), PLMenuViewController::titleOfSection(entry.identifier));
    }
    // The replaced section need not be deleted within the switch itself, so its end is waited for.
    EXPECT_TRUE(apptest::waitUntil([&] { return first.isNull(); }, 5000)) << "the replaced section is dropped";
    // The help section is the shell's own.
    EXPECT_TRUE(section(root)->topViewController()->inherits("PLHelpViewController"));
}

TEST_F(RootContainer, SectionSwitchTellsTheOldAndTheNewScreen)
{
    // Declared before the window and so destroyed after it: callbacks that run while the window
    // closes still have a list to write to.
    QStringList journal;
    // Old and new screen write to one list outside themselves. That shows how their calls
    // interleave, and the entries outlast a deleted screen.
    struct Screen : PLBaseHomeViewController {
        Screen(QString name, QStringList *journal) : name(std::move(name)), journal(journal) {}
        void loadData() override { *journal << name + ":load"; }
        void viewWillAppear() override { *journal << name + ":willAppear"; }
        void viewDidAppear() override { *journal << name + ":didAppear"; }
        void viewWillDisappear() override { *journal << name + ":willDisappear"; }
        void viewDidDisappear() override { *journal << name + ":didDisappear"; }
        QString name;
        QStringList *journal;
    };
    PLScreenMap::shared().registerSection(QStringLiteral("LiveNavigationController"),
                                          [&journal] { return new Screen(QStringLiteral("live"), &journal); });
    PLAppStorage::sharedInstance().writeLaunchFlag(true);
    PLMainWindow window;
    window.show();
    EXPECT_EQ(journal, (QStringList{"live:load", "live:willAppear", "live:didAppear"}));
    // Drops the launch entries, so the next comparison holds the calls of the switch alone.
    journal.clear();
    PLScreenMap::shared().registerSection(QStringLiteral("FavoritesNavigationController"),
                                          [&journal] { return new Screen(QStringLiteral("favourites"), &journal); });
    window.rootViewController()->showSection(QStringLiteral("FavoritesNavigationController"));
    // This factory captures the local journal, and TearDown() does not name this section, so it is
    // removed here. The screen already made is not affected.
    PLScreenMap::shared().unregisterScreen(QStringLiteral("FavoritesNavigationController"));
    // The old section goes first: what it stores on leaving (the live panes) is there when the new one
    // loads.
    EXPECT_EQ(journal, (QStringList{"live:willDisappear", "favourites:load", "favourites:willAppear",
                                    "live:didDisappear", "favourites:didAppear"}));
}

TEST_F(RootContainer, PushScreenByNamePushesOnTheShownSectionAndRefusesAnUnknownName)
{
    PLAppStorage::sharedInstance().writeLaunchFlag(true);
    PLMainWindow window;
    window.show();
    PLRootViewController *root = window.rootViewController();
    PLBaseNavigationController *shown = section(root);
    ASSERT_TRUE(shown);
    // A screen finds the root among its parents, as the sections do.
    PLNavigator *navigator = PLNavigator::of(shown->topViewController());
    // The cast gives the address of the root's PLNavigator part, which with several base classes
    // can differ from the address of the root itself.
    ASSERT_EQ(navigator, static_cast<PLNavigator *>(root));

    struct Row {
        const char *identifier;
        bool pushed;
    } rows[] = {
        {kPushedScreen, true},
        {"NoSuchScreen", false},
        {"", false},
        {kPushedScreen, true}, // a second one over the first
    };
    for (const Row &row : rows) {
        // Read afresh for each row, as a successful push changes both. From a depth of n the rows
        // end at n+1, n+1, n+1 and n+2.
        const qsizetype depth = shown->viewControllers().size();
        QWidget *top = shown->topViewController();
        EXPECT_EQ(navigator->pushScreen(QLatin1String(row.identifier)), row.pushed) << row.identifier;
        EXPECT_EQ(shown->viewControllers().size(), depth + (row.pushed ? 1 : 0)) << row.identifier;
        if (row.pushed) {
            // The last row pushes the same identifier again, so the object name alone could not
            // tell the second screen from the first; the pointer has to change.
            EXPECT_NE(shown->topViewController(), top) << row.identifier;
            EXPECT_EQ(shown->topViewController()->objectName(), QLatin1String(kPushedScreen));
        } else {
            EXPECT_EQ(shown->topViewController(), top) << "a failed push leaves the stack as it was";
        }
    }
    EXPECT_EQ(root->contentViewController(), shown) << "a push never replaces the section";
}

TEST_F(RootContainer, DragFromTheLeftEdgeOpensTheMenuPastHalfItsWidth)
{
    PLMainWindow window;
    window.show();
    PLRootViewController *root = window.rootViewController();
    auto *home = qobject_cast<PLBaseHomeViewController *>(section(root)->topViewController());
    ASSERT_TRUE(home && home->menuGestureArea());
    QWidget *edge = home->menuGestureArea();
    // Repeats the menu's width rule: four fifths of the root, capped at kMaxMenuWidth. For a root
    // 390 wide that is 312 if the cap is not lower, half is 156, and the two drags below cover 136
    // and 176.
    const int half = std::min(PLRootViewController::kMaxMenuWidth, root->width() * 4 / 5) / 2;

    auto drag = [&](int distance) {
        const QPoint start(4, 300);
        QTest::mousePress(edge, Qt::LeftButton, {}, start);
        // Built by hand so that it reports the left button as held during the move. As Qt has it
        // for moves, the button that caused the event is NoButton and the held one is in the
        // buttons argument.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(distance, 0)),
                         edge->mapToGlobal(QPointF(start + QPoint(distance, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(edge, &move);
        QTest::mouseRelease(edge, Qt::LeftButton, {}, start + QPoint(distance, 0));
    };
    // The short drag comes first because it must leave the menu shut; the longer one then starts
    // from a closed menu as well.
    drag(half - 20);
    EXPECT_FALSE(root->isMenuVisible());
    drag(half + 20);
    EXPECT_TRUE(root->isMenuVisible());
}

TEST_F(RootContainer, NewAlarmBadgeFollowsTheNotificationsFromAnyThread)
{
    // Set before the window is built, since the menu takes its first count when it loads.
    layer_->setUnreadCount(2);
    PLMainWindow window;
    window.show();
    PLMenuViewController *menu = window.rootViewController()->menuViewController();
    EXPECT_FALSE(menu->eventImage()->isHidden()) << "unread events at load show the badge";
    EXPECT_EQ(menu->eventImage()->text(), QStringLiteral("2")) << "the badge counts them";

    // Posted from a worker thread, so the badge changes at some later moment and is polled for.
    // The layer still counts 2 here: the notification hides the badge, not the count.
    NSObjectThreadExtendsMethod::postBackgroundThread(
        [] { NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_NO_NEW_ALARM)); });
    EXPECT_TRUE(apptest::waitUntil([&] { return menu->eventImage()->isHidden(); }, 5000));
    // Changed only after the badge was seen hidden. The text 3 below then shows that the count is
    // read again, and is not the 2 left from loading.
    layer_->setUnreadCount(3);
    NSObjectThreadExtendsMethod::postBackgroundThread(
        [] { NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_HAS_NEW_ALARM)); });
    EXPECT_TRUE(apptest::waitUntil([&] { return !menu->eventImage()->isHidden(); }, 5000));
    EXPECT_EQ(menu->eventImage()->text(), QStringLiteral("3"));
}

// In a window too short for every row (a landscape window of 760 x 390) the heading stays whole and
// the rows keep their height, one under the other, scrolling under it: none is squeezed onto another.
TEST_F(RootContainer, MenuRowsScrollUnderAWholeHeadingInAShortWindow)
{
    PLMainWindow window;
    // Sized before it is shown, so the first layout already has the short height.
    window.resize(760, 390);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PLRootViewController *root = window.rootViewController();
    ASSERT_TRUE(root->presentMenuViewController());
    // Frames are measured only once the menu has stopped moving; during the slide their places
    // still change.
    ASSERT_TRUE(apptest::waitUntil([&] { return root->isMenuVisible() && !root->isMenuMoving(); }, 5000));
    PLMenuViewController *menu = root->menuViewController();
    // Lets layout requests still in the queue run before anything is measured.
    QApplication::processEvents();

    auto *brand = menu->findChild<QLabel *>(QStringLiteral("menuBrand"));
    ASSERT_NE(brand, nullptr);
    EXPECT_GE(brand->height(), brand->sizeHint().height()) << "the heading is cut";
    EXPECT_TRUE(menu->rect().contains(QRect(brand->mapTo(menu, QPoint(0, 0)), brand->size())));
    // Filled from top to bottom as the menu shows them. The overlap check compares only
    // neighbours, so a new row must be added at its displayed place.
    std::vector<QPushButton *> rows;
    for (const PLMenuViewController::Section &section : PLMenuViewController::sections()) {
        rows.push_back(menu->sectionButton(QLatin1String(section.operation)));
    }
    rows.push_back(menu->p2pAccountBtn());
    rows.push_back(menu->rotateButton());
    // Starts with the heading's frame, so the first row is checked against the heading in the same
    // way as later rows against the one above. All frames are mapped to the menu's coordinates, as
    // the widgets may have different parents.
    QRect previous(brand->mapTo(menu, QPoint(0, 0)), brand->size());
    for (QPushButton *row : rows) {
        ASSERT_NE(row, nullptr);
        const QRect frame(row->mapTo(menu, QPoint(0, 0)), row->size());
        EXPECT_GE(row->height(), row->minimumSizeHint().height()) << row->text().toStdString() << " is squeezed";
        EXPECT_FALSE(frame.intersects(previous)) << row->text().toStdString() << " overlaps the row above it";
        previous = frame;
    }
    // After the loop this is the last row's frame. If it ended inside the menu there would be
    // nothing to scroll, and the checks above would prove little.
    EXPECT_GT(previous.bottom(), menu->height()) << "all the rows fit: the window is not short";
}

TEST_F(RootContainer, CloudAccountButtonFollowsTheStoredUser)
{
    PLScreenMap::shared().registerSection(QStringLiteral("CloudLoginNavigationController"),
                                          [] { return new CloudLoginStandIn; });
    PLScreenMap::shared().registerSection(QStringLiteral("CloudAccountNavigationController"),
                                          [] { return new PLBaseHomeViewController; });
    PLMainWindow window;
    window.show();
    PLRootViewController *root = window.rootViewController();
    PLMenuViewController *menu = root->menuViewController();
    PLAppStorage &storage = PLAppStorage::sharedInstance();

    // Signed out: the sign-in section, whose sign-in leads to the account section.
    root->presentMenuViewController();
    EXPECT_EQ(menu->p2pAccountBtn()->text(), QStringLiteral("云账号"));
    menu->onCloudAccountButtonClick();
    EXPECT_EQ(root->contentIdentifier(), QStringLiteral("CloudLoginNavigationController"));
    auto *login = dynamic_cast<CloudLoginStandIn *>(section(root)->topViewController());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->next, QStringLiteral("CloudAccountNavigationController"));
    EXPECT_FALSE(root->isMenuVisible());

    PLUserInfoBean user;
    user.username = QStringLiteral("alice");
    user.password = QStringLiteral("0123456789abcdef0123456789abcdef");
    storage.writeUserInfo(user);
    // The choice above hid the menu, and the user was stored while it was hidden; the label must
    // be up to date once the menu is presented again.
    root->presentMenuViewController();
    EXPECT_EQ(menu->p2pAccountBtn()->text(), QStringLiteral("alice"));
    menu->onCloudAccountButtonClick();
    EXPECT_EQ(root->contentIdentifier(), QStringLiteral("CloudAccountNavigationController"));

    // Signed out again: the name stays stored without its digest.
    user.password = QString();
    storage.writeUserInfo(user);
    root->presentMenuViewController();
    EXPECT_EQ(menu->p2pAccountBtn()->text(), QStringLiteral("云账号"));
    menu->onCloudAccountButtonClick();
    EXPECT_EQ(root->contentIdentifier(), QStringLiteral("CloudLoginNavigationController"));
}

// Goes through what the root must refuse while locked, then repeats the menu and section calls
// after the right answer, so a refusal cannot be blamed on the call itself. It runs once for each
// kind of check.
TEST_F(RootContainer, LockLayerRefusesMenuSectionsAndRotationUntilTheRightAnswer)
{
    struct Row {
        int type;
        bool gesture;
    } rows[] = {{PLRootViewController::kPasswordTypeText, false}, {PLRootViewController::kPasswordTypeGesture, true}};
    for (const Row &row : rows) {
        setLockType(row.type);
        // The live screen allows rotation, so when Ctrl+R does nothing below, the lock is the
        // cause and not a screen that keeps portrait.
        std::unique_ptr<PLMainWindow> opened = openOnRotatingLive();
        PLMainWindow &window = *opened;
        PLRootViewController *root = window.rootViewController();
        ASSERT_TRUE(root->isLocked()) << row.type;
        auto *check = dynamic_cast<StandInCheckScreen *>(root->lockScreen());
        ASSERT_TRUE(check);
        EXPECT_EQ(check->inherits("PLBaseViewController"), true);
        EXPECT_FALSE(check->showBackButton);
        EXPECT_TRUE(root->lockScreen()->geometry().contains(root->rect())) << "the layer covers the whole window";
        // A screen reader reads the lock check only, nothing of the screens under it.
        QAccessibleInterface *form = QAccessible::queryAccessibleInterface(root);
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->childCount(), 1);
        EXPECT_EQ(form->child(0)->object(), root->lockLayer());
        // indexOfChild() answers -1 for an interface that is not a child, so the section is absent
        // from the tree and not merely hidden in it.
        EXPECT_EQ(form->indexOfChild(QAccessible::queryAccessibleInterface(root->contentViewController())), -1);

        EXPECT_FALSE(root->presentMenuViewController());
        EXPECT_FALSE(root->isMenuVisible());
        EXPECT_FALSE(root->showSection(QStringLiteral("HelpNavigationController")));
        EXPECT_FALSE(root->pushScreen(QLatin1String(kPushedScreen))) << "no push under the lock";
        // The refused calls must also leave the state alone: a false result with the section
        // already replaced would still be wrong.
        EXPECT_EQ(root->contentIdentifier(), QStringLiteral("LiveNavigationController"));
        const QSize before = window.size();
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(window.size(), before) << "no rotation while locked";

        // The same check screen is answered again further down, so a wrong answer must keep it and
        // its delegate in place.
        check->answer(false);
        EXPECT_TRUE(root->isLocked());
        // A return to the foreground adds no second layer.
        PLApplication::sharedApplication().attach(&window, nullptr);
        PLApplication::sharedApplication().enterBackground();
        PLApplication::sharedApplication().enterForeground();
        // Counts the layers, because isLocked() would read the same with one layer or two.
        EXPECT_EQ(root->lockLayerCount(), 1);
        // The window ends with this row while the application object lives on, so the two are
        // parted while the window still exists.
        PLApplication::sharedApplication().detach();

        check->answer(true);
        // The lock ends at once with the right answer, but its layer may take longer to go, so
        // only the layer count is waited for.
        EXPECT_FALSE(root->isLocked());
        EXPECT_TRUE(apptest::waitUntil([&] { return root->lockLayerCount() == 0; }, 5000));
        EXPECT_GE(form->indexOfChild(QAccessible::queryAccessibleInterface(root->contentViewController())), 0)
            << "the screens are read again once the lock has gone";
        EXPECT_TRUE(root->presentMenuViewController());
        EXPECT_TRUE(root->showSection(QStringLiteral("HelpNavigationController")));
    }
}

TEST_F(RootContainer, LockTypesOtherThanDigitsAndGestureShowNoCheck)
{
    // SetUp() has registered both check screens, so a window that opens unlocked does so because
    // of the stored type and not for want of a screen to show.
    for (int type : {0, 9000, 8999, 9003}) {
        setLockType(type);
        PLMainWindow window;
        window.show();
        EXPECT_FALSE(window.rootViewController()->isLocked()) << type;
    }
}

TEST_F(RootContainer, ForegroundWithAPendingAlarmShowsTheEventListAndAsksForTheLock)
{
    PLAppStorage::sharedInstance().writeLaunchFlag(true);
    PLMainWindow window;
    window.show();
    PLRootViewController *root = window.rootViewController();
    ASSERT_EQ(root->contentIdentifier(), QStringLiteral("LiveNavigationController"));
    // Set after the window has opened unlocked, so the lock seen at the end can only come from
    // enterForeground().
    setLockType(PLRootViewController::kPasswordTypeText);
    PLAppStorage::sharedInstance().setHasAlarmEventNotification(true);
    // One call has to do both jobs. showSection() is refused while the root is locked, so a switch
    // made through it must come before the lock.
    root->enterForeground();
    EXPECT_EQ(root->contentIdentifier(), QStringLiteral("EventsManagerNavigationController"));
    EXPECT_FALSE(PLAppStorage::sharedInstance().hasAlarmEventNotification());
    EXPECT_TRUE(root->isLocked());
}

TEST(MainWindowFit, AWindowKeepsItsProportionsAndFitsTheAvailableAreaWithItsFrame)
{
    // Left, top, right and bottom: the frame takes 8 from the width and 36 from the height, so a
    // 1280 x 800 screen leaves 1272 x 764 for the window's content.
    const QMargins frame(4, 32, 4, 4);
    struct Row {
        const char *what;
        QSize wanted, room;
        QSize fitted;
    } rows[] = {
        {"a phone window on a tall screen", {390, 844}, {1280, 1024}, {390, 844}},
        {"a phone window on a 1280 x 800 screen", {390, 844}, {1280, 800}, {353, 764}},
        {"turned on a 1280 x 800 screen", {844, 390}, {1280, 800}, {844, 390}},
        {"a large turned window", {781, 1280}, {1280, 800}, {466, 764}},
        {"a wide window on a narrow screen", {1600, 400}, {1000, 800}, {992, 248}},
        {"no room at all", {390, 844}, {0, 0}, {1, 1}},
    };
    for (const Row &row : rows) {
        // A window that fits keeps its size and is not enlarged. Otherwise both sides shrink by
        // one factor: 844 high into 764 gives 390 * 764 / 844 = 353 wide, and 1600 wide into 992
        // gives 400 * 992 / 1600 = 248 high. With no room left the result is 1 x 1, never zero or
        // negative.
        EXPECT_EQ(PLMainWindow::fittedSize(row.wanted, row.room, frame), row.fitted) << row.what;
    }
}

TEST(MainWindowFit, AWindowOutsideTheAvailableAreaIsMovedIntoIt)
{
    const QRect available(0, 0, 1280, 800);
    struct Row {
        const char *what;
        QRect frame;
        QPoint placed;
    } rows[] = {
        {"inside stays", {100, 20, 400, 700}, {100, 20}},
        {"below the bottom moves up", {100, 300, 400, 700}, {100, 100}},
        {"left of the screen moves right", {-50, 0, 400, 700}, {0, 0}},
        {"taller than the area is centred", {10, 10, 400, 900}, {10, -50}},
    };
    for (const Row &row : rows) {
        // Each axis is placed by itself. A frame at y 300 and 700 high ends at 1000, 200 past the
        // area, so it moves up to 100. One 900 high cannot fit into 800 and is centred at (800 -
        // 900) / 2 = -50, while its x of 10 stays.
        EXPECT_EQ(PLMainWindow::placedWithin(row.frame, available), row.placed) << row.what;
    }
}

TEST_F(RootContainer, OnlyARotatingTopScreenFollowsTheWindowIntoLandscape)
{
    std::unique_ptr<PLMainWindow> opened = openOnRotatingLive();
    PLMainWindow &window = *opened;
    PLRootViewController *root = window.rootViewController();
    auto *live = dynamic_cast<RotatingScreen *>(section(root)->topViewController());
    ASSERT_TRUE(live);

    // The first window and the turned one both fit the screen's available area, in their proportions.
    const QSize room = window.screen()->availableGeometry().size();
    const QSize first = window.size();
    // The expected size is worked out from the real screen and frame, so the test does not depend
    // on the size of the screen it runs on.
    EXPECT_EQ(first, PLMainWindow::fittedSize(QSize(PLMainWindow::kDefaultWidth, PLMainWindow::kDefaultHeight), room,
                                              window.windowFrame()));
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    // The turn swaps the sides of the current size, not of the default one, and fits the result
    // again. A window already reduced to 353 x 764 would ask for 764 x 353.
    EXPECT_EQ(window.size(),
              PLMainWindow::fittedSize(QSize(first.height(), first.width()), room, window.windowFrame()));
    EXPECT_GT(window.width(), window.height());
    EXPECT_EQ(live->calls, (QStringList{"will:landscape", "did:fromPortrait"}));
    EXPECT_EQ(root->interfaceOrientation(), PLInterfaceOrientation::Landscape);
    // A rotating section fills the landscape window; the help section below, which keeps portrait,
    // gets only a part of it.
    EXPECT_EQ(root->contentViewController()->width(), root->width());

    // A screen that keeps portrait: no calls, a portrait-shaped area, no rotation by Ctrl+R.
    root->showSection(QStringLiteral("HelpNavigationController"));
    QWidget *help = root->contentViewController();
    EXPECT_LT(help->width(), help->height());
    const QSize wide = window.size();
    // Asks the root directly, so the refusal shows in the result as well as in the unchanged
    // window size.
    EXPECT_FALSE(root->rotate());
    EXPECT_EQ(window.size(), wide);

    // Back in portrait by resizing the window: the rotating screen hears of it when it comes back.
    window.resize(PLMainWindow::kDefaultWidth, PLMainWindow::kDefaultHeight);
    root->showSection(QStringLiteral("LiveNavigationController"));
    auto *again = dynamic_cast<RotatingScreen *>(section(root)->topViewController());
    ASSERT_TRUE(again);
    // The factory made a new screen for this switch, so its list began empty. Both entries come
    // from bringing it into a window that had returned to portrait while the help section was
    // shown.
    EXPECT_EQ(again->calls, (QStringList{"will:portrait", "did:fromLandscape"}));
}

} // namespace
} // namespace shelltest
