#pragma once
// Named notifications with a small dictionary of details. By default an observer runs on the posting
// thread, synchronously, as the platform's notification centre does; an observer that touches widgets
// asks for delivery on its context object's thread (a queued hop to the GUI thread).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct PLNotification {
    QString name;
    QVariantMap userInfo;
    const void *object = nullptr; // the sender, compared by identity only
};

class NotificationCenter {
public:
    using Observer = std::function<void(const PLNotification &)>;
    using Token = quint64;

    enum class Delivery {
        PostingThread, // synchronously, on the thread that posts
        ContextThread, // queued to the context object's thread (the GUI thread for widgets)
    };

    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // Observes one name. With a context object the observer goes away with it; ContextThread
    // delivery needs a context.
    Token addObserver(const QString &name, QObject *context, Observer observer,
                      Delivery delivery = Delivery::PostingThread);
    Token addObserver(const QString &name, Observer observer);
    void removeObserver(Token token);
    // Every observer registered with that context (of any name, or of one name).
    void removeObserver(const QObject *context);
    void removeObserver(const QObject *context, const QString &name);

    void postNotificationName(const QString &name, const QVariantMap &userInfo = {}, const void *object = nullptr);

private:
    struct Entry {
        QString name;
        QPointer<QObject> context;
        bool hasContext = false;
        Observer observer;
        Delivery delivery = Delivery::PostingThread;
        std::atomic<bool> active{true};
        QMetaObject::Connection contextGone;
    };

    void deactivate(const std::shared_ptr<Entry> &entry);

    std::mutex lock_;
    Token nextToken_ = 1;
    std::map<Token, std::shared_ptr<Entry>> entries_;
};
