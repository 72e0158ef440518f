// The render chain: its formulas as pure functions, renderFast on small pictures and renderToJPEG
// on files (metadata read back with exiftool, an independent reader).
#include "adjustments/DevelopPipeline.h"

#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace {

QJsonObject exiftool(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-n"), path});
    if (!p.waitForFinished(20000)) return {};
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

QImage solid(QSize size, QColor c) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

}  // namespace

TEST(DevelopMath, WhiteBalanceGainsAndRawNeutral) {
    struct Case {
        double temperature, tint, r, g, b;
    };
    const Case cases[] = {
        {0, 100, 1.025, 0.9, 1.025}, {100, 0, 1.18, 1, 0.86}, {-100, 0, 0.88, 1, 1.2},
        {0, -100, 0.98, 1.1, 0.98},  {200, 0, 1.24, 1, 0.76},
    };
    for (const Case& c : cases) {
        const auto g = DevelopMath::manualWhiteBalance(c.temperature, c.tint);
        EXPECT_NEAR(g.r, c.r, 1e-9) << c.temperature << " " << c.tint;
        EXPECT_NEAR(g.g, c.g, 1e-9) << c.temperature << " " << c.tint;
        EXPECT_NEAR(g.b, c.b, 1e-9) << c.temperature << " " << c.tint;
    }
    EXPECT_EQ(DevelopMath::rawNeutral(100, 0).first, 8700);
    EXPECT_EQ(DevelopMath::rawNeutral(-100, 0).first, 2300);
    EXPECT_EQ(DevelopMath::rawNeutral(150, 0).first, 8700);
    EXPECT_EQ(DevelopMath::rawNeutral(0, 100).second, 65);
    EXPECT_EQ(DevelopMath::rawNeutral(0, -30).second, -19.5);

    // A warmer neutral point asks the camera for more red and less blue.
    const std::array<std::array<double, 3>, 3> srgbLike{{{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}}};
    const auto warm = DevelopMath::rawMultipliers(8700, 0, srgbLike);
    const auto cool = DevelopMath::rawMultipliers(2300, 0, srgbLike);
    ASSERT_TRUE(warm && cool);
    EXPECT_GT(warm->r, cool->r);
    EXPECT_LT(warm->b, cool->b);
    EXPECT_FALSE(DevelopMath::rawMultipliers(5500, 0, {}));

    const auto grey = DevelopMath::greyGains(0.4, 0.5, 0.1);
    EXPECT_NEAR(grey.r, 1.25, 1e-12);
    EXPECT_NEAR(grey.b, 2.0, 1e-12);  // clamped
}

TEST(DevelopMath, ExposureLevelsCurvesAndGeometry) {
    EXPECT_NEAR(DevelopMath::autoExposureEV(0.45), 0, 1e-12);
    EXPECT_EQ(DevelopMath::autoExposureEV(0), 0.6);
    EXPECT_EQ(DevelopMath::autoExposureEV(1), -0.4);

    // Black 0.95 and white 0.5 become 0.9 and 1.0.
    const auto levels = DevelopMath::levelsCurve(0.95, 0.5, 1);
    EXPECT_EQ(levels[3].y(), 0);
    EXPECT_NEAR(levels[4].y(), 1, 1e-12);
    const auto gamma = DevelopMath::levelsCurve(0, 1, 2);
    EXPECT_NEAR(gamma[2].y(), std::sqrt(0.5), 1e-12);

    std::vector<int> flat(256, 0);
    flat[128] = 1000;
    EXPECT_FALSE(DevelopMath::blackWhitePoints(flat));
    EXPECT_EQ(DevelopMath::autoCurve(std::nullopt)[1], QPointF(0.25, 0.22));
    std::vector<int> wide(256, 0);
    for (int i = 50; i <= 200; ++i) wide[std::size_t(i)] = 10;
    const auto points = DevelopMath::blackWhitePoints(wide);
    ASSERT_TRUE(points);
    EXPECT_NEAR(points->first, 50 / 255.0, 1e-12);
    EXPECT_NEAR(points->second, 200 / 255.0, 1e-12);
    EXPECT_FALSE(DevelopMath::blackWhitePoints(std::vector<int>(255, 1)));

    const auto tones = DevelopMath::regionTonesCurve(1000, 0, 0, -1000);
    EXPECT_EQ(tones[0].y(), 0);   // clamped
    EXPECT_EQ(tones[4].y(), 1);

    const DevelopMath::ToneCurve identity({{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}});
    for (const double x : {0.0, 0.1, 0.33, 0.5, 0.9, 1.0}) EXPECT_NEAR(identity(x), x, 1e-12);
    // Never overshoots between points, and stays monotone for a monotone curve.
    const DevelopMath::ToneCurve steep({{0, 0}, {0.25, 0.0}, {0.5, 0.9}, {0.75, 1}, {1, 1}});
    double last = 0;
    for (int i = 0; i <= 100; ++i) {
        const double y = steep(i / 100.0);
        EXPECT_GE(y, last - 1e-12);
        EXPECT_LE(y, 1 + 1e-12);
        last = y;
    }

    EXPECT_EQ(DevelopMath::cropPixels(QSize(4000, 3000), QRectF(0.25, 0.25, 0.5, 0.5)), QRect(1000, 750, 2000, 1500));
    EXPECT_EQ(DevelopMath::cropPixels(QSize(4000, 3000), QRectF(0.9, 0.9, 0.5, 0.5)), QRect(3600, 2700, 400, 300));
    EXPECT_TRUE(DevelopMath::cropPixels(QSize(4000, 3000), QRectF(1.2, 0, 0.5, 0.5)).isEmpty());
    EXPECT_DOUBLE_EQ(DevelopMath::straightenFillScale(400, 300, 0), 1);
    EXPECT_NEAR(DevelopMath::straightenFillScale(400, 300, 90), 400.0 / 300.0, 1e-9);
}

