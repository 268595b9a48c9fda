// Dialogs over the program's window: a modal dialog holds what it covers from a screen reader's
// presses as it holds it from the pointer, and lets it go when it closes; a dialog wider than its
// window is made to fit it, centred over it, while a narrow one keeps its own size; a dialog placed
// outside its window is brought back over it.
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/PLAccessibleButtons.h"
#include "foundation/widgets/PLAccessibleRows.h"
#include "foundation/widgets/PLModalDialogs.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

class ModalDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLAccessibleButtons::install();
        PLAccessibleRows::install();
        PLModalDialogs::install();
    }
};

TEST_F(ModalDialogs, AModalNoticeHoldsTheWindowBehindItFromAScreenReader)
{
    // A settings screen: a row button and a list row, each counting its presses.
    QWidget window;
    window.resize(390, 844);
    auto *layout = new QVBoxLayout(&window);
    auto *language = new QPushButton(QStringLiteral("Language"), &window);
    layout->addWidget(language);
    auto *list = new QListWidget(&window);
    PLAccessibleRows::exposeRows(list);
    layout->addWidget(list);
    auto *help = new QWidget;
    new QLabel(QStringLiteral("Help"), help);
    int helpPresses = 0;
    PLAccessibleRows::setRowPress(help, [&helpPresses] { ++helpPresses; });
    list->setItemWidget(new QListWidgetItem(list), help);
    int languageClicks = 0;
    QObject::connect(language, &QPushButton::clicked, [&languageClicks] { ++languageClicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QPointer<QMessageBox> notice = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Notice"),
                                                   QStringLiteral("Do not disturb"), QMessageBox::NoButton, &window);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    QAbstractButton *ok = notice->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    notice->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notice));
    EXPECT_TRUE(PLModalDialogs::heldByModal(language));
    EXPECT_FALSE(PLModalDialogs::heldByModal(ok));

    // The presses behind come first: had they gone through, they would have landed by the time the
    // notice's own button (pressed after them, delivered the same way) closes it.
    ASSERT_TRUE(apptest::pressAsReader(language));
    ASSERT_TRUE(apptest::pressAsReader(help));
    ASSERT_TRUE(apptest::pressAsReader(ok));
    ASSERT_TRUE(QTest::qWaitFor([&notice] { return notice.isNull(); }));
    EXPECT_EQ(languageClicks, 0) << "a press behind the notice reached the button";
    EXPECT_EQ(helpPresses, 0) << "a press behind the notice reached the row";

    // Closed, it holds nothing.
    EXPECT_FALSE(PLModalDialogs::heldByModal(language));
    ASSERT_TRUE(apptest::pressAsReader(language));
    ASSERT_TRUE(apptest::pressAsReader(help));
    EXPECT_TRUE(QTest::qWaitFor([&] { return languageClicks == 1 && helpPresses == 1; }));
}

TEST_F(ModalDialogs, ADialogWiderThanItsWindowFitsItANarrowOneKeepsItsSizeAndBothStayOverIt)
{
    QWidget window;
    window.setGeometry(100, 50, 390, 844);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int room = window.width() - 2 * PLModalDialogs::kWindowMargin;
    struct Case {
        const char *name;
        QString text;
        bool wide; // wider than the window as the message box sizes itself
    };
    const QString longText =
        QStringLiteral("To switch the notifications of this program on or off, open the notification settings of "
                       "your desktop, find the program in the list and choose whether its alarms may show while "
                       "you work in other windows.");
    for (const Case &c : {Case{"long notice", longText, true}, Case{"short notice", QStringLiteral("Saved"), false}}) {
        SCOPED_TRACE(c.name);
        QMessageBox notice(QMessageBox::NoIcon, QStringLiteral("Notice"), c.text, QMessageBox::NoButton, &window);
        notice.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        notice.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
        if (c.wide) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return notice.width() <= room; })) << notice.width();
            const QPoint offset = notice.frameGeometry().center() - window.frameGeometry().center();
            EXPECT_LE(std::abs(offset.x()), 1) << "centred over the window";
            EXPECT_LE(std::abs(offset.y()), 1) << "centred over the window";
            // The text wraps inside it rather than running past its side.
            for (const QLabel *label : notice.findChildren<QLabel *>()) {
                if (label->text() == c.text) {
                    EXPECT_LE(label->geometry().right(), notice.width());
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                }
            }
        } else {
            QCoreApplication::processEvents();
            EXPECT_LT(notice.width(), room) << "a narrow dialog stretched to the window";
        }
        // Placed outside the window after it showed (as a window manager may place it when it maps
        // it), it comes back inside.
        notice.move(window.frameGeometry().right() + 200, window.frameGeometry().bottom() - 100);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().contains(notice.frameGeometry()); }))
            << "left outside the window at " << notice.frameGeometry().x() << "," << notice.frameGeometry().y();
        notice.close();
    }
}

} // namespace
