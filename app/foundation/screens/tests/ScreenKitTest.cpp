// The kit's two ways out of a screen: a screen of another folder opened by name with typed
// arguments, and the window's navigator found among a screen's parents - without the program.
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLNavigator.h"
#include "foundation/screens/PLScreenMap.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace {

// Checks how typed arguments travel from `instantiateWith` through the shared screen map into a
// screen, and how a screen reaches the navigator it is shown under. Small stand-alone screens note
// what they were given and when, and a recording navigator takes the place of the window. The map
// is shared by the whole process, so the fixture removes its names after each test.
struct ItemArguments {
    QString itemId;
};
// A second argument type that `ItemScreen` does not take, used to provoke the refusal for a wrong
// type.
struct OtherArguments {
    int count = 0;
};

class ItemScreen : public PLBaseViewController, public PLScreenTakes<ItemArguments> {
public:
    void takeArguments(const ItemArguments &arguments) override { itemId = arguments.itemId; }
    QString itemId;
    // A copy taken at load time. It would stay empty if the arguments were handed over only after
    // loading, while `itemId` alone would look right in both cases.
    QString itemIdAtLoad;

protected:
    void initData() override
    {
        PLBaseViewController::initData();
        itemIdAtLoad = itemId;
    }
};

// A window's root in miniature: it records what the screens ask of it.
class RecordingNavigator : public QWidget, public PLNavigator {
public:
    QWidget *makeSection(const QString &identifier) override
    {
        // The new section has no parent, so whoever asked for it owns it.
        asked << QStringLiteral("make ") + identifier;
        return new PLBaseNavigationController(new PLBaseViewController);
    }
    void showSectionController(QWidget *section) override
    {
        asked << QStringLiteral("show");
        // Taking the section as a child gives it an owner; it is destroyed together with this
        // window.
        section->setParent(this);
    }
    bool openMenu() override
    {
        asked << QStringLiteral("menu");
        return true;
    }
    void dragMenu(Qt::GestureState, int translationX) override { asked << QStringLiteral("drag %1").arg(translationX); }
    bool pushScreen(const QString &identifier) override
    {
        asked << QStringLiteral("push ") + identifier;
        return true;
    }
    // Requests in the order they came, so a test can check their sequence as well as their
    // content.
    QStringList asked;
};

class ScreenKit : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The registered factories hold a reference to a local variable of the test, which is gone
        // by now. Left in the map, they would write through a dangling reference when called.
        for (const char *name : {kItem, kPlain, kSection}) {
            PLScreenMap::shared().unregisterScreen(QLatin1String(name));
        }
    }
    static constexpr const char *kItem = "ScreenKitItemScreen";
    static constexpr const char *kPlain = "ScreenKitPlainScreen";
    static constexpr const char *kSection = "ScreenKitSection";
};

TEST_F(ScreenKit, ArgumentsReachTheScreenThatTakesThemAndNoOtherIsMade)
{
    int made = 0;
    PLScreenMap::shared().registerScreen(QLatin1String(kItem), [&made] {
        ++made;
        return new ItemScreen;
    });
    PLScreenMap::shared().registerScreen(QLatin1String(kPlain), [&made] {
        ++made;
        return new PLBaseViewController;
    });
    // The factory returns the bare screen, just as for a plain screen; registering it as a section
    // is the only difference.
    PLScreenMap::shared().registerSection(QLatin1String(kSection), [&made] {
        ++made;
        return new ItemScreen;
    });

    struct Case {
        const char *name;
        const char *identifier;
        bool other;          // opened with OtherArguments instead
        const char *refusal; // null: opened, the item handed over
    };
    const Case cases[] = {
        {"a screen that takes them", kItem, false, nullptr},
        {"a section whose first screen takes them", kSection, false, nullptr},
        {"a screen that takes none", kPlain, false,
         "screen \"ScreenKitPlainScreen\" takes no arguments, not ItemArguments"},
        {"a screen that takes others", kItem, true,
         "screen \"ScreenKitItemScreen\" takes ItemArguments, not OtherArguments"},
        {"no screen under the name", "ScreenKitNoSuchScreen", false,
         "no screen \"ScreenKitNoSuchScreen\" is registered"},
    };
    for (const Case &c : cases) {
        // Counted per case, since the factories share one counter and the opened cases raise it.
        made = 0;
        const QString identifier = QLatin1String(c.identifier);
        // The smart pointer owns whatever was opened and is null after a refusal, so each case
        // cleans up after itself.
        std::unique_ptr<QWidget> screen(
            c.other ? PLMultStoryboard::instantiateWith(identifier, OtherArguments{3})
                    : PLMultStoryboard::instantiateWith(identifier, ItemArguments{QStringLiteral("item-7")}));
        // Asks for the reason separately, with the same type that was used for opening; an empty
        // text means accepted. It comes before the check of `made`, so that asking must not make a
        // screen either.
        const QString refusal =
            PLScreenMap::shared().refusalOf(identifier, c.other ? typeid(OtherArguments) : typeid(ItemArguments));
        if (c.refusal) {
            EXPECT_EQ(screen, nullptr) << c.name;
            EXPECT_EQ(made, 0) << c.name << ": a refused screen is never made";
            EXPECT_EQ(refusal, QLatin1String(c.refusal)) << c.name;
            continue;
        }
        EXPECT_TRUE(refusal.isEmpty()) << c.name << ": " << refusal.toStdString();
        auto *section = qobject_cast<PLBaseNavigationController *>(screen.get());
        // In a section the screen is the top one of the navigation controller, otherwise it is the
        // result itself. `ItemScreen` has no `Q_OBJECT`, so `qobject_cast` cannot be used for it.
        auto *item = dynamic_cast<ItemScreen *>(section ? section->topViewController() : screen.get());
        ASSERT_NE(item, nullptr) << c.name;
        // Loading is triggered only here, after the arguments were handed over, and `initData`
        // then takes the copy that is compared.
        item->loadViewIfNeeded();
        EXPECT_EQ(item->itemIdAtLoad, QStringLiteral("item-7")) << c.name << ": the arguments come before it loads";
    }
}

TEST_F(ScreenKit, ScreensReachTheNavigatorTheyAreShownUnderAndNothingOutsideOne)
{
    // Lives on the stack and is the section's parent, so the section created below is destroyed
    // with it and needs no delete.
    RecordingNavigator window;
    auto *screen = new PLBaseViewController;
    auto *section = new PLBaseNavigationController(screen, &window);
    EXPECT_EQ(PLNavigator::of(screen), &window);
    // The search starts with the widget itself, so a navigator finds itself and not only its
    // children do.
    EXPECT_EQ(PLNavigator::of(&window), &window);

    section->showMenu();
    // The navigator keeps no hold on the section it makes, so the result is deleted at once; only
    // the recorded request matters.
    delete screen->makeSection(QStringLiteral("LiveNavigationController"));
    section->jumpToNextViewController(new PLBaseNavigationController(new PLBaseViewController));
    EXPECT_EQ(window.asked, (QStringList{QStringLiteral("menu"), QStringLiteral("make LiveNavigationController"),
                                         QStringLiteral("show")}));

    // Outside a window: no navigator, and a section made from the screen map alone.
    PLBaseViewController alone;
    // This screen has no parent, so the search ends without a navigator. `makeSection` then turns
    // to the screen map, where the name is not registered, and returns null.
    EXPECT_EQ(PLNavigator::of(&alone), nullptr);
    EXPECT_EQ(alone.makeSection(QStringLiteral("ScreenKitNoSuchSection")), nullptr);
}

} // namespace
