// The live model without devices: pane order, binding and re-paging, favourites saved and rebuilt,
// refused input, the encode ability, and the stream callbacks fed by hand (pictures into panes,
// snapshots on a replaceable clock, sound only from the selected pane, bytes counted once).
#include "live/model/PLLiveModel.h"

#include "ManagerStoresTest.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/testing/AppTestSupport.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kEventWaitMs = 90000; // ends only a test whose event never comes

// Fixture for the model with real stores but no devices. SetUp makes the two favourites stores,
// and a test calls make() as often as it needs; each call replaces the model while the stores
// stay, so what one model saved can be rebuilt by the next.
class LiveModelTest : public devtest::ManagerStoresTest {
protected:
    void SetUp() override
    {
        ManagerStoresTest::SetUp();
        // The static runs the SDK's init once per process, at the first test of this fixture, and
        // keeps its result. A failed init therefore fails the later tests here as well, instead of
        // being tried again.
        static const bool sdkReady = PLSDK::init() == 0;
        ASSERT_TRUE(sdkReady);
        favorites = std::make_unique<PLFavoritesDao>(*db, account->storage());
        favoritesChannels = std::make_unique<PLFavoritesChannelDao>(*db);
    }
    // The order matters: the workers end first, then the model goes, then the thread pool drains,
    // and only then do the stores that the model was given go, followed by the base fixture with
    // the database they were built on.
    void TearDown() override
    {
        // The model is null when a test let go of it itself, as
        // CallbacksAfterTheModelWentDoNothing does, or when SetUp stopped early.
        if (model) {
            EXPECT_TRUE(apptest::waitUntil([&] { return !model->workersRunning(); }, kEventWaitMs));
        }
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
        favoritesChannels.reset();
        favorites.reset();
        ManagerStoresTest::TearDown();
    }
    // Puts the stores together afresh at each call. The model gets them through make(), and the
    // static favourites functions, which have no model, take them as an argument. It dereferences
    // both favourites stores, so SetUp must have made them.
    PLLiveModel::Services services() { return {*manager, channels, *favorites, *favoritesChannels}; }
    PLLiveModel &make(int32_t panesPerPage)
    {
        model = PLLiveModel::initWithScreenModel(panesPerPage, services());
        return *model;
    }
    // List indexes of the bound panes.
    std::vector<int32_t> boundAt() const
    {
        // Scans in list order, so the result is ascending. List order is not logical order: on a
        // 4-pane page the logical numbers 0, 1, 2, 3 sit at list indexes 0, 2, 1, 3, so binding
        // numbers 0 and 1 gives {0, 2} here.
        std::vector<int32_t> at;
        const auto list = model->getLiveCellList();
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i]->cellStatus() != PLLiveCellBean::kEmptyCell) {
                at.push_back(static_cast<int32_t>(i));
            }
        }
        return at;
    }
    // Binds channels of device "dev" at the logical numbers (one channel each, index = number + 1).
    void bindLogical(const std::vector<int32_t> &numbers)
    {
        // bindChannelInfo takes a logical number, not a list index. Using n + 1 as the channel
        // index makes each channel distinct, which matters because a channel already shown is not
        // bound a second time.
        for (int32_t n : numbers) {
            model->bindChannelInfo(channel(QStringLiteral("dev"), n + 1), n);
        }
    }

    // Makes a new object at each call, so two calls with the same device and index give equal
    // channels at different addresses. Tests use this to show that a repeat is recognised by its
    // contents and not by its pointer. A handle of 0 is for tests that feed no callbacks.
    static std::shared_ptr<PLChannelInfoBean> channel(const QString &deviceId, int32_t index, int32_t handle = 0)
    {
        auto c = std::make_shared<PLChannelInfoBean>();
        c->setDeviceId(deviceId);
        auto detail = std::make_shared<PLChannelDetailInfoBean>();
        detail->setChannelIndex(index);
        detail->setChannelName(QStringLiteral("Camera %1").arg(index));
        c->setChannelDetailInfo(detail);
        // The stream handle is kept in the preview bean, so there has to be one before the handle
        // can be set.
        if (!c->previewInfoBean()) {
            c->setPreviewInfoBean(std::make_shared<PLPreviewInfoBean>());
        }
        c->previewInfoBean()->setStreamHandle(handle);
        return c;
    }

    std::unique_ptr<PLFavoritesDao> favorites;
    std::unique_ptr<PLFavoritesChannelDao> favoritesChannels;
    std::shared_ptr<PLLiveModel> model;
};

