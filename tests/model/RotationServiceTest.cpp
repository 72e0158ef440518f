#include "model/RotationService.h"
#include "model/SidecarFiles.h"

#include "model/ExifService.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

namespace {

// The orientation the photo's sidecar on disk says.
QString sidecarTurn(const QString& photo) {
    return Fixtures::sidecarValue(SidecarFiles::newPath({photo}), "Xmp.tiff.Orientation");
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string exifValue(const QString& path, const char* key) {
    Fixtures::initExiv2();
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    auto it = image->exifData().findKey(Exiv2::ExifKey(key));
    return it == image->exifData().end() ? std::string() : it->toString();
}

Exiv2::XmpData parseXmp(const QString& path) {
    Fixtures::initExiv2();
    Exiv2::XmpData data;
    EXPECT_EQ(Exiv2::XmpParser::decode(data, readAll(path).toStdString()), 0);
    return data;
}

std::string xmpValue(const Exiv2::XmpData& data, const char* key) {
    auto it = data.findKey(Exiv2::XmpKey(key));
    return it == data.end() ? std::string() : it->toString();
}

class RotationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ExifService::clearCache();
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QString jpeg(const QString& name, int orientation, Fixtures::Content content = Fixtures::Content::noise) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(48, 32);
        spec.content = content;
        spec.meta.make = QStringLiteral("Canon");
        spec.meta.orientation = orientation;
        spec.meta.thumbnail = QSize(16, 12);
        spec.meta.xmp[QStringLiteral("Xmp.xmp.Label")] = QStringLiteral("Green");
        const QString file = path(name);
        EXPECT_TRUE(Fixtures::writeJpeg(file, spec));
        return file;
    }

    QString raw(const QString& name, int orientation = 1) {
        Fixtures::RawSpec spec;
        spec.meta.orientation = orientation;
        const QString file = path(name);
        EXPECT_TRUE(Fixtures::writeRaw(file, spec));
        return file;
    }

    QStringList leftovers() const {
        return QDir(dir.path()).entryList({QStringLiteral("*.rot*")}, QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(RotationServiceTest, ComposeOrientation) {
    struct Case {
        int base;
        int degrees;
        int expected;
    };
    const Case cases[] = {
        {1, 90, 6}, {1, 180, 3}, {1, 270, 8}, {1, -90, 8}, {1, 450, 6}, {1, 45, 1}, {1, 0, 1},
        {0, 90, 6}, {9, 90, 1}, {2, 90, 5}, {2, 180, 4}, {3, 90, 8}, {4, 90, 7}, {5, 90, 4},
        {6, 90, 3}, {7, 90, 2}, {8, 90, 1}, {6, 179, 3}, {6, -450, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " by " << c.degrees);
        EXPECT_EQ(RotationService::composeOrientation(c.base, c.degrees), c.expected);
    }
    for (int base = 1; base <= 8; ++base) {
        int cw = base;
        int ccw = base;
        for (int i = 0; i < 4; ++i) {
            cw = RotationService::composeOrientation(cw, 90);
            ccw = RotationService::composeOrientation(ccw, -90);
        }
        EXPECT_EQ(cw, base);
        EXPECT_EQ(ccw, base);
        EXPECT_EQ(RotationService::composeOrientation(RotationService::composeOrientation(base, 90), 270), base);
        EXPECT_EQ(RotationService::composeOrientation(RotationService::composeOrientation(base, 180), 180), base);
    }
}

TEST_F(RotationServiceTest, OnlyQuarterTurnsAreAccepted) {
    const QString jpg = jpeg(QStringLiteral("a.jpg"), 1);
    const QString dng = raw(QStringLiteral("a.dng"));
    const QByteArray before = readAll(jpg);
    for (int degrees : {0, 45, 360, -90, 450}) {
        SCOPED_TRACE(degrees);
        EXPECT_FALSE(RotationService::rotate(jpg, degrees));
        EXPECT_FALSE(RotationService::rotate(dng, degrees));
    }
    EXPECT_EQ(readAll(jpg), before);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("a.xmp"))));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RotationServiceTest, JpegTurnEditsOnlyTheOrientation) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QString file = jpeg(QStringLiteral("IMG_%1.JPG").arg(orientation), orientation);
        const QByteArray scan = Fixtures::jpegScanData(file);
        ASSERT_FALSE(scan.isEmpty());
        EXPECT_EQ(RotationService::readOrientation(file), orientation);

        ASSERT_TRUE(RotationService::rotate(file, 90));
        const int expected = RotationService::composeOrientation(orientation, 90);
        EXPECT_EQ(RotationService::readOrientation(file), expected);
        EXPECT_EQ(exifValue(file, "Exif.Image.Orientation"), std::to_string(expected));
        EXPECT_EQ(Fixtures::jpegScanData(file), scan);
        EXPECT_EQ(exifValue(file, "Exif.Image.Make"), "Canon");
        EXPECT_FALSE(exifValue(file, "Exif.Thumbnail.JPEGInterchangeFormat").empty());
        EXPECT_TRUE(QFileInfo(file).isFile());
    }
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.xmp")}, QDir::Files).isEmpty());
}

