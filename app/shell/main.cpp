// The `voldex` program: one window, the root container with its side menu, and the application
// delegate's launch. Options: see AppLaunchOptions.h.

#include "shell/AppLaunchOptions.h"
#include "shell/AppQuit.h"
#include "shell/AppScreens.h"
#include "shell/PLAppDelegate.h"
#include "shell/PLHelpViewController.h"
#include "shell/PLApplication.h"
#include "shell/PLDeviceManagerLayer.h"
#include "shell/PLMainWindow.h"
#include "shell/PLRootViewController.h"
#include "foundation/screens/PLScreenMap.h"
#include "shell/PLVersionCheckUtil.h"
#include "shell/ShellScreens.h"

#include "foundation/AppIdentity.h"
#include "foundation/widgets/PLAccessibleButtons.h"
#include "foundation/widgets/PLAccessibleRows.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/widgets/PLModalDialogs.h"
#include "foundation/PLLanguage.h"
#include "foundation/ProcessMemory.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"
#include "media/PLSoundSystemLog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <csignal>
#include <cstdio>

#ifdef VOLDEX_MESA_SWRAST_DRIVER
#include <dlfcn.h>
#endif

namespace {
#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Sanitizer builds keep Mesa's software driver loaded to the end, so that what it still holds at exit
// is reported against its name (and matched by the leak suppressions) instead of an unloaded address.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

void ignoreBrokenPipes()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// The window and the application's life, from the launch to the end of the application object,
// which the quit's bound watches from the event loop's end on.
int runApplication(int &argc, char **argv, const AppLaunchOptions &options)
{
    QApplication app(argc, argv);
    AppIdentity::apply();
    // The log first: everything after it (the language, the SDK, Qt's own messages) reaches the
    // console at the user's level and the log file in full.
    if (!options.logFolder.isEmpty()) {
        TOBRLogger::setLogFolder(QFileInfo(options.logFolder).absoluteFilePath());
    }
    TOBRLogger::init();
    // The installed desktop entry (app/shell/desktop), for the window system's matching.
    QGuiApplication::setDesktopFileName(QStringLiteral(VOLDEX_APP_ID));
    PLAccessibleButtons::install();
    PLAccessibleRows::install();
    PLModalDialogs::install();
    PLLayers::install();
    QCoreApplication::setApplicationVersion(QStringLiteral(VOLDEX_APP_VERSION));
    PLAboutViewController::setBuildDate(QStringLiteral(VOLDEX_BUILD_DATE));
    // Before any screen exists: every text is looked up when its screen is made.
    PLLanguage::installFromSettings();
    registerShellScreens(PLScreenMap::shared());
    registerApplicationScreens(PLScreenMap::shared());
    AppDeviceLayer::install(std::make_shared<PLDeviceManagerLayer>());
    if (!options.networkStatusFile.isEmpty()) {
        // Before the launch reads the status and starts the monitor, which the file then stands in for.
        TOBRNetworkUtil::followStatusFile(options.networkStatusFile);
    }

    // The window and its root container exist before the launch, as the first section is chosen then.
    PLMainWindow window;
    PLAppDelegate delegate;
    delegate.setWindow(&window);
    PLApplication::sharedApplication().attach(&window, &delegate);
    delegate.didFinishLaunchingWithOptions({});
    window.show();
    if (options.openMenu) {
        QTimer::singleShot(0, window.rootViewController(), &PLRootViewController::presentMenuViewController);
    }
    if (options.quitAfterSeconds >= 0) {
        const QString screenshot = options.screenshot;
        QTimer::singleShot(static_cast<int>(options.quitAfterSeconds * 1000), &window, [&window, screenshot] {
            // The window is taken at rest: a menu still sliding (a slow machine) is waited for.
            auto *settle = new QTimer(&window);
            settle->setInterval(50);
            QObject::connect(settle, &QTimer::timeout, &window, [&window, settle, screenshot] {
                if (window.rootViewController()->isMenuMoving()) {
                    return;
                }
                settle->stop();
                if (!screenshot.isEmpty() && !window.grab().save(screenshot)) {
                    std::fprintf(stderr, "voldex: could not save %s\n", screenshot.toLocal8Bit().constData());
                }
                QCoreApplication::quit();
            });
            settle->start();
        });
    }
    const int result = app.exec();
    // From here the process ends within AppQuit::kBound, whatever the waits below still wait for.
    AppQuit::begin(result);
    UserDefaults::standardUserDefaults().synchronize();
    PLApplication::sharedApplication().detach();
    AppQuit::step("the version check");
    if (!PLVersionCheckUtil::sharedInstance().waitUntilFinished(AppQuit::deadline())) {
        appLog().warn("quit: the version check still runs");
    }
    // Logins, re-logins and alarm pulls already started end before the stores they write go away.
    AppQuit::step("the logins and alarm pulls in flight");
    if (!QThreadPool::globalInstance()->waitForDone(static_cast<int>(AppQuit::deadline().remainingTime()))) {
        appLog().warn("quit: logins or alarm pulls still run");
    }
    AppQuit::step("the end of the window, the application and Qt's own threads");
    return result;
}
} // namespace

int main(int argc, char **argv)
{
    // Every line of output reaches its file or pipe as it is written: a program that hangs or is
    // killed keeps its last lines (a redirected stdout would otherwise hold up to a block of them).
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    TOBRLogger::routeQtMessages();
    ProcessMemory::configure();
    ignoreBrokenPipes();
    AppLaunchOptions options =
        AppLaunchOptions::parse(argc, argv, qEnvironmentVariable(AppLaunchOptions::kProfileVariable));
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "voldex: %s\nTry 'voldex --help' for the options.\n",
                     options.error.toLocal8Bit().constData());
        return 2;
    }
    if (options.showHelp || options.showVersion) {
        // Answered without a display: no window system is opened.
        QCoreApplication about(argc, argv);
        AppIdentity::apply();
        QCoreApplication::setApplicationVersion(QStringLiteral(VOLDEX_APP_VERSION));
        QCommandLineParser parser;
        AppLaunchOptions::describe(parser);
        const QString text = options.showHelp ? parser.helpText()
                                              : QCoreApplication::applicationName() + QLatin1Char(' ') +
                                                    QCoreApplication::applicationVersion() + QLatin1Char('\n');
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!options.profile.isEmpty()) {
        QString error;
        if (!AppLaunchOptions::applyProfile(options.profile, &error)) {
            std::fprintf(stderr, "voldex: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }

    // Before any thread of Qt's: the sound libraries' own messages go to the log, not to the terminal.
    PLSoundSystemLog::install();
    const int result = runApplication(argc, argv, options);
    // The application, its window and Qt's own threads are gone: what remains (the static objects'
    // ends, the leak checker's report in a sanitizer build) runs unwatched.
    AppQuit::end();
    return result;
}
