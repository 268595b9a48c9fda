// A live pane's picture planes: growth to the pictures the player delivers, refusal of larger ones,
// packed copies of padded lines, the try-only writer and reader, and releasing under a reader;
// whether it receives pictures now (its figures describe what arrives); the pane's views found by
// tag, and its name for a screen reader.

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "live/model/PLLiveCellBean.h"
#include "live/screens/PLLiveCollectionViewCell.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// An I420 picture with padded lines and a byte pattern that differs per plane, row and column.
struct TestPicture {
    // The struct owns the bytes and data points into them, so data is usable only while the struct
    // lives; a copy's data would still point at the original's planes. Chroma sides round up: 641
    // x 361 gives 321 x 181.
    TestPicture(uint32_t width, uint32_t height, uint32_t padding = 32)
    {
        const uint32_t cw = (width + 1) / 2;
        const uint32_t ch = (height + 1) / 2;
        const uint32_t lines[3] = {width + padding, cw + padding, cw + padding};
        const uint32_t rows[3] = {height, ch, ch};
        for (int p = 0; p < 3; ++p) {
            planes[p].resize(static_cast<size_t>(lines[p]) * rows[p]);
            // Padding bytes carry the pattern too, so a copy that takes rows at the wrong offset
            // is caught. With width 640 and padding 32, row 1 of luma starts at byte 672 with
            // (4704 + 1) & 0xff = 97, while byte 640, the first padding byte, holds 128.
            for (size_t i = 0; i < planes[p].size(); ++i) {
                planes[p][i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(p) * 85 + i / lines[p]) & 0xff);
            }
            data.pucData[p] = planes[p].data();
            data.ulLineSize[p] = lines[p];
        }
        data.ulPicWidth = width;
        data.ulPicHeight = height;
    }

    // The picture's bytes of plane p, packed (rows without padding).
    std::vector<uint8_t> packed(int p) const
    {
        const uint32_t w = p == 0 ? data.ulPicWidth : (data.ulPicWidth + 1) / 2;
        const uint32_t h = p == 0 ? data.ulPicHeight : (data.ulPicHeight + 1) / 2;
        std::vector<uint8_t> out;
        for (uint32_t r = 0; r < h; ++r) {
            const uint8_t *line = planes[p].data() + static_cast<size_t>(r) * data.ulLineSize[p];
            out.insert(out.end(), line, line + w);
        }
        return out;
    }

    std::vector<uint8_t> planes[3];
    tagVOLDEXPictureData data{};
};

TEST(LiveCell, NewPaneIsEmptyAndHasNoPlanesUntilOneIsAsked)
{
    PLLiveCellBean pane;
    EXPECT_EQ(pane.liveIndex(), -1);
    EXPECT_EQ(pane.cellStatus(), 0u);
    EXPECT_EQ(pane.frameRate(), 25);
    EXPECT_FALSE(pane.channelInfo());
    EXPECT_FALSE(pane.hasVideoData());
    EXPECT_EQ(pane.description(), QStringLiteral("-1"));
    std::lock_guard<PLPaneLock> guard(pane.lock());
    // The capacity is read before a plane is asked for: pucDataY() allocates the first planes when
    // there are none, so the other order would hide that a new pane holds nothing.
    EXPECT_EQ(pane.lumaCapacity(), 0u);
    ASSERT_NE(pane.pucDataY(), nullptr);
    ASSERT_NE(pane.pucDataV(), nullptr);
    EXPECT_EQ(pane.lumaCapacity(), PLLiveCellBean::kInitialLumaBytes);
    EXPECT_EQ(pane.chromaCapacity(), PLLiveCellBean::kInitialChromaBytes);
}

