// Shared widgets on the offscreen platform: toast geometry and timings, the modal busy indicator,
// the switch colours, fading, colour texts.

#include "foundation/AppWindow.h"
#include "foundation/widgets/PLAccessibleButtons.h"
#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/widgets/UIKitExtensions.h"
#include "foundation/widgets/WToast.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <thread>

namespace {

// Watches a state over time until it reaches its final value or the (generous) limit passes. The
// clock starts before the action that is watched; a state seen at an observation that ended before
// `bound` ms on that clock held before `bound`. Timers never fire early, so "not yet changed before
// bound" checks hold on a loaded machine.
struct Timeline {
    // Polls observe() until final() accepts a state or limitMs has passed, and hands every state
    // to check(), the last one included, because check() runs before the exit test. It returns the
    // same way in both cases, so a caller that needs the final state must assert it afterwards.
    template <typename State>
    static void watch(const QElapsedTimer &clock, const std::function<State()> &observe,
                      const std::function<bool(const State &)> &final, int limitMs,
                      const std::function<void(qint64 endedAt, const State &)> &check)
    {
        for (;;) {
            // The state is read before the clock, so the time given to check() is never earlier
            // than the observation. In the other order a stall could pair an old time with a newer
            // state: a time of 990 ms with a change seen at 1005 ms would fail a 1000 ms bound for
            // no reason.
            const State state = observe();
            check(clock.elapsed(), state);
            if (final(state) || clock.elapsed() > limitMs) {
                return;
            }
            // Waiting runs the event loop. A plain sleep would stop the timers and animations that
            // bring about the change being watched.
            QTest::qWait(5);
        }
    }

    // Watches something hide: it must stay visible at every observation that ended before holdMs,
    // and the watch ends once it hides or limitMs passes (the caller checks that it hid).
    static void visibleUntil(const QElapsedTimer &clock, const std::function<bool()> &visible, qint64 holdMs,
                             int limitMs)
    {
        watch<bool>(
            clock, visible, [](const bool &shown) { return !shown; }, limitMs,
            [holdMs](qint64 t, const bool &shown) {
                // Observations from holdMs on are not judged, because by then the widget may
                // rightly be hidden or still visible.
                if (t < holdMs) {
                    EXPECT_TRUE(shown) << t;
                }
            });
    }
};

// Gives each test a shown 375 x 667 window, registered as the one that toasts and the busy
// indicator appear in. The geometry expected in the tests is worked out from this size.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(375, 667);
        window.show();
        AppWindow::setDelegateWindow(&window);
    }
    void TearDown() override
    {
        // The window is a member and is destroyed only after TearDown, so it is unregistered first
        // and AppWindow is not left with a dangling pointer. Toasts still on their schedule are
        // then deleted at once.
        AppWindow::setDelegateWindow(nullptr);
        qDeleteAll(window.findChildren<WToast *>());
    }

    QWidget window;
};

