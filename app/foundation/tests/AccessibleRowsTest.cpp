// Lists whose rows are widgets, as a screen reader sees them: each row a list item of the list, named
// by its whole text (its own name, else its item's text, else its labels), pressed as the screen
// says, with its buttons as its children; a row without a press offers none.
#include "foundation/widgets/PLAccessibleRows.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

TEST(AccessibleRows, EachRowIsANamedListItemWithItsPressAndItsButtons)
{
    QListWidget list;
    // Asked for before it is marked, as a listening screen reader makes Qt do while the list is built.
    ASSERT_NE(QAccessible::queryAccessibleInterface(&list), nullptr);
    PLAccessibleRows::exposeRows(&list);
    int pressed = -1;

    // The row's own name: its whole text, which its label shows cut.
    auto *event = new QWidget;
    ASSERT_NE(QAccessible::queryAccessibleInterface(event), nullptr);
    PLAccessibleRows::setRowPress(event, [&pressed] { pressed = 0; });
    event->setAccessibleName(QStringLiteral("2026/12/16 01:00:00 Motion From Demo recorder Camera 01"));
    auto *eventLayout = new QHBoxLayout(event);
    eventLayout->addWidget(new QLabel(QStringLiteral("From Demo recorder Cam..."), event));
    eventLayout->addWidget(new QPushButton(QStringLiteral("Playback"), event));
    // Drawn by the list under a widget that shows only a tick: read as its item's text.
    auto *choice = new QWidget;
    PLAccessibleRows::setRowPress(choice, [&pressed] { pressed = 1; });
    // Only labels, and no press.
    auto *plain = new QWidget;
    PLAccessibleRows::setRowPress(plain, {});
    auto *plainLayout = new QHBoxLayout(plain);
    plainLayout->addWidget(new QLabel(QStringLiteral("Camera 02"), plain));
    auto *hidden = new QLabel(QStringLiteral("not shown"), plain);
    hidden->hide();
    plainLayout->addWidget(new QLabel(QStringLiteral("offline"), plain));

    const std::pair<QWidget *, QString> rows[] = {{event, QString()}, {choice, QStringLiteral("English")}, {plain, {}}};
    for (const auto &[widget, text] : rows) {
        auto *item = new QListWidgetItem(text, &list);
        list.setItemWidget(item, widget);
    }
    list.resize(300, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    QAccessibleInterface *accessibleList = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(accessibleList, nullptr);
    EXPECT_EQ(accessibleList->role(), QAccessible::List);
    ASSERT_EQ(accessibleList->childCount(), 3);

    struct Case {
        const char *row;
        QString name;
        bool press;
        int pressedAfter;
    };
    const Case cases[] = {
        {"event", QStringLiteral("2026/12/16 01:00:00 Motion From Demo recorder Camera 01"), true, 0},
        {"choice", QStringLiteral("English"), true, 1},
        {"plain", QStringLiteral("Camera 02 offline"), false, -1},
    };
    for (int i = 0; i < 3; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.row);
        QAccessibleInterface *row = accessibleList->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), c.name);
        EXPECT_EQ(row->parent(), accessibleList);
        EXPECT_EQ(accessibleList->indexOfChild(row), i);
        EXPECT_FALSE(row->state().invisible);
        const QRect box = row->rect();
        EXPECT_EQ(accessibleList->childAt(box.center().x(), box.center().y()), row);
        QAccessibleActionInterface *actions = row->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames().contains(QAccessibleActionInterface::pressAction()), c.press);
        pressed = -1;
        actions->doAction(QAccessibleActionInterface::pressAction());
        if (c.press) {
            EXPECT_EQ(pressed, -1) << "the press runs after the call returns";
            EXPECT_TRUE(QTest::qWaitFor([&] { return pressed == c.pressedAfter; }));
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(pressed, -1);
        }
    }

    // The row's buttons are its children, pressed as buttons are.
    QAccessibleInterface *eventRow = accessibleList->child(0);
    QAccessibleInterface *playback = nullptr;
    for (int i = 0; i < eventRow->childCount(); ++i) {
        if (eventRow->child(i)->text(QAccessible::Name) == QLatin1String("Playback")) {
            playback = eventRow->child(i);
        }
    }
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->role(), QAccessible::PushButton);
    EXPECT_EQ(playback->parent(), eventRow);

    // Rows replaced: the list counts the new ones.
    list.clear();
    EXPECT_EQ(accessibleList->childCount(), 0);
}

} // namespace
