// Screen templates, navigation, the screen map, the choice and web screens, the theme table.

#include "ShellTestSupport.h"

#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseSelectViewController.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLBaseWebViewController.h"
#include "shell/PLKeyboardManager.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLThemeManager.h"

#include "foundation/AppBundle.h"
#include "foundation/AppWindow.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QTextBlock>
#include <QTextFragment>
#include <QRegularExpression>

namespace shelltest {
namespace {

// A screen that records its set-up and appearance calls.
class RecordingScreen : public PLBaseViewController {
public:
    // The label is made here, before any set-up step runs, so it already exists when the
    // localization pass walks the screen. The journal is borrowed, not owned: the tests declare it
    // before the navigation, so it outlives every screen that writes to it.
    explicit RecordingScreen(QString name, QStringList *journal) : name_(std::move(name)), journal_(journal)
    {
        label_ = new QLabel(QStringLiteral("实况"), this);
    }
    QLabel *label() const { return label_; }
    // Null until initViews has run, since that step makes the label.
    QLabel *lateLabel() const { return lateLabel_; }
    QString textSeenByInitData;
    bool rotates = false;

    bool shouldAutorotate() const override { return rotates; }
    // The appearance hooks only write to the journal and do not call the base class, so a
    // recording screen leaves the status bar style as it was. PLBaseViewController sets that style
    // in its own viewWillAppear.
    void viewWillAppear() override { note("willAppear"); }
    void viewDidAppear() override { note("didAppear"); }
    void viewWillDisappear() override { note("willDisappear"); }
    void viewDidDisappear() override { note("didDisappear"); }
    void willRotateToInterfaceOrientation(PLInterfaceOrientation to) override
    {
        note(to == PLInterfaceOrientation::Landscape ? "willRotate:landscape" : "willRotate:portrait");
    }
    void didRotateFromInterfaceOrientation(PLInterfaceOrientation from) override
    {
        note(from == PLInterfaceOrientation::Landscape ? "didRotate:fromLandscape" : "didRotate:fromPortrait");
    }

protected:
    void initData() override
    {
        PLBaseViewController::initData();
        // Keeps what the label read at this very moment. A translated text here proves that the
        // localization pass ran before initData; reading the label later could not show the order.
        textSeenByInitData = label_->text();
        note("initData");
    }
    void initViews() override
    {
        PLBaseViewController::initViews();
        // Same key as the constructor's label, but made after the pass. The two labels differ only
        // in when they were made, so comparing them shows that the pass does not run again.
        lateLabel_ = new QLabel(QStringLiteral("实况"), this);
        note("initViews");
    }
    void loadTheme() override { note("loadTheme"); }
    void initListener() override
    {
        PLBaseViewController::initListener();
        note("initListener");
    }
    void loadData() override { note("loadData"); }

private:
    // Entries read like "a:willAppear". The screen's name comes first because several screens
    // share one journal, and the tests pick entries out by pattern.
    void note(const char *what) { journal_->append(name_ + QLatin1Char(':') + QLatin1String(what)); }

    QString name_;
    QStringList *journal_;
    QLabel *label_ = nullptr;
    QLabel *lateLabel_ = nullptr;
};

// Fixture for the screen tests: each one starts from a reset application with a small translation
// table installed. The source texts are Chinese and double as the lookup keys.
class Screens : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetApplicationState();
        QCoreApplication::installTranslator(&translator_);
    }
    // The translator acts on the whole application, so it has to go before the next test, which
    // may not use this fixture.
    void TearDown() override { QCoreApplication::removeTranslator(&translator_); }

    // Only these five keys have a translation. A text missing from the table keeps its source
    // form, which the localization test relies on for its untranslated label.
    KeyTranslator translator_{{{QStringLiteral("实况"), QStringLiteral("Live")},
                               {QStringLiteral("名称"), QStringLiteral("Name")},
                               {QStringLiteral("确定"), QStringLiteral("OK")},
                               {QStringLiteral("取消"), QStringLiteral("Cancel")},
                               {QStringLiteral("当前网络不可用"), QStringLiteral("The network is not available now")}}};
};

