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

TEST(GridGeometry, AlternativeColumnsFromWidthAndSize) {
    // (width + 12) / (s + 12), cut toward zero, at least one.
    struct Case { double width, s; int expected; };
    for (const Case& c : {Case{960, 150, 6}, Case{959, 150, 5}, Case{0, 150, 1}, Case{-40, 150, 1},
                          Case{149, 150, 1}, Case{311, 150, 1}, Case{312, 150, 2}, Case{312, 144, 2}}) {
        EXPECT_EQ(alternativeColumns(c.width, c.s), c.expected) << c.width << " / " << c.s;
    }
    // The default look keeps its own count for the same width.
    EXPECT_EQ(columns(960, 150), 5);
}

TEST(GridGeometry, AlternativeCellHoldsTwoNameLinesAndAGrowingStarRow) {
    // 5 + 0.75 s + 3 + two lines + 3 + star row (at least 20) + 5.
    EXPECT_EQ(itemSize(120, Look::alternative), QSize(130, 156));
    EXPECT_EQ(itemSize(300, Look::alternative), QSize(310, 2 * 5 + 225 + 6 + 2 * nameLineHeight + 22));
    EXPECT_DOUBLE_EQ(alternativeStarRowHeight(100), 20);
    EXPECT_DOUBLE_EQ(alternativeStarRowHeight(400), 28);
}

TEST(GridGeometry, AlternativeLayoutKeepsEveryCellInsideTheView) {
    // Six columns at their narrowest (150 + 12 each) are wider than 960: the gaps give way.
    const Layout l = Layout::make(960, 150, 40, Look::alternative);
    ASSERT_EQ(l.columns, 6);
    EXPECT_EQ(l.item, itemSize(150, Look::alternative));
    EXPECT_GE(l.itemRect(0).left(), 0);
    EXPECT_LE(l.itemRect(5).right(), 960 - 1) << "the last column fits the view";
    EXPECT_GE(l.gapX, 0);
    // With room to spare the cells sit in the middle: equal room on both sides (within a pixel).
    const Layout roomy = Layout::make(1000, 150, 40, Look::alternative);
    ASSERT_EQ(roomy.columns, 6);
    EXPECT_GE(roomy.gapX, interItemSpacing - 10);
    EXPECT_LE(std::abs(roomy.itemRect(0).left() - (999 - roomy.itemRect(5).right())), 1);
    EXPECT_EQ(l.itemRect(6).top(), inset + l.item.height() + lineSpacing);
    for (int i : {0, 5, 6, 39}) EXPECT_EQ(l.indexAt(l.itemRect(i).center()), i);
    EXPECT_FALSE(l.indexAt(QPoint(l.itemRect(0).left() - 1, l.itemRect(0).center().y())));

    // Wide views: columns grow to s + 60 at most and the block is centred.
    const Layout wide = Layout::make(2000, 150, 3, Look::alternative);
    EXPECT_EQ(wide.columns, 12);
    EXPECT_LE(wide.item.width() + wide.gapX, 150 + 60 + interItemSpacing);
    // Too narrow for one cell: one column from the left edge.
    const Layout narrow = Layout::make(100, 150, 3, Look::alternative);
    EXPECT_EQ(narrow.columns, 1);
    EXPECT_EQ(narrow.itemRect(0).left(), 0);
}