TEST_F(Widgets, OneWordToastIsMinimumHeightAboveTheBottom)
{
    WToast *toast = WToast::showWithText(QStringLiteral("OK"));
    EXPECT_EQ(toast->parentWidget(), &window);
    EXPECT_EQ(toast->height(), WToast::kMinimumHeight);
    // A 10 px margin on each side leaves 375 - 20 = 355 px, which is why x is 10 below.
    EXPECT_EQ(toast->width(), 375 - 20);
    EXPECT_EQ(toast->x(), 10);
    // The toast is placed by its bottom edge, 59 px above the window's: 667 - 59 = 608.
    EXPECT_EQ(toast->y(), 667 - WToast::kMinimumHeight - 59);
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(Widgets, LongToastWrapsAndGrows)
{
    const QString text = QStringLiteral("设备连接失败，请检查网络设置后重试。").repeated(6);
    WToast *toast = WToast::showWithText(text);
    EXPECT_GT(toast->height(), WToast::kMinimumHeight);
    // The bottom edge is still at 608, so extra lines make the toast grow upwards.
    EXPECT_EQ(toast->y() + toast->height(), 667 - 59);

    // The size is read when a toast is shown: after this resize the next one is 647 px wide and
    // ends at 375 - 59 = 316.
    window.resize(667, 375); // landscape
    WToast *wide = WToast::showWithText(text);
    EXPECT_EQ(wide->width(), 667 - 20);
    EXPECT_LT(wide->height(), toast->height()) << "a wider toast needs fewer lines";
    EXPECT_EQ(wide->y() + wide->height(), 375 - 59);
}

TEST_F(Widgets, ToastFadesInStaysAndFadesOutOnSchedule)
{
    QElapsedTimer clock;
    // Started before the toast is made, so the clock is never behind the toast's own timers and
    // the lower bounds below hold.
    clock.start();
    // The toast deletes itself during the watch. The QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<WToast> toast = WToast::showWithText(QStringLiteral("saved"), 1);
    const int fadeIn = WToast::kFadeInMs;
    const int shown = fadeIn + 1000;
    const int gone = shown + WToast::kFadeOutMs;
    bool sawShown = false;
    Timeline::watch<std::pair<bool, WToast::Phase>>(
        clock, [&] { return std::make_pair(!toast.isNull(), toast ? toast->phase() : WToast::Phase::FadingOut); },
        [](const std::pair<bool, WToast::Phase> &s) { return !s.first; }, gone + 3000,
        [&](qint64 t, const std::pair<bool, WToast::Phase> &s) {
            // The three ranges overlap and set only lower limits: an early observation must pass
            // all of them, while a late phase change on a slow machine breaks none.
            if (t < fadeIn) {
                EXPECT_EQ(s.second, WToast::Phase::FadingIn) << t;
            }
            if (t < shown) {
                EXPECT_NE(s.second, WToast::Phase::FadingOut) << t;
            }
            if (t < gone) {
                EXPECT_TRUE(s.first) << "removed too early at " << t;
            }
            // The time checks alone would accept a toast that went straight from FadingIn to
            // FadingOut, so the phase between them has to be seen at least once.
            sawShown = sawShown || (s.first && s.second == WToast::Phase::Shown);
        });
    EXPECT_TRUE(sawShown);
    EXPECT_TRUE(toast.isNull()) << "the toast removes itself";
}

TEST_F(Widgets, NewToastIsDrawnOverAnEarlierOne)
{
    WToast *first = WToast::showWithText(QStringLiteral("first"), 3);
    WToast *second = WToast::showWithText(QStringLiteral("second"), 3);
    // Qt keeps a widget's children in stacking order, so a higher index is drawn on top. Both
    // toasts end at the same height, so they do overlap.
    const QObjectList children = window.children();
    EXPECT_GT(children.indexOf(second), children.indexOf(first));
    EXPECT_EQ(first->geometry().bottom(), second->geometry().bottom());
}

TEST_F(Widgets, ToastFromAWorkerThreadAppearsOnTheGuiThread)
{
    std::thread worker([] { TOBRToast::showErrorWithText(QStringLiteral("登录失败")); });
    // The join blocks the GUI thread, so the call on the worker must return without waiting for
    // that thread; a blocking hand-over would deadlock here. The toast can appear only once
    // waitUntil lets events run.
    worker.join();
    ASSERT_TRUE(apptest::waitUntil([&] { return !window.findChildren<WToast *>().isEmpty(); }, 5000));
    WToast *toast = window.findChildren<WToast *>().first();
    EXPECT_EQ(toast->text(), QStringLiteral("登录失败"));
    EXPECT_EQ(toast->duration(), TOBRToast::kDurationSeconds);
}

TEST_F(Widgets, BusyIndicatorBlocksTheScreenUntilDismissed)
{
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Add"), &window);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Lets the layout place the button before its centre is measured.
    apptest::spin(20);
    const QPoint centre = button->mapTo(&window, button->rect().center());

    TOBRProgressHUD::showLoadingWithMessage(QStringLiteral("正在加载"));
    TOBRProgressHUDView *hud = TOBRProgressHUD::view();
    ASSERT_NE(hud, nullptr);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(hud->geometry(), window.rect());
    EXPECT_EQ(hud->status(), QStringLiteral("正在加载"));
    // The first click goes through the window and reaches whichever widget lies at that point, as
    // a real pointer would. The second is sent straight to the button, so merely covering it would
    // not be enough to keep the count at 0.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0) << "the screen cannot be used while the indicator shows";

    TOBRProgressHUD::dismiss();
    // The view is still asked after it has been dismissed, so dismissal must hide it and not
    // delete it.
    ASSERT_TRUE(apptest::waitUntil([&] { return !hud->isVisible(); }, TOBRProgressHUD::kFadeMs + 3000));
    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly 1 also shows that the two blocked clicks were dropped, not kept and delivered later.
    EXPECT_EQ(clicks, 1);
}

TEST_F(Widgets, ResultMarkStaysOneSecondBeforeTheIndicatorGoes)
{
    TOBRProgressHUD::showLoading();
    QElapsedTimer clock;
    // Started before the dismissal is requested, so the measured time covers at least the whole
    // delay.
    clock.start();
    TOBRProgressHUD::dismissWithSuccessMessage(QStringLiteral("保存成功"));
    TOBRProgressHUDView *hud = TOBRProgressHUD::view();
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->mark(), TOBRProgressHUDView::Mark::Success);
    EXPECT_EQ(hud->status(), QStringLiteral("保存成功"));
    Timeline::visibleUntil(
        clock, [&] { return hud->isVisible(); }, TOBRProgressHUD::kResultDelayMs,
        TOBRProgressHUD::kResultDelayMs + 3000);
    // visibleUntil also returns when its limit passes, so hiding has to be asserted here.
    EXPECT_FALSE(hud->isVisible());

    // The indicator is hidden by now, and the same view is expected to come back with the new
    // mark.
    TOBRProgressHUD::dismissWithErrorMessage(QStringLiteral("保存失败"));
    EXPECT_EQ(hud->mark(), TOBRProgressHUDView::Mark::Error);
    EXPECT_TRUE(hud->isVisible()) << "an error mark shows even without a running indicator";
    ASSERT_TRUE(apptest::waitUntil([&] { return !hud->isVisible(); }, TOBRProgressHUD::kResultDelayMs + 3000));
}

