// The shipped binary on a private X server, driven with real keys, in a folder other programs
// share: sidecars that disagree, one another program deletes while the folder is open, ones
// deleted photos left beside their clips (one clip with a sidecar of its own, one without, in a
// folder that has no selection file to tell whose that sidecar was), one named in another case. Keys on other photos and a
// restart write none of them; a key on a photo writes its own sidecar only. Every sidecar is read
// back with exiftool and compared byte for byte.
#include "AppProcess.h"
#include "XSession.h"
#include "platform/UserDefaults.h"
#include "selection/ExifTool.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

QByteArray packet(const QString& attributes) {
    return (QStringLiteral(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                           R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                           R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" )") +
            attributes + QStringLiteral("/></rdf:RDF></x:xmpmeta>"))
        .toUtf8();
}

}  // namespace

TEST(RealSidecars, KeysWriteOnlyThePhotoTheyMark) {
    const QStringList missing = XSession::missingTools();
    REQUIRE_INSTALLED(missing.isEmpty(), missing.join(QStringLiteral(", ")).toStdString());
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    XSession x;
    ASSERT_TRUE(x.ready()) << x.log().toStdString();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("shoot"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto at = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    Fixtures::JpegSpec jpeg;
    jpeg.size = QSize(240, 160);
    for (const char* photo : {"IMG_1001.JPG", "IMG_1002.JPG", "IMG_1004.JPG", "IMG_1005.JPG"})
        ASSERT_TRUE(Fixtures::writeJpeg(at(QString::fromLatin1(photo)), jpeg));
    for (const char* clip : {"IMG_1003.MOV", "IMG_1006.MOV"}) ASSERT_TRUE(Fixtures::writeVideo(at(QString::fromLatin1(clip))));
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1001.xmp")), packet(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    // Two that disagree: the older one Lightroom's, the newer darktable's.
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1002.xmp")), packet(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Red")"))));
    {
        QFile old(at(QStringLiteral("IMG_1002.xmp")));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1002.JPG.xmp")), packet(QStringLiteral(R"(xmp:Rating="5")"))));
    // The clip's own sidecar, and the one its photo left when a file manager deleted it.
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1003.MOV.xmp")), packet(QStringLiteral(R"(xmp:Rating="2")"))));
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1003.xmp")), packet(QStringLiteral(R"(xmp:Rating="5" xmp:Label="Red")"))));
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("IMG_1006.xmp")), packet(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Yellow")"))));
    // Named in lower case, as a card copied on another computer leaves it.
    ASSERT_TRUE(Fixtures::writeText(at(QStringLiteral("img_1004.xmp")), packet(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Purple")"))));
    const QStringList others{"IMG_1002.xmp", "IMG_1002.JPG.xmp", "IMG_1003.xmp", "IMG_1003.MOV.xmp", "IMG_1006.xmp"};
    const auto bytes = [&] {
        QStringList out;
        for (const QString& name : others) out << QString::fromUtf8(Fixtures::readBytes(at(name)));
        return out;
    };
    const QStringList before = bytes();

    AppProcess app;
    app.environment() = x.environment(app.environment());
    {
        QDir().mkpath(QFileInfo(app.settingsFile()).path());
        UserDefaults defaults(app.settingsFile());
        defaults.setString(QStringLiteral("lastFolderPath"), folder);
        defaults.setString(QStringLiteral("savedSortMode"), QStringLiteral("파일명 (ㄱ→ㅎ)"));
        defaults.synchronize();
    }
    const auto start = [&] {
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForState([&](const QJsonObject& s) {
            return s.value(QStringLiteral("folder")).toString() == folder && !s.value(QStringLiteral("loading")).toBool() &&
                   s.value(QStringLiteral("photos")).toArray().size() == 6 && s.value(QStringLiteral("active")).toBool() &&
                   !s.value(QStringLiteral("keys")).toString().isEmpty() && s.value(QStringLiteral("settled")).toBool();
        })) << QJsonDocument(app.state()).toJson().toStdString();
    };
    const auto shown = [&] {
        QMap<QString, QString> out;
        for (const QJsonValue& v : app.state().value(QStringLiteral("photos")).toArray()) {
            const QJsonObject p = v.toObject();
            out.insert(p.value(QStringLiteral("name")).toString(),
                       QString::number(p.value(QStringLiteral("rating")).toInt()) + QLatin1Char('/') +
                           p.value(QStringLiteral("label")).toString());
        }
        return out;
    };
    const auto settled = [&] {
        return app.waitForState([](const QJsonObject& s) { return s.value(QStringLiteral("settled")).toBool(); });
    };
    // A key on a photo, clicked first with the mouse.
    const auto mark = [&](const QString& photo, const QString& key) {
        QByteArray answer;
        ASSERT_TRUE(app.waitForState([&](const QJsonObject&) {
            answer = app.command("where photo " + photo.toUtf8());
            return answer.split(' ').size() == 2;
        })) << photo.toStdString();
        const QList<QByteArray> xy = answer.split(' ');
        ASSERT_TRUE(x.click(QPoint(xy[0].toInt(), xy[1].toInt())));
        ASSERT_TRUE(app.waitForState([&](const QJsonObject& s) { return s.value(QStringLiteral("focus")).toString() == photo; }));
        ASSERT_TRUE(x.tap(key));
    };
    // "rating/label" as the screen shows them; no label: nothing after the slash.
    const QMap<QString, QString> screen{{"IMG_1001.JPG", "3/초록"}, {"IMG_1002.JPG", "5/빨강"}, {"IMG_1003.MOV", "2/"},
                                        {"IMG_1004.JPG", "4/보라"}, {"IMG_1005.JPG", "0/"}, {"IMG_1006.MOV", "0/"}};
    start();
    EXPECT_EQ(shown(), screen);
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("IMG_1001.xmp"))));
    mark(QStringLiteral("IMG_1005.JPG"), QStringLiteral("3"));
    ASSERT_TRUE(app.waitForState([&](const QJsonObject&) { return shown().value(QStringLiteral("IMG_1005.JPG")) == QStringLiteral("3/"); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(ExifTool::sidecarMarks(folder).value(QStringLiteral("IMG_1005")), (ExifTool::SidecarMarks{3, {}}));
    app.kill();

    start();
    QMap<QString, QString> now = screen;
    now.insert(QStringLiteral("IMG_1005.JPG"), QStringLiteral("3/"));
    EXPECT_EQ(shown(), now);
    mark(QStringLiteral("IMG_1004.JPG"), QStringLiteral("5"));
    ASSERT_TRUE(app.waitForState([&](const QJsonObject&) { return shown().value(QStringLiteral("IMG_1004.JPG")) == QStringLiteral("5/보라"); }));
    mark(QStringLiteral("IMG_1006.MOV"), QStringLiteral("2"));
    ASSERT_TRUE(app.waitForState([&](const QJsonObject&) { return shown().value(QStringLiteral("IMG_1006.MOV")) == QStringLiteral("2/"); }));
    ASSERT_TRUE(settled());
    app.kill();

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
