// The event list over stores of the test's own: title and badge notifications, rows, edit mode and
// its empty-list rule, mark read, deletes (one row and ticked rows, also when new events reload the
// list behind the alert), the jumps with the alarm time and a missing channel, and the mail export
// through a stand-in composer.
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLScreenMap.h"
#include "devices/screens/PLDeviceScreenArguments.h"
#include "ManagerStoresTest.h"

#include "devices/screens/PLAlarmEventsManagerViewController.h"
#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/screens/PLVideoListTableViewCell.h"
#include "foundation/MessageComposer.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLanguage.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace {

using apptest::toastTexts;
constexpr int kWaitMs = 90000; // ends only a test whose event never comes

// Stands in for the mail client. It reports as available or not by its flags, records the subject
// and body of each mail, and finishes the mail at once with the preset result. A test can
// therefore check the outcome as soon as the menu entry has been triggered.
struct StandInComposer : MessageComposer {
    bool has = true;
    bool can = true;
    int result = MailHandedOver;
    QStringList subjects;
    QStringList bodies;
    // A running total over all mails presented, not the count of the last one.
    qsizetype attachments = 0;
    bool hasMailComposer() const override { return has; }
    bool canSendMail() const override { return can; }
    bool canSendText() const override { return false; }
    QList<bool> presentMail(QWidget *, const QString &subject, const QString &body,
                            const QList<ComposerAttachment> &files, Completion done) override
    {
        subjects << subject;
        bodies << body;
        attachments += files.size();
        // The completion runs before presentMail returns, so any toast the screen shows for the
        // result is up without waiting.
        done(result);
        return {};
    }
    QList<bool> presentMessage(QWidget *, const QList<ComposerAttachment> &, Completion) override
    {
        ADD_FAILURE() << "the event list sends no text messages";
        return {};
    }
};

