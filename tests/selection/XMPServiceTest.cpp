#include "selection/XMPService.h"

#include "model/ExifService.h"
#include "selection/ExifTool.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/AtomicFile.h"
#include "support/SetupTools.h"

#include <algorithm>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class XMPServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    void writeSidecar(const QString& name, const QByteArray& text) { ASSERT_TRUE(Fixtures::writeText(path(name), text)); }
};

TEST_F(XMPServiceTest, SidecarNameReplacesTheLastExtension) {
    EXPECT_EQ(XMPService::sidecarURL(QStringLiteral("/a/IMG_0001.CR2")), QStringLiteral("/a/IMG_0001.xmp"));
    EXPECT_EQ(XMPService::sidecarURL(QStringLiteral("/a/a.b.jpg")), QStringLiteral("/a/a.b.xmp"));
    EXPECT_EQ(XMPService::sidecarURL(QStringLiteral("/a/noext")), QStringLiteral("/a/noext.xmp"));
}

TEST_F(XMPServiceTest, ReadRatingCases) {
    struct Case {
        const char* text;
        std::optional<int> rating;
        std::optional<QString> label;
    };
    const QByteArray head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" ";
    const QByteArray tail = "</rdf:RDF></x:xmpmeta>";
    const Case cases[] = {
        {"xmp:Rating=\"3\" xmp:Label=\"Green\"/>", 3, QStringLiteral("Green")},
        {"xmp:Rating=\"0\" xmp:Label=\"Green\"/>", std::nullopt, std::nullopt},
        {"xmp:Rating=\"7\"/>", std::nullopt, std::nullopt},
        {"xmp:Rating=\"10\"/>", std::nullopt, std::nullopt},  // never read as 1
        {"xmp:Rating=\"-1\"/>", std::nullopt, std::nullopt},
        {"xmp:Rating=\"5\" xmp:Label=\"\"/>", 5, std::nullopt},
        {"xmp:Rating='4' xmp:Label='Blue'/>", 4, QStringLiteral("Blue")},
        {"><xmp:Rating>2</xmp:Rating><xmp:Label>Red</xmp:Label></rdf:Description>", 2, QStringLiteral("Red")},
        {"xmp:Rating=\"1\" xmp:Label=\"A &amp; B\"/>", 1, QStringLiteral("A & B")},
        {"xmp:Label=\"Green\"/>", std::nullopt, std::nullopt},
    };
    // The EXIF reader's sidecar fallback reads the same rating for a photo without its own.
    const QString photo = path(QStringLiteral("P.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(photo));
    for (const Case& c : cases) {
        writeSidecar(QStringLiteral("P.xmp"), head + c.text + tail);
        const auto r = XMPService::readRating(photo);
        SCOPED_TRACE(c.text);
        ASSERT_EQ(r.has_value(), c.rating.has_value());
        if (r) {
            EXPECT_EQ(r->rating, *c.rating);
            EXPECT_EQ(r->label, c.label);
        }
        ExifService::invalidate(photo);
        const auto exif = ExifService::extractExif(photo);
        ASSERT_TRUE(exif);
        EXPECT_EQ(exif->rating, c.rating);
    }
}

TEST_F(XMPServiceTest, ReadRatingWithoutUsableSidecarGivesNothing) {
    EXPECT_FALSE(XMPService::readRating(path(QStringLiteral("none.jpg"))));
    writeSidecar(QStringLiteral("bad.xmp"), QByteArray("xmp:Rating=\"3\" \xff\xfe"));
    EXPECT_FALSE(XMPService::readRating(path(QStringLiteral("bad.jpg"))));
    // Not XML at all, but the attribute is there: the plain search still finds it.
    writeSidecar(QStringLiteral("plain.xmp"), "garbage xmp:Rating=\"4\" xmp:Label=\"Yellow\" <<<");
    const auto r = XMPService::readRating(path(QStringLiteral("plain.NEF")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rating, 4);
    EXPECT_EQ(r->label, QStringLiteral("Yellow"));
}

TEST_F(XMPServiceTest, NewSidecarHasTheExactPacket) {
    const QString photo = path(QStringLiteral("IMG_1.CR2"));
    XMPService::writeRating(photo, 0, std::nullopt, false);
    EXPECT_EQ(readAll(path(QStringLiteral("IMG_1.xmp"))),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                         "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                         "    xmp:Rating=\"0\"/>\n"
                         "</rdf:RDF>\n"
                         "</x:xmpmeta>"));

    const QString other = path(QStringLiteral("IMG_2.JPG"));
    XMPService::writeRating(other, 4, QStringLiteral("Blue"), true);
    EXPECT_TRUE(readAll(path(QStringLiteral("IMG_2.xmp")))
                    .endsWith("    xmp:Rating=\"4\"\n    xmp:Label=\"Blue\"/>\n</rdf:RDF>\n</x:xmpmeta>"));
}

TEST_F(XMPServiceTest, PickWithoutLabelIsWrittenAsRed) {
    struct Case {
        std::optional<QString> label;
        bool pick;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, true, QStringLiteral("Red")},
        {QString(), true, QStringLiteral("Red")},
        {QStringLiteral("Blue"), true, QStringLiteral("Blue")},
        {QStringLiteral("Green"), false, QStringLiteral("Green")},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString photo = path(QStringLiteral("p%1.jpg").arg(n++));
        XMPService::writeRating(photo, 2, c.label, c.pick);
        const auto r = XMPService::readRating(photo);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->label, c.expected);
    }
}

