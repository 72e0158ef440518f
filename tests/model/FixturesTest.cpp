// The test fixtures read back with independent readers (Exiv2, LibRaw, Qt), so other tests can
// trust what they write.
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>
#include <libraw/libraw.h>

#include <cmath>

namespace {

std::string exifString(const Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
}

double exifDouble(const Exiv2::ExifData& exif, const char* key, long n = 0) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? NAN : static_cast<double>(it->toFloat(n));
}

std::unique_ptr<Exiv2::Image> openExiv2(const QString& path) {
    Fixtures::initExiv2();
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return std::unique_ptr<Exiv2::Image>(image.release());
}

} // namespace

TEST(Fixtures, JpegCarriesEveryRequestedField) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    Fixtures::JpegSpec spec;
    spec.size = QSize(120, 80);
    spec.meta.make = QStringLiteral("Canon");
    spec.meta.model = QStringLiteral("EOS R5");
    spec.meta.lens = QStringLiteral("RF24-70mm F2.8 L IS USM");
    spec.meta.exposureTime = 1.0 / 250.0;
    spec.meta.fNumber = 2.8;
    spec.meta.iso = 400;
    spec.meta.focalLength = 50;
    spec.meta.exposureBias = -0.7;
    spec.meta.dateTimeOriginal = QStringLiteral("2024:05:01 10:20:30");
    spec.meta.orientation = 6;
    spec.meta.gps = Fixtures::Gps{-33.8568, -151.2153, {}, {}, {}};
    spec.meta.rating = 4;
    spec.meta.xmpRating = 2;
    spec.meta.subjectArea = {60, 40, 10};
    spec.meta.thumbnail = QSize(40, 30);
    spec.meta.iptc[QStringLiteral("Iptc.Application2.Caption")] = QStringLiteral("harbour");
    spec.meta.xmp[QStringLiteral("Xmp.xmp.Label")] = QStringLiteral("Red");
    spec.meta.exif[QStringLiteral("Exif.Image.Software")] = QStringLiteral("fixture");
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));

    auto image = openExiv2(path);
    const Exiv2::ExifData& exif = image->exifData();
    EXPECT_EQ(image->pixelWidth(), 120);
    EXPECT_EQ(image->pixelHeight(), 80);
    EXPECT_EQ(exifString(exif, "Exif.Image.Make"), "Canon");
    EXPECT_EQ(exifString(exif, "Exif.Image.Model"), "EOS R5");
    EXPECT_EQ(exifString(exif, "Exif.Photo.LensModel"), "RF24-70mm F2.8 L IS USM");
    EXPECT_EQ(exifString(exif, "Exif.Photo.ExposureTime"), "1/250");
    EXPECT_NEAR(exifDouble(exif, "Exif.Photo.FNumber"), 2.8, 1e-6);
    EXPECT_EQ(exifString(exif, "Exif.Photo.ISOSpeedRatings"), "400");
    EXPECT_NEAR(exifDouble(exif, "Exif.Photo.FocalLength"), 50.0, 1e-6);
    EXPECT_NEAR(exifDouble(exif, "Exif.Photo.ExposureBiasValue"), -0.7, 1e-6);
    EXPECT_EQ(exifString(exif, "Exif.Photo.DateTimeOriginal"), "2024:05:01 10:20:30");
    EXPECT_EQ(exifString(exif, "Exif.Image.Orientation"), "6");
    EXPECT_EQ(exifString(exif, "Exif.Image.Rating"), "4");
    EXPECT_EQ(exifString(exif, "Exif.Photo.SubjectArea"), "60 40 10");
    EXPECT_EQ(exifString(exif, "Exif.Image.Software"), "fixture");
    EXPECT_EQ(exifString(exif, "Exif.GPSInfo.GPSLatitudeRef"), "S");
    EXPECT_EQ(exifString(exif, "Exif.GPSInfo.GPSLongitudeRef"), "W");
    const double lat = exifDouble(exif, "Exif.GPSInfo.GPSLatitude", 0) +
                       exifDouble(exif, "Exif.GPSInfo.GPSLatitude", 1) / 60.0 +
                       exifDouble(exif, "Exif.GPSInfo.GPSLatitude", 2) / 3600.0;
    EXPECT_NEAR(lat, 33.8568, 1e-5);

    Exiv2::ExifThumbC thumb(exif);
    const Exiv2::DataBuf buf = thumb.copy();
    QImage thumbImage;
    ASSERT_TRUE(thumbImage.loadFromData(buf.pData_, static_cast<int>(buf.size_), "JPEG"));
    EXPECT_EQ(thumbImage.size(), QSize(40, 30));

    const Exiv2::IptcData& iptc = image->iptcData();
    auto caption = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
    ASSERT_NE(caption, iptc.end());
    EXPECT_EQ(caption->toString(), "harbour");
    const Exiv2::XmpData& xmp = image->xmpData();
    EXPECT_EQ(xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Label"))->toString(), "Red");
    EXPECT_EQ(xmp.findKey(Exiv2::XmpKey("Xmp.xmp.Rating"))->toString(), "2");

    QImage decoded(path);
    EXPECT_EQ(decoded.size(), QSize(120, 80));
}

