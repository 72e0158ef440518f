// Batch copies written from generated JPEG and DNG files, read back with Qt, libtiff's tags through
// exiftool, and pixel checks of the watermark.
#include "batch/BatchProcessService.h"
#include "batch/BatchWatermark.h"
#include "selection/ExifTool.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QPainter>
#include <QTemporaryDir>

#include <mutex>
#include <QTest>

#include <atomic>
#include <cmath>

using namespace BatchProcessService;

namespace {

PhotoItem photo(const QString& jpg, std::optional<QString> raw = std::nullopt) {
    PhotoItem p;
    p.jpgURL = jpg;
    p.rawURL = raw;
    return p;
}

QString writeJpeg(const QString& path, QSize size, int orientation = 0, QColor color = QColor(90, 110, 130)) {
    Fixtures::JpegSpec spec;
    spec.size = size;
    spec.content = Fixtures::Content::solid;
    spec.color = color;
    spec.meta.orientation = orientation;
    EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
    return path;
}

QSize readSize(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.size();
}

std::pair<int, int> run(const QList<PhotoItem>& photos, const Options& o, const QString& dest) {
    return process(photos, o, dest, {}, [] { return false; });
}

}  // namespace

TEST(BatchWantedSize, FollowsTheTargetRules) {
    struct Case {
        QSize source;
        int tw, th;
        bool aspect;
        QSize expected;
    };
    const Case cases[] = {
        {{6000, 4000}, 0, 0, true, {6000, 4000}},
        {{4000, 6000}, 3000, 0, true, {2000, 3000}},  // the given value is the longer side
        {{6000, 4000}, 3000, 0, true, {3000, 2000}},
        {{6000, 4000}, 2000, 1000, true, {1500, 1000}},
        {{6000, 4000}, 0, 1000, true, {1000, 666}},
        {{4000, 6000}, 0, 1000, true, {666, 1000}},
        {{6000, 4000}, 2000, 0, false, {2000, 4000}},
        {{6000, 4000}, 0, 300, false, {6000, 300}},
        {{3, 20000}, 0, 1, true, {1, 1}},  // never below one pixel
        {{6000, 4000}, -5, 0, true, {6000, 4000}},
    };
    for (const Case& c : cases) {
        Options o;
        o.targetWidth = c.tw;
        o.targetHeight = c.th;
        o.maintainAspect = c.aspect;
        EXPECT_EQ(wantedSize(c.source, o), c.expected) << c.source.width() << "x" << c.source.height() << " " << c.tw
                                                       << "/" << c.th;
    }
}

TEST(BatchWantedSize, FontSizeFollowsTheLongerSideWithinLimits) {
    EXPECT_DOUBLE_EQ(watermarkFontSize(1000, 24), 12);
    EXPECT_DOUBLE_EQ(watermarkFontSize(500, 24), 12);
    EXPECT_DOUBLE_EQ(watermarkFontSize(6000, 24), 72);
    EXPECT_DOUBLE_EQ(watermarkFontSize(6000, 72), 200);
    EXPECT_DOUBLE_EQ(watermarkFontSize(2000, 30), 30);
}

TEST(BatchEnumerations, LabelsAndExtensions) {
    QStringList labels;
    for (WatermarkPosition p : allWatermarkPositions()) labels << rawValue(p);
    EXPECT_EQ(labels, (QStringList{"좌상", "우상", "좌하", "우하", "중앙", "사선 채우기"}));
    EXPECT_EQ(fileExtension(OutputFormat::tiff16), QStringLiteral("tiff"));
}

