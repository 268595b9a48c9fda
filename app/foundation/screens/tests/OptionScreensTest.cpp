// The options screen (its rows made from the settings table, new entries of the table among them, lock
// texts, hidden Wi-Fi row, notifications notice) and the traffic statistics screen over a store of the
// test's own.
#include "ScreenTestSupport.h"

#include "foundation/screens/PLOptionViewController.h"
#include "foundation/screens/PLTrafficStatisticsViewController.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLLanguage.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/PLSettings.h"
#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/screens/PLBaseSelectViewController.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QLayout>
#include <QTemporaryDir>

#include <span>
#include <vector>

namespace {

using screentest::ScreenTest;

// Drives the options screen through its own buttons and switches, then checks both the widgets and
// the stored values. The fixture clears the settings' stored keys and builds the screen from
// `settings()`, so a derived fixture can supply a longer list and reuse the rest. Choices travel
// from a row's button to the pushed select screen and back into the label and the store. The
// traffic screen has its own fixture, with a database in a temporary folder, because its test
// clears and books bytes. Both fixtures rely on the base class to show the screen and to delete it
// again.
class OptionScreen : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Stored values outlive a single test, so each key is dropped before the screen is made;
        // otherwise the default checks would see what an earlier test chose. The call is virtual
        // and runs here rather than in a constructor, so a derived fixture's list is already in
        // effect.
        for (const PLSetting *setting : settings()) {
            UserDefaults::standardUserDefaults().removeObjectForKey(QLatin1String(setting->storageKey));
        }
        show(new PLOptionViewController(nullptr, settings()));
        options = top<PLOptionViewController>();
    }
    // The settings table the screen is made with.
    virtual std::span<const PLSetting *const> settings() const { return PLSettings::table(); }

    // Picks a row of a choice through its button and the single-choice screen, which goes back.
    void choose(const PLSetting &setting, int row)
    {
        // The button acts on the options screen, which must be on top again before this is called.
        // A failed ASSERT below leaves only this helper, not the test that called it.
        options->settingButton(setting)->click();
        auto *select = top<PLBaseSelectViewController>();
        ASSERT_TRUE(select) << setting.storageKey;
        select->selectRow(row);
        EXPECT_EQ(top<PLOptionViewController>(), options) << setting.storageKey;
    }

    // The rows from top to bottom, by the object name of each row's button or switch.
    QStringList rowNames() const
    {
        // Layout items without a widget, such as spacers, are skipped. A row's own name wins, and
        // the name of the switch inside it is used only when the row has none. Hidden rows are
        // listed too, since visibility is not looked at.
        QStringList names;
        QLayout *layout = options->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *row = layout->itemAt(i)->widget();
            if (!row) {
                continue;
            }
            auto *toggle = row->findChild<PLBaseSwitch *>();
            names << (row->objectName().isEmpty() && toggle ? toggle->objectName() : row->objectName());
        }
        return names;
    }

    // Borrowed: the navigation controller holds the screen, so the pointer is not to be used once
    // TearDown has deleted that controller.
    PLOptionViewController *options = nullptr;
};

