// Every screen of every section, in Chinese and in English, as a screen reader reads it: the program
// launched in this process over a recorder of recorder-sim (its channels, recordings and alarm log),
// a snapshot and a clip on disk, each screen opened the way the program opens it, and its whole
// accessibility tree walked. Every control and row a user can reach has a name in words (a letter at
// least, never a symbol or a number alone), in the interface's language. Over a screen with a layer
// open (the side menu, a sheet, a panel, a guide), no control under the layer shows in the tree or
// takes a reader's press, and a control the reader can press closes the layer. A live pane's press
// does what its click does (selects it; an empty one opens the channel picker), and so does a
// favourite group's row (opens its channels).

#include "ShellTestSupport.h"

#include "shell/AppScreens.h"
#include "shell/PLAppDelegate.h"
#include "shell/PLDeviceManagerLayer.h"
#include "shell/PLMainWindow.h"
#include "shell/PLRootViewController.h"
#include "shell/ShellScreens.h"

#include "account/screens/PLCloudAccountViewController.h"
#include "account/screens/PLCloudLoginViewController.h"
#include "devices/model/PLDeviceStores.h"
#include "devices/model/PLFavoritesDao.h"
#include "devices/screens/PLCameraPickerBase.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "devices/screens/PLDeviceScreenArguments.h"
#include "files/model/PLFilesManagerModel.h"
#include "live/screens/PLFavoritesViewController.h"
#include "live/screens/PLLiveViewController.h"
#include "live/screens/PLSingleCameraViewController.h"
#include "live/screens/PLVideoCameraListViewController.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLLanguage.h"
#include "foundation/PLLocalization.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseSelectViewController.h"
#include "foundation/screens/PLBaseWebViewController.h"
#include "foundation/screens/PLScreenInterfaces.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/widgets/TOBRProgressHUD.h"

#include "FilesTestSupport.h"
#include "media_fixture.h"
#include "sim_process.h"
#include "voldex_test_paths.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QThreadPool>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace shelltest {
namespace {

#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Mesa's software driver stays loaded, so the leak suppression of its exit allocations applies.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

constexpr int kWaitMs = 60000; // only ends a test whose screen never comes
constexpr const char *kDeviceName = "Demo";
constexpr const char *kDevicePassword = "Lc7wQ2nX";
constexpr int kChannels = 4;
constexpr int64_t kRecordingStart = 1700000000;

// Roles a user operates or lands on: each needs a name.
bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dial:
    case QAccessible::ListItem:
    case QAccessible::Cell:
    case QAccessible::TreeItem:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::Link:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Roles that only hold others: the reader names what is inside them.
bool isHolderRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Window:
    case QAccessible::Dialog:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::ScrollBar:
    case QAccessible::PageTabList:
    case QAccessible::ToolBar:
    case QAccessible::Grouping:
    case QAccessible::Pane:
        return true;
    default:
        return false;
    }
}

// A node the user can reach: a control, or anything else that takes focus or offers an action.
bool isReachable(QAccessibleInterface *node)
{
    const QAccessible::Role role = node->role();
    if (isControlRole(role)) {
        return true;
    }
    if (isHolderRole(role)) {
        return false;
    }
    QAccessibleActionInterface *actions = node->actionInterface();
    return node->state().focusable || (actions && !actions->actionNames().isEmpty());
}

bool hasLetter(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

bool hasChinese(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9fff; });
}