TEST_F(XMPServiceTest, LabelTextIsEscapedAndReadsBack) {
    const QString photo = path(QStringLiteral("x.jpg"));
    const QString label = QStringLiteral("a\"/><evil x=\"&");
    XMPService::writeRating(photo, 3, label, false);
    const QByteArray text = readAll(XMPService::sidecarURL(photo));
    EXPECT_TRUE(text.contains("xmp:Label=\"a&quot;/&gt;&lt;evil x=&quot;&amp;\"/>"));
    const auto r = XMPService::readRating(photo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rating, 3);
    EXPECT_EQ(r->label, label);
}

TEST_F(XMPServiceTest, ExistingSidecarIsMergedNotReplaced) {
    Fixtures::SidecarSpec spec;
    spec.rating = 1;
    spec.label = QStringLiteral("Purple");
    spec.orientation = 6;
    spec.attributes = {{QStringLiteral("crs:Exposure2012"), QStringLiteral("+0.50")},
                       {QStringLiteral("photoshop:Headline"), QStringLiteral("Kept")}};
    spec.body = QStringLiteral("<dc:subject><rdf:Bag><rdf:li>wedding</rdf:li></rdf:Bag></dc:subject>");
    const QString photo = path(QStringLiteral("IMG_9.CR2"));
    ASSERT_TRUE(Fixtures::writeSidecar(XMPService::sidecarURL(photo), spec));

    XMPService::writeRating(photo, 5, std::nullopt, false);
    const auto r = XMPService::readRating(photo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rating, 5);
    EXPECT_FALSE(r->label);  // our label was removed
    const QByteArray text = readAll(XMPService::sidecarURL(photo));
    EXPECT_TRUE(text.contains("Exposure2012=\"+0.50\"")) << text.constData();
    EXPECT_TRUE(text.contains("Orientation=\"6\"")) << text.constData();
    EXPECT_TRUE(text.contains("Kept"));
    EXPECT_TRUE(text.contains("wedding"));
}

TEST_F(XMPServiceTest, UnparseableExistingSidecarIsLeftAlone) {
    const QByteArray foreign = "<x:xmpmeta><rdf:RDF><unclosed";
    writeSidecar(QStringLiteral("f.xmp"), foreign);
    XMPService::writeRating(path(QStringLiteral("f.jpg")), 3, QStringLiteral("Red"), false);
    EXPECT_EQ(readAll(path(QStringLiteral("f.xmp"))), foreign);
}