TEST_F(OptionScreen, ChoicesShowTheirDefaultsAndAreChosenThroughTheSelectScreen)
{
    EXPECT_TRUE(options->wifiConfigSupportView()->isHidden());
    // `ticked` and `pick` are zero-based rows, not values. For the PTZ speed the default "6"
    // stands in row 5, and picking row 2 shows "3" and stores 3.
    const struct {
        const PLSetting &setting;
        const char *shown;
        QStringList listed;
        int ticked;
        int pick;
        const char *picked;
        int32_t stored;
    } cases[] = {
        {PLSettings::kCaptureCount, "1x", {QStringLiteral("1x")}, 0, 0, "1x", 1},
        {PLSettings::kInstantPlaybackTime, "15s", {QStringLiteral("15s")}, 0, 0, "15s", 15},
        {PLSettings::kPTZSpeed, "6", QStringLiteral("1 2 3 4 5 6 7 8 9").split(QLatin1Char(' ')), 5, 2, "3", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting.storageKey);
        // The label is fetched once and read again after the choice, so the screen has to update
        // this same label rather than replace it.
        QLabel *label = options->settingLabel(c.setting);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.shown));
        options->settingButton(c.setting)->click();
        auto *select = top<PLBaseSelectViewController>();
        ASSERT_TRUE(select);
        EXPECT_EQ(select->stringList(), c.listed);
        EXPECT_TRUE(select->isRowTicked(c.ticked));
        // Leaves without choosing, so that `choose` starts from the options screen and opens a
        // select screen of its own.
        navigation->popViewControllerAnimated(false);

        choose(c.setting, c.pick);
        EXPECT_EQ(label->text(), QString::fromUtf8(c.picked));
        // Read through the app storage, which shows that the choice was stored and not merely
        // displayed.
        EXPECT_EQ(PLAppStorage::sharedInstance().setting(c.setting), c.stored);
        options->settingButton(c.setting)->click();
        EXPECT_TRUE(top<PLBaseSelectViewController>()->isRowTicked(c.pick)) << "the choice is ticked next time";
        navigation->popViewControllerAnimated(false);
    }
}

TEST_F(OptionScreen, LockTextsRotateSwitchAndNotice)
{
    // The last row, 77, is a type outside the three known ones and must read like 9000, as no
    // password.
    struct Row {
        int type;
        const char *text;
    } rows[] = {{9000, "状态：无密码保护"},
                {9001, "状态：数字密码保护中"},
                {9002, "状态：手势密码保护中"},
                {77, "状态：无密码保护"}};
    for (const Row &row : rows) {
        UserDefaults::standardUserDefaults().saveInteger(row.type, QLatin1String(PLSettings::kLockType.storageKey));
        // Nothing is pushed or popped here, so the appearance call is made by hand; it is what
        // makes the screen read the stored type again.
        options->viewWillAppear();
        EXPECT_EQ(options->passwordLabel()->text(), QString::fromUtf8(row.text)) << row.type;
    }

    PLBaseSwitch *rotate = options->settingSwitch(PLSettings::kRotateLock);
    ASSERT_TRUE(rotate);
    // The value is stored behind the screen's back first, so the switch can only be on because the
    // refresh read it. The click then has to go the other way, from 1 to 0.
    PLAppStorage::sharedInstance().setSetting(PLSettings::kRotateLock, 1);
    options->viewWillAppear();
    EXPECT_TRUE(rotate->isChecked());
    rotate->click();
    EXPECT_EQ(PLAppStorage::sharedInstance().setting(PLSettings::kRotateLock), 0);
    EXPECT_EQ(rotate->thumbTintColor(), QColor(QLatin1String(PLBaseSwitch::kKnobOffColor)));

    options->onMessagesNoDisturbClick();
    QMessageBox *alert = options->messagesNoDisturbAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("系统提示"));
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_FALSE(alert->text().isEmpty());
    alert->buttons().first()->click();
    // The alert's pointer may clear only after the click has returned, when the event loop runs,
    // hence the wait instead of a direct check.
    EXPECT_TRUE(apptest::waitUntil([this] { return !options->messagesNoDisturbAlert(); }, screentest::kWaitMs));

    options->trafficButton()->click();
    EXPECT_TRUE(top<PLTrafficStatisticsViewController>()) << "the traffic row opens the statistics";
}