TEST(Fixtures, GpsReferencesCanBeOverriddenOrLeftOut) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gps.jpg"));
    Fixtures::JpegSpec spec;
    spec.meta.gps = Fixtures::Gps{10.5, 20.25, QStringLiteral("s"), QStringLiteral("none"), {}};
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
    auto image = openExiv2(path);
    EXPECT_EQ(exifString(image->exifData(), "Exif.GPSInfo.GPSLatitudeRef"), "s");
    EXPECT_EQ(exifString(image->exifData(), "Exif.GPSInfo.GPSLongitudeRef"), "");
    EXPECT_FALSE(exifString(image->exifData(), "Exif.GPSInfo.GPSLongitude").empty());
}

TEST(Fixtures, ContentKindsAndQuality) {
    const QImage solid = Fixtures::makeImage(QSize(16, 16), Fixtures::Content::solid, QColor(10, 200, 30));
    EXPECT_EQ(solid.pixel(5, 5), qRgb(10, 200, 30));
    const QImage noiseA = Fixtures::makeImage(QSize(16, 16), Fixtures::Content::noise, {}, 7);
    const QImage noiseB = Fixtures::makeImage(QSize(16, 16), Fixtures::Content::noise, {}, 7);
    const QImage noiseC = Fixtures::makeImage(QSize(16, 16), Fixtures::Content::noise, {}, 8);
    EXPECT_EQ(noiseA, noiseB);
    EXPECT_NE(noiseA, noiseC);
    const QImage gradient = Fixtures::makeImage(QSize(64, 8), Fixtures::Content::gradient);
    EXPECT_NE(gradient.pixel(0, 0), gradient.pixel(63, 0));

    const QImage big = Fixtures::makeImage(QSize(64, 64), Fixtures::Content::noise);
    EXPECT_LT(Fixtures::encodeJpeg(big, 20).size(), Fixtures::encodeJpeg(big, 95).size());
}

TEST(Fixtures, MetadataWriteLeavesScanDataAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.jpg"));
    ASSERT_TRUE(Fixtures::writeJpeg(path));
    const QByteArray before = Fixtures::jpegScanData(path);
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(static_cast<uchar>(before[0]), 0xFF);
    EXPECT_EQ(static_cast<uchar>(before[1]), 0xDA);
    Fixtures::Metadata meta;
    meta.orientation = 3;
    meta.thumbnail = QSize(16, 16);
    ASSERT_TRUE(Fixtures::writeMetadata(path, meta));
    EXPECT_EQ(Fixtures::jpegScanData(path), before);
    EXPECT_TRUE(Fixtures::jpegScanData(dir.filePath(QStringLiteral("missing.jpg"))).isEmpty());
}

TEST(Fixtures, DngPreviewIsFoundByLibRawAndExiv2) {
    QTemporaryDir dir;
    struct Case {
        int orientation;
        int libRawFlip;
    };
    for (const Case c : {Case{1, 0}, Case{3, 3}, Case{6, 6}, Case{8, 5}}) {
        SCOPED_TRACE(c.orientation);
        const QString path = dir.filePath(QStringLiteral("IMG_%1.DNG").arg(c.orientation));
        Fixtures::RawSpec spec;
        spec.previewSize = QSize(160, 120);
        spec.meta.orientation = c.orientation;
        ASSERT_TRUE(Fixtures::writeRaw(path, spec));

        LibRaw raw;
        ASSERT_EQ(raw.open_file(QFile::encodeName(path).constData()), LIBRAW_SUCCESS);
        EXPECT_EQ(raw.imgdata.sizes.flip, c.libRawFlip);
        EXPECT_STREQ(raw.imgdata.idata.make, "Korvanel");
        ASSERT_EQ(raw.unpack_thumb(), LIBRAW_SUCCESS);
        EXPECT_EQ(raw.imgdata.thumbnail.tformat, LIBRAW_THUMBNAIL_JPEG);
        QImage preview;
        ASSERT_TRUE(preview.loadFromData(reinterpret_cast<const uchar*>(raw.imgdata.thumbnail.thumb),
                                         static_cast<int>(raw.imgdata.thumbnail.tlength), "JPEG"));
        EXPECT_EQ(preview.size(), QSize(160, 120));

        auto image = openExiv2(path);
        EXPECT_EQ(exifString(image->exifData(), "Exif.Image.Make"), "Korvanel");
        EXPECT_EQ(exifString(image->exifData(), "Exif.Image.Orientation"), std::to_string(c.orientation));
        Exiv2::PreviewManager previews(*image);
        const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
        // Exiv2 lists a JPEG-compressed IFD of a DNG as a TIFF-wrapped preview.
        bool found = false;
        for (const auto& p : list)
            found |= p.width_ == 160 && p.height_ == 120;
        EXPECT_TRUE(found);
    }
}

