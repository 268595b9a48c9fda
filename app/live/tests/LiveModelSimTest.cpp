// The live model against recorder-sim: a page with a refused channel, a page of an offline recorder
// that starts once its login has answered, pages and re-paging seen as
// the recorder's starts and stops, quick one-pane toggles, a deleted pane, panes changed while a
// late-answering recorder starts them, snapshots, a recorded
// clip and a restart, the traffic count against the bytes the recorder sent, and the user-defined
// stream's configuration.
#include "LiveModelSimSupport.h"

#include "clip_fixture.h"

#include "devices/model/PLSDK.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/TOBRFileUtil.h"

#include <QDateTime>
#include <QImage>
#include <QRegularExpression>

#include <fstream>
#include <functional>
#include <set>

namespace {

using livetest::kEventWaitMs;
using livetest::LiveSimTest;

TEST_F(LiveSimTest, RefusedChannelLeavesTheDesiredListWithTheRecordersCode)
{
    devtest::SimDevice &rec = recorder({"--refuse-live-channels", "3"});
    make(4);
    bindChannels(1, 4);
    const auto cells = model->getLiveCellList();
    livetest::Redraw redraw(cells);
    model->startCurrentPageCell();
    ASSERT_TRUE(workersEnd());

    const auto refused = paneOfChannel(3);
    ASSERT_NE(refused, nullptr);
    const int32_t code = refused->channelInfo()->previewInfoBean()->lastErrorCode();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, 103) << "the device is online: the recorder's refusal, not the offline code";
    EXPECT_GE(rec.count("live refused ch 3 channel"), 1u);
    const auto desired = model->startLiveCellList();
    EXPECT_EQ(desired.size(), 3u);
    EXPECT_EQ(std::count(desired.begin(), desired.end(), refused), 0);
    EXPECT_EQ(model->livingCellList().size(), 3u);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == refused) {
            continue;
        }
        EXPECT_TRUE(apptest::waitUntil([&] { return redraw.drawn(i) > 0; }, kEventWaitMs)) << "pane " << i;
    }
    EXPECT_EQ(redraw.drawn(static_cast<size_t>(std::find(cells.begin(), cells.end(), refused) - cells.begin())), 0u);

    model->stopCurrentPageCell();
    ASSERT_TRUE(workersEnd());
    EXPECT_TRUE(rec.seenExactly("live stop stream", 3));
    EXPECT_TRUE(model->livingCellList().empty());
}

// A page of an offline recorder: the start asks for its login, and its panes start once the login
// has answered (no screen restarts them here): they play when the recorder answers; when nothing
// listens, every pane shows the login's own failure (the refused connection), none "offline".
TEST_F(LiveSimTest, PanesOfAnOfflineRecorderStartOnceItsLoginAnswered)
{
    devtest::SimDevice &rec = recorder();
    const livetest::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo();
    const int32_t port = local->port();

    struct Case {
        const char *name;
        bool listens;
    };
    for (const Case &c : {Case{"NothingListens", false}, Case{"RecorderAnswers", true}}) {
        SCOPED_TRACE(c.name);
        manager->logoutDevice(device);
        manager->waitForQueuedWork();
        ASSERT_FALSE(device->isDeviceOnLine());
        local->setPort(c.listens ? port : refusing.port());
        const size_t startsBefore = rec.count("live start ch ");
        make(4);
        bindChannels(1, 4);
        const auto cells = model->getLiveCellList();
        livetest::Redraw redraw(cells);
        model->startCurrentPageCell();
        ASSERT_TRUE(workersEnd());
        EXPECT_EQ(device->isDeviceOnLine(), c.listens);
        for (size_t i = 0; i < cells.size(); ++i) {
            SCOPED_TRACE(i);
            const int32_t code = cells[i]->channelInfo()->previewInfoBean()->lastErrorCode();
            if (c.listens) {
                EXPECT_EQ(code, 0);
                EXPECT_TRUE(apptest::waitUntil([&] { return redraw.drawn(i) > 0; }, kEventWaitMs));
            } else {
                EXPECT_NE(device->lastErrorCode(), 0);
                EXPECT_EQ(code, device->lastErrorCode()) << "one cause, one message: the login's own failure";
            }
        }
        EXPECT_EQ(model->livingCellList().size(), c.listens ? 4u : 0u);
        EXPECT_EQ(rec.count("live start ch ") - startsBefore, c.listens ? 4u : 0u);
        model->stopCurrentPageCell();
        ASSERT_TRUE(workersEnd());
        model.reset();
    }
}

