#pragma once
// The screen template. A screen sets itself up once, the first time it is about to be shown: the
// localization pass over the widgets it built in its constructor, then initData, initViews,
// loadTheme, initListener and loadData, in this order. Setters called between construction and the
// first showing (setDeviceInfo and the like) are therefore seen by initData. The navigation
// controller and the root container call the appearance operations on push, pop and section switch,
// and the rotation operations when the window's shape flips.

#include <QString>
#include <QWidget>

class PLBaseNavigationController;

// Landscape = a window wider than tall.
enum class PLInterfaceOrientation {
    Portrait,
    Landscape
};

class TOBRViewController : public QWidget {
    Q_OBJECT

public:
    explicit TOBRViewController(QWidget *parent = nullptr);

    bool isViewLoaded() const { return viewLoaded_; }
    // Runs viewDidLoad unless it has run.
    void loadViewIfNeeded();

    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    // Whether the screen follows the window into landscape; a screen that does not keeps its portrait
    // layout in a wide window.
    virtual bool shouldAutorotate() const { return false; }
    virtual void willRotateToInterfaceOrientation(PLInterfaceOrientation to) { Q_UNUSED(to); }
    virtual void didRotateFromInterfaceOrientation(PLInterfaceOrientation from) { Q_UNUSED(from); }

    // The navigation controller whose stack holds this screen, or null.
    PLBaseNavigationController *navigationController() const;

protected:
    // The localization pass, then the five set-up steps. An override calls the inherited one first.
    virtual void viewDidLoad();
    virtual void initData() {}
    virtual void initViews() {}
    virtual void loadTheme() {}
    virtual void initListener() {}
    virtual void loadData() {}

    void showEvent(QShowEvent *event) override;

private:
    bool viewLoaded_ = false;
};

// The localization pass of every loaded screen: each text shown is a localization key, replaced by
// its translation; a text without one stays as it is.
struct PLLocalizedViews {
    // A label's text, a line edit's placeholder, a button's text, every tab text of a tab bar.
    static void replaceTextWithLocalizedText(QWidget *view);
    // For each direct child widget in order: first its own children (recursively), then the child.
    static void replaceTextWithLocalizedTextInSubviewsForView(QWidget *view);
    // Both, on a screen's root widget, with a log line (class, child count, time taken).
    static void localizeScreen(QWidget *root);
};
