// The YUV queue between the decode and the render thread: its length for a frame interval, the
// size of its slots, packing of decoder pictures, pictures the decoder already packs held by
// reference instead, full and empty queues, growing for a resolution change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_public.h"
#include "module_code.h"
#include "yuv_queue.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace {

struct Queue {
    ~Queue() { XXYUV_DestroyQueue(&q); }
    XXYUV_QUEUE_S q{};
};

// A decoder picture with rows wider than the picture (as decoders give them), each plane
// filled with a pattern that names plane, row and column.
struct Picture {
    Picture(uint32_t w, uint32_t h, uint32_t pad = 32)
    {
        const uint32_t widths[3] = {w, w / 2, w / 2}, heights[3] = {h, h / 2, h / 2};
        for (int p = 0; p < 3; ++p) {
            stride[p] = widths[p] + pad;
            planes[p].assign((size_t)stride[p] * heights[p], 0xEE);
            for (uint32_t r = 0; r < heights[p]; ++r)
                for (uint32_t c = 0; c < widths[p]; ++c)
                    planes[p][(size_t)r * stride[p] + c] = Value(p, r, c);
            out.apucPlane[p] = planes[p].data();
            out.aullLineSize[p] = stride[p];
        }
        out.ullWidth = w;
        out.ullHeight = h;
    }
    static uint8_t Value(int p, uint32_t r, uint32_t c) { return (uint8_t)(p * 85 + r * 7 + c * 3); }
    std::vector<uint8_t> planes[3];
    uint32_t stride[3];
    XXCODE_OUT_S out{};
};

} // namespace

TEST(YuvQueue, LengthHoldsAbout400MsOfPicturesAtMost24)
{
    struct {
        uint32_t intervalMs, asked, slots;
    } const rows[] = {{40, 10, 11}, {30, 14, 15}, {10, 40, 25}, {1000, 1, 2}, {100, 4, 5}, {33, 13, 14}};
    for (const auto &r : rows) {
        uint32_t len = XXYUV_QueueLenForInterval(r.intervalMs);
        EXPECT_EQ(len, r.asked) << r.intervalMs;
        Queue queue;
        ASSERT_EQ(XXYUV_InitQueue(&queue.q, len, 64, 48), 0u);
        EXPECT_EQ(queue.q.ulCount, r.slots) << r.intervalMs;
    }
}

TEST(YuvQueue, SlotsTakeTheFirstPictureWithAMarginUpTo12Megapixels)
{
    struct {
        const char *name;
        uint32_t w, h, luma;
    } const rows[] = {
        {"1080p", 1920, 1080, 1936u * 1096u},  {"wqxga", 2560, 1600, 2576u * 1616u},
        {"fiveMp", 2592, 1944, 2608u * 1960u}, {"uhd", 3840, 2160, 3856u * 2176u},
        {"noSize", 0, 0, XX_YUV_DEFAULT_LUMA}, {"beyondLimit", 8192, 4320, XX_YUV_MAX_LUMA},
    };
    for (const auto &r : rows) {
        Queue queue;
        ASSERT_EQ(XXYUV_InitQueue(&queue.q, 1, r.w, r.h), 0u) << r.name;
        EXPECT_EQ(queue.q.ulLumaCapacity, r.luma) << r.name;
        EXPECT_EQ(XXYUV_Fits(&queue.q, r.w, r.h), r.w * (uint64_t)r.h <= r.luma) << r.name;
    }
}