TEST_F(Screens, SetUpRunsOnceInTemplateOrderAfterTheLocalizationPass)
{
    QStringList journal;
    auto *screen = new RecordingScreen(QStringLiteral("a"), &journal);
    PLBaseNavigationController navigation(screen);
    navigation.resize(390, 800);
    navigation.show();
    navigation.viewWillAppear();
    navigation.viewDidAppear();
    // From here to the last show the first screen is covered, uncovered, hidden and shown again.
    // Each of these could tempt a screen to set itself up anew, so the journal must still hold one
    // set of steps at the end.
    navigation.pushViewController(new RecordingScreen(QStringLiteral("b"), &journal), false);
    navigation.popViewControllerAnimated(false);
    navigation.hide();
    navigation.show();

    // Keeps the first screen's set-up steps and drops its appearance calls and everything from
    // screen b. Comparing the whole list checks both the order and that no step ran twice.
    const QStringList setUp = journal.filter(QRegularExpression(QStringLiteral("^a:(init|load)")));
    EXPECT_EQ(setUp, (QStringList{"a:initData", "a:initViews", "a:loadTheme", "a:initListener", "a:loadData"}));
    // The pass ran before initData; a text set in code afterwards is left as it is.
    EXPECT_EQ(screen->textSeenByInitData, QStringLiteral("Live"));
    EXPECT_EQ(screen->lateLabel()->text(), QStringLiteral("实况"));
}

TEST_F(Screens, LocalizationPassCoversEveryKindOfTextAndNestedWidgets)
{
    QWidget root;
    auto *label = new QLabel(QStringLiteral("实况"), &root);
    auto *unknown = new QLabel(QStringLiteral("没有翻译"), &root);
    auto *field = new QLineEdit(&root);
    field->setPlaceholderText(QStringLiteral("名称"));
    // The typed text is deliberately a key with a translation. If the pass touched a field's
    // contents, this would turn into "Live".
    field->setText(QStringLiteral("实况"));
    // Two plain widgets stand between the root and the button, so the pass has to go down the
    // whole tree and not just the root's direct children.
    auto *group = new QWidget(&root);
    auto *inner = new QWidget(group);
    auto *button = new QPushButton(QStringLiteral("确定"), inner);
    auto *tabs = new QTabBar(group);
    tabs->addTab(QStringLiteral("确定"));
    tabs->addTab(QStringLiteral("取消"));
    // A button without a text of its own, so its tool tip and accessible name are what the pass
    // has to translate.
    auto *icon = new QPushButton(inner);
    icon->setToolTip(QStringLiteral("取消"));
    icon->setAccessibleName(QStringLiteral("实况"));

    PLLocalizedViews::localizeScreen(&root);

    // The rows copy the texts when the array is built, so it must stay below the localizeScreen
    // call. Built earlier, it would hold the untranslated texts.
    struct Row {
        const char *what;
        QString shown;
        QString expected;
    } rows[] = {
        {"label", label->text(), QStringLiteral("Live")},
        {"label without a translation", unknown->text(), QStringLiteral("没有翻译")},
        {"placeholder", field->placeholderText(), QStringLiteral("Name")},
        {"a field's own text is the user's", field->text(), QStringLiteral("实况")},
        {"button two levels down", button->text(), QStringLiteral("OK")},
        {"first tab", tabs->tabText(0), QStringLiteral("OK")},
        {"second tab", tabs->tabText(1), QStringLiteral("Cancel")},
        {"tool tip", icon->toolTip(), QStringLiteral("Cancel")},
        {"accessible name", icon->accessibleName(), QStringLiteral("Live")},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.shown, row.expected) << row.what;
    }
}