TEST(LiveCell, PicturesUpToThePlayersLargestAreCopiedWholeLargerOnesRefused)
{
    using Result = PLLiveCellBean::CopyResult;
    // The limits hold per side, not for the byte count: 4097 x 16 is just 65552 bytes and is still
    // refused. 2560 x 1600 = 4096000 bytes fits the first planes, while 2592 x 1944 = 5038848
    // grows them to exactly the picture's size. A refused picture on a new pane allocates nothing,
    // hence capacity 0.
    const struct {
        const char *name;
        uint32_t width, height;
        Result result;
        size_t lumaCapacity; // after the copy
    } cases[] = {
        {"Vga", 640, 480, Result::Copied, PLLiveCellBean::kInitialLumaBytes},
        {"FourMegapixelFitsTheFirstPlanes", 2560, 1600, Result::Copied, PLLiveCellBean::kInitialLumaBytes},
        {"FiveMegapixelGrows", 2592, 1944, Result::Copied, 2592u * 1944u},
        {"UltraHdGrows", 3840, 2160, Result::Copied, 3840u * 2160u},
        {"LargestThePlayerDelivers", 4096, 3072, Result::Copied, 4096u * 3072u},
        {"OddSides", 641, 361, Result::Copied, PLLiveCellBean::kInitialLumaBytes},
        {"TooLarge", 4100, 3100, Result::Refused, 0},
        {"TooWide", 4097, 16, Result::Refused, 0},
        {"TooHigh", 16, 3073, Result::Refused, 0},
        {"Empty", 0, 480, Result::Refused, 0},
    };
    // Each size with padded lines and with lines already packed (no padding).
    for (const auto &c : cases) {
        for (const uint32_t padding : {32u, 0u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", padding " << padding);
            PLLiveCellBean pane;
            const TestPicture picture(c.width, c.height, padding);
            ASSERT_EQ(pane.tryCopyPicture(picture.data), c.result);
            std::lock_guard<PLPaneLock> guard(pane.lock());
            EXPECT_EQ(pane.lumaCapacity(), c.lumaCapacity);
            if (c.result != Result::Copied) {
                EXPECT_FALSE(pane.hasVideoData());
                // The planes are not looked at here: asking for one would allocate it.
                continue;
            }
            EXPECT_TRUE(pane.hasVideoData());
            EXPECT_EQ(pane.picWith(), static_cast<int32_t>(c.width));
            EXPECT_EQ(pane.picHeight(), static_cast<int32_t>(c.height));
            const uint8_t *planes[3] = {pane.pucDataY(), pane.pucDataU(), pane.pucDataV()};
            for (int p = 0; p < 3; ++p) {
                const std::vector<uint8_t> expected = picture.packed(p);
                // The expected bytes are compared from the plane's start without a line size, so
                // rows must lie packed there; what the capacity holds beyond the picture is not
                // compared.
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), planes[p])) << "plane " << p;
            }
        }
    }
}

TEST(LiveCell, LargerPictureAfterASmallerOneGrowsThePlanesInPlace)
{
    PLLiveCellBean pane;
    ASSERT_EQ(pane.tryCopyPicture(TestPicture(1280, 720).data), PLLiveCellBean::CopyResult::Copied);
    const TestPicture uhd(3840, 2160);
    ASSERT_EQ(pane.tryCopyPicture(uhd.data), PLLiveCellBean::CopyResult::Copied);
    // The refused picture comes last, so the size and bytes checked below show that a refusal
    // touches neither the planes nor the size of the picture before it.
    ASSERT_EQ(pane.tryCopyPicture(TestPicture(4100, 3100).data), PLLiveCellBean::CopyResult::Refused);
    std::lock_guard<PLPaneLock> guard(pane.lock());
    EXPECT_EQ(pane.picWith(), 3840) << "the refused picture left the last one";
    const std::vector<uint8_t> y = uhd.packed(0);
    EXPECT_TRUE(std::equal(y.begin(), y.end(), pane.pucDataY()));
}