TEST_F(RotationServiceTest, FourJpegTurnsComeBackToTheStart) {
    const QString file = jpeg(QStringLiteral("round.jpeg"), 6);
    const QByteArray scan = Fixtures::jpegScanData(file);
    for (int degrees : {90, 90, 180}) // 360 in three steps
        ASSERT_TRUE(RotationService::rotate(file, degrees));
    EXPECT_EQ(RotationService::readOrientation(file), 6);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(RotationService::rotate(file, 270));
    EXPECT_EQ(RotationService::readOrientation(file), 6);
    EXPECT_EQ(Fixtures::jpegScanData(file), scan);
    EXPECT_EQ(QImage(file).size(), QSize(48, 32));
}

TEST_F(RotationServiceTest, JpegKeepsItsOtherMetadataAndPermissions) {
    Fixtures::JpegSpec spec;
    spec.meta.orientation = 1;
    spec.meta.xmp[QStringLiteral("Xmp.tiff.Orientation")] = QStringLiteral("1");
    spec.meta.xmp[QStringLiteral("Xmp.xmp.Label")] = QStringLiteral("Blue");
    spec.meta.iptc[QStringLiteral("Iptc.Application2.Caption")] = QStringLiteral("caption");
    const QString file = path(QStringLiteral("meta.jpg"));
    ASSERT_TRUE(Fixtures::writeJpeg(file, spec));
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(file, mode));

    ASSERT_TRUE(RotationService::rotate(file, 90));
    Fixtures::initExiv2();
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
    image->readMetadata();
    EXPECT_EQ(xmpValue(image->xmpData(), "Xmp.tiff.Orientation"), "6"); // embedded XMP follows
    EXPECT_EQ(xmpValue(image->xmpData(), "Xmp.xmp.Label"), "Blue");
    auto caption = image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
    ASSERT_NE(caption, image->iptcData().end());
    EXPECT_EQ(caption->toString(), "caption");
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, mode); // owner, group, others

    // A read-only photo is turned as well and stays read-only.
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(file, readOnly));
    ASSERT_TRUE(RotationService::rotate(file, 90));
    EXPECT_EQ(RotationService::readOrientation(file), 3);
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077, readOnly);
}

TEST_F(RotationServiceTest, JpegWithoutExifGetsAnOrientation) {
    Fixtures::JpegSpec spec;
    const QString file = path(QStringLiteral("bare.jpg"));
    ASSERT_TRUE(Fixtures::writeJpeg(file, spec));
    const QByteArray scan = Fixtures::jpegScanData(file);
    ASSERT_TRUE(RotationService::rotate(file, 270));
    EXPECT_EQ(RotationService::readOrientation(file), 8);
    EXPECT_EQ(Fixtures::jpegScanData(file), scan);
}

