/*
 * Asks a store lookup service for the latest version on a worker thread, compares it with the
 * running one and offers the store page in an alert. sharedInstance builds the checker from the
 * settings and starts the check; the worker runs checkVersion, which hands the reply to
 * readLookupReply. The results are shared between threads under lock_, and the finished signal
 * follows once the thread has ended. The alert takes its notes and its page from those results, so
 * it has something to show after a successful lookup.
 */
#include "shell/PLVersionCheckUtil.h"

#include "foundation/AppWindow.h"
#include "foundation/PLSettings.h"
#include "foundation/PLStringUtil.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QThread>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

namespace {
// A function-local static is built on first use, so the lock is ready however early it is asked
// for.
std::mutex &openerLock()
{
    static std::mutex lock;
    return lock;
}

PLVersionCheckUtil::UrlOpener &opener()
{
    static PLVersionCheckUtil::UrlOpener open = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return open;
}

// A part that is missing or not a number counts as 0, so 2 and 2.0 compare as equal.
int componentAt(const QStringList &parts, int index)
{
    return index < parts.size() ? parts.at(index).trimmed().toInt() : 0;
}
} // namespace

// Takes a snapshot: a checker keeps these values, and later changes to the settings do not reach
// it.
PLVersionCheckUtil::Config PLVersionCheckUtil::configFromSettings()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    Config config;
    const QString prefixKey = QLatin1String(PLSettings::kStoreLookupPrefix.storageKey);
    // Tests for the key and not for empty text, so a prefix stored as empty is kept and does not
    // fall back to the default.
    config.lookupPrefix = defaults.hasKey(prefixKey) ? defaults.stringForKey(prefixKey)
                                                     : QLatin1String(PLSettings::kStoreLookupPrefix.defaultText);
    config.storeId = defaults.stringForKey(QLatin1String(PLSettings::kStoreId.storageKey));
    config.ownVersion = QCoreApplication::applicationVersion();
    config.language = defaults.currentLanguage();
    return config;
}

namespace {
std::mutex &sharedLock()
{
    static std::mutex lock;
    return lock;
}

PLVersionCheckUtil *&sharedChecker()
{
    static PLVersionCheckUtil *checker = nullptr;
    return checker;
}

// Every checker that has been the shared one: kept for the whole process, as screens may still hold it.
std::vector<PLVersionCheckUtil *> &formerCheckers()
{
    // The list is allocated and not freed, so no destructor runs on it at exit while a thread may
    // still be busy.
    static auto *checkers = new std::vector<PLVersionCheckUtil *>;
    return *checkers;
}
} // namespace

// The lock makes simultaneous first calls share one checker. The first call also starts the check,
// so callers need not do so.
PLVersionCheckUtil &PLVersionCheckUtil::sharedInstance()
{
    std::lock_guard<std::mutex> guard(sharedLock());
    // Made once and kept for the whole process: the check thread may outlive every window.
    if (!sharedChecker()) {
        auto *created = new PLVersionCheckUtil(configFromSettings());
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // Done before the check starts, so that the handler of the thread's end runs on the
            // application's thread, whichever thread asked first.
            created->moveToThread(app->thread());
        }
        created->startCheck();
        sharedChecker() = created;
    }
    return *sharedChecker();
}

// The old checker is set aside, not deleted. After a null replacement the next sharedInstance call
// builds a new one from the settings. A replacement is not started here.
void PLVersionCheckUtil::replaceSharedInstance(PLVersionCheckUtil *checker)
{
    std::lock_guard<std::mutex> guard(sharedLock());
    if (sharedChecker()) {
        formerCheckers().push_back(sharedChecker());
    }
    sharedChecker() = checker;
}

PLVersionCheckUtil::PLVersionCheckUtil(Config config, QObject *parent) : QObject(parent), config_(std::move(config)) {}

// The worker uses this object's members, so it is waited for before they go.
PLVersionCheckUtil::~PLVersionCheckUtil()
{
    waitUntilFinished();
}

