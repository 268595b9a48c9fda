/*
 * Holds the process-wide sharing client and the desktop client's configuration check, with
 * install() replacing what shared() hands out.
 */
#include "foundation/SocialShareClient.h"

#include "foundation/InstalledService.h"

namespace {
InstalledService<SocialShareClient, DesktopSocialShareClient> &installedShareClient()
{
    static InstalledService<SocialShareClient, DesktopSocialShareClient> service;
    return service;
}
} // namespace

std::shared_ptr<SocialShareClient> SocialShareClient::shared()
{
    return installedShareClient().get();
}

void SocialShareClient::install(std::shared_ptr<SocialShareClient> client)
{
    installedShareClient().set(std::move(client));
}

void DesktopSocialShareClient::configure(const SocialShareConfig &config)
{
    // The app key alone decides; no setting from config is kept.
    configured_ = !config.appKey.isEmpty();
}
