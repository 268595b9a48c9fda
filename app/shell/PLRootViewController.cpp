/*
 * Holds one section at a time beneath a sliding menu and an optional lock layer, and tells
 * navigation controllers when they come and go. Section changes pass through replaceContent, which
 * swaps the widget, lays out the children and checks the orientation; switchSection wraps it where
 * the old section has to be told before the new one is built. The constructor picks the first
 * section, but its appear calls wait for viewDidLoad, which the first showEvent runs. menuVisible_
 * says that the menu is open or opening, even while it still slides, and lockLayer_ alone decides
 * isLocked().
 */
#include "shell/PLRootViewController.h"

#include "shell/PLMainWindow.h"

#include "shell/PLApplication.h"
#include "foundation/PLSettings.h"
#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseViewController.h"
#include "shell/PLMenuViewController.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/TOBRLogger.h"
#include "foundation/UserDefaults.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLLayers.h"
#include "shell/ShellWidgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The picture is shrunk by this factor and stretched back, which smears the detail: 390x844
// becomes 32x70 and then 390x844 again.
constexpr int kBlurScale = 12;
// Share of white laid over the blur: 255 * 0.35 gives an alpha of 89.
constexpr qreal kLightBlurTint = 0.35;

// The light blur of the content behind the menu.
QPixmap lightBlur(const QPixmap &picture)
{
    // There is nothing to scale or paint on in a null picture, so it goes back as it came.
    if (picture.isNull()) {
        return picture;
    }
    const QSize size = picture.size();
    // At least one pixel each way: a side shorter than 12 would divide to 0, and scaling to an
    // empty size gives a null image.
    const QSize small(std::max(1, size.width() / kBlurScale), std::max(1, size.height() / kBlurScale));
    QImage blurred = picture.toImage()
                         .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&blurred);
    painter.fillRect(blurred.rect(), QColor(255, 255, 255, static_cast<int>(255 * kLightBlurTint)));
    painter.end();
    return QPixmap::fromImage(blurred);
}

// The first screen of a section whose screens are not registered: its title and the menu button.
class PLEmptyHomeViewController : public PLBaseHomeViewController {
public:
    explicit PLEmptyHomeViewController(const QString &title)
    {
        setObjectName(QStringLiteral("PLEmptyHomeViewController"));
        navigationTitleLabel()->setText(title);
        auto *layout = new QVBoxLayout(this);
        layout->addStretch();
    }
};
} // namespace


// Builds the menu, backdrop, animation and timer before the first section, because setting the
// content runs layoutChildren, which uses the menu, the backdrop and the animation without null
// checks.
PLRootViewController::PLRootViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLRootViewController"));
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    // A badge left on the icon counts as a pending alarm, so the choice of the first section below
    // has one flag to look at.
    if (PLApplication::sharedApplication().applicationIconBadgeNumber() != 0) {
        storage.setHasAlarmEventNotification(true);
    }

    menu_ = PLMultStoryboard::instantiate<PLMenuViewController>(QLatin1String(PLMenuViewController::kIdentifier));
    if (!menu_) {
        menu_ = new PLMenuViewController;
    }
    menu_->setParent(this);
    menu_->hide();
    // The backdrop is the menu's layer: the section under it leaves the accessibility tree, and Esc,
    // a click or a screen reader's press on it closes the menu.
    blurView_ = new PLMenuBackdrop(this);
    blurView_->setObjectName(QStringLiteral("blurView"));
    blurView_->setAccessibleName(PLLocalizedString("关闭菜单"));
    blurView_->hide();
    connect(blurView_, &QPushButton::clicked, this, [this] { hideMenuViewController(); });
    PLLayers::setLayer(blurView_, [this] { hideMenuViewController(); });
    // The animation drives the menu's position alone; layoutChildren therefore has to leave x as
    // it is while the animation runs.
    menuAnimation_ = new QPropertyAnimation(menu_, "pos", this);
    menuAnimation_->setDuration(kMenuAnimationMs);
    menuAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    backdropTimer_ = new QTimer(this);
    backdropTimer_->setInterval(kBackdropRefreshMs);
    connect(backdropTimer_, &QTimer::timeout, this, [this] {
        // Ticks are skipped during a slide and also during a drag, when the backdrop is up but
        // menuVisible_ is still false.
        if (menuVisible_ && !isMenuMoving()) {
            takeBackdrop();
        }
    });

    QString identifier =
        QLatin1String(storage.readLaunchFlag() ? PLScreenNames::kLiveSection : PLScreenNames::kLoginSection);
    if (storage.hasAlarmEventNotification()) {
        // Kept across runs: the start after an alarm came in opens the event list, once.
        identifier = QLatin1String(PLScreenNames::kEventsSection);
        storage.setHasAlarmEventNotification(false);
        PLApplication::sharedApplication().setApplicationIconBadgeNumber(0);
    }
    appLog().info("first section: {}", identifier.toStdString());
    // loaded_ is still false here, so no appear calls are sent; viewDidLoad sends them to this
    // section later.
    setContentViewController(instantiateSection(identifier), identifier);
}

