#include "export/ExportRuns.h"
#include "export/RAWConversionService.h"

#include "platform/AtomicFile.h"
#include "platform/Vision.h"
#include "selection/ExifTool.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

namespace {

using RCS = RAWConversionService;

// A JPEG stream of exactly `length` bytes (a comment segment pads it).
QByteArray jpegOfLength(QSize size, qsizetype length) {
    QByteArray jpeg = Fixtures::encodeJpeg(Fixtures::makeImage(size, Fixtures::Content::gradient), 80);
    const qsizetype pad = length - jpeg.size() - 4;
    if (pad < 0)
        return {};
    QByteArray com = QByteArray::fromHex("FFFE");
    com.append(char((pad + 2) >> 8)).append(char((pad + 2) & 0xFF)).append(QByteArray(int(pad), 'p'));
    jpeg.insert(2, com);
    return jpeg;
}

QImage solid(int w, int h, QColor c = QColor(90, 120, 150)) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(c);
    return img;
}

QSize imageSize(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.size();
}

TEST(EmbeddedPreviewScan, SizeShapeWindowAndOrder) {
    const QByteArray small = jpegOfLength(QSize(64, 48), 4096);
    const QByteArray enough = jpegOfLength(QSize(32, 24), 4097);
    ASSERT_EQ(small.size(), 4096);
    ASSERT_EQ(enough.size(), 4097);
    QByteArray file = QByteArray(100, 'x') + small + QByteArray(50, 'y') + enough;
    auto found = RCS::scanEmbeddedJPEGs(reinterpret_cast<const uchar*>(file.constData()), file.size());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().size, QSize(32, 24));
    EXPECT_EQ(found.first().length, 4097);

    // A 15:1 strip is passed over even as the largest; among equal areas the first one wins.
    const QByteArray strip = Fixtures::encodeJpeg(Fixtures::makeImage(QSize(6000, 400), Fixtures::Content::noise), 90);
    const QByteArray landscape = jpegOfLength(QSize(80, 60), 6000);
    const QByteArray portrait = jpegOfLength(QSize(60, 80), 6000);
    file = strip + QByteArray(7, 'z') + landscape + portrait;
    const auto best = RCS::largestEmbeddedJPEGsFirst(reinterpret_cast<const uchar*>(file.constData()), file.size());
    ASSERT_EQ(best.size(), 2);
    EXPECT_EQ(best.first().size, QSize(80, 60));

    // Only starts within the first 16,000,000 bytes count.
    file = QByteArray(16000000, 'q') + enough;
    EXPECT_TRUE(RCS::scanEmbeddedJPEGs(reinterpret_cast<const uchar*>(file.constData()), file.size()).isEmpty());

    // A preview carrying an EXIF thumbnail is taken whole, not cut at the thumbnail's end.
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    spec.size = QSize(320, 240);
    spec.content = Fixtures::Content::noise;
    spec.meta.thumbnail = QSize(160, 120);
    const QString withThumb = dir.filePath(QStringLiteral("t.jpg"));
    ASSERT_TRUE(Fixtures::writeJpeg(withThumb, spec));
    QFile f(withThumb);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray jpeg = f.readAll();
    file = QByteArray(64, 'r') + jpeg;
    found = RCS::scanEmbeddedJPEGs(reinterpret_cast<const uchar*>(file.constData()), file.size());
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.first().size, QSize(320, 240));
    EXPECT_EQ(found.first().length, jpeg.size());
}

