// The clip player's models over the file player, headless: the frame holder (row copies, growth up
// to 4096 x 3072, refusals, the try-lock), PLMp4Model's port life (failed opens free their port, the
// newest model receives every picture, a model closes its clip before its holder goes), and the
// player's behaviour with a companion that cannot play (this program has no media backend): the
// slider following the picture player, seeking, pausing, the end taken from the picture player, the
// background and the requests.

#include "FilesTestSupport.h"

#include "files/model/PLClipPlayerModel.h"
#include "files/model/PLCompanionPlayer.h"
#include "files/model/PLMp4Model.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>

#include <cstring>
#include <vector>

namespace {

using namespace filestest;

// No media backend in this program: the companion is unusable, as on a desktop without one.
class NoMediaBackend : public ::testing::Environment {
    // The variable has to be set before the first media object loads a backend. Environments are
    // set up at the start of the run, ahead of every suite, so it is in place before
    // SetUpTestSuite or a player runs.
    void SetUp() override { qputenv("QT_MEDIA_BACKEND", "none-in-this-test"); }
};
// Runs while the program's globals are initialised, before main. The test framework takes
// ownership of the environment, so it is not deleted here; the pointer only gives the registration
// call a place at namespace scope.
const auto *const g_noBackend = ::testing::AddGlobalTestEnvironment(new NoMediaBackend);

// A picture whose bytes say where they came from: Y rows count up, line sizes padded.
struct Picture {
    std::vector<uint8_t> y, u, v;
    // Holds raw pointers into the three vectors above. They stay valid only while this Picture
    // lives and its vectors are not resized, and a copied Picture would still point into the
    // original's planes.
    tagVOLDEXPictureData data{};