TEST(BatchOutputNames, SameBaseNamesOfOneRunGetNumberedInListOrder) {
    const QList<PhotoItem> photos = {photo("/a/IMG_1.JPG"), photo("/b/IMG_1.JPG"), photo("/c/IMG_1_2.JPG"),
                                     photo("/d/IMG_1.jpeg"), photo("/e/x.tar.JPG"), photo("/f/RAW.JPG", "/f/RAW.CR2")};
    EXPECT_EQ(outputFileNames(photos, OutputFormat::jpeg),
              (QStringList{"IMG_1.jpg", "IMG_1_3.jpg", "IMG_1_2.jpg", "IMG_1_4.jpg", "x.tar.jpg", "RAW.jpg"}));
    // The 16-bit copy is named after the RAW it decodes.
    const QList<PhotoItem> pair = {photo("/f/A.JPG", "/f/B.CR2")};
    EXPECT_EQ(outputFileNames(pair, OutputFormat::tiff16), QStringList{"B.tiff"});
    EXPECT_EQ(outputFileNames(pair, OutputFormat::tiff), QStringList{"A.tiff"});
    // Names that differ only in case would be one file on a memory card.
    EXPECT_EQ(outputFileNames({photo("/a/img.jpg"), photo("/b/IMG.JPG")}, OutputFormat::png),
              (QStringList{"img.png", "IMG_2.png"}));
}

TEST(BatchProcess, WritesEachFormatAtTheWantedSizeUprightWithoutTheSourcesMetadata) {
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    Fixtures::JpegSpec spec;
    spec.size = QSize(600, 400);
    spec.content = Fixtures::Content::gradient;
    spec.meta.make = QStringLiteral("Camera Maker");
    spec.meta.model = QStringLiteral("Model X");
    spec.meta.dateTimeOriginal = QStringLiteral("2024:05:01 10:20:30");
    Fixtures::Gps gps;
    gps.latitude = 37.5;
    gps.longitude = 127.0;
    spec.meta.gps = gps;
    spec.meta.iptc = {{"Iptc.Application2.Caption", "caption"}};
    ASSERT_TRUE(Fixtures::writeJpeg(src + "/LAND.JPG", spec));
    writeJpeg(src + "/TURNED.JPG", {600, 400}, 6);

    const QList<PhotoItem> photos = {photo(src + "/LAND.JPG"), photo(src + "/TURNED.JPG")};
    struct Case {
        OutputFormat format;
        int tw, th;
        bool aspect;
        QSize land, turned;  // as written
        int bits;
    };
    const Case cases[] = {
        {OutputFormat::jpeg, 200, 100, true, {150, 100}, {100, 150}, 8},
        // Without the aspect the width and height are those of the picture as seen: a turned photo
        // is made 200 wide and keeps its upright height, instead of being squashed.
        {OutputFormat::jpeg, 200, 0, false, {200, 400}, {200, 600}, 8},
        {OutputFormat::png, 0, 300, false, {600, 300}, {400, 300}, 8},
        {OutputFormat::png, 300, 0, true, {300, 200}, {200, 300}, 8},
        {OutputFormat::tiff, 0, 0, true, {600, 400}, {400, 600}, 8},
        {OutputFormat::tiff16, 200, 0, false, {200, 400}, {200, 600}, 16},
        {OutputFormat::tiff16, 900, 0, true, {900, 600}, {600, 900}, 16},  // the 16-bit path enlarges
        {OutputFormat::jpeg, 900, 0, true, {600, 400}, {400, 600}, 8},      // the standard path does not
    };
    QSet<int> checked;
    for (const Case& c : cases) {
        const QString out = dir.filePath(QStringLiteral("out%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(out));
        Options o;
        o.format = c.format;
        o.targetWidth = c.tw;
        o.targetHeight = c.th;
        o.maintainAspect = c.aspect;
        EXPECT_EQ(run(photos, o, out), std::make_pair(2, 0));
        const QString ext = fileExtension(c.format);
        EXPECT_EQ(readSize(out + "/LAND." + ext), c.land) << rawValue(c.format).toStdString() << " case " << (&c - cases);
        EXPECT_EQ(readSize(out + "/TURNED." + ext), c.turned) << rawValue(c.format).toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2) << "no temporary files left behind";
        // One independent read per format.
        if (SetupTools::present(ExifTool::available(), "exiftool") && !checked.contains(int(c.format))) {
            checked.insert(int(c.format));
            const QJsonObject tags = ExifTool::read(out + "/LAND." + ext, {"-a"});
            ASSERT_FALSE(tags.isEmpty());
            // None of the photo's metadata goes along, in any format: the copy is clean.
            QMap<QString, QString> last;  // tag name without its group -> value
            for (auto it = tags.begin(); it != tags.end(); ++it) {
                last.insert(it.key().section(':', 1), it.value().toVariant().toString());
            }
            const std::string format = rawValue(c.format).toStdString();
            for (const char* tag : {"Make", "Model", "DateTimeOriginal", "GPSLatitude", "Caption-Abstract", "ExifImageWidth",
                                    "ThumbnailImage", "ThumbnailOffset"})
                EXPECT_FALSE(last.contains(QLatin1String(tag))) << format << " " << tag;
            EXPECT_EQ(last.value("Orientation", QStringLiteral("1")), QStringLiteral("1")) << format;
            if (c.format == OutputFormat::tiff16 || c.format == OutputFormat::tiff) {
                EXPECT_EQ(tags.value("EXIF:BitsPerSample").toString(),
                          c.bits == 16 ? QStringLiteral("16 16 16") : QStringLiteral("8 8 8"));
            }
        }
    }
}

TEST(BatchProcess, ASecondRunReplacesFilesAndAFailedPhotoLeavesTheOldCopy) {
    QTemporaryDir dir;
    const QString a = writeJpeg(dir.filePath("src/A.JPG"), {400, 300});
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    Options o;
    o.targetWidth = 200;
    EXPECT_EQ(run({photo(a)}, o, out), std::make_pair(1, 0));
    EXPECT_EQ(readSize(out + "/A.jpg"), QSize(200, 150));
    o.targetWidth = 100;
    EXPECT_EQ(run({photo(a)}, o, out), std::make_pair(1, 0));
    EXPECT_EQ(readSize(out + "/A.jpg"), QSize(100, 75));

    // The source turns unreadable: the photo fails and the earlier copy stays whole.
    ASSERT_TRUE(Fixtures::writeText(a, "not a picture"));
    EXPECT_EQ(run({photo(a)}, o, out), std::make_pair(0, 1));
    EXPECT_EQ(readSize(out + "/A.jpg"), QSize(100, 75));
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"A.jpg"});
}