// Where a node sits, for a failure: its widget's class and object name with its parents' up to the
// screen, its role, and its text when it shows one without a name.
QString describe(QAccessibleInterface *node)
{
    QStringList chain;
    for (QObject *object = node->object(); object && chain.size() < 5; object = object->parent()) {
        QString link = QLatin1String(object->metaObject()->className());
        if (!object->objectName().isEmpty()) {
            link += QLatin1Char('#') + object->objectName();
        }
        chain.prepend(link);
        if (object->inherits("TOBRViewController")) {
            break;
        }
    }
    const QString value = node->text(QAccessible::Value).left(40);
    const QString description = node->text(QAccessible::Description).left(40);
    return QStringLiteral("%1 (role %2%3%4)")
        .arg(chain.isEmpty() ? QStringLiteral("node") : chain.join(QLatin1String(" > ")))
        .arg(static_cast<int>(node->role()))
        .arg(value.isEmpty() ? QString() : QStringLiteral(", value '%1'").arg(value))
        .arg(description.isEmpty() ? QString() : QStringLiteral(", description '%1'").arg(description))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QRect globalRectOf(const QWidget *widget)
{
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

// The part of a widget its parents let show, in global coordinates.
QRect shownRectOf(const QWidget *widget)
{
    QRect shown = globalRectOf(widget);
    for (const QWidget *p = widget; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        shown &= globalRectOf(p->parentWidget());
    }
    return shown;
}

// Whether `widget` is stacked under `layer`: where their parents meet, the child holding the widget
// comes before the one holding the layer.
bool stackedUnder(const QWidget *widget, const QWidget *layer)
{
    for (const QWidget *own = widget; own->parentWidget(); own = own->parentWidget()) {
        const QWidget *meet = own->parentWidget();
        const QWidget *other = layer;
        while (other && other->parentWidget() != meet) {
            other = other->parentWidget();
        }
        if (other) {
            return meet->children().indexOf(const_cast<QWidget *>(own)) <
                   meet->children().indexOf(const_cast<QWidget *>(other));
        }
    }
    return false;
}

// The action a screen reader presses a node with (its press, toggle or menu), empty without one.
QString pressOf(QAccessibleInterface *node)
{
    QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
    if (!actions) {
        return {};
    }
    for (const QString &name : actions->actionNames()) {
        if (name == QAccessibleActionInterface::pressAction() || name == QAccessibleActionInterface::toggleAction() ||
            name == QAccessibleActionInterface::showMenuAction()) {
            return name;
        }
    }
    return {};
}

// The objects of every node the tree shows.
void collectShown(QAccessibleInterface *node, QSet<QObject *> *shown)
{
    if (!node || !node->isValid() || node->state().invisible) {
        return;
    }
    if (node->object()) {
        shown->insert(node->object());
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collectShown(node->child(i), shown);
    }
}

// The faults of one tree: each reachable node without a name in words, or (English) with a Chinese one.
void walk(QAccessibleInterface *node, bool english, QStringList *faults, QStringList *seen)
{
    if (!node || !node->isValid() || node->state().invisible || node->state().offscreen) {
        return;
    }
    const QString name = node->text(QAccessible::Name).trimmed();
    if (isReachable(node)) {
        seen->append(name);
        if (!hasLetter(name)) {
            faults->append(QStringLiteral("%1: no name in words ('%2')").arg(describe(node), name));
        } else if (english && hasChinese(name) && name != QStringLiteral("中文")) {
            faults->append(QStringLiteral("%1: named in Chinese ('%2')").arg(describe(node), name));
        }
    }
    for (int i = 0; i < node->childCount(); ++i) {
        walk(node->child(i), english, faults, seen);
    }
}

// The interface's language, and the part of the screens (see screenParts) the test opens.
class ScreenNames : public ::testing::TestWithParam<std::tuple<PLInterfaceLanguage, std::string>> {
protected:
    static void SetUpTestSuite()
    {
        resetApplicationState();
        // The panes play pictures (a pane that only connects offers no PTZ).
        mediafix::ClipSpec spec;
        mediafix::Clip media;
        std::string error;
        ASSERT_TRUE(
            mediafix::MakeClip(VOLDEX_FFMPEG, std::string(VOLDEX_TEST_TMPDIR) + "/screen-names", spec, &media, &error))
            << error;
        recorder_ = new sim::SimProcess;
        ASSERT_TRUE(recorder_->Start(VOLDEX_RECORDER_SIM,
                                     {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password",
                                      kDevicePassword, "--channels", std::to_string(kChannels), "--recordings", "2",
                                      "--recording-start", std::to_string(kRecordingStart), "--media", media.path}));
        std::string httpPort;
        for (const std::string &line : recorder_->Lines()) {
            if (line.rfind("ready ", 0) == 0) {
                httpPort = line.substr(line.rfind(' ') + 1);
            }
        }
        ASSERT_FALSE(httpPort.empty());
        PLLocalDeviceInfoBean stored;
        stored.setDeviceName(QLatin1String(kDeviceName));
        stored.setIp(QStringLiteral("127.0.0.1"));
        stored.setPort(static_cast<uint16_t>(std::stoi(httpPort)));
        stored.setDeviceUserName(QStringLiteral("admin"));
        stored.setPassword(QLatin1String(kDevicePassword));
        ASSERT_TRUE(PLLocalDeviceInfoDao::sharedInstance().insertLocalDeviceInfo(stored));
        deviceId_ = new QString(QString::number(stored.rowid()));
        // The event list shows the alarm log the launch pulls from a device whose push switch is on.
        PLAppStorage::sharedInstance().writePushDictionary({{*deviceId_, true}});
        PLAppStorage::sharedInstance().writeLaunchFlag(true);

        // A snapshot and a clip of today in the files.
        const QString save = PLFilesManagerModel::defaultSaveFolder();
        QDir().mkpath(save);
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(save + QLatin1Char('/') + stamp + QStringLiteral(".jpg"), "JPG"));
        filestest::ClipSpec clip;
        clip.seconds = 2;
        clip.sound = false;
        ASSERT_TRUE(filestest::makeClip(save + QLatin1Char('/') + stamp + QStringLiteral("1.mp4"), clip));

        registerShellScreens(PLScreenMap::shared());
        registerApplicationScreens(PLScreenMap::shared());
        AppDeviceLayer::install(std::make_shared<PLDeviceManagerLayer>());
        delegate_ = new PLAppDelegate;
        ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions({}));
    }
    static void TearDownTestSuite()
    {
        delete delegate_;
        delegate_ = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        AppDeviceLayer::install(nullptr);
        delete recorder_;
        recorder_ = nullptr;
        delete deviceId_;
        deviceId_ = nullptr;
    }

    void SetUp() override
    {
        PLLanguage::install(std::get<0>(GetParam()));
        window_ = std::make_unique<PLMainWindow>();
        delegate_->setWindow(window_.get());
        PLApplication::sharedApplication().attach(window_.get(), delegate_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override
    {
        PLApplication::sharedApplication().detach();
        delegate_->setWindow(nullptr);
        window_.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TOBRProgressHUD::dismiss();
    }

public:
    static QString tr(const char *key) { return PLLocalizedString(key); }
    PLRootViewController *root() const { return window_->rootViewController(); }
    PLBaseNavigationController *navigation() const { return root()->contentNavigationController(); }
    QWidget *top() const { return navigation() ? navigation()->topViewController() : nullptr; }

    bool openSection(const char *identifier) { return root()->showSection(QLatin1String(identifier)) && waitForTop(); }
    bool push(QWidget *screen)
    {
        if (!screen || !navigation()) {
            delete screen;
            return false;
        }
        navigation()->pushViewController(screen, false);
        return waitForTop();
    }
    bool push(const char *identifier)
    {
        return push(PLMultStoryboard::PLInstantiateViewControllerWithidentifier(QLatin1String(identifier)));
    }
    bool waitForTop()
    {
        return apptest::waitUntil([this] { return top() && top()->isVisible(); }, kWaitMs);
    }
    // A screen reader's first action (a press, or a tick box's toggle) on the reachable node with that
    // name (or, with `prefix`, a name that begins so), once the window shows one.
    bool press(const QString &name, bool prefix = false)
    {
        QAccessibleInterface *found = nullptr;
        apptest::waitUntil(
            [&] {
                found = findNode(QAccessible::queryAccessibleInterface(window_.get()), name, prefix);
                return found != nullptr;
            },
            kWaitMs);
        if (!found) {
            ADD_FAILURE() << "nothing to press named '" << name.toStdString() << "'";
            return false;
        }
        found->actionInterface()->doAction(found->actionInterface()->actionNames().first());
        QApplication::processEvents();
        return true;
    }
    bool click(const char *key) { return press(tr(key)); }
    // Waits until the tree shows that many reachable nodes (at least one) whose names hold the text.
    bool shows(const QString &text, int count = 1)
    {
        return apptest::waitUntil(
            [&] {
                QStringList faults;
                QStringList seen;
                walk(QAccessible::queryAccessibleInterface(window_.get()), false, &faults, &seen);
                return std::count_if(seen.begin(), seen.end(), [&](const QString &n) { return n.contains(text); }) >=
                       count;
            },
            kWaitMs);
    }

    // A press on the node with that name (or the first whose name begins with the text), which opens
    // another screen: true once it shows.
    bool pressRow(const QString &text, bool prefix = true)
    {
        const QWidget *before = top();
        return press(text, prefix) &&
               apptest::waitUntil([&] { return top() && top() != before && top()->isVisible(); }, kWaitMs);
    }
    // The live screen playing the device's channels, chosen as a user does in its channel list, once
    // every pane shows pictures (the tools act on a pane that plays).
    bool startLiveOf(const QString &device)
    {
        // A live screen takes the panes the last one left: that one left for another section and its
        // arrangement dropped, the device's channels are picked here into empty panes.
        if (!openSection(PLScreenNames::kDevicesSection)) {
            return false;
        }
        PLDeviceStores::shared().clearAutoFavorites();
        return openSection(PLScreenNames::kLiveSection) && click("通道列表") && press(device) &&
               press(tr("开始实况"), true) && shows(tr("正在播放"), kChannels);
    }
    bool openMenu()
    {
        return root()->presentMenuViewController() &&
               apptest::waitUntil([this] { return root()->isMenuVisible() && !root()->isMenuMoving(); }, kWaitMs);
    }

    PLLiveViewController *liveScreen() const { return qobject_cast<PLLiveViewController *>(top()); }

    // The controls (a control's role, or a press) a user sees under `layer`: shown in its window,
    // stacked under it and wholly inside it.
    std::vector<QWidget *> controlsUnder(QWidget *layer) const
    {
        std::vector<QWidget *> under;
        const QRect area = globalRectOf(layer);
        for (QWidget *w : layer->window()->findChildren<QWidget *>()) {
            if (!w->isVisible() || w == layer || layer->isAncestorOf(w) || w->isAncestorOf(layer) ||
                !stackedUnder(w, layer)) {
                continue;
            }
            const QRect shown = shownRectOf(w);
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(w);
            if (shown.isEmpty() || !area.contains(shown) || !node ||
                !(isControlRole(node->role()) || !pressOf(node).isEmpty())) {
                continue;
            }
            under.push_back(w);
        }
        return under;
    }

    // The faults of a layer over the screen: a control under it that the tree shows, or that a
    // screen reader's press reaches (a click heard, a pane selected, another screen opened). The
    // presses come first; then the layer is closed through the tree by the control named `closer`,
    // a press delivered the same way, so a press under it that got through has landed by then.
    QStringList faultsUnderLayer(QWidget *layerWidget, const char *closer)
    {
        QStringList faults;
        QPointer<QWidget> layer(layerWidget);
        const std::vector<QWidget *> under = controlsUnder(layer);
        if (under.empty()) {
            faults << QStringLiteral("no control under the layer to check");
        }
        QSet<QObject *> shown;
        QApplication::processEvents();
        collectShown(QAccessible::queryAccessibleInterface(window_.get()), &shown);
        QStringList reached;
        std::vector<QMetaObject::Connection> spies;
        std::vector<std::pair<QPointer<PLLiveCollectionViewCell>, bool>> panes;
        for (QWidget *w : under) {
            if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                spies.push_back(QObject::connect(button, &QAbstractButton::clicked, button, [&reached, button] {
                    reached << describe(QAccessible::queryAccessibleInterface(button));
                }));
            } else if (auto *pane = qobject_cast<PLLiveCollectionViewCell *>(w)) {
                panes.emplace_back(pane, pane->isSelected());
            }
        }
        QWidget *before = top();
        for (QWidget *w : under) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(w);
            if (shown.contains(w)) {
                faults << QStringLiteral("%1: shows under the layer").arg(describe(node));
            }
            const QString action = pressOf(node);
            if (!action.isEmpty()) {
                node->actionInterface()->doAction(action);
            }
        }
        if (!press(tr(closer))) {
            faults << QStringLiteral("nothing named '%1' closes the layer").arg(tr(closer));
        } else if (!apptest::waitUntil([&] { return !layer || !layer->isVisible(); }, kWaitMs)) {
            faults << QStringLiteral("'%1' did not close the layer").arg(tr(closer));
        }
        QApplication::processEvents();
        for (const QMetaObject::Connection &spy : spies) {
            QObject::disconnect(spy);
        }
        for (const QString &what : reached) {
            faults << QStringLiteral("%1: a press under the layer reached it").arg(what);
        }
        for (const auto &[pane, selected] : panes) {
            if (pane && pane->isSelected() != selected) {
                faults << QStringLiteral("pane %1: a press under the layer selected it").arg(pane->index() + 1);
            }
        }
        if (top() != before) {
            faults << QStringLiteral("a press under the layer opened another screen");
        }
        return faults;
    }

    // Each pane's press selects it, as a click does; with nine panes, an empty one's press opens the
    // channel picker.
    QStringList faultsOfPanePresses()
    {
        QStringList faults;
        PLLiveViewController *live = liveScreen();
        if (!live) {
            return {QStringLiteral("no live screen")};
        }
        for (int64_t item : {2, 0, 3, 1}) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(live->cellForItem(item));
            if (pressOf(node).isEmpty()) {
                faults << QStringLiteral("pane %1 offers no press").arg(item + 1);
                continue;
            }
            node->actionInterface()->doAction(pressOf(node));
            if (!apptest::waitUntil([&] { return live->liveModel()->getSelectIndex() == item; }, kWaitMs)) {
                faults << QStringLiteral("pane %1's press did not select it").arg(item + 1);
            }
        }
        live->onScreen9ButtonClick();
        PLLiveCollectionViewCell *empty = nullptr;
        apptest::waitUntil([&] { return (empty = live->cellForItem(kChannels)) != nullptr; }, kWaitMs);
        QAccessibleInterface *node = empty ? QAccessible::queryAccessibleInterface(empty) : nullptr;
        if (pressOf(node).isEmpty()) {
            return faults << QStringLiteral("the empty pane offers no press");
        }
        node->actionInterface()->doAction(pressOf(node));
        if (!apptest::waitUntil([&] { return qobject_cast<PLSingleCameraViewController *>(top()) != nullptr; },
                                kWaitMs)) {
            faults << QStringLiteral("the empty pane's press did not open the channel picker");
        }
        return faults;
    }

    // A favourite group's row: its press opens the group's channels, as its click does.
    QStringList faultsOfGroupRowPress()
    {
        QWidget *before = top();
        if (!press(QLatin1String(kGroupName))) {
            return {QStringLiteral("no favourite group's row to press")};
        }
        if (!apptest::waitUntil([&] { return top() && top() != before && top()->isVisible(); }, kWaitMs) ||
            !qobject_cast<PLFavoritesChannelViewController *>(top())) {
            return {QStringLiteral("the group row's press did not open its channels")};
        }
        return {};
    }

    static constexpr const char *kGroupName = "Lobby";