    // The padding bytes stay zero, so a copy that ignores the line size is caught. At width 320
    // and pad 16, row 1 starts at byte 336; reading it at byte 320 would give 0 instead of 1.
    Picture(uint32_t width, uint32_t height, uint32_t pad = 16)
    {
        const uint32_t cw = width / 2, ch = height / 2;
        y.assign(static_cast<size_t>(width + pad) * height, 0);
        u.assign(static_cast<size_t>(cw + pad) * ch, 0);
        v.assign(static_cast<size_t>(cw + pad) * ch, 0);
        for (uint32_t r = 0; r < height; ++r) {
            // The row number wraps at 256, so row 300 is filled with 44. Readers of the picture
            // have to mask their expected value in the same way.
            std::memset(y.data() + static_cast<size_t>(r) * (width + pad), static_cast<int>(r & 0xff), width);
        }
        for (uint32_t r = 0; r < ch; ++r) {
            // U and V get different constants, so swapped chroma planes show up as 200 where 100
            // belongs.
            std::memset(u.data() + static_cast<size_t>(r) * (cw + pad), 100, cw);
            std::memset(v.data() + static_cast<size_t>(r) * (cw + pad), 200, cw);
        }
        data.pucData[0] = y.data();
        data.pucData[1] = u.data();
        data.pucData[2] = v.data();
        data.ulLineSize[0] = width + pad;
        data.ulLineSize[1] = cw + pad;
        data.ulLineSize[2] = cw + pad;
        data.ulPicWidth = width;
        data.ulPicHeight = height;
    }
};

TEST(PlayDataBean, StoresPacked_GrowsToTheCap_RefusesTheRest)
{
    struct Case {
        const char *name;
        uint32_t width, height;
        int breakLayout; // 0 none, 1 no U plane, 2 luma line shorter than the width
        bool stored;
    };
    // The order matters because one holder serves all cases: sizes rise to the cap first, and the
    // refusals come after it, so the capacity checked at the end also shows that a refused picture
    // did not enlarge the planes.
    const Case cases[] = {
        {"small", 320, 240, 0, true},
        {"five megapixels, beyond the first planes", 2592, 1944, 0, true},
        {"the cap", 4096, 3072, 0, true},
        {"one row too many", 4096, 3074, 0, false},
        {"two columns too many", 4098, 3072, 0, false},
        {"empty", 0, 240, 0, false},
        {"missing plane", 320, 240, 1, false},
        {"line shorter than the width", 320, 240, 2, false},
    };
    PLPlayDataBean holder;
    std::vector<uint8_t> display;
    for (const Case &c : cases) {
        Picture picture(c.width, c.height);
        if (c.breakLayout == 1) {
            picture.data.pucData[1] = nullptr;
        } else if (c.breakLayout == 2) {
            picture.data.ulLineSize[0] = c.width - 2;
        }
        // The counter runs on over all cases, so each case compares against its own starting
        // value: one more for a stored picture, no change for a refused one.
        const uint64_t before = holder.picturesStored();
        EXPECT_EQ(holder.tryStorePicture(picture.data), c.stored) << c.name;
        EXPECT_EQ(holder.picturesStored() - before, c.stored ? 1u : 0u) << c.name;
        if (!c.stored) {
            continue;
        }
        int width = 0, height = 0;
        // The display buffer is reused from case to case and has to grow with the picture. Only a
        // minimum size is required of it below.
        ASSERT_TRUE(holder.tryCopyI420(&display, &width, &height)) << c.name;
        ASSERT_EQ(width, static_cast<int>(c.width));
        ASSERT_EQ(height, static_cast<int>(c.height));
        const size_t luma = size_t(c.width) * c.height, chroma = size_t(c.width / 2) * (c.height / 2);
        ASSERT_GE(display.size(), luma + 2 * chroma);
        // Row 1 shows a wrong stride at once, and the last row shows one that adds up. For 1944
        // rows the middle row 972 holds 204 and the last row 1943 holds 151.
        for (uint32_t row : {0u, 1u, c.height / 2, c.height - 1}) {
            EXPECT_EQ(display[size_t(row) * c.width], row & 0xff) << c.name << " row " << row;
            EXPECT_EQ(display[size_t(row) * c.width + c.width - 1], row & 0xff) << c.name << " row " << row;
        }
        // The copy is packed without padding as Y, then U, then V. For 320 x 240 the luma takes
        // 76800 bytes, U starts at 76800 and V at 96000, and the last byte is 115199.
        EXPECT_EQ(display[luma], 100) << c.name;
        EXPECT_EQ(display[luma + chroma - 1], 100) << c.name;
        EXPECT_EQ(display[luma + chroma], 200) << c.name;
        EXPECT_EQ(display[luma + 2 * chroma - 1], 200) << c.name;
    }
    EXPECT_EQ(holder.lumaCapacity(), size_t(4096) * 3072);
    // Matches the five table entries marked as not stored. A malformed layout counts as a refusal
    // just like a size beyond the cap.
    EXPECT_EQ(holder.picturesRefused(), 5u);
}

TEST(PlayDataBean, WriterAndReaderOnlyTryTheLock)
{
    PLPlayDataBean holder;
    // The two sizes differ on purpose: the size read at the end tells which picture reached the
    // holder.
    Picture first(64, 32), second(32, 16);
    std::vector<uint8_t> display;
    int width = 0, height = 0;
    EXPECT_FALSE(holder.tryCopyI420(&display, &width, &height)) << "nothing stored yet";
    {
        // The inner braces release the lock before the next store, which would otherwise be
        // dropped as well.
        std::lock_guard<std::mutex> busy(holder.lock());
        EXPECT_FALSE(holder.tryStorePicture(first.data)) << "dropped while the redraw holds the lock";
    }
    ASSERT_TRUE(holder.tryStorePicture(second.data)) << "the next one is stored";
    {
        std::lock_guard<std::mutex> busy(holder.lock());
        EXPECT_FALSE(holder.tryCopyI420(&display, &width, &height)) << "the redraw skips its tick";
    }
    ASSERT_TRUE(holder.tryCopyI420(&display, &width, &height));
    EXPECT_EQ(QSize(width, height), QSize(32, 16));
}

class ClipTest : public ::testing::Test {
protected:
    // The clips are made once for the whole suite and shared, so tests must leave them unchanged
    // and put further files under other names. The 20 and the 3 are lengths in seconds, as the
    // tests below read them back.
    static void SetUpTestSuite()
    {
        folder() = freshFolder(QStringLiteral("player"));
        ASSERT_TRUE(makeClip(longClip(), {320, 240, 25, 20, true, 0}));
        ASSERT_TRUE(makeClip(shortClip(), {176, 144, 25, 3, true, 0}));
    }
    // Returns a reference to a static so that the suite's setup can assign the path. Until then it
    // is empty, and the clip paths built from it would point at the root directory.
    static QString &folder()
    {
        static QString path;
        return path;
    }
    static QString longClip() { return folder() + QStringLiteral("/2016-05-04 13-22-10-123.mp4"); }
    static QString shortClip() { return folder() + QStringLiteral("/2016-05-04 13-30-00-000.mp4"); }

