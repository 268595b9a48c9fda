#pragma once
// The application's state on the desktop: background while the main window is minimised or hidden,
// foreground when it is shown again (losing focus alone changes nothing), and the icon badge number
// (alarms come in).
// Each change first runs the delegate's operation, then posts the matching notification that screens
// observe (the root container among them).

#include "foundation/PLNotificationNames.h"

#include <QObject>
#include <QPointer>
#include <QWidget>


class PLAppDelegate;


class PLApplication : public QObject {
    Q_OBJECT

public:
    static PLApplication &sharedApplication();

    // Kept in the settings store (PLAppStorage::alarmBadgeNumber): it outlives the run.
    int applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(int number);

    // Watches the window's minimising, hiding and showing; the delegate hears of each change first.
    void attach(QWidget *window, PLAppDelegate *delegate);
    void detach();
    QWidget *window() const { return window_.data(); }
    bool isInBackground() const { return background_; }

    // The changes themselves (the window's events call them; tests may too). Each acts once per change.
    void enterBackground();
    void enterForeground();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PLApplication() = default;

    QPointer<QWidget> window_;
    QPointer<PLAppDelegate> delegate_;
    bool background_ = false;
};
