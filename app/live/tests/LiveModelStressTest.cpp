// Sixteen panes playing from recorder-sim while a redraw takes every pane's lock 30 times a second,
// panes are deleted and bound again and the page size and page change; `make tsan` runs it under
// ThreadSanitizer.
#include "LiveModelSimSupport.h"

namespace {

using livetest::kEventWaitMs;
using livetest::LiveSimTest;

TEST_F(LiveSimTest, SixteenPanesThroughDeletesAndPageChanges)
{
    recorder();
    make(16);
    bindChannels(1, 16);
    const auto cells = model->getLiveCellList();
    livetest::Redraw redraw(cells);
    model->startCurrentPageCell();
    for (size_t i = 0; i < cells.size(); ++i) {
        ASSERT_TRUE(apptest::waitUntil([&] { return redraw.drawn(i) > 0; }, kEventWaitMs)) << "pane " << i;
    }

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Delete two panes and bind their channels again.
        for (int32_t index : {3, 10}) {
            const auto channel = model->getLiveCellList()[static_cast<size_t>(index)]->channelInfo();
            model->deleteVideoCellWithIndex(index);
            model->bindLiveCellWithChannelInfo(channel, index);
        }
        model->startCurrentPageCell();
        // Four pages of four, through each, then sixteen again.
        model->updateScreenWithNewModel(4);
        for (int32_t page : {1, 2, 3, 0}) {
            EXPECT_TRUE(model->jumpNextPage(page));
        }
        model->updateScreenWithNewModel(16);
        model->startCurrentPageCell();
    }
    ASSERT_TRUE(workersEnd());
    EXPECT_EQ(model->livingCellList().size(), 16u);
    const uint64_t before = redraw.drawn(0);
    EXPECT_TRUE(apptest::waitUntil([&] { return redraw.drawn(0) > before; }, kEventWaitMs));
    model->stopCurrentPageCell();
    ASSERT_TRUE(workersEnd());
    EXPECT_TRUE(model->livingCellList().empty());
}

} // namespace