TEST(ParentOrientation, Table) {
    const QImage landscape = solid(40, 30);
    const QImage portrait = solid(30, 40);
    EXPECT_EQ(RCS::applyParentOrientation(landscape, 6, QSize(4000, 3000), QSize(40, 30)).size(), QSize(30, 40));
    EXPECT_EQ(RCS::applyParentOrientation(portrait, 6, QSize(4000, 3000), QSize(30, 40)).size(), QSize(30, 40));
    EXPECT_EQ(RCS::applyParentOrientation(landscape, 3, QSize(4000, 3000), QSize(40, 30)).size(), QSize(40, 30));
    EXPECT_EQ(RCS::applyParentOrientation(landscape, 1, QSize(4000, 3000), QSize(40, 30)).size(), QSize(40, 30));
    EXPECT_EQ(RCS::applyParentOrientation(landscape, 8, QSize(), QSize(40, 30)).size(), QSize(30, 40));
}

TEST(Downscale, Sizes) {
    const struct {
        QSize in;
        double target;
        QSize out;
    } cases[] = {
        {{6000, 4000}, 1200, {1200, 800}},
        {{800, 600}, 120, {120, 90}},  // as 8000 x 6000 to 1200: two halvings, then 0.6
        {{600, 400}, 400, {400, 267}},  // 6000 x 4000 to 4000 gives 4000 x 2667 the same way
        {{1000, 800}, 1200, {1000, 800}},
        {{4000, 6000}, 2000, {1333, 2000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RCS::highQualityDownscale(solid(c.in.width(), c.in.height()), c.target).size(), c.out) << c.target;
    const QImage img = solid(100, 80);
    EXPECT_EQ(RCS::lanczosScale(img, 1.0005).size(), img.size());
    EXPECT_EQ(RCS::lanczosScale(img, 2.0).size(), QSize(200, 160));
}

TEST(Sharpening, PresetsAndThreshold) {
    const QImage flat = solid(64, 64);
    RCS::ExportOptions options;
    for (RCS::Sharpening s : RCS::allSharpenings()) {
        options.sharpening = s;
        EXPECT_EQ(RCS::applySharpening(flat, options), flat) << RCS::label(s).toStdString();
    }
    QImage edge = solid(64, 64, QColor(100, 100, 100));
    QPainter(&edge).fillRect(32, 0, 32, 64, QColor(140, 140, 140));
    EXPECT_EQ(RCS::applyUnsharpMask(edge, 0, 1, 0), edge);
    EXPECT_EQ(RCS::applyUnsharpMask(edge, 1, 0, 0), edge);
    const QImage sharp = RCS::applyUnsharpMask(edge, 1.0, 1.0, 0);
    EXPECT_GT(qRed(sharp.pixel(32, 10)), 140);  // overshoot on the bright side of the edge
    EXPECT_LT(qRed(sharp.pixel(31, 10)), 100);
    EXPECT_EQ(sharp.pixel(5, 10), edge.pixel(5, 10));
    // A threshold far above the edge's contrast holds most of the sharpening back.
    const QImage held = RCS::applyUnsharpMask(edge, 1.0, 1.0, 0.9);
    EXPECT_LT(qRed(held.pixel(32, 10)) - 140, qRed(sharp.pixel(32, 10)) - 140);
}

TEST(Horizon, LevelsATiltedPictureAndLeavesAFlatOneAlone) {
    // Bright sky over dark ground, the horizon rising 3 degrees to the right.
    const double tilt = 3.0 * M_PI / 180.0;
    QImage scene(1200, 800, QImage::Format_RGB888);
    scene.fill(QColor(40, 50, 40));
    {
        QPainter p(&scene);
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF sky;
        sky << QPointF(0, 0) << QPointF(1200, 0) << QPointF(1200, 400 - 600 * std::tan(tilt))
            << QPointF(0, 400 + 600 * std::tan(tilt));
        p.setBrush(QColor(200, 210, 230));
        p.setPen(Qt::NoPen);
        p.drawPolygon(sky);
    }
    const std::optional<double> angle = Vision::detectHorizon(scene, 30);
    ASSERT_TRUE(angle.has_value());
    EXPECT_NEAR(*angle, tilt, 0.5 * M_PI / 180.0);
    const std::optional<QImage> level = RCS::applyAutoHorizon(scene);
    ASSERT_TRUE(level.has_value());
    const std::optional<double> after = Vision::detectHorizon(*level, 30);
    ASSERT_TRUE(after.has_value());
    EXPECT_NEAR(*after, 0.0, 0.5 * M_PI / 180.0);

    EXPECT_FALSE(RCS::applyAutoHorizon(solid(400, 300)).has_value());
    // The crop takes |angle| x long side x 0.5 off every side of the turned picture.
    const QImage cropped = RCS::levelHorizon(solid(4000, 2667), 0.05);
    const int bw = int(std::ceil(4000 * std::cos(0.05) + 2667 * std::sin(0.05)));
    const int bh = int(std::ceil(4000 * std::sin(0.05) + 2667 * std::cos(0.05)));
    EXPECT_EQ(cropped.size(), QSize(bw - 200, bh - 200));
}

TEST(OutputNames, PatternsFoldersAndRunUniqueness) {
    auto item = [](const QString& path, std::optional<QString> raw = {}) {
        PhotoItem p;
        p.jpgURL = path;
        p.rawURL = raw;
        return p;
    };
    const QDateTime start(QDate(2026, 3, 22), QTime(9, 7, 0));
    RCS::ExportOptions o;
    o.filenamePattern = RCS::FilenamePattern::prefixNumber;
    const QList<PhotoItem> three{item("/s/b.JPG"), item("/s/a.JPG"), item("/s/c.JPG")};
    EXPECT_EQ(RCS::outputPaths(three, "/out", o, start), (QStringList{"/out/Photo_0001.jpg", "/out/Photo_0002.jpg", "/out/Photo_0003.jpg"}));
    o.filenamePattern = RCS::FilenamePattern::dateTimeNumber;
    EXPECT_EQ(RCS::outputPaths({three[0]}, "/out", o, start).first(), QStringLiteral("/out/20260322_0907_0001.jpg"));
    o.filenamePattern = RCS::FilenamePattern::dateOriginal;
    EXPECT_EQ(RCS::outputPaths({item("/s/x.JPG", "/s/x.CR2")}, "/out", o, start).first(), QStringLiteral("/out/20260322_x.jpg"));

    o.filenamePattern = RCS::FilenamePattern::original;
    EXPECT_EQ(RCS::outputPaths({item("/s1/A.JPG"), item("/s2/A.JPG"), item("/s3/A.JPG")}, "/out", o, start),
              (QStringList{"/out/A.jpg", "/out/A_1.jpg", "/out/A_2.jpg"}));

    o.preserveFolderStructure = true;
    o.baseFolder = QStringLiteral("/A/B");
    EXPECT_EQ(RCS::outputPaths({item("/A/B/C/D/p.JPG"), item("/A/B/q.JPG"), item("/X/Y/r.JPG"), item("/X/A/B/s.JPG"),
                                item("/A/B2/t.JPG")},
                               "/out", o, start),
              (QStringList{"/out/C/D/p.jpg", "/out/q.jpg", "/out/X/Y/r.jpg", "/out/X/A/B/s.jpg", "/out/A/B2/t.jpg"}));
}

TEST(OverwriteQuestion, ListsFiveAndCountsTheRest) {
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven << QStringLiteral("IMG_%1.jpg").arg(i);
    EXPECT_EQ(ExportRuns::overwriteMessage(seven), QStringLiteral("이미 존재하는 파일 7개"));
    EXPECT_EQ(ExportRuns::overwriteDetails(seven),
              QStringLiteral("IMG_1.jpg\nIMG_2.jpg\nIMG_3.jpg\nIMG_4.jpg\nIMG_5.jpg\n... 외 2개\n\n덮어쓰기로 진행하시겠습니까?"));
    EXPECT_FALSE(ExportRuns::overwriteDetails(seven.mid(0, 5)).contains(QStringLiteral("외")));
}

class ConversionTest : public ::testing::Test {
protected:
    RCS::ConversionResult convert(const QList<PhotoItem>& photos, const RCS::ExportOptions& options,
                                  std::shared_ptr<std::atomic<bool>> cancel = {}) {
        calls.clear();
        const auto result = RCS::batchConvert(photos, out(), options, cancel, [this](int d, int t) { calls.append({d, t}); });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return result;
    }
    QString out(const QString& name = {}) const { return dir.filePath(QStringLiteral("out") + (name.isEmpty() ? QString() : "/" + name)); }
    QTemporaryDir dir;
    QList<std::pair<int, int>> calls;
};

TEST_F(ConversionTest, PreviewSizingResolutionAndTheShootsFacts) {
    Fixtures::RawSpec raw;
    raw.previewSize = QSize(1620, 1080);
    raw.previewContent = Fixtures::Content::noise;
    raw.meta.model = QStringLiteral("Secret Body");
    raw.meta.dateTimeOriginal = QStringLiteral("2024:01:02 03:04:05");
    PhotoItem p;
    p.jpgURL = dir.filePath(QStringLiteral("IMG_0001.DNG"));
    p.rawURL = p.jpgURL;
    ASSERT_TRUE(Fixtures::writeRaw(p.jpgURL, raw));

    RCS::ExportOptions o;
    o.resolution = RCS::Resolution::px1200;
    o.dpi = 300;
    RCS::ConversionResult r = convert({p}, o);
    EXPECT_EQ(r.succeeded, 1);
    EXPECT_EQ(imageSize(out(QStringLiteral("IMG_0001.jpg"))), QSize(1200, 800));
    EXPECT_EQ(calls, (QList<std::pair<int, int>>{{1, 1}}));
    if (SetupTools::present(ExifTool::available(), "exiftool")) {
        const QJsonObject tags = ExifTool::read(out(QStringLiteral("IMG_0001.jpg")), {});
        EXPECT_EQ(tags.value(QStringLiteral("JFIF:XResolution")).toInt(), 300);
        EXPECT_EQ(tags.value(QStringLiteral("JFIF:ResolutionUnit")).toInt(), 1);
        EXPECT_EQ(tags.value(QStringLiteral("EXIF:XResolution")).toInt(), 300);
        EXPECT_EQ(tags.value(QStringLiteral("EXIF:ResolutionUnit")).toInt(), 2);
        EXPECT_TRUE(tags.contains(QStringLiteral("ICC_Profile:ProfileDescription")) ||
                    tags.contains(QStringLiteral("ICC_Profile:ColorSpaceData")));
        // The shoot's facts go along; the conversion's own resolution wins over the RAW's.
        EXPECT_EQ(tags.value(QStringLiteral("EXIF:Model")).toString(), QStringLiteral("Secret Body"));
        EXPECT_EQ(tags.value(QStringLiteral("EXIF:DateTimeOriginal")).toString(), QStringLiteral("2024:01:02 03:04:05"));
        EXPECT_EQ(tags.value(QStringLiteral("EXIF:ExifImageWidth")).toInt(), 1200);
        EXPECT_FALSE(tags.contains(QStringLiteral("EXIF:ThumbnailImage")) || tags.contains(QStringLiteral("EXIF:ThumbnailOffset")));
    }

    // The preview is enlarged to a target it nearly reaches; 0.98 x target is enough.
    o.resolution = RCS::Resolution::custom;
    o.customMaxPixel = 1650;
    convert({p}, o);
    EXPECT_EQ(imageSize(out(QStringLiteral("IMG_0001.jpg"))), QSize(1620, 1080));
    o.customMaxPixel = 0;  // no resizing
    o.dpi = 0;
    convert({p}, o);
    EXPECT_EQ(imageSize(out(QStringLiteral("IMG_0001.jpg"))), QSize(1620, 1080));
    if (SetupTools::present(ExifTool::available(), "exiftool"))
        EXPECT_EQ(ExifTool::read(out(QStringLiteral("IMG_0001.jpg")), {}).value(QStringLiteral("JFIF:XResolution")).toInt(), 1);
}

TEST_F(ConversionTest, AJpegIsDecodedItselfUpright) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(640, 480);
    spec.content = Fixtures::Content::noise;
    spec.meta.thumbnail = QSize(160, 120);
    spec.meta.orientation = 6;
    PhotoItem p;
    p.jpgURL = dir.filePath(QStringLiteral("A.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(p.jpgURL, spec));
    RCS::ExportOptions o;
    EXPECT_EQ(convert({p}, o).succeeded, 1);
    EXPECT_EQ(imageSize(out(QStringLiteral("A.jpg"))), QSize(480, 640));
}

TEST_F(ConversionTest, TooSmallAPreviewDecodesTheRawData) {
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(320, 240);
    raw.previewSize = QSize(160, 120);
    raw.previewContent = Fixtures::Content::noise;
    PhotoItem p;
    p.jpgURL = dir.filePath(QStringLiteral("R.DNG"));
    p.rawURL = p.jpgURL;
    ASSERT_TRUE(Fixtures::writeRaw(p.jpgURL, raw));
    RCS::ExportOptions o;  // original size: the RAW's own
    EXPECT_EQ(convert({p}, o).succeeded, 1);
    const QSize s = imageSize(out(QStringLiteral("R.jpg")));
    EXPECT_GE(std::max(s.width(), s.height()), 300);
}

TEST_F(ConversionTest, NumbersByListPositionFoldersCancelAndFailures) {
    QList<PhotoItem> photos;
    for (const char* name : {"c.JPG", "a.JPG", "b.JPG"}) {
        PhotoItem p;
        p.jpgURL = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(Fixtures::writeJpeg(p.jpgURL));
        photos.append(p);
    }
    RCS::ExportOptions o;
    o.filenamePattern = RCS::FilenamePattern::prefixNumber;
    EXPECT_EQ(convert(photos, o).succeeded, 3);
    for (const char* name : {"Photo_0001.jpg", "Photo_0002.jpg", "Photo_0003.jpg"})
        EXPECT_TRUE(QFileInfo::exists(out(QString::fromLatin1(name)))) << name;

    PhotoItem folder;
    folder.jpgURL = dir.path();
    folder.isFolder = true;
    const auto none = convert({folder}, o);
    EXPECT_EQ(none.succeeded + none.failed, 0);
    EXPECT_TRUE(calls.isEmpty());

    const auto stopped = convert(photos, o, std::make_shared<std::atomic<bool>>(true));
    EXPECT_EQ(stopped.succeeded + stopped.failed, 0);

    PhotoItem broken;
    broken.jpgURL = dir.filePath(QStringLiteral("sub/broken.JPG"));
    ASSERT_TRUE(Fixtures::writeText(broken.jpgURL, "not a picture"));
    PhotoItem twin = broken;
    twin.jpgURL = dir.filePath(QStringLiteral("sub2/broken.JPG"));
    ASSERT_TRUE(Fixtures::writeText(twin.jpgURL, "not either"));
    const auto failed = convert({broken, twin}, o);
    EXPECT_EQ(failed.failed, 2);
    EXPECT_EQ(failed.failedFiles, (QStringList{"broken.JPG — 사진을 읽거나 변환할 수 없습니다", "broken.JPG — 사진을 읽거나 변환할 수 없습니다"}));
    // A disk that refuses the file: its reason.
    AtomicFile::setFaultHookForTesting([](AtomicFile::Step step, const QString&) { return step == AtomicFile::Step::write ? ENOSPC : 0; });
    const auto full = convert({photos.first()}, o);
    AtomicFile::setFaultHookForTesting({});
    EXPECT_EQ(full.failedFiles, QStringList{"c.JPG — 저장할 수 없습니다 (디스크 공간이 부족합니다)"});
}

}  // namespace