TEST(BatchProcess, CorrectionsRunOnEightBitOutputsOnlyAndInOrder) {
    QTemporaryDir dir;
    const QString a = writeJpeg(dir.filePath("src/A.JPG"), {120, 80});
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    std::mutex lock;
    QStringList calls;
    Corrections& c = corrections();
    c.enhance = [&](const QImage& image) {
        std::lock_guard g(lock);
        calls << QStringLiteral("enhance");
        QImage black(image.size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    };
    c.denoise = [&](const QImage& image, float strength) {
        std::lock_guard g(lock);
        calls << QStringLiteral("denoise %1").arg(strength);
        return image;
    };
    struct Case {
        bool enhance, denoise;
        OutputFormat format;
        QStringList expected;
    };
    const Case cases[] = {
        {false, false, OutputFormat::jpeg, {}},
        {true, true, OutputFormat::jpeg, {"enhance", "denoise 0.5"}},
        {false, true, OutputFormat::png, {"denoise 0.5"}},
        {true, true, OutputFormat::tiff16, {}},  // keeps its depth
    };
    for (const Case& k : cases) {
        calls.clear();
        Options o;
        o.autoEnhance = k.enhance;
        o.denoise = k.denoise;
        o.format = k.format;
        EXPECT_EQ(run({photo(a)}, o, out), std::make_pair(1, 0));
        EXPECT_EQ(calls, k.expected) << int(k.format);
    }
    // What the correction returns is what is written.
    Options o;
    o.autoEnhance = true;
    run({photo(a)}, o, out);
    EXPECT_LT(qGray(QImage(out + "/A.jpg").pixel(60, 40)), 10);
    c = Corrections{};
}

TEST(BatchProcess, SameBaseNamesOfOneRunAllSurvive) {
    QTemporaryDir dir;
    const QString one = writeJpeg(dir.filePath("a/IMG.JPG"), {200, 100}, 0, Qt::red);
    const QString two = writeJpeg(dir.filePath("b/IMG.JPG"), {100, 200}, 0, Qt::blue);
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_EQ(run({photo(one), photo(two)}, {}, out), std::make_pair(2, 0));
    EXPECT_EQ(readSize(out + "/IMG.jpg"), QSize(200, 100));
    EXPECT_EQ(readSize(out + "/IMG_2.jpg"), QSize(100, 200));
}

TEST(BatchProcess, FailuresCancellingAndProgress) {
    QTemporaryDir dir;
    const QString a = writeJpeg(dir.filePath("src/A.JPG"), {300, 200});
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));

    // Cancelled from the start: nothing counted, nothing reported.
    int reports = 0;
    EXPECT_EQ(process({photo(a), photo(a)}, {}, out, [&](int, int) { ++reports; }, [] { return true; }),
              std::make_pair(0, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);

    // A wanted size beyond the limits fails that photo instead of allocating it.
    Options huge;
    huge.format = OutputFormat::tiff16;
    huge.targetWidth = 70000;
    EXPECT_EQ(run({photo(a)}, huge, out), std::make_pair(0, 1));
    huge.targetWidth = 20000;  // 20000 x 13333: within a side, beyond the pixel budget
    EXPECT_EQ(run({photo(a)}, huge, out), std::make_pair(0, 1));

    // A missing logo leaves only the logo out; a missing file and a missing folder fail.
    Options logo;
    logo.watermarkImageURL = dir.filePath("nothing.png");
    QList<std::pair<int, int>> seen;
    const auto result = process({photo(a), photo(dir.filePath("gone.JPG"))}, logo, out,
                                [&](int done, int total) { seen.append({done, total}); }, [] { return false; });
    EXPECT_EQ(result, std::make_pair(1, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 5000));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (QList<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(run({photo(a)}, {}, dir.filePath("missing/folder")), std::make_pair(0, 1));

    // A stop during a run: photos under way finish, the rest are skipped.
    std::atomic<int> asked{0};
    QList<PhotoItem> many;
    for (int i = 0; i < 40; ++i) many.append(photo(a));
    const auto stopped = process(many, {}, out, {}, [&] { return asked.fetch_add(1) >= 3; });
    EXPECT_GE(stopped.first, 3);
    EXPECT_LT(stopped.first + stopped.second, 40);
}

TEST(BatchProcess, RawFilesAreDecodedByLibRawUpright) {
    QTemporaryDir dir;
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(64, 48);
    raw.meta.orientation = 6;
    const QString dng = dir.filePath("src/R.DNG");
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    const QString jpg = writeJpeg(dir.filePath("src/R.JPG"), {640, 480});
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));

    Options deep;
    deep.format = OutputFormat::tiff16;
    // The pair's 16-bit copy comes from the RAW (the CFA, not its preview), turned upright.
    EXPECT_EQ(run({photo(jpg, dng)}, deep, out), std::make_pair(1, 0));
    const QSize rawOut = readSize(out + "/R.tiff");
    EXPECT_EQ(rawOut, QSize(48, 64));
    // A RAW-only entry on the standard path.
    Options png;
    png.format = OutputFormat::png;
    EXPECT_EQ(run({photo(dng, dng)}, png, out), std::make_pair(1, 0));
    EXPECT_EQ(readSize(out + "/R.png"), QSize(48, 64));
}

