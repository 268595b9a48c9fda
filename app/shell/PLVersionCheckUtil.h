#pragma once
// Once per run the application asks the store's lookup service for its own record and compares the
// store's version with its own. The check runs on a thread of its own; nothing on the GUI thread ever
// waits for it: finished() tells the badges and the about line when it has ended. Where the store is
// (lookup prefix) and which record is the application's (store id) are settings; without an id
// nothing is asked.

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <mutex>

class QThread;

class PLVersionCheckUtil : public QObject {
    Q_OBJECT

public:
    static constexpr int kLookupTimeoutMs = 3000;
    // Button indexes of the new-version alert.
    static constexpr int kLaterButtonIndex = 0;
    static constexpr int kVisitStoreButtonIndex = 1;

    struct Config {
        QString lookupPrefix;
        QString storeId;
        QString ownVersion; // the running version, e.g. "1.2"
        QString language;   // the first preferred language
    };
    // The settings, the application's version and the user's first language.
    static Config configFromSettings();

    // The process's checker; the first call starts the check (settings as they are then).
    static PLVersionCheckUtil &sharedInstance();
    // Puts another checker in its place (tests); the previous one is kept alive until the process ends.
    static void replaceSharedInstance(PLVersionCheckUtil *checker);
    explicit PLVersionCheckUtil(Config config, QObject *parent = nullptr);
    ~PLVersionCheckUtil() override;

    // Runs checkVersion on a new thread; finished() follows on this object's thread.
    void startCheck();
    // The check itself, on the calling thread (never the GUI thread).
    void checkVersion();
    // What the check makes of the lookup service's reply body: the new-version flag, the store page
    // and the release notes.
    void readLookupReply(const QByteArray &body);
    bool isFinished() const;
    // Waits for a running check until the deadline (the quit's bound at process exit); true when no
    // check runs any more.
    bool waitUntilFinished(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    bool hasNewVersion() const;
    void setHasNewVersion(bool value);
    QString trackViewURL() const;
    QString releaseNotes() const;
    const Config &config() const { return config_; }

    // <prefix>/lookup?id=<id>, or <prefix>/cn/lookup?id=<id> for a Chinese interface.
    static QUrl lookupUrl(const Config &config);
    // The components of both versions compared as integers; a component one version lacks counts as 0.
    static bool isNewerVersion(const QString &ownVersion, const QString &storeVersion);
    // The store page is opened only when it is https on the host of the lookup prefix.
    bool isTrustedStorePage(const QUrl &url) const;

    // "版本更新" with the release notes; "下次更新" and "访问Store".
    void alertNewVersionDetail(QWidget *parent = nullptr);
    void alertViewClickedButtonAtIndex(int index);
    QMessageBox *alertView() const { return alertView_.data(); }

    // Opens a URL with the desktop (replaceable for tests); returns whether it was handed on.
    using UrlOpener = std::function<bool(const QUrl &)>;
    static void setUrlOpener(UrlOpener opener);

signals:
    void finished(bool hasNewVersion);

private:
    Config config_;
    mutable std::mutex lock_;
    QString trackViewURL_;
    QString releaseNotes_;
    bool hasNewVersion_ = false;
    bool finished_ = false;
    QThread *thread_ = nullptr;
    QPointer<QMessageBox> alertView_;
};
