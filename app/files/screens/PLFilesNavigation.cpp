/*
 * Holds one process-wide pair of handlers that open and close the files screens, and falls back to
 * plain windows where a handler is empty.
 */
#include "files/screens/PLFilesNavigation.h"

#include <mutex>

namespace {
std::mutex gLock;
PLFilesNavigation::Push gPush;
PLFilesNavigation::Pop gPop;
} // namespace

void PLFilesNavigation::setHandlers(Push push, Pop pop)
{
    std::lock_guard<std::mutex> guard(gLock);
    gPush = std::move(push);
    gPop = std::move(pop);
}

void PLFilesNavigation::push(QWidget *from, QWidget *screen)
{
    Push handler;
    {
        // Only the copy happens under the lock: a handler that calls back into these functions
        // would deadlock on the non-recursive mutex.
        std::lock_guard<std::mutex> guard(gLock);
        handler = gPush;
    }
    if (handler) {
        handler(from, screen);
        return;
    }
    showAlone(screen);
}

void PLFilesNavigation::showAlone(QWidget *screen)
{
    screen->setParent(nullptr);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->show();
}

void PLFilesNavigation::pop(QWidget *screen)
{
    Pop handler;
    {
        std::lock_guard<std::mutex> guard(gLock);
        handler = gPop;
    }
    if (handler) {
        handler(screen);
        return;
    }
    screen->close();
}
