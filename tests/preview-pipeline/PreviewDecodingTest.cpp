#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/PreviewColor.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "support/CameraJpeg.h"
#include "support/Fixtures.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/HWJPEGDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <turbojpeg.h>

namespace {

struct Setting {
    Setting(const char* key, const QVariant& value) : key_(key) { UserDefaults::standard().setObject(key, value); }
    ~Setting() { UserDefaults::standard().removeObject(key_); }
    QString key_;
};

}  // namespace

TEST(PreviewDecoding, JpegIsBoundedAndUpright) {
    QTemporaryDir dir;
    struct Case {
        int orientation;
        double maxPixel;
        QSize expected;
    };
    const Case cases[] = {
        {1, 200, {200, 133}}, {6, 200, {133, 200}}, {8, 0, {400, 600}}, {1, 5000, {600, 400}},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString("o%1.jpg").arg(c.orientation));
        Fixtures::JpegSpec spec;
        spec.size = {600, 400};
        spec.meta.orientation = c.orientation;
        ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
        PreviewLoadTrace trace;
        const QImage img = PreviewImageCache::loadOptimized(path, c.maxPixel, &trace);
        EXPECT_EQ(img.size(), c.expected) << c.orientation << " " << c.maxPixel;
        EXPECT_EQ(trace.source, "jpeg");
    }
}

// A file that declares 44000 × 44000 in a few hundred bytes: its full-size view is decoded at the
// largest DCT scale within the pixel budget and the application is told (it says so on screen);
// a reduced preview over its budget is refused instead of allocated. Normal files say nothing.
TEST(PreviewDecoding, AFullSizeViewOverThePixelBudgetIsBoundedAndSaysSo) {
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.jpg");
    ASSERT_TRUE(Fixtures::writeText(huge, Fixtures::jpegDeclaringSize({44000, 44000})));
    const QString normal = dir.filePath("normal.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(normal, {}));
    QList<QVariantMap> said;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        PreviewNotifications::decodeBounded, Delivery::Direct, [&](const Notification& n) {
            EXPECT_EQ(n.object.toString(), huge);
            said << n.userInfo;
        });
    const QImage full = PreviewImageCache::loadOptimized(huge, 0);
    EXPECT_EQ(full.size(), QSize(5500, 5500));
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0].value("width").toInt(), 44000);
    EXPECT_EQ(said[0].value("shownWidth").toInt(), 5500);
    EXPECT_TRUE(PreviewImageCache::loadOptimized(huge, 2560).isNull());
    EXPECT_FALSE(PreviewImageCache::loadOptimized(normal, 0).isNull());
    EXPECT_EQ(said.size(), 1);
    NotificationCenter::defaultCenter().removeObserver(token);
}

// Full-size views one after another read each file afresh: a smaller file after a larger one shows
// its own picture, and a file gone or cut before its frame after one that decoded shows nothing.
TEST(PreviewDecoding, FullSizeViewsInARowShowEachFileItself) {
    QTemporaryDir dir;
    auto write = [&](const char* name, QSize size, Fixtures::Content content) {
        const QString path = dir.filePath(name);
        Fixtures::JpegSpec spec;
        spec.size = size;
        spec.content = content;
        EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
        return path;
    };
    const QString large = write("large.jpg", {900, 600}, Fixtures::Content::noise);
    const QString small = write("small.jpg", {300, 200}, Fixtures::Content::gradient);
    const QString cut = dir.filePath("cut.jpg");
    QFile source(large);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(Fixtures::writeText(cut, source.read(40)));
    struct Case {
        QString path;
        bool shown;
    };
    const Case cases[] = {{large, true}, {small, true}, {dir.filePath("gone.jpg"), false}, {large, true}, {cut, false}};
    for (const Case& c : cases) {
        const QImage full = PreviewImageCache::loadOptimized(c.path, 0);
        EXPECT_EQ(!full.isNull(), c.shown) << c.path.toStdString();
        if (c.shown) {
            EXPECT_TRUE(full == HWJPEGDecoder::decode(c.path)) << c.path.toStdString();
        }
    }
    HWJPEGDecoder::releaseSparePixels();
}

