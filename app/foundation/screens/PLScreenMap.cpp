#include "foundation/screens/PLScreenMap.h"

#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/TOBRLogger.h"

#include <QElapsedTimer>

namespace {
struct StoryboardEntry {
    const char *identifier;
    const char *storyboard;
};

// Which storyboard file holds which identifier; any other identifier is in "Main".
constexpr StoryboardEntry kStoryboards[] = {
    {"MenuViewController", "Root"},
    {"LoginNavigationController", "Account"},
    {"CloudLoginNavigationController", "Account"},
    {"CloudLoginViewController", "Account"},
    {"CloudAccountNavigationController", "Account"},
    {"PLModifyUserNameViewController", "Account"},
    {"PLModifyPhonenumberOrEmailViewController", "Account"},
    {"PLAddNewPhonenumberOrEmailViewController", "Account"},
    {"LiveNavigationController", "Live"},
    {"PLLiveViewController", "Live"},
    {"RecordingsNavigationController", "Record"},
    {"PLRecordingsViewController", "Record"},
    {"VideoCameraListViewController", "CameraList"},
    {"PLSingleCameraViewController", "CameraList"},
    {"PLRecordCameraListViewController", "CameraList"},
    {"PLFavoritesCameraListViewController", "CameraList"},
    {"DevicesManagerNavigationController", "Device"},
    {"PLAddDeviceViewController", "Device"},
    {"PLModifyCloudDeviceViewController", "Device"},
    {"PLModifyLocalDeviceViewController", "Device"},
    {"PLShareDeviceViewController", "Device"},
    {"PLFavoritesChannelViewController", "Device"},
    {"FilesManagerNavigationController", "File"},
    {"PLPictureViewController", "File"},
    {"PLVideoViewController", "File"},
    {"FavoritesNavigationController", "Favorites"},
    {"PushSettingNavigationController", "Alarm"},
    {"EventsManagerNavigationController", "Alarm"},
    {"OptionNavigationController", "Option"},
    {"PLGeustruePWDCheckViewController", "Option"},
    {"PLPasswordProtectionViewController", "Option"},
    {"BaseSelectViewController", "Option"},
    {"PLTextPWDCheckViewController", "Option"},
    {"PLWiFiConfigurationViewController", "Option"},
    {"HelpNavigationController", "Help"},
    {"PLBaseWebViewController", "Help"},
};
} // namespace

PLScreenMap &PLScreenMap::shared()
{
    static PLScreenMap map;
    return map;
}

void PLScreenMap::registerScreen(const QString &identifier, Factory factory)
{
    std::lock_guard<std::mutex> guard(lock_);
    factories_.insert(identifier, std::move(factory));
}

void PLScreenMap::registerSection(const QString &identifier, Factory firstScreen)
{
    registerScreen(identifier, [firstScreen = std::move(firstScreen)]() -> QWidget * {
        return new PLBaseNavigationController(firstScreen ? firstScreen() : nullptr);
    });
}

void PLScreenMap::unregisterScreen(const QString &identifier)
{
    std::lock_guard<std::mutex> guard(lock_);
    factories_.remove(identifier);
}

bool PLScreenMap::isRegistered(const QString &identifier) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return factories_.contains(identifier);
}

QStringList PLScreenMap::identifiers() const
{
    QStringList all;
    {
        std::lock_guard<std::mutex> guard(lock_);
        all = factories_.keys();
    }
    all.sort();
    return all;
}

QWidget *PLScreenMap::instantiate(const QString &identifier) const
{
    Factory factory;
    {
        std::lock_guard<std::mutex> guard(lock_);
        factory = factories_.value(identifier);
    }
    QWidget *screen = factory ? factory() : nullptr;
    if (!screen) {
        appLog().warn("no screen registered for \"{}\" (storyboard {})", identifier.toStdString(),
                      storyboardNameForIdentifier(identifier).toStdString());
    }
    return screen;
}

QString PLScreenMap::storyboardNameForIdentifier(const QString &identifier)
{
    for (const StoryboardEntry &entry : kStoryboards) {
        if (identifier == QLatin1String(entry.identifier)) {
            return QLatin1String(entry.storyboard);
        }
    }
    return QStringLiteral("Main");
}

QWidget *PLMultStoryboard::PLInstantiateViewControllerWithidentifier(const QString &identifier)
{
    QElapsedTimer timer;
    timer.start();
    QWidget *screen = PLScreenMap::shared().instantiate(identifier);
    if (screen) {
        appLog().debug("screen \"{}\" of storyboard {} made in {} ms", identifier.toStdString(),
                       PLScreenMap::storyboardNameForIdentifier(identifier).toStdString(), timer.elapsed());
    }
    return screen;
}

void PLMultStoryboard::logArgumentsNotTaken(const QString &identifier)
{
    appLog().warn("screen \"{}\" takes no arguments of the kind it was opened with", identifier.toStdString());
}