TEST_F(Screens, PushAndPopTellBothScreensInOrder)
{
    QStringList journal;
    PLBaseNavigationController navigation(new RecordingScreen(QStringLiteral("a"), &journal));
    navigation.show();
    navigation.activateWindow();
    // Alt+Left below is a key press that needs an active window, so the test stops here if the
    // window never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigation));
    navigation.viewWillAppear();
    navigation.viewDidAppear();
    // Drops the set-up and first appearance entries, leaving just what the push causes.
    journal.clear();

    navigation.pushViewController(new RecordingScreen(QStringLiteral("b"), &journal), true);
    // The pattern leaves off the first letter so that it matches both "Appear" and "Disappear".
    // The journal is read with no wait in between, so all four calls must have been made by the
    // time the animated push returns.
    const QStringList afterPush = journal.filter(QRegularExpression(QStringLiteral("ppear")));
    EXPECT_EQ(afterPush, (QStringList{"a:willDisappear", "b:willAppear", "a:didDisappear", "b:didAppear"}));
    EXPECT_TRUE(navigation.backButton()->isVisibleTo(&navigation));
    EXPECT_FALSE(navigation.menuButton()->isVisibleTo(&navigation));

    journal.clear();
    // Goes back by the key and not by a call to pop, which covers the shortcut along with the
    // order of the calls.
    QTest::keyClick(&navigation, Qt::Key_Left, Qt::AltModifier);
    const QStringList afterPop = journal.filter(QRegularExpression(QStringLiteral("ppear")));
    EXPECT_EQ(afterPop, (QStringList{"b:willDisappear", "a:willAppear", "b:didDisappear", "a:didAppear"}));
    EXPECT_EQ(navigation.count(), 1);
    EXPECT_FALSE(navigation.backButton()->isVisibleTo(&navigation));
    EXPECT_TRUE(navigation.menuButton()->isVisibleTo(&navigation));

    // Alt+Left on the first screen goes nowhere.
    QTest::keyClick(&navigation, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(navigation.count(), 1);
}

TEST_F(Screens, AltLeftGoesBackWhereverTheFocusIsInTheWindow)
{
    QStringList journal;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *outside = new QLineEdit(&window); // the menu's side of the window, say
    layout->addWidget(outside);
    auto *navigation = new PLBaseNavigationController(new RecordingScreen(QStringLiteral("a"), &journal), &window);
    layout->addWidget(navigation);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    navigation->pushViewController(new RecordingScreen(QStringLiteral("b"), &journal), false);
    // The focused field is a sibling of the navigation, not a child. A key press there travels up
    // to the window without passing through the navigation, so a key handler on the navigation
    // alone would miss it.
    outside->setFocus();
    ASSERT_TRUE(outside->hasFocus());
    QTest::keyClick(outside, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(navigation->count(), 1) << "the key its tool tip names goes back";
    EXPECT_EQ(navigation->backButton()->toolTip(), PLLocalizedString("返回") + QStringLiteral(" (Alt+Left)"));
}

TEST_F(Screens, NavigationBarShowsTheTopScreensTitle)
{
    QStringList journal;
    auto *first = new RecordingScreen(QStringLiteral("a"), &journal);
    // The title label belongs to the screen and the navigation only displays it, so the title can
    // be set before the screen is on any stack.
    first->navigationTitleLabel()->setText(QStringLiteral("First"));
    PLBaseNavigationController navigation(first);
    auto *second = new RecordingScreen(QStringLiteral("b"), &journal);
    second->navigationTitleLabel()->setText(QStringLiteral("Second"));
    navigation.pushViewController(second, false);
    EXPECT_EQ(navigation.navigationTitle(), QStringLiteral("Second"));
    // The bar holds the screen's own label, not a copy of its text. After the pop the same check
    // on the first screen shows that its label came back into the bar.
    EXPECT_TRUE(navigation.navigationBar()->isAncestorOf(second->navigationTitleLabel()));
    navigation.popViewControllerAnimated(false);
    EXPECT_EQ(navigation.navigationTitle(), QStringLiteral("First"));
    EXPECT_TRUE(navigation.navigationBar()->isAncestorOf(first->navigationTitleLabel()));
}

TEST_F(Screens, AScreenWithItsOwnBarLeavesOneBarAndOneMenuButton)
{
    QStringList journal;
    auto *first = new RecordingScreen(QStringLiteral("a"), &journal);
    // Set before the navigation takes the screen, so the bar is already hidden when the window
    // first shows.
    first->setDrawsOwnNavigationBar(true);
    PLBaseNavigationController navigation(first);
    navigation.resize(390, 844);
    navigation.show();
    EXPECT_TRUE(navigation.navigationBar()->isHidden()) << "the screen's own bar holds the menu button";

    // Pushed above another screen (an alarm's live view over the event list) it still stands in for
    // the bar: one bar, and Alt+Left goes back.
    auto *below = new RecordingScreen(QStringLiteral("b"), &journal);
    below->navigationTitleLabel()->setText(QStringLiteral("Events"));
    PLBaseNavigationController events(below);
    events.resize(390, 844);
    events.show();
    events.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&events));
    auto *pushed = new RecordingScreen(QStringLiteral("c"), &journal);
    pushed->setDrawsOwnNavigationBar(true);
    events.pushViewController(pushed, false);
    EXPECT_TRUE(events.navigationBar()->isHidden());
    // Lets a screen that draws its own bar tell whether there is something to go back to. The root
    // of the stack answers no, even while another screen covers it.
    EXPECT_TRUE(pushed->isAboveAnotherScreen());
    EXPECT_FALSE(below->isAboveAnotherScreen());
    QTest::keyClick(&events, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(events.topViewController(), below);
    // Hiding the bar lasts only as long as that screen is on top; the screen below gets the shared
    // bar back.
    EXPECT_FALSE(events.navigationBar()->isHidden());
}

TEST_F(Screens, ALongTitleIsElidedInsideTheBar)
{
    QStringList journal;
    auto *first = new RecordingScreen(QStringLiteral("a"), &journal);
    const QString title = QStringLiteral("A title far too long for the bar of a window 390 pixels wide, by far");
    first->navigationTitleLabel()->setText(title);
    PLBaseNavigationController navigation(first);
    navigation.resize(390, 844);
    navigation.show();
    // Lets pending layout events run, so the widths measured below are the settled ones.
    QCoreApplication::processEvents();
    auto *label = first->navigationTitleLabel();
    EXPECT_LE(navigation.navigationBar()->width(), 390);
    // The label's right edge, given in the navigation's coordinates. Checking the bar's width
    // alone would not notice a label that sticks out past it.
    EXPECT_LE(label->mapTo(&navigation, QPoint(label->width(), 0)).x(), 390);
    // The label keeps the full title as its text and shortens only what it draws. Code that reads
    // the title therefore never sees the ellipsis, which is checked on shownText next.
    EXPECT_EQ(label->text(), title);
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
    // Grabbing forces the label to paint, so the tool tip is checked on a label that has been
    // drawn at its final width.
    label->grab();
    EXPECT_EQ(label->toolTip(), title) << "the whole title as tool tip";
}

TEST_F(Screens, ScreenMapMakesRegisteredScreensAndOnlyLogsTheOthers)
{
    PLScreenMap map;
    map.registerScreen(QStringLiteral("PLAddDeviceViewController"), [] { return new QLabel(QStringLiteral("add")); });
    // A screen comes back as the very widget its maker returns, but a section comes back wrapped:
    // the maker returns only the first screen, and the map puts it at the bottom of a new
    // navigation.
    map.registerSection(QStringLiteral("FavoritesNavigationController"), [] { return new PLBaseHomeViewController; });

    // The widget is made without a parent, so the caller owns it.
    std::unique_ptr<QWidget> made(map.instantiate(QStringLiteral("PLAddDeviceViewController")));
    ASSERT_TRUE(made);
    EXPECT_EQ(qobject_cast<QLabel *>(made.get())->text(), QStringLiteral("add"));
    std::unique_ptr<QWidget> section(map.instantiate(QStringLiteral("FavoritesNavigationController")));
    auto *navigation = qobject_cast<PLBaseNavigationController *>(section.get());
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(qobject_cast<PLBaseHomeViewController *>(navigation->topViewController()));

    // Capturing starts after the two successful lookups, so the log can only hold what the unknown
    // name wrote. That name gives null and a log line, not a crash or a placeholder.
    LogCapture log;
    EXPECT_EQ(map.instantiate(QStringLiteral("PLNoSuchViewController")), nullptr);
    EXPECT_TRUE(log.text().contains(QStringLiteral("PLNoSuchViewController"))) << log.text().toStdString();
}

TEST_F(Screens, ChoiceListTicksTheChosenRowOrTheFirst)
{
    struct Row {
        int32_t selectedIndex;
        // With three entries the valid indexes are 0 to 2. So 7, -1 and 3, the first one past the
        // end, all fall back to row 0, while 2 and 1 are kept.
        int tickedRow;
    } rows[] = {{7, 0}, {-1, 0}, {3, 0}, {2, 2}, {1, 1}};
    for (const Row &row : rows) {
        PLBaseSelectViewController screen;
        screen.takeArguments(PLSelectArguments{
            {QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("3x")}, row.selectedIndex, QString(), nullptr});
        // Builds the view without showing a window. The arguments have to be in place before this
        // call, since the ticks are read straight after it.
        screen.loadViewIfNeeded();
        // The screen reports the corrected index, not the one it was given: for 7 it answers 0, in
        // step with the ticked row.
        EXPECT_EQ(screen.selectedIndex(), row.tickedRow) << row.selectedIndex;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(screen.isRowTicked(i), i == row.tickedRow) << "index " << row.selectedIndex << " row " << i;
        }
    }
}