// A reader takes the planes by trading its own set for them: it holds the picture, and the pane copies
// the next picture into the reader's old set (grown when short), allocating nothing once two sets
// go round.
TEST(LiveCell, PlanesTradedToAReaderAreRefilledInTheReadersOldSet)
{
    PLLiveCellBean pane;
    const TestPicture first(720, 576);
    ASSERT_EQ(pane.tryCopyPicture(first.data), PLLiveCellBean::CopyResult::Copied);
    YuvPlanes reader;
    {
        std::lock_guard<PLPaneLock> guard(pane.lock());
        // The trade happens under the lock, but the reader then owns the set and can read it
        // unlocked, while the pane copies into another one.
        std::swap(pane.planes(), reader);
        EXPECT_EQ(pane.lumaCapacity(), 0u) << "the reader had no set yet";
    }
    const std::vector<uint8_t> firstY = first.packed(0);
    EXPECT_TRUE(std::equal(firstY.begin(), firstY.end(), reader.y.get())) << "the reader holds the picture";

    const TestPicture second(720, 576, 8);
    ASSERT_EQ(pane.tryCopyPicture(second.data), PLLiveCellBean::CopyResult::Copied);
    YuvPlanes shortSet;
    // 16 and 4 bytes are far too few for the next picture, whose luma alone needs 1280 x 720 =
    // 921600, so the pane has to grow this set.
    shortSet.reserve(16, 4);
    const uint8_t *secondSet = nullptr;
    {
        std::lock_guard<PLPaneLock> guard(pane.lock());
        EXPECT_EQ(pane.lumaCapacity(), PLLiveCellBean::kInitialLumaBytes) << "a set of the first size";
        // The address is noted while the pane owns the set. The swap hands the set itself over, so
        // the address stays good for the comparison at the end.
        secondSet = pane.planes().y.get();
        std::swap(pane.planes(), shortSet);
    }
    const TestPicture third(1280, 720);
    ASSERT_EQ(pane.tryCopyPicture(third.data), PLLiveCellBean::CopyResult::Copied);
    {
        std::lock_guard<PLPaneLock> guard(pane.lock());
        EXPECT_EQ(pane.lumaCapacity(), PLLiveCellBean::kInitialLumaBytes) << "the short set grew";
        for (int p = 0; p < 3; ++p) {
            const std::vector<uint8_t> expected = third.packed(p);
            const uint8_t *plane = p == 0 ? pane.pucDataY() : p == 1 ? pane.pucDataU() : pane.pucDataV();
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), plane)) << "plane " << p;
        }
        std::swap(pane.planes(), shortSet); // the reader now holds the third picture, the pane the second's set
    }
    // 1280 x 720 fits a set of the first size, so this copy has no reason to allocate; a picture
    // too large for it would grow the set and could change its address.
    ASSERT_EQ(pane.tryCopyPicture(TestPicture(1280, 720, 4).data), PLLiveCellBean::CopyResult::Copied);
    std::lock_guard<PLPaneLock> guard(pane.lock());
    EXPECT_EQ(pane.pucDataY(), secondSet) << "the traded set is reused, not allocated anew";
}

TEST(LiveCell, PicturesThatDoNotDescribeTheirLinesAreRefused)
{
    // Each case breaks one field of an otherwise valid 320 x 240 description, such as a luma line
    // of 319 bytes for 320 pixels, or a chroma line of 159 for 160. Copying such rows would run
    // into the next row and, at the last, past the plane described.
    const struct {
        const char *name;
        void (*damage)(tagVOLDEXPictureData &);
    } cases[] = {
        {"NoLumaPlane", [](tagVOLDEXPictureData &d) { d.pucData[0] = nullptr; }},
        {"NoChromaPlane", [](tagVOLDEXPictureData &d) { d.pucData[2] = nullptr; }},
        {"LumaLineShorterThanTheWidth", [](tagVOLDEXPictureData &d) { d.ulLineSize[0] = d.ulPicWidth - 1; }},
        {"ChromaLineShorterThanHalfTheWidth", [](tagVOLDEXPictureData &d) { d.ulLineSize[1] = d.ulPicWidth / 2 - 1; }},
    };
    for (const auto &c : cases) {
        PLLiveCellBean pane;
        TestPicture picture(320, 240);
        c.damage(picture.data);
        EXPECT_EQ(pane.tryCopyPicture(picture.data), PLLiveCellBean::CopyResult::Refused) << c.name;
        EXPECT_FALSE(pane.hasVideoData()) << c.name;
    }
}