TEST_F(RotationServiceTest, ExtensionChoosesThePath) {
    struct Case {
        const char* name;
        bool sidecar;
    };
    const Case cases[] = {{"u.JPG", false}, {"v.JPEG", false}, {"w.jpeg", false}, {"x.jpe", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = jpeg(QString::fromLatin1(c.name), 1);
        ASSERT_TRUE(RotationService::rotate(file, 90));
        EXPECT_EQ(QFileInfo::exists(SidecarFiles::primary(SidecarFiles::Owner{file})), c.sidecar);
        EXPECT_EQ(RotationService::readOrientation(file), c.sidecar ? 1 : 6);
    }
}

TEST_F(RotationServiceTest, FailedJpegTurnLeavesTheOriginalAndNoTemporaryFile) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray broken = readAll(jpeg(QStringLiteral("source.jpg"), 1));
    broken.truncate(40); // a JPEG start without its segments
    const Case cases[] = {
        {"text.jpg", QByteArray("this is not a picture")},
        {"truncated.jpg", broken},
        {"empty.jpg", QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(Fixtures::writeText(file, c.bytes));
        EXPECT_FALSE(RotationService::rotate(file, 90));
        EXPECT_EQ(readAll(file), c.bytes);
        EXPECT_TRUE(leftovers().isEmpty());
    }
    EXPECT_FALSE(RotationService::rotate(path(QStringLiteral("missing.jpg")), 90));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RotationServiceTest, ExistingTemporaryNameIsNeverReusedOrRemoved) {
    const QString file = jpeg(QStringLiteral("IMG_0009.JPG"), 1);
    const QString stale = path(QStringLiteral(".IMG_0009.JPG.rot.tmp"));
    ASSERT_TRUE(Fixtures::writeText(stale, "someone else's bytes"));
    ASSERT_TRUE(RotationService::rotate(file, 180));
    EXPECT_EQ(RotationService::readOrientation(file), 3);
    EXPECT_EQ(readAll(stale), QByteArray("someone else's bytes"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral(".IMG_0009.JPG.rot.tmp")});
}

TEST_F(RotationServiceTest, RawTurnWritesANewSidecarAndTurnsCompose) {
    const QString file = raw(QStringLiteral("IMG_0001.CR2"));
    const QByteArray rawBytes = readAll(file);
    const QString sidecar = path(QStringLiteral("IMG_0001.xmp"));

    ASSERT_TRUE(RotationService::rotate(file, 90));
    EXPECT_EQ(QString::fromUtf8(readAll(sidecar)), RotationService::newXMPWithOrientation(6));
    const QStringList lines = RotationService::newXMPWithOrientation(6).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"));
    EXPECT_EQ(lines[6], QStringLiteral("      <tiff:Orientation>6</tiff:Orientation>"));
    EXPECT_EQ(lines[7], QStringLiteral("      <exif:Orientation>6</exif:Orientation>"));
    EXPECT_EQ(lines[11], QStringLiteral("<?xpacket end=\"w\"?>"));
    EXPECT_EQ(xmpValue(parseXmp(sidecar), "Xmp.exif.Orientation"), "6");

    // The second turn starts from the sidecar, not from the file's own orientation.
    ASSERT_TRUE(RotationService::rotate(file, 90));
    EXPECT_EQ(sidecarTurn(file), QStringLiteral("3"));
    ASSERT_TRUE(RotationService::rotate(file, 180));
    EXPECT_EQ(sidecarTurn(file), QStringLiteral("1"));
    ASSERT_TRUE(RotationService::rotate(file, 270));
    EXPECT_EQ(sidecarTurn(file), QStringLiteral("8"));
    const Exiv2::XmpData data = parseXmp(sidecar);
    EXPECT_EQ(xmpValue(data, "Xmp.tiff.Orientation"), "8");
    EXPECT_EQ(xmpValue(data, "Xmp.exif.Orientation"), "8");

    EXPECT_EQ(readAll(file), rawBytes);
    EXPECT_EQ(RotationService::readOrientation(file), 1);
}

TEST_F(RotationServiceTest, RawTurnStartsFromTheFilesOwnOrientation) {
    const QString file = raw(QStringLiteral("IMG_0002.DNG"), 6);
    EXPECT_EQ(RotationService::readOrientation(file), 6);
    ASSERT_TRUE(RotationService::rotate(file, 90));
    EXPECT_EQ(sidecarTurn(file), QStringLiteral("3"));
}

TEST_F(RotationServiceTest, SidecarEditMergesIntoWhatIsThere) {
    const QString file = raw(QStringLiteral("IMG_0003.NEF"));
    const QString sidecar = path(QStringLiteral("IMG_0003.xmp"));
    Fixtures::SidecarSpec spec;
    spec.rating = 4;
    spec.label = QStringLiteral("Red");
    spec.orientation = 1;
    spec.attributes[QStringLiteral("photoshop:Headline")] = QStringLiteral("Harbour");
    spec.body = QStringLiteral("   <dc:subject><rdf:Bag><rdf:li>boat</rdf:li><rdf:li>sea</rdf:li></rdf:Bag></dc:subject>\n");
    ASSERT_TRUE(Fixtures::writeSidecar(sidecar, spec));

    ASSERT_TRUE(RotationService::rotate(file, 90));
    const Exiv2::XmpData data = parseXmp(sidecar);
    EXPECT_EQ(xmpValue(data, "Xmp.tiff.Orientation"), "6");
    EXPECT_EQ(xmpValue(data, "Xmp.exif.Orientation"), "6");
    EXPECT_EQ(xmpValue(data, "Xmp.xmp.Rating"), "4");
    EXPECT_EQ(xmpValue(data, "Xmp.xmp.Label"), "Red");
    EXPECT_EQ(xmpValue(data, "Xmp.photoshop.Headline"), "Harbour");
    EXPECT_EQ(xmpValue(data, "Xmp.dc.subject"), "boat, sea");
    // The ratings reader's attribute form survives the rewrite.
    const QString text = QString::fromUtf8(readAll(sidecar));
    EXPECT_TRUE(text.contains(QStringLiteral("xmp:Rating=\"4\""))) << qPrintable(text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xpacket begin=")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("<?xpacket end=\"w\"?>")));
    EXPECT_EQ(ExifService::sidecarRating(file), 4);

    // Orientation written as elements is found and replaced as well.
    spec.orientationAsElement = true;
    spec.orientation = 3;
    ASSERT_TRUE(Fixtures::writeSidecar(sidecar, spec));
    ASSERT_TRUE(RotationService::rotate(file, 90));
    EXPECT_EQ(xmpValue(parseXmp(sidecar), "Xmp.tiff.Orientation"), "8");
}