TEST(DevelopPipeline, RenderFastSteps) {
    const QImage base = Fixtures::makeImage(QSize(300, 200), Fixtures::Content::gradient);
    // A default record changes nothing.
    const QImage same = DevelopPipeline::renderFast(base, DevelopSettings());
    ASSERT_EQ(same.size(), base.size());
    EXPECT_EQ(same.convertToFormat(QImage::Format_RGB32), base.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(DevelopPipeline::renderFast(QImage(), DevelopSettings()).isNull());

    DevelopSettings brighter;
    brighter.exposure = 1;
    const QImage grey = solid(QSize(40, 30), QColor(100, 100, 100));
    const QColor up = DevelopPipeline::renderFast(grey, brighter).pixelColor(5, 5);
    // One stop in linear light: 100 -> about 137.
    EXPECT_NEAR(up.red(), 137, 2);
    EXPECT_EQ(up.red(), up.blue());

    DevelopSettings warmer;
    warmer.temperature = 100;
    const QColor warm = DevelopPipeline::renderFast(grey, warmer).pixelColor(5, 5);
    EXPECT_GT(warm.red(), 100);
    EXPECT_LT(warm.blue(), 100);

    DevelopSettings autoWB;
    autoWB.wbAuto = true;
    const QColor neutral = DevelopPipeline::renderFast(solid(QSize(40, 30), QColor(100, 110, 130)), autoWB).pixelColor(5, 5);
    EXPECT_NEAR(neutral.red(), neutral.green(), 3);
    EXPECT_NEAR(neutral.blue(), neutral.green(), 3);

    DevelopSettings autoExposure;
    autoExposure.exposureAuto = true;
    EXPECT_GT(DevelopPipeline::renderFast(solid(QSize(40, 30), QColor(20, 20, 20)), autoExposure).pixelColor(1, 1).red(), 20);

    // The top half of the picture.
    QImage halves = solid(QSize(100, 80), Qt::white);
    QPainter(&halves).fillRect(0, 40, 100, 40, Qt::black);
    DevelopSettings top;
    top.cropRect = QRectF(0, 0, 1, 0.5);
    const QImage cropped = DevelopPipeline::renderFast(halves, top);
    ASSERT_EQ(cropped.size(), QSize(100, 40));
    EXPECT_EQ(cropped.pixelColor(50, 35), QColor(Qt::white));
}

TEST(DevelopPipeline, StraightenTurnsClockwiseAndFills) {
    QImage img = solid(QSize(400, 300), Qt::white);
    QPainter(&img).fillRect(0, 147, 400, 6, Qt::black);  // a horizontal line through the centre
    DevelopSettings s;
    s.cropRotation = 10;
    const QImage out = DevelopPipeline::renderFast(img, s);
    ASSERT_EQ(out.size(), img.size());
    const double k = DevelopMath::straightenFillScale(400, 300, 10);
    const double a = 10 * M_PI / 180;
    // The line's right part goes down on screen, its left part up.
    const QPoint right(int(200 + k * 80 * std::cos(a)), int(150 + k * 80 * std::sin(a)));
    const QPoint left(int(200 - k * 80 * std::cos(a)), int(150 - k * 80 * std::sin(a)));
    EXPECT_LT(out.pixelColor(right).red(), 60);
    EXPECT_LT(out.pixelColor(left).red(), 60);
    EXPECT_GT(out.pixelColor(right.x(), 150 - 20).red(), 200);
    // Filled: no empty corners.
    for (const QPoint corner : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299)})
        EXPECT_GT(out.pixelColor(corner).red(), 200);
}

