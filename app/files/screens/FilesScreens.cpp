/*
 * Connects the files screens to the rest of the application through callbacks. Registration stores
 * factories that build a new screen on each call, two navigation handlers that look up the
 * enclosing navigation controller when they run, and a filter that asks the sharing client for its
 * hidden platforms at each query.
 */
#include "files/screens/FilesScreens.h"

#include "files/screens/PLFilesManagerViewController.h"
#include "files/screens/PLFilesNavigation.h"
#include "files/screens/PLPictureViewController.h"
#include "foundation/widgets/PLShareTargets.h"
#include "files/screens/PLVideoViewController.h"

#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/SocialShareClient.h"

#include <optional>

namespace {

// Starts at the widget itself and climbs the parents, so the nearest enclosing controller wins;
// null when there is none or the widget is null.
PLBaseNavigationController *navigationOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *navigation = qobject_cast<PLBaseNavigationController *>(w)) {
            return navigation;
        }
    }
    return nullptr;
}

std::optional<SocialPlatform> clientPlatform(PLShareTarget target)
{
    switch (target) {
    case PLShareTarget::WechatSession:
        return SocialPlatform::WeChatSession;
    case PLShareTarget::WechatTimeline:
        return SocialPlatform::WeChatTimeline;
    case PLShareTarget::QQ:
        return SocialPlatform::QQ;
    case PLShareTarget::SinaWeibo:
        return SocialPlatform::SinaWeibo;
    // These two have no counterpart in the sharing client, so the filter below answers false for
    // them.
    case PLShareTarget::SMS:
    case PLShareTarget::Email:
        break;
    }
    return std::nullopt;
}

} // namespace

void registerFilesScreens(PLScreenMap &map)
{
    map.registerSection(QLatin1String(PLScreenNames::kFilesSection), [] { return new PLFilesManagerViewController; });
    map.registerScreen(QLatin1String(PLVideoViewController::kIdentifier), [] { return new PLVideoViewController; });
    map.registerScreen(QLatin1String(PLPictureViewController::kIdentifier), [] { return new PLPictureViewController; });

    // A screen outside any section (opened on its own) keeps the stand-alone behaviour: a window.
    PLFilesNavigation::setHandlers(
        [](QWidget *from, QWidget *screen) {
            if (PLBaseNavigationController *navigation = navigationOf(from)) {
                navigation->pushViewController(screen, true);
                return;
            }
            PLFilesNavigation::showAlone(screen);
        },
        [](QWidget *screen) {
            PLBaseNavigationController *navigation = navigationOf(screen);
            if (!navigation) {
                // Without a controller the screen is a window of its own and is closed. Inside one
                // it is popped only while on top; otherwise the pop would remove the screen
                // covering it.
                screen->close();
            } else if (navigation->topViewController() == screen) {
                navigation->popViewControllerAnimated(true);
            }
        });

    PLShareTargets::setClientTargetFilter([](PLShareTarget target) {
        const std::optional<SocialPlatform> platform = clientPlatform(target);
        const std::shared_ptr<SocialShareClient> client = SocialShareClient::shared();
        // The first two tests guard the dereferences after them; without a client the answer is
        // false for every target.
        return platform && client && !client->hiddenPlatforms().contains(*platform);
    });
}
