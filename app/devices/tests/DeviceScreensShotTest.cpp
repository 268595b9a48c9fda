// Pictures of the device screens under Xvfb: the list with a local, an own cloud and a shared
// device, the network-test result panel, and the add-device form; each picture is saved under the
// build folder and checked for the colours the screen paints.
#include "DeviceScreensSupport.h"

#include "devices/screens/PLAddDeviceViewController.h"
#include "devices/screens/PLDevicesManagerViewController.h"
#include "live/screens/PLLiveViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QDir>
#include <QImage>
#include <QPushButton>

#include <dlfcn.h>

namespace {

#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Mesa's software driver stays loaded, so the leak suppression of its exit allocations applies.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

using screentest::waitFor;
using Screen = PLDevicesManagerViewController;

// Pixels of that colour in the picture (within 8 per component).
int pixelsOf(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The tolerance is inclusive, so a wanted red of 138 accepts 130 to 146. All three
            // components have to match before the pixel adds 1.
            n += std::abs(c.red() - color.red()) <= 8 && std::abs(c.green() - color.green()) <= 8 &&
                         std::abs(c.blue() - color.blue()) <= 8
                     ? 1
                     : 0;
        }
    }
    return n;
}

class DeviceScreenShots : public screentest::ScreenSimTest {
protected:
    QImage saveShot(const char *name)
    {
        // Layout and paint work still in the queue is done first, so that the picture shows the
        // screen's current state.
        QCoreApplication::processEvents();
        const QImage image = navigation->grab().toImage();
        // The picture goes to the current working directory, so where it lands depends on where
        // the test is started. A failed save is reported, but the image is still returned for the
        // colour checks.
        const QString path = QDir::currentPath() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return image;
    }
};

TEST_F(DeviceScreenShots, ListNetworkTestResultAndAddForm)
{
    devtest::SimDevice &rec = sim();
    ASSERT_TRUE(rec.startRecorder({"--channels", "1"}));
    loggedIn(QStringLiteral("Garage NVR"), rec.loginPort());
    startCloud(rec, {{{"name", "vd-rec"},
                      {"sn", "SN-REC"},
                      {"owner", screentest::kAccount},
                      {"sizeper", "5000"},
                      {"delay", "18.5"}}});
    auto own = cloudDevice(QStringLiteral("vd-rec"), QStringLiteral("false"));
    // The cloud record is copied before it is edited, then attached in place of the old one. The
    // cloud name stays "vd-rec", matching the entry given to the simulated cloud, while the serial
    // and the shown name are replaced.
    auto record = std::make_shared<PLCloudDeviceInfoBean>(*own->cloudDeviceInfo());
    record->serialNumber = QStringLiteral("SN-REC");
    record->deviceName = QStringLiteral("Office (cloud)");
    own->setCloudDeviceInfo(record);
    PLError error;
    manager->addDevice(own, &error);
    ASSERT_EQ(error.code, 0) << error.message.toStdString();
    list(cloudDevice(QStringLiteral("Shop (shared)"), QStringLiteral("true")));

    auto *screen = push(new Screen(nullptr, services()));
    for (int s = 0; s < 3; ++s) {
        screen->doButton1(s);
    }
    const QImage listShot = saveShot("device-list.png");
    // The thresholds are minimum areas rather than exact counts, which leaves room for differences
    // in antialiasing and font rendering.
    EXPECT_GT(pixelsOf(listShot, QColor(0x8a, 0xbf, 0xf5)), 200) << "the add button";

    screen->rowCell(1)->dmNetworkTestButtonInCloud()->click();
    screen->netButton()->click();
    // The progress timer is fired by hand, so the order matters: the test id and the delay must
    // have arrived before the first tick, and the upload time before the second. After that second
    // tick the state has to be Result.
    ASSERT_TRUE(waitFor([&] { return !screen->testId().isEmpty() && screen->delayTime() != 0; }));
    ASSERT_TRUE(timers.fire(QLatin1String(Screen::kProgressTimer)));
    ASSERT_TRUE(waitFor([&] { return screen->uploadTime() != 0; }));
    ASSERT_TRUE(timers.fire(QLatin1String(Screen::kProgressTimer)));
    ASSERT_EQ(screen->networkTestState(), Screen::NetworkTestState::Result);
    const QImage resultShot = saveShot("device-network-test.png");
    EXPECT_GT(pixelsOf(resultShot, QColor(0x4a, 0x96, 0xe5)), 1000) << "the back button";
    // The panel must cover more than 30000 white pixels, far more than white text or icons would
    // supply.
    EXPECT_GT(pixelsOf(resultShot, Qt::white), 300 * 100) << "the white panel";
    // The sample lies 5 pixels in from the bottom left corner, where the overlay and not the panel
    // is expected. Lightness runs from 0 to 255, so below 160 means visibly darkened.
    const QColor corner = resultShot.pixelColor(5, resultShot.height() - 5);
    EXPECT_LT(corner.lightness(), 160) << "the dimmed overlay";
    screen->backAction();

    auto *add = push(new PLAddDeviceViewController(nullptr, services()));
    // The form is switched and the entry method chosen before the fields are filled, as the local
    // address fields belong to that choice.
    add->onSwitchButtonClick();
    add->actionSheetClickedButtonAtIndex(PLAddDeviceViewController::Sheet::Method, 1);
    add->localDeviceNameTextField()->setText(QStringLiteral("Garage NVR 2"));
    add->localDeviceAddressTextField()->setText(QStringLiteral("192.168.1.20"));
    const QImage addShot = saveShot("device-add.png");
    EXPECT_GT(pixelsOf(addShot, QColor(0x8a, 0xbf, 0xf5)), 1000) << "the start-live button";
}

