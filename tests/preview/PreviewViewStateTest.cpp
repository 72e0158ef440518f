#include <gtest/gtest.h>

#include "preview/PreviewViewState.h"

#include <QList>

namespace {
PreviewViewState state(QSize image, QSizeF view, double dpr = 1.0) {
    PreviewViewState s;
    s.setViewSize(view, dpr);
    s.setImageSize(image);
    return s;
}
}  // namespace

TEST(PreviewViewState, FitCentresTheWholeImageAndNeverUpscales) {
    auto s = state({6000, 4000}, {800, 600});
    EXPECT_TRUE(s.isFit());
    EXPECT_DOUBLE_EQ(s.fitScale(), 800.0 / 6000);
    EXPECT_EQ(s.imageRect(), QRectF(0, 300 - 4000 * (800.0 / 6000) / 2, 800, 4000 * (800.0 / 6000)));
    auto small = state({200, 100}, {800, 600});
    EXPECT_DOUBLE_EQ(small.fitScale(), 1.0);
    EXPECT_EQ(small.imageRect(), QRectF(300, 250, 200, 100));
    // On a 2x screen fit counts device pixels.
    auto retina = state({6000, 4000}, {800, 600}, 2.0);
    EXPECT_DOUBLE_EQ(retina.fitScale(), 1600.0 / 6000);
    EXPECT_EQ(retina.imageRect().width(), 800);
}

TEST(PreviewViewState, ZoomStepsThroughPresetsAndBackToFit) {
    auto s = state({6000, 4000}, {800, 600});  // fit ~13 %
    QList<int> up;
    for (int i = 0; i < 7; ++i) {
        s.zoomIn();
        up << s.zoomPercent();
    }
    EXPECT_EQ(up, (QList<int>{25, 50, 100, 200, 400, 800, 800}));
    QList<int> down;
    for (int i = 0; i < 7; ++i) {
        s.zoomOut();
        down << (s.isFit() ? 0 : s.zoomPercent());
    }
    EXPECT_EQ(down, (QList<int>{400, 200, 100, 50, 25, 0, 0}));
    // An image that fits at 60 %: zooming out of 100 % goes to fit, not to 50 %.
    auto mid = state({1000, 1000}, {600, 600});
    mid.setPreset(ZoomPreset::p100);
    mid.zoomOut();
    EXPECT_TRUE(mid.isFit());
}

TEST(PreviewViewState, PanIsClampedToTheImageEdges) {
    auto s = state({4000, 3000}, {800, 600});
    s.setPreset(ZoomPreset::p100);
    EXPECT_EQ(s.center(), QPointF(2000, 1500));
    EXPECT_TRUE(s.canPan());
    s.panBy({100, -50});  // drag right/up shows the left/bottom side
    EXPECT_EQ(s.center(), QPointF(1900, 1550));
    s.panBy({100000, 100000});
    EXPECT_EQ(s.center(), QPointF(400, 300));
    EXPECT_EQ(s.imageRect().topLeft(), QPointF(0, 0));
    s.panBy({-100000, -100000});
    EXPECT_EQ(s.visibleImageRect(), QRectF(3200, 2400, 800, 600));
    // In fit mode nothing moves.
    s.fitToView();
    s.panBy({50, 50});
    EXPECT_EQ(s.center(), QPointF(2000, 1500));
    EXPECT_FALSE(s.canPan());
}

TEST(PreviewViewState, ZoomAboutAPointKeepsItStill) {
    auto s = state({4000, 3000}, {800, 600});
    s.setPreset(ZoomPreset::p50);
    const QPointF at(600, 200);
    const QRectF before = s.imageRect();
    const QPointF imagePoint = (at - before.topLeft()) / 0.5;
    s.zoomBy(2.0, at);
    EXPECT_NEAR(s.scale(), 1.0, 1e-9);
    const QRectF after = s.imageRect();
    EXPECT_NEAR(after.left() + imagePoint.x() * 1.0, at.x(), 1e-6);
    EXPECT_NEAR(after.top() + imagePoint.y() * 1.0, at.y(), 1e-6);
    s.zoomBy(1000, at);
    EXPECT_DOUBLE_EQ(s.scale(), ZoomPresets::maxScale);
    s.zoomBy(0.0001, at);
    EXPECT_TRUE(s.isFit());
}

TEST(PreviewViewState, LargerStageKeepsTheSpotAndAsksForPixelsWhenNeeded) {
    // The photo's real size (6000 wide) replaces a stand-in's (1584): the same spot; a free zoom
    // keeps its on-screen size, a chosen step (100 %) stays that step of the photo's own pixels.
    struct Case { bool freeZoom; double scale; bool needsFull; };
    for (const Case c : {Case{true, 1584.0 / 6000, false}, Case{false, 1.0, true}}) {
        auto s = state({1584, 1056}, {800, 600});
        if (c.freeZoom)
            s.zoomBy(1.0 / s.fitScale(), {400, 300});
        else
            s.setPreset(ZoomPreset::p100);
        ASSERT_NEAR(s.scale(), 1.0, 1e-9);
        s.centerOn({400, 300});
        s.setImageSize({6000, 4000});
        EXPECT_NEAR(s.center().x(), 400 * 6000.0 / 1584, 1e-6) << c.freeZoom;
        EXPECT_NEAR(s.scale(), c.scale, 1e-9) << c.freeZoom;
        EXPECT_EQ(s.needsMorePixelsThan(1584), c.needsFull) << c.freeZoom;
    }
    auto s = state({6000, 4000}, {800, 600});
    s.setPreset(ZoomPreset::p100);
    EXPECT_TRUE(s.needsMorePixelsThan(1584));
    s.fitToView();
    EXPECT_FALSE(s.needsMorePixelsThan(1584));  // fit at 13 % needs 800 px
}

TEST(PreviewViewState, DoubleClickTogglesFitAndActualSize) {
    auto s = state({4000, 3000}, {800, 600});
    s.toggleFitActual({400, 300});
    EXPECT_FALSE(s.isFit());
    EXPECT_EQ(s.zoomPercent(), 100);
    EXPECT_EQ(s.center(), QPointF(2000, 1500));
    s.toggleFitActual({0, 0});
    EXPECT_TRUE(s.isFit());
}