TEST_F(XMPServiceTest, UnreadableExistingSidecarIsNeverReplaced) {
    // A folder standing where the sidecar belongs: no one, root included, reads it as a file.
    const QString sidecar = path(QStringLiteral("u.xmp"));
    ASSERT_TRUE(QDir().mkpath(sidecar));
    const QByteArray foreign = "<x:xmpmeta>someone else's settings</x:xmpmeta>";
    ASSERT_TRUE(Fixtures::writeText(sidecar + QStringLiteral("/inside.txt"), foreign));
    XMPService::writeRating(path(QStringLiteral("u.jpg")), 3, QStringLiteral("Red"), false);
    EXPECT_FALSE(XMPService::writeIPTCToXMPSidecar(path(QStringLiteral("u.tif")), XMPService::IPTCMetadata{}));
    EXPECT_TRUE(QFileInfo(sidecar).isDir());
    EXPECT_EQ(readAll(sidecar + QStringLiteral("/inside.txt")), foreign);
    EXPECT_FALSE(XMPService::readRating(path(QStringLiteral("u.jpg"))));
    // Nothing was left behind beside it either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A pipe or a link to /dev/zero where the sidecar belongs: reading gives nothing at once (it used
// to block or read without end), and writing leaves it as it is.
TEST_F(XMPServiceTest, HostileSidecarsAreNeitherReadNorReplaced) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("p.xmp"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("z.xmp"))));
    for (const char* photo : {"p.jpg", "z.jpg"}) {
        SCOPED_TRACE(photo);
        const QString url = path(QString::fromLatin1(photo));
        EXPECT_FALSE(XMPService::readRating(url));
        EXPECT_FALSE(XMPService::writeRating(url, 4, std::nullopt, false));
        EXPECT_FALSE(XMPService::writeIPTCToXMPSidecar(path(QString::fromLatin1(photo).replace(".jpg", ".tif")),
                                                       XMPService::IPTCMetadata{.title = QStringLiteral("t")}));
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path(QStringLiteral("p.xmp"))).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("z.xmp"))).symLinkTarget(), QStringLiteral("/dev/zero"));
}

// A full disk: the sidecar keeps its previous rating and the caller hears of it.
TEST_F(XMPServiceTest, AFailedWriteKeepsThePreviousSidecarAndSaysSo) {
    const QString photo = path(QStringLiteral("d.jpg"));
    ASSERT_TRUE(XMPService::writeRating(photo, 2, std::nullopt, false));
    const QByteArray before = readAll(path(QStringLiteral("d.xmp")));
    AtomicFile::setFaultHookForTesting([](AtomicFile::Step s, const QString&) { return s == AtomicFile::Step::write ? ENOSPC : 0; });
    EXPECT_FALSE(XMPService::writeRating(photo, 5, std::nullopt, false));
    EXPECT_FALSE(XMPService::writeRating(path(QStringLiteral("new.jpg")), 5, std::nullopt, false));
    AtomicFile::setFaultHookForTesting({});
    EXPECT_EQ(readAll(path(QStringLiteral("d.xmp"))), before);
    EXPECT_EQ(XMPService::readRating(photo)->rating, 2);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("new.xmp"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"d.xmp"});
}

TEST_F(XMPServiceTest, DescriptivePacketEscapesEveryValue) {
    XMPService::IPTCMetadata m;
    m.title = QStringLiteral("A & B <x>");
    m.creator = QStringLiteral("\"Kim\"");
    m.keywords = {QStringLiteral("one"), QStringLiteral("t<w>o")};
    const QString packet = XMPService::descriptivePacket(m, XMPService::RatingRecord{3, QStringLiteral("G\"reen")});
    EXPECT_TRUE(packet.contains(QStringLiteral("<rdf:li xml:lang=\"x-default\">A &amp; B &lt;x&gt;</rdf:li>")));
    EXPECT_TRUE(packet.contains(QStringLiteral("<rdf:li>&quot;Kim&quot;</rdf:li>")));
    EXPECT_TRUE(packet.contains(QStringLiteral("          <rdf:li>t&lt;w&gt;o</rdf:li>")));
    EXPECT_TRUE(packet.contains(QStringLiteral("    xmp:Rating=\"3\"\n    xmp:Label=\"G&quot;reen\">\n  <dc:title>")));
    EXPECT_EQ(XMPService::extractXMPArray(packet, QStringLiteral("dc:subject")),
              (QStringList{QStringLiteral("one"), QStringLiteral("t<w>o")}));
    EXPECT_EQ(XMPService::extractXMPValue(packet, QStringLiteral("dc:title")), QStringLiteral("A & B <x>"));
}