protected:
    // The first showing node of that name that a screen reader can press.
    static QAccessibleInterface *findNode(QAccessibleInterface *node, const QString &text, bool prefix)
    {
        if (!node || !node->isValid() || node->state().invisible) {
            return nullptr;
        }
        const QString name = node->text(QAccessible::Name);
        QAccessibleActionInterface *actions = node->actionInterface();
        if ((prefix ? name.startsWith(text) : name == text) && actions && !actions->actionNames().isEmpty() &&
            node->state().disabled == 0) {
            return node;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface *found = findNode(node->child(i), text, prefix)) {
                return found;
            }
        }
        return nullptr;
    }
    QStringList faultsOfWindow()
    {
        QApplication::processEvents();
        QStringList faults;
        QStringList seen;
        walk(QAccessible::queryAccessibleInterface(window_.get()),
             std::get<0>(GetParam()) == PLInterfaceLanguage::English, &faults, &seen);
        return faults;
    }

    static sim::SimProcess *recorder_;
    static QString *deviceId_;
    static PLAppDelegate *delegate_;
    std::unique_ptr<PLMainWindow> window_;
};

sim::SimProcess *ScreenNames::recorder_ = nullptr;
QString *ScreenNames::deviceId_ = nullptr;
PLAppDelegate *ScreenNames::delegate_ = nullptr;

