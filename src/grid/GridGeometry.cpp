#include "grid/GridGeometry.h"

#include <algorithm>
#include <cmath>

namespace GridGeometry {

double alternativeStarRowHeight(double s) { return std::max(std::max(0.06 * s, 7.0) + 4, 20.0); }

QSize itemSize(double s, Look look) {
    if (look == Look::alternative) {
        // Padding 5, picture, 3, two name lines, 3, star row, padding 5.
        const double h = 5 + 0.75 * s + 3 + 2 * nameLineHeight + 3 + alternativeStarRowHeight(s) + 5;
        return QSize(int(std::lround(s + 10)), int(std::ceil(h - 1e-9)));
    }
    const double stack = 5 + 0.75 * s + 4 + 14 + 3 + (std::max(0.06 * s, 8.0) + 1) + 7;
    const double h = std::ceil(std::max(0.75 * s + 50, stack) - 1e-9);
    return QSize(int(std::lround(s + 10)), int(h));
}

int columns(double viewWidth, double s) {
    const double n = std::floor((viewWidth - 2 * inset) / (s + 10 + interItemSpacing));
    if (!std::isfinite(n) || n < 1) return 1;
    return int(n);
}

int alternativeColumns(double width, double s) {
    const double n = std::trunc((width + interItemSpacing) / (s + interItemSpacing));
    if (!std::isfinite(n) || n < 1) return 1;
    return n > 100000 ? 100000 : int(n);
}

Layout Layout::make(int viewWidth, double thumbnailSize, int count, Look look) {
    if (look == Look::collection) return make(viewWidth, thumbnailSize, count);
    Layout l;
    l.count = std::max(0, count);
    l.item = itemSize(thumbnailSize, look);
    const int n = alternativeColumns(viewWidth, thumbnailSize);
    l.columns = n;
    // Flexible columns share the width inside the insets; each cell sits in the middle of its
    // column and the block of columns in the middle of the view.
    const double s = std::max(thumbnailSize, 1.0);
    const double avail = viewWidth - 2.0 * inset;
    const double columnWidth = std::clamp((avail - interItemSpacing * (n - 1.0)) / n, s, s + alternativeColumnGrowth);
    double pitch = columnWidth + interItemSpacing;
    const int w = l.item.width();
    // Columns at their minimum can be wider than the view: the gaps give way first.
    if (n > 1 && (n - 1) * pitch + w > viewWidth) pitch = std::max<double>(w, double(viewWidth - w) / (n - 1));
    const int step = int(std::floor(pitch));
    l.gapX = step - w;
    const int span = (n - 1) * step + w;
    l.originX = std::max(0, (viewWidth - span) / 2);
    return l;
}

Layout Layout::make(int viewWidth, double thumbnailSize, int count) {
    Layout l;
    l.count = std::max(0, count);
    l.item = itemSize(thumbnailSize);
    l.columns = GridGeometry::columns(viewWidth, thumbnailSize);
    // Spare width goes into the gaps, as a justified flow layout does.
    if (l.columns > 1) {
        const int spare = viewWidth - 2 * inset - l.columns * l.item.width();
        l.gapX = std::max(interItemSpacing, spare / (l.columns - 1));
    }
    return l;
}

int Layout::contentHeight() const {
    const int r = rows();
    if (r == 0) return 2 * inset;
    return 2 * inset + r * item.height() + (r - 1) * lineSpacing;
}

QRect Layout::itemRect(int i) const {
    const int row = i / columns;
    const int col = i % columns;
    return QRect(originX + col * (item.width() + gapX), inset + row * rowHeight(), item.width(),
                 item.height());
}

std::optional<int> Layout::indexAt(QPoint p) const {
    if (count <= 0 || p.x() < originX || p.y() < inset) return std::nullopt;
    const int row = (p.y() - inset) / rowHeight();
    if ((p.y() - inset) % rowHeight() >= item.height()) return std::nullopt;
    const int pitch = item.width() + gapX;
    const int col = (p.x() - originX) / pitch;
    if (col >= columns || (p.x() - originX) % pitch >= item.width()) return std::nullopt;
    const int i = row * columns + col;
    if (i >= count) return std::nullopt;
    return i;
}

std::optional<std::pair<int, int>> Layout::visibleRange(int top, int bottom) const {
    if (count <= 0 || bottom <= top) return std::nullopt;
    // A row is visible when its top lies before `bottom` and its bottom after `top`.
    if (bottom - 1 < inset) return std::nullopt;
    const int lastRow = std::min((bottom - 1 - inset) / rowHeight(), rows() - 1);
    int fr = std::max(0, (top - inset) / rowHeight());
    while (fr <= lastRow && inset + fr * rowHeight() + item.height() <= top) ++fr;
    if (fr > lastRow) return std::nullopt;
    const int first = fr * columns;
    const int last = std::min(count - 1, (lastRow + 1) * columns - 1);
    if (first > last) return std::nullopt;
    return std::make_pair(first, last);
}

int viewportMargin(int actualColumns, bool recursiveMode) {
    return recursiveMode ? std::clamp(actualColumns, 1, 3) : std::clamp(actualColumns, 2, 8);
}

std::optional<std::pair<int, int>> keepWindow(int firstVisible, int lastVisible, int margin, int count) {
    if (count <= 0) return std::nullopt;
    const int start = std::max(0, firstVisible - margin);
    const int end = std::min(lastVisible + margin, count - 1);
    if (end < start) return std::nullopt;
    return std::make_pair(start, end);
}

} // namespace GridGeometry