// Two settings a later version might add, each one entry of the table: a choice and a flag that is on
// unless stored off.
constexpr PLSettingChoice kPaneCountChoices[] = {{1, "1"}, {4, "4"}, {9, "9"}};
// The default 4 is the second choice, so row 1 starts ticked. `storesDefaultWhenUnknown` is what
// the last step of the test depends on: a stored 5 is not among 1, 4 and 9 and gets replaced by 4.
// The entry has static storage, so its address can be kept in the table.
constexpr PLSetting kPanesAtStart{.storageKey = "TEST_PANES_AT_START",
                                  .kind = PLSetting::Kind::Choice,
                                  .title = "Panes at start",
                                  .rowName = "panesAtStartButton",
                                  .defaultValue = 4,
                                  .choices = kPaneCountChoices,
                                  .storesDefaultWhenUnknown = true};
// With a default of 1, an absent key and a stored 0 mean different things: the first reads as on,
// the second as off.
constexpr PLSetting kSoundAtStart{.storageKey = "TEST_SOUND_AT_START",
                                  .kind = PLSetting::Kind::Switch,
                                  .title = "Sound at start",
                                  .rowName = "soundAtStartSwitch",
                                  .defaultValue = 1};

// Runs the same set-up over a longer table. The test's two keys are in that table as well, so they
// are cleared along with the regular ones.
class OptionScreenWithNewSettings : public OptionScreen {
protected:
    // The span only views the vector, so the vector must not grow or shrink once the screen has
    // been made from it.
    std::span<const PLSetting *const> settings() const override { return table; }

    // Filled while the fixture is constructed, which is before SetUp asks for it, and destroyed
    // after TearDown has deleted the screen.
    std::vector<const PLSetting *> table = [] {
        std::vector<const PLSetting *> rows(PLSettings::table().begin(), PLSettings::table().end());
        rows.push_back(&kPanesAtStart);
        rows.push_back(&kSoundAtStart);
        return rows;
    }();
};

TEST_F(OptionScreenWithNewSettings, EachNewEntryIsARowAndIsReadThroughItsEntry)
{
    // The Wi-Fi row is in this list although it is hidden on screen. A row added to the settings
    // table has to be added here too, in its place.
    EXPECT_EQ(rowNames(), QStringList({QStringLiteral("captureModeButton"), QStringLiteral("instantPlaybackTimeButton"),
                                       QStringLiteral("PTZRevolutionsButton"), QStringLiteral("passwordButton"),
                                       QStringLiteral("rotateSwitch"), QStringLiteral("messagesNoDisturbView"),
                                       QStringLiteral("wifiConfigSupportView"), QStringLiteral("languageButton"),
                                       QStringLiteral("panesAtStartButton"), QStringLiteral("soundAtStartSwitch"),
                                       QStringLiteral("flowAnalysisButton")}))
        << "new rows follow the table's, the traffic row stays last";

    QPushButton *panes = options->settingButton(kPanesAtStart);
    ASSERT_TRUE(panes);
    EXPECT_EQ(panes->accessibleName(), QStringLiteral("Panes at start"));
    EXPECT_EQ(options->settingLabel(kPanesAtStart)->text(), QStringLiteral("4"));
    PLBaseSwitch *sound = options->settingSwitch(kSoundAtStart);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->accessibleName(), QStringLiteral("Sound at start"));
    EXPECT_TRUE(sound->isChecked()) << "absent, the flag reads its default";

    panes->click();
    auto *select = top<PLBaseSelectViewController>();
    ASSERT_TRUE(select);
    EXPECT_EQ(select->stringList(), QStringList({QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("9")}));
    EXPECT_TRUE(select->isRowTicked(1));
    // Row 2 is the value 9, which is neither the default nor the row ticked before, so the label
    // and the store both have to change.
    select->selectRow(2);
    EXPECT_EQ(options->settingLabel(kPanesAtStart)->text(), QStringLiteral("9"));
    sound->click();

    // What the section that uses them reads, from a store of its own over the same file.
    UserDefaults readers(UserDefaults::standardUserDefaults().fileName());
    EXPECT_EQ(PLSettings::read(readers, kPanesAtStart), 9);
    EXPECT_EQ(PLSettings::read(readers, kSoundAtStart), 0);

    // A value the setting does not take reads as its default and the default is stored.
    UserDefaults::standardUserDefaults().saveInteger(5, QLatin1String(kPanesAtStart.storageKey));
    // The refresh does both halves: it shows the default in the label and writes it over the 5,
    // which the direct read of the key then confirms.
    options->viewWillAppear();
    EXPECT_EQ(options->settingLabel(kPanesAtStart)->text(), QStringLiteral("4"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QLatin1String(kPanesAtStart.storageKey)), 4);
}