// A CMYK JPEG, which Qt's reader decodes, showed the rows of one cut short above its grey with no
// word of damage, where every other JPEG cut short says so. It now says so too; a whole one does
// not, nor does one with stray bytes before a marker, nor a picture of another format under a
// JPEG's name, which also go past TurboJPEG's first look.
TEST(PreviewDecoding, OnlyAJpegCutShortSaysItIsDamaged) {
    QTemporaryDir dir;
    const QImage picture = Fixtures::makeImage({600, 400}, Fixtures::Content::noise).convertToFormat(QImage::Format_RGB32);
    // The picture's bytes taken as CMYK: the decode only has to see the stream through.
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long length = 0;
    ASSERT_EQ(tjCompress2(h, picture.constBits(), picture.width(), int(picture.bytesPerLine()), picture.height(),
                          TJPF_CMYK, &out, &length, TJSAMP_444, 90, 0),
              0);
    const QByteArray cmyk(reinterpret_cast<const char*>(out), qsizetype(length));
    tjFree(out);
    tjDestroy(h);
    const QByteArray clean = Fixtures::encodeJpeg(picture);
    const QByteArray stray = clean.left(2) + QByteArray::fromHex("123456") + clean.mid(2);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    struct Case {
        const char* name;
        QByteArray bytes;
        bool damaged;
    };
    const Case cases[] = {{"cmyk.jpg", cmyk, false},
                          {"cmyk_cut.jpg", cmyk.left(cmyk.size() * 6 / 10), true},
                          {"stray.jpg", stray, false},
                          {"png.jpg", png, false}};
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(Fixtures::writeText(path, c.bytes));
        for (const double maxPixel : {0.0, 300.0}) {
            BrokenFiles::shared().forget(path);
            EXPECT_FALSE(PreviewImageCache::loadOptimized(path, maxPixel).isNull()) << c.name << " " << maxPixel;
            EXPECT_EQ(BrokenFiles::shared().stillDamaged(path).has_value(), c.damaged) << c.name << " " << maxPixel;
        }
    }
    // The stray bytes cost nothing of the picture.
    const QString cleanPath = dir.filePath(QStringLiteral("clean.jpg"));
    ASSERT_TRUE(Fixtures::writeText(cleanPath, clean));
    EXPECT_TRUE(PreviewImageCache::loadOptimized(dir.filePath(QStringLiteral("stray.jpg")), 0) ==
                PreviewImageCache::loadOptimized(cleanPath, 0));
}

TEST(PreviewDecoding, RotationOverrideTurnsTheResult) {
    QTemporaryDir dir;
    const QString path = dir.filePath("r.jpg");
    Fixtures::JpegSpec spec;
    spec.size = {300, 200};
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
    Setting overrides("rotationOverrideCW_v1", QVariantMap{{path, 90}});
    EXPECT_EQ(PreviewImageCache::loadOptimized(path, 0).size(), QSize(200, 300));
}

TEST(PreviewDecoding, RawUsesEmbeddedPreviewUnlessFullDecodeIsChosen) {
    QTemporaryDir dir;
    const QString dng = dir.filePath("a.dng");
    Fixtures::RawSpec raw;
    raw.previewSize = {320, 240};
    raw.rawSize = {64, 48};
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    PreviewLoadTrace trace;
    const QImage embedded = PreviewImageCache::loadOptimized(dng, 1000, &trace);
    EXPECT_EQ(embedded.size(), QSize(320, 240));
    EXPECT_EQ(trace.source, "raw-embedded");

    Setting mode("rawPreviewMode", QString("ciraw"));
    PreviewLoadTrace full;
    const QImage developed = PreviewImageCache::loadOptimized(dng, 1000, &full);
    ASSERT_FALSE(developed.isNull());
    // LibRaw develops the sensor data (64 x 48 here), not the 320 x 240 preview.
    EXPECT_EQ(full.source, "raw-full");
    EXPECT_LE(std::max(developed.width(), developed.height()), 64);
}

TEST(PreviewDecoding, RawPreviewIsTurnedByTheFilesOrientation) {
    QTemporaryDir dir;
    struct Case {
        int orientation;
        QSize expected;
    };
    const Case cases[] = {{1, {320, 240}}, {6, {240, 320}}, {8, {240, 320}}, {3, {320, 240}}};
    for (const Case& c : cases) {
        const QString dng = dir.filePath(QString("o%1.dng").arg(c.orientation));
        Fixtures::RawSpec raw;
        raw.previewSize = {320, 240};
        raw.meta.orientation = c.orientation;
        ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
        EXPECT_EQ(PreviewImageCache::loadOptimized(dng, 0).size(), c.expected) << c.orientation;
    }
}

TEST(PreviewDecoding, UnreadableFilesGiveNothing) {
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.jpg");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xFF\xD8\xFF\xE0garbage", 11));
    f.close();
    EXPECT_TRUE(PreviewImageCache::loadOptimized(broken, 500).isNull());
    EXPECT_TRUE(PreviewImageCache::loadOptimized(dir.filePath("missing.cr2"), 500).isNull());
    const QString text = dir.filePath("notes.txt");
    Fixtures::writeText(text, "hello");
    EXPECT_TRUE(PreviewImageCache::loadOptimized(text, 500).isNull());
}

