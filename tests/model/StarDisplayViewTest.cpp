#include "model/AppTheme.h"
#include "model/StarDisplayView.h"

#include <gtest/gtest.h>

#include <QImage>

TEST(StarDisplayView, CompactShowsOnlyEarnedStars) {
    StarDisplayView none(0, 12, true);
    EXPECT_EQ(none.starCount(), 0);
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));  // takes no space
    StarDisplayView negative(-2, 12, true);
    EXPECT_EQ(negative.sizeHint(), QSize(0, 0));

    StarDisplayView two(2, 12, true);
    EXPECT_EQ(two.starCount(), 2);
    EXPECT_EQ(two.sizeHint(), QSize(24, 12));
    two.resize(two.sizeHint());
    const QImage img = two.grab().toImage();
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(img.pixelColor(two.starRect(i).center().toPoint()), AppTheme::starGold());

    // No upper bound on the count.
    EXPECT_EQ(StarDisplayView(7, 10, true).sizeHint(), QSize(70, 10));
}

TEST(StarDisplayView, FullFormShowsFiveStars) {
    StarDisplayView zero(0, 12, false);
    EXPECT_EQ(zero.starCount(), 5);
    EXPECT_EQ(zero.sizeHint(), QSize(60, 12));
    zero.resize(zero.sizeHint());
    const QImage img = zero.grab().toImage();
    for (int i = 1; i <= 5; ++i) EXPECT_NE(img.pixelColor(zero.starRect(i).center().toPoint()), AppTheme::starGold());

    StarDisplayView four(4, 12, false);
    four.resize(four.sizeHint());
    const QImage img4 = four.grab().toImage();
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(img4.pixelColor(four.starRect(i).center().toPoint()) == AppTheme::starGold(), i <= 4) << i;
}