TEST(YuvQueue, PicturesArePackedAndKeptUntilPopped)
{
    // Decoder rows wider than the picture are packed row by row and rows without padding go as
    // one block per plane, for small and large pictures and rows of any length: every way must
    // land each byte in its place, without a row lost or spilled into the next plane.
    struct {
        const char *name;
        uint32_t w, h, pad;
    } const rows[] = {
        {"paddedRows", 64, 48, 32},
        {"rowsWithoutPadding", 64, 48, 0},
        {"largeRowsWithoutPadding", 1280, 720, 0},
        {"largePaddedRowsOfOddLength", 1000, 600, 24},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Queue queue;
        ASSERT_EQ(XXYUV_InitQueue(&queue.q, 10, row.w, row.h), 0u);
        XXYUV_FRAME_S *slot = nullptr;
        EXPECT_EQ(XXYUV_PeekFrame(&queue.q, &slot), (uint32_t)XX_ERR_QUEUE_EMPTY);
        EXPECT_EQ(XXYUV_PopFrame(&queue.q), (uint32_t)XX_ERR_QUEUE_EMPTY);

        Picture pic(row.w, row.h, row.pad);
        XX_TIME_S before = XX_GetTime();
        ASSERT_EQ(XXYUV_PutFrame(&queue.q, &pic.out), 0u);
        EXPECT_EQ(XXYUV_GetCount(&queue.q), 1u);
        ASSERT_EQ(XXYUV_PeekFrame(&queue.q, &slot), 0u);
        EXPECT_EQ(slot->ulWidth, row.w);
        EXPECT_EQ(slot->ulHeight, row.h);
        EXPECT_EQ(slot->ulYPitch, row.w);
        EXPECT_EQ(slot->ulUPitch, row.w / 2);
        EXPECT_EQ(slot->ulVPitch, row.w / 2);
        EXPECT_GE(XX_DiffMs(&slot->stPutTime, &before), 0);
        const uint8_t *planes[3] = {slot->pucY, slot->pucU, slot->pucV};
        const uint32_t widths[3] = {row.w, row.w / 2, row.w / 2}, heights[3] = {row.h, row.h / 2, row.h / 2};
        for (int p = 0; p < 3; ++p)
            for (uint32_t r = 0; r < heights[p]; ++r)
                for (uint32_t c = 0; c < widths[p]; ++c)
                    if (planes[p][(size_t)r * widths[p] + c] != Picture::Value(p, r, c))
                        FAIL() << "plane " << p << " row " << r << " column " << c;
        // Peeking again gives the same slot: it stays until popped.
        XXYUV_FRAME_S *again = nullptr;
        ASSERT_EQ(XXYUV_PeekFrame(&queue.q, &again), 0u);
        EXPECT_EQ(again, slot);
        EXPECT_EQ(XXYUV_PopFrame(&queue.q), 0u);
        EXPECT_EQ(XXYUV_GetCount(&queue.q), 0u);
    }
}

TEST(YuvQueue, FullQueueAndOversizedPictureDropTheNewPicture)
{
    Queue queue;
    ASSERT_EQ(XXYUV_InitQueue(&queue.q, 3, 64, 48), 0u); // 4 slots, 3 pictures
    Picture pic(64, 48);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(XXYUV_PutFrame(&queue.q, &pic.out), 0u);
    EXPECT_EQ(XXYUV_PutFrame(&queue.q, &pic.out), (uint32_t)XX_ERR_QUEUE_FULL);
    EXPECT_EQ(XXYUV_GetCount(&queue.q), 3u);
    ASSERT_EQ(XXYUV_PopFrame(&queue.q), 0u);
    Picture big(128, 96); // more than (64 + 16) x (48 + 16)
    EXPECT_EQ(XXYUV_PutFrame(&queue.q, &big.out), (uint32_t)XX_ERR_QUEUE_FULL);
    Picture small(32, 24);
    EXPECT_EQ(XXYUV_PutFrame(&queue.q, &small.out), 0u);
    XXYUV_QUEUE_S none{};
    EXPECT_EQ(XXYUV_PutFrame(&none, &pic.out), (uint32_t)XX_ERR_QUEUE_FULL);
    EXPECT_EQ(XXYUV_GetCount(&none), 0u);
}