TEST_F(Screens, ChoiceClickTellsTheDelegateAndGoesBack)
{
    // Declared before the navigation, so it is destroyed after the choice screens that hold a
    // pointer to it.
    struct Delegate : PLBaseSelectViewDelegate {
        std::vector<int64_t> rows;
        void didSelectRow(int64_t row) override { rows.push_back(row); }
    } delegate;
    QStringList journal;
    PLBaseNavigationController navigation(new RecordingScreen(QStringLiteral("options"), &journal));
    navigation.resize(390, 600);
    navigation.show();
    auto *choice = new PLBaseSelectViewController;
    choice->takeArguments(PLSelectArguments{
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("实况")}, 0, QStringLiteral("Speed"), &delegate});
    navigation.pushViewController(choice, true);
    // Entries are display texts: not translated.
    EXPECT_EQ(choice->tableView()->item(2)->text(), QStringLiteral("实况"));
    EXPECT_EQ(navigation.navigationTitle(), QStringLiteral("Speed"));

    QListWidget *table = choice->tableView();
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list widget around it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(2)).center());
    EXPECT_EQ(delegate.rows, (std::vector<int64_t>{2}));
    // One click both reports the row and leaves the screen: of the two screens on the stack only
    // the options screen is left.
    EXPECT_EQ(navigation.count(), 1);

    // A screen reader's press of a row chooses it as the click does; the rows read as their texts.
    choice = new PLBaseSelectViewController;
    choice->takeArguments(PLSelectArguments{
        {QStringLiteral("跟随系统"), QStringLiteral("中文"), QStringLiteral("English")}, 0, QString(), &delegate});
    navigation.pushViewController(choice, true);
    // Goes through the accessibility interface as a screen reader does, without any mouse event,
    // so it reaches the choice by another path than the click above.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(choice->tableView());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        names << list->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("跟随系统"), QStringLiteral("中文"), QStringLiteral("English")}));
    list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press may take effect only after the event loop has run, so both the report and the way
    // back are waited for. The second 2 in the list comes from this press, the first from the
    // click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.rows.size() == 2; }));
    EXPECT_EQ(delegate.rows, (std::vector<int64_t>{2, 2}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return navigation.count() == 1; }));
}