// A recorder whose session went behind the panes' backs (the SDK let it go on a lost keep-alive)
// and that logs in again: the panes that showed it start again on the new login, with no request
// of the user's; a second report of the same login leaves the new streams alone.
TEST_F(LiveSimTest, PanesOfARecorderThatLoggedInAgainStartOnTheNewLogin)
{
    devtest::SimDevice &rec = recorder();
    make(4);
    bindChannels(1, 4);
    const auto cells = model->getLiveCellList();
    livetest::Redraw redraw(cells);
    model->startCurrentPageCell();
    ASSERT_TRUE(workersEnd());
    ASSERT_TRUE(rec.waitCount("live start ch ", 4));

    // The session goes (its streams with it), as the keep-alive's loss leaves it, then a login.
    const int32_t lostUser = device->userId();
    PLSDK::logout(device.get());
    device->setUserId(PLDeviceInfoBean::kOfflineUserId);
    ASSERT_TRUE(rec.waitCount("live stop stream ", 4));
    manager->loginDevice(device, nullptr);
    ASSERT_TRUE(device->isDeviceOnLine());
    ASSERT_NE(device->userId(), lostUser);
    std::vector<uint64_t> drawnBefore;
    for (size_t i = 0; i < cells.size(); ++i) {
        drawnBefore.push_back(redraw.drawn(i));
    }

    struct Case {
        const char *name;
        size_t startsAfter; // live starts the recorder has seen in all
    };
    for (const Case &c : {Case{"new login", 8}, Case{"the same login reported again", 8}}) {
        SCOPED_TRACE(c.name);
        model->restartOfflineChannelWithDevice(device);
        ASSERT_TRUE(workersEnd());
        EXPECT_TRUE(rec.seenExactly("live start ch ", c.startsAfter)) << [&] {
            std::string seen; // which panes started and stopped, in the recorder's order
            for (const std::string &line : rec.lines("live st")) {
                seen += "\n  " + line;
            }
            return seen;
        }();
        EXPECT_EQ(livetest::servedChannels(rec), (std::multiset<int>{1, 2, 3, 4}));
        EXPECT_EQ(model->openStreamHandles().size(), 4u);
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(apptest::waitUntil([&] { return redraw.drawn(i) > drawnBefore[i]; }, kEventWaitMs))
            << "the pane's picture moves again";
    }
}

// Panes whose pictures stopped while the recorder stayed logged in (no login will tell of them)
// start again after their back-off, counted in their quiet ticks: while no pane of the recorder
// receives, only its first lost pane is started at each step (the recorder is asked once a step);
// none while it is offline (its login will start them); once a pane of it receives again, the
// other lost panes follow their own back-off.
TEST_F(LiveSimTest, LostPanesStartAgainAfterTheirBackOffOneAtATimeWhileTheirRecorderIsQuiet)
{
    devtest::SimDevice &rec = recorder();
    make(4);
    bindChannels(1, 4);
    model->startCurrentPageCell();
    ASSERT_TRUE(workersEnd());
    ASSERT_TRUE(rec.waitCount("live start ch ", 4));
    for (int32_t c = 1; c <= 4; ++c) {
        paneOfChannel(c)->setStreamLost(true);
    }

    const int32_t first = PLLiveModel::kLostRestartFirstTicks;
    const int32_t second = first + PLLiveModel::lostRestartStepTicks(1);
    const int32_t third = second + PLLiveModel::lostRestartStepTicks(2);
    struct Step {
        const char *name;
        int32_t quiet;           // quiet ticks of the lost panes
        bool online;             // the recorder logged in
        bool secondReceives;     // channel 2's pane has its pictures again
        std::set<int> restarted; // channels
        size_t startsAfter;      // live starts the recorder has seen in all
    };
    const int32_t user = device->userId();
    for (const Step &step : {
             Step{"just before the first step", first - 1, true, false, {}, 4},
             Step{"the first step: the first lost pane alone", first, true, false, {1}, 5},
             Step{"just before its next step", second - 1, true, false, {}, 5},
             Step{"its next step, 2 s later", second, true, false, {1}, 6},
             Step{"offline: its login will start them", third, false, false, {}, 6},
             Step{"a pane receives: each lost pane's own back-off", third, true, true, {1, 3, 4}, 9},
         }) {
        SCOPED_TRACE(step.name);
        device->setUserId(step.online ? user : PLDeviceInfoBean::kOfflineUserId);
        for (int32_t c = 1; c <= 4; ++c) {
            const bool receives = c == 2 && step.secondReceives;
            paneOfChannel(c)->setStreamLost(!receives);
            paneOfChannel(c)->setQuietTicks(receives ? 0 : step.quiet);
        }
        std::set<int> restarted;
        for (const auto &cell : model->restartLostStreams()) {
            restarted.insert(cell->channelInfo()->channelDetailInfo()->channelIndex());
        }
        EXPECT_EQ(restarted, step.restarted);
        ASSERT_TRUE(workersEnd());
        EXPECT_TRUE(rec.seenExactly("live start ch ", step.startsAfter)) << [&] {
            std::string seen; // which panes started and stopped, in the recorder's order
            for (const std::string &line : rec.lines("live st")) {
                seen += "\n  " + line;
            }
            return seen;
        }();
        EXPECT_EQ(livetest::servedChannels(rec), (std::multiset<int>{1, 2, 3, 4}));
        EXPECT_EQ(model->openStreamHandles().size(), 4u);
    }
    device->setUserId(user);
}

