/*
 * Keeps one share client for the process behind a mutex, creating the desktop one on first use.
 */
#include "shell/SocialShareClient.h"

#include <mutex>

namespace {
std::mutex &clientLock()
{
    static std::mutex lock;
    return lock;
}

// Handed out by reference without locking: callers hold clientLock() while they use it.
std::shared_ptr<SocialShareClient> &installed()
{
    static std::shared_ptr<SocialShareClient> client;
    return client;
}
} // namespace

std::shared_ptr<SocialShareClient> SocialShareClient::shared()
{
    std::lock_guard<std::mutex> guard(clientLock());
    if (!installed()) {
        installed() = std::make_shared<DesktopSocialShareClient>();
    }
    return installed();
}

void SocialShareClient::install(std::shared_ptr<SocialShareClient> client)
{
    std::lock_guard<std::mutex> guard(clientLock());
    // Null puts a fresh desktop client in place, so shared() never returns null.
    installed() = client ? std::move(client) : std::make_shared<DesktopSocialShareClient>();
}

void DesktopSocialShareClient::configure(const SocialShareConfig &config)
{
    configured_ = !config.appKey.isEmpty();
}
