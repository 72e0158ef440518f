#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// Where the cells of the thumbnail grid go. One owner of the column count: the grid computes it
// here from its own width and publishes it; nothing else derives columns from a width.
namespace GridGeometry {

constexpr int inset = 8;            // around the cells, all four edges
constexpr int interItemSpacing = 12;
constexpr int lineSpacing = 10;

// The two cell looks of the grid: the default one and the one of the "useLazyVGrid" setting.
enum class Look { collection, alternative };

// Height of one line of the alternative look's name (two lines at most).
constexpr int nameLineHeight = 15;
// Columns of the alternative look: flexible, from s to s + 60 wide.
constexpr int alternativeColumnGrowth = 60;

// Cell size for a thumbnail size s: width s + 10; height fits picture, name and star row.
QSize itemSize(double thumbnailSize, Look look = Look::collection);
// Columns that fit a view width (at least 1).
int columns(double viewWidth, double thumbnailSize);
// Columns of the alternative look: (width + 12) / (s + 12) cut toward zero, at least 1.
int alternativeColumns(double width, double thumbnailSize);
// Height of the alternative look's star row: max(0.06 s, 7) + 4, at least 20.
double alternativeStarRowHeight(double thumbnailSize);

// The laid-out grid for a width, a size and an item count.
struct Layout {
    int count = 0;
    int columns = 1;
    QSize item;
    int gapX = 0;  // horizontal distance between neighbouring cells
    int originX = inset;  // left edge of the first column's cells

    static Layout make(int viewWidth, double thumbnailSize, int count);
    // The alternative look counts its columns with its own formula; when its columns at their
    // narrowest are still wider than the view, the gaps give way so that every cell shows.
    static Layout make(int viewWidth, double thumbnailSize, int count, Look look);

    int rows() const { return count <= 0 ? 0 : (count + columns - 1) / columns; }
    int rowHeight() const { return item.height() + lineSpacing; }
    int contentHeight() const;
    // Cell of item i in content coordinates.
    QRect itemRect(int i) const;
    // Item under a content point; nothing over gaps, insets and past the last item.
    std::optional<int> indexAt(QPoint p) const;
    // First and last items whose cells meet the content band [top, bottom); nothing when none.
    std::optional<std::pair<int, int>> visibleRange(int top, int bottom) const;
    // Items whose cells intersect a content rectangle, ascending.
    template <typename F>
    void forEachIntersecting(const QRect& band, F&& fn) const;
};

// Items kept wanted around the visible ones while scrolling.
int viewportMargin(int actualColumns, bool recursiveMode);
// The window [first - margin, last + margin] clamped to the list; nothing when empty.
std::optional<std::pair<int, int>> keepWindow(int firstVisible, int lastVisible, int margin, int count);

template <typename F>
void Layout::forEachIntersecting(const QRect& band, F&& fn) const {
    if (count <= 0 || band.isEmpty()) return;
    const auto range = visibleRange(band.top(), band.bottom() + 1);
    if (!range) return;
    for (int i = range->first; i <= range->second; ++i)
        if (itemRect(i).intersects(band)) fn(i);
}

} // namespace GridGeometry