TEST(LiveCell, WriterAndReaderNeverWaitForTheLock)
{
    PLLiveCellBean pane;
    const TestPicture picture(320, 240);
    int reads = 0;
    // reads counts the calls; with 1 at the end, it shows that the empty, busy and already drawn
    // attempts did not reach the callback.
    const auto reader = [&](const uint8_t *, const uint8_t *, const uint8_t *, int32_t w, int32_t h) {
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        ++reads;
    };
    EXPECT_FALSE(pane.tryReadPicture(reader)) << "nothing to draw yet";
    ASSERT_EQ(pane.tryCopyPicture(picture.data), PLLiveCellBean::CopyResult::Copied);
    {
        std::lock_guard<PLPaneLock> busy(pane.lock());
        // The attempts run on a second thread, so they meet a lock held by somebody else.
        std::thread other([&] {
            EXPECT_EQ(pane.tryCopyPicture(picture.data), PLLiveCellBean::CopyResult::Busy);
            EXPECT_FALSE(pane.tryReadPicture(reader));
        });
        // Joined while the lock is still held: an implementation that waited for the lock would
        // hang here instead of passing.
        other.join();
    }
    EXPECT_TRUE(pane.tryReadPicture(reader));
    EXPECT_FALSE(pane.hasVideoData()) << "drawn";
    EXPECT_FALSE(pane.tryReadPicture(reader)) << "the same picture is not drawn twice";
    EXPECT_EQ(reads, 1);
}