TEST_F(RotationServiceTest, UneditableSidecarIsLeftAloneAndTheTurnFails) {
    const QString file = raw(QStringLiteral("IMG_0004.ARW"));
    const QString sidecar = path(QStringLiteral("IMG_0004.xmp"));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not UTF-8", QByteArray("<x:xmpmeta>\xff\xfe\x80 rating</x:xmpmeta>")},
        {"not XML", QByteArray("plain notes, not a packet")},
        {"XML without RDF", QByteArray("<notes><note>keep me</note></notes>")},
        {"broken XMP", QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Fixtures::writeText(sidecar, c.bytes));
        EXPECT_FALSE(RotationService::rotate(file, 90));
        EXPECT_EQ(readAll(sidecar), c.bytes);
    }
    // A folder where the sidecar should be.
    ASSERT_TRUE(QFile::remove(sidecar));
    ASSERT_TRUE(QDir().mkdir(sidecar));
    EXPECT_FALSE(RotationService::rotate(file, 90));
    EXPECT_TRUE(QFileInfo(sidecar).isDir());
    ASSERT_TRUE(QDir().rmdir(sidecar));

    // A blank sidecar holds nothing to lose and takes a fresh packet.
    ASSERT_TRUE(Fixtures::writeText(sidecar, "  \n"));
    ASSERT_TRUE(RotationService::rotate(file, 90));
    EXPECT_EQ(QString::fromUtf8(readAll(sidecar)), RotationService::newXMPWithOrientation(6));
}