TEST_F(OptionScreen, TrafficRowShowsItsFigures)
{
    PLTrafficFiguresView *figures = options->trafficFigures();
    ASSERT_TRUE(figures);
    EXPECT_TRUE(figures->isVisible());
    // The figures' top left corner is mapped into the button's coordinates first, because a
    // widget's own position is relative to its direct parent.
    EXPECT_TRUE(options->trafficButton()->rect().contains(
        QRect(figures->mapTo(options->trafficButton(), QPoint(0, 0)), figures->size())))
        << "the figures fit inside the row";
    PLNetworkTrafficDao &store = PLNetworkTrafficDao::sharedInstance();
    // Screen and test read the same shared store, so the texts are compared with whatever it holds
    // instead of fixed amounts. Both lists must keep one order: day, month and all for Wi-Fi, then
    // the same for mobile.
    const QStringList expected{store.dayWifiByteSizeString(),     store.mouthWifiByteSizeString(),
                               store.allWifiByteSizeString(),     store.dayMobileByteSizeString(),
                               store.mouthMobileByteSizeString(), store.allMobileByteSizeString()};
    const QStringList shown{figures->todayWifiTrafficLabel()->text(),   figures->monthWifiTrafficLabel()->text(),
                            figures->allWifiTrafficLabel()->text(),     figures->todayMobileTrafficLabel()->text(),
                            figures->monthMobileTrafficLabel()->text(), figures->allMobileTrafficLabel()->text()};
    EXPECT_EQ(shown, expected);
    for (const QString &text : shown) {
        EXPECT_FALSE(text.isEmpty());
    }
}

TEST_F(OptionScreen, LanguageChoiceIsKeptAndTakesEffectAtTheNextStart)
{
    // This run's interface is Chinese (the Chinese table keeps the keys' own texts for the other tests).
    ASSERT_TRUE(PLLanguage::install(PLInterfaceLanguage::Chinese));
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    options->viewWillAppear();
    const QStringList choices{QStringLiteral("跟随系统"), QStringLiteral("中文"), QStringLiteral("English")};
    EXPECT_EQ(options->settingLabel(PLSettings::kInterfaceLanguage)->text(), choices.at(0));

    // The result for "follow the system" depends on the machine running the test. The note is due
    // when the choice leads to another language than the running Chinese, so on an English system
    // row 0 brings it and on a Chinese one it does not.
    const bool systemIsChinese = PLLanguage::systemLanguage() == PLInterfaceLanguage::Chinese;
    const struct {
        int row;
        PLLanguageChoice stored;
        bool noticeOfTheNextStart;
    } cases[] = {
        {2, PLLanguageChoice::English, true},
        {1, PLLanguageChoice::Chinese, false},
        {0, PLLanguageChoice::System, !systemIsChinese},
    };
    for (const auto &c : cases) {
        // Without this, the note raised by the English row would still be there for the Chinese
        // row, which expects none.
        apptest::clearToasts();
        options->settingButton(PLSettings::kInterfaceLanguage)->click();
        auto *select = top<PLBaseSelectViewController>();
        ASSERT_TRUE(select);
        EXPECT_EQ(select->stringList(), choices);
        select->selectRow(c.row);
        EXPECT_EQ(PLLanguage::storedChoice(defaults), c.stored) << c.row;
        EXPECT_EQ(options->settingLabel(PLSettings::kInterfaceLanguage)->text(), choices.at(c.row));
        EXPECT_EQ(toasted(PLSettings::kInterfaceLanguage.nextStartNote), c.noticeOfTheNextStart) << c.row;
        // The interface keeps its language until the next start.
        EXPECT_EQ(PLLanguage::current(), PLInterfaceLanguage::Chinese);
    }
    // TearDown waits until no toast is left, so a note from the last row is removed here rather
    // than waited out.
    apptest::clearToasts();
}

