#pragma once
// The arithmetic of the live screen's pane grid (points = device-independent pixels): pages of 1,
// 4, 9 or 16 panes side by side, each page's columns filled first, a one-point frame around every
// pane; which pages a content offset shows and where a drag or the wheel lets the grid rest.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <utility>

class PLLiveGridGeometry {
public:
    // A grid `width` x `height` of `panesPerPage` panes to a page (a split other than 4, 9 or 16
    // is laid out as one pane). In portrait a pane's height follows its width; in landscape the
    // panes share the grid's height.
    PLLiveGridGeometry(double width, double height, uint64_t panesPerPage, bool landscape);

    static int columns(uint64_t panesPerPage);
    // The grid's height in portrait for a grid `width` wide.
    static double portraitHeight(double width, uint64_t panesPerPage);

    // Every pane's size.
    QSizeF itemSize() const;
    // Item `item`'s frame in the grid's content.
    QRectF itemFrame(int64_t item) const;
    // The item whose frame holds `point` (content coordinates), none in the gaps and beside the panes.
    std::optional<int64_t> itemAt(const QPointF &point) const;

    // The first and the last page the content offset `offset` shows (one page when it rests on one).
    std::pair<int64_t, int64_t> pagesShown(double offset) const;
    // The page the content rests on at `offset`.
    int64_t pageAt(double offset) const;
    // The page nearest `offset`, where a drag let go settles.
    int64_t nearestPage(double offset) const;
    // `offset` kept within the content of `pages` pages.
    double clampedOffset(double offset, int64_t pages) const;

private:
    static double heightFactor(uint64_t panesPerPage);

    double width_;
    double height_;
    uint64_t panes_;
    bool landscape_;
};