// Rows written by store() reach the screen in one of two ways: through the load in open(), or,
// once the list is open, through a posted EVENT_HAS_ALARM. Screen and navigation are created
// together in open(), and only the navigation is deleted.
class AlarmEventsScreen : public devtest::ManagerStoresTest {
protected:
    void SetUp() override
    {
        ManagerStoresTest::SetUp();
        auto &center = NotificationCenter::defaultCenter();
        // Both badge notifications go into one list in order of arrival, so posted.last() tells
        // which state the badge was last put in.
        for (const char *name : {EVENT_HAS_NEW_ALARM, EVENT_NO_NEW_ALARM}) {
            center.addObserver(QLatin1String(name), &observer, [this](const PLNotification &n) { posted << n.name; });
        }
    }
    void TearDown() override
    {
        // A test may end while a reload is still running, so the load is allowed to finish before
        // the screen goes. The pointer is null when no screen was opened.
        if (screen) {
            EXPECT_TRUE(apptest::waitUntil([this] { return !screen->isLoading(); }, kWaitMs));
        }
        delete navigation;
        // Objects released with deleteLater() would otherwise wait for an event loop to come
        // round. This destroys them now, while the stores they may use still exist.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The registered blocks capture this fixture, so they must be gone before it is destroyed.
        NotificationCenter::defaultCenter().removeObserver(&observer);
        // The composer belongs to the body of the test that installed it, so the installed pointer
        // must not outlast that test.
        PLAlarmEventsManagerViewController::installComposer(nullptr);
        // The factories registered by the jump test capture its local vectors by reference and
        // must not be called after it. The other tests run these two lines as well, without having
        // registered anything.
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLScreenNames::kLiveScreen));
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLScreenNames::kRecordingsScreen));
        // toasted() looks at whatever toasts are showing, so one left over here could satisfy a
        // check in the next test.
        EXPECT_TRUE(apptest::waitUntil([] { return apptest::noToastLeft(); }, kWaitMs));
        ManagerStoresTest::TearDown();
    }
    // Writes one event straight to the store without telling the screen. The returned bean carries
    // the rowid set by the insert, which the delete tests use to follow an event while its row
    // moves.
    PLAlarmEventBean store(int mainType, int32_t timestamp, bool read = false, int32_t channel = 1)
    {
        PLAlarmEventBean event;
        event.uid = QLatin1String(PLAppStorage::kDefaultUID);
        event.mainType = mainType;
        event.subType = mainType == 1 ? 1 : 2;
        event.channelIndex = channel;
        event.channelName = QStringLiteral("Gate");
        event.deviceId = QStringLiteral("7");
        // Quotes, a semicolon and a dash in the name show that it reaches the row's label and the
        // mail body unchanged.
        event.deviceName = QStringLiteral("NVR \"east\"; rm -rf");
        event.timestamp = timestamp;
        event.read = read;
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_TRUE(alarmEvents->insertAlarmEvent(event));
        return event;
    }
    // Shows the screen and returns once its first load is done. Events meant for that load must be
    // stored beforehand. A failed ASSERT here leaves only this helper, not the calling test.
    void open()
    {
        screen = new PLAlarmEventsManagerViewController(nullptr, {*manager, *alarmEvents, channels});
        navigation = new PLBaseNavigationController(screen);
        navigation->resize(390, 800);
        navigation->show();
        navigation->viewWillAppear();
        navigation->viewDidAppear();
        ASSERT_TRUE(apptest::waitUntil([this] { return !screen->isLoading(); }, kWaitMs));
    }
    // The click toggles edit mode, so this must be called outside it, and with at least one row
    // listed, since an empty list refuses to enter it.
    void edit()
    {
        screen->onEditButtonClick();
        ASSERT_TRUE(screen->isEdit());
    }
    // The row is the position at the time of the call, newest event first; a reload can move an
    // event to another position.
    void tick(int row) { screen->cell(row)->selectedButton()->click(); }
    // Finds the button by its Chinese label, "是" for yes or "否" for no, so the interface must be
    // in Chinese. A label that matches no button clicks nothing, and the alert stays open.
    void answerDelete(const char *button)
    {
        QMessageBox *alert = screen->deleteAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), QStringLiteral("确认删除？"));
        for (QAbstractButton *b : alert->buttons()) {
            if (b->text() == QString::fromUtf8(button)) {
                b->click();
            }
        }
    }
    // Whether the stored row is soft-deleted (it stays in the table).
    bool isDeleted(int32_t rowid)
    {
        const auto rows = db->query(QStringLiteral("SELECT isDelete FROM PLAlarmEventBean WHERE rowid = ?"), {rowid});
        EXPECT_EQ(rows.size(), 1U) << rowid;
        // A failed EXPECT does not stop the function, so the empty case is checked before front()
        // is used.
        return !rows.empty() && rows.front().value(QStringLiteral("isDelete")).toBool();
    }
    // The order is that of the list on screen, which makes this a check of sorting as well as of
    // content.
    std::vector<int32_t> rowids() const
    {
        std::vector<int32_t> ids;
        for (const PLAlarmEventBean &event : screen->dataList()) {
            ids.push_back(event.rowid);
        }
        return ids;
    }
    // True while a toast with exactly this text is showing, even if an earlier step raised it. The
    // order of checks within a test therefore matters.
    static bool toasted(const char *text) { return toastTexts().contains(QString::fromUtf8(text)); }
    // The moment 12:00:<second> of a fixed day in local time.
    static int32_t noonPlus(int second)
    {
        // QTime takes seconds from 0 to 59 only. The result, about 1.77 billion, fits the 32-bit
        // timestamp, whose limit is about 2.15 billion. Local time makes the expected row texts
        // hold in any time zone.
        return static_cast<int32_t>(QDateTime(QDate(2026, 3, 9), QTime(12, 0, second)).toSecsSinceEpoch());
    }

    // Only a key under which the blocks are registered, so that TearDown can remove them together.
    QObject observer;
    QStringList posted;
    PLAlarmEventsManagerViewController *screen = nullptr;
    PLBaseNavigationController *navigation = nullptr;
};

