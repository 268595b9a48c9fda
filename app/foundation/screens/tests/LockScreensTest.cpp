// The pattern view's geometry and hit rules under synthetic mouse drags and a screen reader's presses,
// and the lock screens: setting and checking gesture and digit passwords, bad input, the protection
// choice and its way back.
#include "ScreenTestSupport.h"

#include "foundation/PLSettings.h"
#include "foundation/screens/PLLockScreens.h"
#include "foundation/screens/PLOptionViewController.h"

#include "foundation/PLLocalization.h"
#include "foundation/PLStringUtil.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "shell/PLMainWindow.h"
#include "shell/PLRootViewController.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using screentest::drawPattern;
using screentest::ScreenTest;

// Keeps finished patterns in order and counts the refused ones. The reported length must equal the
// text's length, as each point adds one digit.
struct Recorder : GesturePwdViewDelegate {
    QStringList selected;
    int errors = 0;
    void onGesturePwdViewSelected(GesturePwdView *, const QString &password, int length) override
    {
        EXPECT_EQ(length, password.size());
        selected << password;
    }
    void onGesturePwdViewErrorSelect(GesturePwdView *) override { ++errors; }
};

// Takes the answers of both kinds of check into one list, so the same object can fill both
// delegate places and the order of the answers stays visible.
struct CheckAnswers : PLTextPWDCheckDelegate, PLGeustruePWDCheckDelegate {
    std::vector<bool> answers;
    void onTextPWDCheckResult(bool result, QWidget *) override { answers.push_back(result); }
    void onGeustruePWDCheckResult(bool result, QWidget *) override { answers.push_back(result); }
};

TEST(GesturePwdViewGeometry, DefaultGridAndThePreview)
{
    GesturePwdView view;
    EXPECT_EQ(view.getViewWidth(), 230);
    EXPECT_EQ(view.getViewHeight(), 230);
    EXPECT_EQ(view.size(), QSize(230, 230));
    // Centres are 89 apart and the first lies 26 from the edge: 26, 115, 204, and 204 + 26 gives
    // the full 230. A touch area reaches 26 to each side of its centre, so that of point 5 starts
    // at 115 - 26 = 89 and is 52 wide.
    EXPECT_EQ(view.getPointByNumber(1), QPointF(26, 26));
    EXPECT_EQ(view.getPointByNumber(5), QPointF(115, 115));
    EXPECT_EQ(view.getPointByNumber(9), QPointF(204, 204));
    EXPECT_EQ(view.touchRect(5), QRectF(89, 89, 52, 52));
    // Numbers outside 1 to 9 give a null point instead of reading past the grid.
    EXPECT_EQ(view.getPointByNumber(0), QPointF());
    EXPECT_EQ(view.getPointByNumber(10), QPointF());

    // The preview: sizes cut to whole points, the pattern shown without a result, no touches.
    GesturePwdView preview;
    // Moved before the options are set, since these change the view's size and must leave its
    // position alone.
    preview.move(7, 9);
    preview.setOptions(PLModifyGesturePasswordViewController::previewOptions(QStringLiteral("1478")));
    EXPECT_EQ(preview.size(), QSize(38, 38));
    EXPECT_EQ(preview.pos(), QPoint(7, 9));
    EXPECT_TRUE(preview.isSelected(1) && preview.isSelected(4) && preview.isSelected(7) && preview.isSelected(8));
    EXPECT_FALSE(preview.isSelected(2));
    // One line point for each number in the pattern, while the result stays empty: a pattern given
    // for display does not count as one drawn.
    EXPECT_EQ(preview.linePoints().size(), 4);
    EXPECT_TRUE(preview.passwordResult().isEmpty());
    EXPECT_FALSE(preview.viewCanTouched());
}