// The live screen's help names the splits its buttons offer and says how one pane is shown (there
// is no one-pane button: a double-click), in both languages.
TEST(LiveHelpPage, NamesTheSplitButtonsAndHowToShowOnePane)
{
    struct Page {
        const char *path;
        const char *doubleClick;
    };
    for (const Page &page :
         {Page{":/Html/en/02-live.html", "double-click"}, Page{":/Html/zh-Hans/02-live.html", "双击"}}) {
        SCOPED_TRACE(page.path);
        QFile file(QLatin1String(page.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // What the page says, without its markup.
        const QString text = QString::fromUtf8(file.readAll()).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        // Collects every number in the visible text in page order; "16" counts as one number, not
        // as 1 and 6. Any other digits on the page, such as a step number or a numeric character
        // entity, would fail the comparison, so editors must keep them out.
        QList<int> counts;
        QRegularExpressionMatchIterator numbers = QRegularExpression(QStringLiteral("\\d+")).globalMatch(text);
        while (numbers.hasNext()) {
            counts << numbers.next().captured().toInt();
        }
        EXPECT_EQ(counts, (QList<int>{4, 9, 16})) << "the split buttons: 4, 9 and 16 panes";
        EXPECT_TRUE(text.contains(QString::fromUtf8(page.doubleClick), Qt::CaseInsensitive)) << "how to get one pane";
    }
}

// Resource pages made by the test in a folder of their own.
class WebScreen : public Screens {
protected:
    void SetUp() override
    {
        Screens::SetUp();
        ASSERT_TRUE(resources_.isValid());
        QDir(resources_.path()).mkpath(QStringLiteral("Html/en"));
        // Twice the 320 pixels a page allows, so the expected size is exactly half: 640 by 200
        // becomes 320 by 100. The other picture is 200 wide and needs no scaling.
        QImage wide(640, 200, QImage::Format_RGB32);
        wide.fill(Qt::red);
        wide.save(path("Html/en/wide.png"));
        QImage narrow(200, 100, QImage::Format_RGB32);
        narrow.fill(Qt::blue);
        narrow.save(path("Html/en/narrow.png"));
        // The page names its pictures and the next page by relative paths, so they are found only
        // if the view resolves them against the page's own folder.
        write("Html/en/page.html", "<html><body><p>图片</p><img src=\"wide.png\"><img src=\"narrow.png\">"
                                   "<a href=\"other.html\">next</a> <a href=\"https://example.com/x\">out</a>"
                                   "</body></html>");
        write("Html/en/other.html", "<html><body><p>second page</p></body></html>");
        // Sits in the temporary folder, one level above Html, which is the resource root. It is
        // near the resources but not among them.
        outside_ = resources_.path() + QStringLiteral("/outside.html");
        // Two roots: the test's own folder and the compiled-in resources, so pages from both count
        // as resources.
        AppBundle::setResourceRoots({resources_.path() + QStringLiteral("/Html"), QStringLiteral(":")});
        // A copy of a page that loads well from inside the root, so a refusal can only be due to
        // where the file lies.
        QFile::copy(path("Html/en/other.html"), outside_);
    }
    void TearDown() override
    {
        // The roots and the busy indicator are shared by the whole application. They are cleared
        // here so that no later test looks in this folder, which is deleted with the fixture, or
        // starts with an indicator showing.
        AppBundle::setResourceRoots({});
        TOBRProgressHUD::dismiss();
        Screens::TearDown();
    }
    QString path(const char *relative) const { return resources_.path() + QLatin1Char('/') + QLatin1String(relative); }
    void write(const char *relative, const char *html)
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
    }
    // Also false when no indicator view exists, so the waits below need no null check of their
    // own.
    static bool hudShowing() { return TOBRProgressHUD::view() && TOBRProgressHUD::view()->isShowing(); }

    QTemporaryDir resources_;
    QString outside_;
};

// Lists the pictures in document order. A picture is a piece of text with an image format, so the
// blocks and then their fragments are walked. Neighbours with the same format share a fragment;
// the test's two pictures have different names and stay apart.
std::vector<QTextImageFormat> imagesOf(const QTextDocument *document)
{
    std::vector<QTextImageFormat> images;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                images.push_back(it.fragment().charFormat().toImageFormat());
            }
        }
    }
    return images;
}