TEST_F(Widgets, NewLoadingCancelsAPendingDismissal)
{
    TOBRProgressHUD::dismissWithSuccessMessage(QStringLiteral("ok"));
    TOBRProgressHUD::showLoading();
    TOBRProgressHUDView *hud = TOBRProgressHUD::view();
    // Waits past the result delay and the fade together, so a dismissal left over from the success
    // message would have hidden the view by now.
    apptest::spin(TOBRProgressHUD::kResultDelayMs + TOBRProgressHUD::kFadeMs + 300);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(hud->mark(), TOBRProgressHUDView::Mark::None);
    TOBRProgressHUD::dismiss();
    ASSERT_TRUE(apptest::waitUntil([&] { return !hud->isVisible(); }, 3000));
}

TEST_F(Widgets, FadeHiddenHidesAfterHalfASecond)
{
    constexpr int kAnimationSlackMs = 100;
    auto *panel = new QWidget(&window);
    // A child added to a window already on screen stays hidden until it is shown itself.
    panel->show();
    QElapsedTimer clock;
    clock.start();
    UIViewExt::setFadeHidden(panel, true);
    // The animation is looked up by name among the panel's children, which shows that a fade is
    // running and the panel was not simply hidden.
    EXPECT_NE(panel->findChild<QObject *>(QLatin1String(UIViewExt::kFadeOutAnimation)), nullptr);
    // Qt's animation clock counts from its own last tick, so a fade may end up to a few frames
    // before kFadeMs of this clock: the panel must stay visible for most of the fade, not vanish.
    Timeline::visibleUntil(
        clock, [&] { return panel->isVisible(); }, UIViewExt::kFadeMs - kAnimationSlackMs, UIViewExt::kFadeMs + 2000);
    EXPECT_FALSE(panel->isVisible());

    UIViewExt::setFadeHidden(panel, false);
    // Fading in makes the panel visible at once and then raises its opacity, whereas fading out
    // hides it only at the end.
    EXPECT_TRUE(panel->isVisible());
    EXPECT_NE(panel->findChild<QObject *>(QLatin1String(UIViewExt::kFadeInAnimation)), nullptr);
    ASSERT_TRUE(apptest::waitUntil([&] { return UIViewExt::opacity(panel) == 1.0; }, UIViewExt::kFadeMs + 2000));
}

TEST(SharedWidgets, SwitchKnobFollowsState)
{
    PLBaseSwitch toggle;
    EXPECT_EQ(toggle.borderColor(), QColor(0xcc, 0xcc, 0xcc));
    EXPECT_EQ(toggle.onTintColor(), QColor(Qt::white));
    EXPECT_EQ(toggle.backgroundColor().alpha(), 0);
    EXPECT_EQ(toggle.thumbTintColor(), QColor(0xaa, 0xaa, 0xaa));
    toggle.setChecked(true);
    toggle.updateColor();
    EXPECT_EQ(toggle.thumbTintColor(), QColor(0x35, 0xce, 0x00));
    // click() toggles as a user's press does, so the switch goes from on to off and the knob
    // returns to grey.
    toggle.click();
    toggle.updateColor();
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggle.thumbTintColor(), QColor(0xaa, 0xaa, 0xaa));
}