TEST(GesturePwdViewTouches, PathsSelectTheAreasTheyEnter)
{
    // Each path is a function of the view, so its coordinates come from the view's own geometry
    // and not from fixed numbers.
    struct Row {
        const char *name;
        std::function<std::vector<QPointF>(const GesturePwdView &)> path;
        const char *result;
    } rows[] = {
        {"through 2 on the way from 1 to 3",
         [](const GesturePwdView &v) {
             std::vector<QPointF> path;
             // Steps of 4 run from 26 to 202. The area of point 2 spans 89 to 141 and that of
             // point 3 begins at 178, so samples land in both.
             for (double x = v.getPointByNumber(1).x(); x <= v.getPointByNumber(3).x(); x += 4) {
                 path.emplace_back(x, v.getPointByNumber(1).y());
             }
             return path;
         },
         "123"},
        {"a fast move from 1 to 3 skips 2",
         [](const GesturePwdView &v) {
             // Only the positions given are tested against the areas. Neither 26 nor 204 lies in
             // the area of point 2, and the stretch between them is not filled in.
             return std::vector<QPointF>{v.getPointByNumber(1), v.getPointByNumber(3)};
         },
         "13"},
        {"a revisit adds nothing",
         [](const GesturePwdView &v) {
             return std::vector<QPointF>{v.getPointByNumber(1), v.getPointByNumber(2), v.getPointByNumber(1),
                                         v.getPointByNumber(4), v.getPointByNumber(2)};
         },
         "124"},
        {"a start between the points",
         [](const GesturePwdView &v) {
             // The area of point 1 ends at 52 and that of point 5 begins at 89, so 70 hits
             // neither. The drag goes on all the same and collects points once it enters an area.
             return std::vector<QPointF>{QPointF(70, 70), v.getPointByNumber(5), v.getPointByNumber(9)};
         },
         "59"},
        {"the edge of an area counts",
         [](const GesturePwdView &v) {
             // An area reaches 26 from its centre, so an offset of 25.5 is still just inside.
             return std::vector<QPointF>{v.getPointByNumber(7) + QPointF(25.5, 0), v.getPointByNumber(3)};
         },
         "73"},
    };
    for (const Row &row : rows) {
        GesturePwdView view;
        // The default minimum is four points, which would refuse these paths of two and three.
        view.setOptions({{QLatin1String(kPwdOptionMinPasswordLength), 1}});
        Recorder recorder;
        view.setDelegate(&recorder);
        screentest::drag(&view, row.path(view));
        // Comparing the whole list also shows that each drag reports exactly once.
        EXPECT_EQ(recorder.selected, QStringList{QString::fromLatin1(row.result)}) << row.name;
        EXPECT_EQ(view.passwordResult(), QString::fromLatin1(row.result)) << row.name;
    }
}

TEST(GesturePwdViewTouches, ShortPatternsResetAndFinishedOnesFreezeUntilReset)
{
    GesturePwdView view;
    Recorder recorder;
    view.setDelegate(&recorder);
    drawPattern(&view, QStringLiteral("123"));
    // Three points are one too few: the delegate hears of an error, gets no pattern, and the view
    // clears itself so the next drag can start at once.
    EXPECT_EQ(recorder.errors, 1);
    EXPECT_TRUE(recorder.selected.isEmpty());
    EXPECT_TRUE(view.passwordResult().isEmpty());
    EXPECT_TRUE(view.linePoints().isEmpty());

    drawPattern(&view, QStringLiteral("1235"));
    EXPECT_EQ(recorder.selected, QStringList{QStringLiteral("1235")});
    EXPECT_FALSE(view.viewCanTouched());
    drawPattern(&view, QStringLiteral("9876"));
    EXPECT_EQ(recorder.selected.size(), 1) << "a frozen view takes no touches";
    EXPECT_EQ(view.passwordResult(), QStringLiteral("1235"));

    // Only the reset makes the view take touches again after a finished pattern; the drag before
    // it was ignored.
    view.resetView();
    EXPECT_TRUE(view.passwordResult().isEmpty());
    drawPattern(&view, QStringLiteral("9876"));
    EXPECT_EQ(recorder.selected.last(), QStringLiteral("9876"));
}