TEST_F(XMPServiceTest, ControlCharactersNeverMakeTheSidecarUnreadable) {
    XMPService::IPTCMetadata m;
    m.title = QStringLiteral("pasted\x01title\x0b");
    m.keywords = {QStringLiteral("a\tb")};
    const QString photo = path(QStringLiteral("c.tif"));
    ASSERT_TRUE(XMPService::writeIPTCToXMPSidecar(photo, m));
    // Later marks still merge into it.
    XMPService::writeRating(photo, 3, QStringLiteral("Blue"), false);
    EXPECT_EQ(XMPService::readRating(photo), (XMPService::RatingRecord{3, QStringLiteral("Blue")}));
}

TEST_F(XMPServiceTest, FieldReadStopsAtItsOwnElement) {
    XMPService::IPTCMetadata m;
    m.description = QStringLiteral("only the description");
    const QString packet = XMPService::descriptivePacket(m, std::nullopt);
    EXPECT_FALSE(XMPService::extractXMPValue(packet, QStringLiteral("dc:title")));
    EXPECT_EQ(XMPService::extractXMPValue(packet, QStringLiteral("dc:description")), m.description);
    EXPECT_TRUE(XMPService::extractXMPArray(packet, QStringLiteral("dc:subject")).isEmpty());
    // List items with attributes are not keywords.
    EXPECT_TRUE(XMPService::extractXMPArray(
                    QStringLiteral("<dc:subject><rdf:Bag><rdf:li a=\"1\">x</rdf:li></rdf:Bag></dc:subject>"),
                    QStringLiteral("dc:subject"))
                    .isEmpty());
}

TEST_F(XMPServiceTest, IPTCOfAJpegIsEditedInPlaceWithoutReencoding) {
    const QString photo = path(QStringLiteral("IMG_1.JPG"));
    Fixtures::JpegSpec spec;
    spec.meta.make = QStringLiteral("Maker");
    spec.meta.iptc = {{QStringLiteral("Iptc.Application2.City"), QStringLiteral("Busan")}};
    spec.meta.xmp = {{QStringLiteral("Xmp.xmp.Label"), QStringLiteral("Red")}};
    ASSERT_TRUE(Fixtures::writeJpeg(photo, spec));
    const QByteArray scanBefore = Fixtures::jpegScanData(photo);

    XMPService::IPTCMetadata m;
    m.title = QStringLiteral("제목 & more");
    m.description = QStringLiteral("desc");
    m.creator = QStringLiteral("Kim");
    m.keywords = {QStringLiteral("a"), QStringLiteral("b")};
    m.usageTerms = QStringLiteral("terms");
    ASSERT_TRUE(XMPService::writeIPTCMetadata(photo, m));
    EXPECT_EQ(Fixtures::jpegScanData(photo), scanBefore);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("IMG_1.xmp"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temp file left

    const auto back = XMPService::readIPTCMetadata(photo);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, m.title);
    EXPECT_EQ(back->description, m.description);
    EXPECT_EQ(back->creator, m.creator);
    EXPECT_EQ(back->keywords, m.keywords);
    EXPECT_TRUE(back->city.isEmpty());  // an empty field clears the embedded value
    EXPECT_EQ(back->usageTerms, QStringLiteral("terms"));
    EXPECT_TRUE(back->event.isEmpty());

    if (SetupTools::present(ExifTool::available(), "exiftool")) {
        const QJsonObject tags = ExifTool::read(photo, {QStringLiteral("-IPTC:all"), QStringLiteral("-XMP:Label"),
                                                        QStringLiteral("-EXIF:Make")});
        EXPECT_EQ(tags.value(QStringLiteral("IPTC:ObjectName")).toString(), m.title);
        EXPECT_FALSE(tags.contains(QStringLiteral("IPTC:City")));
        EXPECT_EQ(tags.value(QStringLiteral("XMP:Label")).toString(), QStringLiteral("Red"));
        EXPECT_EQ(tags.value(QStringLiteral("EXIF:Make")).toString(), QStringLiteral("Maker"));
    }
}