TEST(Fixtures, DngTakesFurtherExifAndStaysReadable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("IMG_0002.CR2"));
    Fixtures::RawSpec spec;
    spec.meta.make = QStringLiteral("Canon");
    spec.meta.model = QStringLiteral("EOS R6");
    spec.meta.exposureTime = 0.5;
    spec.meta.iso = 3200;
    spec.meta.dateTimeOriginal = QStringLiteral("2023:12:24 18:00:00");
    ASSERT_TRUE(Fixtures::writeRaw(path, spec));

    auto image = openExiv2(path);
    EXPECT_EQ(exifString(image->exifData(), "Exif.Image.Model"), "EOS R6");
    EXPECT_EQ(exifString(image->exifData(), "Exif.Photo.ExposureTime"), "1/2");
    EXPECT_EQ(exifString(image->exifData(), "Exif.Photo.ISOSpeedRatings"), "3200");
    LibRaw raw;
    ASSERT_EQ(raw.open_file(QFile::encodeName(path).constData()), LIBRAW_SUCCESS);
    EXPECT_EQ(raw.unpack_thumb(), LIBRAW_SUCCESS);
    EXPECT_EQ(raw.imgdata.other.iso_speed, 3200.0f);
}

TEST(Fixtures, SidecarParsesWithExiv2) {
    Fixtures::SidecarSpec spec;
    spec.rating = 3;
    spec.label = QStringLiteral("Red & \"Blue\"");
    spec.orientation = 6;
    spec.attributes[QStringLiteral("photoshop:Headline")] = QStringLiteral("headline");
    spec.body = QStringLiteral("   <dc:subject><rdf:Bag><rdf:li>one</rdf:li></rdf:Bag></dc:subject>\n");
    const QString text = Fixtures::sidecarText(spec);
    EXPECT_TRUE(text.contains(QStringLiteral("xmp:Rating=\"3\"")));

    Fixtures::initExiv2();
    Exiv2::XmpData xmp;
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp, text.toStdString()), 0);
    EXPECT_EQ(xmp["Xmp.xmp.Rating"].toString(), "3");
    EXPECT_EQ(xmp["Xmp.xmp.Label"].toString(), "Red & \"Blue\"");
    EXPECT_EQ(xmp["Xmp.tiff.Orientation"].toString(), "6");
    EXPECT_EQ(xmp["Xmp.photoshop.Headline"].toString(), "headline");
    EXPECT_EQ(xmp["Xmp.dc.subject"].toString(), "one");

    spec.orientationAsElement = true;
    const QString elementForm = Fixtures::sidecarText(spec);
    EXPECT_TRUE(elementForm.contains(QStringLiteral("<tiff:Orientation>6</tiff:Orientation>")));
    Exiv2::XmpData xmp2;
    ASSERT_EQ(Exiv2::XmpParser::decode(xmp2, elementForm.toStdString()), 0);
    EXPECT_EQ(xmp2["Xmp.tiff.Orientation"].toString(), "6");
}

TEST(Fixtures, FolderHoldsPairsSinglesVideosAndOthers) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.pairs = 2;
    spec.jpgOnly = 1;
    spec.rawOnly = 1;
    spec.videos = 1;
    spec.others = 1;
    spec.sidecars = true;
    spec.sidecar.rating = 5;
    const Fixtures::FolderContents made = Fixtures::makeFolder(dir.path(), spec);
    QStringList names;
    for (const QString& path : made.all())
        names << QFileInfo(path).fileName();
    const QString videoExt =
        Fixtures::sampleVideo().isEmpty() ? QStringLiteral("mp4") : QFileInfo(Fixtures::sampleVideo()).suffix();
    QStringList expected{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0001.CR2"),
                         QStringLiteral("IMG_0001.xmp"), QStringLiteral("IMG_0002.JPG"),
                         QStringLiteral("IMG_0002.CR2"), QStringLiteral("IMG_0002.xmp"),
                         QStringLiteral("IMG_0003.JPG"), QStringLiteral("IMG_0004.CR2"),
                         QStringLiteral("IMG_0004.xmp"), QStringLiteral("VID_0005.") + videoExt,
                         QStringLiteral("DOC_0006.txt")};
    expected.sort();
    names.sort();
    EXPECT_EQ(names, expected);
    QStringList onDisk = QDir(dir.path()).entryList(QDir::Files);
    onDisk.sort();
    EXPECT_EQ(onDisk, expected);
    for (const QString& video : made.videos)
        EXPECT_GT(QFileInfo(video).size(), 0);
    EXPECT_EQ(QImage(made.jpgs.first()).size(), QSize(64, 48));
}