// A screen reader draws the pattern through the view's buttons: the nine points, named in words and
// read as selected once in the pattern, pressed in order, then "Finish pattern"; a point already in
// the pattern and a view that takes no touches (the preview) offer no press.
TEST(GesturePwdViewReader, PointsPressedInOrderThenFinishDrawThePattern)
{
    GesturePwdView view;
    Recorder recorder;
    view.setDelegate(&recorder);
    view.show();
    // The buttons' rectangles are compared in global coordinates below, so the window has to be on
    // the screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAccessibleInterface *pattern = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->text(QAccessible::Name), PLLocalizedString("解锁图案"));
    ASSERT_EQ(pattern->childCount(), 10);
    const QString press = QAccessibleActionInterface::pressAction();
    auto button = [&](int index) { return pattern->child(index); };
    // Children count from 0 and points from 1, so child 0 is point 1. The tenth child, at index 9,
    // is the finish button.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(button(i)->role(), QAccessible::PushButton);
        EXPECT_EQ(button(i)->text(QAccessible::Name), PLLocalizedString("点 %1").arg(i + 1));
        // Looking a child up by index and asking for its index must agree, as a screen reader goes
        // both ways.
        EXPECT_EQ(pattern->indexOfChild(button(i)), i);
        EXPECT_TRUE(button(i)->rect().contains(view.mapToGlobal(view.getPointByNumber(i + 1).toPoint())));
    }
    QAccessibleInterface *finish = button(9);
    EXPECT_EQ(finish->text(QAccessible::Name), PLLocalizedString("完成图案"));
    EXPECT_TRUE(finish->actionInterface()->actionNames().isEmpty()) << "nothing to finish yet";

    for (int number : {1, 2, 3, 6}) {
        button(number - 1)->actionInterface()->doAction(press);
        // Waits for the effect rather than checking at once, so a press that is carried out later
        // from the event loop passes too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.isSelected(number); })) << number;
        EXPECT_TRUE(button(number - 1)->state().selected);
        EXPECT_TRUE(button(number - 1)->actionInterface()->actionNames().isEmpty()) << "already in the pattern";
    }
    EXPECT_TRUE(recorder.selected.isEmpty()) << "the pattern ends with its finish, not before";
    finish->actionInterface()->doAction(press);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.selected.isEmpty(); }));
    EXPECT_EQ(recorder.selected, QStringList{QStringLiteral("1236")});

    GesturePwdView preview;
    preview.setOptions(PLModifyGesturePasswordViewController::previewOptions(QStringLiteral("1478")));
    QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(&preview);
    ASSERT_EQ(shown->childCount(), 10);
    // Child 1 is point 2, which is not part of 1478. Its missing press therefore comes from the
    // view taking no touches and not from the point being selected already.
    EXPECT_TRUE(shown->child(1)->actionInterface()->actionNames().isEmpty());
    EXPECT_TRUE(shown->child(1)->state().disabled);
}

TEST(GesturePwdViewDrawing, RingsAndDiscsInTheirColours)
{
    GesturePwdView view;
    // A wide ring, so its middle is clear of the smoothed edges.
    view.setOptions(
        {{QLatin1String(kPwdOptionMinPasswordLength), 1}, {QLatin1String(kPwdOptionOutCircleBorderWidth), 4}});
    // Selects point 1 and leaves point 2 alone, so one picture holds both states. The minimum
    // length of 1 set above keeps this pattern from being refused and cleared.
    drawPattern(&view, QStringLiteral("1"));
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // Draws into the image without the view being shown, so the colours do not depend on a window
    // or on what lies behind it.
    view.render(&image);
    const QPoint one = view.getPointByNumber(1).toPoint();
    const QPoint two = view.getPointByNumber(2).toPoint();
    EXPECT_EQ(image.pixelColor(one), view.inCircleColor()) << "the selected point's inner disc";
    // 15 to the side is beyond the inner disc but still within the outer circle; 27 from the
    // centre, used below, falls on the ring.
    EXPECT_EQ(image.pixelColor(one + QPoint(15, 0)), view.outCircleColor());
    EXPECT_EQ(image.pixelColor(two), view.outCircleColor()) << "no inner disc on an unselected point";
    EXPECT_EQ(image.pixelColor(two + QPoint(0, 27)), view.outCircleBorderColorNormal()) << "the ring";
    EXPECT_EQ(image.pixelColor(one + QPoint(0, 27)), view.outCircleBorderColorHighted()) << "the selected ring";
}

class LockScreens : public ScreenTest {
protected:
    // The options screen with the protection choice on top of it.
    PLPasswordProtectionViewController *openProtection()
    {
        // Leads straight to the choice only while no password is set. With one set, the same click
        // opens the password check first and the lookup below would not find the choice.
        show(new PLOptionViewController);
        top<PLOptionViewController>()->onPasswordProtectionClick();
        return top<PLPasswordProtectionViewController>();
    }
    static QString secret()
    {
        // A missing value becomes empty text, so callers can test its prefix or emptiness without
        // handling the optional.
        return SecretStore::standard()
            .readSecret(QLatin1String(PLSettings::kLockCheckValue.storageKey))
            .value_or(QString());
    }
};

