/*
 * Delivers named notifications to registered observers, either directly on the posting thread or
 * queued to the thread of a context object. Entries are shared pointers guarded by one mutex; a
 * post copies the matching ones and calls them after releasing it. Removal clears an entry's
 * active flag as well as erasing it, so copies already taken by a post are skipped.
 */
#include "foundation/NotificationCenter.h"

#include "foundation/TOBRLogger.h"

#include <vector>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::~NotificationCenter()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto &item : entries_) {
        // Also cuts the destroyed connections, whose handlers hold a plain pointer to this center.
        deactivate(item.second);
    }
    entries_.clear();
}

void NotificationCenter::deactivate(const std::shared_ptr<Entry> &entry)
{
    entry->active = false;
    if (entry->contextGone) {
        QObject::disconnect(entry->contextGone);
    }
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, QObject *context, Observer observer,
                                                          Delivery delivery)
{
    // Without a context there is no thread to queue to, so the observer is refused with token 0.
    if (delivery == Delivery::ContextThread && !context) {
        appLog().error("notification observer of {} needs a context object for delivery on its thread",
                       name.toStdString());
        return 0;
    }
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->context = context;
    entry->hasContext = context != nullptr;
    entry->observer = std::move(observer);
    entry->delivery = delivery;

    std::lock_guard<std::mutex> guard(lock_);
    const Token token = nextToken_++;
    if (context) {
        // Removes by token, since a guarded pointer to the context is already null when destroyed
        // is emitted.
        entry->contextGone = QObject::connect(context, &QObject::destroyed, [this, token] { removeObserver(token); });
    }
    entries_.emplace(token, std::move(entry));
    return token;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, Observer observer)
{
    return addObserver(name, nullptr, std::move(observer));
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = entries_.find(token);
    if (it != entries_.end()) {
        deactivate(it->second);
        entries_.erase(it);
    }
}

void NotificationCenter::removeObserver(const QObject *context)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The hasContext test keeps a null argument from matching observers that were registered
        // without a context.
        if (it->second->hasContext && it->second->context.data() == context) {
            deactivate(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::removeObserver(const QObject *context, const QString &name)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second->hasContext && it->second->context.data() == context && it->second->name == name) {
            deactivate(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::postNotificationName(const QString &name, const QVariantMap &userInfo, const void *object)
{
    // Observers run without the lock, so they may add, remove or post themselves; the mutex is not
    // recursive and would otherwise deadlock. An observer added meanwhile misses this
    // notification.
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto &item : entries_) {
            if (item.second->name == name) {
                targets.push_back(item.second);
            }
        }
    }
    const PLNotification notification{name, userInfo, object};
    for (const std::shared_ptr<Entry> &entry : targets) {
        // An observer called earlier in this loop may have removed this one.
        if (!entry->active) {
            continue;
        }
        if (entry->delivery == Delivery::PostingThread) {
            entry->observer(notification);
            continue;
        }
        QObject *context = entry->context.data();
        if (!context) {
            continue;
        }
        QMetaObject::invokeMethod(
            context,
            [entry, notification] {
                // Checked again because the observer may be removed between queuing and running.
                // The captured shared pointer keeps the entry alive until then.
                if (entry->active) {
                    entry->observer(notification);
                }
            },
            Qt::QueuedConnection);
    }
}
