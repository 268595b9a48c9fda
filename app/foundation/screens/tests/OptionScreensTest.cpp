// The options screen (choices through the single-choice screen, lock texts, rotate switch, hidden Wi-Fi
// row, notifications notice) and the traffic statistics screen over a store of the test's own.
#include "ScreenTestSupport.h"

#include "foundation/screens/PLOptionViewController.h"
#include "foundation/screens/PLTrafficStatisticsViewController.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLLanguage.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/screens/PLBaseSelectViewController.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using screentest::ScreenTest;

class OptionScreen : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        for (const char *key : {PLAppStorage::STORAGE_CAPTURE_NUM, PLAppStorage::STORAGE_INSTANT_PLAYBACK_TIME,
                                PLAppStorage::STORAGE_PTZ_REVOLUTION, PLAppStorage::STORAGE_ROTATE_FLAG}) {
            defaults.removeObjectForKey(QLatin1String(key));
        }
        show(new PLOptionViewController);
        options = top<PLOptionViewController>();
    }
    PLOptionViewController *options = nullptr;
};

TEST_F(OptionScreen, DefaultsAndAChoiceThroughTheSelectScreen)
{
    EXPECT_EQ(options->captureModeLabel()->text(), QStringLiteral("1x"));
    EXPECT_EQ(options->instantPlaybackTimeLabel()->text(), QStringLiteral("15s"));
    EXPECT_EQ(options->PTZRevolutions()->text(), QStringLiteral("6"));
    EXPECT_TRUE(options->wifiConfigSupportView()->isHidden());

    options->onPTZRevolutionsButtonClick();
    auto *select = top<PLBaseSelectViewController>();
    ASSERT_TRUE(select);
    EXPECT_EQ(select->stringList().size(), 9);
    EXPECT_TRUE(select->isRowTicked(5));
    select->selectRow(2);
    EXPECT_EQ(top<PLOptionViewController>(), options);
    EXPECT_EQ(options->PTZRevolutions()->text(), QStringLiteral("3"));
    EXPECT_EQ(PLAppStorage::sharedInstance().readPTZRevolutions(), 3);
    options->onPTZRevolutionsButtonClick();
    EXPECT_TRUE(top<PLBaseSelectViewController>()->isRowTicked(2));
    navigation->popViewControllerAnimated(false);

    struct Row {
        std::function<void()> open;
        QLabel *label;
        const char *text;
    } rows[] = {{[this] { options->onCaptureModeButtonClick(); }, options->captureModeLabel(), "1x"},
                {[this] { options->onInstantPlaybackTimeButtonClick(); }, options->instantPlaybackTimeLabel(), "15s"}};
    for (const Row &row : rows) {
        row.open();
        select = top<PLBaseSelectViewController>();
        ASSERT_TRUE(select);
        EXPECT_EQ(select->stringList(), QStringList{QString::fromLatin1(row.text)});
        EXPECT_TRUE(select->isRowTicked(0));
        select->selectRow(0);
        EXPECT_EQ(row.label->text(), QString::fromLatin1(row.text));
    }
    EXPECT_EQ(PLAppStorage::sharedInstance().readCaptureNum(), 1);
    EXPECT_EQ(PLAppStorage::sharedInstance().readInstantPlaybackTime(), 15);
}

TEST_F(OptionScreen, LockTextsRotateSwitchAndNotice)
{
    struct Row {
        int type;
        const char *text;
    } rows[] = {{9000, "状态：无密码保护"},
                {9001, "状态：数字密码保护中"},
                {9002, "状态：手势密码保护中"},
                {77, "状态：无密码保护"}};
    for (const Row &row : rows) {
        UserDefaults::standardUserDefaults().saveInteger(row.type, QLatin1String(PLAppStorage::kPasswordType));
        options->viewWillAppear();
        EXPECT_EQ(options->passwordLabel()->text(), QString::fromUtf8(row.text)) << row.type;
    }

    PLAppStorage::sharedInstance().writeRotateFlag(true);
    options->viewWillAppear();
    EXPECT_TRUE(options->rotateSwitch()->isChecked());
    options->rotateSwitch()->click();
    EXPECT_FALSE(PLAppStorage::sharedInstance().readRotateFlag());
    EXPECT_EQ(options->rotateSwitch()->thumbTintColor(), QColor(QLatin1String(PLBaseSwitch::kKnobOffColor)));

    options->onMessagesNoDisturbClick();
    QMessageBox *alert = options->messagesNoDisturbAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("系统提示"));
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_FALSE(alert->text().isEmpty());
    alert->buttons().first()->click();
    EXPECT_TRUE(apptest::waitUntil([this] { return !options->messagesNoDisturbAlert(); }, screentest::kWaitMs));

    options->trafficButton()->click();
    EXPECT_TRUE(top<PLTrafficStatisticsViewController>()) << "the traffic row opens the statistics";
}

TEST_F(OptionScreen, TrafficRowShowsItsFigures)
{
    PLTrafficFiguresView *figures = options->trafficFigures();
    ASSERT_TRUE(figures);
    EXPECT_TRUE(figures->isVisible());
    EXPECT_TRUE(options->trafficButton()->rect().contains(
        QRect(figures->mapTo(options->trafficButton(), QPoint(0, 0)), figures->size())))
        << "the figures fit inside the row";
    PLNetworkTrafficDao &store = PLNetworkTrafficDao::sharedInstance();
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
    defaults.removeObjectForKey(QLatin1String(PLLanguage::kChoiceKey));
    options->viewWillAppear();
    const QStringList choices = PLOptionViewController::languageChoices();
    ASSERT_EQ(choices, (QStringList{QStringLiteral("跟随系统"), QStringLiteral("中文"), QStringLiteral("English")}));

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
        apptest::clearToasts();
        options->onLanguageButtonClick();
        auto *select = top<PLBaseSelectViewController>();
        ASSERT_TRUE(select);
        EXPECT_EQ(select->stringList(), choices);
        select->selectRow(c.row);
        EXPECT_EQ(PLLanguage::storedChoice(defaults), c.stored) << c.row;
        EXPECT_EQ(options->languageLabel()->text(), choices.at(c.row));
        EXPECT_EQ(apptest::toastTexts().contains(QString::fromUtf8(PLOptionViewController::kLanguageNextStartText)),
                  c.noticeOfTheNextStart)
            << c.row;
        // The interface keeps its language until the next start.
        EXPECT_EQ(PLLanguage::current(), PLInterfaceLanguage::Chinese);
    }
    apptest::clearToasts();
}

class TrafficScreen : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<PLDatabase>(dir.path() + QStringLiteral("/traffic.sqlite"));
        dao = std::make_unique<PLNetworkTrafficDao>(*db);
        dao->setLastNetworkType(PLNetworkTrafficBean::kTypeWifi);
        dao->recordByteSize(2048);
        screen = new PLTrafficStatisticsViewController(nullptr, dao.get());
        show(screen);
    }
    void TearDown() override
    {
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
    EXPECT_EQ(labels(), (QStringList{kb2, kb2, kb2, zero, zero, zero}));
    EXPECT_FALSE(screen->tipLabel()->text().isEmpty());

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
