/*
 * Keeps a stack of screens under a shared bar. Pushing and popping change stack_ and the stacked
 * widget together, and showTop then fits the bar to the new top. Screens hear of their appearance
 * only while onScreen_ is true, which the container sets through this object's own viewWillAppear
 * and viewDidDisappear. A screen's title label is only borrowed: showTop moves it into the bar and
 * releaseTitle takes it out again.
 */
#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLNavigator.h"
#include "foundation/screens/PLThemeManager.h"

#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/UIKitExtensions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Null for no widget and also for a plain widget, which may be stacked too but gets no appearance
// calls.
TOBRViewController *screenOf(QWidget *widget)
{
    return qobject_cast<TOBRViewController *>(widget);
}
} // namespace

PLBaseNavigationController::PLBaseNavigationController(QWidget *rootViewController, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar_ = new PLBaseNavigationItemView(this);
    bar_->setObjectName(QStringLiteral("navigationBar"));
    bar_->setFixedHeight(kNavigationBarHeight);
    // A plain QWidget subclass paints its style sheet background only with this attribute.
    bar_->setAttribute(Qt::WA_StyledBackground);
    const QString barColor =
        PLThemeManager::sharedInstance().themeColorWithName(QStringLiteral("navigationBar")).name();
    bar_->setStyleSheet(QStringLiteral("#navigationBar{background:%1;} QLabel{color:white;font-size:17px;}"
                                       "QPushButton{color:white;font-size:22px;border:none;}")
                            .arg(barColor));
    auto *barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(6, 0, 6, 0);
    backButton_ = new PLBaseNavigationBackButton(QStringLiteral("\u2039"), bar_);
    backButton_->setObjectName(QStringLiteral("backButton"));
    backButton_->setFlat(true);
    backButton_->setFixedWidth(40);
    backButton_->setToolTip(PLLocalizedString("返回") + QStringLiteral(" (Alt+Left)"));
    // The glyphs say nothing to a screen reader: the buttons are named by what they do.
    backButton_->setAccessibleName(PLLocalizedString("返回"));
    menuButton_ = new PLBaseNavigationMenuButton(QStringLiteral("\u2630"), bar_);
    menuButton_->setObjectName(QStringLiteral("menuButton"));
    menuButton_->setFlat(true);
    menuButton_->setFixedWidth(40);
    menuButton_->setAccessibleName(PLLocalizedString("菜单"));
    auto *titleHolder = new QWidget(bar_);
    titleSlot_ = new QHBoxLayout(titleHolder);
    titleSlot_->setContentsMargins(0, 0, 0, 0);
    plainTitle_ = new QLabel(titleHolder);
    plainTitle_->setAlignment(Qt::AlignCenter);
    titleSlot_->addWidget(plainTitle_);
    barLayout->addWidget(backButton_);
    barLayout->addWidget(menuButton_);
    barLayout->addWidget(titleHolder, 1);
    // Keeps the title centred: the same width on the right as the button on the left.
    barLayout->addSpacing(40);
    layout->addWidget(bar_);

    stackView_ = new QStackedWidget(this);
    layout->addWidget(stackView_, 1);

    connect(backButton_, &QPushButton::clicked, this, &PLBaseNavigationController::goBack);
    connect(menuButton_, &QPushButton::clicked, this, [this] {
        // A screen of the base class may answer the menu button in its own way; for other widgets
        // the menu is opened directly.
        if (auto *screen = qobject_cast<PLBaseViewController *>(topViewController())) {
            screen->onNavigationMenuButtonClick();
        } else {
            showMenu();
        }
    });
    // Wherever the focus is in the window (the menu's button that opened the section, a field of a
    // screen under a dialog): the shown section is the one the key leaves. A hidden section's key is
    // off.
    auto *back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    back->setContext(Qt::WindowShortcut);
    connect(back, &QShortcut::activated, this, [this] {
        // With only the root left the key does nothing.
        if (count() > 1) {
            goBack();
        }
    });

    if (rootViewController) {
        pushViewController(rootViewController, false);
    } else {
        // Without a root the bar still has to be set up: menu button shown, back button hidden,
        // title empty.
        showTop();
    }
}

PLBaseNavigationController::~PLBaseNavigationController()
{
    // Qt deletes children with their parent, so a borrowed label still in the bar would be
    // destroyed along with it.
    releaseTitle();
}