TEST_F(XMPServiceTest, NonJpegGetsOnlyTheSidecar) {
    const QString raw = path(QStringLiteral("IMG_2.CR2"));
    ASSERT_TRUE(Fixtures::writeRaw(raw));
    const QByteArray before = readAll(raw);
    XMPService::IPTCMetadata m;
    m.city = QStringLiteral("Seoul");
    m.title = QStringLiteral("T");
    ASSERT_TRUE(XMPService::writeIPTCMetadata(raw, m));
    EXPECT_EQ(readAll(raw), before);
    const QByteArray sidecar = readAll(path(QStringLiteral("IMG_2.xmp")));
    EXPECT_TRUE(sidecar.contains("<photoshop:City>Seoul</photoshop:City>"));
    EXPECT_FALSE(XMPService::writeIPTCMetadata(path(QStringLiteral("missing.jpg")), m));
}

TEST_F(XMPServiceTest, DescriptiveWriteKeepsTheRatingOfAnExistingSidecar) {
    const QString raw = path(QStringLiteral("IMG_3.CR2"));
    XMPService::writeRating(raw, 4, QStringLiteral("Green"), false);
    XMPService::IPTCMetadata m;
    m.title = QStringLiteral("New");
    ASSERT_TRUE(XMPService::writeIPTCToXMPSidecar(raw, m));
    const auto r = XMPService::readRating(raw);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rating, 4);
    EXPECT_EQ(r->label, QStringLiteral("Green"));
    const QString packet = QString::fromUtf8(readAll(XMPService::sidecarURL(raw)));
    EXPECT_EQ(XMPService::extractXMPValue(packet, QStringLiteral("dc:title")), QStringLiteral("New"));
}

TEST_F(XMPServiceTest, BatchWriteAppliesOnlyChosenFieldsAndSkipsFolders) {
    const QString a = path(QStringLiteral("A.JPG"));
    Fixtures::JpegSpec spec;
    spec.meta.iptc = {{QStringLiteral("Iptc.Application2.ObjectName"), QStringLiteral("Old title")}};
    ASSERT_TRUE(Fixtures::writeJpeg(a, spec));
    const QString b = path(QStringLiteral("B.CR2"));
    ASSERT_TRUE(Fixtures::writeRaw(b));
    QList<PhotoItem> photos{PhotoItem{.jpgURL = a}, PhotoItem{.jpgURL = b},
                            PhotoItem{.jpgURL = dir.path(), .isFolder = true}};
    XMPService::IPTCMetadata m;
    m.city = QStringLiteral("Jeju");
    m.title = QStringLiteral("ignored");
    EXPECT_EQ(XMPService::batchWriteIPTCDetailed(photos, m, {QStringLiteral("city"), QStringLiteral("bogus")}).count(), 2);
    const auto back = XMPService::readIPTCMetadata(a);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->city, QStringLiteral("Jeju"));
    EXPECT_EQ(back->title, QStringLiteral("Old title"));
}