// ---- pane order, binding, re-paging -----------------------------------------------------------

TEST_F(LiveModelTest, BindingFollowsThePaneOrder)
{
    // In the first row numbers 0 and 1 are taken, so the new channel gets number 2, which is list
    // index 1 on a 4-pane page. In the second all nine are taken, so a second page makes 18 panes
    // and the channel gets number 9. In the third, list index 4 of a 16-pane page is number 1, and
    // the search starts there.
    struct Case {
        const char *name;
        int32_t panes;
        std::vector<int32_t> bound; // logical numbers bound first
        int32_t at;                 // list index handed to bindLiveCellWithChannelInfo
        int32_t landsAt;            // list index of the new channel
        int32_t liveIndex;
        size_t length;
    } const cases[] = {
        {"third channel from number 0 of a 4-pane page", 4, {0, 1}, 0, 1, 2, 4},
        {"a full 9-pane list grows by a page", 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 9, 9, 18},
        {"from the number at a later index", 16, {}, 4, 4, 1, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.panes);
        bindLogical(c.bound);
        auto added = channel(QStringLiteral("other"), 7);
        model->bindLiveCellWithChannelInfo(added, c.at);
        const auto list = model->getLiveCellList();
        ASSERT_EQ(list.size(), c.length);
        EXPECT_EQ(list[static_cast<size_t>(c.landsAt)]->channelInfo(), added);
        EXPECT_EQ(list[static_cast<size_t>(c.landsAt)]->liveIndex(), c.liveIndex);
        // The same channel again binds nothing.
        model->bindLiveCellWithChannelInfo(channel(QStringLiteral("other"), 7), 0);
        // The second binding passed a new object with the same device and index. The count stays
        // at the channels bound first plus one, so the repeat took no pane even though others were
        // free or could be added.
        EXPECT_EQ(model->getStuffCellNum(), static_cast<int32_t>(c.bound.size()) + 1);
    }
}

TEST_F(LiveModelTest, AddingChannelsSkipsThoseAlreadyShown)
{
    make(4);
    bindLogical({0});
    // The first entry equals the channel bound at number 0 and is skipped. The other two take
    // numbers 1 and 2, which are list indexes 2 and 1, so three panes are bound.
    model->addLiveCellListWithChannelInfoList(
        {channel(QStringLiteral("dev"), 1), channel(QStringLiteral("x"), 1), channel(QStringLiteral("x"), 2)});
    EXPECT_EQ(boundAt(), (std::vector<int32_t>{0, 1, 2}));
    model->addLiveCellListWithChannelInfoList({});
    EXPECT_EQ(model->getStuffCellNum(), 3);
}