// A tap on a pane of a recorder the program holds offline (its last login was refused): the pane
// asks for the recorder's login first. While the recorder is away the pane stays lost and never
// starts as offline; once it listens again the tap's own login brings the pane back, with no
// re-login pass.
TEST_F(LiveSimTest, ATapOnAPaneOfAnOfflineRecorderAsksForItsLoginFirst)
{
    devtest::SimDevice &rec = recorder();
    const livetest::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo();
    const int32_t port = local->port();
    make(4);
    bindChannels(1, 4);
    ASSERT_TRUE(model->selectLiveCellWithIndex(0));
    const auto pane = model->getLiveCellList()[0];
    livetest::Redraw redraw({pane});
    model->startCurrentPageCell();
    ASSERT_TRUE(workersEnd());
    ASSERT_TRUE(rec.waitCount("live start ch ", 4));

    // The recorder goes: its session is given up and a login of it is refused.
    PLSDK::logout(device.get());
    device->setUserId(PLDeviceInfoBean::kOfflineUserId);
    local->setPort(refusing.port());
    manager->loginDevice(device, nullptr);
    ASSERT_FALSE(device->isDeviceOnLine());
    ASSERT_NE(device->loginErrorCode(), 0);
    pane->setStreamLost(true);

    struct Case {
        const char *name;
        bool listens;
    };
    for (const Case &c : {Case{"the recorder away", false}, Case{"the recorder back", true}}) {
        SCOPED_TRACE(c.name);
        local->setPort(c.listens ? port : refusing.port());
        const size_t starts = rec.count("live start ch ");
        const uint64_t drawn = redraw.drawn(0);
        bool restarted = false;
        model->restartLiveWithSuccess([&] { restarted = true; });
        ASSERT_TRUE(apptest::waitUntil([&] { return restarted; }, kEventWaitMs));
        ASSERT_TRUE(workersEnd());
        EXPECT_EQ(device->isDeviceOnLine(), c.listens) << "the tap logged the recorder in";
        EXPECT_EQ(rec.count("live start ch ") > starts, c.listens);
        const auto desired = model->startLiveCellList();
        EXPECT_EQ(std::count(desired.begin(), desired.end(), pane), c.listens ? 1 : 0);
        if (c.listens) {
            EXPECT_TRUE(apptest::waitUntil([&] { return redraw.drawn(0) > drawn; }, kEventWaitMs))
                << "the pane's picture moves again";
        } else {
            EXPECT_TRUE(pane->streamLost()) << "the pane still says its stream was lost";
        }
    }
}

