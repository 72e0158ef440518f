#include "grid/GridGeometry.h"

#include <gtest/gtest.h>

using namespace GridGeometry;

TEST(GridGeometry, ItemSizeFollowsThumbnailSize) {
    struct Case { double s; QSize expected; };
    for (const Case& c : {Case{120, {130, 140}}, Case{300, {310, 277}}, Case{100, {110, 125}},
                          Case{266, {276, 250}}, Case{267, {277, 251}}}) {
        EXPECT_EQ(itemSize(c.s), c.expected) << c.s;
    }
}

TEST(GridGeometry, ColumnsForWidth) {
    // (W - 16) / (s + 22), at least one.
    EXPECT_EQ(columns(16 + 3 * 142, 120), 3);
    EXPECT_EQ(columns(16 + 3 * 142 - 1, 120), 2);
    EXPECT_EQ(columns(50, 120), 1);
    EXPECT_EQ(columns(0, 120), 1);
    EXPECT_EQ(columns(-30, 120), 1);
}

TEST(GridGeometry, LayoutPlacesAndFindsItems) {
    const Layout l = Layout::make(16 + 3 * 142, 120, 10);
    ASSERT_EQ(l.columns, 3);
    EXPECT_EQ(l.rows(), 4);
    EXPECT_EQ(l.itemRect(0), QRect(8, 8, 130, 140));
    EXPECT_EQ(l.itemRect(4).topLeft(), QPoint(8 + l.item.width() + l.gapX, 8 + 150));
    EXPECT_EQ(l.contentHeight(), 16 + 4 * 140 + 3 * 10);
    EXPECT_EQ(l.indexAt(QPoint(10, 10)), 0);
    EXPECT_EQ(l.indexAt(l.itemRect(7).center()), 7);
    EXPECT_FALSE(l.indexAt(QPoint(2, 2)));                      // inset
    EXPECT_FALSE(l.indexAt(QPoint(10, 8 + 140 + 5)));           // between rows
    EXPECT_FALSE(l.indexAt(l.itemRect(9).center() + QPoint(l.item.width() + l.gapX, 0)));  // past the end
}

TEST(GridGeometry, VisibleRangeCoversRowsMeetingTheBand) {
    const Layout l = Layout::make(16 + 4 * 142, 120, 100);  // 4 columns, 25 rows
    ASSERT_EQ(l.columns, 4);
    // Rows start at 8, 158, 308 ... and are 140 high.
    EXPECT_EQ(l.visibleRange(0, 300), std::make_pair(0, 7));
    EXPECT_EQ(l.visibleRange(0, 309), std::make_pair(0, 11));           // row 2 starts inside
    EXPECT_EQ(l.visibleRange(148, 300), std::make_pair(4, 7));          // row 0 ends at 148
    EXPECT_EQ(l.visibleRange(147, 300), std::make_pair(0, 7));
    EXPECT_EQ(l.visibleRange(100000, 100500), std::nullopt);
    EXPECT_EQ(Layout::make(500, 120, 0).visibleRange(0, 500), std::nullopt);
    const Layout last = Layout::make(16 + 4 * 142, 120, 10);
    EXPECT_EQ(last.visibleRange(0, 10000), std::make_pair(0, 9));
}

TEST(GridGeometry, ViewportMarginByColumnsAndMode) {
    EXPECT_EQ(viewportMargin(5, false), 5);
    EXPECT_EQ(viewportMargin(1, false), 2);
    EXPECT_EQ(viewportMargin(12, false), 8);
    EXPECT_EQ(viewportMargin(5, true), 3);
    EXPECT_EQ(viewportMargin(0, true), 1);
}

TEST(GridGeometry, KeepWindowAroundVisibleItems) {
    EXPECT_EQ(keepWindow(10, 19, viewportMargin(4, false), 100), std::make_pair(6, 23));
    EXPECT_EQ(keepWindow(95, 99, viewportMargin(4, false), 100), std::make_pair(91, 99));
    EXPECT_EQ(keepWindow(0, 3, 8, 4), std::make_pair(0, 3));
    EXPECT_EQ(keepWindow(0, 0, 2, 0), std::nullopt);
}