// The observers registered in viewDidLoad capture this, so they have to be gone before the object
// is.
PLRootViewController::~PLRootViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

// May be called again on every show; loaded_ lets the body run once. The flag also switches on the
// appear and disappear calls in replaceContent and the rotation calls in
// orientationMayHaveChanged.
void PLRootViewController::viewDidLoad()
{
    if (loaded_) {
        return;
    }
    loaded_ = true;
    // The shape the window is shown in: nothing rotates into it.
    orientation_ = width() > height() ? PLInterfaceOrientation::Landscape : PLInterfaceOrientation::Portrait;
    menu_->loadViewIfNeeded();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(QLatin1String(UIApplicationDidEnterBackgroundNotification), this,
                       [this](const PLNotification &) { enterBackground(); });
    center.addObserver(QLatin1String(UIApplicationWillEnterForegroundNotification), this,
                       [this](const PLNotification &) { enterForeground(); });
    // Makes up for the appear calls held back while the constructor set the first section.
    if (PLBaseNavigationController *navigation = contentNavigationController()) {
        navigation->viewWillAppear();
        navigation->viewDidAppear();
    }
    // Comes last, so the section has already appeared when the lock layer is put over it.
    checkPassword();
}

void PLRootViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    viewDidLoad();
    layoutChildren();
}

PLBaseNavigationController *PLRootViewController::contentNavigationController() const
{
    return qobject_cast<PLBaseNavigationController *>(content_.data());
}

// Works on the navigation controller's top screen. A PLBaseViewController gets the text in its
// title label if that label exists and is empty, another widget gets it as window title if it has
// none. The section itself is returned unchanged, null included.
QWidget *PLRootViewController::titled(QWidget *section, const QString &identifier)
{
    // A section's first screen without a title of its own is titled by its menu row, so the bar always
    // says where the user is.
    auto *navigation = qobject_cast<PLBaseNavigationController *>(section);
    QWidget *first = navigation ? navigation->topViewController() : nullptr;
    const QString title = PLMenuViewController::titleOfSection(identifier);
    if (auto *screen = qobject_cast<PLBaseViewController *>(first)) {
        if (screen->navigationTitleLabel() && screen->navigationTitleLabel()->text().isEmpty()) {
            screen->navigationTitleLabel()->setText(title);
        }
    } else if (first && first->windowTitle().isEmpty()) {
        first->setWindowTitle(title);
    }
    return section;
}

QWidget *PLRootViewController::instantiateSection(const QString &identifier)
{
    if (PLScreenMap::shared().isRegistered(identifier)) {
        return titled(PLMultStoryboard::PLInstantiateViewControllerWithidentifier(identifier), identifier);
    }
    appLog().info("section {} has no screens in this build: an empty home screen stands in", identifier.toStdString());
    return new PLBaseNavigationController(
        new PLEmptyHomeViewController(PLMenuViewController::titleOfSection(identifier)));
}

void PLRootViewController::setContentViewController(QWidget *content, const QString &identifier)
{
    replaceContent(content, identifier, false);
}