// The store under this screen is the test's own, so clearing it does not touch the shared one and
// the amounts can be exact.
class TrafficScreen : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<PLDatabase>(dir.path() + QStringLiteral("/traffic.sqlite"));
        dao = std::make_unique<PLNetworkTrafficDao>(*db);
        // The network type decides which column the bytes are booked in, so it is set before
        // recording. The 2048 bytes are in the store before the screen is made and therefore
        // belong to its first figures.
        dao->setLastNetworkType(PLNetworkTrafficBean::kTypeWifi);
        dao->recordByteSize(2048);
        screen = new PLTrafficStatisticsViewController(nullptr, dao.get());
        show(screen);
    }
    void TearDown() override
    {
        // The screen holds a plain pointer to the store, and the store works on the database, so
        // they go in that order: screen, store, database. The temporary folder is removed last,
        // when the fixture is destroyed.
        ScreenTest::TearDown();
        dao.reset();
        db.reset();
    }
    QStringList labels() const
    {
        return {screen->todayWifiTrafficLabel()->text(),   screen->monthWifiTrafficLabel()->text(),
                screen->allWifiTrafficLabel()->text(),     screen->todayMobileTrafficLabel()->text(),
                screen->monthMobileTrafficLabel()->text(), screen->allMobileTrafficLabel()->text()};
    }
    // Opens the confirmation and presses the button with the given text. If no button has that
    // text nothing is clicked, the alert stays, and the wait at the end fails.
    void answer(const char *button)
    {
        screen->onClearDataButtonClick();
        QMessageBox *alert = screen->clearAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QStringLiteral("确定清空流量统计数据吗？"));
        for (QAbstractButton *b : alert->buttons()) {
            if (b->text() == QString::fromUtf8(button)) {
                b->click();
            }
        }
        EXPECT_TRUE(apptest::waitUntil([this] { return !screen->clearAlert(); }, screentest::kWaitMs));
    }

    QTemporaryDir dir{apptest::tempRoot() + QStringLiteral("/traffic-XXXXXX")};
    std::unique_ptr<PLDatabase> db;
    std::unique_ptr<PLNetworkTrafficDao> dao;
    PLTrafficStatisticsViewController *screen = nullptr;
};

TEST_F(TrafficScreen, ClearAfterConfirmingAndFollowTheFlushes)
{
    const QString zero = QStringLiteral("0.00 B");
    const QString kb2 = QStringLiteral("2.00 KB");
    // 2048 bytes are 2.00 KB, counted alike for day, month and all time. The extra parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(labels(), (QStringList{kb2, kb2, kb2, zero, zero, zero}));
    EXPECT_FALSE(screen->tipLabel()->text().isEmpty());

    // Cancelling has to close the alert and leave the figures as they were; only the confirming
    // answer sets all six to zero.
    answer("取消");
    EXPECT_EQ(labels(), (QStringList{kb2, kb2, kb2, zero, zero, zero}));
    answer("确定");
    EXPECT_EQ(labels(), QStringList(6, zero));

    // A flush that books bytes reaches the labels through the change notification.
    PLNetworkTrafficDao::setTempByteSize(1024);
    dao->flushTempByteSize();
    const QString kb1 = QStringLiteral("1.00 KB");
    EXPECT_TRUE(
        apptest::waitUntil([&] { return screen->todayWifiTrafficLabel()->text() == kb1; }, screentest::kWaitMs));
    EXPECT_EQ(labels(), (QStringList{kb1, kb1, kb1, zero, zero, zero}));
}

} // namespace