// One check per object: thread_ stays set after the thread ends, so a second call does nothing.
void PLVersionCheckUtil::startCheck()
{
    if (thread_) {
        return;
    }
    thread_ = QThread::create([this] { checkVersion(); });
    thread_->setParent(this);
    thread_->setObjectName(QStringLiteral("versionCheck"));
    // The thread's end comes after checkVersion has returned, so the result is settled and
    // isFinished() is already true when the signal goes out.
    connect(thread_, &QThread::finished, this, [this] {
        appLog().info("version check done: {}", hasNewVersion() ? "a new version is in the store" : "up to date");
        emit finished(hasNewVersion());
    });
    thread_->start();
}

// True at once if no check was started, otherwise whether the thread ended before the deadline.
bool PLVersionCheckUtil::waitUntilFinished(QDeadlineTimer deadline)
{
    return !thread_ || thread_->wait(deadline);
}

void PLVersionCheckUtil::checkVersion()
{
    // Its destructor sets finished_ on each way out of the function, so a skipped or failed check
    // counts as finished too.
    struct Done {
        PLVersionCheckUtil *self;
        ~Done()
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            self->finished_ = true;
        }
    } done{this};

    setHasNewVersion(false);
    if (NSStringVerify::isEmpty(config_.storeId) || TOBRNetworkUtil::currentNetworkStatus() == 0) {
        appLog().info("version check skipped: {}",
                      NSStringVerify::isEmpty(config_.storeId) ? "no store id" : "no network");
        return;
    }
    const QUrl url = lookupUrl(config_);
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setTransferTimeout(kLookupTimeoutMs);
    QNetworkReply *reply = network.get(request);
    // The thread runs this function without an event loop of its own, so a local one is needed for
    // the reply to arrive. A transfer timeout also ends in the finished signal, which leaves the
    // loop.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    if (error != QNetworkReply::NoError) {
        appLog().info("version lookup failed: {} ({})", errorText.toStdString(), static_cast<int>(error));
        return;
    }
    readLookupReply(body);
}

// Reads the first entry of the results array. A body that is not JSON gives an empty document and
// is caught by the same test as an empty array.
void PLVersionCheckUtil::readLookupReply(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument json = QJsonDocument::fromJson(body, &parseError);
    const QJsonArray results = json.object().value(QStringLiteral("results")).toArray();
    if (!json.isObject() || results.isEmpty()) {
        appLog().info("version lookup reply without a result ({} bytes{})", body.size(),
                      parseError.error == QJsonParseError::NoError ? "" : ", not JSON");
        return;
    }
    const QJsonObject record = results.first().toObject();
    const QString storeVersion = record.value(QStringLiteral("version")).toString();
    {
        // The page and the notes are stored before the version is checked, so they are kept even
        // when the version is missing.
        std::lock_guard<std::mutex> guard(lock_);
        trackViewURL_ = record.value(QStringLiteral("trackViewUrl")).toString();
        releaseNotes_ = record.value(QStringLiteral("releaseNotes")).toString();
    }
    if (storeVersion.isEmpty()) {
        appLog().info("version lookup reply without a version");
        return;
    }
    setHasNewVersion(isNewerVersion(config_.ownVersion, storeVersion));
}

// Can turn true slightly before the finished signal, as the worker sets the flag just before its
// thread ends.
bool PLVersionCheckUtil::isFinished() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return finished_;
}

bool PLVersionCheckUtil::hasNewVersion() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return hasNewVersion_;
}

void PLVersionCheckUtil::setHasNewVersion(bool value)
{
    std::lock_guard<std::mutex> guard(lock_);
    hasNewVersion_ = value;
}

// Returns a copy made under the lock, because the worker may be writing the text at the same time.
QString PLVersionCheckUtil::trackViewURL() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return trackViewURL_;
}

QString PLVersionCheckUtil::releaseNotes() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return releaseNotes_;
}

