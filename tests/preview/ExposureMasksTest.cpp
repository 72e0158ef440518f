#include <gtest/gtest.h>

#include "preview/ExposureMasks.h"

using namespace ExposureMasks;

namespace {
QImage filled(QRgb c, QSize size = {16, 16}) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}
int marked(const QImage& mask) {
    int n = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) n += qAlpha(mask.pixel(x, y)) > 0;
    return n;
}
}  // namespace

TEST(ExposureMasks, ZebraStripesOnlyAtAndAboveThreshold) {
    const int v = zebraThreshold;
    EXPECT_EQ(marked(zebra(filled(qRgb(v - 1, v - 1, v - 1)))), 0);
    const QImage at = zebra(filled(qRgb(v, v, v)));
    // Half of every stripe period is marked.
    EXPECT_EQ(marked(at), 16 * 16 * zebraStripeWidth / zebraStripePeriod);
    EXPECT_GT(qAlpha(at.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(at.pixel(zebraStripeWidth, 0)), 0);
}

TEST(ExposureMasks, ClippingMarksHighlightsAndShadows) {
    struct Case {
        QRgb pixel;
        QColor expected;  // invalid = unmarked
    };
    const Case cases[] = {
        {qRgb(highlightClipLevel, 10, 10), highlightClipColor},
        {qRgb(highlightClipLevel - 1, 200, 200), QColor()},
        {qRgb(shadowClipLevel, shadowClipLevel, shadowClipLevel), shadowClipColor},
        {qRgb(shadowClipLevel, shadowClipLevel, shadowClipLevel + 1), QColor()},
        {qRgb(0, 0, 255), highlightClipColor},  // one clipped channel is enough
    };
    for (const Case& c : cases) {
        const QImage mask = clipping(filled(c.pixel, {2, 2}));
        if (!c.expected.isValid())
            EXPECT_EQ(marked(mask), 0) << std::hex << c.pixel;
        else
            EXPECT_EQ(mask.pixel(0, 0), qPremultiply(c.expected.rgba())) << std::hex << c.pixel;
    }
}

TEST(ExposureMasks, FocusPeakingFindsSharpEdgesOnly) {
    QImage edge(20, 20, QImage::Format_RGB32);
    edge.fill(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x) edge.setPixel(x, y, qRgb(255, 255, 255));
    const QImage mask = focusPeaking(edge);
    EXPECT_GT(qAlpha(mask.pixel(10, 10)), 0);
    EXPECT_EQ(qAlpha(mask.pixel(3, 10)), 0);
    EXPECT_EQ(qAlpha(mask.pixel(16, 10)), 0);
    // A gentle ramp has no edge strong enough.
    QImage ramp(20, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ramp.setPixel(x, y, qRgb(x * 10, x * 10, x * 10));
    EXPECT_EQ(marked(focusPeaking(ramp)), 0);
    EXPECT_EQ(marked(focusPeaking(filled(qRgb(1, 2, 3), {2, 2}))), 0);
}

TEST(ExposureMasks, AnalysisImageIsBounded) {
    EXPECT_EQ(analysisImage(filled(0, {4000, 2000})).size(), QSize(analysisLongSide, analysisLongSide / 2));
    EXPECT_EQ(analysisImage(filled(0, {300, 200})).size(), QSize(300, 200));
    EXPECT_TRUE(analysisImage(QImage()).isNull());
}