TEST_F(LiveSimTest, PageChangesStopTheOldStreamsAndStartTheNew)
{
    devtest::SimDevice &rec = recorder();
    make(16);
    bindChannels(1, 5);
    model->startCurrentPageCell();
    ASSERT_TRUE(workersEnd());
    ASSERT_TRUE(rec.seenExactly("live start", 5));

    // 16 to 4: two pages; channel 5 left the shown page and was stopped.
    EXPECT_EQ(model->updateScreenWithNewModel(4).size(), 8u);
    ASSERT_TRUE(workersEnd());
    EXPECT_TRUE(rec.seenExactly("live stop stream", 1));

    struct Step {
        int32_t page;
        bool result;
        size_t starts;
        size_t stops;
    } const steps[] = {
        {1, true, 6, 5},  // page 0's four stop, channel 5 starts
        {1, false, 6, 5}, // the current page
        {2, false, 6, 6}, // past the last: page 1 stops, nothing starts
        {0, true, 10, 6}, // page 0 again
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.page);
        EXPECT_EQ(model->jumpNextPage(s.page), s.result);
        ASSERT_TRUE(workersEnd());
        EXPECT_TRUE(rec.seenExactly("live start", s.starts));
        EXPECT_TRUE(rec.seenExactly("live stop stream", s.stops));
    }

    // A deleted pane is empty at once and its stream stops.
    const auto pane = model->getLiveCellList()[0];
    ASSERT_NE(pane->channelInfo(), nullptr);
    model->deleteVideoCellWithIndex(0);
    EXPECT_EQ(pane->channelInfo(), nullptr);
    EXPECT_EQ(pane->cellStatus(), PLLiveCellBean::kEmptyCell);
    EXPECT_TRUE(rec.seenExactly("live stop stream", 7));
    ASSERT_TRUE(workersEnd());
}