// Three events with one already read give a title of 2. Marking all as read must then bring the
// title, the badge notification and the store's own count to zero together.
TEST_F(AlarmEventsScreen, TitleBadgeAndRows)
{
    store(1, noonPlus(1), true);
    store(2, noonPlus(2));
    store(1, noonPlus(3));
    open();
    EXPECT_EQ(navigation->navigationTitle(), QStringLiteral("事件列表(2)"));
    EXPECT_EQ(posted.last(), QLatin1String(EVENT_HAS_NEW_ALARM));
    ASSERT_EQ(screen->dataList().size(), 3U);
    EXPECT_TRUE(screen->eventLabel()->isHidden());

    // Newest first: alarm, exception, read alarm.
    struct Row {
        // The live, playback and delete buttons depend on the main type (1 has them, 2 does not),
        // while the marker depends only on the read flag. The three rows vary the two
        // independently.
        bool buttons;
        bool unreadMarker;
        const char *time;
    } rows[] = {{true, true, "2026/03/09 12:00:03"},
                {false, true, "2026/03/09 12:00:02"},
                {true, false, "2026/03/09 12:00:01"}};
    for (int i = 0; i < 3; ++i) {
        PLAlarmEventsManagerTableViewCell *cell = screen->cell(i);
        // isHidden() tells whether the widget itself was hidden, so the check does not depend on
        // whether its ancestors are on screen.
        EXPECT_EQ(!cell->btnBgView()->isHidden(), rows[i].buttons) << i;
        EXPECT_EQ(!cell->alarmImageView()->isHidden(), rows[i].unreadMarker) << i;
        EXPECT_EQ(cell->timeLabel()->text(), QString::fromLatin1(rows[i].time)) << i;
        EXPECT_TRUE(cell->selectedButton()->isHidden()) << i;
        EXPECT_EQ(cell->alarmFromLabel()->text(), QStringLiteral("来自 NVR \"east\"; rm -rf Gate 设备"));
    }
    // A read row keeps the unread marker's column: its texts stand where the unread rows' do.
    ASSERT_TRUE(apptest::waitUntil(
        [this] { return screen->cell(0)->timeLabel()->x() > 0 && screen->cell(2)->timeLabel()->x() > 0; }, kWaitMs));
    EXPECT_EQ(screen->cell(2)->timeLabel()->x(), screen->cell(0)->timeLabel()->x());

    edit();
    EXPECT_FALSE(screen->bottomView()->isHidden());
    EXPECT_TRUE(screen->cell(0)->btnBgView()->isHidden());
    EXPECT_FALSE(screen->cell(0)->selectedButton()->isHidden());
    screen->selectedAllButton()->click();
    screen->readButton()->click();
    EXPECT_EQ(navigation->navigationTitle(), QStringLiteral("事件列表(0)"));
    EXPECT_EQ(posted.last(), QLatin1String(EVENT_NO_NEW_ALARM));
    EXPECT_EQ(alarmEvents->unreadCount(), 0);
    EXPECT_TRUE(screen->controlList()[1].isChecked) << "ticks stay after marking read";
    // All rows are still ticked after the marking, so this second click on select-all clears them
    // instead of ticking them.
    screen->selectedAllButton()->click();
    EXPECT_FALSE(screen->controlList()[1].isChecked);
}

// A screen reader ticks one row through its tick box and another through the row itself, as it
// presses them, and marks them read, with a device's pull of the same events in between: the same as
// the pointer's quicker clicks.
TEST_F(AlarmEventsScreen, ScreenReaderTicksAreClicksThatMarkingReadTakes)
{
    store(1, noonPlus(1));
    store(1, noonPlus(2));
    store(1, noonPlus(3));
    open();
    edit();
    // Does what a screen reader does: asks for the object's accessible interface and runs its
    // first action. Qt's own buttons answer a press with an animated click that lands a moment
    // later, so callers wait for the effect. A failed ASSERT leaves only this lambda.
    auto press = [](QObject *object) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        const QStringList actions = accessible->actionInterface()->actionNames();
        ASSERT_FALSE(actions.isEmpty());
        accessible->actionInterface()->doAction(actions.first());
    };
    press(screen->cell(0)->selectedButton());
    press(screen->cell(1));
    ASSERT_TRUE(apptest::waitUntil(
        [this] { return screen->controlList()[0].isChecked && screen->controlList()[1].isChecked; }, kWaitMs));
    // A screen reader's user takes a while: a device's pull answers with the events already listed
    // before the marking. The rows stay as they are, the reader's too, ticked.
    QPointer<PLAlarmEventsManagerTableViewCell> readerRow = screen->cell(1);
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_HAS_ALARM));
    // The list should look the same after the reload, so there is no change to wait for; the
    // queued events are delivered directly instead.
    QApplication::sendPostedEvents();
    EXPECT_EQ(screen->cell(1), readerRow.data());
    EXPECT_TRUE(screen->cell(0)->selectedButton()->isChecked());
    EXPECT_TRUE(screen->cell(1)->selectedButton()->isChecked());
    EXPECT_FALSE(screen->controlList()[2].isChecked);
    press(screen->readButton());
    // Two of the three unread events were ticked, which leaves one.
    ASSERT_TRUE(
        apptest::waitUntil([this] { return navigation->navigationTitle() == QStringLiteral("事件列表(1)"); }, kWaitMs));
    EXPECT_EQ(alarmEvents->unreadCount(), 1);
}

