// The frame holder: pictures copied row by row whatever their line sizes, odd sizes within bounds,
// sizes beyond the player's largest picture refused, a busy lock drops the picture (and does not
// count it as a new one); the snapshot request that is pending is kept; the frame clock's sum of the
// frames' time stamps across their wraps.
#include "playback/model/PLFrameClock.h"
#include "playback/model/PLRecordModel.h"
#include "playback/model/PLRecordingViewDataBean.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// A picture whose planes carry `pad` bytes after each row; every byte tells its plane, row and column.
struct Picture {
    // Builds three planes in which the second and third have half the width and height, rounded
    // down: 5 x 3 gives chroma of 2 x 1, and a height of 1 gives no chroma rows at all.
    Picture(uint32_t width, uint32_t height, uint32_t pad)
    {
        const uint32_t cw = width / 2;
        const uint32_t ch = height / 2;
        lines = {width + pad, cw + pad, cw + pad};
        for (int p = 0; p < 3; ++p) {
            const uint32_t rows = p == 0 ? height : ch;
            const uint32_t cols = p == 0 ? width : cw;
            // The extra byte keeps a plane without rows from being empty, so its data pointer is
            // still usable. The filler 0xEE equals no pixel value in the small pictures of the
            // first test, so a copied padding byte shows up there.
            planes[p].assign(static_cast<size_t>(lines[p]) * rows + 1, 0xEE);
            for (uint32_t r = 0; r < rows; ++r) {
                for (uint32_t c = 0; c < cols; ++c) {
                    planes[p][r * lines[p] + c] = value(p, r, c);
                }
            }
        }
        data.ulPicWidth = width;
        data.ulPicHeight = height;
        for (int p = 0; p < 3; ++p) {
            // These pointers lead into this object's own vectors. A copy of a Picture would still
            // point at the planes of the one it was copied from, so it is passed on by its data
            // and kept alive during the store.
            data.pucData[p] = planes[p].data();
            data.ulLineSize[p] = lines[p];
        }
    }
    static uint8_t value(int plane, uint32_t row, uint32_t col)
    {
        // The sum is cut to eight bits, so values repeat in large pictures. In small ones a
        // shifted row or a swapped plane changes the byte: plane 1, row 2, column 3 gives 80 + 14
        // + 3 = 97.
        return static_cast<uint8_t>(plane * 80 + row * 7 + col);
    }

    std::vector<uint8_t> planes[3];
    std::vector<uint32_t> lines;
    tagVOLDEXPictureData data{};
};