// One pane, back to nine and one pane again, then the next page, each split change made while the
// workers are still stopping and starting for the last: whichever pane's stop or start is under way
// at each change, the page shown ends as the one stream the recorder serves.
TEST_F(LiveSimTest, QuickOnePaneTogglesThenAPageChangeLeaveTheNewPaneAlonePlaying)
{
    devtest::SimDevice &rec = recorder();
    // Stops the recorder has seen of the first toggle's eight before the toggle back to nine.
    for (const size_t stopsFirst : {size_t{0}, size_t{1}, size_t{4}}) {
        SCOPED_TRACE(stopsFirst);
        make(9);
        bindChannels(1, 16);
        model->startCurrentPageCell();
        ASSERT_TRUE(workersEnd());
        ASSERT_EQ(livetest::servedChannels(rec), (std::multiset<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        const size_t stops = rec.count("live stop stream ");

        ASSERT_TRUE(model->selectLiveCellWithIndex(4));
        model->updateScreenWithNewModel(1);
        ASSERT_TRUE(rec.waitCount("live stop stream ", stops + stopsFirst));
        model->updateScreenWithNewModel(9);
        ASSERT_TRUE(model->selectLiveCellWithIndex(0));
        model->updateScreenWithNewModel(1);
        const int32_t page = model->getCurrentPageNum();
        ASSERT_TRUE(model->jumpNextPage(page + 1));
        ASSERT_TRUE(workersEnd());

        const auto shown = model->getCurrentPageCellList();
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_NE(shown[0]->channelInfo(), nullptr);
        const int channel = shown[0]->channelInfo()->channelDetailInfo()->channelIndex();
        EXPECT_EQ(channel, 2) << "the page after channel 1's";
        EXPECT_EQ(model->startLiveCellList(), shown);
        EXPECT_EQ(model->livingCellList(), shown);
        EXPECT_TRUE(apptest::waitUntil([&] { return livetest::servedChannels(rec) == std::multiset<int>{channel}; },
                                       kEventWaitMs));

        model->stopCurrentPageCell();
        ASSERT_TRUE(workersEnd());
        EXPECT_TRUE(apptest::waitUntil([&] { return livetest::servedChannels(rec).empty(); }, kEventWaitMs));
    }
}

// A recorder that answers late: whatever pane is emptied, given another channel or restarted while
// its start waits for the answer, and whatever page change follows, once the workers settle the
// recorder serves exactly the channels the panes shown hold.
TEST_F(LiveSimTest, PanesChangedWhileTheirStartWaitsLeaveTheRecorderServingTheShownPanes)
{
    devtest::SimDevice &rec = recorder({"--late-answer", "1500"});
    const auto startOf = [](int c) { return "live start ch " + std::to_string(c) + " "; };
    // Waits until the recorder has seen one more start of channel c than before (its answer is late).
    const auto startReached = [&](int c) {
        const size_t before = rec.count(startOf(c));
        return [&rec, startOf, c, before] { return rec.waitCount(startOf(c), before + 1); };
    };
    struct Case {
        const char *name;
        int32_t split;
        int32_t lastChannel; // channels 1..lastChannel bound from pane 0
        bool settleFirst;    // the page plays before the change (else it comes while the
                             // first pane's start waits for the answer)
        std::function<void()> change;
        std::multiset<int> served;
    };
    const Case cases[] = {
        {"DustbinDropDuringTheStart", 4, 1, false, [&] { model->deleteVideoCellWithIndex(0); }, {}},
        {"EmptiedAndGivenAnotherChannelDuringTheStart",
         4,
         1,
         false,
         [&] {
             model->deleteVideoCellWithIndex(0);
             model->bindChannelInfo(channel(3), 0);
         },
         {3}},
        {"RestartThenAPageChange",
         1,
         2,
         true,
         [&] {
             model->restartLiveWithSuccess({});
             ASSERT_TRUE(model->jumpNextPage(1));
         },
         {2}},
        {"RestartDuringTheStartThenAPageChange",
         1,
         2,
         false,
         [&] {
             model->restartLiveWithSuccess({});
             ASSERT_TRUE(model->jumpNextPage(1));
         },
         {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.split);
        bindChannels(1, c.lastChannel);
        ASSERT_TRUE(model->selectLiveCellWithIndex(0));
        const auto reached = startReached(1);
        model->startCurrentPageCell();
        if (c.settleFirst) {
            ASSERT_TRUE(workersEnd());
            ASSERT_EQ(livetest::servedChannels(rec), std::multiset<int>{1});
        } else {
            ASSERT_TRUE(reached());
        }
        c.change();
        ASSERT_TRUE(workersEnd());
        std::multiset<int> shown;
        for (const auto &cell : model->getCurrentPageCellList()) {
            if (const auto ch = cell->channelInfo()) {
                shown.insert(ch->channelDetailInfo()->channelIndex());
            }
        }
        EXPECT_EQ(shown, c.served);
        EXPECT_TRUE(apptest::waitUntil([&] { return livetest::servedChannels(rec) == c.served; }, kEventWaitMs));
        EXPECT_EQ(model->openStreamHandles().size(), c.served.size());

        model->stopCurrentPageCell();
        ASSERT_TRUE(workersEnd());
        EXPECT_TRUE(apptest::waitUntil([&] { return livetest::servedChannels(rec).empty(); }, kEventWaitMs));
    }
}

// "yyyy-MM-dd-HH-mm-ss-SSS.jpg" and "yyyy-MM-dd HH-mm-ss-SSS.mp4" as local times.
QDateTime timeOfName(const QString &file, const QString &format)
{
    return QDateTime::fromString(file.left(23), format);
}

TEST_F(LiveSimTest, SnapshotsClipAndRestartOfTheSelectedPane)
{
    devtest::SimDevice &rec = recorder();
    const QString folder = TOBRFileUtil::documentsPath() + QStringLiteral("/Save");
    QDir(folder).removeRecursively();
    make(4);
    bindChannels(1, 1);
    ASSERT_TRUE(model->selectLiveCellWithIndex(0));
    const auto pane = model->getLiveCellList()[0];
    livetest::Redraw redraw({pane});
    std::vector<std::pair<QString, bool>> outcomes;
    model->setSnapshotObserver([&](const QString &path, bool written) { outcomes.emplace_back(path, written); });
    model->startCurrentPageCell();
    ASSERT_TRUE(apptest::waitUntil([&] { return redraw.drawn(0) > 0; }, kEventWaitMs));

    model->setCaptureNum(2);
    ASSERT_TRUE(apptest::waitUntil([&] { return outcomes.size() == 2; }, kEventWaitMs));
    EXPECT_EQ(model->captureNum(), 0);
    const QStringList jpegs = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    ASSERT_EQ(jpegs.size(), 2);
    const QRegularExpression jpegName(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d{3}\\.jpg$"));
    for (const QString &file : jpegs) {
        EXPECT_TRUE(jpegName.match(file).hasMatch()) << file.toStdString();
        EXPECT_EQ(QImage(folder + QStringLiteral("/") + file).size(), QSize(320, 240));
    }
    const QString jpegFormat = QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz");
    EXPECT_GE(timeOfName(jpegs[0], jpegFormat).msecsTo(timeOfName(jpegs[1], jpegFormat)), 500);
    EXPECT_TRUE(outcomes[0].second && outcomes[1].second);

    // A clip of at least two seconds of pictures.
    ASSERT_TRUE(model->startRecording());
    const uint64_t drawnAtStart = redraw.drawn(0);
    ASSERT_TRUE(apptest::waitUntil([&] { return redraw.drawn(0) >= drawnAtStart + 50; }, kEventWaitMs));
    EXPECT_TRUE(model->stopRecording());
    const QStringList clips = QDir(folder).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    ASSERT_EQ(clips.size(), 1);
    EXPECT_TRUE(timeOfName(clips[0], QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz")).isValid()) << clips[0].toStdString();
    const nlohmann::json probe = cliptest::Probe((folder + QStringLiteral("/") + clips[0]).toStdString());
    ASSERT_TRUE(probe.is_object());
    EXPECT_EQ(probe["streams"][0]["width"], 320);

    // Restart: a stop and a start at the recorder, the pane stays wanted and playing.
    bool restarted = false;
    model->restartLiveWithSuccess([&] { restarted = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return restarted; }, kEventWaitMs));
    EXPECT_TRUE(rec.seenExactly("live stop stream", 1));
    EXPECT_TRUE(rec.seenExactly("live start", 2));
    EXPECT_EQ(model->startLiveCellList().size(), 4u);
    EXPECT_EQ(model->livingCellList().size(), 4u);
    const uint64_t drawnBefore = redraw.drawn(0);
    EXPECT_TRUE(apptest::waitUntil([&] { return redraw.drawn(0) > drawnBefore + 5; }, kEventWaitMs));
}

TEST_F(LiveSimTest, TrafficMatchesTheBytesTheRecorderSent)
{
    const std::string sound = std::string(VOLDEX_TEST_TMPDIR) + "/live-model-tone.ulaw";
    {
        std::ofstream out(sound, std::ios::binary);
        const std::vector<char> bytes(8000, static_cast<char>(0x80));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    devtest::SimDevice &rec = recorder({"--once", "--audio", sound});
    make(4);
    bindChannels(1, 1);
    PLNetworkTrafficDao::takeTempByteSize();
    model->startCurrentPageCell();
    // The fixture sent once: the recorder reports what it sent.
    ASSERT_TRUE(rec.waitCount("fixture done stream", 1));
    const std::string line = rec.lines("fixture done stream").front();
    const int64_t sent = std::stoll(line.substr(line.rfind(' ') + 1));
    ASSERT_GT(sent, 0);
    EXPECT_TRUE(apptest::waitUntil([&] { return PLNetworkTrafficDao::tempByteSize() >= sent; }, kEventWaitMs));
    model->stopCurrentPageCell();
    ASSERT_TRUE(workersEnd());
    EXPECT_EQ(PLNetworkTrafficDao::tempByteSize(), sent);
}

TEST_F(LiveSimTest, UserDefinedStreamConfiguration)
{
    // Main 1920x1080 and second 704x576 at 25 fps use 204000 + 39600 macroblocks a second.
    struct Case {
        const char *cap;
        bool read;
        int64_t remain;
    } const cases[] = {
        {"300000", true, 56400},
        {"243600", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cap);
        recorder({"--third-stream", "640,360,30,512", "--stream-cap", c.cap, "--max-frame-rate", "20"});
        make(4);
        const auto ch = channel(1);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(model->getAllstreamInfoWithDevice(device, ch), c.read);
        EXPECT_TRUE(ch->isThirdStreamSupport());
        EXPECT_EQ(model->userDefinedWidth(), 640);
        EXPECT_EQ(model->userDefinedHeight(), 360);
        EXPECT_EQ(model->userDefinedBitRate(), 512);
        EXPECT_EQ(model->userDefinedFrameRate(), 25) << "capped at the input's frame rate";
        EXPECT_EQ(model->userDefinedMaxFrameRate(), 25);
        EXPECT_EQ(ch->remainStreamCap(), c.remain);
        if (!c.read) {
            continue;
        }
        struct Write {
            int64_t fps;
            bool echoed;
        } const writes[] = {{15, true}, {25, false}};
        for (const Write &w : writes) {
            model->setUserDefinedFrameRate(w.fps);
            model->setUserDefinedWidth(352);
            model->setUserDefinedHeight(288);
            device->setLastErrorCode(99); // left over from an earlier request
            int32_t code = -1;
            EXPECT_EQ(model->setAllstreamInfoWithDevice(device, ch, &code), w.echoed) << w.fps;
            EXPECT_EQ(code, 0) << w.fps << ": taken and read back, different or not, is no device error";
        }
    }
}

} // namespace
