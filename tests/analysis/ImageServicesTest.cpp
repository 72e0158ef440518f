// Horizon levelling, smart crop and the classical enhancement chains.
#include "analysis/AIEnhanceService.h"
#include "analysis/PerspectiveCorrectionService.h"
#include "analysis/SmartCropService.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

namespace {

QImage solidImageServices(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QImage noisy(int w, int h, int level, int spread, quint32 seed = 5) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int v = std::clamp(level + int(seed >> 24) % (2 * spread + 1) - spread, 0, 255);
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}

double channelMean(const QImage& img, int channel) {
    double s = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            s += channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
        }
    return s / (double(img.width()) * img.height());
}

double variance(const QImage& img) {
    const double m = channelMean(img, 1);
    double s = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) s += (qGreen(img.pixel(x, y)) - m) * (qGreen(img.pixel(x, y)) - m);
    return s / (double(img.width()) * img.height());
}

void expectRect(const QRectF& r, double x, double y, double w, double h, const char* name) {
    EXPECT_NEAR(r.x(), x, 1e-4) << name;
    EXPECT_NEAR(r.y(), y, 1e-4) << name;
    EXPECT_NEAR(r.width(), w, 1e-4) << name;
    EXPECT_NEAR(r.height(), h, 1e-4) << name;
}

}  // namespace