TEST_F(LockScreens, SetAGesturePasswordWithItsRefusalsAndCheckIt)
{
    PLPasswordProtectionViewController *protection = openProtection();
    ASSERT_TRUE(protection);
    protection->gestureButton()->click();
    auto *set = top<PLModifyGesturePasswordViewController>();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->navigationTitleLabel()->text(), PLLocalizedString("手势密码"));

    // Three points: refused, nothing set.
    drawPattern(set->maxPWDView(), QStringLiteral("123"));
    EXPECT_TRUE(toasted("至少连接4个点，请重新绘制！"));
    // isFirst tells whether the next drawing is taken as a new pattern or as the confirmation of
    // one.
    EXPECT_TRUE(set->isFirst());
    // A four-point first pattern and a three-point confirmation start over.
    drawPattern(set->maxPWDView(), QStringLiteral("1236"));
    EXPECT_FALSE(set->isFirst());
    EXPECT_EQ(set->titleLabel()->text(), QStringLiteral("再次绘制解锁图案"));
    // After the first drawing the small view shows the pattern to repeat; starting over clears it
    // again.
    EXPECT_TRUE(set->minPWDView()->isSelected(6));
    drawPattern(set->maxPWDView(), QStringLiteral("123"));
    EXPECT_TRUE(set->isFirst());
    EXPECT_FALSE(set->minPWDView()->isSelected(1));
    // A differing confirmation starts over too.
    drawPattern(set->maxPWDView(), QStringLiteral("1236"));
    drawPattern(set->maxPWDView(), QStringLiteral("1478"));
    EXPECT_TRUE(toasted("两次绘制图案不一致，请重新绘制！"));
    EXPECT_TRUE(set->isFirst());
    EXPECT_EQ(set->titleLabel()->text(), QStringLiteral("请绘制解锁图案"));
    // None of the refused rounds may touch the stored protection: it changes only when two equal
    // drawings have come one after the other.
    EXPECT_EQ(PLLockPassword::standard().passwordType(), 9000);

    drawPattern(set->maxPWDView(), QStringLiteral("1236"));
    drawPattern(set->maxPWDView(), QStringLiteral("1236"));
    EXPECT_TRUE(toasted("手势密码设置成功！"));
    EXPECT_EQ(PLLockPassword::standard().passwordType(), 9002);
    ASSERT_TRUE(top<PLOptionViewController>()) << "back to the options screen";
    // The choice and the password screen have both left the stack, so the pointers to them are not
    // used from here on.
    EXPECT_EQ(navigation->count(), 1);
    EXPECT_TRUE(secret().startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey(QLatin1String(PLSettings::kLockLegacyDigest.storageKey)));

    // The check: the reversed pattern is refused, the check stays; the pattern opens.
    PLGeustruePWDCheckViewController check;
    CheckAnswers answers;
    // The arguments go in before the set-up runs, which has to be started by hand because this
    // screen is never shown.
    check.takeArguments(PLPasswordCheckArguments{false, &answers, &answers});
    check.loadViewIfNeeded();
    EXPECT_TRUE(check.backButton()->isHidden());
    // The same four points in the opposite order: the order counts, not just the set of points.
    drawPattern(check.maxPWDView(), QStringLiteral("6321"));
    EXPECT_TRUE(toasted("密码不正确，请重新绘制！"));
    // Below the minimum length, so the pattern view refuses it itself and no answer reaches the
    // delegates.
    drawPattern(check.maxPWDView(), QStringLiteral("12"));
    drawPattern(check.maxPWDView(), QStringLiteral("1236"));
    EXPECT_EQ(answers.answers, (std::vector<bool>{false, true})) << "a short pattern is not reported";
}