// Tells the old section it is leaving, then builds the new one with make, then swaps them. Before
// viewDidLoad nobody is told. Returns false, with the old section still in place, when make gives
// null.
bool PLRootViewController::switchSection(const QString &identifier, const std::function<QWidget *()> &make)
{
    PLBaseNavigationController *leaving = loaded_ ? contentNavigationController() : nullptr;
    if (leaving) {
        leaving->viewWillDisappear();
    }
    QWidget *section = make();
    if (!section) {
        // The old section was told it would disappear but stays after all, so it gets a matching
        // pair of appear calls.
        if (leaving) {
            leaving->viewWillAppear();
            leaving->viewDidAppear();
        }
        return false;
    }
    replaceContent(section, identifier, leaving != nullptr);
    return true;
}

// The calls run in this order: old will disappear, new will appear, the swap, old did disappear,
// new did appear. previousTold means switchSection has already sent the first one, which must not
// go out twice.
void PLRootViewController::replaceContent(QWidget *content, const QString &identifier, bool previousTold)
{
    // Setting the same widget again must stop here, or it would be hidden and deleted below as its
    // own predecessor.
    if (!content || content == content_.data()) {
        return;
    }
    QWidget *previous = content_.data();
    auto *previousNavigation = qobject_cast<PLBaseNavigationController *>(previous);
    auto *navigation = qobject_cast<PLBaseNavigationController *>(content);
    if (loaded_ && previousNavigation && !previousTold) {
        previousNavigation->viewWillDisappear();
    }
    if (loaded_ && navigation) {
        navigation->viewWillAppear();
    }
    content_ = content;
    contentIdentifier_ = identifier;
    content->setParent(this);
    // enterForeground can switch sections while the lock layer is still up; the new section then
    // starts disabled, and finishLockCheck enables it.
    content->setEnabled(!isLocked());
    if (navigation) {
        // A push or pop can bring up a screen with a different answer to shouldAutorotate, which
        // changes both the content's area and whether rotation calls are due.
        connect(navigation, &PLBaseNavigationController::topViewControllerChanged, this, [this] {
            layoutChildren();
            orientationMayHaveChanged();
        });
    }
    layoutChildren();
    content->show();
    // A newly added child lies on top of its siblings, so the content is sent below the backdrop,
    // the menu and the lock layer.
    content->lower();
    orientationMayHaveChanged();
    if (previous) {
        previous->hide();
        if (loaded_ && previousNavigation) {
            previousNavigation->viewDidDisappear();
        }
        // Deletion waits for the event loop, since the switch may have been started by a handler
        // inside the old section.
        previous->deleteLater();
    }
    if (loaded_ && navigation) {
        navigation->viewDidAppear();
    }
}

// The menu is hidden after a successful switch; if the section could not be made, the menu stays
// as it was.
bool PLRootViewController::showSection(const QString &identifier)
{
    if (isLocked()) {
        appLog().info("section switch to {} refused: the application is locked", identifier.toStdString());
        return false;
    }
    if (!switchSection(identifier, [&identifier] { return instantiateSection(identifier); })) {
        return false;
    }
    hideMenuViewController();
    return true;
}

// Puts the screen on top of the current section's stack instead of replacing the section. Returns
// false when locked, when the content is not a navigation controller or when no screen could be
// made.
bool PLRootViewController::pushScreen(const QString &identifier)
{
    PLBaseNavigationController *navigation = contentNavigationController();
    if (!navigation || isLocked()) {
        return false;
    }
    QWidget *screen = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(identifier);
    if (!screen) {
        return false;
    }
    navigation->pushViewController(screen, true);
    return true;
}

// Passes the cloud account section's identifier to the sign-in screen as an argument, which a
// plain showSection would not do. Without a registered screen, instantiateSection supplies the
// empty home screen.
bool PLRootViewController::showCloudLoginSection()
{
    if (isLocked()) {
        return false;
    }
    const QString identifier = QLatin1String(PLScreenNames::kCloudLoginSection);
    switchSection(identifier, [&identifier] {
        return PLScreenMap::shared().isRegistered(identifier)
                   ? titled(PLMultStoryboard::instantiateWith(
                                identifier, PLCloudLoginArguments{QLatin1String(PLScreenNames::kCloudAccountSection)}),
                            identifier)
                   : instantiateSection(identifier);
    });
    hideMenuViewController();
    return true;
}

