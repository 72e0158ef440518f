// The marker sidecar: exact bytes of a new one, merging into another program's sidecar, reading.
#include "video/VideoMarkerService.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// exiftool's reading of one tag of an XMP file ("" when absent).
QString exiftool(const QString& path, const QString& tag) {
    QProcess p;
    p.start(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-") + tag, path});
    if (!p.waitForFinished(20000)) return QStringLiteral("<timeout>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct Rig {
    Rig() {
        VideoMarkerService::shared().clearCacheForTesting();
        VideoMarkerService::shared().setFrameRateProviderForTesting([this](const QString&) { return fps; });
        video = dir.filePath(QStringLiteral("clip.mov"));
        EXPECT_TRUE(Fixtures::writeText(video, ""));
    }
    QString sidecar() const { return VideoMarkerService::sidecarPath(video); }
    VideoMarkerService::SaveResult save(VideoMarkers m) { return VideoMarkerService::shared().save(m, video); }
    QTemporaryDir dir;
    QString video;
    double fps = 30;
};

const QByteArray foreignSidecar =
    "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "   xmp:Rating=\"4\">\n"
    "   <!-- picked by the client on set -->\n"
    "   <dc:subject>\n"
    "    <rdf:Bag>\n"
    "     <rdf:li>wedding</rdf:li>\n"
    "    </rdf:Bag>\n"
    "   </dc:subject>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

TEST(VideoMarkerService, NewSidecarBytes) {
    Rig rig;
    ASSERT_TRUE(rig.save({1.5, 4.25}).ok);
    EXPECT_EQ(rig.sidecar(), rig.video + QStringLiteral(".xmp"));
    const QByteArray expected =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "    <rdf:Description\n"
        "      xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "      xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"\n"
        "      xmlns:korvanel=\"http://ns.korvanel.app/video/1.0/\">\n"
        "<!-- korvanel:markers -->\n"
        "    <korvanel:inSeconds>1.500</korvanel:inSeconds>\n"
        "    <korvanel:outSeconds>4.250</korvanel:outSeconds>\n"
        "    <xmpDM:markers>\n"
        "      <rdf:Seq>\n"
        "        <rdf:li rdf:parseType=\"Resource\"><xmpDM:name>In</xmpDM:name><xmpDM:startTime>45</xmpDM:startTime></rdf:li>\n"
        "        <rdf:li rdf:parseType=\"Resource\"><xmpDM:name>Out</xmpDM:name><xmpDM:startTime>127</xmpDM:startTime></rdf:li>\n"
        "      </rdf:Seq>\n"
        "    </xmpDM:markers>\n"
        "    <!-- /korvanel:markers -->\n"
        "    </rdf:Description>\n"
        "  </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    EXPECT_EQ(Fixtures::readBytes(rig.sidecar()), expected);
    EXPECT_EQ(exiftool(rig.sidecar(), QStringLiteral("XMP-korvanel:InSeconds")), QStringLiteral("1.500"));
}

TEST(VideoMarkerService, ForeignSidecarKeepsEveryByte) {
    // Whole seconds, and frame-stepped times with more decimals than the sidecar keeps.
    for (const auto& [in, out] : {std::pair{2.0, 8.0}, std::pair{47 / 30.0, 241 / 30.0}}) {
        SCOPED_TRACE(in);
        Rig rig;
        EXPECT_TRUE(Fixtures::writeText(rig.sidecar(), foreignSidecar));
        ASSERT_TRUE(rig.save({in, std::nullopt}).ok);
        const QByteArray after = Fixtures::readBytes(rig.sidecar());
        // Only additions: the namespace declarations and the block before the closing tag.
        QByteArray stripped = after;
        const qsizetype from = stripped.indexOf("<!-- korvanel:markers -->");
        const qsizetype to = stripped.indexOf("<!-- /korvanel:markers -->") + qstrlen("<!-- /korvanel:markers -->\n  ");
        stripped.remove(from, to - from);
        stripped.replace(" xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\" xmlns:korvanel=\"http://ns.korvanel.app/video/1.0/\"", "");
        EXPECT_EQ(stripped, foreignSidecar);
        EXPECT_EQ(exiftool(rig.sidecar(), QStringLiteral("Rating")), QStringLiteral("4"));
        EXPECT_EQ(exiftool(rig.sidecar(), QStringLiteral("Subject")), QStringLiteral("wedding"));

        // A later save replaces only the block; clearing keeps the other program's file.
        ASSERT_TRUE(rig.save({in, out}).ok);
        VideoMarkerService::shared().clearCacheForTesting();
        const VideoMarkers read = VideoMarkerService::shared().markers(rig.video);
        EXPECT_NEAR(*read.inSeconds, in, 0.0005);
        EXPECT_NEAR(*read.outSeconds, out, 0.0005);
        ASSERT_TRUE(rig.save({}).ok);
        EXPECT_EQ(Fixtures::readBytes(rig.sidecar()), foreignSidecar);
    }
}

TEST(VideoMarkerService, SelfClosingSidecarKeepsItsProperties) {
    Rig rig;
    EXPECT_TRUE(Fixtures::writeText(rig.sidecar(),
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\" "
          "xmp:Label=\"Red\"/></rdf:RDF></x:xmpmeta>"));
    ASSERT_TRUE(rig.save({1.0, 2.0}).ok);
    EXPECT_EQ(exiftool(rig.sidecar(), QStringLiteral("Rating")), QStringLiteral("3"));
    EXPECT_EQ(exiftool(rig.sidecar(), QStringLiteral("Label")), QStringLiteral("Red"));
    VideoMarkerService::shared().clearCacheForTesting();
    EXPECT_EQ(VideoMarkerService::shared().markers(rig.video), (VideoMarkers{1.0, 2.0}));
    // And saved again through the same path.
    ASSERT_TRUE(rig.save({1.0, 3.0}).ok);
    VideoMarkerService::shared().clearCacheForTesting();
    EXPECT_EQ(VideoMarkerService::shared().markers(rig.video), (VideoMarkers{1.0, 3.0}));
    EXPECT_EQ(exiftool(rig.sidecar(), QStringLiteral("Rating")), QStringLiteral("3"));
}

TEST(VideoMarkerService, NotXmpIsLeftAloneAndSaid) {
    Rig rig;
    EXPECT_TRUE(Fixtures::writeText(rig.sidecar(), "my notes, not XMP"));
    const auto result = rig.save({1.0, std::nullopt});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_EQ(Fixtures::readBytes(rig.sidecar()), QByteArray("my notes, not XMP"));
}

TEST(VideoMarkerService, FramesUseTheClipsRate) {
    Rig rig;
    rig.fps = 30000.0 / 1001.0;
    ASSERT_TRUE(rig.save({10.0, 12.9999}).ok);
    const QString text = QString::fromUtf8(Fixtures::readBytes(rig.sidecar()));
    EXPECT_TRUE(text.contains(QStringLiteral("<xmpDM:startTime>299</xmpDM:startTime>")));  // 10 s at 29.97
    EXPECT_TRUE(text.contains(QStringLiteral("<korvanel:outSeconds>13.000</korvanel:outSeconds>")));
    EXPECT_EQ(VideoMarkerService::parseXMP(text, 30).outSeconds, 13.0);
    // A point far past any clip, as another program may have written one, still gets a frame count.
    ASSERT_TRUE(rig.save({1e40, 13.0}).ok);
    const QString far = QString::fromUtf8(Fixtures::readBytes(rig.sidecar()));
    EXPECT_FALSE(far.contains(QStringLiteral("<xmpDM:startTime>-"))) << qPrintable(far);
}

TEST(VideoMarkerService, Parsing) {
    const struct {
        const char* text;
        double fps;
        VideoMarkers expected;
    } cases[] = {
        {"<xmpDM:markers><rdf:Seq><rdf:li><xmpDM:name>In</xmpDM:name><xmpDM:startTime>90</xmpDM:startTime></rdf:li>"
         "<rdf:li><xmpDM:name>OUT</xmpDM:name><xmpDM:startTime>300</xmpDM:startTime></rdf:li></rdf:Seq></xmpDM:markers>",
         30, {3.0, 10.0}},
        {"<rdf:Description korvanel:inSeconds=\"2.5\"/>", 30, {2.5, std::nullopt}},
        {"<korvanel:inSeconds>1.2.3</korvanel:inSeconds><korvanel:outSeconds>4</korvanel:outSeconds>", 30, {std::nullopt, 4.0}},
        {"<xmpDM:markers><rdf:li><xmpDM:name>In</xmpDM:name><xmpDM:startTime>50</xmpDM:startTime></rdf:li></xmpDM:markers>"
         "<korvanel:inSeconds>1</korvanel:inSeconds>", 25, {1.0, std::nullopt}},
        {"<xmpDM:markers><rdf:li><xmpDM:name>In</xmpDM:name><xmpDM:startTime>50</xmpDM:startTime></rdf:li></xmpDM:markers>",
         25, {2.0, std::nullopt}},
        {"no markers", 30, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoMarkerService::parseXMP(QString::fromUtf8(c.text), c.fps), c.expected) << c.text;
    // A frame count with more digits than a number holds is no time.
    const QString endless = QStringLiteral("<xmpDM:markers><rdf:li><xmpDM:name>In</xmpDM:name><xmpDM:startTime>") +
                            QString(400, QLatin1Char('9')) + QStringLiteral("</xmpDM:startTime></rdf:li></xmpDM:markers>");
    EXPECT_EQ(VideoMarkerService::parseXMP(endless, 30), VideoMarkers{});
}

TEST(VideoMarkerService, MarkersAreReadOnceAndDeletedWhenCleared) {
    Rig rig;
    ASSERT_TRUE(rig.save({5.0, std::nullopt}).ok);
    VideoMarkerService::shared().clearCacheForTesting();
    EXPECT_EQ(VideoMarkerService::shared().markers(rig.video).inSeconds, 5.0);
    EXPECT_TRUE(Fixtures::writeText(rig.sidecar(), ""));  // another program empties it: the cache answers for this run
    EXPECT_EQ(VideoMarkerService::shared().markers(rig.video).inSeconds, 5.0);
    ASSERT_TRUE(rig.save({}).ok);
    EXPECT_FALSE(QFile::exists(rig.sidecar()));
}

}  // namespace
