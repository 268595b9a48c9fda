#pragma once
// A page of the application's own resources (help pages, the service agreement) in a text browser.
// Only pages among the resources are shown and followed; other links are ignored with a log line.
// The busy indicator shows from the start of a load to its end; a load replaced by a newer one ends
// as cancelled (-999) and leaves the indicator to the newer load. Pictures wider than 320 are shown
// 320 wide, their height scaled alike.

#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QTextBrowser>
#include <QUrl>

class PLBaseWebView : public QTextBrowser {
    Q_OBJECT

public:
    static constexpr int kMaxImageWidth = 320;
    static constexpr int kCancelledErrorCode = -999;
    static constexpr int kRefusedErrorCode = -1100;

    explicit PLBaseWebView(QWidget *parent = nullptr);

    // Starts a load; it runs from the event loop.
    void loadRequest(const QUrl &url);
    bool isLoading() const { return pending_.isValid(); }
    const QUrl &currentUrl() const { return current_; }

    // True for a file among the application's resources (the folders of AppBundle, or ":/").
    static bool isBundleResource(const QUrl &url);
    // The address of a resource path: "qrc:" for ":/..." paths, a file URL for others.
    static QUrl urlForResourcePath(const QString &path);

signals:
    void webViewDidStartLoad();
    void webViewDidFinishLoad();
    void didFailLoadWithError(int code);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void runLoad(quint64 generation);
    void resizeImages();
    QUrl resolved(const QUrl &url) const;

    QUrl pending_;
    QUrl current_;
    quint64 generation_ = 0;
};

// A page and its title.
struct PLWebPageArguments {
    QString title;
    QString urlString; // a percent-escaped resource path or a URL
};

class PLBaseWebViewController : public PLBaseViewController, public PLScreenTakes<PLWebPageArguments> {
    Q_OBJECT

public:
    explicit PLBaseWebViewController(QWidget *parent = nullptr);

    void takeArguments(const PLWebPageArguments &arguments) override
    {
        navigationTitle_ = arguments.title;
        urlString_ = arguments.urlString;
    }
    const QString &navigationTitle() const { return navigationTitle_; }
    const QString &urlString() const { return urlString_; }
    PLBaseWebView *webView() const { return webView_; }

    // The address loaded for a url text: a percent-escaped resource path or a URL.
    static QUrl urlOfUrlString(const QString &urlString);

protected:
    void loadData() override;

private:
    QString navigationTitle_;
    QString urlString_;
    PLBaseWebView *webView_ = nullptr;
};