TEST_F(RotationServiceTest, PairSharesOneSidecarAndTheJpegKeepsItsBytes) {
    Fixtures::FolderSpec folder;
    folder.pairs = 1;
    const Fixtures::FolderContents made = Fixtures::makeFolder(dir.path(), folder);
    ASSERT_EQ(made.jpgs.size(), 1);
    ASSERT_EQ(made.raws.size(), 1);
    const QByteArray jpgBytes = readAll(made.jpgs.first());
    ASSERT_TRUE(RotationService::rotate(made.raws.first(), 270));
    EXPECT_EQ(readAll(made.jpgs.first()), jpgBytes);
    EXPECT_EQ(sidecarTurn(made.raws.first()), QStringLiteral("8"));
    EXPECT_EQ(SidecarFiles::newPath({made.jpgs.first()}), SidecarFiles::newPath({made.raws.first()}));
}

TEST_F(RotationServiceTest, TurnsDropTheCachedExifRecords) {
    // JPEG: the record is read again after the file was replaced.
    const QString jpg = jpeg(QStringLiteral("IMG_0300.JPG"), 1);
    ASSERT_TRUE(ExifService::extractExif(jpg).has_value());
    ASSERT_EQ(ExifService::cachedCountForTesting(), 1);
    ASSERT_TRUE(RotationService::rotate(jpg, 90));
    EXPECT_EQ(ExifService::cachedCountForTesting(), 0);

    // RAW: rewriting the shared sidecar drops every file that uses it.
    const QString pairJpg = jpeg(QStringLiteral("IMG_0301.JPG"), 1);
    const QString pairRaw = raw(QStringLiteral("IMG_0301.CR2"));
    const QString sidecar = path(QStringLiteral("IMG_0301.xmp"));
    Fixtures::SidecarSpec spec;
    spec.rating = 2;
    ASSERT_TRUE(Fixtures::writeSidecar(sidecar, spec));
    ASSERT_EQ(ExifService::extractExif(pairRaw)->rating, 2);
    ASSERT_EQ(ExifService::extractExif(pairJpg)->rating, 2);
    spec.rating = 5; // changed behind the cache's back
    ASSERT_TRUE(Fixtures::writeSidecar(sidecar, spec));
    ASSERT_EQ(ExifService::extractExif(pairRaw)->rating, 2);
    ASSERT_TRUE(RotationService::rotate(pairRaw, 90));
    EXPECT_EQ(ExifService::extractExif(pairRaw)->rating, 5);
    EXPECT_EQ(ExifService::extractExif(pairJpg)->rating, 5);
}

TEST_F(RotationServiceTest, RotateImageForDisplay) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(255, 0, 0)); // top-left marker
    EXPECT_EQ(RotationService::rotateImage(image, 90).size(), QSize(300, 400));
    EXPECT_EQ(RotationService::rotateImage(image, 270).size(), QSize(300, 400));
    EXPECT_EQ(RotationService::rotateImage(image, 180).size(), QSize(400, 300));
    EXPECT_EQ(RotationService::rotateImage(image, 45).size(), QSize(400, 300));
    EXPECT_EQ(RotationService::rotateImage(image, 0).cacheKey(), image.cacheKey());
    EXPECT_EQ(RotationService::rotateImage(image, 360).cacheKey(), image.cacheKey());
    EXPECT_TRUE(RotationService::rotateImage(QImage(), 90).isNull());

    // Clockwise: the top-left corner goes to the top-right.
    EXPECT_EQ(RotationService::rotateImage(image, 90).pixel(299, 0), qRgb(255, 0, 0));
    EXPECT_EQ(RotationService::rotateImage(image, -90).pixel(0, 399), qRgb(255, 0, 0));
    EXPECT_EQ(RotationService::rotateImage(image, 180).pixel(399, 299), qRgb(255, 0, 0));
}