TEST(FrameHolder, CopiesPicturesRowByRowWithinTheirBounds)
{
    const struct {
        const char *name;
        uint32_t width;
        uint32_t height;
        uint32_t pad;
        bool stored;
    } cases[] = {
        {"even, padded rows", 16, 8, 16, true},
        {"odd sizes copy half-sized chroma", 5, 3, 3, true},
        {"one row: no chroma rows", 4, 1, 0, true},
        {"zero width", 0, 8, 0, false},
        {"zero height", 8, 0, 0, false},
        {"wider than the player's largest", 4098, 2, 0, false},
        {"taller than the player's largest", 2, 3074, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh holder for each case, so the count of pictures can only be one or zero and a
        // refused picture has no earlier one to hide behind.
        PLRecordingViewDataBean holder;
        Picture picture(c.width, c.height, c.pad);
        EXPECT_EQ(holder.storePicture(picture.data), c.stored);
        const PLRecordingViewDataBean::Reader reader(holder);
        ASSERT_TRUE(reader.locked());
        EXPECT_EQ(reader.hasVideoData(), c.stored);
        EXPECT_EQ(reader.pictureCount(), c.stored ? 1u : 0u);
        if (!c.stored) {
            continue;
        }
        EXPECT_EQ(reader.picWith(), static_cast<int32_t>(c.width));
        EXPECT_EQ(reader.picHeight(), static_cast<int32_t>(c.height));
        std::vector<uint8_t> packed;
        const size_t length = reader.copyPacked(packed);
        ASSERT_EQ(length,
                  PLRecordingViewDataBean::packedSize(static_cast<int32_t>(c.width), static_cast<int32_t>(c.height)));
        // This index runs on through all three planes without a gap, which demands a packed copy:
        // no padding between rows and none between planes. For 5 x 3 it ends at 15 + 2 + 2 = 19.
        size_t at = 0;
        for (int p = 0; p < 3; ++p) {
            const uint32_t rows = p == 0 ? c.height : (c.height > 1 ? c.height / 2 : 0);
            const uint32_t cols = p == 0 ? c.width : c.width / 2;
            for (uint32_t r = 0; r < rows; ++r) {
                for (uint32_t col = 0; col < cols; ++col, ++at) {
                    ASSERT_EQ(packed[at], Picture::value(p, r, col)) << "plane " << p << " row " << r << " col " << col;
                }
            }
        }
        EXPECT_EQ(at, length);
    }
}

TEST(FrameHolder, ABusyHolderDropsThePictureAndKeepsTheLastOne)
{
    PLRecordingViewDataBean holder;
    Picture first(8, 4, 0);
    ASSERT_TRUE(holder.storePicture(first.data));
    {
        // This reader holds the lock until the inner block ends, and the later reader can lock the
        // holder only because of that.
        const PLRecordingViewDataBean::Reader reader(holder);
        ASSERT_TRUE(reader.locked());
        // The second picture has another size than the first, so a width of 8 afterwards shows
        // that the refused store did not touch the stored dimensions either.
        Picture second(16, 8, 0);
        // The store is tried on the thread that already holds the lock. It has to give up at once;
        // waiting would hang the test.
        EXPECT_FALSE(holder.storePicture(second.data)) << "the writer never waits";
        const PLRecordingViewDataBean::Reader busy(holder);
        EXPECT_FALSE(busy.locked()) << "nor does a second reader";
    }
    const PLRecordingViewDataBean::Reader reader(holder);
    EXPECT_EQ(reader.picWith(), 8);
    EXPECT_EQ(reader.pictureCount(), 1u) << "a dropped picture is not counted as one shown";
}

TEST(FrameHolder, PlanesGrowToTheLargestPictureAndShrinkNeverOverrunning)
{
    PLRecordingViewDataBean holder;
    // A small picture, the largest one and a small one again: the planes must grow for the second,
    // and the third must be packed by its own size, not by that of the larger buffers left behind.
    for (const auto &[w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}, {4096, 3072}, {6, 4}}) {
        Picture picture(w, h, 1);
        ASSERT_TRUE(holder.storePicture(picture.data)) << w << " x " << h;
        const PLRecordingViewDataBean::Reader reader(holder);
        std::vector<uint8_t> packed;
        ASSERT_EQ(reader.copyPacked(packed),
                  PLRecordingViewDataBean::packedSize(static_cast<int32_t>(w), static_cast<int32_t>(h)));
        EXPECT_EQ(packed[0], Picture::value(0, 0, 0));
        // The last byte of the first plane, at index 23 for 6 x 4, where row 3 and column 5 give
        // 26. It would differ if rows were read with the wrong line size.
        EXPECT_EQ(packed[w * h - 1], Picture::value(0, h - 1, w - 1));
    }
}

