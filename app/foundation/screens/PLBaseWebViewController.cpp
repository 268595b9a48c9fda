/*
 * Shows HTML pages from the application's resources in a text browser, and wraps that browser in a
 * screen. loadRequest records one pending load and runLoad carries it out from the event loop; the
 * signals they emit switch the busy indicator on and off. Pages, followed links and images must
 * pass isBundleResource before their file is opened. Relative addresses are resolved against the
 * current page, so that address has to be set before its HTML.
 */
#include "foundation/screens/PLBaseWebViewController.h"

#include "foundation/AppBundle.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLStringUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace {
constexpr char kPagePadding[] = "BODY{padding: 0px 0px}";

// Turns qrc:/web/a.html into :/web/a.html, the form QFile opens. A URL that is neither qrc nor a
// local file gives an empty string, which isBundleResource refuses.
QString localPathOf(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc")) {
        return QLatin1Char(':') + url.path();
    }
    return url.isLocalFile() ? url.toLocalFile() : QString();
}
} // namespace

PLBaseWebView::PLBaseWebView(QWidget *parent) : QTextBrowser(parent)
{
    // The browser must not follow links by itself; anchorClicked is still emitted, and the handler
    // below decides.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // A default style sheet applies to HTML set after it, so it is installed before the first
    // page.
    document()->setDefaultStyleSheet(QLatin1String(kPagePadding));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        // Resolving comes first, because a relative link has no scheme and would fail the check as
        // it stands.
        const QUrl target = resolved(link);
        if (!isBundleResource(target)) {
            appLog().info("link not followed (not a page of the application): {}",
                          link.toDisplayString().toStdString());
            return;
        }
        loadRequest(target);
    });
    connect(this, &PLBaseWebView::webViewDidStartLoad, this, [] { TOBRProgressHUD::showLoading(); });
    connect(this, &PLBaseWebView::webViewDidFinishLoad, this, [] { TOBRProgressHUD::dismiss(); });
    connect(this, &PLBaseWebView::didFailLoadWithError, this, [](int code) {
        // A load cancelled by a newer one leaves the indicator to that load.
        if (code != kCancelledErrorCode) {
            TOBRProgressHUD::dismiss();
        }
    });
}

// The reverse of localPathOf: :/web/a.html becomes qrc:/web/a.html. Setting the path as a part
// keeps a # or ? in a file name from being read as a fragment or query.
QUrl PLBaseWebView::urlForResourcePath(const QString &path)
{
    if (path.startsWith(QLatin1String(":/"))) {
        QUrl url;
        url.setScheme(QStringLiteral("qrc"));
        url.setPath(path.mid(1));
        return url;
    }
    return QUrl::fromLocalFile(path);
}

