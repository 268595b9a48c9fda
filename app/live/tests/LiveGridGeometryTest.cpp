// The live grid's arithmetic: pane sizes and grid heights in every split, where each item sits,
// which item a point falls on, and which pages a content offset shows and settles on.
#include "live/screens/PLLiveGridGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

double round3(double v)
{
    return std::round(v * 1000) / 1000;
}

struct SizeCase {
    uint64_t panes;
    bool landscape;
    double gridWidth;
    double gridHeight; // landscape only
    double width;
    double height;
    double portraitGrid; // portrait only: the grid's height for that width
};

class PaneSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PaneSize, ToThreeDecimals)
{
    const SizeCase &c = GetParam();
    const QSizeF size = PLLiveGridGeometry(c.gridWidth, c.gridHeight, c.panes, c.landscape).itemSize();
    EXPECT_DOUBLE_EQ(round3(size.width()), c.width);
    EXPECT_DOUBLE_EQ(round3(size.height()), c.height);
    if (!c.landscape) {
        EXPECT_DOUBLE_EQ(round3(PLLiveGridGeometry::portraitHeight(c.gridWidth, c.panes)), c.portraitGrid);
    }
}

INSTANTIATE_TEST_SUITE_P(Grid320, PaneSize,
                         ::testing::Values(SizeCase{1, false, 320, 0, 318, 289.762, 292.503},
                                           SizeCase{4, false, 320, 0, 158, 142.721, 290.726},
                                           SizeCase{9, false, 320, 0, 104.667, 101.326, 312.042},
                                           SizeCase{16, false, 320, 0, 78, 69.893, 289.406},
                                           // Landscape: the height comes from the grid's height (a 320 x 180 grid).
                                           SizeCase{1, true, 320, 180, 318, 178, 0},
                                           SizeCase{4, true, 320, 180, 158, 88, 0},
                                           SizeCase{9, true, 320, 180, 104.667, 58, 0},
                                           SizeCase{16, true, 320, 180, 78, 43, 0},
                                           // A split other than 1, 4, 9 or 16 is laid out as one pane.
                                           SizeCase{2, false, 320, 0, 318, 289.762, 292.503}),
                         [](const auto &info) {
                             return (info.param.landscape ? std::string("Landscape") : std::string("Portrait")) +
                                    std::to_string(info.param.panes);
                         });

TEST(GridItems, PagesSitSideBySideAndColumnsFillFirst)
{
    // Four panes on a 320-wide portrait grid: item 1 is under item 0, item 2 right of item 0, item 4
    // the next page's first pane one point after the page edge.
    const PLLiveGridGeometry grid(320, 0, 4, false);
    const QSizeF size = grid.itemSize();
    struct {
        int64_t item;
        double x;
        double y;
    } cases[] = {
        {0, 1, 1},
        {1, 1, 1 + size.height() + 2},
        {2, 1 + size.width() + 2, 1},
        {3, 1 + size.width() + 2, 1 + size.height() + 2},
        {4, 321, 1},
        {7, 320 + 1 + size.width() + 2, 1 + size.height() + 2},
    };
    for (const auto &c : cases) {
        const QRectF frame = grid.itemFrame(c.item);
        EXPECT_DOUBLE_EQ(frame.x(), c.x) << c.item;
        EXPECT_DOUBLE_EQ(frame.y(), c.y) << c.item;
        EXPECT_EQ(frame.size(), size) << c.item;
    }
    // The last column of a page ends one point before the page edge, at every split.
    for (uint64_t n : {1, 4, 9, 16}) {
        const QRectF last = PLLiveGridGeometry(320, 200, n, true).itemFrame(static_cast<int64_t>(n) - 1);
        EXPECT_NEAR(last.right(), 319, 1e-9) << n;
        EXPECT_NEAR(last.bottom(), 199, 1e-9) << n;
    }
}

TEST(GridItems, APointFindsThePaneItFallsOnAndNoneBetweenThem)
{
    // Portrait, four panes 158 x 142.721 on a 320-wide grid; landscape, sixteen panes 148 x 98 on
    // a 600 x 400 grid.
    struct {
        const char *name;
        PLLiveGridGeometry grid;
        QPointF point;
        std::optional<int64_t> item;
    } cases[] = {
        {"first pane's corner", {320, 0, 4, false}, {1, 1}, 0},
        {"first pane", {320, 0, 4, false}, {80, 70}, 0},
        {"under the first pane", {320, 0, 4, false}, {80, 150}, 1},
        {"right of the first pane", {320, 0, 4, false}, {200, 70}, 2},
        {"gap between columns", {320, 0, 4, false}, {160, 70}, std::nullopt},
        {"gap between rows", {320, 0, 4, false}, {80, 144.721}, std::nullopt},
        {"left of the frames", {320, 0, 4, false}, {0.5, 10}, std::nullopt},
        {"below the last row", {320, 0, 4, false}, {80, 300}, std::nullopt},
        {"second page", {320, 0, 4, false}, {400, 150}, 5},
        {"before the grid", {320, 0, 4, false}, {-5, 10}, std::nullopt},
        {"landscape's last pane", {600, 400, 16, true}, {500, 350}, 15},
        {"a grid of no width", {0, 0, 4, false}, {0, 0}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.grid.itemAt(c.point), c.item) << c.name;
    }
}

TEST(GridPaging, OffsetsShowPagesAndSettleOnWholeOnes)
{
    const PLLiveGridGeometry grid(320, 290, 4, false);
    const std::pair<double, std::pair<int64_t, int64_t>> shown[] = {
        {0, {0, 0}}, {320, {1, 1}}, {100, {0, 1}}, {639.5, {1, 2}}};
    for (const auto &[offset, pages] : shown) {
        EXPECT_EQ(grid.pagesShown(offset), pages) << offset;
    }
    // A resting offset a hair short of a page edge is on that page; a drag let go goes to the
    // nearest page.
    EXPECT_EQ(grid.pageAt(320 - 1e-7), 1);
    EXPECT_EQ(grid.pageAt(300), 0);
    EXPECT_EQ(grid.nearestPage(159), 0);
    EXPECT_EQ(grid.nearestPage(161), 1);
    EXPECT_EQ(grid.nearestPage(-30), 0);
    // Offsets stay inside the pages; no pages is one.
    EXPECT_EQ(grid.clampedOffset(-10, 3), 0);
    EXPECT_EQ(grid.clampedOffset(1000, 3), 640);
    EXPECT_EQ(grid.clampedOffset(500, 3), 500);
    EXPECT_EQ(grid.clampedOffset(100, 0), 0);
    // A grid not laid out yet (no width) shows and rests on the first page.
    const PLLiveGridGeometry empty(0, 0, 4, false);
    EXPECT_EQ(empty.pagesShown(50), (std::pair<int64_t, int64_t>{0, 0}));
    EXPECT_EQ(empty.pageAt(50), 0);
    EXPECT_EQ(empty.nearestPage(50), 0);
}

} // namespace