TEST(FrameClock, CountsToTheFurthestStampAcrossWrapsAndOverFramesOutOfOrderAndNewRuns)
{
    constexpr uint64_t kFrame = 3600; // 25 frames a second at 90 kHz
    constexpr uint64_t kRtpWrap = uint64_t{1} << 32;
    // The clock takes stamps of both widths. A fall from just below either wrap to 0 counts as one
    // frame forward, and stamps on both sides of 2^32 must still be subtracted as they are,
    // without being cut to 32 bits.
    constexpr uint64_t kTsWrap = uint64_t{1} << 33;
    constexpr auto kMax = static_cast<uint64_t>(PLFrameClock::kMaxStepTicks);
    struct Case {
        const char *name;
        std::vector<uint64_t> stamps;
        // No frame at all gives no value, which is kept apart from the 0 of a single frame. Steps
        // are measured from the furthest stamp: frames 0, 3, 1, 2, 6, 4, 5 add 3 and then 3, so 6
        // in all. A step of exactly kMaxStepTicks still counts; a longer one, forward or back,
        // adds nothing and starts a new run whose own steps are added to the sum.
        std::optional<int64_t> ticks;
    } const cases[] = {
        {"no frame", {}, std::nullopt},
        {"one frame", {123456}, 0},
        {"a second of frames", {1000, 1000 + 25 * kFrame}, 90000},
        {"frame by frame", {0, kFrame, 2 * kFrame, 3 * kFrame}, 3 * 3600},
        {"frames out of order", {0, 3 * kFrame, kFrame, 2 * kFrame, 6 * kFrame, 4 * kFrame, 5 * kFrame}, 6 * 3600},
        {"a frame behind adds nothing", {10 * kFrame, 9 * kFrame, 10 * kFrame, 11 * kFrame}, 3600},
        {"RTP stamps wrap at 32 bits", {kRtpWrap - kFrame, 0, kFrame}, 2 * 3600},
        {"MPEG-TS stamps wrap at 33 bits", {kTsWrap - kFrame, 0, kFrame}, 2 * 3600},
        {"MPEG-TS stamps past 32 bits", {kRtpWrap - kFrame, kRtpWrap + kFrame}, 2 * 3600},
        {"the longest step", {0, kMax}, PLFrameClock::kMaxStepTicks},
        {"a longer step begins a new run", {0, kFrame, kMax + 2 * kFrame, kMax + 3 * kFrame}, 2 * 3600},
        {"a stamp far behind begins a new run", {kMax + 2 * kFrame, kMax + 3 * kFrame, 0, kFrame}, 2 * 3600},
        {"the same stamp twice", {kFrame, kFrame}, 0},
    };
    for (const Case &c : cases) {
        PLFrameClock clock;
        for (const uint64_t stamp : c.stamps) {
            clock.add(stamp);
        }
        EXPECT_EQ(clock.ticks(), c.ticks) << c.name;
    }
}

TEST(RecordModel, ASnapshotRequestWhileOneIsPendingChangesNothing)
{
    const auto model = PLRecordModel::initRecordModel();
    EXPECT_EQ(model->frameRate(), PLRecordModel::kDefaultFrameRate);
    EXPECT_TRUE(model->captureWithNum(2));
    // The refused request must leave the count at 2, neither replacing it with 5 nor adding to it.
    // Only when the count is back at zero is a new request taken.
    EXPECT_FALSE(model->captureWithNum(5));
    EXPECT_EQ(model->captureNum(), 2);
    model->setCaptureNum(0);
    EXPECT_TRUE(model->captureWithNum(1));
    EXPECT_EQ(model->captureNum(), 1);
    EXPECT_EQ(PLRecordModel::current(), model);
    // The model also stays reachable through current(), so each test retires its own; otherwise
    // the next one would start with this model still registered.
    PLRecordModel::retire(model.get());
    EXPECT_EQ(PLRecordModel::current(), nullptr);
}

TEST(RecordModel, ANewSoundPlayerOnlyReplacesOne)
{
    const auto model = PLRecordModel::initRecordModel();
    // A model comes with a sound player from the start, so the call below replaces one that
    // exists.
    ASSERT_TRUE(model->hasPCMPlayer());
    model->initPCMPlayer();
    EXPECT_TRUE(model->hasPCMPlayer());
    PLRecordModel::retire(model.get());
}

} // namespace