// The stack holds guarded pointers; screens deleted elsewhere have become null and are left out.
QList<QWidget *> PLBaseNavigationController::viewControllers() const
{
    QList<QWidget *> screens;
    for (const QPointer<QWidget> &screen : stack_) {
        if (screen) {
            screens.append(screen.data());
        }
    }
    return screens;
}

QWidget *PLBaseNavigationController::topViewController() const
{
    // Searches down from the top for the first screen that still exists, so a destroyed one does
    // not hide those below it.
    for (auto it = stack_.crbegin(); it != stack_.crend(); ++it) {
        if (*it) {
            return it->data();
        }
    }
    return nullptr;
}

void PLBaseNavigationController::pushViewController(QWidget *screen, bool animated)
{
    Q_UNUSED(animated);
    // A screen can be in the stack only once; pushing it again changes nothing.
    if (!screen || stack_.contains(screen)) {
        return;
    }
    QWidget *previous = topViewController();
    TOBRViewController *incoming = screenOf(screen);
    // The view is loaded before any appearance call, so viewWillAppear can rely on its widgets.
    if (incoming) {
        incoming->loadViewIfNeeded();
    }
    // The order is: old one will disappear, new one will appear, the swap, old one did disappear,
    // new one did appear. While the section is hidden none of this is sent; viewWillAppear tells
    // the top screen once the section is shown.
    if (onScreen_) {
        if (TOBRViewController *outgoing = screenOf(previous)) {
            outgoing->viewWillDisappear();
        }
        if (incoming) {
            incoming->viewWillAppear();
        }
    }
    stack_.append(screen);
    // Lets eventFilter notice when the screen changes its window title.
    screen->installEventFilter(this);
    stackView_->addWidget(screen);
    stackView_->setCurrentWidget(screen);
    showTop();
    if (onScreen_) {
        if (TOBRViewController *outgoing = screenOf(previous)) {
            outgoing->viewDidDisappear();
        }
        if (incoming) {
            incoming->viewDidAppear();
        }
    }
    emit topViewControllerChanged(screen);
}

// Removes the top screen and destroys it later. Returns false and changes nothing when fewer than
// two are left, so the root stays.
bool PLBaseNavigationController::popViewControllerAnimated(bool animated)
{
    Q_UNUSED(animated);
    if (count() < 2) {
        return false;
    }
    QWidget *leaving = topViewController();
    // Removed first, so that the next topViewController call finds the screen below.
    stack_.removeLast();
    QWidget *below = topViewController();
    TOBRViewController *outgoing = screenOf(leaving);
    TOBRViewController *incoming = screenOf(below);
    if (onScreen_) {
        if (outgoing) {
            outgoing->viewWillDisappear();
        }
        if (incoming) {
            incoming->viewWillAppear();
        }
    }
    stackView_->setCurrentWidget(below);
    // Taking a widget out of a QStackedWidget neither deletes it nor gives up its parent, hence
    // the hide here and the deletion at the end.
    stackView_->removeWidget(leaving);
    leaving->hide();
    // This also takes the leaving screen's title label out of the bar, which has to happen before
    // that screen is deleted.
    showTop();
    if (onScreen_) {
        if (outgoing) {
            outgoing->viewDidDisappear();
        }
        if (incoming) {
            incoming->viewDidAppear();
        }
    }
    // The back action usually runs inside the leaving screen: it goes once that call has returned.
    leaving->deleteLater();
    emit topViewControllerChanged(below);
    return true;
}

void PLBaseNavigationController::popToRootViewControllerAnimated(bool animated)
{
    // Ends when a pop returns false at the root. Screens in between become top for a moment, with
    // their appearance calls and the change signal.
    while (popViewControllerAnimated(animated)) {
    }
}

void PLBaseNavigationController::jumpToNextViewController(QWidget *controller)
{
    if (!controller) {
        return;
    }
    // A whole section is not stacked inside this one but goes to the root container. Without a
    // container nobody would own it, so it is deleted; other controllers are pushed here.
    if (auto *section = qobject_cast<PLBaseNavigationController *>(controller)) {
        if (PLNavigator *navigator = PLNavigator::of(this)) {
            navigator->showSectionController(section);
        } else {
            appLog().warn("no root container to show a section in");
            section->deleteLater();
        }
        return;
    }
    pushViewController(controller, true);
}

