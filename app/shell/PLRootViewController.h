#pragma once
// The window's root: a side-menu container. The content is one section (a navigation controller)
// at a time, replaced - never stacked - by each section switch; the menu panel slides in from the left
// over a blurred picture of the content, taken again every kBackdropRefreshMs while the menu is open
// (the live screen's pictures go on arriving behind it). The root chooses the first section, shows the event list when
// an alarm is pending, and asks for the lock password when a lock is set, at start and on every return
// to the foreground.
//
// The lock check is a layer over the whole window, menu included: while it is there, no section
// switch, no menu and no rotation; there is at most one layer.
//
// Landscape is a window wider than tall. A top screen that autorotates gets its will/did-rotate calls
// when the window's shape flips; any other keeps its portrait layout, centred in a wide window.
// rotate() (Ctrl+R, the menu's rotate button) swaps the window's width and height while the top
// screen autorotates.

#include "foundation/screens/PLNavigator.h"
#include "foundation/screens/PLScreenInterfaces.h"
#include "foundation/screens/TOBRViewController.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPropertyAnimation;
class QTimer;
class PLBaseNavigationController;
class PLMenuBackdrop;
class PLMenuViewController;

class PLRootViewController : public QWidget,
                             public PLNavigator,
                             public PLTextPWDCheckDelegate,
                             public PLGeustruePWDCheckDelegate {
    Q_OBJECT

public:
    static constexpr int kMenuAnimationMs = 250;
    static constexpr int kMaxMenuWidth = 280;
    static constexpr int kBackdropRefreshMs = 1000;
    // Portrait proportions kept by screens that do not rotate.
    static constexpr int kPortraitWidth = 390;
    static constexpr int kPortraitHeight = 844;
    static constexpr int kPasswordTypeText = 9001;
    static constexpr int kPasswordTypeGesture = 9002;

    // Chooses the first section: the event list when an alarm is pending (the flag is cleared), else
    // the live section once the application has been launched before, else the sign-in section.
    explicit PLRootViewController(QWidget *parent = nullptr);
    ~PLRootViewController() override;

    // Runs once, when the root is first shown: the lock check and the background/foreground observers.
    void viewDidLoad();

    QWidget *contentViewController() const { return content_.data(); }
    PLBaseNavigationController *contentNavigationController() const;
    const QString &contentIdentifier() const { return contentIdentifier_; }
    // Replaces the content (the previous one is deleted).
    void setContentViewController(QWidget *content, const QString &identifier = QString());
    // The user's section switch: a new section as the content, then the menu hides. Refused while the
    // lock layer is up.
    bool showSection(const QString &identifier);
    // The cloud sign-in section, whose sign-in leads to the cloud account section.
    bool showCloudLoginSection();
    // The section of an identifier; a section without registered screens gets an empty home screen
    // with its title and menu button.
    static QWidget *instantiateSection(const QString &identifier);
    // The section, its first screen titled by its menu row when it has no title of its own.
    static QWidget *titled(QWidget *section, const QString &identifier);

    PLMenuViewController *menuViewController() const { return menu_; }
    bool isMenuVisible() const { return menuVisible_; }
    // The menu is sliding in or out.
    bool isMenuMoving() const;
    // Refused while the lock layer is up.
    bool presentMenuViewController();
    void hideMenuViewController();
    // A drag of a home screen's left edge: the menu follows it and opens past half its width.
    void panGestureRecognized(Qt::GestureState state, int translationX);

    // What the screens ask of the window (PLNavigator).
    QWidget *makeSection(const QString &identifier) override { return instantiateSection(identifier); }
    void showSectionController(QWidget *section) override { setContentViewController(section); }
    bool openMenu() override { return presentMenuViewController(); }
    void dragMenu(Qt::GestureState state, int translationX) override { panGestureRecognized(state, translationX); }
    bool pushScreen(const QString &identifier) override;

    // The lock check of kPasswordType (9001 digits, 9002 gesture; anything else: none).
    void checkPassword();
    bool isLocked() const { return !lockLayer_.isNull(); }
    // The layer of the lock check over the whole window (null when none).
    QWidget *lockLayer() const { return lockLayer_.data(); }
    QWidget *lockScreen() const { return lockScreen_.data(); }
    int lockLayerCount() const;
    void onTextPWDCheckResult(bool result, QWidget *checkScreen) override;
    void onGeustruePWDCheckResult(bool result, QWidget *checkScreen) override;

    // The platform notifications of the application's state.
    void enterForeground();
    void enterBackground();

    PLInterfaceOrientation interfaceOrientation() const { return orientation_; }
    bool topScreenAutorotates() const;
    // Swaps the window's width and height; refused while locked or when the top screen keeps portrait.
    bool rotate();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A section switch of the root's own: the shown section is told it goes before MAKE makes the
    // next one, so what it stores on leaving (the live screen's panes) is there when the next reads it.
    bool switchSection(const QString &identifier, const std::function<QWidget *()> &make);
    void replaceContent(QWidget *content, const QString &identifier, bool previousTold);
    void layoutChildren();
    void orientationMayHaveChanged();
    int menuWidth() const;
    void prepareMenu();
    // The blurred picture of the content behind the menu, taken now.
    void takeBackdrop();
    void animateMenuTo(int x, bool visibleAfter);
    void finishLockCheck(bool result, QWidget *checkScreen);
    void setUnderLayerEnabled(bool enabled);

    QPointer<QWidget> content_;
    QString contentIdentifier_;
    PLMenuViewController *menu_ = nullptr;
    PLMenuBackdrop *blurView_ = nullptr;
    QPropertyAnimation *menuAnimation_ = nullptr;
    QTimer *backdropTimer_ = nullptr;
    QPointer<QWidget> lockLayer_;
    QPointer<QWidget> lockScreen_;
    bool menuVisible_ = false;
    bool loaded_ = false;
    PLInterfaceOrientation orientation_ = PLInterfaceOrientation::Portrait;
};