    static PLFileBeanPtr beanFor(const QString &path)
    {
        // Only the fields set here are filled; the thumbnail path, the dates and the size keep
        // their defaults, so tests of this suite cannot rely on them.
        auto bean = std::make_shared<PLFileBean>();
        bean->path = path;
        bean->fileName = QFileInfo(path).fileName();
        bean->isVideo = true;
        return bean;
    }
};

TEST_F(ClipTest, FailedOpensHoldNoPortAndEveryOperationAnswersZero)
{
    const QString notAClip = folder() + QStringLiteral("/text.mp4");
    ASSERT_TRUE(writeFile(notAClip, QByteArray("not a clip")));
    // More failures than the player has ports: each one gives its port back.
    for (int i = 0; i < 260; ++i) {
        PLMp4Model model;
        // Odd rounds open a file that exists but is no clip, even rounds a file that does not
        // exist, so both ways of failing are run 130 times each.
        ASSERT_EQ(model.openFile(i % 2 ? notAClip : folder() + QStringLiteral("/missing.mp4")), 0) << i;
        ASSERT_EQ(model.mediaFileHandle(), PLMp4Model::kNoPort);
    }
    PLMp4Model model;
    // This model has never opened anything. Zero is the answer for failure and for an unknown time
    // alike, and closing without an open clip must not spoil the open that follows on the same
    // model.
    EXPECT_EQ(model.play(true), 0);
    EXPECT_EQ(model.getTotalTime(), 0);
    EXPECT_EQ(model.getPlayTime(), 0);
    EXPECT_EQ(model.setPlayTime(3), 0);
    EXPECT_EQ(model.closeFile(), 0);
    ASSERT_EQ(model.openFile(longClip()), 1) << "ports are still free";
    // Zero is a valid port, so whether a clip is open has to be tested against kNoPort, not
    // against zero.
    EXPECT_GE(model.mediaFileHandle(), 0);
    EXPECT_LE(model.mediaFileHandle(), 255);
}

TEST_F(ClipTest, PicturesFlowWhilePlayingAndGoToTheNewestModel)
{
    // Held by pointer so that it can be destroyed in the middle of the test while the newer model
    // lives on.
    auto older = std::make_unique<PLMp4Model>();
    ASSERT_EQ(older->openFile(longClip()), 1);
    EXPECT_EQ(older->getTotalTime(), 20);
    EXPECT_EQ(older->play(false), 1) << "pausing before the start does nothing";
    EXPECT_FALSE(older->filePlayStarted());
    ASSERT_EQ(older->play(true), 1);
    EXPECT_TRUE(older->filePlayStarted());
    const auto &holder = older->PlayData();
    ASSERT_TRUE(apptest::waitUntil([&] { return holder->picturesStored() >= 3; }, 30000));
    {
        // The clip is still playing and another picture may be stored at this moment, so the size
        // is read under the holder's lock.
        std::lock_guard<std::mutex> guard(holder->lock());
        EXPECT_EQ(holder->picWith(), 320);
        EXPECT_EQ(holder->picHeight(), 240);
    }

    // A newer model takes every picture, also those of the older model's clip.
    PLMp4Model newer;
    // Read after the newer model exists. Counted earlier, it would miss pictures that still went
    // to the older holder, and the limit of one more below would not hold.
    const uint64_t olderCount = holder->picturesStored();
    ASSERT_TRUE(apptest::waitUntil([&] { return newer.PlayData()->picturesStored() >= 3; }, 30000));
    EXPECT_LE(holder->picturesStored(), olderCount + 1) << "at most the picture being stored";

    // Destroyed while playing: the clip is closed first, then the holder goes.
    older.reset();
    // The newer model has no clip of its own, so the older one's clip was its only source. Any
    // increase after this count would mean that decoding went on past the destructor.
    const uint64_t afterClose = newer.PlayData()->picturesStored();
    apptest::spin(200);
    EXPECT_EQ(newer.PlayData()->picturesStored(), afterClose);
}

TEST_F(ClipTest, PlayerFollowsThePicturePlayerSeeksPausesAndRewindsAtTheEnd)
{
    PLClipPlayerModel player(beanFor(longClip()));
    // With the companion unusable, the times checked below can come only from the picture player.
    EXPECT_FALSE(player.moviePlayer()->isUsable());
    EXPECT_EQ(player.sliderMaximum(), 20.0);
    QSize drawn;
    player.setFrameSink([&](const uint8_t *, int width, int height) { drawn = QSize(width, height); });

    player.playVideo();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.sliderTimerActive());
    EXPECT_TRUE(player.playerTimerActive());
    ASSERT_TRUE(apptest::waitUntil([&] { return player.picturesDrawn() > 0; }, 30000));
    EXPECT_EQ(drawn, QSize(320, 240));