TEST_F(WebScreen, WidePicturesShownAt320WithTheirProportions)
{
    QWidget window;
    window.resize(390, 800);
    window.show();
    auto *screen = new PLBaseWebViewController(&window);
    // The page is passed as percent-encoded text. Slashes and colons are left alone, so the result
    // still reads as a path, even with a drive letter in it.
    screen->takeArguments(PLWebPageArguments{
        QStringLiteral("Help"), QString::fromUtf8(QUrl::toPercentEncoding(path("Html/en/page.html"), "/:"))});
    screen->loadViewIfNeeded();
    PLBaseWebView *web = screen->webView();
    // Loading goes on in the event loop, so the document is looked at only once the view reports
    // that it is done.
    ASSERT_TRUE(apptest::waitUntil([&] { return !web->isLoading(); }, 5000));
    EXPECT_TRUE(web->toPlainText().contains(QStringLiteral("图片")));
    const std::vector<QTextImageFormat> images = imagesOf(web->document());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_DOUBLE_EQ(images[0].width(), 320.0);
    EXPECT_DOUBLE_EQ(images[0].height(), 100.0);
    // The width is 0 when the format sets none, which also passes: a picture that was left alone
    // counts as keeping its size.
    EXPECT_LE(images[1].width(), 200.0) << "a narrow picture keeps its size";
    EXPECT_TRUE(apptest::waitUntil([] { return !hudShowing(); }, 5000));
}