// Each descriptive field of a JPEG, emptied in the editor, is gone from the file afterwards (it
// used to come back on the next read).
TEST_F(XMPServiceTest, AnEmptyFieldClearsTheEmbeddedValueItStandsFor) {
    struct Case {
        const char* field;
        std::function<void(XMPService::IPTCMetadata&)> clear;
        std::function<QString(const XMPService::IPTCMetadata&)> get;
        QStringList exifToolTags;  // tags that must be gone
    };
    using M = XMPService::IPTCMetadata;
    const QList<Case> cases{
        {"title", [](M& m) { m.title.clear(); }, [](const M& m) { return m.title; }, {"IPTC:ObjectName"}},
        {"description", [](M& m) { m.description.clear(); }, [](const M& m) { return m.description; },
         {"IPTC:Caption-Abstract", "EXIF:ImageDescription"}},
        {"creator", [](M& m) { m.creator.clear(); }, [](const M& m) { return m.creator; }, {"IPTC:By-line"}},
        {"copyright", [](M& m) { m.copyright.clear(); }, [](const M& m) { return m.copyright; },
         {"IPTC:CopyrightNotice", "EXIF:Copyright"}},
        {"keywords", [](M& m) { m.keywords.clear(); }, [](const M& m) { return m.keywords.join(','); }, {"IPTC:Keywords"}},
        {"instructions", [](M& m) { m.instructions.clear(); }, [](const M& m) { return m.instructions; },
         {"IPTC:SpecialInstructions"}},
        {"city", [](M& m) { m.city.clear(); }, [](const M& m) { return m.city; }, {"IPTC:City"}},
        {"country", [](M& m) { m.country.clear(); }, [](const M& m) { return m.country; },
         {"IPTC:Country-PrimaryLocationName"}},
    };
    QStringList files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const QString photo = path(QStringLiteral("clear_%1.JPG").arg(QLatin1String(c.field)));
        Fixtures::JpegSpec spec;
        spec.meta.iptc = {{QStringLiteral("Iptc.Application2.ObjectName"), QStringLiteral("T")},
                          {QStringLiteral("Iptc.Application2.Caption"), QStringLiteral("D")},
                          {QStringLiteral("Iptc.Application2.Byline"), QStringLiteral("By")},
                          {QStringLiteral("Iptc.Application2.Copyright"), QStringLiteral("C")},
                          {QStringLiteral("Iptc.Application2.Keywords"), QStringLiteral("k")},
                          {QStringLiteral("Iptc.Application2.SpecialInstructions"), QStringLiteral("I")},
                          {QStringLiteral("Iptc.Application2.City"), QStringLiteral("Busan")},
                          {QStringLiteral("Iptc.Application2.CountryName"), QStringLiteral("KR")}};
        spec.meta.exif = {{QStringLiteral("Exif.Image.ImageDescription"), QStringLiteral("D")},
                          {QStringLiteral("Exif.Image.Copyright"), QStringLiteral("C")}};
        ASSERT_TRUE(Fixtures::writeJpeg(photo, spec));
        auto m = XMPService::readIPTCMetadata(photo);
        ASSERT_TRUE(m);
        ASSERT_FALSE(c.get(*m).isEmpty());
        c.clear(*m);
        ASSERT_TRUE(XMPService::writeIPTCMetadata(photo, *m));
        const auto back = XMPService::readIPTCMetadata(photo);
        ASSERT_TRUE(back);
        EXPECT_TRUE(c.get(*back).isEmpty());
        EXPECT_EQ(*back, *m);  // the other fields stay
        files << photo;
    }
    if (!SetupTools::present(ExifTool::available(), "exiftool")) return;
    // One exiftool run for every file: its answers come in argument order.
    const auto [code, out] = ExifTool::run(QStringList{QStringLiteral("-j"), QStringLiteral("-G"),
                                                       QStringLiteral("-IPTC:all"), QStringLiteral("-EXIF:all")} + files);
    const QJsonArray answers = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(answers.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject tags = answers.at(i).toObject();
        for (const QString& tag : cases[i].exifToolTags)
            EXPECT_FALSE(tags.contains(tag)) << cases[i].field << " " << tag.toStdString();
        EXPECT_TRUE(tags.contains(QStringLiteral("IPTC:ObjectName")) || i == 0) << cases[i].field;
    }
}