TEST_F(LiveModelTest, RepagingKeepsTheBoundPanesInLogicalOrder)
{
    // The new length is the number of pages needed times the page size, with one page at least:
    // five channels at 4 per page need two pages, so 8 panes, while an empty list still keeps 4.
    struct Case {
        const char *name;
        int32_t from;
        std::vector<int32_t> bound;
        int32_t to;
        size_t length;
        std::vector<int32_t> boundAt;
    } const cases[] = {
        {"16 to 4 with the first five bound", 16, {0, 1, 2, 3, 4}, 4, 8, {0, 1, 2, 3, 4}},
        {"an empty list keeps one page", 16, {}, 4, 4, {}},
        {"4 to 9", 4, {0, 1, 2, 3}, 9, 9, {0, 1, 2, 3}},
        {"a refused page size changes nothing", 4, {0, 1}, 7, 4, {0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.from);
        bindLogical(c.bound);
        const auto list = model->updateScreenWithNewModel(c.to);
        EXPECT_EQ(list.size(), c.length);
        EXPECT_EQ(model->getLiveCellList().size(), c.length);
        EXPECT_EQ(model->screenModel(), PLLiveModel::isValidScreenModel(c.to) ? c.to : c.from);
        // Bound list indexes, turned back into logical numbers of the new page size.
        std::vector<int32_t> logical;
        for (int32_t at : boundAt()) {
            // Going back to logical numbers lets one expectation serve page sizes whose list
            // orders differ. On a 4-pane page, list indexes 0, 1, 2 become 0, 2, 1, which is why
            // the result is sorted before it is compared.
            logical.push_back(PLPublicUtil::sortLiveIndex(at, model->screenModel()));
        }
        std::sort(logical.begin(), logical.end());
        std::vector<int32_t> expected = c.boundAt;
        // After a refused size the page is as it was, so the panes have to be at the numbers they
        // were bound at.
        if (!PLLiveModel::isValidScreenModel(c.to)) {
            expected = c.bound;
        }
        EXPECT_EQ(logical, expected);
        // The next case replaces the model, so workers set going by the re-paging are left to
        // finish first.
        EXPECT_TRUE(apptest::waitUntil([&] { return !model->workersRunning(); }, kEventWaitMs));
    }
}

TEST_F(LiveModelTest, RefusedAndOutOfRangeRequestsChangeNothing)
{
    // 7 is not a valid page size, and a model asked for one starts with 4 panes.
    EXPECT_EQ(make(7).screenModel(), 4);
    EXPECT_EQ(model->getLiveCellList().size(), 4u);
    // One below the range, the first index past the four panes, and one far beyond. Index 3, the
    // last valid one, is accepted below.
    for (int64_t index : {int64_t{-1}, int64_t{4}, int64_t{1000}}) {
        EXPECT_FALSE(model->selectLiveCellWithIndex(index)) << index;
    }
    EXPECT_TRUE(model->selectLiveCellWithIndex(3));
    EXPECT_EQ(model->getSelectIndex(), 3);
    EXPECT_FALSE(model->jumpNextPage(0)) << "the current page";

    // Two pages; deleting on the page not shown does nothing.
    bindLogical({0, 1, 2, 3});
    // Number 0 is taken and the page is full, so the fifth channel opens a second page instead of
    // replacing a pane. The page shown remains the first.
    model->bindChannelInfo(channel(QStringLiteral("dev"), 9), 0);
    ASSERT_EQ(model->getPageCount(), 2);
    model->deleteVideoCellWithIndex(4);
    model->deleteVideoCellWithIndex(-1);
    EXPECT_EQ(model->getStuffCellNum(), 5);
    // Index 0 is on the page shown, so this delete counts. The pane itself stays in the list
    // without a channel.
    model->deleteVideoCellWithIndex(0);
    EXPECT_EQ(model->getStuffCellNum(), 4);
    EXPECT_EQ(model->getLiveCellList()[0]->channelInfo(), nullptr);
}

TEST_F(LiveModelTest, EncodeAbilityCountsMacroblocksPerSecond)
{
    // Width and height are each rounded up to whole blocks of 16: 1080 lines make 68 rows, not
    // 67.5, and 17 x 1 makes 2 blocks. A zero in the size or the rate gives zero.
    struct Case {
        int64_t w, h, fps, expected;
    } const cases[] = {
        {1920, 1080, 25, 120 * 68 * 25}, {704, 576, 25, 44 * 36 * 25}, {17, 1, 1, 2}, {0, 0, 25, 0}, {16, 16, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLLiveModel::calculatorEncodeAbilityWithWidth(c.w, c.h, c.fps), c.expected) << c.w << "x" << c.h;
    }
}

TEST(LivePaneTrouble, ThePaneSaysWhatWentWithItsStream)
{
    using Trouble = PLLiveModel::PaneTrouble;
    // The limit is exclusive: n ticks still show nothing and n + 1 ticks show the trouble. The
    // rows on both sides of it pin this for a failed start and for a stream that stopped.
    constexpr int32_t n = PLLiveModel::kPaneErrorTicks;
    struct Case {
        const char *name;
        // Both count ticks, since the last start and since the last picture. When quiet is not
        // below sinceStart, no picture has come since this start, so 5000 and 5000 is not a lost
        // stream; only pictures that came and then stopped make one.
        int32_t sinceStart, quiet;
        // wasLost carries the earlier state into the decision. It keeps StreamLost through a
        // restart and puts it before StartFailed, until quiet is back at 0.
        bool startFailed, wasLost;
        Trouble expected;
    } const cases[] = {
        {"playing", 1000, 1, false, false, Trouble::None},
        {"starting, no picture yet", n, n + 500, false, false, Trouble::None},
        {"start failed, not yet shown", n, n + 500, true, false, Trouble::None},
        {"start failed", n + 1, n + 500, true, false, Trouble::StartFailed},
        {"started, never a picture", 5000, 5000, false, false, Trouble::None},
        {"pictures stopped, not yet shown", 1000, n, false, false, Trouble::None},
        {"pictures stopped", 1000, n + 1, false, false, Trouble::StreamLost},
        {"pictures stopped, then the device's login failed", 1000, n + 1, true, false, Trouble::StreamLost},
        {"a pane never lost, restarted", 10, n + 500, false, false, Trouble::None},
        {"a pane never lost, its restart failed", n + 1, n + 500, true, false, Trouble::StartFailed},
        // A lost pane stays lost through its restarts until a picture comes.
        {"lost, restarting", 10, n + 500, false, true, Trouble::StreamLost},
        {"lost, its restart failed as the device is away", n + 1, n + 500, true, true, Trouble::StreamLost},
        {"lost, its restart refused by the device", n + 500, n + 1000, true, true, Trouble::StreamLost},
        {"lost, then a picture", 20, 0, false, true, Trouble::None},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLLiveModel::paneTrouble(c.sinceStart, c.quiet, c.startFailed, c.wasLost), c.expected) << c.name;
    }
}