TEST(BatchWatermark, PlacementsTilesAndSizes) {
    const QSizeF image(1000, 800), box(100, 20);
    EXPECT_EQ(BatchWatermark::placement(WatermarkPosition::topLeft, image, box, 10), QPointF(10, 10));
    EXPECT_EQ(BatchWatermark::placement(WatermarkPosition::bottomRight, image, box, 10), QPointF(890, 770));
    EXPECT_EQ(BatchWatermark::placement(WatermarkPosition::center, image, box, 10), QPointF(450, 390));

    // Rows −H…2H and columns −W…2W, both ends included for text; the first anchor is the one H
    // below the bottom edge at the left.
    const auto text = BatchWatermark::textTileAnchors({100, 100}, {50, 20});
    EXPECT_EQ(text.first(), QPointF(-100, 200));
    EXPECT_EQ(text.size(), 5 * 4);  // y: -100,-30,40,110,180 (250 > 200); x: -100,-10,80,170 (260 > 200)
    EXPECT_TRUE(BatchWatermark::textTileAnchors({100, 100}, {0, 20}).isEmpty());
    EXPECT_TRUE(BatchWatermark::logoTileAnchors({100, 100}, {10, 0}).isEmpty());
    EXPECT_EQ(BatchWatermark::logoTileAnchors({100, 100}, {50, 40}).size(), 3 * 3);

    EXPECT_EQ(BatchWatermark::logoSize({2000, 1000}, QSize(200, 100), 0.15), QSizeF(300, 150));
    EXPECT_EQ(BatchWatermark::logoSize({2000, 1000}, QSize(10, 40), 0.15), QSizeF(75, 300));  // enlarged
    EXPECT_TRUE(BatchWatermark::logoSize({2000, 1000}, QSize(), 0.15).isEmpty());
}

