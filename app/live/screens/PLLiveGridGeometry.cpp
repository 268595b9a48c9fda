/*
 * Turns a pane count and a grid size into pane frames, and content offsets into page numbers.
 * itemFrame() places panes of the size itemSize() gives, and itemAt() tests a point against those
 * same frames, so the two cannot disagree. The number of items is not known here: itemAt() can
 * return an index past the last one, which the caller has to check.
 */
#include "live/screens/PLLiveGridGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// A page that rests on its edge within this fraction of the grid's width is that page.
constexpr double kPageEdgeSlack = 1e-6;
// Below each pane's picture in portrait: its name's strip.
constexpr double kNameStripHeight = 13;

} // namespace

// A count of 0 becomes 1 because itemFrame() divides by it.
PLLiveGridGeometry::PLLiveGridGeometry(double width, double height, uint64_t panesPerPage, bool landscape)
    : width_(width), height_(height), panes_(panesPerPage == 0 ? 1 : panesPerPage), landscape_(landscape)
{}

int PLLiveGridGeometry::columns(uint64_t panesPerPage)
{
    switch (panesPerPage) {
    case 4:
        return 2;
    case 9:
        return 3;
    case 16:
        return 4;
    default:
        return 1;
    }
}

double PLLiveGridGeometry::heightFactor(uint64_t panesPerPage)
{
    switch (panesPerPage) {
    case 4:
        return 1.218;
    case 9:
        return 1.185;
    case 16:
        return 1.371;
    default:
        return 1.149;
    }
}

double PLLiveGridGeometry::portraitHeight(double width, uint64_t panesPerPage)
{
    const double k = columns(panesPerPage);
    // For four panes at a width of 322 this is 264.4 + 26 + 2 = 292.4, just enough for the two
    // rows, which take 291.1 with their frames.
    return width / heightFactor(panesPerPage) + kNameStripHeight * k + k;
}

QSizeF PLLiveGridGeometry::itemSize() const
{
    const double k = columns(panes_);
    // A pane gives up one point on either side: four panes in a width of 322 are (322 - 2) / 2 - 1
    // = 159 wide.
    const double width = (width_ - k) / k - 1;
    const double height = landscape_ ? (height_ - k) / k - 1 : width / heightFactor(panes_) + kNameStripHeight;
    return {width, height};
}

QRectF PLLiveGridGeometry::itemFrame(int64_t item) const
{
    const int k = columns(panes_);
    const QSizeF size = itemSize();
    const auto n = static_cast<int64_t>(panes_);
    const int64_t page = item / n;
    const int64_t inPage = item % n;
    // With four panes, item 1 lies below item 0 and item 2 starts the second column, at x = 1 +
    // 161 = 162 for a width of 322.
    const int64_t column = inPage / k;
    const int64_t row = inPage % k;
    return {page * width_ + 1 + column * (size.width() + 2), 1 + row * (size.height() + 2), size.width(),
            size.height()};
}

std::optional<int64_t> PLLiveGridGeometry::itemAt(const QPointF &point) const
{
    if (width_ <= 0 || point.x() < 0) {
        return std::nullopt;
    }
    const auto n = static_cast<int64_t>(panes_);
    const auto first = static_cast<int64_t>(std::floor(point.x() / width_)) * n;
    for (int64_t item = first; item < first + n; ++item) {
        if (itemFrame(item).contains(point)) {
            return item;
        }
    }
    return std::nullopt;
}

std::pair<int64_t, int64_t> PLLiveGridGeometry::pagesShown(double offset) const
{
    if (width_ <= 0) {
        return {0, 0};
    }
    return {static_cast<int64_t>(std::floor(offset / width_)), static_cast<int64_t>(std::ceil(offset / width_))};
}

int64_t PLLiveGridGeometry::pageAt(double offset) const
{
    // The slack absorbs rounding: at a width of 320, an offset of 959.9999 counts as page 3, while
    // 959 is still page 2.
    return width_ > 0 ? static_cast<int64_t>(offset / width_ + kPageEdgeSlack) : 0;
}

int64_t PLLiveGridGeometry::nearestPage(double offset) const
{
    return width_ > 0 ? static_cast<int64_t>(std::round(offset / width_)) : 0;
}

double PLLiveGridGeometry::clampedOffset(double offset, int64_t pages) const
{
    return std::clamp(offset, 0.0, static_cast<double>(std::max<int64_t>(1, pages) - 1) * width_);
}
