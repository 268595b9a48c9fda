// Layers over a screen hold what lies under them as a modal dialog holds its window: what a shown
// layer wholly covers leaves the accessibility tree (its parent lists it no more, and a button deeper
// down says it is not showing) and takes no press from a screen reader, while what it only partly
// covers, what is stacked above it and the layer's own controls stay; hidden, it holds nothing. Esc
// closes the layer shown last, then the one under it, and is the window's own again when none is
// left; a modal dialog over the window keeps its Esc.
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/PLAccessibleButtons.h"
#include "foundation/widgets/PLAccessibleRows.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/widgets/PLModalDialogs.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <string>

namespace {

class Layers : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLAccessibleButtons::install();
        PLAccessibleRows::install();
        PLModalDialogs::install();
        PLLayers::install();
    }
};

// The widgets the accessibility tree of `root` shows, by their object names.
void collectShown(QAccessibleInterface *node, QStringList *names)
{
    if (!node || node->state().invisible) {
        return;
    }
    if (node->object() && !node->object()->objectName().isEmpty()) {
        names->append(node->object()->objectName());
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collectShown(node->child(i), names);
    }
}

QStringList shownNames(QWidget *root)
{
    QApplication::processEvents();
    QStringList names;
    collectShown(QAccessible::queryAccessibleInterface(root), &names);
    return names;
}

QPushButton *button(const char *name, const QRect &frame, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromLatin1(name), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(frame);
    return b;
}

TEST_F(Layers, WhatALayerWhollyCoversLeavesTheTreeAndTakesNoPress)
{
    // A screen 400 x 800: a list with a row button, a bar along the foot, a split row above it, and
    // a tool bar raised over everything; a sheet over the top 600 pixels and a panel over the split
    // row, both layers.
    QWidget screen;
    screen.resize(400, 800);
    auto *list = new QWidget(&screen);
    list->setObjectName(QStringLiteral("list"));
    list->setGeometry(0, 0, 400, 500);
    QPushButton *edit = button("edit", QRect(10, 10, 100, 40), list);
    auto *clear = new QToolButton(list); // a field's clear button: a tool button
    clear->setObjectName(QStringLiteral("clear"));
    clear->setGeometry(120, 10, 40, 40);
    QPushButton *tail = button("tail", QRect(0, 560, 400, 80), &screen);   // partly under the sheet
    QPushButton *split = button("split", QRect(0, 660, 400, 70), &screen); // under the panel
    QPushButton *tools = button("tools", QRect(0, 730, 400, 70), &screen); // beside them
    auto *sheet = new QWidget(&screen);
    sheet->setObjectName(QStringLiteral("sheet"));
    sheet->setGeometry(0, 0, 400, 600);
    QPushButton *close = button("close", QRect(350, 0, 50, 40), sheet);
    auto *panel = new QWidget(&screen);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setGeometry(0, 660, 400, 70);
    QPushButton *zoom = button("zoom", QRect(0, 0, 200, 70), panel);
    QPushButton *raised = button("raised", QRect(0, 100, 400, 40), &screen); // above the sheet
    PLLayers::setLayer(sheet);
    PLLayers::setLayer(panel);
    sheet->hide();
    panel->hide();
    std::map<std::string, int> clicks;
    for (QAbstractButton *b :
         std::initializer_list<QAbstractButton *>{edit, clear, tail, split, tools, close, zoom, raised}) {
        QObject::connect(b, &QAbstractButton::clicked, b, [&clicks, b] { ++clicks[b->objectName().toStdString()]; });
    }
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    struct Case {
        const char *name;
        bool sheetShown;
        bool panelShown;
        QStringList held;    // out of the tree, their presses refused
        QStringList reached; // in the tree, their presses heard
    };
    const Case cases[] = {
        {"no layer shown", false, false, {}, {"edit", "clear", "tail", "split", "tools", "raised"}},
        {"the sheet", true, false, {"list", "edit", "clear"}, {"tail", "split", "tools", "close", "raised"}},
        {"the panel", false, true, {"split"}, {"edit", "clear", "tail", "tools", "zoom", "raised"}},
        {"both", true, true, {"list", "edit", "clear", "split"}, {"tail", "tools", "close", "zoom", "raised"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sheet->setVisible(c.sheetShown);
        panel->setVisible(c.panelShown);
        sheet->raise();
        panel->raise();
        raised->raise();
        const QStringList shown = shownNames(&screen);
        clicks.clear();
        for (const QString &name : c.held) {
            EXPECT_FALSE(shown.contains(name)) << name.toStdString() << " shows under the layer";
            auto *widget = screen.findChild<QWidget *>(name);
            EXPECT_TRUE(PLLayers::held(widget)) << name.toStdString();
            if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
                // Asked directly (a reader that kept the node from before the layer came).
                EXPECT_TRUE(QAccessible::queryAccessibleInterface(b)->state().invisible) << name.toStdString();
                ASSERT_TRUE(apptest::pressAsReader(b));
            }
        }
        for (const QString &name : c.reached) {
            EXPECT_TRUE(shown.contains(name)) << name.toStdString() << " left the tree";
            ASSERT_TRUE(apptest::pressAsReader(screen.findChild<QAbstractButton *>(name)));
        }
        // Every press is delivered after the call returns: those heard have landed by then.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(c.reached.begin(), c.reached.end(),
                               [&](const QString &n) { return clicks[n.toStdString()] == 1; });
        }));
        for (const QString &name : c.held) {
            EXPECT_EQ(clicks[name.toStdString()], 0) << "a press under the layer reached " << name.toStdString();
        }
    }
}

TEST_F(Layers, EscClosesTheLayerShownLastThenTheWindowHasItsOwnAndAModalDialogKeepsIt)
{
    QWidget screen;
    screen.resize(400, 800);
    auto *field = new QWidget(&screen);
    field->setFocusPolicy(Qt::StrongFocus);
    int windowEscapes = 0;
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &screen);
    QObject::connect(shortcut, &QShortcut::activated, &screen, [&windowEscapes] { ++windowEscapes; });
    auto layer = [&screen](const QRect &frame) {
        auto *w = new QWidget(&screen);
        w->setGeometry(frame);
        w->hide();
        PLLayers::setLayer(w, [w] { w->hide(); });
        return w;
    };
    QWidget *menu = layer(QRect(0, 0, 400, 800));
    QWidget *chooser = layer(QRect(0, 64, 400, 736));
    auto *guide = new QLabel(QStringLiteral("guide"), &screen); // a layer Esc passes by: no close
    guide->hide();
    PLLayers::setLayer(guide);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    field->setFocus();

    // Shown in this order, the chooser over the menu: closed in the other.
    guide->show();
    menu->show();
    menu->raise();
    chooser->show();
    chooser->raise();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(chooser->isHidden());
    EXPECT_TRUE(menu->isVisible());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(menu->isHidden());
    EXPECT_EQ(windowEscapes, 0);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(windowEscapes, 1) << "with no closable layer left, Esc is the window's";
    EXPECT_TRUE(guide->isVisible());

    // A layer under a modal notice: the notice's Esc closes the notice, the layer stays.
    menu->show();
    menu->raise();
    QPointer<QMessageBox> notice = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Notice"),
                                                   QStringLiteral("Do not disturb"), QMessageBox::Ok, &screen);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notice));
    QTest::keyClick(notice, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&notice] { return notice.isNull(); }));
    EXPECT_TRUE(menu->isVisible());
}

} // namespace