TEST_F(LockScreens, SetADigitPasswordRefusesBadEntries)
{
    PLPasswordProtectionViewController *protection = openProtection();
    ASSERT_TRUE(protection);
    protection->textButton()->click();
    auto *set = top<PLModifyTextPasswordViewController>();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->navigationTitleLabel()->text(), PLLocalizedString("数字密码"));
    PLBaseTextField *first = set->pwd1TextField();
    PLBaseTextField *second = set->pwd2TextField();

    // Typing stops at six digits and takes digits only.
    first->setFocus();
    QTest::keyClicks(first, QStringLiteral("12a34567"));
    // The letter is dropped, 1 to 6 fill the field, and the 7 no longer fits.
    EXPECT_EQ(first->text(), QStringLiteral("123456"));
    first->clear();

    // An empty or overlong new password clears the first field only and keeps the second. Two
    // entries that differ clear both, since either may be the mistyped one.
    struct Row {
        const char *first;
        const char *second;
        const char *toast;
        bool firstCleared;
        bool secondCleared;
    } rows[] = {
        {"", "1", "新密码不能为空，请重新输入！", true, false},
        {"1234567", "1234567", "新密码长度错误，请重新输入！", true, false},
        {"1234", "4321", "密码输入不一致，请重新输入！", true, true},
    };
    for (const Row &row : rows) {
        first->clear();
        second->clear();
        first->setCursorPosition(0);
        // Inserted text does not arrive as key presses, so seven digits get into the field
        // although typing stops at six. The length check behind the OK button has to catch them.
        first->insert(QString::fromLatin1(row.first)); // a paste
        second->insert(QString::fromLatin1(row.second));
        set->okButton()->click();
        EXPECT_TRUE(toasted(row.toast)) << row.toast;
        EXPECT_EQ(first->text().isEmpty(), row.firstCleared) << row.toast;
        EXPECT_EQ(second->text().isEmpty(), row.secondCleared) << row.toast;
        EXPECT_EQ(PLLockPassword::standard().passwordType(), 9000) << row.toast;
    }

    // One digit typed twice, Enter moving on and confirming.
    first->clear();
    second->clear();
    first->setFocus();
    // A single digit is enough: the shortest allowed password is one character long, unlike a
    // pattern with its four points.
    QTest::keyClicks(first, QStringLiteral("7"));
    QTest::keyClick(first, Qt::Key_Return);
    QTest::keyClicks(second, QStringLiteral("7"));
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_TRUE(toasted("数字密码设置成功！"));
    EXPECT_EQ(PLLockPassword::standard().passwordType(), 9001);
    EXPECT_TRUE(top<PLOptionViewController>());

    PLTextPWDCheckViewController check;
    CheckAnswers answers;
    check.takeArguments(PLPasswordCheckArguments{false, &answers, &answers});
    check.loadViewIfNeeded();
    struct Answer {
        const char *text;
        const char *toast;
    } attempts[] = {{"", "密码不能为空，请重新输入！"},
                    {"7777777", "密码长度错误，请重新输入！"},
                    {"8", "密码不正确，请重新输入！"}};
    for (const Answer &attempt : attempts) {
        // Each refusal empties the field, which the loop checks, so the next insert yields exactly
        // the text of its own row.
        check.pwdTextField()->insert(QString::fromLatin1(attempt.text));
        check.okButton()->click();
        EXPECT_TRUE(toasted(attempt.toast)) << attempt.toast;
        EXPECT_TRUE(check.pwdTextField()->text().isEmpty());
    }
    check.pwdTextField()->insert(QStringLiteral("7"));
    QTest::keyClick(check.pwdTextField(), Qt::Key_Return);
    // Of the four entries only 8 and 7 reach the delegates, one as wrong and one as right.
    EXPECT_EQ(answers.answers, (std::vector<bool>{false, true})) << "empty and long entries are not reported";
}

TEST_F(LockScreens, AnOldDigestOpensOnceAndIsReplaced)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Sets up an old lock by hand: the digit type and the MD5 of the password, with no salted
    // value.
    defaults.saveInteger(9001, QLatin1String(PLSettings::kLockType.storageKey));
    defaults.saveObject(Coding::md5String32(QStringLiteral("2468")),
                        QLatin1String(PLSettings::kLockLegacyDigest.storageKey));
    // Every round uses a new check screen. The wrong 1357 leaves the digest in place, the first
    // 2468 is matched against it and replaces it, and the second 2468 can only be answered by the
    // salted value.
    for (const char *answer : {"1357", "2468", "2468"}) {
        PLTextPWDCheckViewController check;
        CheckAnswers answers;
        check.takeArguments(PLPasswordCheckArguments{false, &answers, &answers});
        check.loadViewIfNeeded();
        check.pwdTextField()->insert(QString::fromLatin1(answer));
        check.okButton()->click();
        // Fatal, because the next line reads element 0 and an empty list would be read out of
        // bounds.
        ASSERT_EQ(answers.answers.size(), 1U);
        EXPECT_EQ(answers.answers[0], QLatin1String(answer) == QLatin1String("2468")) << answer;
    }
    EXPECT_FALSE(defaults.hasKey(QLatin1String(PLSettings::kLockLegacyDigest.storageKey)));
    EXPECT_TRUE(secret().startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_EQ(PLLockPassword::standard().passwordType(), 9001);
}