struct Screen {
    const char *identifier; // the screen map's identifier it shows, or null for another state of one
    const char *name;
    // Opens the screen as the program does; false when it did not open.
    std::function<bool(ScreenNames &)> open;
    // The layer open over the screen (null: none), and the control that closes it for a reader.
    std::function<QWidget *(ScreenNames &)> layer = nullptr;
    const char *closer = nullptr;
    // What else its controls must do, as faults.
    std::function<QStringList(ScreenNames &)> also = nullptr;
};

// A record no screen takes.
struct NoScreenTakesThese {};

// The screens in the order they are opened, in parts: each part in each language is a test of its
// own, with a program launch of its own, so each ends well within its time on a busy machine.
struct Part {
    const char *name;
    std::vector<Screen> screens;
};

// `deviceId`: the stored recorder's, for the screens opened with it.
std::vector<Part> screenParts(const QString &deviceId)
{
    using F = ScreenNames;
    const QString device = QLatin1String(kDeviceName);
    // A section from the menu, then on its stack a screen by identifier, or the clicks a user makes.
    auto section = [](const char *id) { return [id](F &f) { return f.openSection(id); }; };
    auto pushedOn = [](const char *sectionId, const char *id) {
        return [sectionId, id](F &f) { return f.openSection(sectionId) && f.push(id); };
    };
    // The presses of a user in a section; with `opens`, the last one opens another screen.
    auto pressed = [](const char *sectionId, std::vector<const char *> keys, bool opens) {
        return [sectionId, keys, opens](F &f) {
            if (!f.openSection(sectionId)) {
                return false;
            }
            for (size_t i = 0; i < keys.size(); ++i) {
                const bool last = i + 1 == keys.size();
                if (!(last && opens ? f.pressRow(f.tr(keys[i]), false) : f.click(keys[i]))) {
                    return false;
                }
            }
            return true;
        };
    };
    auto clicked = [pressed](const char *sectionId, std::vector<const char *> keys) {
        return pressed(sectionId, std::move(keys), false);
    };
    auto opened = [pressed](const char *sectionId, std::vector<const char *> keys) {
        return pressed(sectionId, std::move(keys), true);
    };
    auto tile = [](bool clip) {
        return [clip](F &f) {
            return f.openSection(PLScreenNames::kFilesSection) && f.pressRow(f.tr(clip ? "视频" : "照片")) &&
                   f.waitForTop();
        };
    };
    auto withDevice = [deviceId](const char *id) {
        return [deviceId, id](F &f) {
            return f.openSection(PLScreenNames::kDevicesSection) &&
                   f.push(PLMultStoryboard::instantiateWith(QLatin1String(id), PLDeviceArguments{deviceId}));
        };
    };
    return {
        {"Live",
         {
             {"LiveNavigationController", "live", [device](F &f) { return f.startLiveOf(device); }, nullptr, nullptr,
              [](F &f) { return f.faultsOfPanePresses(); }},
             {"PLLiveViewController", "live, zoom panel of PTZ",
              [device](F &f) { return f.startLiveOf(device) && f.click("云台") && f.click("变倍"); },
              [](F &f) -> QWidget * { return f.liveScreen() ? f.liveScreen()->ptzPanel()->toolView() : nullptr; },
              "云台"},
             {nullptr, "live, stream strip", [device](F &f) { return f.startLiveOf(device) && f.click("码流"); },
              [](F &f) -> QWidget * { return f.liveScreen() ? f.liveScreen()->streamStrip()->view() : nullptr; },
              "码流"},
             {nullptr, "live, naming a favourite", [device](F &f) { return f.startLiveOf(device) && f.click("收藏"); }},
             {"VideoCameraListViewController", "live channel picker",
              [device, opened](F &f) {
                  return opened(PLScreenNames::kLiveSection, {"通道列表"})(f) && f.shows(device);
              }},
             {nullptr, "live channel picker, add chooser",
              clicked(PLScreenNames::kLiveSection, {"通道列表", "选择添加方式"}),
              [](F &f) -> QWidget * {
                  auto *picker = qobject_cast<PLCameraPickerBase *>(f.top());
                  return picker ? picker->chooseAddDeviceTypeView() : nullptr;
              },
              "选择添加方式"},
             {"PLSingleCameraViewController", "single camera picker",
              pushedOn(PLScreenNames::kLiveSection, "PLSingleCameraViewController")},
         }},
        {"PlaybackDevicesFiles",
         {
             {"RecordingsNavigationController", "playback", section(PLScreenNames::kRecordingsSection)},
             {"PLRecordingsViewController", "playback screen",
              pushedOn(PLScreenNames::kDevicesSection, "PLRecordingsViewController")},
             {"PLRecordCameraListViewController", "playback channel picker",
              [device, pushedOn](F &f) {
                  return pushedOn(PLScreenNames::kRecordingsSection, "PLRecordCameraListViewController")(f) &&
                         f.shows(device);
              }},
             {"DevicesManagerNavigationController", "devices",
              [device](F &f) { return f.openSection(PLScreenNames::kDevicesSection) && f.shows(device); }},
             {"PLDevicesManagerViewController", "devices, a device unfolded",
              clicked(PLScreenNames::kDevicesSection, {kDeviceName})},
             {nullptr, "devices, add chooser", clicked(PLScreenNames::kDevicesSection, {"选择添加方式"})},
             {"PLModifyLocalDeviceViewController", "edit a device",
              opened(PLScreenNames::kDevicesSection, {kDeviceName, "编辑"})},
             {"PLAddDeviceViewController", "add device",
              pushedOn(PLScreenNames::kDevicesSection, "PLAddDeviceViewController")},
             {"PLAutoSearchDeviceViewController", "search the network",
              pushedOn(PLScreenNames::kDevicesSection, "PLAutoSearchDeviceViewController")},
             {"PLWiFiConfigurationViewController", "Wi-Fi set-up",
              pushedOn(PLScreenNames::kDevicesSection, "PLWiFiConfigurationViewController")},
             {"FilesManagerNavigationController", "files",
              [](F &f) { return f.openSection(PLScreenNames::kFilesSection) && f.shows(f.tr("视频")); }},
             {"PLPictureViewController", "picture pager", tile(false)},
             {"PLVideoViewController", "clip player", tile(true)},
         }},
        {"FavouritesAlarmsSettings",
         {
             {"FavoritesNavigationController", "favourites", section(PLScreenNames::kFavoritesSection)},
             {"PLFavoritesViewController", "favourites screen",
              pushedOn(PLScreenNames::kLiveSection, "PLFavoritesViewController")},
             {"PLFavoritesChannelViewController", "a favourite's channels",
              pushedOn(PLScreenNames::kFavoritesSection, "PLFavoritesChannelViewController")},
             {nullptr, "favourites, naming a group", clicked(PLScreenNames::kFavoritesSection, {"新建收藏"})},
             {nullptr, "favourites, a group's row",
              [](F &f) {
                  PLFavoritesDao &groups = PLDeviceStores::shared().favorites;
                  if (!groups.existFavoritesName(QLatin1String(F::kGroupName))) {
                      PLFavoritesBean group;
                      group.favoritesName = QLatin1String(F::kGroupName);
                      groups.insertFavorites(group);
                  }
                  return f.openSection(PLScreenNames::kFavoritesSection) && f.shows(QLatin1String(F::kGroupName));
              },
              nullptr, nullptr, [](F &f) { return f.faultsOfGroupRowPress(); }},
             {"PLFavoritesCameraListViewController", "favourite channel picker",
              [device, pushedOn](F &f) {
                  return pushedOn(PLScreenNames::kFavoritesSection, "PLFavoritesCameraListViewController")(f) &&
                         f.shows(device);
              }},
             {"PushSettingNavigationController", "alarm push",
              [device](F &f) { return f.openSection(PLScreenNames::kPushSettingSection) && f.shows(device); }},
             {"EventsManagerNavigationController", "events", section(PLScreenNames::kEventsSection)},
             {nullptr, "events in edit mode", clicked(PLScreenNames::kEventsSection, {"编辑"})},
             {"OptionNavigationController", "settings", section(PLScreenNames::kOptionSection)},
             {"PLOptionViewController", "settings screen",
              pushedOn(PLScreenNames::kHelpSection, "PLOptionViewController")},
             {"BaseSelectViewController", "language choice", opened(PLScreenNames::kOptionSection, {"语言"})},
             {"PLTrafficStatisticsViewController", "traffic statistics",
              opened(PLScreenNames::kOptionSection, {"流量统计"})},
             {"PLPasswordProtectionViewController", "lock choice", opened(PLScreenNames::kOptionSection, {"密码保护"})},
             {"PLModifyTextPasswordViewController", "number lock set-up",
              pushedOn(PLScreenNames::kOptionSection, "PLModifyTextPasswordViewController")},
             {"PLModifyGesturePasswordViewController", "pattern lock set-up",
              pushedOn(PLScreenNames::kOptionSection, "PLModifyGesturePasswordViewController")},
             {"PLTextPWDCheckViewController", "number lock check",
              pushedOn(PLScreenNames::kOptionSection, "PLTextPWDCheckViewController")},
             {"PLGeustruePWDCheckViewController", "pattern lock check",
              pushedOn(PLScreenNames::kOptionSection, "PLGeustruePWDCheckViewController")},
         }},
        {"HelpMenuAccount",
         {
             {"HelpNavigationController", "help", section(PLScreenNames::kHelpSection)},
             {"PLBaseWebViewController", "a help page", opened(PLScreenNames::kHelpSection, {"实况帮助"})},
             {"PLAboutViewController", "about", pushedOn(PLScreenNames::kHelpSection, "PLAboutViewController")},
             {"MenuViewController", "side menu", [device](F &f) { return f.startLiveOf(device) && f.openMenu(); },
              [](F &f) { return f.root()->findChild<QWidget *>(QStringLiteral("blurView")); }, "关闭菜单"},
             {"LoginNavigationController", "welcome", section(PLScreenNames::kLoginSection)},
             {"PLLoginViewController", "welcome screen",
              pushedOn(PLScreenNames::kHelpSection, "PLLoginViewController")},
             {"CloudLoginNavigationController", "sign-in", section(PLScreenNames::kCloudLoginSection)},
             {nullptr, "sign-in, the first visit's guide",
              [](F &f) {
                  PLAppStorage::sharedInstance().writeLoginServiceGuideFlag(false);
                  return f.openSection(PLScreenNames::kCloudLoginSection);
              },
              [](F &f) -> QWidget * {
                  auto *login = qobject_cast<PLCloudLoginViewController *>(f.top());
                  return login ? login->guideView() : nullptr;
              },
              "知道了"},
             {"CloudLoginViewController", "sign-in screen",
              pushedOn(PLScreenNames::kHelpSection, "CloudLoginViewController")},
             {"CloudAccountNavigationController", "cloud account", section(PLScreenNames::kCloudAccountSection)},
             {"PLCloudSignUpViewController", "sign-up",
              pushedOn(PLScreenNames::kCloudLoginSection, "PLCloudSignUpViewController")},
             {"PLCloudForgotPasswordViewController", "forgot password",
              pushedOn(PLScreenNames::kCloudLoginSection, "PLCloudForgotPasswordViewController")},
             {"PLModifyCloudPasswordViewController", "change password",
              pushedOn(PLScreenNames::kCloudAccountSection, "PLModifyCloudPasswordViewController")},
             {"PLModifyUserNameViewController", "change user name",
              pushedOn(PLScreenNames::kCloudAccountSection, "PLModifyUserNameViewController")},
             {"PLModifyPhonenumberOrEmailViewController", "change phone or mail",
              pushedOn(PLScreenNames::kCloudAccountSection, "PLModifyPhonenumberOrEmailViewController")},
             {"PLAddNewPhonenumberOrEmailViewController", "new phone or mail",
              pushedOn(PLScreenNames::kCloudAccountSection, "PLAddNewPhonenumberOrEmailViewController")},
             {"PLDeviceQRCodeRecordViewController", "my QR codes",
              pushedOn(PLScreenNames::kCloudAccountSection, "PLDeviceQRCodeRecordViewController")},
             {"PLDeviceShareRecordViewController", "share records",
              pushedOn(PLScreenNames::kCloudAccountSection, "PLDeviceShareRecordViewController")},
             {"PLScanQRCodeViewController", "QR scanner",
              pushedOn(PLScreenNames::kDevicesSection, "PLScanQRCodeViewController")},
             {"PLShareDeviceViewController", "share a device", withDevice("PLShareDeviceViewController")},
             {"PLModifyCloudDeviceViewController", "edit a cloud device",
              withDevice("PLModifyCloudDeviceViewController")},
         }},
    };
}

