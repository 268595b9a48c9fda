#pragma once
// The social-sharing client: configured once at start-up with the sharing service's key and the
// WeChat, QQ and Sina Weibo settings; shares through the platforms it does not hide; takes the
// open-URL hand-off. No sharing platform is installed on the desktop: DesktopSocialShareClient hides
// all four.

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

enum class SocialPlatform {
    SinaWeibo,
    QQ,
    WeChatSession,
    WeChatTimeline
};

struct SocialShareConfig {
    QString appKey;
    QString weChatAppId;
    QString weChatAppSecret;
    QString qqAppId;
    QString qqAppKey;
    QString shareUrl; // the link shared along with WeChat and QQ posts
    QString sinaRedirectUrl;
    bool hideShareFinishedToast = true;
};

class SocialShareClient {
public:
    virtual ~SocialShareClient() = default;

    static std::shared_ptr<SocialShareClient> shared();
    static void install(std::shared_ptr<SocialShareClient> client);

    virtual void configure(const SocialShareConfig &config) = 0;
    virtual bool isPlatformInstalled(SocialPlatform platform) const = 0;
    virtual void setHiddenPlatforms(const QList<SocialPlatform> &platforms) = 0;
    virtual QList<SocialPlatform> hiddenPlatforms() const = 0;
    // True when the URL was the client's to handle.
    virtual bool handleOpenURL(const QUrl &url) = 0;
};

class DesktopSocialShareClient : public SocialShareClient {
public:
    void configure(const SocialShareConfig &config) override;
    bool isPlatformInstalled(SocialPlatform) const override { return false; }
    void setHiddenPlatforms(const QList<SocialPlatform> &platforms) override { hidden_ = platforms; }
    QList<SocialPlatform> hiddenPlatforms() const override { return hidden_; }
    bool handleOpenURL(const QUrl &) override { return false; }
    bool isConfigured() const { return configured_; }

private:
    QList<SocialPlatform> hidden_;
    bool configured_ = false;
};