// A screen reader's toggle of a checkable push button is a click: the handlers on clicked() run,
// as they do for the pointer, also when the button became checkable after its interface was made.
// A disabled button offers no action; one with a menu offers its menu.
TEST(SharedWidgets, AccessibleToggleOfACheckableButtonClicksIt)
{
    PLAccessibleButtons::install();
    // One button set-up with the name and click count expected from it. The icon button has no
    // text, so its name comes from accessibleName; the other two are named by their text.
    struct Case {
        const char *what;
        QString text;
        QString accessibleName;
        bool enabled;
        QString name; // what the screen reader says
        int clicks;   // after one toggle through the accessible action
    };
    const Case cases[] = {
        {"icon button", QString(), QStringLiteral("云台"), true, QStringLiteral("云台"), 1},
        {"text with a mnemonic", QStringLiteral("&Record && save"), QString(), true, QStringLiteral("Record & save"),
         1},
        {"disabled", QStringLiteral("Sound"), QString(), false, QStringLiteral("Sound"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QPushButton button(c.text);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&button); // before it is checkable
        ASSERT_NE(iface, nullptr);
        button.setCheckable(true);
        button.setAccessibleName(c.accessibleName);
        button.setEnabled(c.enabled);
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
        EXPECT_EQ(iface->role(), QAccessible::CheckBox);
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
        QAccessibleActionInterface *actions = iface->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()), c.enabled);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        if (c.clicks > 0) {
            // The click is delivered after doAction returns, so the count is still 0 at first and
            // has to be waited for.
            ASSERT_TRUE(apptest::waitUntil([&] { return clicks == c.clicks; }, 5000));
        } else {
            // A pending animated click holds the button down from the start, so a button that is
            // up proves none is coming without waiting for it.
            EXPECT_FALSE(button.isDown()) << "a click is on its way";
            EXPECT_EQ(clicks, 0);
        }
        EXPECT_EQ(button.isChecked(), c.clicks == 1);
        EXPECT_EQ(bool(iface->state().checked), c.clicks == 1);
    }

    QPushButton withMenu(QStringLiteral("More"));
    QMenu menu;
    withMenu.setCheckable(true);
    withMenu.setMenu(&menu);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&withMenu);
    // The button is checkable as well, so this shows that the menu decides the role and the action
    // first.
    EXPECT_EQ(iface->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(iface->actionInterface()->actionNames().value(0), QAccessibleActionInterface::showMenuAction());
}

TEST(SharedWidgets, ColourTexts)
{
    EXPECT_EQ(UIColorExt::colorWithHexString(QStringLiteral("#35ce00")), QColor(0x35, 0xce, 0x00, 255));
    // With eight digits the first pair is alpha: 80 gives 128 and 35ce00 is the colour.
    // Surrounding white space and the 0x prefix are accepted.
    EXPECT_EQ(UIColorExt::colorWithHexString(QStringLiteral(" 0x8035ce00 \n")), QColor(0x35, 0xce, 0x00, 128));
    // Text that cannot be read gives a fully transparent colour. Three digits count as unreadable
    // and are not widened to six.
    EXPECT_EQ(UIColorExt::colorWithHexString(QStringLiteral("#fff")).alpha(), 0);
    EXPECT_EQ(UIColorExt::colorWithHexString(QStringLiteral("#35ce0")).alpha(), 0);
    EXPECT_EQ(UIColorExt::colorWithHexString(QStringLiteral("#zzzzzz")).alpha(), 0);
    const QImage image = UIImageExt::imageWithColor(QColor(Qt::red), QSize(4, 3));
    EXPECT_EQ(image.size(), QSize(4, 3));
    // Pixel (3, 2) is the last one of a 4 x 3 image, so the fill reaches the far corner.
    EXPECT_EQ(image.pixelColor(3, 2), QColor(Qt::red));
}

TEST(SharedWidgets, NearestAncestorOfAClass)
{
    UISelectedTableViewCell cell;
    auto *inner = new QWidget(&cell);
    auto *button = new QPushButton(inner);
    // The search climbs from button through inner to cell, and a cell of a derived class matches
    // the base class asked for.
    EXPECT_EQ(UIViewExt::superviewWithSuperviewClass<TOBRTableViewCell>(button), &cell);
    EXPECT_EQ(UIViewExt::superviewWithSuperviewClass<PLBaseSwitch>(button), nullptr);
    EXPECT_EQ(UIViewExt::superviewWithSuperviewClass<TOBRTableViewCell>(&cell), nullptr) << "itself not included";
    EXPECT_FALSE(cell.showButton()->isVisible());
}

TEST(SharedWidgets, PullToRefreshTexts)
{
    const TOBRTableViewRefresh::Prompt prompt = TOBRTableViewRefresh::initPrompt();
    // The prompts are compared whole, so a change of wording has to be made here too.
    EXPECT_EQ(prompt.headerPull, QStringLiteral("下拉可以刷新"));
    EXPECT_EQ(prompt.headerRelease, QStringLiteral("松开立即刷新"));
    EXPECT_EQ(prompt.headerRefreshing, QStringLiteral("正在刷新..."));
    EXPECT_EQ(prompt.footerPull, QStringLiteral("上拉可以加载更多数据"));
    EXPECT_EQ(prompt.footerRelease, QStringLiteral("松开立即加载更多数据"));
    EXPECT_EQ(prompt.footerRefreshing, QStringLiteral("正在加载数据..."));
}

} // namespace