// Rows are made after the screen was translated, so each row must speak the interface's language
// itself.
TEST_F(AlarmEventsScreen, RowButtonsFollowTheInterfaceLanguage)
{
    // The language has to be set before open(), because the rows take their texts when they are
    // made.
    ASSERT_TRUE(PLLanguage::install(PLInterfaceLanguage::English));
    store(1, noonPlus(1));
    open();
    PLAlarmEventsManagerTableViewCell *cell = screen->cell(0);
    const QStringList texts{cell->liveButton()->text(), cell->playbackButton()->text(), cell->deleteButton()->text()};
    // The language is shared by the whole process and other tests compare Chinese texts, so it is
    // put back before the check.
    PLLanguage::install(PLInterfaceLanguage::Chinese);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Live"), QStringLiteral("Playback"), QStringLiteral("Delete")}));
}

// In the phone-sized window and wider, in both languages, an alarm row shows where the event came
// from whole, the channel above all: every word fits the label, every line fits the row, and the text
// stays clear of the row's buttons (which a narrow window once drew over its end).
TEST_F(AlarmEventsScreen, TheOriginIsShownWholeBesideTheButtons)
{
    // The two languages order the parts differently: Chinese names the device first, English the
    // channel.
    const struct {
        PLInterfaceLanguage language;
        const char *origin;
    } languages[] = {
        {PLInterfaceLanguage::Chinese, "来自 Demo recorder Camera 02 设备"},
        {PLInterfaceLanguage::English, "Camera 02 of Demo recorder"},
    };
    // Built by hand because store() fixes the names, and this test needs names of several words
    // that can wrap.
    PLAlarmEventBean event;
    event.uid = QLatin1String(PLAppStorage::kDefaultUID);
    event.mainType = 1;
    event.subType = 1;
    event.channelIndex = 2;
    event.channelName = QStringLiteral("Camera 02");
    event.deviceId = QStringLiteral("7");
    event.deviceName = QStringLiteral("Demo recorder");
    event.timestamp = noonPlus(1);
    ASSERT_TRUE(alarmEvents->insertAlarmEvent(event));
    for (const auto &l : languages) {
        ASSERT_TRUE(PLLanguage::install(l.language));
        open();
        for (const int width : {390, 480, 1280}) {
            SCOPED_TRACE(std::string(l.origin) + " at " + std::to_string(width) + " px");
            navigation->resize(width, 800);
            for (int round = 0; round < 10; ++round) { // the resize, the list's layout, the rows'
                QApplication::sendPostedEvents();
                QApplication::processEvents();
            }
            PLAlarmEventsManagerTableViewCell *row = screen->cell(0);
            ASSERT_NE(row, nullptr);
            ASSERT_FALSE(row->btnBgView()->isHidden());
            const QLabel *origin = row->alarmFromLabel();
            EXPECT_EQ(origin->text(), QString::fromUtf8(l.origin));
            // For a label that wraps, the minimum width is set by its longest unbreakable piece,
            // so a larger value than the actual width means a clipped word.
            EXPECT_LE(origin->minimumSizeHint().width(), origin->width()) << "a word runs past the label";
            // heightForWidth() gives the height the wrapped text needs at the present width; more
            // than the label has would cut off the last line.
            EXPECT_LE(origin->heightForWidth(origin->width()), origin->height()) << "a line falls below the label";
            // The label's position is converted to the row's coordinates, so that it can be
            // compared with the row's rectangle.
            const QRect inRow(origin->mapTo(row, QPoint(0, 0)), origin->size());
            EXPECT_TRUE(row->rect().contains(inRow)) << "the label runs out of its row";
            EXPECT_FALSE(inRow.intersects(row->btnBgView()->geometry())) << "the buttons cover the text";
            EXPECT_TRUE(screen->tableView()->viewport()->rect().contains(row->geometry())) << "the row is cut";
        }
        // Each language gets a new screen. The pointers are cleared because the next open() sets
        // them again and TearDown would otherwise wait on, and delete, objects already gone.
        delete navigation;
        navigation = nullptr;
        screen = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    PLLanguage::install(PLInterfaceLanguage::Chinese);
}

TEST_F(AlarmEventsScreen, EditIsOffOnlyWhileTheListIsEmptyAndNewEventsArrive)
{
    open();
    EXPECT_FALSE(screen->eventLabel()->isHidden());
    screen->editButton()->click();
    EXPECT_FALSE(screen->editButton()->isEnabled());
    EXPECT_FALSE(screen->isEdit());

    // The insert alone changes nothing on screen; the notification on the next line triggers the
    // reload, which also enables the edit button again.
    store(1, noonPlus(4));
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_HAS_ALARM));
    ASSERT_TRUE(apptest::waitUntil([this] { return screen->dataList().size() == 1; }, kWaitMs));
    EXPECT_TRUE(screen->editButton()->isEnabled());
    screen->editButton()->click();
    EXPECT_TRUE(screen->isEdit());
}