// The panes sharing a bell wake the screen once per arming, from whichever of their player threads
// stores the first picture; pictures stored while it is not armed, or refused, wake nothing.
TEST(LiveCell, ThePanesBellWakesOncePerArmingForTheFirstPictureStored)
{
    auto bell = std::make_shared<PLPictureBell>();
    std::atomic<int> wakes{0};
    bell->setWake([&] { wakes.fetch_add(1); });
    constexpr int kPanes = 8;
    std::vector<std::unique_ptr<PLLiveCellBean>> panes;
    for (int i = 0; i < kPanes; ++i) {
        panes.push_back(std::make_unique<PLLiveCellBean>(bell));
    }
    const TestPicture picture(64, 48);
    TestPicture refused(64, 48);
    refused.data.ulLineSize[0] = 32;
    // Each pane's player thread stores a few pictures at once.
    const auto storeEverywhere = [&](const tagVOLDEXPictureData &data) {
        std::vector<std::thread> players;
        for (auto &pane : panes) {
            // The pane pointer is captured by value, because the loop variable may have moved on
            // by the time the thread runs; data can be captured by reference, as the threads are
            // joined before storeEverywhere returns.
            players.emplace_back([&, p = pane.get()] {
                for (int i = 0; i < 4; ++i) {
                    p->tryCopyPicture(data);
                    // Clearing the flag stands in for a draw, so the next store puts a picture
                    // into a pane with none waiting. A bell that rang for each of those would
                    // count up to 32 wakes per step (8 panes x 4 stores).
                    p->setHasVideoData(false);
                }
            });
        }
        for (auto &player : players) {
            player.join();
        }
    };

    // The steps share one bell and one counter, so wakes is a running total and the order matters.
    // The third step does not arm and stays at 1, which shows that the first wake used up the
    // arming; the last leaves the bell armed for the checks after the loop.
    const struct {
        const char *step;
        bool arm;
        const tagVOLDEXPictureData *data;
        int wakes;
    } cases[] = {
        {"not armed", false, &picture.data, 0},
        {"armed: the first picture wakes", true, &picture.data, 1},
        {"the first disarmed it", false, &picture.data, 1},
        {"armed again: once more", true, &picture.data, 2},
        {"armed, only refused pictures", true, &refused.data, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        if (c.arm) {
            bell->arm();
        }
        storeEverywhere(*c.data);
        EXPECT_EQ(wakes.load(), c.wakes);
    }
    EXPECT_TRUE(bell->armed()) << "still armed after refused pictures only";
    bell->disarm();
    storeEverywhere(picture.data);
    EXPECT_EQ(wakes.load(), 2) << "disarmed";
}

TEST(LiveCell, ReleasingTwiceIsHarmlessAndTheNextReadAllocatesAgain)
{
    PLLiveCellBean pane;
    // A 3840 x 2160 picture grows the planes past their first size, so that the fresh planes at
    // the end can be told from kept ones.
    ASSERT_EQ(pane.tryCopyPicture(TestPicture(3840, 2160).data), PLLiveCellBean::CopyResult::Copied);
    pane.freeYUVBuff();
    pane.freeYUVBuff();
    EXPECT_FALSE(pane.hasVideoData());
    EXPECT_FALSE(pane.tryReadPicture([](auto...) { ADD_FAILURE() << "no planes to read"; }));
    std::lock_guard<PLPaneLock> guard(pane.lock());
    EXPECT_EQ(pane.lumaCapacity(), 0u);
    ASSERT_NE(pane.pucDataY(), nullptr);
    EXPECT_EQ(pane.lumaCapacity(), PLLiveCellBean::kInitialLumaBytes) << "fresh planes of the first size";
}

TEST(LiveCell, ALostPaneStaysLostWithItsChannelAndNotWithAnother)
{
    const auto first = std::make_shared<PLChannelInfoBean>();
    const auto second = std::make_shared<PLChannelInfoBean>();
    struct Case {
        const char *name;
        std::shared_ptr<PLChannelInfoBean> next;
        bool lostAfter;
    } const cases[] = {
        {"the same channel again", first, true},
        {"another channel", second, false},
        {"emptied", nullptr, false},
    };
    for (const Case &c : cases) {
        PLLiveCellBean pane;
        pane.setChannelInfo(first);
        // The lost mark is set after the channel, since taking another channel clears it.
        pane.setStreamLost(true);
        pane.setChannelInfo(c.next);
        EXPECT_EQ(pane.streamLost(), c.lostAfter) << c.name;
    }
}

TEST(LiveCell, APaneReceivesPicturesOnlyWhileOneCameAMomentAgo)
{
    constexpr qint64 kAt = 1'000'000;
    const auto channel = std::make_shared<PLChannelInfoBean>();
    // The rows fit one rule: a picture counts while its age is below the larger of kQuietFiguresMs
    // and two frame intervals. At 25 fps two intervals are 80 ms, so the quiet bound decides; at 1
    // fps they are 2000 ms, so an age of 1999 counts and 2000 does not. A frame rate of 0 leaves
    // the quiet bound, and a negative age, from a clock set back, does not count.
    struct Case {
        const char *name;
        int32_t frameRate;
        bool picture;    // a picture arrived at kAt
        qint64 nowMs;    // the clock when asked
        bool lost;       // the redraw said the stream was lost
        bool newChannel; // the pane took another channel since
        bool receives;
    } const cases[] = {
        {"no picture yet", 25, false, kAt, false, false, false},
        {"just now", 25, true, kAt, false, false, true},
        {"just under the quiet bound", 25, true, kAt + PLLiveCellBean::kQuietFiguresMs - 1, false, false, true},
        {"at the quiet bound", 25, true, kAt + PLLiveCellBean::kQuietFiguresMs, false, false, false},
        {"a second later", 25, true, kAt + 1000, false, false, false},
        {"1 fps: two frame intervals", 1, true, kAt + 1999, false, false, true},
        {"1 fps: past two frame intervals", 1, true, kAt + 2000, false, false, false},
        {"no frame rate known", 0, true, kAt + 100, false, false, true},
        {"lost", 25, true, kAt, true, false, false},
        {"another channel", 25, true, kAt, false, true, false},
        {"the clock set back", 25, true, kAt - 1, false, false, false},
    };
    for (const Case &c : cases) {
        PLLiveCellBean pane;
        // Channel first, picture second: taking another channel forgets the noted picture, as the
        // newChannel row shows.
        pane.setChannelInfo(channel);
        pane.setFrameRate(c.frameRate);
        if (c.picture) {
            pane.notePicture(kAt);
        }
        pane.setStreamLost(c.lost);
        if (c.newChannel) {
            pane.setChannelInfo(std::make_shared<PLChannelInfoBean>());
        }
        EXPECT_EQ(pane.receivesPictures(c.nowMs), c.receives) << c.name;
    }
}

TEST(LiveCell, ReleasingWaitsForAReaderHoldingTheLock)
{
    PLLiveCellBean pane;
    const TestPicture picture(1920, 1080);
    ASSERT_EQ(pane.tryCopyPicture(picture.data), PLLiveCellBean::CopyResult::Copied);
    std::atomic<bool> released{false};
    // Declared outside the callback so that it can be joined after it. A join inside would
    // deadlock: the releaser waits for the lock that tryReadPicture() holds during the callback.
    std::thread releaser;
    uint64_t sum = 0;
    ASSERT_TRUE(pane.tryReadPicture([&](const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t w, int32_t h) {
        releaser = std::thread([&] {
            pane.freeYUVBuff();
            released = true;
        });
        // Wait until the releaser is blocked on the lock (a bound only for a broken lock).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // waiting() counts threads blocked on the lock, so the loop goes on as soon as the
        // releaser is stuck there, with no guessed sleep; the one waiter expected below is that
        // thread.
        while (pane.lock().waiting() == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
        }
        EXPECT_EQ(pane.lock().waiting(), 1);
        // Every byte is still ours to read: a release under the reader would be a use after free.
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
            sum += y[i];
        }
        for (size_t i = 0; i < static_cast<size_t>(w / 2) * (h / 2); ++i) {
            sum += u[i] + v[i];
        }
        // released is set after freeYUVBuff() returns, so false here means the release has not got
        // through while the callback still runs.
        EXPECT_FALSE(released.load());
    }));
    releaser.join();
    EXPECT_TRUE(released.load());
    EXPECT_GT(sum, 0u);
    std::lock_guard<PLPaneLock> guard(pane.lock());
    EXPECT_EQ(pane.lumaCapacity(), 0u);
}

} // namespace