TEST(YuvQueue, EmptyQueueGrowsForALargerPictureAndTakesIt)
{
    Queue queue;
    ASSERT_EQ(XXYUV_InitQueue(&queue.q, 4, 320, 240), 0u);
    Picture small(320, 240), big(640, 480);
    ASSERT_EQ(XXYUV_PutFrame(&queue.q, &small.out), 0u);
    // Not while the render side may still hold a slot.
    EXPECT_EQ(XXYUV_GrowSlots(&queue.q, 640, 480), (uint32_t)XX_ERR_QUEUE_FULL);
    ASSERT_EQ(XXYUV_PopFrame(&queue.q), 0u);
    ASSERT_EQ(XXYUV_GrowSlots(&queue.q, 640, 480), 0u);
    EXPECT_EQ(queue.q.ulLumaCapacity, 656u * 496u);
    EXPECT_EQ(queue.q.ulCount, 5u);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(XXYUV_PutFrame(&queue.q, &big.out), 0u);
    XXYUV_FRAME_S *slot = nullptr;
    ASSERT_EQ(XXYUV_PeekFrame(&queue.q, &slot), 0u);
    EXPECT_EQ(slot->ulWidth, 640u);
    EXPECT_EQ(slot->pucV[239 * 320 + 319], Picture::Value(2, 239, 319));
    // Beyond the largest picture a slot takes there is no growing.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(XXYUV_PopFrame(&queue.q), 0u);
    EXPECT_EQ(XXYUV_GrowSlots(&queue.q, 8192, 4320), (uint32_t)XX_ERR_QUEUE_FULL);
}

// A decoder picture as the library's reference-counted frame: one whose rows are packed (each as
// long as the picture is wide) is held by reference, not copied, until its pop; one with longer rows
// is copied packed into the slot's own buffers and the frame is not kept.
TEST(YuvQueue, PackedDecoderPicturesAreHeldUntilPoppedOthersCopied)
{
    const struct {
        const char *name;
        int rowAlign; // the frame's row alignment: 32 packs a 64-wide picture, 128 does not
        bool held;
    } cases[] = {{"PackedRowsAreHeld", 32, true}, {"LongerRowsAreCopied", 128, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue;
        ASSERT_EQ(XXYUV_InitQueue(&queue.q, 2, 64, 48), 0u);
        AVFrame *frame = av_frame_alloc();
        ASSERT_NE(frame, nullptr);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = 64;
        frame->height = 48;
        ASSERT_EQ(av_frame_get_buffer(frame, c.rowAlign), 0);
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? 48 : 24, cols = p == 0 ? 64 : 32;
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < cols; ++x)
                    frame->data[p][r * frame->linesize[p] + x] = Picture::Value(p, (uint32_t)r, (uint32_t)x);
        }
        XXCODE_OUT_S out{};
        for (int p = 0; p < 3; ++p) {
            out.apucPlane[p] = frame->data[p];
            out.aullLineSize[p] = (uint64_t)frame->linesize[p];
        }
        out.ullWidth = 64;
        out.ullHeight = 48;
        out.pFrame = frame;
        ASSERT_EQ(XXYUV_PutFrame(&queue.q, &out), 0u);
        XXYUV_FRAME_S *slot = nullptr;
        ASSERT_EQ(XXYUV_PeekFrame(&queue.q, &slot), 0u);
        EXPECT_EQ(slot->pucY == frame->data[0], c.held) << "no copy of a picture held";
        EXPECT_EQ(av_buffer_get_ref_count(frame->buf[0]), c.held ? 2 : 1);
        EXPECT_EQ(slot->ulYPitch, 64u);
        EXPECT_EQ(slot->ulUPitch, 32u);
        EXPECT_EQ(slot->pucY[47 * 64 + 63], Picture::Value(0, 47, 63));
        EXPECT_EQ(slot->pucV[23 * 32 + 31], Picture::Value(2, 23, 31));
        ASSERT_EQ(XXYUV_PopFrame(&queue.q), 0u);
        EXPECT_EQ(av_buffer_get_ref_count(frame->buf[0]), 1) << "let go at the pop";
        // Held again, then let go with the queue.
        ASSERT_EQ(XXYUV_PutFrame(&queue.q, &out), 0u);
        XXYUV_DestroyQueue(&queue.q);
        EXPECT_EQ(av_buffer_get_ref_count(frame->buf[0]), 1) << "let go with the queue";
        av_frame_free(&frame);
    }
}