// Follows events by rowid while rows shift under an open alert. A deletion that went by row
// position would take the wrong event in both halves of the test.
TEST_F(AlarmEventsScreen, DeletesTakeWhatWasChosenWhenTheAlertOpened)
{
    const PLAlarmEventBean first = store(1, noonPlus(1));
    const PLAlarmEventBean second = store(1, noonPlus(2));
    open();
    ASSERT_EQ(rowids(), (std::vector<int32_t>{second.rowid, first.rowid}));

    // One row: a new event reloads the list (shifting the rows) while the alert is open.
    screen->cell(0)->deleteButton()->click();
    // The list becomes third, second, first. Row 0, whose button was clicked, now shows the third
    // event, yet the alert must still delete the second.
    const PLAlarmEventBean third = store(1, noonPlus(3));
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_HAS_ALARM));
    ASSERT_TRUE(apptest::waitUntil([this] { return screen->dataList().size() == 3; }, kWaitMs));
    answerDelete("是");
    EXPECT_TRUE(isDeleted(second.rowid));
    EXPECT_FALSE(isDeleted(third.rowid));
    EXPECT_EQ(rowids(), (std::vector<int32_t>{third.rowid, first.rowid}));

    // Ticked rows: nothing ticked is refused; "否" keeps them; a reload behind the alert (a new event
    // shifting the rows) keeps each tick with its event, and the alert deletes what was ticked.
    edit();
    screen->deleteButton()->click();
    EXPECT_TRUE(toasted("您未选择任何项目！"));
    // The list is now third, first, so this ticks the first event.
    tick(1);
    screen->deleteButton()->click();
    answerDelete("否");
    EXPECT_FALSE(isDeleted(first.rowid));
    // No new tick is made here: answering "否" left the earlier one in place.
    screen->deleteButton()->click();
    const PLAlarmEventBean fourth = store(1, noonPlus(4));
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_HAS_ALARM));
    // Two events were left and one was added. The ticked event moves from row 1 to row 2.
    ASSERT_TRUE(apptest::waitUntil([this] { return screen->dataList().size() == 3; }, kWaitMs));
    ASSERT_EQ(rowids(), (std::vector<int32_t>{fourth.rowid, third.rowid, first.rowid}));
    EXPECT_FALSE(screen->controlList()[0].isChecked);
    EXPECT_FALSE(screen->controlList()[1].isChecked);
    EXPECT_TRUE(screen->controlList()[2].isChecked) << "the tick goes with its event";
    EXPECT_TRUE(screen->cell(2)->selectedButton()->isChecked());
    answerDelete("是");
    EXPECT_TRUE(isDeleted(first.rowid));
    EXPECT_EQ(rowids(), (std::vector<int32_t>{fourth.rowid, third.rowid}));
    EXPECT_TRUE(screen->isEdit()) << "edit mode stays";

    // A store that cannot write keeps the row and says so.
    screen->onEditButtonClick();
    // Without its table the store fails the next write. The rows checked below come from the
    // screen's memory, so they can still be read, but store() and isDeleted() cannot be used after
    // this.
    ASSERT_TRUE(db->execute(QStringLiteral("DROP TABLE PLAlarmEventBean")));
    screen->cell(0)->deleteButton()->click();
    answerDelete("是");
    EXPECT_TRUE(toasted("删除数据失败"));
    EXPECT_EQ(rowids(), (std::vector<int32_t>{fourth.rowid, third.rowid}));
}