    // The slider at 12.7 s: the picture player goes to 12 s and the slider follows it from there.
    player.onSliderValueChange(12.7);
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(apptest::waitUntil([&] { return player.mp4Model().getPlayTime() >= 12; }, 30000));
    // The spy is created after the seek has arrived, so a tick from before the seek cannot satisfy
    // the wait.
    QSignalSpy ticks(&player, &PLClipPlayerModel::sliderValueChanged);
    ASSERT_TRUE(ticks.wait(30000));
    EXPECT_GE(player.sliderValue(), 12.0);
    EXPECT_LT(player.sliderValue(), 16.0);
    // A value of 13.0 passes, while 12.7 left over from the drag would fail.
    EXPECT_EQ(player.sliderValue(), std::floor(player.sliderValue())) << "whole seconds of the picture player";

    // Paused: nothing is drawn or decoded, and the position holds.
    player.pauseVideo();
    EXPECT_FALSE(player.sliderTimerActive());
    EXPECT_FALSE(player.playerTimerActive());
    const quint64 drawnCount = player.picturesDrawn();
    // The redraw timer is stopped here, so its step is called by hand to show that it draws
    // nothing without a new picture.
    player.updatePlayer();
    EXPECT_EQ(player.picturesDrawn(), drawnCount) << "the last picture stays";
    EXPECT_LE(player.picturesDrawn(), player.mp4Model().PlayData()->picturesStored())
        << "the 30 Hz redraw copies each picture once";

    // Background pauses; coming back plays, also after a pause by the user.
    player.playVideo();
    player.enterBackground();
    EXPECT_FALSE(player.isPlaying());
    player.enterForeground();
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(ClipTest, EndOfTheClipFromThePicturePlayerRewindsToTheStart)
{
    PLClipPlayerModel player(beanFor(shortClip()));
    // Both spies are attached before play starts, so no signal of the short clip can be missed.
    QSignalSpy end(&player, &PLClipPlayerModel::reachedEnd);
    QSignalSpy state(&player, &PLClipPlayerModel::playStateChanged);
    player.playVideo();
    ASSERT_TRUE(end.wait(60000));
    EXPECT_EQ(player.sliderValue(), 0.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.sliderTimerActive());
    EXPECT_FALSE(player.playerTimerActive());
    ASSERT_FALSE(state.isEmpty());
    // Starting to play may report a state as well, so only the last report counts.
    EXPECT_FALSE(state.last().at(0).toBool()) << "the play button shows again";

    // Play starts again from the beginning.
    const quint64 before = player.mp4Model().PlayData()->picturesStored();
    player.playVideo();
    // The counter is not reset by the rewind, so new pictures are measured from the value before
    // the second start. A time of at most 2 s then shows that the clip of 3 s did not resume at
    // its end.
    ASSERT_TRUE(apptest::waitUntil([&] { return player.mp4Model().PlayData()->picturesStored() > before + 5; }, 30000));
    EXPECT_LE(player.mp4Model().getPlayTime(), 2);
}

TEST_F(ClipTest, UnreadableClipStillMakesAPlayerWithoutPicture)
{
    const QString broken = folder() + QStringLiteral("/broken.mp4");
    ASSERT_TRUE(writeFile(broken, QByteArray("not a clip")));
    PLClipPlayerModel player(beanFor(broken));
    EXPECT_EQ(player.sliderMaximum(), 0.0);
    player.playVideo();
    // Both update steps are called directly, so the result does not depend on whether the timers
    // have fired.
    player.updatePlayer();
    EXPECT_EQ(player.picturesDrawn(), 0u);
    player.updateSlider();
    EXPECT_EQ(player.sliderValue(), 0.0) << "at most the length";
}

TEST_F(ClipTest, RequestsCarryTheClip)
{
    const PLFileBeanPtr bean = beanFor(longClip());
    PLClipPlayerModel player(bean);
    QObject context;
    QStringList seen;
    for (const char *name : {kNotificationShareFile, kNotificationExportFile, kNotificationDeleteFile}) {
        // The name is captured by value because the loop variable changes with each round. Earlier
        // observers stay registered, so exactly three entries at the end also show that no request
        // reaches another one's observer.
        NotificationCenter::defaultCenter().addObserver(
            QLatin1String(name), &context, [&, name](const PLNotification &n) {
                // Compares pointers: the notification must carry the very same bean, not an equal
                // copy.
                EXPECT_EQ(n.userInfo.value(QLatin1String(kFileBeanKey)).value<PLFileBeanPtr>(), bean);
                seen << QLatin1String(name);
            });
        player.postRequest(name);
    }
    // No event loop runs between the posts and this check, so the observers must have been called
    // inside postRequest.
    EXPECT_EQ(seen, (QStringList{"shareFile", "exportFile", "deleteFile"}));
}

} // namespace