// Four fifths of the window up to the maximum: a width of 300 gives 240, while 390 would give 312
// and is held at 280.
int PLRootViewController::menuWidth() const
{
    return std::min(kMaxMenuWidth, width() * 4 / 5);
}

// Safe to repeat at any time once the constructor has built the children; it places the content,
// the backdrop, the menu and the lock layer for the current size.
void PLRootViewController::layoutChildren()
{
    const QRect full = rect();
    if (content_) {
        QRect area = full;
        // In a 1000x600 window the width is 600 * 390 / 844 = 277, and the content starts at x =
        // 361.
        if (width() > height() && !topScreenAutorotates()) {
            // Portrait proportions in the middle of a wide window.
            const int portraitWidth = std::min(width(), height() * kPortraitWidth / kPortraitHeight);
            area = QRect((width() - portraitWidth) / 2, 0, portraitWidth, height());
        }
        content_->setGeometry(area);
    }
    blurView_->setGeometry(full);
    // An open menu rests at 0. A running slide keeps its current x, and so does a menu that is
    // being dragged, as menuVisible_ is false until the drag ends.
    const int menuX = menuVisible_ ? 0 : menu_->x();
    menu_->setGeometry(menuAnimation_->state() == QAbstractAnimation::Running ? menu_->x() : menuX, 0, menuWidth(),
                       height());
    if (lockLayer_) {
        lockLayer_->setGeometry(full);
    }
}

// Grabs the content widget alone, so neither the menu nor the backdrop over it gets into the
// picture.
void PLRootViewController::takeBackdrop()
{
    if (content_) {
        blurView_->setPicture(lightBlur(content_->grab()));
    }
}

// Shared by opening and dragging. Raising the backdrop first, then the menu, then any lock layer
// gives the stacking order from bottom to top.
void PLRootViewController::prepareMenu()
{
    takeBackdrop();
    backdropTimer_->start();
    blurView_->show();
    blurView_->raise();
    // A menu still in view, halfway through sliding out or under a drag, keeps its place; a hidden
    // one starts just outside the left edge.
    if (!menu_->isVisible()) {
        menu_->setGeometry(-menuWidth(), 0, menuWidth(), height());
        menu_->show();
    }
    menu_->raise();
    if (lockLayer_) {
        lockLayer_->raise();
    }
}

void PLRootViewController::animateMenuTo(int x, bool visibleAfter)
{
    menuAnimation_->stop();
    // Removes the finish handler of an earlier slide; otherwise one more would be connected at
    // each closing.
    menuAnimation_->disconnect(this);
    // Starting from the present position lets a slide be reversed midway without a jump.
    menuAnimation_->setStartValue(menu_->pos());
    menuAnimation_->setEndValue(QPoint(x, 0));
    if (!visibleAfter) {
        connect(menuAnimation_, &QPropertyAnimation::finished, this, [this] {
            // Clears up after a closing slide: the refresh timer stops, both widgets hide and the
            // last picture is let go. The test leaves them alone if the menu counts as open by
            // then.
            if (!menuVisible_) {
                backdropTimer_->stop();
                menu_->hide();
                blurView_->hide();
                blurView_->setPicture(QPixmap());
            }
        });
    }
    menuAnimation_->start();
}

bool PLRootViewController::isMenuMoving() const
{
    return menuAnimation_->state() == QAbstractAnimation::Running;
}

// Returns true for a menu that is already open, without repeating its appear calls. menuVisible_
// is set before the slide starts, so viewDidAppear comes at the start of the movement, not at its
// end.
bool PLRootViewController::presentMenuViewController()
{
    if (isLocked()) {
        appLog().info("menu refused: the application is locked");
        return false;
    }
    if (menuVisible_) {
        return true;
    }
    prepareMenu();
    menuVisible_ = true;
    menu_->viewWillAppear();
    animateMenuTo(0, true);
    menu_->viewDidAppear();
    return true;
}

