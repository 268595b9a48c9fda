// A popup menu opened by a control appears at that control (under it, or above it at the screen's
// foot), not over the middle of its screen; without a control it stays over its owner's middle.
#include "foundation/widgets/PLPopupMenus.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

TEST(PopupMenus, AMenuOpensAtTheControlThatAskedForIt)
{
    QWidget screen;
    const QRect room = screen.screen()->availableGeometry();
    screen.setGeometry(room.left() + 20, room.top() + 20, 390, std::min(700, room.height() - 40));
    auto *top = new QPushButton(QStringLiteral("Share"), &screen);
    top->setGeometry(300, 10, 80, 30);
    auto *foot = new QPushButton(QStringLiteral("Stream"), &screen);
    foot->setGeometry(10, screen.height() - 40, 80, 30);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // The screen's foot at the available area's foot: no room below the foot button.
    screen.move(screen.x(), room.bottom() + 1 - screen.frameGeometry().height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.geometry().bottom() >= room.bottom() - 60; }));

    struct Case {
        const char *name;
        QPushButton *control;
    };
    for (const Case &c : {Case{"under the top button", top}, Case{"above the foot button", foot},
                          Case{"no control: the owner's middle", nullptr}}) {
        SCOPED_TRACE(c.name);
        QMenu menu(&screen);
        for (const char *entry : {"Mail", "Message", "Cancel"}) {
            menu.addAction(QString::fromLatin1(entry));
        }
        PLPopupMenus::popUpAt(&menu, c.control, &screen);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        const QRect shown = menu.geometry();
        if (!c.control) {
            EXPECT_TRUE(shown.contains(screen.mapToGlobal(screen.rect().center()))) << "not over the middle";
        } else {
            const QRect button(c.control->mapToGlobal(QPoint(0, 0)), c.control->size());
            EXPECT_EQ(shown.left(), button.left());
            EXPECT_TRUE(shown.top() == button.bottom() + 1 || shown.bottom() + 1 == button.top())
                << "menu " << shown.top() << ".." << shown.bottom() << ", button " << button.top() << ".."
                << button.bottom();
            EXPECT_TRUE(room.contains(shown)) << "the menu leaves the screen";
        }
        menu.close();
    }
}

} // namespace
