#include "shell/PLMainWindow.h"

#include "shell/PLRootViewController.h"

#include "foundation/AppWindow.h"

#include <QAction>
#include <QVBoxLayout>

PLMainWindow::PLMainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLMainWindow"));
    setWindowTitle(QStringLiteral("Voldex"));
    // Before the first section is made: a screen that shows the busy indicator as it loads (the
    // event list, when an alarm came in since the last run) puts it over this window, not in a
    // modal window of its own that would cover the screen and swallow the window's close.
    AppWindow::setDelegateWindow(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new PLRootViewController(this);
    layout->addWidget(root_);
    resize(kDefaultWidth, kDefaultHeight);

    auto *rotate = new QAction(tr("Rotate"), this);
    rotate->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    rotate->setShortcutContext(Qt::WindowShortcut);
    connect(rotate, &QAction::triggered, root_, &PLRootViewController::rotate);
    addAction(rotate);
}