TEST_F(AlarmEventsScreen, JumpsHandTheChannelAndTheAlarmTimeAndAMissingChannelIsMarkedRead)
{
    auto channel = std::make_shared<PLChannelInfoBean>();
    // Device "7" and channel 1 match what store() writes by default, so the screen can find this
    // channel for such an event.
    channel->setDeviceId(QStringLiteral("7"));
    channel->channelDetailInfo()->setChannelIndex(1);
    channels.addChannelInfoList({channel});
    // The live and playback screens of the sections above, registered by name: they keep what they take.
    std::vector<std::shared_ptr<PLChannelInfoBean>> live;
    std::vector<std::pair<std::shared_ptr<PLChannelInfoBean>, QString>> playback;
    struct LiveStandIn : QWidget, PLScreenTakes<PLLiveChannelsArguments> {
        explicit LiveStandIn(std::vector<std::shared_ptr<PLChannelInfoBean>> *taken) : taken(taken) {}
        void takeArguments(const PLLiveChannelsArguments &arguments) override
        {
            // An alarm jump fills alarmEventChannel and leaves the list of channels empty.
            EXPECT_TRUE(arguments.channels.empty()) << "one channel alone, not a set of panes";
            taken->push_back(arguments.alarmEventChannel);
        }
        std::vector<std::shared_ptr<PLChannelInfoBean>> *taken;
    };
    struct PlaybackStandIn : QWidget, PLScreenTakes<PLPlaybackArguments> {
        explicit PlaybackStandIn(std::vector<std::pair<std::shared_ptr<PLChannelInfoBean>, QString>> *taken)
            : taken(taken)
        {}
        void takeArguments(const PLPlaybackArguments &arguments) override
        {
            taken->emplace_back(arguments.channel, arguments.time);
        }
        std::vector<std::pair<std::shared_ptr<PLChannelInfoBean>, QString>> *taken;
    };
    PLScreenMap::shared().registerScreen(QLatin1String(PLScreenNames::kLiveScreen),
                                         [&live] { return new LiveStandIn(&live); });
    PLScreenMap::shared().registerScreen(QLatin1String(PLScreenNames::kRecordingsScreen),
                                         [&playback] { return new PlaybackStandIn(&playback); });
    store(1, noonPlus(1), false, 9); // a channel the registry does not have
    // The newer event, so it is row 0; the one with the unknown channel is row 1.
    store(1, noonPlus(10));
    open();

    screen->cell(0)->playbackButton()->click();
    ASSERT_TRUE(apptest::waitUntil([&] { return playback.size() == 1; }, kWaitMs));
    EXPECT_EQ(playback[0].first, channel);
    // Playback starts five seconds before the alarm: 12:00:10 becomes 12:00:05.
    EXPECT_EQ(playback[0].second, QStringLiteral("2026-03-09 12:00:05"));
    EXPECT_TRUE(apptest::waitUntil([this] { return navigation->count() == 2; }, kWaitMs));
    // Goes back to the list, so that the next jump again raises the count from 1 to 2.
    navigation->popViewControllerAnimated(false);

    screen->cell(0)->liveButton()->click();
    ASSERT_TRUE(apptest::waitUntil([&] { return live.size() == 1; }, kWaitMs));
    EXPECT_EQ(live[0], channel);
    EXPECT_TRUE(apptest::waitUntil([this] { return navigation->count() == 2; }, kWaitMs));
    navigation->popViewControllerAnimated(false);
    TOBRProgressHUD::dismiss();

    // With no channel to hand over, the click shows a toast and opens nothing, but still marks the
    // event as read.
    screen->cell(1)->liveButton()->click();
    EXPECT_TRUE(toasted("通道不存在！"));
    screen->cell(1)->playbackButton()->click();
    EXPECT_EQ(navigation->count(), 1);
    EXPECT_EQ(live.size(), 1U);
    EXPECT_EQ(playback.size(), 1U);
    EXPECT_EQ(alarmEvents->unreadCount(), 0) << "both rows were marked read";
    EXPECT_EQ(navigation->navigationTitle(), QStringLiteral("事件列表(0)"));
}