QUrl PLVersionCheckUtil::lookupUrl(const Config &config)
{
    QString prefix = config.lookupPrefix;
    // Removes trailing slashes so that the path added next does not begin with a double one.
    while (prefix.endsWith(QLatin1Char('/'))) {
        prefix.chop(1);
    }
    // A language such as zh-Hans-CN uses the /cn/lookup path, any other plain /lookup.
    const bool chinaStore = config.language.contains(QLatin1String("zh-Hans"));
    QUrl url(prefix + (chinaStore ? QStringLiteral("/cn/lookup") : QStringLiteral("/lookup")));
    QUrlQuery query;
    // Encoding the id first keeps a character such as & in it from starting another query item.
    query.addQueryItem(QStringLiteral("id"), QString::fromUtf8(QUrl::toPercentEncoding(config.storeId)));
    url.setQuery(query);
    return url;
}

// Compares part by part as numbers, and the first difference decides: 1.9 against 1.10 is newer in
// the store because 9 < 10, though as text it would sort the other way. Equal versions give false.
bool PLVersionCheckUtil::isNewerVersion(const QString &ownVersion, const QString &storeVersion)
{
    const QStringList own = ownVersion.split(QLatin1Char('.'));
    const QStringList store = storeVersion.split(QLatin1Char('.'));
    const int count = static_cast<int>(std::max(own.size(), store.size()));
    for (int i = 0; i < count; ++i) {
        const int mine = componentAt(own, i);
        const int theirs = componentAt(store, i);
        if (mine != theirs) {
            return mine < theirs;
        }
    }
    return false;
}

// Accepts an https address on the same host as the lookup prefix, ignoring case, and without user
// information. If the prefix has no host, no page is accepted.
bool PLVersionCheckUtil::isTrustedStorePage(const QUrl &url) const
{
    const QUrl prefix(config_.lookupPrefix);
    return url.isValid() && url.scheme() == QLatin1String("https") && !prefix.host().isEmpty() &&
           url.host().compare(prefix.host(), Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty();
}

void PLVersionCheckUtil::alertNewVersionDetail(QWidget *parent)
{
    // An alert that is still up is kept, so repeated calls do not stack several.
    if (alertView_) {
        return;
    }
    auto *alert = new QMessageBox(parent ? parent : AppWindow::delegateWindow());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(PLLocalizedString("版本更新"));
    alert->setText(PLLocalizedString("版本更新"));
    alert->setInformativeText(releaseNotes());
    QPushButton *later = alert->addButton(PLLocalizedString("下次更新"), QMessageBox::RejectRole);
    QPushButton *visit = alert->addButton(PLLocalizedString("访问Store"), QMessageBox::AcceptRole);
    connect(alert, &QMessageBox::buttonClicked, this, [this, later, visit](QAbstractButton *button) {
        if (button == later) {
            alertViewClickedButtonAtIndex(kLaterButtonIndex);
        } else if (button == visit) {
            alertViewClickedButtonAtIndex(kVisitStoreButtonIndex);
        }
    });
    alertView_ = alert;
    // Returns without waiting for the answer, which arrives through the buttonClicked handler
    // above.
    alert->open();
}

void PLVersionCheckUtil::alertViewClickedButtonAtIndex(int index)
{
    if (index != kVisitStoreButtonIndex) {
        return;
    }
    const QUrl page(trackViewURL());
    // The address came from the lookup reply, so it is checked before it is handed to the system.
    if (!isTrustedStorePage(page)) {
        appLog().warn("store page not opened: not https on the store host ({})", page.toDisplayString().toStdString());
        return;
    }
    // The opener is copied under the lock and called outside it; one that calls setUrlOpener
    // itself would otherwise deadlock.
    UrlOpener open;
    {
        std::lock_guard<std::mutex> guard(openerLock());
        open = opener();
    }
    open(page);
}

// An empty function brings back the default, which opens the page through the desktop.
void PLVersionCheckUtil::setUrlOpener(UrlOpener open)
{
    std::lock_guard<std::mutex> guard(openerLock());
    opener() = open ? std::move(open) : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}