TEST(PerspectiveCorrection, LevellingTurn) {
    struct Case {
        const char* name;
        std::optional<double> radians;
        std::optional<double> turn;
    };
    const Case cases[] = {
        {"no horizon", std::nullopt, std::nullopt},
        {"0.002 rad", 0.002, std::nullopt},
        {"10 degrees", 10 * M_PI / 180, 10.0},
        {"-4 degrees", -4 * M_PI / 180, -4.0},
        {"15 degrees and more", 15.001 * M_PI / 180, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> turn = PerspectiveCorrectionService::levellingTurn(c.radians);
        ASSERT_EQ(turn.has_value(), c.turn.has_value()) << c.name;
        if (turn) EXPECT_NEAR(*turn, *c.turn, 1e-9) << c.name;
    }
    // A picture whose horizon leans 6 degrees counter-clockwise is found and turned back clockwise.
    QImage tilted = solidImageServices(800, 600, QColor(30, 60, 110));
    {
        QPainter p(&tilted);
        p.translate(400, 300);
        p.rotate(-6);
        p.fillRect(QRectF(-1000, -1000, 2000, 1000), QColor(170, 200, 235));
    }
    const std::optional<double> turn = PerspectiveCorrectionService::levellingTurn(tilted);
    ASSERT_TRUE(turn.has_value());
    EXPECT_NEAR(*turn, 6, 0.5);
}

TEST(SmartCrop, ProposalExamples) {
    // Nothing found, free: the central 80 % grows past the image, so the whole image.
    expectRect(SmartCropService::suggestCropFor({3000, 2000}, std::nullopt, std::nullopt, {}), 0, 0, 1, 1, "empty");
    // One face, no attention area.
    expectRect(SmartCropService::suggestCropFor({3000, 2000}, std::nullopt, std::nullopt, {QRectF(0.4, 0.3, 0.1, 0.1)}),
               0.165, 0.0775, 0.5, 0.5, "one face");
    // Nothing found, square on 3000 x 2000.
    const QRectF square = SmartCropService::suggestCropFor({3000, 2000}, 1.0, std::nullopt, {});
    expectRect(square, 0.216667, 0, 0.666667, 1, "square");
    EXPECT_NEAR(square.width() * 3000, square.height() * 2000, 1e-6);
    // A subject at the right edge stays inside.
    const QRectF edge = SmartCropService::suggestCropFor({3000, 2000}, std::nullopt, QRectF(0.85, 0.8, 0.15, 0.2), {});
    EXPECT_LE(edge.right(), 1.0 + 1e-12);
    EXPECT_LE(edge.bottom(), 1.0 + 1e-12);
    EXPECT_GE(edge.x(), 0.0);
}

TEST(SmartCrop, InjectedDetectorsAndThirds) {
    SmartCropService::Detectors d;
    d.attentionArea = [](const QImage&) { return std::optional<QRectF>(); };
    d.faces = [](const QImage&) { return QList<QRectF>{QRectF(0.4, 0.3, 0.1, 0.1)}; };
    expectRect(SmartCropService::suggestCrop(solidImageServices(300, 200, Qt::gray), std::nullopt, d), 0.165, 0.0775, 0.5, 0.5,
               "injected face");
    EXPECT_EQ(SmartCropService::nearestThirdPoint({0.1, 0.9}), QPointF(1.0 / 3, 2.0 / 3));
    EXPECT_EQ(SmartCropService::nearestThirdPoint({0.9, 0.1}), QPointF(2.0 / 3, 1.0 / 3));
    // The real detectors on a plain picture find nothing and fall back to the centre.
    expectRect(SmartCropService::suggestCrop(solidImageServices(300, 200, Qt::gray), std::nullopt), 0, 0, 1, 1, "plain");
}

TEST(SmartCrop, HeatmapCoversThePictureAndIsTranslucent) {
    QImage image = solidImageServices(300, 200, QColor(30, 60, 30));
    QPainter(&image).fillRect(200, 30, 40, 30, Qt::yellow);
    const QImage heat = SmartCropService::attentionHeatmap(image);
    ASSERT_EQ(heat.size(), image.size());
    int maxAlpha = 0;
    for (int y = 0; y < heat.height(); ++y)
        for (int x = 0; x < heat.width(); ++x) maxAlpha = std::max(maxAlpha, qAlpha(heat.pixel(x, y)));
    EXPECT_GT(maxAlpha, 50);
    EXPECT_LE(maxAlpha, 154);
    EXPECT_GT(qAlpha(heat.pixel(220, 45)), qAlpha(heat.pixel(20, 180)));
    EXPECT_TRUE(SmartCropService::attentionHeatmap(QImage()).isNull());
}

TEST(Enhancement, FilterChainLiftsShadowsHoldsHighlightsKeepsSize) {
    QImage ramp(256, 20, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 20; ++y) ramp.setPixel(x, y, qRgb(x, x, x));
    const QImage out = AIEnhanceService::enhanceWithFilters(ramp);
    ASSERT_EQ(out.size(), ramp.size());
    EXPECT_GT(qGreen(out.pixel(50, 5)), 50);    // shadows lifted
    EXPECT_LT(qGreen(out.pixel(200, 5)), 200);  // highlights held back
    EXPECT_EQ(qGreen(out.pixel(0, 5)), 0);      // black stays black
    EXPECT_GE(qGreen(out.pixel(255, 5)), 250);  // white stays white
    EXPECT_TRUE(AIEnhanceService::enhanceWithFilters(QImage()).isNull());
}

TEST(Enhancement, WhiteBalanceByAverage) {
    // Neutral grey: ratio 1, unchanged.
    const QImage grey = solidImageServices(300, 200, QColor(128, 128, 128));
    EXPECT_EQ(AIEnhanceService::autoWhiteBalanceByAverage(grey), grey);
    // Means 180, 150, 120: ratio 1.5, 4500 K, tint 0, applied; the picture cools.
    const auto e = AIEnhanceService::estimateWhiteBalance(180, 150, 120);
    EXPECT_TRUE(e.apply);
    EXPECT_DOUBLE_EQ(e.temperature, 4500);
    EXPECT_DOUBLE_EQ(e.tint, 0);
    const QImage warm = solidImageServices(300, 200, QColor(180, 150, 120));
    const QImage cooled = AIEnhanceService::autoWhiteBalanceByAverage(warm);
    EXPECT_EQ(cooled.size(), warm.size());
    EXPECT_LT(channelMean(cooled, 0) / channelMean(cooled, 2), 1.5 * 0.9);
    // A cool cast warms up.
    const QImage blue = solidImageServices(50, 50, QColor(90, 120, 160));
    const QImage warmed = AIEnhanceService::autoWhiteBalanceByAverage(blue);
    EXPECT_GT(channelMean(warmed, 0) / channelMean(warmed, 2), 90.0 / 160 * 1.1);
    // Mean blue of 1 or less: the ratio is the mean red itself.
    EXPECT_TRUE(AIEnhanceService::estimateWhiteBalance(40, 40, 0.5).apply);
    // No red and no blue at all: nothing to measure, the picture stays as it is.
    const QImage green = solidImageServices(20, 20, QColor(0, 200, 0));
    EXPECT_FALSE(AIEnhanceService::estimateWhiteBalance(0, 200, 0).apply);
    EXPECT_EQ(AIEnhanceService::autoWhiteBalanceByAverage(green), green);
    // Too small a cast to matter.
    EXPECT_FALSE(AIEnhanceService::estimateWhiteBalance(130, 128, 125).apply);
}

TEST(Enhancement, DenoiseStrengthAndLimits) {
    const QImage grain = noisy(200, 150, 120, 10);
    const double before = variance(grain);
    const QImage light = AIEnhanceService::denoiseWithFilters(grain, 0.3f);
    const QImage strong = AIEnhanceService::denoiseWithFilters(grain, 1.0f);
    EXPECT_EQ(strong.size(), grain.size());
    EXPECT_LT(variance(light), before);
    EXPECT_LT(variance(strong), variance(light));
    // 0.6 smooths only; 0.61 adds the median on top.
    EXPECT_NE(AIEnhanceService::denoiseWithFilters(grain, 0.6f), AIEnhanceService::denoiseWithFilters(grain, 0.61f));
    // The combined operation limits the strength to 0...1.
    EXPECT_EQ(AIEnhanceService::denoise(grain, 2.0f), strong);
    EXPECT_EQ(AIEnhanceService::denoise(grain, -1.0f), AIEnhanceService::denoiseWithFilters(grain, 0.0f));
}