bool PLBaseWebView::isBundleResource(const QUrl &url)
{
    const QString path = localPathOf(url);
    // Any path containing two dots in a row is refused, even where they are just part of a file
    // name.
    if (path.isEmpty() || path.contains(QLatin1String(".."))) {
        return false;
    }
    const QFileInfo file(path);
    if (!file.isFile()) {
        return false;
    }
    if (path.startsWith(QLatin1String(":/"))) {
        return true;
    }
    // Both sides are compared in canonical form, so a symbolic link counts by the place it leads
    // to.
    const QString canonical = file.canonicalFilePath();
    for (const QString &root : AppBundle::resourceRoots()) {
        if (root == QLatin1String(":")) {
            continue;
        }
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        // A missing root has an empty canonical path, and with the slash added it would match any
        // absolute Unix path, hence the empty check. The slash keeps a root /app/res from
        // accepting /app/resources/a.html.
        if (!canonicalRoot.isEmpty() && canonical.startsWith(canonicalRoot + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

// With qrc:/web/a.html showing, img/b.png becomes qrc:/web/img/b.png. Before the first page there
// is no base, and the URL comes back unchanged.
QUrl PLBaseWebView::resolved(const QUrl &url) const
{
    return url.isRelative() && current_.isValid() ? current_.resolved(url) : url;
}

void PLBaseWebView::loadRequest(const QUrl &url)
{
    // A pending URL that is still valid belongs to a load that has not run yet. Its cancellation
    // is announced before the new start, so listeners see the two loads in order.
    if (pending_.isValid()) {
        emit didFailLoadWithError(kCancelledErrorCode);
    }
    // An invalid or empty URL becomes a blank page, which keeps pending_ valid; runLoad treats an
    // invalid one as nothing to do.
    pending_ = url.isValid() ? url : QUrl(QStringLiteral("about:blank"));
    const quint64 generation = ++generation_;
    emit webViewDidStartLoad();
    // Two requests made in a row get generations 1 and 2; the first timer finds 2 and returns, and
    // the second one loads the page.
    QTimer::singleShot(0, this, [this, generation] { runLoad(generation); });
}

void PLBaseWebView::runLoad(quint64 generation)
{
    if (generation != generation_ || !pending_.isValid()) {
        return;
    }
    const QUrl url = pending_;
    // Cleared before any signal goes out, so a listener that requests another page does not cancel
    // a load that has already ended.
    pending_ = QUrl();
    // The blank page has no file and would be refused below, so it is handled first.
    if (url.toString() == QLatin1String("about:blank")) {
        current_ = url;
        clear();
        emit webViewDidFinishLoad();
        return;
    }
    QFile file(localPathOf(url));
    if (!isBundleResource(url) || !file.open(QIODevice::ReadOnly)) {
        appLog().info("page not shown (not among the application's resources): {}",
                      url.toDisplayString().toStdString());
        // A refused page leaves the previous page and its address in place.
        emit didFailLoadWithError(kRefusedErrorCode);
        return;
    }
    // Set before the HTML, because loadResource resolves the page's relative image names against
    // it.
    current_ = url;
    // Pages are UTF-8 whatever they declare.
    document()->setBaseUrl(url);
    setHtml(QString::fromUtf8(file.readAll()));
    resizeImages();
    emit webViewDidFinishLoad();
}

// Called by the document for images and style sheets. A refused or unreadable file gives an empty
// value, and image data that cannot be decoded gives a null image.
QVariant PLBaseWebView::loadResource(int type, const QUrl &name)
{
    const QUrl target = resolved(name);
    if (!isBundleResource(target)) {
        return {};
    }
    QFile file(localPathOf(target));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray data = file.readAll();
    if (type == QTextDocument::ImageResource) {
        return QImage::fromData(data);
    }
    return data;
}

// Shrinks images wider than kMaxImageWidth and keeps their proportions. The changes are collected
// first and applied afterwards, since changing a format during the walk could alter the fragments
// being visited.
void PLBaseWebView::resizeImages()
{
    struct Change {
        int position;
        int length;
        QTextImageFormat format;
    };
    std::vector<Change> changes;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) {
                continue;
            }
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            double width = format.width();
            double height = format.height();
            // The file is read when the page leaves out a dimension. For a 400 by 200 image, a
            // given height of 50 yields width 400 * 50 / 200 = 100, and a given width of 100
            // yields height 50.
            if (width <= 0 || height <= 0) {
                const QImage image = loadResource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
                if (image.isNull()) {
                    continue;
                }
                if (width <= 0 && height <= 0) {
                    width = image.width();
                    height = image.height();
                } else if (width <= 0) {
                    width = image.width() * height / image.height();
                } else {
                    height = image.height() * width / image.width();
                }
            }
            if (width <= kMaxImageWidth) {
                continue;
            }
            // An image twice as wide as the limit gets a factor of 0.5, so its height is halved
            // too.
            const double factor = kMaxImageWidth / width;
            format.setWidth(kMaxImageWidth);
            format.setHeight(height * factor);
            changes.push_back({fragment.position(), fragment.length(), format});
        }
    }
    for (const Change &change : changes) {
        QTextCursor cursor(document());
        // Formatting does not change the text length, so positions collected earlier stay valid
        // while the changes are applied.
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
}

PLBaseWebViewController::PLBaseWebViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    webView_ = new PLBaseWebView(this);
    webView_->setObjectName(QStringLiteral("webView"));
    layout->addWidget(webView_);
}

QUrl PLBaseWebViewController::urlOfUrlString(const QString &urlString)
{
    if (urlString.startsWith(QLatin1Char('/')) || urlString.startsWith(QLatin1String(":/"))) {
        // A plain path may arrive percent-encoded: /web/a%20b.html is decoded to /web/a b.html to
        // match the name on disk. Other text is parsed as a URL and still has to pass the resource
        // check when loaded.
        return PLBaseWebView::urlForResourcePath(QUrl::fromPercentEncoding(urlString.toUtf8()));
    }
    return QUrl(urlString);
}

void PLBaseWebViewController::loadData()
{
    PLBaseViewController::loadData();
    navigationTitleLabel()->setText(navigationTitle_);
    // The page is read by its title; a page without one as a web page.
    webView_->setAccessibleName(navigationTitle_.isEmpty() ? PLLocalizedString("网页") : navigationTitle_);
    // An empty address makes an invalid URL, which loadRequest turns into a blank page.
    const QString address = NSStringVerify::isEmpty(urlString_) ? QString() : urlString_;
    webView_->loadRequest(urlOfUrlString(address));
}