// ---- favourites ----------------------------------------------------------------------------------

TEST_F(LiveModelTest, SavedPanesRebuildAtTheirPositions)
{
    make(4);
    bindLogical({0, 1}); // list indexes 0 and 2
    ASSERT_EQ(boundAt(), (std::vector<int32_t>{0, 2}));
    // The apostrophe checks that a quote in a name survives both the saving and the later search
    // for the same name.
    ASSERT_TRUE(model->favoritesWithName(QStringLiteral("Bob's yard")));
    const auto group = model->currentFavorites();
    ASSERT_TRUE(group.has_value());
    std::vector<int32_t> stored;
    for (const auto &row : favoritesChannels->queryFavoritesChannelByFavoritesId(group->rowid)) {
        stored.push_back(row.cellIndex);
    }
    // The rows hold logical numbers, 0 and 1, and not the list indexes 0 and 2. A logical number
    // keeps its meaning when the page size, and with it the list order, is different.
    EXPECT_EQ(stored, (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(model->favoritesWithName(QStringLiteral("Bob's yard"))) << "the name exists";

    // A new model with another page size and no panes, so the 4 panes per page and both positions
    // checked below can only come from the stored group.
    make(9);
    model->resetLiveCellWithFavorites(group);
    EXPECT_EQ(model->screenModel(), 4);
    EXPECT_EQ(boundAt(), (std::vector<int32_t>{0, 2}));
    EXPECT_TRUE(model->cancelCurrentFavorites());
}

TEST_F(LiveModelTest, GroupsRebuildIntoWholePages)
{
    struct Row {
        int32_t cellIndex;
        int32_t streamType;
    };
    // A live group brings its own page size and places its rows by cellIndex: number 10 of a
    // 9-pane group is the second on page two, list index 9 + 3 = 12, so 18 panes are needed. A
    // plain list ignores cellIndex, fills pages of four in row order and leaves the model's page
    // size alone, so five rows give 8 panes even at 16.
    struct Case {
        const char *name;
        int32_t liveScreenNumber; // 0: a plain channel list
        int32_t modelPanes;
        std::vector<Row> rows;
        size_t length;
        int32_t screenModel;
        std::vector<int32_t> placedAt; // list index of each row, in row order
        // Stored types 1, 2 and 3 are kept, while 0 and 7 come back as 3.
        std::vector<int32_t> types;    // each row's stream type after the rebuild
    } const cases[] = {
        {"9-pane group up to number 10", 9, 4, {{0, 1}, {10, 2}}, 18, 9, {0, 12}, {1, 2}},
        {"plain group of five",
         0,
         16,
         {{0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 3}},
         8,
         16,
         {0, 2, 1, 3, 4},
         {3, 3, 3, 3, 3}},
        {"stream types 0 and 7", 4, 4, {{0, 0}, {1, 7}}, 4, 4, {0, 2}, {3, 3}},
        {"plain group without rows", 0, 4, {}, 0, 4, {}, {}},
        {"live group without rows", 9, 4, {}, 9, 9, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLFavoritesBean group;
        group.favoritesName = QString::fromUtf8(c.name);
        group.liveScreenNumber = c.liveScreenNumber;
        ASSERT_TRUE(favorites->insertFavorites(group));
        std::vector<PLFavoritesChannelBean> rows;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            PLFavoritesChannelBean row;
            row.deviceId = QStringLiteral("gone-device");
            // The number follows the row's position, so the check after the rebuild can tell which
            // row landed in which pane.
            row.channelIndex = static_cast<int32_t>(i) + 1;
            row.cellIndex = c.rows[i].cellIndex;
            row.liveStreamType = c.rows[i].streamType;
            rows.push_back(row);
        }
        ASSERT_TRUE(favoritesChannels->insertFavoritesChannelList(rows, group));

        make(c.modelPanes);
        model->resetLiveCellWithFavorites(group);
        const auto list = model->getLiveCellList();
        ASSERT_EQ(list.size(), c.length);
        EXPECT_EQ(model->screenModel(), c.screenModel);
        for (size_t i = 0; i < c.placedAt.size(); ++i) {
            const auto &cell = list[static_cast<size_t>(c.placedAt[i])];
            ASSERT_NE(cell->channelInfo(), nullptr) << i;
            EXPECT_EQ(cell->channelInfo()->channelDetailInfo()->channelIndex(), static_cast<int32_t>(i) + 1);
            EXPECT_EQ(cell->channelInfo()->previewInfoBean()->liveStreamType(), c.types[i]);
        }
        // No pane beyond the expected ones may be bound; the loop above looks only at those.
        EXPECT_EQ(boundAt().size(), c.placedAt.size());
    }
}

TEST_F(LiveModelTest, GroupOfAnUnknownDeviceStartsWithTheOfflineCode)
{
    PLFavoritesBean group;
    group.favoritesName = QStringLiteral("old");
    group.liveScreenNumber = 4;
    ASSERT_TRUE(favorites->insertFavorites(group));
    PLFavoritesChannelBean row;
    row.deviceId = QStringLiteral("no-such-device");
    row.channelIndex = 2;
    std::vector<PLFavoritesChannelBean> rows{row};
    ASSERT_TRUE(favoritesChannels->insertFavoritesChannelList(rows, group));

    make(4).resetLiveCellWithFavorites(group);
    // The pane is held from before the start, so its error code can be read whatever the start
    // does to the model's lists.
    const auto pane = model->getLiveCellList()[0];
    ASSERT_NE(pane->channelInfo(), nullptr);
    model->startCurrentPageCell();
    ASSERT_TRUE(apptest::waitUntil([&] { return !model->workersRunning(); }, kEventWaitMs));
    EXPECT_EQ(pane->channelInfo()->previewInfoBean()->lastErrorCode(), 103);
    // Of the four panes, the one whose start failed is gone and the three empty ones remain.
    EXPECT_TRUE(model->startLiveCellList().size() == 3u) << "the failed pane left the desired list";
}

TEST_F(LiveModelTest, GroupWithARefusedPageSizeLeavesThePanes)
{
    PLFavoritesBean group;
    group.favoritesName = QStringLiteral("odd");
    // 6 is not a valid page size. The refusal has to come before the old panes are cleared, so the
    // 9-pane page and its one channel must still be there afterwards.
    group.liveScreenNumber = 6;
    ASSERT_TRUE(favorites->insertFavorites(group));
    PLFavoritesChannelBean row;
    row.deviceId = QStringLiteral("d");
    std::vector<PLFavoritesChannelBean> rows{row};
    ASSERT_TRUE(favoritesChannels->insertFavoritesChannelList(rows, group));
    make(9);
    bindLogical({0});
    model->resetLiveCellWithFavorites(group);
    EXPECT_EQ(model->screenModel(), 9);
    EXPECT_EQ(model->getLiveCellList().size(), 9u);
    EXPECT_EQ(boundAt(), std::vector<int32_t>{0});
}

TEST_F(LiveModelTest, TemporaryAndAutomaticGroupsFollowThePanes)
{
    make(4);
    model->favoritesCurrentCellList();
    EXPECT_FALSE(favorites->queryTempFavorites().has_value()) << "no pane bound: no temporary group";
    EXPECT_EQ(model->reloadHistoryCellList(), -1);
    model->favoritesCurrentCellList2AutoFavorites();
    // Unlike the temporary group, the automatic one is saved even when no pane is bound.
    EXPECT_TRUE(favorites->queryAutoFavorites().has_value());

    bindLogical({0, 1, 2});
    model->favoritesCurrentCellList();
    model->favoritesCurrentCellList(); // replaced, not added to
    EXPECT_EQ(model->tempFavoritesChannelNum(), 3);
    model->favoritesCurrentCellList2AutoFavorites();
    // This changes the saved rows of the device and not the panes on screen, so the new type is
    // seen only after the rebuild below.
    PLLiveModel::updateHistoryCellListLiveStreamType2AutoFavorites(1, QStringLiteral("dev"), services());
    make(16);
    // The value returned is 4, the page size in use when the group was saved, and not its three
    // channels or the new model's 16 panes. Without a saved group it is -1.
    EXPECT_EQ(model->reloadHistoryCellList4AutoFavorites(), 4);
    EXPECT_EQ(model->getStuffCellNum(), 3);
    EXPECT_EQ(model->getLiveCellList()[0]->channelInfo()->previewInfoBean()->liveStreamType(), 1);
    PLLiveModel::clearTempFavorites(services());
    PLLiveModel::clearAutoFavorites(services());
    EXPECT_EQ(model->tempFavoritesChannelNum(), 0);
    EXPECT_EQ(model->reloadHistoryCellList4AutoFavorites(), -1);
}

// ---- callbacks fed by hand -------------------------------------------------------------------------

// A picture of w x h in planes with the given line sizes (Y, U, V), each plane filled with its own
// value.
struct Picture {
    std::vector<uint8_t> y, u, v;
    tagVOLDEXPictureData data{};
    // The chroma planes get h / 2 + 1 lines, one more than an even height needs: a height of 4
    // gives 3 lines. That leaves room for an odd height, whose half is rounded up.
    Picture(uint32_t w, uint32_t h, uint32_t ly, uint32_t lc, uint8_t value = 0x50)
        : y(static_cast<size_t>(ly) * h, value), u(static_cast<size_t>(lc) * (h / 2 + 1), 0x60),
          v(static_cast<size_t>(lc) * (h / 2 + 1), 0x70)
    {
        data.pucData[0] = y.data();
        data.pucData[1] = u.data();
        data.pucData[2] = v.data();
        data.ulLineSize[0] = ly;
        data.ulLineSize[1] = lc;
        data.ulLineSize[2] = lc;
        data.ulPicWidth = w;
        data.ulPicHeight = h;
    }
};

// Four bound panes on one page, each with its own stream handle, and pane 0 selected. Tests call
// the model's static callbacks directly, in place of the SDK.
class LiveCallbackTest : public LiveModelTest {
protected:
    void SetUp() override
    {
        LiveModelTest::SetUp();
        make(4);
        // List index i shows the channel of handle kHandles[i].
        for (int32_t i = 0; i < 4; ++i) {
            // bindChannelInfo wants a logical number, so the list index is converted first: list
            // index 1 is number 2 on a 4-pane page. Without this, handles 2002 and 2003 would
            // change places.
            model->bindChannelInfo(channel(QStringLiteral("dev"), i + 1, kHandles[i]),
                                   PLPublicUtil::sortLiveIndex(i, 4));
        }
        ASSERT_TRUE(model->selectLiveCellWithIndex(0));
        cells = model->getLiveCellList();
    }
    // The callback is static and gets just the handle, so finding the model and the pane is part
    // of what is tested.
    int32_t video(int32_t handle, Picture &picture)
    {
        return PLLiveModel::liveVideoCallBack(handle, &picture.data, 0, 0);
    }

    static constexpr int32_t kHandles[4] = {2001, 2002, 2003, 2004};
    PLLiveModel::CellList cells;
};

TEST_F(LiveCallbackTest, PicturesReachTheirPaneOrAreRefusedAndCounted)
{
    // The rows sit on the limits: 4096 x 3072 is still taken and a width of 4100 is not, and lines
    // of 32 bytes cannot hold 64 pixels. Longer lines are fine, as the padding is left out of the
    // copy.
    struct Case {
        const char *name;
        uint32_t w, h, ly, lc;
        bool dropPlane;
        bool copied;
    } const cases[] = {
        {"padded lines", 8, 4, 16, 8, false, true},
        {"the player's largest picture", 4096, 3072, 4096, 2048, false, true},
        {"wider than the player's cap", 4100, 16, 4100, 2050, false, false},
        {"a line shorter than the width", 64, 8, 32, 32, false, false},
        {"a missing plane", 8, 4, 8, 4, true, false},
    };
    const auto &pane = cells[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag stays set from an earlier picture, so without this a refused picture would seem
        // to have been copied.
        pane->setHasVideoData(false);
        Picture picture(c.w, c.h, c.ly, c.lc);
        if (c.dropPlane) {
            picture.data.pucData[2] = nullptr;
        }
        const uint64_t refused = model->refusedPictures();
        video(kHandles[0], picture);
        EXPECT_EQ(pane->hasVideoData(), c.copied);
        EXPECT_EQ(model->refusedPictures(), refused + (c.copied ? 0 : 1));
        if (c.copied) {
            EXPECT_EQ(pane->picWith(), static_cast<int32_t>(c.w));
            EXPECT_TRUE(
                pane->tryReadPicture([&](const uint8_t *y, const uint8_t *u, const uint8_t *, int32_t w, int32_t) {
                    // The last pixel of the first line. It shows that the whole width was copied.
                    EXPECT_EQ(y[static_cast<size_t>(w) - 1], 0x50);
                    EXPECT_EQ(u[0], 0x60);
                }));
        }
    }
    // A handle of no pane on the page feeds nothing.
    Picture other(8, 4, 8, 4);
    // The last case was refused with pane 0's flag cleared, so all four panes start without a
    // picture and one set now would come from this call.
    video(9999, other);
    for (const auto &cell : cells) {
        EXPECT_FALSE(cell->hasVideoData());
    }
}

TEST_F(LiveCallbackTest, BusyPaneDropsThePictureWithoutWaiting)
{
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    // Stands in for a redraw: it takes the pane's lock, reports that through held, and keeps the
    // lock until release. Waiting on cv lets go of m but not of the pane.
    std::thread redraw([&] {
        std::lock_guard<PLPaneLock> guard(cells[1]->lock());
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    Picture picture(8, 4, 8, 4);
    // release is set only after this call returns, so a callback that waited for the pane would
    // hang the test here. Instead the picture is dropped.
    video(kHandles[1], picture);
    EXPECT_FALSE(cells[1]->hasVideoData());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // The pane's lock is free for certain only once the thread has ended, so the join has to come
    // before the second try with the same picture.
    redraw.join();
    video(kHandles[1], picture);
    EXPECT_TRUE(cells[1]->hasVideoData());
}

TEST_F(LiveCallbackTest, SnapshotsOfTheSelectedPaneAreSpacedByHalfASecond)
{
    const QString folder = TOBRFileUtil::documentsPath() + QStringLiteral("/Save");
    // Files left by an earlier run would break the exact count of two below.
    QDir(folder).removeRecursively();
    qint64 now = 1700000000000;
    model->setClock([&now] { return now; });
    std::vector<std::pair<QString, bool>> outcomes;
    model->setSnapshotObserver([&](const QString &path, bool written) { outcomes.emplace_back(path, written); });
    model->setCaptureNum(2);

    // The half second runs from the last snapshot taken, not from the last picture: the one
    // refused at 300 does not push back the one at 500, and exactly 500 ms is enough. At 2000 the
    // time is right but the count is used up, and it stays at 0.
    struct Step {
        qint64 at;
        int32_t handle;
        int32_t captureNumAfter;
    } const steps[] = {
        {0, kHandles[1], 2},    // not the selected pane
        {0, kHandles[0], 1},    // first snapshot
        {300, kHandles[0], 1},  // too soon
        {500, kHandles[0], 0},  // second
        {2000, kHandles[0], 0}, // none left
    };
    const qint64 start = now;
    for (const Step &s : steps) {
        now = start + s.at;
        Picture picture(64, 48, 64, 32);
        video(s.handle, picture);
        EXPECT_EQ(model->captureNum(), s.captureNumAfter) << s.at;
    }
    ASSERT_TRUE(apptest::waitUntil([&] { return outcomes.size() == 2; }, kEventWaitMs));
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    const QRegularExpression name(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d{3}\\.jpg$"));
    for (const QString &file : files) {
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
        const QImage image(folder + QStringLiteral("/") + file);
        EXPECT_EQ(image.size(), QSize(64, 48));
    }
    EXPECT_TRUE(outcomes[0].second);
    // The names start with the year and end in milliseconds, so sorting by name sorts by time and
    // the first outcome belongs to the first file.
    EXPECT_EQ(outcomes[0].first, folder + QStringLiteral("/") + files[0]);
}

TEST_F(LiveCallbackTest, SoundOnlyFromTheSelectedPaneAndBytesCountedOnce)
{
    std::vector<uint8_t> pcm(320, 1);
    auto sound = [&](int32_t handle, uint32_t format) {
        tagVOLDEXAudioData data{pcm.data(), static_cast<uint32_t>(pcm.size()), format};
        PLLiveModel::liveAudioCallBack(handle, &data, 0, 0);
    };
    // Whether the player queues a block or drops it depends on the state of its output. The sum
    // rises by one either way, so the test needs no sound device.
    auto handed = [&] {
        const auto stats = model->player().stats();
        return stats.blocksQueued + stats.blocksDropped;
    };
    for (const auto &cell : cells) {
        // Sound is switched on in each of the four panes, so when another pane's block is refused,
        // the selection is the reason and not that pane's own switch.
        cell->setIsPlayAudio(true);
    }
    // Taking the count also resets it, so this discards bytes counted earlier and the checks below
    // start from zero.
    PLNetworkTrafficDao::takeTempByteSize();
    struct Case {
        const char *name;
        bool soundOn;
        int32_t handle;
        uint32_t format;
        uint64_t handedToPlayer;
    } const cases[] = {
        {"selected pane, PCM", true, kHandles[0], 0, 1},
        {"another pane", true, kHandles[1], 0, 0},
        {"undecoded sound", true, kHandles[0], 3, 0},
        {"sound off", false, kHandles[0], 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.soundOn ? model->startAudio() : model->stopAudio();
        const uint64_t before = handed();
        sound(c.handle, c.format);
        EXPECT_EQ(handed() - before, c.handedToPlayer);
    }
    EXPECT_EQ(PLNetworkTrafficDao::takeTempByteSize(), 0) << "decoded sound is not counted";
    std::vector<uint8_t> packet(1400);
    // The raw stream is counted for both panes, selected or not: 1400 + 600 = 2000 bytes.
    PLLiveModel::liveRealDataCallBack(kHandles[1], packet.data(), 1400, 0, 0, 0);
    PLLiveModel::liveRealDataCallBack(kHandles[0], packet.data(), 600, 0, 0, 0);
    EXPECT_EQ(PLNetworkTrafficDao::takeTempByteSize(), 2000);
}

TEST_F(LiveCallbackTest, CallbacksAfterTheModelWentDoNothing)
{
    std::weak_ptr<PLLiveModel> weak = model;
    // The pane is held on its own so that it outlives the model and can still be checked for a
    // picture.
    const auto pane = cells[0];
    cells.clear();
    model.reset();
    // Proves that no other owner keeps the model alive; otherwise the callbacks below would still
    // find it and the test would show nothing.
    ASSERT_TRUE(weak.expired());
    Picture picture(8, 4, 8, 4);
    PLNetworkTrafficDao::takeTempByteSize();
    EXPECT_EQ(video(kHandles[0], picture), 0);
    uint8_t byte = 0;
    PLLiveModel::liveRealDataCallBack(kHandles[0], &byte, 1, 0, 0, 0);
    EXPECT_FALSE(pane->hasVideoData());
    EXPECT_EQ(PLNetworkTrafficDao::takeTempByteSize(), 0);
}

} // namespace
