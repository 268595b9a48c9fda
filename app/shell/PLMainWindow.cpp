#include "shell/PLMainWindow.h"

#include "shell/PLRootViewController.h"

#include "foundation/AppWindow.h"

#include <QAction>
#include <QVBoxLayout>

PLMainWindow::PLMainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLMainWindow"));
    setWindowTitle(QStringLiteral("Voldex"));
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
    AppWindow::setDelegateWindow(this);
}