TEST_F(LockScreens, OptionsAskTheCheckWithABackButtonBeforeTheChoice)
{
    ASSERT_TRUE(PLLockPassword::standard().setPassword(9001, QStringLiteral("55")));
    show(new PLOptionViewController);
    auto *options = top<PLOptionViewController>();
    EXPECT_EQ(options->passwordLabel()->text(), QStringLiteral("状态：数字密码保护中"));
    options->onPasswordProtectionClick();
    // With a password set, the options screen puts the check in front of the choice, so the
    // protection cannot be changed without the current password.
    auto *check = top<PLTextPWDCheckViewController>();
    ASSERT_TRUE(check);
    // Here the user asked for the check and may go back to the options. The check that locks the
    // window hides this button.
    EXPECT_FALSE(check->backButton()->isHidden());
    check->pwdTextField()->insert(QStringLiteral("56"));
    check->okButton()->click();
    EXPECT_EQ(top<PLTextPWDCheckViewController>(), check) << "a wrong answer leaves the check";
    check->backButton()->click();
    EXPECT_EQ(top<PLOptionViewController>(), options);

    options->onPasswordProtectionClick();
    // Looked up again, because going back took the earlier check off the stack and the second
    // click opens another one.
    check = top<PLTextPWDCheckViewController>();
    ASSERT_TRUE(check);
    check->pwdTextField()->insert(QStringLiteral("55"));
    check->okButton()->click();
    auto *protection = top<PLPasswordProtectionViewController>();
    ASSERT_TRUE(protection);
    // Its back button skips the check below it.
    protection->onNavigationBackButtonClick();
    // One step back lands on the options, not on the check that was already answered.
    EXPECT_EQ(top<PLOptionViewController>(), options);
    EXPECT_EQ(PLLockPassword::standard().passwordType(), 9001);

    // "None" removes the protection and both values.
    options->onPasswordProtectionClick();
    // The top screen is looked up anew for each step, as every click may have changed the stack.
    top<PLTextPWDCheckViewController>()->pwdTextField()->insert(QStringLiteral("55"));
    top<PLTextPWDCheckViewController>()->okButton()->click();
    top<PLPasswordProtectionViewController>()->noneButton()->click();
    EXPECT_EQ(top<PLOptionViewController>(), options);
    EXPECT_EQ(PLLockPassword::standard().passwordType(), 9000);
    EXPECT_TRUE(secret().isEmpty());
    // Called directly so that the status text is refreshed at this point, whatever moment the
    // navigation itself picks for the call.
    options->viewWillAppear();
    EXPECT_EQ(options->passwordLabel()->text(), QStringLiteral("状态：无密码保护"));
}

TEST_F(LockScreens, TheRootContainersLockLayerAsksTheseChecksAndNoneAsksNothing)
{
    ASSERT_TRUE(PLLockPassword::standard().setPassword(9002, QStringLiteral("14789")));
    {
        // The block ends this window before the protection is removed, so the second window below
        // starts up with no password stored.
        PLMainWindow window;
        window.show();
        PLRootViewController *root = window.rootViewController();
        // The lock is in place as soon as the window is shown, with no action by the user.
        ASSERT_TRUE(root->isLocked());
        auto *check = qobject_cast<PLGeustruePWDCheckViewController *>(root->lockScreen());
        ASSERT_TRUE(check);
        // There is nothing to go back to at this point: the right pattern is the way past this
        // layer.
        EXPECT_TRUE(check->backButton()->isHidden());
        drawPattern(check->maxPWDView(), QStringLiteral("98741"));
        EXPECT_TRUE(root->isLocked());
        drawPattern(check->maxPWDView(), QStringLiteral("14789"));
        EXPECT_FALSE(root->isLocked());
        // Unlocking takes effect at once, but the layer may leave later, so its count is waited
        // for instead of read straight away.
        EXPECT_TRUE(apptest::waitUntil([root] { return root->lockLayerCount() == 0; }, screentest::kWaitMs));
    }
    PLLockPassword::standard().removePassword();
    PLMainWindow window;
    window.show();
    // With no password stored, the new window opens unlocked and asks nothing.
    EXPECT_FALSE(window.rootViewController()->isLocked());
}

} // namespace