void PLBaseNavigationController::showMenu()
{
    PLNavigator *navigator = PLNavigator::of(this);
    auto *container = dynamic_cast<QWidget *>(navigator);
    // Ends text entry before the menu covers the screen. Focus outside this section and its
    // container, such as in another window, is left as it is.
    if (QWidget *focus = QApplication::focusWidget()) {
        if (isAncestorOf(focus) || (container && container->isAncestorOf(focus))) {
            focus->clearFocus();
        }
    }
    if (navigator) {
        navigator->openMenu();
    }
}

bool PLBaseNavigationController::shouldAutorotate() const
{
    TOBRViewController *top = screenOf(topViewController());
    return top && top->shouldAutorotate();
}

void PLBaseNavigationController::viewWillAppear()
{
    // Set first, so that a push made from within the screen's viewWillAppear already sends its
    // appearance calls.
    onScreen_ = true;
    if (TOBRViewController *top = screenOf(topViewController())) {
        top->loadViewIfNeeded();
        top->viewWillAppear();
    }
}

void PLBaseNavigationController::viewDidAppear()
{
    if (TOBRViewController *top = screenOf(topViewController())) {
        top->viewDidAppear();
    }
}

// onScreen_ stays true until viewDidDisappear, so a push or pop between the two is still announced
// to the screens.
void PLBaseNavigationController::viewWillDisappear()
{
    if (TOBRViewController *top = screenOf(topViewController())) {
        top->viewWillDisappear();
    }
}

void PLBaseNavigationController::viewDidDisappear()
{
    onScreen_ = false;
    if (TOBRViewController *top = screenOf(topViewController())) {
        top->viewDidDisappear();
    }
}

QString PLBaseNavigationController::navigationTitle() const
{
    // The label wins over the plain title, as it does in the bar.
    if (auto *screen = qobject_cast<PLBaseViewController *>(topViewController())) {
        if (screen->navigationTitleLabel()) {
            return screen->navigationTitleLabel()->text();
        }
    }
    return plainTitle_->text();
}

bool PLBaseNavigationController::eventFilter(QObject *watched, QEvent *event)
{
    // Only the top screen's title matters, and only while the plain title is in use. A change in a
    // lower screen is picked up by showTop when it comes back to the top. The event is passed on,
    // not consumed.
    if (event->type() == QEvent::WindowTitleChange && watched == topViewController() && !shownTitle_) {
        plainTitle_->setText(topViewController()->windowTitle());
    }
    return QWidget::eventFilter(watched, event);
}

// A screen of the base class handles its own back action, so it can do something other than leave;
// plain widgets are simply popped.
void PLBaseNavigationController::goBack()
{
    if (auto *screen = qobject_cast<PLBaseViewController *>(topViewController())) {
        screen->onNavigationBackButtonClick();
    } else {
        popViewControllerAnimated(true);
    }
}

void PLBaseNavigationController::releaseTitle()
{
    if (shownTitle_) {
        titleSlot_->removeWidget(shownTitle_);
        shownTitle_->hide();
        // Without a parent the label no longer dies with the bar. The pointer is null if the label
        // was deleted meanwhile, and then there is nothing to take out.
        shownTitle_->setParent(nullptr);
    }
    shownTitle_.clear();
}

// Has to run after every change of the stack. Exactly one of the two buttons is visible: back
// above the root, menu at the root or on an empty stack.
void PLBaseNavigationController::showTop()
{
    QWidget *top = topViewController();
    backButton_->setVisible(count() > 1);
    menuButton_->setVisible(count() <= 1);
    // The old label leaves before the new one is added, or two titles would share the slot.
    releaseTitle();
    auto *screen = qobject_cast<PLBaseViewController *>(top);
    bar_->setVisible(!(screen && screen->drawsOwnNavigationBar()));
    if (screen && screen->navigationTitleLabel()) {
        shownTitle_ = screen->navigationTitleLabel();
        shownTitle_->setParent(titleSlot_->parentWidget());
        titleSlot_->addWidget(shownTitle_);
        shownTitle_->show();
        plainTitle_->hide();
    } else {
        plainTitle_->setText(top ? top->windowTitle() : QString());
        plainTitle_->show();
    }
}
