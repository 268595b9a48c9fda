// The files screens inside the application shell, offscreen: the screen map makes the section and the
// two screens, the player and the pager go on and come off the section's navigation stack, and the
// share sheets offer the sharing client's own targets only while it does not hide them.

#include "FilesTestSupport.h"

#include "files/screens/FilesScreens.h"
#include "foundation/testing/AppTestSupport.h"
#include "files/screens/PLFilesManagerViewController.h"
#include "files/screens/PLFilesNavigation.h"
#include "files/screens/PLPictureViewController.h"
#include "foundation/widgets/PLShareTargets.h"
#include "files/screens/PLVideoViewController.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/SocialShareClient.h"

#include "foundation/UIApplicationIdleTimer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <functional>

#include <memory>

namespace {

// The map is new for each test, but the navigation handlers, the share target filter and the
// installed client are set through static calls and outlast it. TearDown therefore empties all
// three, so nothing a test set reaches the next one.
class FilesInTheShell : public ::testing::Test {
protected:
    void SetUp() override { registerFilesScreens(map); }
    void TearDown() override
    {
        PLFilesNavigation::setHandlers({}, {});
        PLShareTargets::setClientTargetFilter({});
        SocialShareClient::install(nullptr);
    }

    PLScreenMap map;
};

TEST_F(FilesInTheShell, SectionAndScreensComeFromTheMapAndStackInTheSection)
{
    for (const char *identifier :
         {"FilesManagerNavigationController", "PLVideoViewController", "PLPictureViewController"}) {
        EXPECT_TRUE(map.isRegistered(QString::fromLatin1(identifier))) << identifier;
    }
    // instantiate gives a bare pointer that the caller owns, so each result goes straight into a
    // unique_ptr. The cast then proves which class the identifier stands for.
    std::unique_ptr<QWidget> pager(map.instantiate(QStringLiteral("PLPictureViewController")));
    EXPECT_NE(qobject_cast<PLPictureViewController *>(pager.get()), nullptr);

    std::unique_ptr<QWidget> section(map.instantiate(QStringLiteral("FilesManagerNavigationController")));
    auto *navigation = qobject_cast<PLBaseNavigationController *>(section.get());
    ASSERT_NE(navigation, nullptr);
    auto *files = qobject_cast<PLFilesManagerViewController *>(navigation->topViewController());
    ASSERT_NE(files, nullptr);

    QPointer<QWidget> player = new QWidget;
    // push finds the stack through the screen it is called from: files sits in the section, so the
    // count goes from 1 to 2 and the new screen is on top. No handler is set here, so the call
    // reaches the real stack.
    PLFilesNavigation::push(files, player);
    EXPECT_EQ(navigation->count(), 2);
    EXPECT_EQ(navigation->topViewController(), player.data());
    PLFilesNavigation::pop(player);
    EXPECT_EQ(navigation->count(), 1);
    EXPECT_EQ(navigation->topViewController(), files);
    PLFilesNavigation::pop(files);
    EXPECT_EQ(navigation->count(), 1) << "the section's first screen stays";

    // A screen opened outside any section is a window of its own.
    QPointer<QWidget> alone = new QWidget;
    PLFilesNavigation::push(nullptr, alone);
    EXPECT_TRUE(alone->isWindow());
    EXPECT_TRUE(alone->isVisible());
    PLFilesNavigation::pop(alone);
    // After the pop the window may be destroyed or merely hidden, and both pass; testing the
    // pointer first keeps isVisible off a null one.
    EXPECT_FALSE(alone && alone->isVisible());
}

// The section's stack drives the player's appearance: on top it keeps the screen saver off and titles
// the bar; leaving it lets the screen saver start again.
TEST_F(FilesInTheShell, ClipPlayerOnTopOfTheSectionKeepsTheScreenSaverOff)
{
    std::unique_ptr<QWidget> section(map.instantiate(QStringLiteral("FilesManagerNavigationController")));
    auto *navigation = qobject_cast<PLBaseNavigationController *>(section.get());
    ASSERT_NE(navigation, nullptr);
    // The section is never shown in this test, so its appearance calls are made by hand, before
    // the push whose effect on the player is checked.
    navigation->viewWillAppear();
    navigation->viewDidAppear();
    auto *files = qobject_cast<PLFilesManagerViewController *>(navigation->topViewController());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(navigation->navigationTitle(), QStringLiteral("文件管理"));
    // The flag outlives a single test; clearing it here means the true value read later comes from
    // the push.
    UIApplicationIdleTimer::setIdleTimerDisabled(false);

    auto bean = std::make_shared<PLFileBean>();
    // No clip needs to exist: the test looks only at the stack, the title and the idle timer.
    bean->path = QStringLiteral("/nonexistent/2016-05-04 13-22-10-123.mp4");
    bean->isVideo = true;
    QPointer<PLVideoViewController> player = new PLVideoViewController;
    player->takeArguments(PLFileArguments{bean, {}});
    PLFilesNavigation::push(files, player);
    ASSERT_EQ(navigation->topViewController(), player.data());
    EXPECT_TRUE(UIApplicationIdleTimer::isIdleTimerDisabled());
    EXPECT_EQ(navigation->navigationTitle(), PLVideoViewController::title());

    PLFilesNavigation::pop(player);
    EXPECT_EQ(navigation->topViewController(), files);
    EXPECT_FALSE(UIApplicationIdleTimer::isIdleTimerDisabled());
    // Destroys the popped player now if the pop has not done so; deleting the null pointer of one
    // already gone does nothing.
    delete player.data();
}

// The viewers that fill the section go back with Esc as with their back button, wherever the focus
// is in the window.
TEST_F(FilesInTheShell, ThePagerAndThePlayerGoBackWithEscape)
{
    auto picture = std::make_shared<PLFileBean>();
    picture->path = QStringLiteral("/nonexistent/2016-05-04 13-22-10-123.jpg");
    auto clip = std::make_shared<PLFileBean>();
    clip->path = QStringLiteral("/nonexistent/2016-05-04 13-22-10-123.mp4");
    clip->isVideo = true;
    // Each viewer is made only in its own round, for a section that is new in that round, and the
    // lambdas share ownership of the bean they hand over.
    struct Case {
        const char *name;
        std::function<QWidget *()> make;
    };
    const Case cases[] = {{"picture pager",
                           [picture] {
                               auto *pager = new PLPictureViewController;
                               pager->takeArguments(PLFileArguments{picture, {picture}});
                               return pager;
                           }},
                          {"clip player", [clip] {
                               auto *player = new PLVideoViewController;
                               player->takeArguments(PLFileArguments{clip, {}});
                               return player;
                           }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> section(map.instantiate(QStringLiteral("FilesManagerNavigationController")));
        auto *navigation = qobject_cast<PLBaseNavigationController *>(section.get());
        ASSERT_NE(navigation, nullptr);
        navigation->resize(390, 844);
        navigation->show();
        navigation->activateWindow();
        // Qt matches shortcuts against the active window, so the key must not be sent before this
        // one is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigation));
        navigation->viewWillAppear();
        navigation->viewDidAppear();
        QWidget *files = navigation->topViewController();
        QPointer<QWidget> viewer = c.make();
        PLFilesNavigation::push(files, viewer);
        ASSERT_EQ(navigation->topViewController(), viewer.data());
        // The files screen's busy indicator, fading after its first scan, holds the window's keys.
        ASSERT_TRUE(QTest::qWaitFor([] { return !apptest::hudShown(); }));
        // The key goes to the navigation controller and not to the viewer, which shows that the
        // viewer need not hold the focus.
        QTest::keyClick(navigation, Qt::Key_Escape);
        EXPECT_EQ(navigation->topViewController(), files);
        // Deferred deletions wait for the event loop, so they are run here by type; a viewer still
        // alive afterwards was popped without being destroyed.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(viewer.isNull());
    }
}

TEST_F(FilesInTheShell, ShareSheetOffersTheClientTargetsItDoesNotHide)
{
    using T = PLShareTarget;
    using P = SocialPlatform;
    struct Case {
        const char *name;
        QList<SocialPlatform> hidden;
        QList<PLShareTarget> offered;
    };
    // The order of the targets is compared too. Hiding SinaWeibo and QQ leaves the two WeChat
    // targets, followed by SMS and Email, which stay in every row.
    const Case cases[] = {
        {"all hidden (the desktop)", {P::SinaWeibo, P::QQ, P::WeChatSession, P::WeChatTimeline}, {T::SMS, T::Email}},
        {"WeChat shown", {P::SinaWeibo, P::QQ}, {T::WechatSession, T::WechatTimeline, T::SMS, T::Email}},
        {"none hidden", {}, {T::WechatSession, T::WechatTimeline, T::QQ, T::SinaWeibo, T::SMS, T::Email}},
    };
    auto client = std::make_shared<DesktopSocialShareClient>();
    // The test and the installed client share one object, so setHiddenPlatforms in the loop takes
    // effect without installing it again.
    SocialShareClient::install(client);
    for (const Case &c : cases) {
        client->setHiddenPlatforms(c.hidden);
        EXPECT_EQ(PLShareTargets::offeredTargets(PLShareTargets::sheetForOnePicture()), c.offered) << c.name;
    }
}

} // namespace