// Start live from the address form: the device is added, then the live screen (OpenGL panes, hence
// under Xvfb) opens with the device's online channels.
TEST_F(DeviceScreenShots, StartLiveOpensTheLiveScreenWithTheOnlineChannels)
{
    devtest::SimDevice &rec = sim();
    // Of the two channels, number 2 is offline, which leaves channel 1 as the one that may be
    // played.
    ASSERT_TRUE(rec.startRecorder({"--channels", "2", "--offline-channels", "2"}));
    // The factory captures the fixture and hands its timers and services to the screen, so the
    // registration must not outlive this test; the last line removes it.
    PLScreenMap::shared().registerScreen(QLatin1String(PLLiveViewController::kIdentifier), [this] {
        return new PLLiveViewController(nullptr, &timers, services().live);
    });
    auto *add = push(new PLAddDeviceViewController(nullptr, services()));
    add->onSwitchButtonClick();
    add->actionSheetClickedButtonAtIndex(PLAddDeviceViewController::Sheet::Method, 1);
    add->localDeviceNameTextField()->setText(QStringLiteral("nvr"));
    add->localDeviceAddressTextField()->setText(QStringLiteral("127.0.0.1"));
    add->localDevicePortTextField()->setText(QString::number(rec.loginPort()));
    add->localPasswordTextField()->setText(QLatin1String(devtest::kDevicePassword));
    add->startLocalLiveButton()->click();
    PLLiveViewController *live = nullptr;
    // The login runs in the background, so the top screen is polled. The cast gives null while
    // another screen is on top, and the pointer is set once the live screen has arrived.
    ASSERT_TRUE(waitFor([&] {
        live = qobject_cast<PLLiveViewController *>(navigation->topViewController());
        return live != nullptr;
    }));
    ASSERT_EQ(manager->deviceInfoList().size(), 1u);
    const auto device = manager->deviceInfoList()[0];
    // Waiting for exactly one bound channel with this device's id shows that the offline channel
    // was left out of the cells.
    ASSERT_TRUE(waitFor([&] {
        const auto bound = PLLiveModel::channelListFromCellList(live->liveModel()->getLiveCellList());
        return bound.size() == 1 && bound[0]->deviceId() == device->deviceId();
    }));
    // The simulator's own log confirms the choice. The wait for channel 1 comes first, so that the
    // zero for channel 2 is read after playback has begun.
    EXPECT_TRUE(rec.waitCount("live start ch 1", 1));
    EXPECT_EQ(rec.count("live start ch 2"), 0u);

    // Playback is told to stop and its workers are waited for before the screens are deleted,
    // because a running worker could otherwise still use the model. The model pointer is taken
    // while the screen exists.
    live->viewWillDisappear();
    PLLiveModel *played = live->liveModel();
    EXPECT_TRUE(waitFor([&] { return !played->workersRunning(); }));
    // The window reference is cleared before the navigation is deleted, and the member is set to
    // null afterwards, so neither is left pointing at a destroyed object.
    AppWindow::setDelegateWindow(nullptr);
    delete navigation;
    navigation = nullptr;
    // Objects queued with deleteLater are normally freed by the event loop; sending those events
    // directly destroys them now, before the factory is unregistered and the test returns.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PLScreenMap::shared().unregisterScreen(QLatin1String(PLLiveViewController::kIdentifier));
}

} // namespace