void PLRootViewController::hideMenuViewController()
{
    // A menu in view with menuVisible_ false is being dragged or is already sliding out; it still
    // has to slide away.
    if (!menuVisible_ && !menu_->isVisible()) {
        return;
    }
    const bool wasVisible = menuVisible_;
    menuVisible_ = false;
    // Disappear calls go out for a menu that was told it appeared; one that was merely dragged
    // into view gets none.
    if (wasVisible) {
        menu_->viewWillDisappear();
    }
    animateMenuTo(-menuWidth(), false);
    if (wasVisible) {
        menu_->viewDidDisappear();
    }
}

// Moves a closed menu with the drag; an open menu ignores it. With a width of 280, a drag of 100
// puts the menu at x = -180, and anything from 280 up holds it at 0.
void PLRootViewController::panGestureRecognized(Qt::GestureState state, int translationX)
{
    if (isLocked()) {
        return;
    }
    const int width = menuWidth();
    switch (state) {
    case Qt::GestureStarted:
        if (!menuVisible_) {
            // Halts a closing slide so that it does not pull against the drag. Stopping early does
            // not emit finished, so the menu is not hidden either.
            menuAnimation_->stop();
            prepareMenu();
        }
        break;
    case Qt::GestureUpdated:
        if (!menuVisible_) {
            menu_->move(std::clamp(translationX - width, -width, 0), 0);
        }
        break;
    case Qt::GestureFinished:
    case Qt::GestureCanceled:
        if (menuVisible_) {
            break;
        }
        // For a width of 280, 141 opens the menu and 140 sends it back. A cancelled drag goes back
        // however far it came. Opening continues from the dragged position, because prepareMenu
        // leaves a visible menu in place.
        if (state == Qt::GestureFinished && translationX > width / 2) {
            presentMenuViewController();
        } else {
            animateMenuTo(-width, false);
        }
        break;
    default:
        break;
    }
}

void PLRootViewController::checkPassword()
{
    const qint64 type =
        UserDefaults::standardUserDefaults().integerForKey(QLatin1String(PLSettings::kLockType.storageKey));
    QString identifier;
    if (type == kPasswordTypeGesture) {
        identifier = QLatin1String(PLScreenNames::kGestureCheckScreen);
    } else if (type == kPasswordTypeText) {
        identifier = QLatin1String(PLScreenNames::kTextCheckScreen);
    } else {
        return;
    }
    // Returning to the foreground while still locked keeps the check that is already up, with
    // whatever was entered in it.
    if (lockLayer_) {
        return;
    }
    QWidget *screen = PLMultStoryboard::instantiateWith(identifier, PLPasswordCheckArguments{false, this, this});
    if (!screen) {
        appLog().warn("lock type {} set but no check screen can answer it", type);
        return;
    }

    // The menu goes at once, without a slide. Stopping the animation does not run its finish
    // handler, so the timer and both widgets are dealt with here.
    if (menuVisible_ || menu_->isVisible()) {
        menuAnimation_->stop();
        backdropTimer_->stop();
        menuVisible_ = false;
        menu_->hide();
        blurView_->hide();
    }
    auto *layer = new PLBaseContainerView(this);
    layer->setObjectName(QStringLiteral("lockLayer"));
    PLLayers::setLayer(layer); // over the whole window, menu included: nothing behind it is read
    layer->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(layer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    // Set before the check screen gets its appear calls, so isLocked() already holds while they
    // run.
    lockLayer_ = layer;
    lockScreen_ = screen;
    // The layer covers the section from the mouse; disabling the section and the menu keeps
    // keyboard input from them as well.
    setUnderLayerEnabled(false);
    layer->setGeometry(rect());
    layer->show();
    layer->raise();
    auto *template_ = qobject_cast<TOBRViewController *>(screen);
    if (template_) {
        template_->loadViewIfNeeded();
        template_->viewWillAppear();
    }
    screen->setFocus();
    if (template_) {
        template_->viewDidAppear();
    }
    appLog().info("lock check shown ({})", identifier.toStdString());
}

// Counts direct children by object name, so a layer that was answered but still awaits its
// deferred deletion is included.
int PLRootViewController::lockLayerCount() const
{
    return static_cast<int>(findChildren<QWidget *>(QStringLiteral("lockLayer"), Qt::FindDirectChildrenOnly).size());
}

void PLRootViewController::setUnderLayerEnabled(bool enabled)
{
    if (content_) {
        content_->setEnabled(enabled);
    }
    menu_->setEnabled(enabled);
}

void PLRootViewController::finishLockCheck(bool result, QWidget *checkScreen)
{
    // A wrong answer leaves the lock up. An answer from a screen other than the current one, or a
    // second answer after the first was accepted, changes nothing.
    if (!result || !lockLayer_ || checkScreen != lockScreen_.data()) {
        return;
    }
    QWidget *layer = lockLayer_.data();
    // Both pointers are cleared first, so the application counts as unlocked while the check
    // screen gets its disappear calls.
    lockLayer_.clear();
    lockScreen_.clear();
    if (auto *template_ = qobject_cast<TOBRViewController *>(checkScreen)) {
        template_->viewWillDisappear();
        template_->viewDidDisappear();
    }
    layer->hide();
    // The answer comes from inside the check screen: the layer goes once that call has returned.
    layer->deleteLater();
    setUnderLayerEnabled(true);
    appLog().info("lock check passed");
}

void PLRootViewController::onTextPWDCheckResult(bool result, QWidget *checkScreen)
{
    finishLockCheck(result, checkScreen);
}

void PLRootViewController::onGeustruePWDCheckResult(bool result, QWidget *checkScreen)
{
    finishLockCheck(result, checkScreen);
}

// The event list goes in before the password check, so the lock covers it. switchSection is used
// because showSection would refuse while an earlier lock layer is still up.
void PLRootViewController::enterForeground()
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    if (storage.hasAlarmEventNotification()) {
        const QString identifier = QLatin1String(PLScreenNames::kEventsSection);
        switchSection(identifier, [&identifier] { return instantiateSection(identifier); });
        storage.setHasAlarmEventNotification(false);
    }
    checkPassword();
}