TEST(PreviewDecoding, ColourProfileConvertsTaggedImages) {
    using PreviewColor::Profile;
    EXPECT_EQ(PreviewColor::profileFromSetting(std::nullopt), Profile::display);
    EXPECT_EQ(PreviewColor::profileFromSetting(QString("p3")), Profile::p3);
    EXPECT_EQ(PreviewColor::profileFromSetting(QString("adobeRGB")), Profile::adobeRGB);
    EXPECT_EQ(PreviewColor::profileFromSetting(QString("bogus")), Profile::display);

    QImage tagged(4, 4, QImage::Format_RGB32);
    tagged.fill(qRgb(0, 200, 0));
    tagged.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QImage srgb = PreviewColor::toProfile(tagged, Profile::srgb);
    EXPECT_EQ(srgb.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_NE(srgb.pixel(0, 0), tagged.pixel(0, 0));  // Adobe green lies outside sRGB
    QImage untagged(4, 4, QImage::Format_RGB32);
    untagged.fill(qRgb(10, 20, 30));
    EXPECT_EQ(PreviewColor::toProfile(untagged, Profile::p3).pixel(0, 0), qRgb(10, 20, 30));
}

// A camera JPEG with a large preview of its own shape behind the main image: screen sizes the
// preview reaches come from it, upright; larger sizes, the full size and previews of another shape
// come from the main image. A main image cut by restart markers is decoded in bands.
TEST(PreviewDecoding, CameraPreviewAndRestartBandsServeTheScreenSize) {
    QTemporaryDir dir;
    // The main image is red, the preview blue: the colour tells which was decoded.
    const QByteArray red = Fixtures::encodeJpegWithRestarts(
        Fixtures::makeImage({1800, 1200}, Fixtures::Content::solid, QColor(220, 30, 30)), 85, 0);
    const QByteArray redBands = Fixtures::encodeJpegWithRestarts(
        Fixtures::makeImage({1800, 1200}, Fixtures::Content::solid, QColor(220, 30, 30)), 85, 1);
    auto blue = [](QSize size) {
        return Fixtures::encodeJpeg(Fixtures::makeImage(size, Fixtures::Content::solid, QColor(30, 30, 220)), 80);
    };
    // Orientation 6 in the main image's EXIF block, as cameras write it.
    const QString turnedPath = dir.filePath("turned.jpg");
    ASSERT_TRUE(Fixtures::writeText(turnedPath, red));
    Fixtures::Metadata meta;
    meta.orientation = 6;
    ASSERT_TRUE(Fixtures::writeMetadata(turnedPath, meta));
    QFile turnedFile(turnedPath);
    ASSERT_TRUE(turnedFile.open(QIODevice::ReadOnly));
    const QByteArray turned = turnedFile.readAll();

    struct Case {
        const char* name;
        QByteArray bytes;
        double maxPixel;
        QSize size;
        bool fromPreview;
        const char* source;
    };
    const Case cases[] = {
        {"reaches", Fixtures::withMultiPicturePreview(red, blue({960, 640})), 900, {900, 600}, true, "jpeg-preview"},
        {"exact", Fixtures::withMultiPicturePreview(red, blue({960, 640})), 960, {960, 640}, true, "jpeg-preview"},
        {"upright", Fixtures::withMultiPicturePreview(turned, blue({960, 640})), 900, {600, 900}, true, "jpeg-preview"},
        // The main image decoded after the preview was looked at (in bands: read whole and intact).
        {"too small", Fixtures::withMultiPicturePreview(redBands, blue({960, 640})), 1200, {1200, 800}, false,
         "jpeg-bands"},
        {"full size", Fixtures::withMultiPicturePreview(redBands, blue({960, 640})), 0, {1800, 1200}, false,
         "jpeg-bands"},
        {"other shape", Fixtures::withMultiPicturePreview(redBands, blue({960, 540})), 900, {900, 600}, false,
         "jpeg-bands"},
        {"plain", Fixtures::withMultiPicturePreview(red, blue({960, 540})), 900, {900, 600}, false, "jpeg"},
        {"bands", redBands, 1000, {1000, 666}, false, "jpeg-bands"},
        {"bands full", redBands, 0, {1800, 1200}, false, "jpeg-bands"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".jpg");
        ASSERT_TRUE(Fixtures::writeText(path, c.bytes));
        PreviewLoadTrace trace;
        const QImage img = PreviewImageCache::loadOptimized(path, c.maxPixel, &trace);
        EXPECT_EQ(img.size(), c.size) << c.name;
        EXPECT_EQ(trace.source, QString::fromLatin1(c.source)) << c.name;
        const QColor centre = img.pixelColor(img.width() / 2, img.height() / 2);
        EXPECT_EQ(centre.blue() > centre.red(), c.fromPreview) << c.name;
    }
}
