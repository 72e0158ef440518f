#include "model/ExifService.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

class ExifServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExifService::clearCache();
        ExifService::setCacheLimitForTesting(ExifService::defaultCacheLimit);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        ExifService::clearCache();
        ExifService::setCacheLimitForTesting(ExifService::defaultCacheLimit);
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QString jpeg(const QString& name, const Fixtures::Metadata& meta, QSize size = QSize(64, 48)) {
        Fixtures::JpegSpec spec;
        spec.size = size;
        spec.meta = meta;
        const QString file = path(name);
        EXPECT_TRUE(Fixtures::writeJpeg(file, spec));
        return file;
    }

    QTemporaryDir dir;
};

QVariantMap withExif(const QVariantMap& exif, QVariantMap top = {}) {
    top.insert(QStringLiteral("{Exif}"), exif);
    return top;
}

} // namespace

TEST_F(ExifServiceTest, ReadsEveryFieldOfAJpeg) {
    Fixtures::Metadata meta;
    meta.make = QStringLiteral("Canon");
    meta.model = QStringLiteral("EOS R5");
    meta.lens = QStringLiteral("RF50mm F1.2 L USM");
    meta.exposureTime = 1.0 / 250.0;
    meta.fNumber = 1.8;
    meta.iso = 800;
    meta.focalLength = 50;
    meta.exposureBias = -0.7;
    meta.dateTimeOriginal = QStringLiteral("2024:05:01 10:20:30");
    meta.gps = Fixtures::Gps{37.5665, 126.978, {}, {}, {}};
    meta.rating = 4;
    meta.subjectArea = {60, 40, 12, 8};
    meta.exif[QStringLiteral("Exif.Image.XResolution")] = QStringLiteral("300/1");
    meta.exif[QStringLiteral("Exif.Image.YResolution")] = QStringLiteral("240/1");
    meta.exif[QStringLiteral("Exif.Image.ResolutionUnit")] = QStringLiteral("2");
    const QString file = jpeg(QStringLiteral("IMG_0001.JPG"), meta, QSize(120, 80));

    const auto exif = ExifService::extractExif(file);
    ASSERT_TRUE(exif.has_value());
    EXPECT_EQ(exif->cameraMake, QStringLiteral("Canon"));
    EXPECT_EQ(exif->cameraModel, QStringLiteral("EOS R5"));
    EXPECT_EQ(exif->lensModel, QStringLiteral("RF50mm F1.2 L USM"));
    EXPECT_EQ(exif->iso, 800);
    ASSERT_TRUE(exif->exposureTime.has_value());
    EXPECT_DOUBLE_EQ(*exif->exposureTime, 1.0 / 250.0);
    EXPECT_EQ(exif->shutterSpeed, QStringLiteral("1/250s"));
    EXPECT_NEAR(exif->aperture.value_or(0), 1.8, 1e-9);
    EXPECT_NEAR(exif->focalLength.value_or(0), 50.0, 1e-9);
    EXPECT_NEAR(exif->exposureBias.value_or(0), -0.7, 1e-9);
    EXPECT_EQ(exif->dateTaken, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
    EXPECT_EQ(exif->dateTaken->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(exif->imageWidth, 120);
    EXPECT_EQ(exif->imageHeight, 80);
    EXPECT_EQ(exif->bitDepth, 8);
    EXPECT_EQ(exif->dpiX, 300);
    EXPECT_EQ(exif->dpiY, 240);
    EXPECT_NEAR(exif->latitude.value_or(0), 37.5665, 1e-6);
    EXPECT_NEAR(exif->longitude.value_or(0), 126.978, 1e-6);
    ASSERT_TRUE(exif->afPoint.has_value());
    EXPECT_DOUBLE_EQ(exif->afPoint->x, 0.5);
    EXPECT_DOUBLE_EQ(exif->afPoint->y, 0.5);
    EXPECT_DOUBLE_EQ(exif->afPoint->width.value_or(0), 0.1);
    EXPECT_DOUBLE_EQ(exif->afPoint->height.value_or(0), 0.1);
    EXPECT_EQ(exif->rating, 4);
    EXPECT_FALSE(exif->pictureStyle.has_value());
    EXPECT_FALSE(exif->placeName.has_value());
    EXPECT_FALSE(exif->pictureStyleColorSpace.has_value());
}

TEST_F(ExifServiceTest, FileWithoutMetadataHasOnlyItsImageFields) {
    const QString file = jpeg(QStringLiteral("plain.jpg"), {}, QSize(33, 21));
    const auto exif = ExifService::extractExif(file);
    ASSERT_TRUE(exif.has_value());
    EXPECT_EQ(exif->imageWidth, 33);
    EXPECT_EQ(exif->imageHeight, 21);
    EXPECT_EQ(exif->bitDepth, 8);
    ExifData expected;
    expected.imageWidth = 33;
    expected.imageHeight = 21;
    expected.bitDepth = 8;
    expected.dpiX = exif->dpiX; // JFIF density written by the encoder
    expected.dpiY = exif->dpiY;
    EXPECT_EQ(*exif, expected);
}

TEST_F(ExifServiceTest, NonImagesGiveNothingAndAreNotCached) {
    const QString text = path(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(Fixtures::writeText(text, "not an image"));
    EXPECT_FALSE(ExifService::extractExif(text).has_value());
    EXPECT_FALSE(ExifService::extractExif(path(QStringLiteral("missing.jpg"))).has_value());
    const QString video = path(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(Fixtures::writeVideo(video));
    EXPECT_FALSE(ExifService::extractExif(video).has_value());
    EXPECT_EQ(ExifService::cachedCountForTesting(), 0);

    // A file that becomes readable later is read on the next request.
    ASSERT_TRUE(QFile::remove(text));
    Fixtures::JpegSpec spec;
    ASSERT_TRUE(Fixtures::writeJpeg(text, spec));
    EXPECT_TRUE(ExifService::extractExif(text).has_value());
}

TEST_F(ExifServiceTest, OtherImageFormatsGiveTheirSize) {
    const QString png = path(QStringLiteral("a.png"));
    ASSERT_TRUE(Fixtures::makeImage(QSize(20, 10), Fixtures::Content::gradient).save(png));
    const auto exif = ExifService::extractExif(png);
    ASSERT_TRUE(exif.has_value());
    EXPECT_EQ(exif->imageWidth, 20);
    EXPECT_EQ(exif->imageHeight, 10);
    EXPECT_EQ(exif->bitDepth, 8);
}

TEST_F(ExifServiceTest, ShutterText) {
    struct Case {
        double t;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {1.0 / 250.0, QStringLiteral("1/250s")},
        {0.3, QStringLiteral("1/3s")},
        {1.0, QStringLiteral("1.0s")},
        {2.5, QStringLiteral("2.5s")},
        {30.0, QStringLiteral("30.0s")},
        {1.0 / 8000.0, QStringLiteral("1/8000s")},
        {0.4, QStringLiteral("1/3s")}, // 2.5 rounds away from zero
        {0.0, std::nullopt},
        {-1.0, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::denorm_min(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(ExifService::shutterText(c.t), c.text);
    }
}

TEST_F(ExifServiceTest, GpsNeedsAllFourValuesAndExactReferences) {
    struct Case {
        const char* name;
        Fixtures::Gps gps;
        std::optional<double> latitude;
        std::optional<double> longitude;
    };
    const Case cases[] = {
        {"sw.jpg", {10.5, 20.25, {}, {}, {}}, 10.5, 20.25},
        {"sw2.jpg", {-10.5, -20.25, {}, {}, {}}, -10.5, -20.25},
        {"lower.jpg", {10.5, 20.25, QStringLiteral("s"), QStringLiteral("w"), {}}, 10.5, 20.25},
        {"noref.jpg", {10.5, 20.25, QStringLiteral("none"), {}, {}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixtures::Metadata meta;
        meta.gps = c.gps;
        const auto exif = ExifService::extractExif(jpeg(QString::fromLatin1(c.name), meta));
        ASSERT_TRUE(exif.has_value());
        ASSERT_EQ(exif->latitude.has_value(), c.latitude.has_value());
        ASSERT_EQ(exif->longitude.has_value(), c.longitude.has_value());
        if (c.latitude) {
            EXPECT_NEAR(*exif->latitude, *c.latitude, 1e-6);
            EXPECT_NEAR(*exif->longitude, *c.longitude, 1e-6);
        }
    }
}

TEST_F(ExifServiceTest, AutofocusPointFromSubjectAreaOrLocation) {
    struct Case {
        const char* name;
        QVariant area;
        QVariant location;
        bool withSize;
        std::optional<AFPoint> expected;
    };
    auto list = [](std::initializer_list<int> values) {
        QVariantList out;
        for (int v : values)
            out << v;
        return QVariant(out);
    };
    const Case cases[] = {
        {"one value", list({100}), {}, true, std::nullopt},
        {"point", list({100, 50}), {}, true, AFPoint{0.5, 0.5, 0.05, 0.05}},
        {"circle", list({100, 50, 20}), {}, true, AFPoint{0.5, 0.5, 0.1, 0.2}},
        {"rectangle", list({100, 50, 20, 10, 99}), {}, true, AFPoint{0.5, 0.5, 0.1, 0.1}},
        {"location fallback", list({100}), list({50, 25}), true, AFPoint{0.25, 0.25, 0.05, 0.05}},
        {"area wins", list({100, 50}), list({50, 25}), true, AFPoint{0.5, 0.5, 0.05, 0.05}},
        {"no pixel size", list({100, 50}), {}, false, AFPoint{100, 50, 0.05, 0.05}},
        {"not integers", QVariant(QStringLiteral("100 50")), {}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap exif;
        if (c.area.isValid())
            exif.insert(QStringLiteral("SubjectArea"), c.area);
        if (c.location.isValid())
            exif.insert(QStringLiteral("SubjectLocation"), c.location);
        QVariantMap top;
        if (c.withSize) {
            top.insert(QStringLiteral("PixelWidth"), 200);
            top.insert(QStringLiteral("PixelHeight"), 100);
        }
        EXPECT_EQ(ExifService::parseProperties(withExif(exif, top)).afPoint, c.expected);
    }
}

TEST_F(ExifServiceTest, RatingOrderAndSidecarFallback) {
    QVariantMap props;
    props.insert(QStringLiteral("Rating"), 6);
    props.insert(QStringLiteral("{IPTC}"), QVariantMap{{QStringLiteral("StarRating"), 2}});
    props.insert(QStringLiteral("{XMP}"), QVariantMap{{QStringLiteral("Rating"), 5}});
    EXPECT_EQ(ExifService::parseProperties(props).rating, 2);
    props.insert(QStringLiteral("Rating"), 0);
    EXPECT_EQ(ExifService::parseProperties(props).rating, 2);
    props.insert(QStringLiteral("Rating"), 3);
    EXPECT_EQ(ExifService::parseProperties(props).rating, 3);
    props.remove(QStringLiteral("Rating"));
    props.insert(QStringLiteral("{IPTC}"), QVariantMap{{QStringLiteral("StarRating"), QStringLiteral("4")}});
    EXPECT_EQ(ExifService::parseProperties(props).rating, 5);

    // In the file: an out-of-range EXIF rating is passed over for the XMP one.
    Fixtures::Metadata meta;
    meta.rating = 6;
    meta.xmpRating = 3;
    EXPECT_EQ(ExifService::extractExif(jpeg(QStringLiteral("r.jpg"), meta))->rating, 3);

    // No rating in the file: the sidecar "<base>.xmp" speaks, shared by files of that base name.
    const QString raw = path(QStringLiteral("IMG_0007.CR2"));
    ASSERT_TRUE(Fixtures::writeRaw(raw));
    const QString jpg = jpeg(QStringLiteral("IMG_0007.JPG"), {});
    Fixtures::SidecarSpec sidecar;
    sidecar.rating = 4;
    ASSERT_TRUE(Fixtures::writeSidecar(path(QStringLiteral("IMG_0007.xmp")), sidecar));
    EXPECT_EQ(ExifService::extractExif(raw)->rating, 4);
    EXPECT_EQ(ExifService::extractExif(jpg)->rating, 4);

    const QString zero = jpeg(QStringLiteral("IMG_0008.JPG"), {});
    sidecar.rating = 0;
    ASSERT_TRUE(Fixtures::writeSidecar(path(QStringLiteral("IMG_0008.xmp")), sidecar));
    EXPECT_FALSE(ExifService::extractExif(zero)->rating.has_value());
}

// A sidecar that is a link to /dev/zero used to be read without end (10 GB in 5 s); a named pipe
// blocked the reading thread in open() for good. Both now read as "no sidecar", at once.
TEST_F(ExifServiceTest, HostileSidecarsReadAsNone) {
    const QString zeroPhoto = jpeg(QStringLiteral("Z.JPG"), {});
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("Z.xmp"))));
    const QString pipePhoto = jpeg(QStringLiteral("P.JPG"), {});
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("P.xmp"))).constData(), 0600), 0);
    EXPECT_FALSE(ExifService::sidecarRating(zeroPhoto).has_value());
    EXPECT_FALSE(ExifService::sidecarRating(pipePhoto).has_value());
    EXPECT_FALSE(ExifService::extractExif(pipePhoto)->rating.has_value());
}

TEST_F(ExifServiceTest, PictureStyleTables) {
    struct Case {
        const char* name;
        QString make;
        QString dictKey;
        QVariantMap dict;
        std::optional<QString> expected;
    };
    const QString canon = QStringLiteral("{MakerCanon}");
    const QString nikon = QStringLiteral("{MakerNikon}");
    const QString fuji = QStringLiteral("{MakerFujifilm}");
    const QString style = QStringLiteral("{PictureStyle}");
    const Case cases[] = {
        {"canon id", QStringLiteral("CANON"), canon, {{QStringLiteral("PictureStyleID"), 135}}, QStringLiteral("Auto")},
        {"canon unknown id", QStringLiteral("Canon"), canon, {{QStringLiteral("PictureStyleID"), 200}},
         QStringLiteral("Style 200")},
        {"canon text first", QStringLiteral("Canon"), canon,
         {{QStringLiteral("PictureStyle"), QString()}, {QStringLiteral("PictureStyleID"), 129}}, QString()},
        {"canon name", QStringLiteral("Canon"), canon, {{QStringLiteral("PictureStyleName"), QStringLiteral("Mine")}},
         QStringLiteral("Mine")},
        {"canon dict, other make", QStringLiteral("Nikon"), canon, {{QStringLiteral("PictureStyleID"), 135}},
         std::nullopt},
        {"fuji id", QStringLiteral("FUJIFILM"), fuji, {{QStringLiteral("FilmMode"), 768}}, QStringLiteral("ASTIA")},
        {"fuji unknown id", QStringLiteral("FUJIFILM"), fuji, {{QStringLiteral("FilmMode"), 2048}},
         QStringLiteral("Film 2048")},
        {"fuji text", QStringLiteral("Fujifilm"), fuji, {{QStringLiteral("FilmMode"), QStringLiteral("Velvia")}},
         QStringLiteral("Velvia/Vivid")},
        {"fuji unknown text", QStringLiteral("Fujifilm"), fuji, {{QStringLiteral("FilmMode"), QStringLiteral("X")}},
         QStringLiteral("X")},
        {"nikon name", QStringLiteral("NIKON CORPORATION"), nikon,
         {{QStringLiteral("PictureControlName"), QStringLiteral("VIVID")}}, QStringLiteral("VIVID")},
        {"nikon adl", QStringLiteral("NIKON"), nikon, {{QStringLiteral("ActiveD-Lighting"), QStringLiteral("Normal")}},
         QStringLiteral("ADL: Normal")},
        {"sony look any make", QStringLiteral("Canon"), style,
         {{QStringLiteral("ColorMode"), QVariantList{QStringLiteral("Vivid")}}}, QStringLiteral("Vivid (VV)")},
        {"sony scene", QString(), style, {{QStringLiteral("SceneMode"), QVariantList{QStringLiteral("Night")}}},
         QStringLiteral("Night")},
        {"sony empty look", QStringLiteral("Sony"), style, {{QStringLiteral("ColorMode"), QVariantList{QString()}}},
         std::nullopt},
        {"other make", QStringLiteral("Sony"), QStringLiteral("{MakerSony}"), {{QStringLiteral("X"), 1}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap props;
        if (!c.make.isNull())
            props.insert(QStringLiteral("{TIFF}"), QVariantMap{{QStringLiteral("Make"), c.make}});
        props.insert(c.dictKey, c.dict);
        EXPECT_EQ(ExifService::parseProperties(props).pictureStyle, c.expected);
    }
    // The picture-style dictionary comes before the maker's own.
    QVariantMap props;
    props.insert(QStringLiteral("{TIFF}"), QVariantMap{{QStringLiteral("Make"), QStringLiteral("Canon")}});
    props.insert(canon, QVariantMap{{QStringLiteral("PictureStyleID"), 135}});
    props.insert(style, QVariantMap{{QStringLiteral("ColorMode"), QVariantList{QStringLiteral("B&W")}}});
    EXPECT_EQ(ExifService::parseProperties(props).pictureStyle, QStringLiteral("B&W (BW)"));
}

TEST_F(ExifServiceTest, PictureStyleFromMakerNotesInFiles) {
    struct Case {
        const char* make;
        const char* key;
        const char* value;
        QString expected;
    };
    const Case cases[] = {
        {"Canon", "Exif.CanonPr.PictureStyle", "135", QStringLiteral("Auto")},
        {"FUJIFILM", "Exif.Fujifilm.FilmMode", "768", QStringLiteral("ASTIA")},
        {"NIKON CORPORATION", "Exif.Nikon3.ActiveDLighting", "3", QStringLiteral("ADL: Normal")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        Fixtures::Metadata meta;
        meta.make = QString::fromLatin1(c.make);
        meta.exif[QString::fromLatin1(c.key)] = QString::fromLatin1(c.value);
        const auto exif = ExifService::extractExif(jpeg(QStringLiteral("maker%1.jpg").arg(n++), meta));
        ASSERT_TRUE(exif.has_value());
        EXPECT_EQ(exif->pictureStyle, c.expected);
    }
}

TEST_F(ExifServiceTest, OnlyTheExifDateLayoutParses) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"2023:12:24 18:05:09", QDateTime(QDate(2023, 12, 24), QTime(18, 5, 9))},
        {"2023-12-24 18:05:09", std::nullopt},
        {"2023:12:24", std::nullopt},
        {"0000:00:00 00:00:00", std::nullopt},
        {"2023:12:24 18:05:09 extra", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixtures::Metadata meta;
        meta.make = QStringLiteral("Nikon");
        meta.dateTimeOriginal = QString::fromLatin1(c.text);
        const auto exif = ExifService::extractExif(jpeg(QStringLiteral("date%1.jpg").arg(n++), meta));
        ASSERT_TRUE(exif.has_value());
        EXPECT_EQ(exif->dateTaken, c.expected);
        EXPECT_EQ(exif->cameraMake, QStringLiteral("Nikon")); // the rest is still read
    }
}

TEST_F(ExifServiceTest, MistypedValuesLeaveTheirFieldsEmpty) {
    QVariantMap exif{
        {QStringLiteral("ISOSpeedRatings"), QVariantList{}},
        {QStringLiteral("ExposureTime"), QStringLiteral("1/250")},
        {QStringLiteral("FNumber"), QVariantList{2.8}},
        {QStringLiteral("LensModel"), 5},
        {QStringLiteral("DateTimeOriginal"), QDateTime::currentDateTime()},
    };
    QVariantMap top = withExif(exif);
    top.insert(QStringLiteral("{TIFF}"), QStringLiteral("not a dictionary"));
    top.insert(QStringLiteral("Depth"), 7.9);
    top.insert(QStringLiteral("DPIWidth"), 71.9);
    top.insert(QStringLiteral("DPIHeight"), std::numeric_limits<double>::infinity());
    top.insert(QStringLiteral("{ExifAux}"), QVariantMap{{QStringLiteral("LensModel"), QStringLiteral("Aux lens")}});
    const ExifData data = ExifService::parseProperties(top);
    EXPECT_FALSE(data.iso);
    EXPECT_FALSE(data.exposureTime);
    EXPECT_FALSE(data.shutterSpeed);
    EXPECT_FALSE(data.aperture);
    EXPECT_FALSE(data.dateTaken);
    EXPECT_FALSE(data.cameraMake);
    EXPECT_EQ(data.lensModel, QStringLiteral("Aux lens"));
    EXPECT_EQ(data.bitDepth, 7);
    EXPECT_EQ(data.dpiX, 71);
    EXPECT_FALSE(data.dpiY);
}

TEST_F(ExifServiceTest, RawStandInReadsThroughExiv2AndLibRaw) {
    Fixtures::RawSpec spec;
    spec.rawSize = QSize(48, 32);
    spec.meta.make = QStringLiteral("Canon");
    spec.meta.model = QStringLiteral("EOS R6");
    spec.meta.iso = 3200;
    spec.meta.exposureTime = 2.5;
    spec.meta.orientation = 6;
    const QString raw = path(QStringLiteral("IMG_0100.CR2"));
    ASSERT_TRUE(Fixtures::writeRaw(raw, spec));
    const auto exif = ExifService::extractExif(raw);
    ASSERT_TRUE(exif.has_value());
    EXPECT_EQ(exif->cameraMake, QStringLiteral("Canon"));
    EXPECT_EQ(exif->cameraModel, QStringLiteral("EOS R6"));
    EXPECT_EQ(exif->iso, 3200);
    EXPECT_EQ(exif->shutterSpeed, QStringLiteral("2.5s"));
    EXPECT_EQ(exif->imageWidth, 48); // the sensor image, not the embedded preview
    EXPECT_EQ(exif->imageHeight, 32);
    EXPECT_EQ(exif->bitDepth, 16);
}

TEST_F(ExifServiceTest, CacheAnswersRepeatsWithoutTouchingTheFile) {
    Fixtures::Metadata meta;
    meta.model = QStringLiteral("First");
    const QString file = jpeg(QStringLiteral("c.jpg"), meta);
    ASSERT_EQ(ExifService::extractExif(file)->cameraModel, QStringLiteral("First"));
    meta.model = QStringLiteral("Second");
    ASSERT_TRUE(Fixtures::writeMetadata(file, meta));
    EXPECT_EQ(ExifService::extractExif(file)->cameraModel, QStringLiteral("First"));
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(ExifService::extractExif(file)->cameraModel, QStringLiteral("First"));
    ExifService::clearCache();
    EXPECT_FALSE(ExifService::extractExif(file).has_value());
}

TEST_F(ExifServiceTest, CacheIsBounded) {
    ExifService::setCacheLimitForTesting(3);
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << jpeg(QStringLiteral("b%1.jpg").arg(i), {});
    for (const QString& file : files) {
        ASSERT_TRUE(ExifService::extractExif(file).has_value());
        EXPECT_LE(ExifService::cachedCountForTesting(), 3);
    }
    EXPECT_EQ(ExifService::cachedCountForTesting(), 3);
}

TEST_F(ExifServiceTest, InvalidationDropsTheFileAndEverySidecarUser) {
    const QString jpg = jpeg(QStringLiteral("IMG_0200.JPG"), {});
    const QString raw = path(QStringLiteral("IMG_0200.CR2"));
    ASSERT_TRUE(Fixtures::writeRaw(raw));
    const QString other = jpeg(QStringLiteral("IMG_0201.JPG"), {});
    const QString sidecar = path(QStringLiteral("IMG_0200.xmp"));
    Fixtures::SidecarSpec spec;
    spec.rating = 2;
    ASSERT_TRUE(Fixtures::writeSidecar(sidecar, spec));
    ASSERT_EQ(ExifService::extractExif(jpg)->rating, 2);
    ASSERT_EQ(ExifService::extractExif(raw)->rating, 2);
    ASSERT_TRUE(ExifService::extractExif(other).has_value());
    ASSERT_EQ(ExifService::cachedCountForTesting(), 3);

    spec.rating = 5;
    ASSERT_TRUE(Fixtures::writeSidecar(sidecar, spec));
    ExifService::invalidateSidecar(sidecar);
    EXPECT_EQ(ExifService::cachedCountForTesting(), 1);
    EXPECT_EQ(ExifService::extractExif(jpg)->rating, 5);
    EXPECT_EQ(ExifService::extractExif(raw)->rating, 5);

    ExifService::invalidate(other);
    EXPECT_EQ(ExifService::cachedCountForTesting(), 2);
}

TEST_F(ExifServiceTest, ConcurrentReadersAgree) {
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        Fixtures::Metadata meta;
        meta.iso = 100 * (i + 1);
        files << jpeg(QStringLiteral("t%1.jpg").arg(i), meta);
    }
    ExifService::setCacheLimitForTesting(4); // eviction runs while others read
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const int i = (t + round) % files.size();
                const auto exif = ExifService::extractExif(files[i]);
                if (!exif || exif->iso != 100 * (i + 1))
                    ++wrong;
                if (round % 7 == 0)
                    ExifService::invalidate(files[i]);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(ExifService::cachedCountForTesting(), 4);
}

// The capture time is DateTimeOriginal alone, read as this computer's local time: the sub-second
// and offset tags a camera writes beside it change nothing.
TEST_F(ExifServiceTest, CaptureTimeIsTheWrittenLocalTimeOnly) {
    struct Case {
        const char* subSeconds;
        const char* offset;
    };
    const Case cases[] = {{"", ""}, {"25", ""}, {"123456", "+09:00"}, {"", "-05:30"}, {"x", "junk"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subSeconds) + "|" + c.offset);
        Fixtures::Metadata meta;
        meta.dateTimeOriginal = QStringLiteral("2026:05:01 10:20:30");
        if (*c.subSeconds) meta.exif.insert(QStringLiteral("Exif.Photo.SubSecTimeOriginal"), QString::fromLatin1(c.subSeconds));
        if (*c.offset) meta.exif.insert(QStringLiteral("Exif.Photo.OffsetTimeOriginal"), QString::fromLatin1(c.offset));
        const auto exif = ExifService::extractExif(jpeg(QStringLiteral("taken%1.jpg").arg(n++), meta));
        ASSERT_TRUE(exif.has_value());
        ASSERT_TRUE(exif->dateTaken.has_value());
        EXPECT_EQ(*exif->dateTaken, QDateTime(QDate(2026, 5, 1), QTime(10, 20, 30)));
        EXPECT_EQ(exif->dateTaken->timeSpec(), Qt::LocalTime);
    }
    EXPECT_FALSE(ExifService::captureTime(QStringLiteral("not a date")));
}
