#pragma once
// The navigation controller of every menu section: a bar (back button, title, menu button) over a
// stack of screens. The back button shows on screens above the first, the menu button on the first;
// a screen that draws its own bar hides it (PLBaseViewController::drawsOwnNavigationBar).
// Alt+Left goes back. Pushing and popping call the appearance operations of the screens concerned
// while the controller itself is on screen (the root container tells it when it appears).

#include "foundation/screens/TOBRViewController.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class PLBaseNavigationBackButton;
class PLBaseNavigationMenuButton;

class PLBaseNavigationController : public QWidget {
    Q_OBJECT

public:
    static constexpr int kNavigationBarHeight = 44;

    // Takes ownership of the first screen (null: an empty stack).
    explicit PLBaseNavigationController(QWidget *rootViewController = nullptr, QWidget *parent = nullptr);
    ~PLBaseNavigationController() override;

    QList<QWidget *> viewControllers() const;
    QWidget *topViewController() const;
    int count() const { return static_cast<int>(stack_.size()); }

    // Takes ownership; the screen is loaded (template set-up) before it appears.
    void pushViewController(QWidget *screen, bool animated);
    // Pops and deletes the top screen unless it is the only one; returns whether it popped.
    bool popViewControllerAnimated(bool animated);
    void popToRootViewControllerAnimated(bool animated);

    // A navigation controller becomes the root container's content; any other screen is pushed.
    void jumpToNextViewController(QWidget *controller);
    // Ends editing here and in the container, then presents the side menu.
    void showMenu();

    // The rotation answers of the top screen; a screen that is not a template answers false.
    bool shouldAutorotate() const;

    // Appearance of the whole section, forwarded to the top screen (the root container calls them).
    void viewWillAppear();
    void viewDidAppear();
    void viewWillDisappear();
    void viewDidDisappear();
    bool isOnScreen() const { return onScreen_; }

    // Title shown in the bar for the top screen (for tests and the screenshot description).
    QString navigationTitle() const;
    QWidget *navigationBar() const { return bar_; }
    PLBaseNavigationBackButton *backButton() const { return backButton_; }
    PLBaseNavigationMenuButton *menuButton() const { return menuButton_; }

signals:
    void topViewControllerChanged(QWidget *top);

protected:
    // A title the top screen sets later (a count, a device name) shows in the bar at once.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void goBack();
    void showTop();
    void releaseTitle();

    QWidget *bar_ = nullptr;
    QHBoxLayout *titleSlot_ = nullptr;
    QPointer<QWidget> shownTitle_;
    QLabel *plainTitle_ = nullptr;
    PLBaseNavigationBackButton *backButton_ = nullptr;
    PLBaseNavigationMenuButton *menuButton_ = nullptr;
    QStackedWidget *stackView_ = nullptr;
    QList<QPointer<QWidget>> stack_;
    bool onScreen_ = false;
};
