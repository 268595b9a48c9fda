// The accessible form of buttons: a screen reader's press or toggle reaches the button's `clicked`
// handlers as the pointer's click does, including a handler that owns the checked state, and
// whether a button is checkable is read when asked, not when its form was made.
#include "foundation/widgets/PLAccessibleButtons.h"
#include "foundation/widgets/PLBaseSwitch.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

class AccessibleButtons : public ::testing::Test {
protected:
    void SetUp() override { PLAccessibleButtons::install(); }
};

TEST_F(AccessibleButtons, PressAndToggleAreClicksThatHandlersHear)
{
    QPushButton save(QStringLiteral("&Save"));
    QPushButton record(QStringLiteral("Record"));
    // Made checkable after its accessible form exists, as a widget set up after creation is.
    ASSERT_NE(QAccessible::queryAccessibleInterface(&record), nullptr);
    record.setCheckable(true);
    QCheckBox box(QStringLiteral("Channel 1"));
    // An on/off switch shows no text: named by what it switches.
    PLBaseSwitch alarm;
    alarm.setCheckable(true);
    alarm.setAccessibleName(QStringLiteral("Cloud recorder"));
    // A tool-bar button whose handler owns the state: a click never toggles it by itself.
    QPushButton owned(QStringLiteral("Snapshot"));
    owned.setCheckable(true);
    QObject::connect(&owned, &QPushButton::clicked, &owned, [&owned] { owned.setChecked(!owned.isChecked()); });
    struct Case {
        QAbstractButton *button;
        const char *name;
        QAccessible::Role role;
        QString action;
        bool checkedAfter;
    };
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    for (const Case &c : {Case{&save, "Save", QAccessible::PushButton, press, false},
                          Case{&record, "Record", QAccessible::CheckBox, toggle, true},
                          Case{&box, "Channel 1", QAccessible::CheckBox, toggle, true},
                          Case{&alarm, "Cloud recorder", QAccessible::CheckBox, toggle, true},
                          Case{&owned, "Snapshot", QAccessible::CheckBox, toggle, false}}) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        QObject::connect(c.button, &QAbstractButton::clicked, c.button, [&clicks] { ++clicks; });
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(c.button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), c.role);
        EXPECT_EQ(accessible->text(QAccessible::Name), QLatin1String(c.name));
        QAccessibleActionInterface *actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_FALSE(actions->actionNames().isEmpty());
        EXPECT_EQ(actions->actionNames().first(), c.action);
        actions->doAction(c.action);
        EXPECT_TRUE(QTest::qWaitFor([&clicks] { return clicks == 1; }));
        EXPECT_EQ(c.button->isChecked(), c.checkedAfter);
        EXPECT_EQ(accessible->state().checked, c.checkedAfter);
        QCoreApplication::processEvents();
        EXPECT_EQ(clicks, 1);
    }
}

TEST_F(AccessibleButtons, AMenuButtonOpensItsMenuAndOtherKindsAreLeftToQt)
{
    QPushButton withMenu(QStringLiteral("Way"));
    QMenu menu;
    menu.addAction(QStringLiteral("P2P"));
    withMenu.setMenu(&menu);
    QAccessibleInterface *menuButton = QAccessible::queryAccessibleInterface(&withMenu);
    ASSERT_NE(menuButton, nullptr);
    EXPECT_EQ(menuButton->role(), QAccessible::ButtonMenu);
    EXPECT_TRUE(menuButton->state().hasPopup);
    EXPECT_EQ(menuButton->actionInterface()->actionNames().first(), QAccessibleActionInterface::showMenuAction());

    // A tool button with a menu is left to Qt's own form (one without is a press like the others).
    QToolButton tool;
    tool.setMenu(&menu);
    EXPECT_EQ(PLAccessibleButtons::create(&tool), nullptr);
}

} // namespace