TEST_F(WebScreen, OnlyPagesAmongTheResourcesAreShownOrFollowed)
{
    // The fourth address starts inside the root, but its two ".." steps lead from Html/en up to
    // outside.html. Comparing the beginnings of the raw paths would accept it, so the path must be
    // resolved first.
    struct Row {
        const char *what;
        QUrl url;
        bool shown;
    } rows[] = {
        {"a resource page", QUrl::fromLocalFile(path("Html/en/other.html")), true},
        {"a compiled-in help page", QUrl(QStringLiteral("qrc:/Html/en/01-announce.html")), true},
        {"a file beside the resources", QUrl::fromLocalFile(outside_), false},
        {"a way out of the resources", QUrl::fromLocalFile(path("Html/en/../../outside.html")), false},
        {"a web address", QUrl(QStringLiteral("https://example.com/index.html")), false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(PLBaseWebView::isBundleResource(row.url), row.shown) << row.what;
    }

    PLBaseWebView web;
    web.loadRequest(QUrl::fromLocalFile(path("Html/en/page.html")));
    ASSERT_TRUE(apptest::waitUntil([&] { return !web.isLoading(); }, 5000));
    // Emits the signal a click on a link would cause. The web address must not start a load, which
    // the view shows by not being busy right afterwards.
    emit web.anchorClicked(QUrl(QStringLiteral("https://example.com/x")));
    EXPECT_FALSE(web.isLoading());
    // A relative link, which becomes a resource page only after it is resolved against the page
    // now shown.
    emit web.anchorClicked(QUrl(QStringLiteral("other.html")));
    ASSERT_TRUE(apptest::waitUntil([&] { return !web.isLoading(); }, 5000));
    EXPECT_TRUE(web.toPlainText().contains(QStringLiteral("second page")));

    // A direct request is held to the same rule as a link, and the last good page stays in place.
    web.loadRequest(QUrl::fromLocalFile(outside_));
    ASSERT_TRUE(apptest::waitUntil([&] { return !web.isLoading(); }, 5000));
    EXPECT_TRUE(web.toPlainText().contains(QStringLiteral("second page"))) << "the refused page replaced nothing";
}

TEST_F(WebScreen, ALoadReplacedByANewOneLeavesTheBusyIndicatorToIt)
{
    QWidget window;
    window.resize(390, 800);
    window.show();
    PLBaseWebView web(&window);
    std::vector<int> failures;
    QObject::connect(&web, &PLBaseWebView::didFailLoadWithError, [&](int code) { failures.push_back(code); });
    int finished = 0;
    QObject::connect(&web, &PLBaseWebView::webViewDidFinishLoad, [&] { ++finished; });

    web.loadRequest(QUrl::fromLocalFile(path("Html/en/page.html")));
    EXPECT_TRUE(hudShowing());
    // Starts before the first load has had a chance to finish, since the event loop has not run in
    // between.
    web.loadRequest(QUrl::fromLocalFile(path("Html/en/other.html")));
    // The cancelled load is reported during the second loadRequest, not later, and with a code of
    // its own so that listeners can tell it from a real failure.
    EXPECT_EQ(failures, (std::vector<int>{PLBaseWebView::kCancelledErrorCode}));
    EXPECT_TRUE(hudShowing()) << "the cancelled load must not hide the indicator";
    // Only the second load may finish. Had the first one gone on to finish as well, the count
    // would not stand for the page checked next.
    ASSERT_TRUE(apptest::waitUntil([&] { return finished == 1; }, 5000));
    EXPECT_TRUE(web.toPlainText().contains(QStringLiteral("second page")));
    EXPECT_TRUE(apptest::waitUntil([] { return !hudShowing(); }, 5000));
}

TEST_F(Screens, SharedErrorHandlersShowTheTransportTextOrTheCloudCodesText)
{
    TOBRHttpResponse transport;
    transport.status = TOBRHttpUtil::kStatusTransportError;
    transport.info = QStringLiteral("网络不可用，请检查网络设置");
    // Both responses carry code 16, so the status alone decides the text: a transport error shows
    // its own info, a service error the text looked up for the code.
    transport.apiErrorCode = 16;
    EXPECT_EQ(PLBaseViewController::errorTextOfResponse(transport), transport.info);

    TOBRHttpResponse service;
    service.status = TOBRHttpUtil::kStatusServiceError;
    service.apiErrorCode = 16;
    EXPECT_EQ(PLBaseViewController::errorTextOfResponse(service), PLCodeManager::httpApiErrorByCode(16));

    QWidget window;
    window.show();
    // The error toast goes with the window.
    AppWindow::setDelegateWindow(&window);
    // Puts up an indicator first, so there is something for the error to take down.
    TOBRProgressHUD::showLoading();
    PLBaseViewController::showProgressHudError(TOBRHttpResponse{});
    EXPECT_TRUE(apptest::waitUntil([] { return !TOBRProgressHUD::view()->isShowing(); }, 5000))
        << "an empty error text still hides the indicator";
}

TEST_F(Screens, StatusBarFollowsTheScreenOnTop)
{
    PLBaseViewController light;
    light.viewWillAppear();
    EXPECT_EQ(PLStatusBar::style(), PLStatusBar::Style::LightContent);
    PLBaseViewController dark;
    dark.setIsStatusBarStyleDefault(true);
    // The style is one value for the whole application, set each time a screen is about to appear.
    // This call therefore replaces what the light screen set.
    dark.viewWillAppear();
    EXPECT_EQ(PLStatusBar::style(), PLStatusBar::Style::Default);
}

TEST_F(Screens, NoNetworkAlertOnceWithItsTextAndButton)
{
    QWidget window;
    window.show();
    auto *screen = new PLBaseViewController(&window);
    screen->showNoNetworkAlertView();
    // Asked for twice in a row, as when several requests fail together. The second call must find
    // the open alert and not stack another on top.
    screen->showNoNetworkAlertView();
    QMessageBox *alert = screen->noNetworkAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(window.findChildren<QMessageBox *>().size(), 1);
    EXPECT_EQ(alert->text(), QStringLiteral("The network is not available now"));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("OK"));
    alert->buttons().first()->click();
    // Closing the alert clears the screen's pointer to it, perhaps only after the event loop has
    // run, hence the wait. A null pointer also means that the alert can be shown again.
    EXPECT_TRUE(apptest::waitUntil([&] { return !screen->noNetworkAlertView(); }, 5000));
}