// The pane on the offscreen platform (no OpenGL): it has no player view, and the redraw's search
// for one finds nothing where it used to read through a null view; the overlays are still found.
TEST(LivePane, WithoutOpenGLOnlyTheViewsThePaneHasAreFoundByTag)
{
    // The null player view below holds for a platform without OpenGL, so on another platform the
    // test stops here rather than mislead.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    PLLiveCollectionViewCell pane;
    EXPECT_EQ(pane.viewWithTag(PLLiveCollectionViewCell::kPlayerViewTag), nullptr);
    for (int tag : {PLLiveCollectionViewCell::kCoverTag, PLLiveCollectionViewCell::kErrorOverlayTag,
                    PLLiveCollectionViewCell::kErrorLabelTag}) {
        QWidget *view = pane.viewWithTag(tag);
        ASSERT_NE(view, nullptr) << tag;
        EXPECT_TRUE(pane.isAncestorOf(view)) << tag;
    }
    EXPECT_EQ(pane.viewWithTag(0), nullptr);
}

// A pane as a screen reader reads it: empty, or its channel and what it shows now.
TEST(LivePane, IsReadByItsChannelAndWhatItShowsNow)
{
    PLLiveCollectionViewCell pane;
    EXPECT_EQ(pane.accessibleText(), QStringLiteral("空画面，点击添加通道"));

    auto detail = std::make_shared<PLChannelDetailInfoBean>();
    detail->setChannelName(QStringLiteral("Camera 07"));
    auto channel = std::make_shared<PLChannelInfoBean>();
    channel->setChannelDetailInfo(detail);
    auto bound = std::make_shared<PLLiveCellBean>();
    bound->setChannelInfo(channel);
    bound->setCellStatus(PLLiveCellBean::kBoundCell);
    pane.cellSetDelegate(nullptr, 4, 0, bound, false, 4);

    // The steps build on each other on one pane, so their order matters: recording needs the cover
    // hidden by the playing step, and lost first hides the recording button. Each name is the
    // channel followed by the state, which the steps change through the pane's views alone.
    const struct {
        const char *state;
        std::function<void()> step;
        QString name;
    } cases[] = {
        {"connecting", [] {}, QStringLiteral("Camera 07，正在连接")},
        {"playing", [&] { pane.coverView()->hide(); }, QStringLiteral("Camera 07，正在播放")},
        {"recording", [&] { pane.videoButton()->show(); }, QStringLiteral("Camera 07，正在播放，录像中")},
        {"lost",
         [&] {
             // With the error overlay shown, the label's own text replaces the playing state in
             // the name, although the cover is still hidden.
             pane.videoButton()->hide();
             pane.errorLabel()->setText(QStringLiteral("与设备的连接已中断"));
             pane.errorOverlay()->show();
         },
         QStringLiteral("Camera 07，与设备的连接已中断")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        c.step();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&pane);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
    }
}
