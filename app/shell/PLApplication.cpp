/*
 * Turns the main window's events into two states, background and foreground. attach() installs an
 * event filter on the window; eventFilter() maps minimise, hide and show events to
 * enterBackground() or enterForeground(), and the background_ flag lets only real changes through
 * to the delegate and the observers. The badge number goes straight to PLAppStorage.
 */
#include "shell/PLApplication.h"

#include "shell/PLAppDelegate.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/TOBRLogger.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

PLApplication &PLApplication::sharedApplication()
{
    static PLApplication *application = new PLApplication;
    return *application;
}

void PLApplication::attach(QWidget *window, PLAppDelegate *delegate)
{
    // Takes the filter off the earlier window, which would otherwise keep sending its events here.
    detach();
    window_ = window;
    delegate_ = delegate;
    background_ = false;
    if (window) {
        window->installEventFilter(this);
    }
}

void PLApplication::detach()
{
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_.clear();
    delegate_.clear();
    background_ = false;
}

void PLApplication::enterBackground()
{
    if (background_) {
        return;
    }
    // Set before the delegate runs, so a nested call returns at the test above. A window minimised
    // and then hidden counts as one change.
    background_ = true;
    appLog().info("application entered the background");
    if (delegate_) {
        delegate_->applicationDidEnterBackground();
    }
    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(UIApplicationDidEnterBackgroundNotification));
}

void PLApplication::enterForeground()
{
    if (!background_) {
        return;
    }
    background_ = false;
    appLog().info("application returns to the foreground");
    if (delegate_) {
        delegate_->applicationWillEnterForeground();
    }
    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(UIApplicationWillEnterForegroundNotification));
}

int PLApplication::applicationIconBadgeNumber() const
{
    return PLAppStorage::sharedInstance().alarmBadgeNumber();
}

void PLApplication::setApplicationIconBadgeNumber(int number)
{
    PLAppStorage::sharedInstance().setAlarmBadgeNumber(number);
}

bool PLApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_.data()) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
            if (window_->isMinimized()) {
                enterBackground();
            } else if (window_->isVisible()) {
                enterForeground();
            }
            break;
        case QEvent::Hide:
            enterBackground();
            break;
        case QEvent::Show:
            // A window shown while still minimised stays in the background until its state
            // changes.
            if (!window_->isMinimized()) {
                enterForeground();
            }
            break;
        default:
            break;
        }
    }
    // The base class returns false, so the window still handles the event itself.
    return QObject::eventFilter(watched, event);
}