namespace {

// Sum of gx·gy over the picture: negative when its strokes fall from left to right.
double strokeSlope(const QImage& image) {
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 1; y < g.height() - 1; ++y)
        for (int x = 1; x < g.width() - 1; ++x) {
            const double gx = g.pixelColor(x + 1, y).value() - g.pixelColor(x - 1, y).value();
            const double gy = g.pixelColor(x, y + 1).value() - g.pixelColor(x, y - 1).value();
            sum += gx * gy;
        }
    return sum;
}

double brightness(const QImage& image, const QRect& area) {
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) sum += qGray(image.pixel(x, y));
    return sum / (area.width() * area.height());
}

}  // namespace

TEST(BatchWatermark, TextLandsWhereAskedAndTheDiagonalFallsLeftToRight) {
    Options o;
    o.watermarkText = QStringLiteral("워터마크 TEST");
    o.watermarkOpacity = 1;
    QImage canvas(800, 600, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    BatchWatermark::draw(canvas, o, {});
    // F = 12 at this size: the text sits in the bottom-right corner only.
    EXPECT_GT(brightness(canvas, QRect(650, 560, 140, 30)), 10);
    EXPECT_EQ(brightness(canvas, QRect(0, 0, 400, 300)), 0);

    o.watermarkText = QStringLiteral("━━━━━━━━━━━━━━━━━━━━");
    o.watermarkPosition = WatermarkPosition::diagonalFill;
    canvas.fill(Qt::black);
    BatchWatermark::draw(canvas, o, {});
    EXPECT_GT(brightness(canvas, canvas.rect()), 1);
    EXPECT_LT(strokeSlope(canvas), 0);

    // A logo drawn over the text, 2 % of the longer side from the corner.
    QImage logo(100, 50, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::red);
    o.watermarkPosition = WatermarkPosition::bottomRight;
    o.watermarkImageURL = QStringLiteral("logo.png");
    canvas.fill(Qt::black);
    BatchWatermark::draw(canvas, o, logo);
    const QSizeF size = BatchWatermark::logoSize({800, 600}, logo.size(), o.watermarkImageScale);  // 120 x 60
    const QPoint inside(800 - 16 - int(size.width()) + 5, 600 - 16 - 5);
    EXPECT_EQ(QColor(canvas.pixel(inside)), QColor(Qt::red));
    EXPECT_EQ(QColor(canvas.pixel(800 - 10, 600 - 10)), QColor(Qt::black));
}

TEST(BatchProcess, MarksThatMeasureZeroDrawNothingAndFinish) {
    QTemporaryDir dir;
    const QString a = writeJpeg(dir.filePath("src/A.JPG"), {300, 200});
    QImage tiny(1, 1, QImage::Format_ARGB32);
    tiny.fill(Qt::red);
    const QString logo = dir.filePath("logo.png");
    ASSERT_TRUE(tiny.save(logo));
    Options o;
    o.watermarkPosition = WatermarkPosition::diagonalFill;
    o.watermarkImageURL = logo;
    o.watermarkImageScale = 0;
    o.watermarkText = QStringLiteral("\u200B");  // zero-width space
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_EQ(run({photo(a)}, o, out), std::make_pair(1, 0));
    EXPECT_EQ(readSize(out + "/A.jpg"), QSize(300, 200));
}