void PLRootViewController::enterBackground()
{
    hideMenuViewController();
}

// Content that is not a navigation controller counts as keeping portrait.
bool PLRootViewController::topScreenAutorotates() const
{
    PLBaseNavigationController *navigation = contentNavigationController();
    return navigation && navigation->shouldAutorotate();
}

// Changes the window's size and nothing else: 390x844 is turned to 844x390. The resize event that
// follows leads to orientationMayHaveChanged, which sends the rotation calls.
bool PLRootViewController::rotate()
{
    if (isLocked()) {
        appLog().info("rotation refused: the application is locked");
        return false;
    }
    if (!topScreenAutorotates()) {
        return false;
    }
    QWidget *top = window();
    const QSize turned(top->height(), top->width());
    if (auto *main = qobject_cast<PLMainWindow *>(top)) {
        main->resizeWithinScreen(turned); // the turned window fits the screen too
    } else {
        top->resize(turned);
    }
    return true;
}

void PLRootViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    orientationMayHaveChanged();
    // Needed even after the call above, which returns early when the shape has not flipped.
    layoutChildren();
}

// Compares the window's shape with the one last taken up; a square window counts as portrait. It
// runs after resizes, content swaps and changes of the top screen.
void PLRootViewController::orientationMayHaveChanged()
{
    if (!loaded_) {
        return;
    }
    const PLInterfaceOrientation shape =
        width() > height() ? PLInterfaceOrientation::Landscape : PLInterfaceOrientation::Portrait;
    if (shape == orientation_) {
        return;
    }
    const PLInterfaceOrientation previous = orientation_;
    PLBaseNavigationController *navigation = contentNavigationController();
    auto *top = navigation ? qobject_cast<TOBRViewController *>(navigation->topViewController()) : nullptr;
    // Under a screen that keeps portrait, orientation_ stays behind on purpose: if the window
    // turns wide there and a rotating screen is pushed later, that screen still gets its calls for
    // landscape.
    if (!top || !top->shouldAutorotate()) {
        // Screens that keep portrait are not told; the shape is taken up when one that rotates comes.
        if (!top) {
            orientation_ = shape;
        }
        return;
    }
    // The screen hears of the new shape while orientation_ holds the old one, and gets the did
    // call once the layout is done.
    top->willRotateToInterfaceOrientation(shape);
    orientation_ = shape;
    layoutChildren();
    top->didRotateFromInterfaceOrientation(previous);
}