// Instructions, city and country of a file other than a JPEG live only in its sidecar, in the
// element form of a new sidecar and in the attribute form of a merged one.
TEST_F(XMPServiceTest, SidecarOnlyPlaceAndInstructionsAreRead) {
    XMPService::IPTCMetadata m;
    m.instructions = QStringLiteral("no crop");
    m.city = QStringLiteral("Seoul");
    m.country = QStringLiteral("대한민국");
    m.usageTerms = QStringLiteral("editorial");
    const QString fresh = path(QStringLiteral("F.CR2"));
    ASSERT_TRUE(Fixtures::writeRaw(fresh));
    ASSERT_TRUE(XMPService::writeIPTCMetadata(fresh, m));

    const QString merged = path(QStringLiteral("M.CR2"));
    ASSERT_TRUE(Fixtures::writeRaw(merged));
    XMPService::writeRating(merged, 3, QStringLiteral("Blue"), false);
    ASSERT_TRUE(XMPService::writeIPTCMetadata(merged, m));
    EXPECT_TRUE(readAll(path(QStringLiteral("M.xmp"))).contains("photoshop:City=\"Seoul\""));

    for (const QString& photo : {fresh, merged}) {
        const auto back = XMPService::readIPTCMetadata(photo);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->instructions, m.instructions);
        EXPECT_EQ(back->city, m.city);
        EXPECT_EQ(back->country, m.country);
        EXPECT_EQ(back->usageTerms, m.usageTerms);
    }
}

// A batch save leaves a photo that already holds the values alone and names the files it could
// not write.
TEST_F(XMPServiceTest, BatchWriteSkipsUnchangedPhotosAndListsFailures) {
    const QString same = path(QStringLiteral("S.JPG"));
    Fixtures::JpegSpec spec;
    spec.meta.iptc = {{QStringLiteral("Iptc.Application2.City"), QStringLiteral("Jeju")}};
    ASSERT_TRUE(Fixtures::writeJpeg(same, spec));
    const QString other = path(QStringLiteral("O.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(other));
    const QString missing = path(QStringLiteral("gone.JPG"));
    const QByteArray before = readAll(same);
    {
        QFile f(same);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    const QDateTime mtime = QFileInfo(same).lastModified();

    const QList<PhotoItem> photos{PhotoItem{.jpgURL = same}, PhotoItem{.jpgURL = missing}, PhotoItem{.jpgURL = other}};
    XMPService::IPTCMetadata m;
    m.city = QStringLiteral("Jeju");
    QList<int> dones, totals;  // reported from the writing threads
    std::mutex lock;
    const auto result = XMPService::batchWriteIPTCDetailed(photos, m, {QStringLiteral("city")}, [&](int done, int total) {
        const std::lock_guard<std::mutex> guard(lock);
        dones << done;
        totals << total;
    });
    std::sort(dones.begin(), dones.end());
    EXPECT_EQ(result.written, (QList<QUuid>{photos[0].id, photos[2].id}));
    EXPECT_EQ(result.failed, QStringList{missing});
    EXPECT_EQ(dones, (QList<int>{1, 2, 3}));
    EXPECT_EQ(totals, (QList<int>{3, 3, 3}));
    EXPECT_EQ(readAll(same), before);
    EXPECT_EQ(QFileInfo(same).lastModified(), mtime);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("S.xmp"))));
    EXPECT_EQ(XMPService::readIPTCMetadata(other)->city, QStringLiteral("Jeju"));
}

TEST_F(XMPServiceTest, ExifToolReadsOurSidecars) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    const QString fresh = path(QStringLiteral("new.JPG"));
    XMPService::writeRating(fresh, 3, QStringLiteral("Green"), false);
    QJsonObject tags = ExifTool::read(XMPService::sidecarURL(fresh), {QStringLiteral("-XMP:Rating"), QStringLiteral("-XMP:Label")});
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Rating")).toInt(), 3);
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Label")).toString(), QStringLiteral("Green"));

    // A merged sidecar too.
    Fixtures::SidecarSpec spec;
    spec.rating = 1;
    spec.orientation = 8;
    const QString merged = path(QStringLiteral("old.CR2"));
    ASSERT_TRUE(Fixtures::writeSidecar(XMPService::sidecarURL(merged), spec));
    XMPService::writeRating(merged, 5, std::nullopt, true);
    tags = ExifTool::read(XMPService::sidecarURL(merged),
                          {QStringLiteral("-XMP:Rating"), QStringLiteral("-XMP:Label"), QStringLiteral("-XMP:Orientation")});
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Rating")).toInt(), 5);
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Label")).toString(), QStringLiteral("Red"));
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Orientation")).toInt(), 8);

    // Another program's sidecar that held only the marks, the marks taken away: still a packet
    // other programs read, saying "0" stars and no label.
    Fixtures::SidecarSpec only;
    only.rating = 4;
    only.label = QStringLiteral("Green");
    const QString emptied = path(QStringLiteral("emptied.JPG"));
    ASSERT_TRUE(Fixtures::writeSidecar(XMPService::sidecarURL(emptied), only));
    ASSERT_TRUE(XMPService::writeRating(emptied, 0, std::nullopt, false));
    ASSERT_TRUE(QFileInfo::exists(XMPService::sidecarURL(emptied)));
    EXPECT_GT(QFileInfo(XMPService::sidecarURL(emptied)).size(), 0);
    const auto [status, output] = ExifTool::run({QStringLiteral("-XMP:all"), XMPService::sidecarURL(emptied)});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(output.contains("empty")) << output.toStdString();
    EXPECT_FALSE(output.contains("Label")) << output.toStdString();
    tags = ExifTool::read(XMPService::sidecarURL(emptied), {QStringLiteral("-XMP:Rating")});
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Rating")).toVariant().toString(), QStringLiteral("0"));
}