TEST_F(Screens, AClickOutsideTheFieldBeingEditedEndsTheEditing)
{
    // Works for the whole application, so it is switched off again at the end of the test.
    PLKeyboardManager::enable();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *name = new QLineEdit(&window);
    auto *address = new QLineEdit(&window);
    auto *label = new QLabel(QStringLiteral("名称"), &window);
    layout->addWidget(name);
    layout->addWidget(address);
    layout->addWidget(label);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    struct Row {
        const char *what;
        QWidget *clicked;
        // Null means that no widget has the focus, so the editing has ended without moving to
        // another field.
        QWidget *focusAfter;
    } rows[] = {
        {"another field takes the editing", address, address},
        {"a label", label, nullptr},
        {"the window's own background", &window, nullptr},
    };
    for (const Row &row : rows) {
        // Every row starts from editing the name field again, because the click of the row before
        // took the focus away.
        name->setFocus();
        ASSERT_TRUE(apptest::waitUntil([&] { return name->hasFocus(); }, 5000));
        // Close to the top left corner. For the window itself this falls in the layout's margin,
        // so the click lands on the background and not on one of the fields.
        QTest::mouseClick(row.clicked, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(QApplication::focusWidget(), row.focusAfter) << row.what;
    }
    PLKeyboardManager::disable();
}

TEST(ThemeTable, ColoursComeFromThePropertyList)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                           "<key>accent</key><string>#1E88E5</string><key>count</key><integer>3</integer>"
                           "</dict></plist>";
    const QMap<QString, QString> colors = PLThemeManager::parseColorDictionary(xml);
    EXPECT_EQ(colors.value(QStringLiteral("accent")), QStringLiteral("#1E88E5"));
    EXPECT_FALSE(colors.contains(QStringLiteral("count"))) << "only colour texts are kept";
    // Input that is no property list, or one whose root is an array and not a dictionary, gives an
    // empty table.
    EXPECT_TRUE(PLThemeManager::parseColorDictionary("not a property list").isEmpty());
    EXPECT_TRUE(PLThemeManager::parseColorDictionary("<plist><array/></plist>").isEmpty());

    // The application's own table among the compiled-in resources.
    PLThemeManager &theme = PLThemeManager::sharedInstance();
    EXPECT_EQ(theme.themeColorWithName(QStringLiteral("accent")), QColor(0x1E, 0x88, 0xE5));
    // An unknown name gives a fully transparent colour, so a mistyped name draws nothing visible.
    EXPECT_EQ(theme.themeColorWithName(QStringLiteral("no such colour")).alpha(), 0);
    EXPECT_TRUE(theme.themeColorDictionary().isEmpty());
}

} // namespace
} // namespace shelltest