std::vector<std::string> partNames()
{
    std::vector<std::string> names;
    for (const Part &part : screenParts(QString())) {
        names.emplace_back(part.name);
    }
    return names;
}

} // namespace

// The program's registrations, without its launch: each screen is opened with the record its openers
// hand it, and refused - made never, named in the refusal - with a record it does not take.
TEST(RegisteredScreens, TakeTheirOpenersArgumentsAndRefuseOthersByName)
{
    PLScreenMap map;
    registerShellScreens(map);
    registerApplicationScreens(map);
    struct Taken {
        const char *identifier;
        const std::type_info &arguments;
    };
    const Taken taken[] = {
        {PLScreenNames::kLiveScreen, typeid(PLLiveChannelsArguments)},
        {PLScreenNames::kLiveSection, typeid(PLLiveChannelsArguments)},
        {PLScreenNames::kRecordingsScreen, typeid(PLPlaybackArguments)},
        {PLScreenNames::kAddDeviceScreen, typeid(PLAddDeviceArguments)},
        {PLScreenNames::kScanQRCodeScreen, typeid(PLCodeScannerArguments)},
        {PLScreenNames::kCloudLoginScreen, typeid(PLCloudLoginArguments)},
        {PLScreenNames::kCloudLoginSection, typeid(PLCloudLoginArguments)},
        {PLScreenNames::kWebScreen, typeid(PLWebPageArguments)},
        {PLScreenNames::kShareDeviceScreen, typeid(PLDeviceArguments)},
        {PLScreenNames::kModifyCloudDeviceScreen, typeid(PLDeviceArguments)},
        {PLScreenNames::kSelectScreen, typeid(PLSelectArguments)},
        {PLSingleCameraViewController::kIdentifier, typeid(PLSingleCameraArguments)},
        {PLModifyPhonenumberOrEmailViewController::kIdentifier, typeid(PLPhonenumberOrEmailArguments)},
        {PLAddNewPhonenumberOrEmailViewController::kIdentifier, typeid(PLPhonenumberOrEmailArguments)},
        {PLVideoCameraListViewController::kIdentifier, typeid(PLVideoCameraListArguments)},
        {PLScreenNames::kTextCheckScreen, typeid(PLPasswordCheckArguments)},
        {PLScreenNames::kGestureCheckScreen, typeid(PLPasswordCheckArguments)},
    };
    for (const Taken &row : taken) {
        EXPECT_EQ(map.refusalOf(QLatin1String(row.identifier), row.arguments).toStdString(), "") << row.identifier;
    }
    const QStringList identifiers = map.identifiers();
    ASSERT_FALSE(identifiers.isEmpty());
    for (const QString &identifier : identifiers) {
        LogCapture log;
        std::unique_ptr<QWidget> screen(map.instantiateWith(identifier, NoScreenTakesThese{}));
        EXPECT_EQ(screen, nullptr) << identifier.toStdString() << " was made with a record it does not take";
        const QString named = QStringLiteral("screen \"%1\" takes ").arg(identifier);
        EXPECT_TRUE(log.text().contains(named)) << identifier.toStdString() << ": " << log.text().toStdString();
    }
}