TEST_F(XMPServiceTest, ExifToolSidecarIsReadBack) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    const QString sidecar = path(QStringLiteral("IMG_7.xmp"));
    const auto [code, out] = ExifTool::run({QStringLiteral("-o"), sidecar, QStringLiteral("-XMP:Rating=4"),
                                            QStringLiteral("-XMP:Label=Green"), QStringLiteral("-XMP:Title=T & <x>")});
    ASSERT_EQ(code, 0) << out.constData();
    const auto r = XMPService::readRating(path(QStringLiteral("IMG_7.CR2")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rating, 4);
    EXPECT_EQ(r->label, QStringLiteral("Green"));

    // Our merge keeps what exiftool wrote.
    XMPService::writeRating(path(QStringLiteral("IMG_7.CR2")), 2, std::nullopt, false);
    const QJsonObject tags = ExifTool::read(sidecar, {QStringLiteral("-XMP:Rating"), QStringLiteral("-XMP:Title")});
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Rating")).toInt(), 2);
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Title")).toString(), QStringLiteral("T & <x>"));
}

TEST_F(XMPServiceTest, LabelNames) {
    EXPECT_EQ(XMPService::colorLabelFromText(QStringLiteral("green")), ColorLabel::green);
    EXPECT_EQ(XMPService::colorLabelFromText(QStringLiteral("보라")), ColorLabel::purple);
    EXPECT_FALSE(XMPService::colorLabelFromText(QStringLiteral("Approved")));
    EXPECT_FALSE(XMPService::labelText(ColorLabel::none));
}

} // namespace

// A photo one of whose files is marked read-only is written nowhere: the values never split
// between its JPEG and its sidecar.
TEST_F(XMPServiceTest, AReadOnlySidecarKeepsTheWholePhotoAsItWas) {
    ASSERT_TRUE(Fixtures::writeJpeg(path(QStringLiteral("IMG_1.JPG"))));
    writeSidecar(QStringLiteral("IMG_1.xmp"), XMPService::ratingPacket(3, std::nullopt).toUtf8());
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("IMG_1.xmp")), QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray jpeg = readAll(path(QStringLiteral("IMG_1.JPG")));
    const QByteArray sidecar = readAll(path(QStringLiteral("IMG_1.xmp")));
    EXPECT_TRUE(XMPService::isReadOnly(path(QStringLiteral("IMG_1.JPG"))));

    XMPService::IPTCMetadata m;
    m.title = QStringLiteral("T");
    const XMPService::BatchWriteResult r = XMPService::batchWriteIPTCDetailed(
        {PhotoItem{.jpgURL = path(QStringLiteral("IMG_1.JPG"))}}, m, {QStringLiteral("title")});
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(r.readOnly, QStringList{path(QStringLiteral("IMG_1.JPG"))});
    EXPECT_EQ(readAll(path(QStringLiteral("IMG_1.JPG"))), jpeg);
    EXPECT_EQ(readAll(path(QStringLiteral("IMG_1.xmp"))), sidecar);
}