TEST(DevelopPipeline, RenderToJpegCropsAndKeepsTheMetadata) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    Fixtures::JpegSpec spec;
    spec.size = QSize(4000, 3000);
    spec.meta.dateTimeOriginal = QStringLiteral("2024:05:01 10:20:30");
    spec.meta.make = QStringLiteral("Korvanel");
    spec.meta.orientation = 1;
    spec.meta.iptc = {{QStringLiteral("Iptc.Application2.Caption"), QStringLiteral("wedding")}};
    spec.meta.xmp = {{QStringLiteral("Xmp.xmp.Label"), QStringLiteral("Red")}};
    spec.meta.thumbnail = QSize(160, 120);
    ASSERT_TRUE(Fixtures::writeJpeg(source, spec));
    const QByteArray original = [&] {
        QFile f(source);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    DevelopSettings s;
    s.cropRect = QRectF(0.25, 0.25, 0.5, 0.5);
    s.exposure = 0.3;
    const QString dest = dir.filePath(QStringLiteral("out/IMG_0001_adjusted.jpg"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    ASSERT_TRUE(DevelopPipeline::renderToJPEG(source, s, dest, 0.9));
    const QImage written(dest);
    EXPECT_EQ(written.size(), QSize(2000, 1500));
    const QJsonObject tags = exiftool(dest);
    EXPECT_EQ(tags.value(QStringLiteral("Orientation")).toInt(), 1);
    EXPECT_EQ(tags.value(QStringLiteral("DateTimeOriginal")).toString(), QStringLiteral("2024:05:01 10:20:30"));
    EXPECT_EQ(tags.value(QStringLiteral("ExifImageWidth")).toInt(), 2000);
    EXPECT_EQ(tags.value(QStringLiteral("ExifImageHeight")).toInt(), 1500);
    EXPECT_EQ(tags.value(QStringLiteral("Caption-Abstract")).toString(), QStringLiteral("wedding"));
    EXPECT_EQ(tags.value(QStringLiteral("Label")).toString(), QStringLiteral("Red"));
    EXPECT_FALSE(tags.contains(QStringLiteral("ThumbnailImage")));  // the old picture's thumbnail
    // The photo itself never changes.
    QFile after(source);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);

    // A file that cannot be decoded writes nothing.
    EXPECT_FALSE(DevelopPipeline::renderToJPEG(dir.filePath(QStringLiteral("missing.jpg")), s,
                                               dir.filePath(QStringLiteral("none.jpg")), 0.9));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none.jpg"))));
}

TEST(DevelopPipeline, TurnedSourcesComeOutUpright) {
    QTemporaryDir dir;
    Fixtures::JpegSpec jpeg;
    jpeg.size = QSize(400, 300);
    jpeg.meta.orientation = 6;
    const QString turned = dir.filePath(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(Fixtures::writeJpeg(turned, jpeg));
    const QString out = dir.filePath(QStringLiteral("turned_out.jpg"));
    ASSERT_TRUE(DevelopPipeline::renderToJPEG(turned, DevelopSettings(), out, 0.9));
    EXPECT_EQ(QImage(out).size(), QSize(300, 400));
    EXPECT_EQ(exiftool(out).value(QStringLiteral("Orientation")).toInt(), 1);

    Fixtures::RawSpec raw;
    raw.rawSize = QSize(96, 64);
    raw.meta.orientation = 6;
    raw.meta.dateTimeOriginal = QStringLiteral("2023:01:02 03:04:05");
    const QString dng = dir.filePath(QStringLiteral("IMG_0002.DNG"));
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    const DevelopPipeline::Source decoded = DevelopPipeline::loadSourceImage(dng, DevelopSettings());
    EXPECT_TRUE(decoded.raw);
    ASSERT_FALSE(decoded.image.isNull());
    EXPECT_GT(decoded.image.height(), decoded.image.width());
    const QString rawOut = dir.filePath(QStringLiteral("IMG_0002.jpg"));
    DevelopSettings s;
    s.exposure = -3;  // beyond the decoder's own range: the chain takes the rest
    s.temperature = 40;
    ASSERT_TRUE(DevelopPipeline::renderToJPEG(dng, s, rawOut, 0.85));
    const QImage rawImage(rawOut);
    EXPECT_GT(rawImage.height(), rawImage.width());
    const QJsonObject tags = exiftool(rawOut);
    EXPECT_EQ(tags.value(QStringLiteral("Orientation")).toInt(), 1);
    EXPECT_EQ(tags.value(QStringLiteral("DateTimeOriginal")).toString(), QStringLiteral("2023:01:02 03:04:05"));
}

TEST(DevelopPipeline, RawBaselineBoostSetting) {
    UserDefaults& d = UserDefaults::standard();
    d.removeObject(QStringLiteral("rawBaselineBoost"));
    EXPECT_TRUE(DevelopPipeline::rawBaselineBoostEnabled());
    d.setString(QStringLiteral("rawBaselineBoost"), QStringLiteral("NO"));
    EXPECT_TRUE(DevelopPipeline::rawBaselineBoostEnabled());
    d.setBool(QStringLiteral("rawBaselineBoost"), false);
    EXPECT_FALSE(DevelopPipeline::rawBaselineBoostEnabled());
    d.removeObject(QStringLiteral("rawBaselineBoost"));
}

// The ten RAW kinds get exposure and white balance in the decoder and the baseline boost; the
// other RAW kinds are decoded plainly and take the chain like a JPEG.
TEST(DevelopPipeline, OnlyTheTenRawKindsAreBoosted) {
    for (const auto& [name, developed] : std::vector<std::pair<QString, bool>>{
             {"a.NEF", true}, {"a.cr3", true}, {"a.SRF", true}, {"a.dng", true},
             {"a.SRW", false}, {"a.3fr", false}, {"a.nrw", false}, {"a.jpg", false}})
        EXPECT_EQ(DevelopPipeline::isRaw(name), developed) << name.toStdString();

    QTemporaryDir dir;
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(96, 64);
    const QString dng = dir.filePath(QStringLiteral("IMG_0001.DNG"));
    const QString srw = dir.filePath(QStringLiteral("IMG_0001.SRW"));
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    ASSERT_TRUE(QFile::copy(dng, srw));
    const DevelopPipeline::Source plain = DevelopPipeline::loadSourceImage(srw, DevelopSettings());
    ASSERT_FALSE(plain.image.isNull());
    EXPECT_FALSE(plain.raw);

    // Bytes of each render: boost on (the default) and off.
    const auto render = [&](const QString& source, bool boost, double exposure = 0) {
        UserDefaults::standard().setBool(QStringLiteral("rawBaselineBoost"), boost);
        DevelopSettings s;
        s.exposure = exposure;
        const QString out = dir.filePath(QStringLiteral("out.jpg"));
        QFile::remove(out);
        EXPECT_TRUE(DevelopPipeline::renderToJPEG(source, s, out, 0.9));
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    };
    const auto meanDifference = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            }
        return sum / (3.0 * a.width() * a.height());
    };
    const QImage dngBoosted = render(dng, true), dngPlain = render(dng, false);
    const QImage srwBoosted = render(srw, true), srwPlain = render(srw, false);
    ASSERT_EQ(srwBoosted.size(), dngPlain.size());
    EXPECT_GT(meanDifference(dngBoosted, dngPlain), 0.5);
    EXPECT_EQ(srwBoosted, srwPlain);
    EXPECT_LT(meanDifference(srwPlain, dngPlain), 0.5);
    // The chain brightens the plainly decoded kind.
    const QImage srwBrighter = render(srw, false, 1.0);
    double before = 0, after = 0;
    for (int y = 0; y < srwPlain.height(); ++y)
        for (int x = 0; x < srwPlain.width(); ++x) {
            before += qGray(srwPlain.pixel(x, y));
            after += qGray(srwBrighter.pixel(x, y));
        }
    EXPECT_GT(after, before * 1.2);
    UserDefaults::standard().removeObject(QStringLiteral("rawBaselineBoost"));
}