// Every registered screen has a row of the names test, which opens it in both languages.
TEST(RegisteredScreens, EachHasARowOfTheNamesTest)
{
    PLScreenMap map;
    registerShellScreens(map);
    registerApplicationScreens(map);
    QStringList covered;
    for (const Part &part : screenParts(QString())) {
        for (const Screen &screen : part.screens) {
            if (screen.identifier) {
                covered << QLatin1String(screen.identifier);
            }
        }
    }
    const QStringList identifiers = map.identifiers();
    ASSERT_FALSE(identifiers.isEmpty());
    for (const QString &identifier : identifiers) {
        EXPECT_TRUE(covered.contains(identifier)) << "no row opens the registered screen " << identifier.toStdString();
    }
}

TEST_P(ScreenNames, EveryReachableControlHasANameInWords)
{
    const std::vector<Part> parts = screenParts(*deviceId_);
    const auto part =
        std::find_if(parts.begin(), parts.end(), [&](const Part &p) { return p.name == std::get<1>(GetParam()); });
    ASSERT_NE(part, parts.end());
    for (const Screen &screen : part->screens) {
        SCOPED_TRACE(screen.name);
        if (!screen.open(*this)) {
            ADD_FAILURE() << screen.name << ": the screen did not open";
            continue;
        }
        QStringList faults = faultsOfWindow();
        if (screen.layer) {
            // A press is delivered after the call returns: the layer it opens shows a moment later.
            QWidget *layer = nullptr;
            if (apptest::waitUntil(
                    [&] {
                        layer = screen.layer(*this);
                        return layer && layer->isVisible();
                    },
                    kWaitMs)) {
                faults << faultsUnderLayer(layer, screen.closer);
            } else {
                faults << QStringLiteral("the layer is not open");
            }
        }
        if (screen.also) {
            faults << screen.also(*this);
        }
        for (const QString &fault : faults) {
            ADD_FAILURE() << screen.name << ": " << fault.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenNames,
                         ::testing::Combine(::testing::Values(PLInterfaceLanguage::Chinese,
                                                              PLInterfaceLanguage::English),
                                            ::testing::ValuesIn(partNames())),
                         [](const ::testing::TestParamInfo<ScreenNames::ParamType> &info) {
                             const bool english = std::get<0>(info.param) == PLInterfaceLanguage::English;
                             return std::string(english ? "English" : "Chinese") + std::get<1>(info.param);
                         });

} // namespace shelltest