TEST_F(AlarmEventsScreen, ExportMailsTheTickedEvents)
{
    auto composer = std::make_unique<StandInComposer>();
    // Only the plain pointer is installed; the test keeps ownership, so the composer has to live
    // through every export below.
    PLAlarmEventsManagerViewController::installComposer(composer.get());
    store(1, noonPlus(1));
    store(2, noonPlus(2));
    store(1, noonPlus(3));
    open();
    edit();
    screen->exportButton()->click();
    EXPECT_TRUE(toasted("您未选择任何项目！"));
    // Ticks the newest and the oldest event, both alarms, and leaves out the exception between
    // them, which must not appear in the mail.
    tick(0);
    tick(2);

    // Each case turns off one condition, and each has its own alert. In both, the export stops
    // before the menu is made.
    struct Unavailable {
        bool has;
        bool can;
        const char *alert;
    } unavailable[] = {{false, true, "设备不支持邮件功能"}, {true, false, "用户没有设置邮件账户"}};
    for (const Unavailable &row : unavailable) {
        composer->has = row.has;
        composer->can = row.can;
        screen->exportButton()->click();
        ASSERT_TRUE(screen->mailAlert());
        EXPECT_EQ(screen->mailAlert()->text(), QString::fromUtf8(row.alert));
        screen->mailAlert()->close();
        EXPECT_FALSE(screen->exportMenu());
    }
    composer->has = composer->can = true;

    // The successful case comes first on purpose: a failure toast from the other case could still
    // be showing and would spoil the check that none appears.
    struct Outcome {
        int result;
        const char *toast;
    } outcomes[] = {{MessageComposer::MailHandedOver, nullptr}, {MessageComposer::MailFailed, "发送失败！"}};
    for (const Outcome &outcome : outcomes) {
        composer->result = outcome.result;
        screen->exportButton()->click();
        QMenu *menu = screen->exportMenu();
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 1) << "e-mail is the only entry";
        menu->actions().first()->trigger();
        menu->close();
        EXPECT_EQ(toasted("发送失败！"), outcome.toast != nullptr);
    }
    // One mail for each outcome; the two unavailable attempts sent none.
    ASSERT_EQ(composer->bodies.size(), 2);
    EXPECT_EQ(composer->attachments, 0) << "the events go in the body";
    EXPECT_EQ(composer->subjects.first(), QStringLiteral("文件分享"));
    const QString origin = QStringLiteral("来自 NVR \"east\"; rm -rf Gate 设备");
    // Each event gives its time, type and origin on separate lines and ends with an empty line,
    // newest first. Passing both values in one arg() call fills every %1 and %2 in a single pass,
    // so inserted text is not searched for markers again.
    EXPECT_EQ(composer->bodies.first(),
              QStringLiteral("2026/03/09 12:00:03,\n%1\n%2.\n\n2026/03/09 12:00:01,\n%1\n%2.\n\n")
                  .arg(PLCodeManager::alarmEventTypeStringByCode(1), origin));
}

} // namespace
