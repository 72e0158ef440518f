// The likeness descriptor against Debian's sample photographs: the same frame moved a little or
// exposed a third of a stop apart stays close, different scenes stay far apart.
#include "platform/Vision.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

namespace {

const QString samples = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/");

QImage sample(const char* name) { return QImage(samples + QString::fromLatin1(name)).convertToFormat(QImage::Format_RGB32); }

// A third of a stop brighter (+1) or darker (-1), in linear light.
QImage exposed(const QImage& image, double stops) {
    QImage out = image.copy();
    const double gain = std::pow(2.0, stops);
    auto channel = [gain](int v) {
        const double linear = std::pow(v / 255.0, 2.2) * gain;
        return int(std::lround(std::clamp(std::pow(linear, 1 / 2.2), 0.0, 1.0) * 255));
    };
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) row[x] = qRgb(channel(qRed(row[x])), channel(qGreen(row[x])), channel(qBlue(row[x])));
    }
    return out;
}

float distance(const QImage& a, const QImage& b) {
    const auto pa = Vision::featurePrint(a), pb = Vision::featurePrint(b);
    if (!pa || !pb) return -1;
    return Vision::featurePrintDistance(*pa, *pb).value_or(-1);
}

}  // namespace

TEST(FeaturePrint, SameFrameStaysCloseAndDifferentScenesFarApart) {
    const char* scenes[] = {"astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "motorcycle_left.png", "retina.jpg"};
    QList<QImage> images;
    for (const char* s : scenes) {
        images.append(sample(s));
        ASSERT_FALSE(images.last().isNull()) << s;
    }
    for (int i = 0; i < images.size(); ++i) {
        const QImage& img = images[i];
        const int dx = img.width() / 50, dy = img.height() / 50;  // 2 %
        const QImage base = img.copy(0, 0, img.width() - dx, img.height() - dy);
        const QImage moved = img.copy(dx, dy, img.width() - dx, img.height() - dy);
        EXPECT_LT(distance(base, moved), 0.3f) << scenes[i];
        EXPECT_LT(distance(img, exposed(img, 1.0 / 3)), 0.3f) << scenes[i];
        EXPECT_LT(distance(img, exposed(img, -1.0 / 3)), 0.3f) << scenes[i];
        for (int j = i + 1; j < images.size(); ++j) EXPECT_GT(distance(img, images[j]), 0.6f) << scenes[i] << " " << scenes[j];
    }
}

TEST(FeaturePrint, DescriptorsAreUnitLengthAndOnlyLikeLengthsCompare) {
    const auto p = Vision::featurePrint(sample("coffee.png"));
    ASSERT_TRUE(p);
    double sq = 0;
    for (float f : *p) sq += double(f) * f;
    EXPECT_NEAR(sq, 1.0, 1e-4);
    EXPECT_EQ(Vision::featurePrintDistance(*p, *p), 0.f);
    EXPECT_EQ(Vision::featurePrintDistance(*p, {1.f}), std::nullopt);
    EXPECT_EQ(Vision::featurePrint(QImage()), std::nullopt);
    EXPECT_EQ(Vision::personMask(QImage(40, 40, QImage::Format_RGB32)), std::nullopt);
}
