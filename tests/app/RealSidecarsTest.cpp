// The shipped binary on a private X server, driven with real keys, in a folder other programs
// share: sidecars that disagree, one another program deletes while the folder is open, ones
// deleted photos left beside their clips (one clip with a sidecar of its own, one without, in a
// folder that has no selection file to tell whose that sidecar was), one named in another case. Keys on other photos and a
// restart write none of them; a key on a photo writes its own sidecar only. Every sidecar is read
// back with exiftool and compared byte for byte.
#include "RealWindow.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace {

QByteArray packetRealSidecars(const QString& attributes) {
    return (QStringLiteral(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                           R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                           R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" )") +
            attributes + QStringLiteral("/></rdf:RDF></x:xmpmeta>"))
        .toUtf8();
}

using RealSidecars = RealWindow;

}  // namespace

TEST_F(RealSidecars, KeysWriteOnlyThePhotoTheyMark) {
    const QString folder = dir_.filePath(QStringLiteral("shoot"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto at = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    Fixtures::JpegSpec jpeg;
    jpeg.size = QSize(240, 160);
    for (const char* photo : {"IMG_1001.JPG", "IMG_1002.JPG", "IMG_1004.JPG", "IMG_1005.JPG"})
        ASSERT_TRUE(Fixtures::writeJpeg(at(QString::fromLatin1(photo)), jpeg));
    for (const char* clip : {"IMG_1003.MOV", "IMG_1006.MOV"}) ASSERT_TRUE(Fixtures::writeVideo(at(QString::fromLatin1(clip))));
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1001.xmp")), packetRealSidecars(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    // Two that disagree: the older one Lightroom's, the newer darktable's.
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1002.xmp")), packetRealSidecars(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Red")"))));
    {
        QFile old(at(QStringLiteral("IMG_1002.xmp")));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1002.JPG.xmp")), packetRealSidecars(QStringLiteral(R"(xmp:Rating="5")"))));
    // The clip's own sidecar, and the one its photo left when a file manager deleted it.
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1003.MOV.xmp")), packetRealSidecars(QStringLiteral(R"(xmp:Rating="2")"))));
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1003.xmp")), packetRealSidecars(QStringLiteral(R"(xmp:Rating="5" xmp:Label="Red")"))));
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1006.xmp")), packetRealSidecars(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Yellow")"))));
    // Named in lower case, as a card copied on another computer leaves it.
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("img_1004.xmp")), packetRealSidecars(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Purple")"))));
    const QStringList others{"IMG_1002.xmp", "IMG_1002.JPG.xmp", "IMG_1003.xmp", "IMG_1003.MOV.xmp", "IMG_1006.xmp"};
    const auto bytes = [&] {
        QStringList out;
        for (const QString& name : others) out << QString::fromUtf8(Fixtures::readBytes(at(name)));
        return out;
    };
    const QStringList before = bytes();

    const auto settled = [](const QJsonObject& s) { return s.value(QStringLiteral("settled")).toBool(); };
    const auto shown = [&] {
        QMap<QString, QString> out;
        for (const auto& [name, m] : app_.marks().asKeyValueRange())
            out.insert(name, QString::number(m.rating) + QLatin1Char('/') + m.label);
        return out;
    };
    // A key on a photo, clicked first with the mouse.
    const auto mark = [&](const QString& photo, const QString& key) {
        ASSERT_TRUE(click(QStringLiteral("photo ") + photo));
        ASSERT_TRUE(waitForFocus(photo));
        ASSERT_TRUE(x_->tap(key));
    };
    // "rating/label" as the screen shows them; no label: nothing after the slash.
    const QMap<QString, QString> screen{{"IMG_1001.JPG", "3/초록"}, {"IMG_1002.JPG", "5/빨강"}, {"IMG_1003.MOV", "2/"},
                                        {"IMG_1004.JPG", "4/보라"}, {"IMG_1005.JPG", "0/"}, {"IMG_1006.MOV", "0/"}};
    ASSERT_TRUE(start(folder, 6, settled));
    EXPECT_EQ(shown(), screen);
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("IMG_1001.xmp"))));
    mark(QStringLiteral("IMG_1005.JPG"), QStringLiteral("3"));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return shown().value(QStringLiteral("IMG_1005.JPG")) == QStringLiteral("3/"); }));
    ASSERT_TRUE(waitFor(settled));
    EXPECT_EQ(ExifTool::sidecarMarks(folder).value(QStringLiteral("IMG_1005")), (ExifTool::SidecarMarks{3, {}}));
    app_.kill();

    ASSERT_TRUE(start(folder, 6, settled));
    QMap<QString, QString> now = screen;
    now.insert(QStringLiteral("IMG_1005.JPG"), QStringLiteral("3/"));
    EXPECT_EQ(shown(), now);
    mark(QStringLiteral("IMG_1004.JPG"), QStringLiteral("5"));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return shown().value(QStringLiteral("IMG_1004.JPG")) == QStringLiteral("5/보라"); }));
    mark(QStringLiteral("IMG_1006.MOV"), QStringLiteral("2"));
    ASSERT_TRUE(waitFor([&](const QJsonObject&) { return shown().value(QStringLiteral("IMG_1006.MOV")) == QStringLiteral("2/"); }));
    ASSERT_TRUE(waitFor(settled));
    app_.kill();

    EXPECT_EQ(bytes(), before);
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("IMG_1001.xmp"))));
    const QMap<QString, ExifTool::SidecarMarks> written = ExifTool::sidecarMarks(folder);
    EXPECT_EQ(written.value(QStringLiteral("img_1004")), (ExifTool::SidecarMarks{5, QStringLiteral("Purple")}));
    EXPECT_EQ(written.value(QStringLiteral("IMG_1006.MOV")), (ExifTool::SidecarMarks{2, {}}));
    QStringList names = QDir(folder).entryList({QStringLiteral("*.xmp"), QStringLiteral("*.XMP")}, QDir::Files);
    names.sort();
    EXPECT_EQ(names, QStringList({"IMG_1002.JPG.xmp", "IMG_1002.xmp", "IMG_1003.MOV.xmp", "IMG_1003.xmp", "IMG_1005.xmp",
                                  "IMG_1006.MOV.xmp", "IMG_1006.xmp", "img_1004.xmp"}));
}
