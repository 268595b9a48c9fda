#pragma once
// The application's one window: portrait, 390 x 844 at first, resizable; the root container fills it.
// Ctrl+R rotates (swaps width and height) while the screen on top follows rotation.

#include <QWidget>

class PLRootViewController;

class PLMainWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultWidth = 390;
    static constexpr int kDefaultHeight = 844;

    explicit PLMainWindow(QWidget *parent = nullptr);

    PLRootViewController *rootViewController() const { return root_; }

private:
    PLRootViewController *root_ = nullptr;
};
