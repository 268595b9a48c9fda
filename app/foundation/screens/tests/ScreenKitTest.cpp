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

struct ItemArguments {
    QString itemId;
};

class ItemScreen : public PLBaseViewController, public PLScreenTakes<ItemArguments> {
public:
    void takeArguments(const ItemArguments &arguments) override { itemId = arguments.itemId; }
    QString itemId;
};

// A window's root in miniature: it records what the screens ask of it.
class RecordingNavigator : public QWidget, public PLNavigator {
public:
    QWidget *makeSection(const QString &identifier) override
    {
        asked << QStringLiteral("make ") + identifier;
        return new PLBaseNavigationController(new PLBaseViewController);
    }
    void showSectionController(QWidget *section) override
    {
        asked << QStringLiteral("show");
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
    QStringList asked;
};

class ScreenKit : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const char *name : {kItem, kPlain}) {
            PLScreenMap::shared().unregisterScreen(QLatin1String(name));
        }
    }
    static constexpr const char *kItem = "ScreenKitItemScreen";
    static constexpr const char *kPlain = "ScreenKitPlainScreen";
};

TEST_F(ScreenKit, ArgumentsReachTheScreenThatTakesThemAndNoOther)
{
    PLScreenMap::shared().registerScreen(QLatin1String(kItem), [] { return new ItemScreen; });
    PLScreenMap::shared().registerScreen(QLatin1String(kPlain), [] { return new PLBaseViewController; });

    struct Case {
        const char *name;
        const char *identifier;
        bool made;
        bool takes;
    };
    const Case cases[] = {
        {"a screen that takes them", kItem, true, true},
        {"a screen that takes none is still opened", kPlain, true, false},
        {"no screen under the name", "ScreenKitNoSuchScreen", false, false},
    };
    for (const Case &c : cases) {
        std::unique_ptr<QWidget> screen(
            PLMultStoryboard::instantiateWith(QLatin1String(c.identifier), ItemArguments{QStringLiteral("item-7")}));
        EXPECT_EQ(screen != nullptr, c.made) << c.name;
        auto *item = dynamic_cast<ItemScreen *>(screen.get());
        EXPECT_EQ(item != nullptr, c.takes) << c.name;
        if (item) {
            EXPECT_EQ(item->itemId, QStringLiteral("item-7")) << c.name;
        }
    }
}

TEST_F(ScreenKit, ScreensReachTheNavigatorTheyAreShownUnderAndNothingOutsideOne)
{
    RecordingNavigator window;
    auto *screen = new PLBaseViewController;
    auto *section = new PLBaseNavigationController(screen, &window);
    EXPECT_EQ(PLNavigator::of(screen), &window);
    EXPECT_EQ(PLNavigator::of(&window), &window);

    section->showMenu();
    delete screen->makeSection(QStringLiteral("LiveNavigationController"));
    section->jumpToNextViewController(new PLBaseNavigationController(new PLBaseViewController));
    EXPECT_EQ(window.asked, (QStringList{QStringLiteral("menu"), QStringLiteral("make LiveNavigationController"),
                                         QStringLiteral("show")}));

    // Outside a window: no navigator, and a section made from the screen map alone.
    PLBaseViewController alone;
    EXPECT_EQ(PLNavigator::of(&alone), nullptr);
    EXPECT_EQ(alone.makeSection(QStringLiteral("ScreenKitNoSuchSection")), nullptr);
}

} // namespace
