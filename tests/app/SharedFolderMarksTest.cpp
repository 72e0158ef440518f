// Marks in a folder that other programs, cameras and phones share, through the real window: a
// photo and a clip of one name keep their own marks, sidecars another program names or changes
// while the folder is open are read and kept, a read-only sidecar is left alone, and an undone
// mark leaves nothing behind. Every store is read back with exiftool or as plain JSON.
#include "MarksApp.h"
#include "model/AppLogger.h"
#include "folders/FolderLoader.h"
#include "platform/UserDefaults.h"
#include "selection/ExifTool.h"
#include "selection/SelectionBackupFile.h"
#include "selection/StoredMarks.h"
#include "support/SetupTools.h"
#include "thumbnails/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <tuple>

#include <sys/stat.h>
#include <time.h>

using MarksTest::App;

namespace {

// "rating/label" of a sidecar as exiftool reads it ("-" for a tag that is not there); "none"
// when there is no such file.
QString sidecarMarks(const QString& sidecar) {
    if (!QFileInfo::exists(sidecar)) return QStringLiteral("none");
    const QJsonObject o = ExifTool::read(sidecar, {QStringLiteral("-XMP:Rating"), QStringLiteral("-XMP:Label")});
    const auto text = [&](const char* key) {
        const QJsonValue v = o.value(QString::fromLatin1(key));
        return v.isUndefined() ? QStringLiteral("-") : v.toVariant().toString();
    };
    return text("XMP:Rating") + QLatin1Char('/') + text("XMP:Label");
}

QString tag(const QString& file, const char* name) {
    const QJsonObject o = ExifTool::read(file, {QString::fromLatin1(name)});
    return o.value(QString::fromLatin1(name).mid(1)).toVariant().toString();
}

bool exiftoolSharedFolderMarks(const QStringList& arguments) {
    return ExifTool::run(arguments).first == 0;
}

// A sidecar as another program leaves it.
QByteArray packetSharedFolderMarks(const QString& attributes, const QString& elements = {}) {
    return (QStringLiteral(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF )"
                           R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                           R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" )"
                           R"(xmlns:dc="http://purl.org/dc/elements/1.1/" )"
                           R"(xmlns:darktable="http://darktable.sf.net/" )") +
            attributes + QLatin1Char('>') + elements + QStringLiteral("</rdf:Description></rdf:RDF></x:xmpmeta>"))
        .toUtf8();
}

const PhotoItem* entry(App& app, const QString& fileName) {
    for (const PhotoItem& p : app.store().photos())
        if (!p.isFolder && !p.isParentFolder && QFileInfo(p.jpgURL).fileName() == fileName) return &p;
    return nullptr;
}

void press(App& app, const QString& fileName, int key) {
    const PhotoItem* p = entry(app, fileName);
    ASSERT_NE(p, nullptr) << fileName.toStdString();
    app.store().selectPhoto(p->id, false, false);
    app.keys->setFocus();
    QTest::keyClick(app.keys, Qt::Key(key));
}

// "rating/label" the screen shows for the file.
QString shownSharedFolderMarks(App& app, const QString& fileName) {
    const PhotoItem* p = entry(app, fileName);
    if (!p) return QStringLiteral("not listed");
    return QString::number(p->rating) + QLatin1Char('/') + rawValue(p->colorLabel);
}

// Each file shows its "rating/label".
using SharedFolderMarksShown = QList<QPair<const char*, const char*>>;
void expectShownSharedFolderMarks(App& app, const SharedFolderMarksShown& table) {
    for (const auto& [file, marks] : table) EXPECT_EQ(shownSharedFolderMarks(app, QString::fromLatin1(file)), QString::fromUtf8(marks)) << file;
}

QJsonObject selectionMember(const QString& folder, const char* member) {
    QFile file(SelectionBackupFile::filePath(folder));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QString::fromLatin1(member)).toObject();
}

QString selectionFileText(const QString& folder, const char* member) {
    QFile file(SelectionBackupFile::filePath(folder));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QString::fromLatin1(member)).toString();
}

QString compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QVariantMap settingsMemberSharedFolderMarks(const char* key, const QString& folder) {
    UserDefaults::standard().synchronize();
    return MarksTest::storedMember(key, folder);
}

QString settingsText(const char* key, const QString& folder) {
    return compact(QJsonObject::fromVariantMap(settingsMemberSharedFolderMarks(key, folder)));
}

// Opened and settled: no save of what the restore asked for still waits or runs.
bool openPastTheSaveDelay(App& app, const QString& folder, int entries) {
    return app.open(folder, entries) && app.settle();
}

QStringList sidecarsIn(const QString& folder) {
    QStringList out = QDir(folder).entryList({QStringLiteral("*.xmp"), QStringLiteral("*.XMP")}, QDir::Files);
    out.sort();
    return out;
}

bool jpeg(const QString& path) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(48, 32);
    return Fixtures::writeJpeg(path, spec);
}

}  // namespace

// A camera's JPEG and MOV of one name, a phone's HEIC and MOV, a RAW+JPEG pair with a clip: each
// keeps its own marks through a restart. Photos keep their base name in the stores and
// "<base>.xmp"; a clip of a photo's name gets "<file>" keys and "<file>.xmp". A selection file of
// an older version with one key for both gives it to the photo; a clip alone takes nothing from
// the base name's key, which cannot be told from a deleted photo's. A clip alone whose marks the
// record keeps under its file name, and whose "<base>.xmp" its note says held them (an older
// version wrote that sidecar for it), keeps reading and writing it.
TEST(SharedFolderMarks, APhotoAndAClipOfOneNameKeepTheirOwnMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* photo : {"IMG_0001.JPG", "IMG_0101.HEIC", "IMG_0201.JPG", "IMG_0301.JPG"}) ASSERT_TRUE(jpeg(at(photo)));
    ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0201.CR2")));
    for (const char* clip : {"IMG_0001.MOV", "IMG_0101.MOV", "IMG_0201.MOV", "IMG_0301.MOV", "VID_0401.MOV", "VID_0501.MOV"})
        ASSERT_TRUE(Fixtures::writeVideo(at(clip)));
    ASSERT_TRUE(Fixtures::writeText(at("VID_0501.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2")"))));
    ASSERT_TRUE(Fixtures::writeText(SelectionBackupFile::filePath(folder),
                                    R"({"colorLabels":{"IMG_0301":"파랑"},"folder":"x","ratings":{"IMG_0301":3,"VID_0401":4,)"
                                    R"("VID_0501.MOV":2},"savedAt":"2020-01-01T00:00:00Z","sidecarRatings":{"VID_0501.xmp":2},)"
                                    R"("spPicks":{},"version":1})"));
    const int entries = 10;
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, entries));
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0301.JPG"), QStringLiteral("3/파랑"));
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0301.MOV"), QStringLiteral("0/없음"));
        EXPECT_EQ(shownSharedFolderMarks(app, "VID_0401.MOV"), QStringLiteral("0/없음"));
        EXPECT_EQ(shownSharedFolderMarks(app, "VID_0501.MOV"), QStringLiteral("2/없음"));
        press(app, "VID_0501.MOV", Qt::Key_4);
        press(app, "IMG_0001.MOV", Qt::Key_2);
        press(app, "IMG_0001.JPG", Qt::Key_5);
        press(app, "IMG_0101.HEIC", Qt::Key_4);
        press(app, "IMG_0201.MOV", Qt::Key_1);
        press(app, "IMG_0201.JPG", Qt::Key_3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectionMember(folder, "ratings").value("IMG_0201").toInt() == 3; }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, entries));
    const SharedFolderMarksShown screen{
        {"IMG_0001.JPG", "5/없음"}, {"IMG_0001.MOV", "2/없음"}, {"IMG_0101.HEIC", "4/없음"}, {"IMG_0101.MOV", "0/없음"},
        {"IMG_0201.JPG", "3/없음"}, {"IMG_0201.MOV", "1/없음"}, {"IMG_0301.JPG", "3/파랑"}, {"IMG_0301.MOV", "0/없음"},
        {"VID_0401.MOV", "0/없음"}, {"VID_0501.MOV", "4/없음"},
    };
    expectShownSharedFolderMarks(app, screen);
    const QString ratings =
        R"({"IMG_0001":5,"IMG_0001.MOV":2,"IMG_0101":4,"IMG_0201":3,"IMG_0201.MOV":1,"IMG_0301":3,"VID_0501.MOV":4})";
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), ratings);
    EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral(R"({"IMG_0301":"파랑"})"));
    EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), ratings);
    const QList<QPair<const char*, const char*>> sidecars{
        {"IMG_0001.xmp", "5/-"},     {"IMG_0001.MOV.xmp", "2/-"}, {"IMG_0101.xmp", "4/-"},  {"IMG_0101.MOV.xmp", "none"},
        // IMG_0301 shows the selection file's marks but was never marked here: no sidecar is made.
        {"IMG_0201.xmp", "3/-"},     {"IMG_0201.MOV.xmp", "1/-"}, {"IMG_0301.xmp", "none"},   {"IMG_0301.MOV.xmp", "none"},
        {"VID_0401.MOV.xmp", "none"}, {"VID_0401.xmp", "none"}, {"VID_0501.xmp", "4/-"}, {"VID_0501.MOV.xmp", "none"},
    };
    for (const auto& [file, marks] : sidecars) EXPECT_EQ(sidecarMarks(at(file)), QString::fromLatin1(marks)) << file;
    app.quit();
}

// Another program changes sidecars while the folder is open: the new marks are shown, go into
// every store, and are still there after a mark elsewhere, a quit and a new start. Also when the
// save and the quit come before the folder watcher has looked, and for a sidecar that appears.
TEST(SharedFolderMarks, AnotherProgramsEditWhileTheFolderIsOpenIsShownAndKept) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 5);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Blue")"))));
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 5));
        ASSERT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("3/초록"));
        // Edited while open; the screen follows.
        ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=1"),
                              QStringLiteral("-XMP-xmp:Label=Red"), at("IMG_0001.xmp")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("1/빨강"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString();
        // darktable writes a sidecar of its own naming for a photo that had none.
        ASSERT_TRUE(Fixtures::writeText(at("IMG_0004.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="5")"))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0004.JPG") == QStringLiteral("5/없음"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0004.JPG").toStdString();
        // A mark of the user's, and a sidecar another program makes for that photo meanwhile.
        press(app, "IMG_0005.JPG", Qt::Key_3);
        ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-XMP-xmp:Label=Blue"), at("IMG_0005.xmp")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0005.JPG") == QStringLiteral("3/파랑"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0005.JPG").toStdString();
        ASSERT_TRUE(app.settle());
        // Edited, then a mark elsewhere and a quit straight away.
        ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=4"),
                              QStringLiteral("-XMP-xmp:Label=Yellow"), at("IMG_0003.xmp")}));
        press(app, "IMG_0002.JPG", Qt::Key_4);
        app.quit();
    }
    const auto expectStores = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("1/Red"));
        EXPECT_EQ(sidecarMarks(at("IMG_0003.xmp")), QStringLiteral("4/Yellow"));
        EXPECT_EQ(sidecarMarks(at("IMG_0004.JPG.xmp")), QStringLiteral("5/-"));
        EXPECT_EQ(sidecarMarks(at("IMG_0002.xmp")), QStringLiteral("4/-"));
        EXPECT_EQ(sidecarMarks(at("IMG_0005.xmp")), QStringLiteral("3/Blue"));
        EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"IMG_0001":1,"IMG_0002":4,"IMG_0003":4,"IMG_0004":5,"IMG_0005":3})"));
        EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral(R"({"IMG_0001":"빨강","IMG_0003":"노랑","IMG_0005":"파랑"})"));
        EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), QStringLiteral(R"({"IMG_0001":1,"IMG_0002":4,"IMG_0003":4,"IMG_0004":5,"IMG_0005":3})"));
        EXPECT_EQ(settingsText(StoredMarks::labelsKey, folder), QStringLiteral(R"({"IMG_0001":"빨강","IMG_0003":"노랑","IMG_0005":"파랑"})"));
    };
    expectStores("after the quit");
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 5));
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("1/빨강"));
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0003.JPG"), QStringLiteral("4/노랑"));
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0004.JPG"), QStringLiteral("5/없음"));
    expectStores("after the next start");
    EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0001.xmp", "IMG_0002.xmp", "IMG_0003.xmp", "IMG_0004.JPG.xmp", "IMG_0005.xmp"}));
    app.quit();
}

// A photo with two sidecars (Lightroom's and darktable's naming) where another program writes only
// one, while the folder is open and while it is closed: the screen takes the new marks, and the
// other sidecar stays as it was, also through a save of other photos, until the photo is marked.
TEST(SharedFolderMarks, TwoSidecarsOfAPhotoShowWhatAnotherProgramWroteIntoOne) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const QString history = QStringLiteral("<darktable:history_end>3</darktable:history_end>");
    for (const char* file : {"IMG_0001.xmp", "IMG_0002.xmp"})
        ASSERT_TRUE(Fixtures::writeText(at(file), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    for (const char* file : {"IMG_0001.JPG.xmp", "IMG_0002.JPG.xmp"})
        ASSERT_TRUE(Fixtures::writeText(at(file), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"), history)));
    const auto files = [&](const char* base, const char* lightroom, const char* darktable) {
        return sidecarMarks(at((std::string(base) + ".xmp").c_str())) == QString::fromLatin1(lightroom) &&
               sidecarMarks(at((std::string(base) + ".JPG.xmp").c_str())) == QString::fromLatin1(darktable);
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        ASSERT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("3/초록"));
        ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=1"),
                              QStringLiteral("-XMP-xmp:Label=Red"), at("IMG_0001.JPG.xmp")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("1/빨강"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString();
        press(app, "IMG_0003.JPG", Qt::Key_1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0003.xmp")) == QStringLiteral("1/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        EXPECT_TRUE(files("IMG_0001", "3/Green", "1/Red")) << sidecarMarks(at("IMG_0001.xmp")).toStdString();
        app.quit();
    }
    // Written while the folder is closed: the next opening shows it, and a key on another photo
    // writes neither file.
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=5"), at("IMG_0002.xmp")}));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "1/빨강"}, {"IMG_0002.JPG", "5/초록"}});
    press(app, "IMG_0003.JPG", Qt::Key_2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0003.xmp")) == QStringLiteral("2/-"); }, 20000));
    ASSERT_TRUE(app.settle());
    app.quit();
    EXPECT_TRUE(files("IMG_0001", "3/Green", "1/Red"));
    EXPECT_TRUE(files("IMG_0002", "5/Green", "3/Green"));
    EXPECT_TRUE(Fixtures::readBytes(at("IMG_0002.JPG.xmp")).contains("history_end"));
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"IMG_0001":1,"IMG_0002":5,"IMG_0003":2})"));
}

// Another program rewrites a sidecar and the user marks the photo before the application has read
// it: the user's mark is the newer and stays, on screen and on disk; what the user did not touch
// is taken from the other program.
TEST(SharedFolderMarks, AMarkMadeRightAfterAnotherProgramsEditIsKept) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    ASSERT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("3/초록"));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Blue")"))));
    press(app, "IMG_0001.JPG", Qt::Key_7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("2/Yellow"); }, 20000))
        << sidecarMarks(at("IMG_0001.xmp")).toStdString();
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("2/노랑"));
    EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("2/Yellow"));
    EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral(R"({"IMG_0001":"노랑"})"));
    app.quit();
}

// The other way round: the user marks a photo and another program rewrites its sidecar before the
// mark is saved. The other program's edit is the newer and wins, in every store.
TEST(SharedFolderMarks, AnotherProgramsEditRightAfterAMarkWins) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="1")"))));
    // File times come from the coarse clock: the edit is made once it has moved on past the key.
    const auto fileClock = [] {
        timespec t{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        ASSERT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("1/없음"));
        press(app, "IMG_0001.JPG", Qt::Key_4);
        const qint64 pressed = fileClock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileClock() > pressed; }, 5000));
        ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Green")"))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("2/초록"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString();
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("2/Green"));
        EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"IMG_0001":2})"));
        app.quit();
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("2/초록"));
    app.quit();
}

// Sidecars another program deletes, while the folder is open and while Korvanel is closed, take
// nothing from the screen or the selection file, and are not made again by a save of other photos
// or by later openings: only a mark the photographer then makes on the photo writes a new one,
// holding all its marks.
TEST(SharedFolderMarks, ASidecarAnotherProgramDeletesIsMadeAgainOnlyForANewMark) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Blue")"))));
    const SharedFolderMarksShown marks{{"IMG_0001.JPG", "3/초록"}, {"IMG_0003.JPG", "2/파랑"}};
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        expectShownSharedFolderMarks(app, marks);
        ASSERT_TRUE(QFile::remove(at("IMG_0001.xmp")));
        press(app, "IMG_0002.JPG", Qt::Key_4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("4/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        press(app, "IMG_0002.JPG", Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("5/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        expectShownSharedFolderMarks(app, marks);
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("none"));
        app.quit();
    }
    ASSERT_TRUE(QFile::remove(at("IMG_0003.xmp")));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        expectShownSharedFolderMarks(app, marks);
        press(app, "IMG_0002.JPG", round ? Qt::Key_2 : Qt::Key_3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectionMember(folder, "ratings").value("IMG_0002").toInt() == (round ? 2 : 3); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("none"));
        EXPECT_EQ(sidecarMarks(at("IMG_0003.xmp")), QStringLiteral("none"));
        EXPECT_EQ(compact(selectionMember(folder, "ratings")),
                  QStringLiteral(R"({"IMG_0001":3,"IMG_0002":%1,"IMG_0003":2})").arg(round ? 2 : 3));
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    press(app, "IMG_0001.JPG", Qt::Key_5);
    press(app, "IMG_0003.JPG", Qt::Key_7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("5/Green") &&
                                              sidecarMarks(at("IMG_0003.xmp")) == QStringLiteral("2/Yellow"); }, 20000))
        << sidecarMarks(at("IMG_0001.xmp")).toStdString() << " " << sidecarMarks(at("IMG_0003.xmp")).toStdString();
    ASSERT_TRUE(app.settle());
    app.quit();
}

// Sidecars as cameras, Windows tools, darktable and digiKam name them: their marks are shown, a
// mark goes into the sidecar the photo has (never a second one beside it), and two sidecars of
// one photo that disagree are shown as the newer one says and agree once the user marks the
// photo, each keeping the fields of its own program. Only a photo without any gets "<base>.xmp".
TEST(SharedFolderMarks, SidecarsNamedByOtherProgramsAreReadAndWrittenWhereTheyAre) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 5);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0006.CR2")));
    ASSERT_TRUE(jpeg(at("IMG_0006.JPG")));
    ASSERT_TRUE(jpeg(at("IMG_0007.JPG")));
    const QString history = QStringLiteral("<darktable:history_end>3</darktable:history_end>");
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.XMP"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Green")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0002.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Blue")"), history)));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.JPG.XMP"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="1")"))));
    // Two sidecars that disagree: Lightroom's older one with a title, darktable's newer one.
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0004.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Red")"),
                                                               QStringLiteral("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
                                                                              "Bride</rdf:li></rdf:Alt></dc:title>"))));
    {
        QFile old(at("IMG_0004.xmp"));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0004.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="5")"), history)));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0006.CR2.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2")"), history)));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0007.Xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));

    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 7));
    const SharedFolderMarksShown before{
        {"IMG_0001.JPG", "4/초록"}, {"IMG_0002.JPG", "3/파랑"}, {"IMG_0003.JPG", "1/없음"},
        {"IMG_0004.JPG", "5/빨강"}, {"IMG_0005.JPG", "0/없음"}, {"IMG_0006.JPG", "2/없음"},
        {"IMG_0007.JPG", "3/초록"},
    };
    expectShownSharedFolderMarks(app, before);

    press(app, "IMG_0001.JPG", Qt::Key_2);
    press(app, "IMG_0002.JPG", Qt::Key_5);
    press(app, "IMG_0003.JPG", Qt::Key_9);
    press(app, "IMG_0004.JPG", Qt::Key_8);
    press(app, "IMG_0005.JPG", Qt::Key_1);
    press(app, "IMG_0006.JPG", Qt::Key_3);
    press(app, "IMG_0007.JPG", Qt::Key_2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selectionMember(folder, "ratings").value("IMG_0005").toInt() == 1; }, 20000));
    ASSERT_TRUE(app.settle());
    const QList<QPair<const char*, const char*>> after{
        {"IMG_0001.XMP", "2/Green"},  {"IMG_0002.JPG.xmp", "5/Blue"}, {"IMG_0003.JPG.XMP", "1/Blue"},
        {"IMG_0004.xmp", "5/Green"},  {"IMG_0004.JPG.xmp", "5/Green"}, {"IMG_0005.xmp", "1/-"},
        {"IMG_0006.CR2.xmp", "3/-"},  {"IMG_0007.Xmp", "2/Green"},
    };
    for (const auto& [file, marks] : after) EXPECT_EQ(sidecarMarks(at(file)), QString::fromLatin1(marks)) << file;
    EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0001.XMP", "IMG_0002.JPG.xmp", "IMG_0003.JPG.XMP", "IMG_0004.JPG.xmp",
                                               "IMG_0004.xmp", "IMG_0005.xmp", "IMG_0006.CR2.xmp", "IMG_0007.Xmp"}));
    EXPECT_EQ(tag(at("IMG_0004.xmp"), "-XMP:Title"), QStringLiteral("Bride"));
    for (const char* file : {"IMG_0002.JPG.xmp", "IMG_0004.JPG.xmp", "IMG_0006.CR2.xmp"})
        EXPECT_TRUE(Fixtures::readBytes(at(file)).contains("history_end")) << file;
    EXPECT_EQ(compact(selectionMember(folder, "ratings")),
              QStringLiteral(R"({"IMG_0001":2,"IMG_0002":5,"IMG_0003":1,"IMG_0004":5,"IMG_0005":1,"IMG_0006":3,"IMG_0007":2})"));
    app.quit();
}

// A sidecar the user made read-only is not replaced when the photo is rated, nor is one no
// program could parse or a folder under a sidecar's name: the window says so once, and the mark
// lives in the other stores, also after a new start.
TEST(SharedFolderMarks, AReadOnlyOrUnreadableSidecarIsLeftAloneAndTheUserIsToldOnce) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 4);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3")"))));
    ASSERT_TRUE(QFile::setPermissions(at("IMG_0001.xmp"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0002.xmp"), "<x:xmpmeta cut short"));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("IMG_0003.xmp")));
    const QByteArray readOnly = Fixtures::readBytes(at("IMG_0001.xmp"));
    const QByteArray unparsed = Fixtures::readBytes(at("IMG_0002.xmp"));
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
        for (const char* photo : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"})
            press(app, QString::fromLatin1(photo), Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().toastMessage().contains(QStringLiteral("읽을 수 없는")); }, 20000))
            << app.store().toastMessage().toStdString();
        EXPECT_TRUE(app.store().toastMessage().contains(QStringLiteral("읽기 전용 XMP 파일이라 별점을 앱과 셀렉 파일에만 저장합니다: IMG_0001.xmp")));
        EXPECT_TRUE(app.store().toastMessage().contains(QStringLiteral("(2개)")));
        ASSERT_TRUE(app.settle());
        // Once: other marks on the photos are saved without a second word.
        app.store().toastMessage = QString();
        for (const char* photo : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"})
            press(app, QString::fromLatin1(photo), Qt::Key_4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectionMember(folder, "ratings").value("IMG_0004").toInt() == 4; }, 20000));
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(app.store().toastMessage(), QString());
        const QString four = QStringLiteral(R"({"IMG_0001":4,"IMG_0002":4,"IMG_0003":4,"IMG_0004":4})");
        EXPECT_EQ(compact(selectionMember(folder, "ratings")), four);
        EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), four);
        EXPECT_EQ(Fixtures::readBytes(at("IMG_0001.xmp")), readOnly);
        EXPECT_EQ(QFileInfo(at("IMG_0001.xmp")).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), 0);
        EXPECT_EQ(Fixtures::readBytes(at("IMG_0002.xmp")), unparsed);
        EXPECT_TRUE(QFileInfo(at("IMG_0003.xmp")).isDir());
        EXPECT_EQ(sidecarMarks(at("IMG_0004.xmp")), QStringLiteral("4/-"));
        app.quit();
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
    for (const char* photo : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"})
        EXPECT_EQ(shownSharedFolderMarks(app, QString::fromLatin1(photo)), QStringLiteral("4/없음")) << photo;
    EXPECT_EQ(Fixtures::readBytes(at("IMG_0001.xmp")), readOnly);
    EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("3/-"));
    EXPECT_EQ(Fixtures::readBytes(at("IMG_0002.xmp")), unparsed);
    app.quit();
}

// A star and a label taken away from a photo whose sidecar cannot be written stay taken away
// at the next openings, though the sidecar still holds them; what another program later changes
// in that sidecar is taken as newer.
TEST(SharedFolderMarks, AMarkTakenAwayBesideAReadOnlySidecarStaysAway) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const QString sidecar = folder + QStringLiteral("/IMG_0001.xmp");
    ASSERT_TRUE(Fixtures::writeText(sidecar, packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(sidecar, readOnly));
    const QByteArray held = Fixtures::readBytes(sidecar);
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        ASSERT_EQ(shownSharedFolderMarks(app, QStringLiteral("IMG_0001.JPG")), QStringLiteral("3/초록"));
        press(app, QStringLiteral("IMG_0001.JPG"), Qt::Key_0);
        press(app, QStringLiteral("IMG_0001.JPG"), Qt::Key_8);  // the label it has: off
        ASSERT_EQ(shownSharedFolderMarks(app, QStringLiteral("IMG_0001.JPG")), QStringLiteral("0/없음"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().toastMessage().contains(QStringLiteral("읽기 전용")); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    for (int round = 0; round < 2; ++round) {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        EXPECT_EQ(shownSharedFolderMarks(app, QStringLiteral("IMG_0001.JPG")), QStringLiteral("0/없음")) << "opening " << round + 2;
        EXPECT_EQ(Fixtures::readBytes(sidecar), held);
        app.quit();
    }
    // Another program changes the sidecar's rating afterwards: that is the newest; the label it
    // left as it was stays taken away.
    ASSERT_TRUE(QFile::setPermissions(sidecar, readOnly | QFile::WriteOwner));
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=2"), sidecar}));
    QFile::setPermissions(sidecar, readOnly);
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    EXPECT_EQ(shownSharedFolderMarks(app, QStringLiteral("IMG_0001.JPG")), QStringLiteral("2/없음"));
    app.quit();
}

// Space (five stars) then Ctrl+Z: the sidecar the mark made stays and says "0"; one never saved
// is never made. In a sidecar another program made, a mark taken away gives back what it
// replaced: a rejection (-1), a label in another language, "0" where there was no rating;
// everything else there stays.
TEST(SharedFolderMarks, UndoingAMarkTakesAwayWhatItAdded) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 4);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:CreatorTool="digiKam")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0004.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="-1" xmp:Label="Rot")"))));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
    const auto undo = [&] { QTest::keyClick(app.keys, Qt::Key_Z, Qt::ControlModifier); };
    const auto saved = [&](const char* sidecar, const char* marks) {
        const bool ok = QTest::qWaitFor([&] { return sidecarMarks(at(sidecar)) == QLatin1String(marks); }, 20000);
        return ok && app.settle() ? ::testing::AssertionSuccess()
                                  : ::testing::AssertionFailure() << sidecar << " holds " << sidecarMarks(at(sidecar)).toStdString();
    };

    // Saved, then undone.
    for (const char* photo : {"IMG_0001.JPG", "IMG_0003.JPG"}) {
        press(app, QString::fromLatin1(photo), Qt::Key_Space);
        const QString sidecar = at(photo).replace(QStringLiteral(".JPG"), QStringLiteral(".xmp"));
        ASSERT_TRUE(saved(QFileInfo(sidecar).fileName().toLatin1().constData(), "5/-")) << photo;
        undo();
        EXPECT_EQ(shownSharedFolderMarks(app, QString::fromLatin1(photo)), QStringLiteral("0/없음"));
    }
    EXPECT_TRUE(saved("IMG_0001.xmp", "0/-"));
    EXPECT_TRUE(saved("IMG_0003.xmp", "0/-"));
    EXPECT_EQ(tag(at("IMG_0003.xmp"), "-XMP:CreatorTool"), QStringLiteral("digiKam"));

    // A rejected photo with a foreign label: five stars, a red label, both undone.
    press(app, "IMG_0004.JPG", Qt::Key_Space);
    EXPECT_TRUE(saved("IMG_0004.xmp", "5/Rot"));
    press(app, "IMG_0004.JPG", Qt::Key_6);
    EXPECT_TRUE(saved("IMG_0004.xmp", "5/Red"));
    undo();
    EXPECT_TRUE(saved("IMG_0004.xmp", "5/Rot"));
    undo();
    EXPECT_TRUE(saved("IMG_0004.xmp", "-1/Rot"));
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0004.JPG"), QStringLiteral("0/없음"));

    // Undone before the save.
    press(app, "IMG_0002.JPG", Qt::Key_Space);
    undo();
    ASSERT_TRUE(app.settle());  // no save waits or runs
    EXPECT_FALSE(QFileInfo::exists(at("IMG_0002.xmp")));
    app.quit();
}

// Undoing a key gives back only the mark the key set: a label or stars another program changed
// since stay, on screen and in the sidecar.
TEST(SharedFolderMarks, UndoKeepsWhatAnotherProgramChangedSince) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const QString sidecar = folder + QStringLiteral("/IMG_0001.xmp");
    ASSERT_TRUE(Fixtures::writeText(sidecar, packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Red")"))));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    const auto saved = [&](const char* marks) {
        const bool ok = QTest::qWaitFor([&] { return sidecarMarks(sidecar) == QLatin1String(marks); }, 20000);
        return ok && app.settle() ? ::testing::AssertionSuccess()
                                  : ::testing::AssertionFailure() << "the sidecar holds " << sidecarMarks(sidecar).toStdString();
    };
    const auto edit = [&](const char* argument, const char* screen) {
        ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QString::fromLatin1(argument), sidecar}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QString::fromUtf8(screen); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString();
    };
    const auto undo = [&] { QTest::keyClick(app.keys, Qt::Key_Z, Qt::ControlModifier); };

    press(app, "IMG_0001.JPG", Qt::Key_5);
    ASSERT_TRUE(saved("5/Red"));
    edit("-XMP-xmp:Label=Green", "5/초록");
    undo();
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("3/초록"));
    EXPECT_TRUE(saved("3/Green"));

    press(app, "IMG_0001.JPG", Qt::Key_7);
    ASSERT_TRUE(saved("3/Yellow"));
    edit("-XMP-xmp:Rating=1", "1/노랑");
    undo();
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("1/초록"));
    EXPECT_TRUE(saved("1/Green"));

    // The same mark changed since by another program: its value stays, and so does the sidecar
    // the key made and the other program wrote into.
    const QString second = folder + QStringLiteral("/IMG_0002.xmp");
    press(app, "IMG_0002.JPG", Qt::Key_2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(second) == QStringLiteral("2/-"); }, 20000));
    ASSERT_TRUE(app.settle());
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=4"), second}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0002.JPG") == QStringLiteral("4/없음"); }, 20000))
        << shownSharedFolderMarks(app, "IMG_0002.JPG").toStdString();
    undo();
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0002.JPG"), QStringLiteral("4/없음"));
    EXPECT_EQ(sidecarMarks(second), QStringLiteral("4/-"));
    app.quit();
    EXPECT_EQ(sidecarMarks(second), QStringLiteral("4/-"));
    EXPECT_EQ(selectionMember(folder, "ratings").value("IMG_0002").toInt(), 4);
}

// A folder another program makes beside the photos reads the list anew: Ctrl+Z still takes the
// last key back, on screen and in its sidecar; a step whose photo has gone says so instead of done.
TEST(SharedFolderMarks, UndoAfterTheListIsReadAnewTakesTheKeyBack) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const QString sidecar = folder + QStringLiteral("/IMG_0002.xmp");
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    const auto undo = [&] { QTest::keyClick(app.keys, Qt::Key_Z, Qt::ControlModifier); };
    const auto readAnew = [&](const char* subfolder) {
        QSet<QUuid> ids;
        for (const PhotoItem& p : app.store().photos()) ids.insert(p.id);
        EXPECT_TRUE(QDir(folder).mkdir(QString::fromLatin1(subfolder)));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const PhotoItem* p = entry(app, "IMG_0002.JPG");
            return p && !ids.contains(p->id) && !app.store().isLoading();
        }, 20000));
        EXPECT_TRUE(app.settle());
    };

    press(app, "IMG_0002.JPG", Qt::Key_4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(sidecar) == QStringLiteral("4/-"); }, 20000));
    ASSERT_TRUE(app.settle());
    readAnew("exports");
    undo();
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0002.JPG"), QStringLiteral("0/없음"));
    EXPECT_TRUE(app.store().toastMessage().contains(QStringLiteral("되돌리기 완료"))) << app.store().toastMessage().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(sidecar) == QStringLiteral("0/-"); }, 20000)) << sidecarMarks(sidecar).toStdString();
    ASSERT_TRUE(app.settle());

    // The photo renamed away by another program before the list was read anew.
    press(app, "IMG_0003.JPG", Qt::Key_2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0003.JPG") == QStringLiteral("2/없음"); }, 20000));
    ASSERT_TRUE(app.settle());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/IMG_0003.JPG"), elsewhere.filePath(QStringLiteral("IMG_0003.JPG"))));
    readAnew("prints");
    ASSERT_EQ(entry(app, "IMG_0003.JPG"), nullptr);
    undo();
    const QString said = app.store().toastMessage();
    EXPECT_FALSE(said.contains(QStringLiteral("완료"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("되돌리기 실패"))) << said.toStdString();
    app.quit();
}

namespace {

// A FAT card image mounted through FUSE for the test's lifetime: a file system that ignores case.
// Where it cannot be made or mounted, `why` says which step failed.
struct FatCard {
    QTemporaryDir dir;
    QString path;
    bool mounted = false;  // and blind to case
    bool fused = false;
    QString why;
    FatCard() {
        const QString image = dir.path() + QStringLiteral("/card.img");
        path = dir.path() + QStringLiteral("/card");
        QFile file(image);
        if (!QDir().mkpath(path) || !file.open(QIODevice::WriteOnly) || !file.resize(32 << 20)) {
            why = QStringLiteral("no room for the card image");
            return;
        }
        file.close();
        const auto run = [this](const QString& program, const QStringList& arguments) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(program, arguments);
            if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
            why = program + QStringLiteral(" failed: ") + (p.error() == QProcess::FailedToStart ? QStringLiteral("not installed")
                                                                                            : QString::fromUtf8(p.readAll()).trimmed());
            return false;
        };
        if (!run(QStringLiteral("mkfs.vfat"), {image}) ||
            !(fused = run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, path})))
            return;
        // Mounted, and blind to case.
        mounted = Fixtures::writeText(path + QStringLiteral("/CASE"), "x") && QFileInfo::exists(path + QStringLiteral("/case")) &&
                  QFile::remove(path + QStringLiteral("/CASE"));
        if (!mounted) why = QStringLiteral("the mounted card does not ignore case");
    }
    // Unmounted however it ended: where something of the test still holds the card, the mount is
    // detached at once and goes, its helper process with it, with the last file open on it.
    ~FatCard() {
        if (fused && QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), path}) != 0)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), path});
    }
};

}  // namespace

// A card's file system ignores case: "IMG_0001.JPG" beside "img_0001.xmp", "img_0003.jpg" beside
// "IMG_0003.XMP". Their marks are shown when the folder opens, a mark goes into the file the card
// holds under the name it holds it, and every store agrees after a new start.
TEST(SharedFolderMarks, OnACardThatIgnoresCaseASidecarOfAnyCaseIsThePhotos) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    FatCard card;
    REQUIRE_POSSIBLE(card.mounted, "a FAT card image mounted through FUSE (" << card.why.toStdString() << ")");
    const QString folder = card.path;
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* photo : {"IMG_0001.JPG", "IMG_0002.JPG", "img_0003.jpg"}) ASSERT_TRUE(jpeg(at(photo)));
    ASSERT_TRUE(Fixtures::writeText(at("img_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Purple")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0002.XMP"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Yellow")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.XMP"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    const QStringList names{"IMG_0002.XMP", "IMG_0003.XMP", "img_0001.xmp"};
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("4/보라"));
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0002.JPG"), QStringLiteral("2/노랑"));
        EXPECT_EQ(shownSharedFolderMarks(app, "img_0003.jpg"), QStringLiteral("3/초록"));
        press(app, "IMG_0001.JPG", Qt::Key_5);
        press(app, "img_0003.jpg", Qt::Key_9);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectionMember(folder, "ratings").value("IMG_0001").toInt() == 5; }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    EXPECT_EQ(sidecarsIn(folder), names);
    EXPECT_EQ(sidecarMarks(at("img_0001.xmp")), QStringLiteral("5/Purple"));
    EXPECT_EQ(sidecarMarks(at("IMG_0002.XMP")), QStringLiteral("2/Yellow"));
    EXPECT_EQ(sidecarMarks(at("IMG_0003.XMP")), QStringLiteral("3/Blue"));
    const QString ratings = QStringLiteral(R"({"IMG_0001":5,"IMG_0002":2,"img_0003":3})");
    const QString labels = QStringLiteral(R"({"IMG_0001":"보라","IMG_0002":"노랑","img_0003":"파랑"})");
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), ratings);
    EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), labels);
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("5/보라"));
    EXPECT_EQ(shownSharedFolderMarks(app, "img_0003.jpg"), QStringLiteral("3/파랑"));
    EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), ratings);
    EXPECT_EQ(settingsText(StoredMarks::labelsKey, folder), labels);
    EXPECT_EQ(sidecarsIn(folder), names);
    app.quit();
}

// Stars taken away from photos whose image files carry a rating of their own (no sidecar, another
// program's sidecar, a sidecar the mark made): the sidecar says 0 and the selection file keeps them
// as taken away, so neither the next openings nor another program bring the image's rating back.
TEST(SharedFolderMarks, StarsTakenAwayFromAPhotoThatCarriesItsOwnRatingStayAway) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const auto& [photo, rating] : QList<QPair<const char*, const char*>>{{"IMG_0001.JPG", "4"}, {"IMG_0002.JPG", "3"}, {"IMG_0003.JPG", "2"}})
        ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=") + QLatin1String(rating), at(photo)}));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0002.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        ASSERT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("4/없음"));
        ASSERT_EQ(shownSharedFolderMarks(app, "IMG_0003.JPG"), QStringLiteral("2/없음"));
        press(app, "IMG_0003.JPG", Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0003.xmp")) == QStringLiteral("5/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        for (const char* photo : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}) press(app, QString::fromLatin1(photo), Qt::Key_0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0003.xmp")) == QStringLiteral("0/-"); }, 20000))
            << sidecarMarks(at("IMG_0003.xmp")).toStdString();
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "0/없음"}, {"IMG_0002.JPG", "0/초록"}, {"IMG_0003.JPG", "0/없음"}});
        app.quit();
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("0/-"));
        EXPECT_EQ(sidecarMarks(at("IMG_0002.xmp")), QStringLiteral("0/Green"));
        EXPECT_EQ(sidecarMarks(at("IMG_0003.xmp")), QStringLiteral("0/-"));
        EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"IMG_0001":0,"IMG_0002":0,"IMG_0003":0})"));
    }
}

// Another program renames photos while the folder is open (a file manager, a rename script): the
// marks go with each photo into every store, its sidecar follows it, and a new file that later
// takes an old name starts with nothing of the photo that had it, neither marks nor picture. Also
// a RAW+JPEG pair renamed file by file, and a rename through a temporary name.
TEST(SharedFolderMarks, APhotoRenamedByAnotherProgramTakesItsMarksAlong) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0004.CR2")));
    ASSERT_TRUE(jpeg(at("IMG_0004.JPG")));
    const auto listed = [](App& app) {
        return std::count_if(app.store().photos().cbegin(), app.store().photos().cend(),
                             [](const PhotoItem& p) { return !p.isFolder && !p.isParentFolder; });
    };
    const auto rename = [&](const char* from, const char* to) {
        return ::rename(QFile::encodeName(at(from)).constData(), QFile::encodeName(at(to)).constData()) == 0;
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
        press(app, "IMG_0001.JPG", Qt::Key_4);
        press(app, "IMG_0001.JPG", Qt::Key_7);
        press(app, "IMG_0002.JPG", Qt::Key_2);
        press(app, "IMG_0004.JPG", Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0004.xmp")) == QStringLiteral("5/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ThumbnailCache::shared().contains(at("IMG_0001.JPG")); }, 20000));
        ASSERT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("4/Yellow"));

        ASSERT_TRUE(rename("IMG_0001.JPG", "Wedding_0001.JPG"));
        ASSERT_TRUE(rename("IMG_0002.JPG", "tmp.JPG"));
        ASSERT_TRUE(rename("tmp.JPG", "Wedding_0002.JPG"));
        ASSERT_TRUE(rename("IMG_0004.CR2", "Wedding_0004.CR2"));
        ASSERT_TRUE(rename("IMG_0004.JPG", "Wedding_0004.JPG"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "Wedding_0001.JPG") == QStringLiteral("4/노랑") &&
                                                  shownSharedFolderMarks(app, "Wedding_0002.JPG") == QStringLiteral("2/없음") &&
                                                  shownSharedFolderMarks(app, "Wedding_0004.JPG") == QStringLiteral("5/없음") &&
                                                  listed(app) == 4; }, 20000))
            << shownSharedFolderMarks(app, "Wedding_0001.JPG").toStdString() << shownSharedFolderMarks(app, "Wedding_0004.JPG").toStdString();
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("not listed"));
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(sidecarsIn(folder), QStringList({"Wedding_0001.xmp", "Wedding_0002.xmp", "Wedding_0004.xmp"}));
        EXPECT_EQ(sidecarMarks(at("Wedding_0001.xmp")), QStringLiteral("4/Yellow"));

        // The next card brings new photos of the old names.
        Fixtures::JpegSpec portrait;
        portrait.size = QSize(20, 40);
        ASSERT_TRUE(Fixtures::writeJpeg(at("IMG_0001.JPG"), portrait));
        ASSERT_TRUE(Fixtures::writeJpeg(at("IMG_0004.JPG"), portrait));
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(app) == 6; }, 20000));
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("0/없음"));
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0004.JPG"), QStringLiteral("0/없음"));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QImage thumb = ThumbnailCache::shared().get(at("IMG_0001.JPG"));
            return !thumb.isNull() && thumb.height() > thumb.width();
        }, 20000)) << "the old photo's picture is shown for the new file";
        app.quit();
    }
    const QString ratings = QStringLiteral(R"({"Wedding_0001":4,"Wedding_0002":2,"Wedding_0004":5})");
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), ratings);
    EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral(R"({"Wedding_0001":"노랑"})"));
    EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), ratings);
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 6));
    const SharedFolderMarksShown screen{
        {"Wedding_0001.JPG", "4/노랑"}, {"Wedding_0002.JPG", "2/없음"}, {"Wedding_0004.JPG", "5/없음"},
        {"IMG_0001.JPG", "0/없음"},    {"IMG_0003.JPG", "0/없음"},     {"IMG_0004.JPG", "0/없음"},
    };
    expectShownSharedFolderMarks(app, screen);
    app.quit();
}

// Another program renumbers photos (a name taken right after another photo left it) or swaps two
// through a temporary name, all at once while the folder is open: each photo keeps its own marks
// and sidecar, none is left under a name with another photo's marks.
TEST(SharedFolderMarks, PhotosRenamedIntoNamesJustLeftKeepTheirOwnMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 4);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0005.CR2")));
    ASSERT_TRUE(jpeg(at("IMG_0005.JPG")));
    const auto rename = [&](const char* from, const char* to) {
        return ::rename(QFile::encodeName(at(from)).constData(), QFile::encodeName(at(to)).constData()) == 0;
    };
    const SharedFolderMarksShown renamed{{"IMG_0009.JPG", "4/노랑"}, {"IMG_0001.JPG", "2/없음"}, {"IMG_0002.JPG", "1/빨강"},
                        {"IMG_0004.JPG", "3/없음"}, {"IMG_0008.JPG", "5/없음"}};
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 5));
        press(app, "IMG_0001.JPG", Qt::Key_4);
        press(app, "IMG_0001.JPG", Qt::Key_7);
        press(app, "IMG_0003.JPG", Qt::Key_2);
        press(app, "IMG_0002.JPG", Qt::Key_3);
        press(app, "IMG_0004.JPG", Qt::Key_1);
        press(app, "IMG_0004.JPG", Qt::Key_6);
        press(app, "IMG_0005.JPG", Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0005.xmp")) == QStringLiteral("5/-") &&
                                                  sidecarMarks(at("IMG_0004.xmp")) == QStringLiteral("1/Red"); }, 20000));
        ASSERT_TRUE(app.settle());

        // A renumbering: 0001 -> 0009, then 0003 -> 0001; a RAW+JPEG pair 0005 -> 0008.
        ASSERT_TRUE(rename("IMG_0001.JPG", "IMG_0009.JPG"));
        ASSERT_TRUE(rename("IMG_0003.JPG", "IMG_0001.JPG"));
        ASSERT_TRUE(rename("IMG_0005.JPG", "IMG_0008.JPG"));
        ASSERT_TRUE(rename("IMG_0005.CR2", "IMG_0008.CR2"));
        // A swap through a temporary name: 0002 <-> 0004.
        ASSERT_TRUE(rename("IMG_0002.JPG", "swap.tmp"));
        ASSERT_TRUE(rename("IMG_0004.JPG", "IMG_0002.JPG"));
        ASSERT_TRUE(rename("swap.tmp", "IMG_0004.JPG"));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const auto& [name, marks] : renamed)
                if (shownSharedFolderMarks(app, QString::fromLatin1(name)) != QString::fromUtf8(marks)) return false;
            return shownSharedFolderMarks(app, "IMG_0003.JPG") == QStringLiteral("not listed");
        }, 20000)) << shownSharedFolderMarks(app, "IMG_0009.JPG").toStdString() << " " << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString() << " "
                   << shownSharedFolderMarks(app, "IMG_0002.JPG").toStdString() << " " << shownSharedFolderMarks(app, "IMG_0004.JPG").toStdString();
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0001.xmp", "IMG_0002.xmp", "IMG_0004.xmp", "IMG_0008.xmp", "IMG_0009.xmp"}));
    EXPECT_EQ(sidecarMarks(at("IMG_0009.xmp")), QStringLiteral("4/Yellow"));
    EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("2/-"));
    EXPECT_EQ(sidecarMarks(at("IMG_0002.xmp")), QStringLiteral("1/Red"));
    EXPECT_EQ(sidecarMarks(at("IMG_0004.xmp")), QStringLiteral("3/-"));
    EXPECT_EQ(sidecarMarks(at("IMG_0008.xmp")), QStringLiteral("5/-"));
    const QString ratings = QStringLiteral(R"({"IMG_0001":2,"IMG_0002":1,"IMG_0004":3,"IMG_0008":5,"IMG_0009":4})");
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), ratings);
    EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), ratings);
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 5));
    expectShownSharedFolderMarks(app, renamed);
    app.quit();
}

// A colour label written inside the image (xmp:Label in the JPEG) is not taken for the photo's:
// only a sidecar or the stores give a label, while the image's own rating is shown.
TEST(SharedFolderMarks, ALabelThePhotoItselfCarriesIsNotShown) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Label=Green"), at("IMG_0001.JPG")}));
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Label=Blue"),
                          QStringLiteral("-XMP-xmp:Rating=2"), at("IMG_0002.JPG")}));
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Label=Yellow"), at("IMG_0003.JPG")}));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Label="Red")"))));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "0/없음"}, {"IMG_0002.JPG", "2/없음"}, {"IMG_0003.JPG", "0/빨강"}});
    app.quit();
    EXPECT_EQ(tag(at("IMG_0001.JPG"), "-XMP:Label"), QStringLiteral("Green"));  // the image is never written
}

// Another program takes stars away by writing "no stars" into the sidecar (darktable and digiKam
// write 0, Lightroom's rejection -1), while the folder is closed and while it is open: the stars
// go on screen and in every store, and no save writes the old rating back. The label stays.
TEST(SharedFolderMarks, StarsAnotherProgramTakesAwayInTheSidecarStayAway) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 4);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const QStringList photos{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"};
    const auto noStars = [&](const char* sidecar, const char* rating) {
        return exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=") + QLatin1String(rating), at(sidecar)});
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
        for (const QString& photo : photos) {
            press(app, photo, Qt::Key_4);
            press(app, photo, Qt::Key_6);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0004.xmp")) == QStringLiteral("4/Red"); }, 20000));
        ASSERT_TRUE(app.settle());
        ASSERT_TRUE(noStars("IMG_0002.xmp", "0"));
        ASSERT_TRUE(noStars("IMG_0003.xmp", "-1"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0002.JPG") == QStringLiteral("0/빨강") &&
                                                  shownSharedFolderMarks(app, "IMG_0003.JPG") == QStringLiteral("0/빨강"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0002.JPG").toStdString() << " " << shownSharedFolderMarks(app, "IMG_0003.JPG").toStdString();
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    // While closed, written after the application's last save.
    ASSERT_TRUE(noStars("IMG_0001.xmp", "0"));
    {
        QFile later(at("IMG_0001.xmp"));
        ASSERT_TRUE(later.open(QIODevice::ReadWrite));
        ASSERT_TRUE(later.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    // Each opening rates IMG_0004 anew: a save of the whole folder.
    for (const auto& [before, key, after] : QList<std::tuple<const char*, int, int>>{{"4/빨강", Qt::Key_5, 5}, {"5/빨강", Qt::Key_3, 3}}) {
        SCOPED_TRACE(after);
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
        for (const auto& [photo, marks] : QList<QPair<const char*, const char*>>{
                 {"IMG_0001.JPG", "0/빨강"}, {"IMG_0002.JPG", "0/빨강"}, {"IMG_0003.JPG", "0/빨강"}, {"IMG_0004.JPG", before}})
            EXPECT_EQ(shownSharedFolderMarks(app, QString::fromLatin1(photo)), QString::fromUtf8(marks)) << photo;
        press(app, "IMG_0004.JPG", key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0004.xmp")) == QStringLiteral("%1/Red").arg(after); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
        for (const auto& [sidecar, marks] : QList<QPair<const char*, const char*>>{
                 {"IMG_0001.xmp", "0/Red"}, {"IMG_0002.xmp", "0/Red"}, {"IMG_0003.xmp", "-1/Red"}})
            EXPECT_EQ(sidecarMarks(at(sidecar)), QString::fromLatin1(marks)) << sidecar;
        EXPECT_FALSE(selectionMember(folder, "ratings").value("IMG_0001").toInt() >= 1);
        EXPECT_FALSE(selectionMember(folder, "ratings").value("IMG_0002").toInt() >= 1);
        EXPECT_FALSE(selectionMember(folder, "ratings").value("IMG_0003").toInt() >= 1);
        EXPECT_EQ(selectionMember(folder, "ratings").value("IMG_0004").toInt(), after);
        EXPECT_EQ(settingsMemberSharedFolderMarks(StoredMarks::ratingsKey, folder).value(QStringLiteral("IMG_0001"), 0).toInt(), 0);
        EXPECT_EQ(compact(selectionMember(folder, "colorLabels")),
                  QStringLiteral(R"({"IMG_0001":"빨강","IMG_0002":"빨강","IMG_0003":"빨강","IMG_0004":"빨강"})"));
    }
}

// Another program clears a mark by deleting its tag from the sidecar while the folder is open
// (how a label is cleared elsewhere: there is no "no label" value). The sidecar held the mark when
// this process last read it, so the mark goes, in every store and after a restart. A label that
// names no colour ("To Do") shows as none and stays in the sidecar.
TEST(SharedFolderMarks, AMarkAnotherProgramDeletesFromTheSidecarWhileOpenStaysAway) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 6);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0002.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Blue")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Yellow")"))));
    // Two namings of one photo's sidecar: another program clears a mark in the one it writes.
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0006.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Red")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0006.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Red")"))));
    const auto edit = [&](const char* sidecar, const char* change) {
        return exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QString::fromLatin1(change), at(sidecar)});
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 6));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "3/초록"}, {"IMG_0002.JPG", "4/파랑"}, {"IMG_0003.JPG", "2/노랑"}});
        press(app, "IMG_0004.JPG", Qt::Key_5);
        press(app, "IMG_0004.JPG", Qt::Key_8);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0004.xmp")) == QStringLiteral("5/Green"); }, 20000));
        ASSERT_TRUE(app.settle());
        ASSERT_TRUE(edit("IMG_0001.xmp", "-XMP-xmp:Label="));
        ASSERT_TRUE(edit("IMG_0002.xmp", "-XMP-xmp:Rating="));
        ASSERT_TRUE(edit("IMG_0003.xmp", "-XMP-xmp:Label=To Do"));
        ASSERT_TRUE(edit("IMG_0004.xmp", "-XMP-xmp:Label="));
        ASSERT_TRUE(edit("IMG_0004.xmp", "-XMP-xmp:Rating="));
        ASSERT_TRUE(edit("IMG_0006.JPG.xmp", "-XMP-xmp:Label="));
        ASSERT_TRUE(edit("IMG_0006.xmp", "-XMP-xmp:Rating="));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("3/없음") &&
                                                  shownSharedFolderMarks(app, "IMG_0002.JPG") == QStringLiteral("0/파랑") &&
                                                  shownSharedFolderMarks(app, "IMG_0004.JPG") == QStringLiteral("0/없음") &&
                                                  shownSharedFolderMarks(app, "IMG_0006.JPG") == QStringLiteral("0/없음"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString() << " " << shownSharedFolderMarks(app, "IMG_0002.JPG").toStdString() << " "
            << shownSharedFolderMarks(app, "IMG_0004.JPG").toStdString() << " " << shownSharedFolderMarks(app, "IMG_0006.JPG").toStdString();
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0003.JPG"), QStringLiteral("2/없음"));
        // A mark elsewhere saves the whole folder; then one on a photo whose label went.
        press(app, "IMG_0005.JPG", Qt::Key_2);
        press(app, "IMG_0001.JPG", Qt::Key_1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("1/-"); }, 20000))
            << sidecarMarks(at("IMG_0001.xmp")).toStdString();
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("1/-"));
        EXPECT_EQ(sidecarMarks(at("IMG_0002.xmp")), QStringLiteral("-/Blue"));
        EXPECT_EQ(sidecarMarks(at("IMG_0003.xmp")), QStringLiteral("2/To Do"));
        EXPECT_EQ(sidecarMarks(at("IMG_0004.xmp")), QStringLiteral("-/-"));
        // Each of the photo's two files as the other program left it.
        EXPECT_EQ(sidecarMarks(at("IMG_0006.xmp")), QStringLiteral("-/Red"));
        EXPECT_EQ(sidecarMarks(at("IMG_0006.JPG.xmp")), QStringLiteral("2/-"));
        EXPECT_FALSE(selectionMember(folder, "ratings").value("IMG_0002").toInt() >= 1);
        EXPECT_FALSE(selectionMember(folder, "ratings").value("IMG_0004").toInt() >= 1);
        EXPECT_NE(selectionMember(folder, "colorLabels").value("IMG_0001").toString(), QStringLiteral("초록"));
        EXPECT_NE(selectionMember(folder, "colorLabels").value("IMG_0004").toString(), QStringLiteral("초록"));
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 6));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "1/없음"}, {"IMG_0002.JPG", "0/파랑"}, {"IMG_0003.JPG", "2/없음"},
                          {"IMG_0004.JPG", "0/없음"}, {"IMG_0005.JPG", round == 0 ? "2/없음" : "3/없음"},
                          {"IMG_0006.JPG", "0/없음"}});
        press(app, "IMG_0005.JPG", round == 0 ? Qt::Key_3 : Qt::Key_4);
        ASSERT_TRUE(app.settle());
        app.quit();
    }
}

// The same while Korvanel is closed: a mark a sidecar held when Korvanel last read or wrote it
// and another program took out since stays away at the next opening, on screen and in the
// application's stores (a sidecar of the photo it left alone keeps it), whatever the file's time says (a sidecar put back from a backup, an edit that keeps the file's time).
TEST(SharedFolderMarks, AMarkAnotherProgramDeletesWhileKorvanelIsClosedStaysAway) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 6);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0004.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Red")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0004.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Red")"))));
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 6));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "3/초록"}, {"IMG_0004.JPG", "2/빨강"}});
        press(app, "IMG_0002.JPG", Qt::Key_4);
        press(app, "IMG_0002.JPG", Qt::Key_9);
        press(app, "IMG_0003.JPG", Qt::Key_7);
        press(app, "IMG_0005.JPG", Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("4/Blue"); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    const QByteArray backup = packetSharedFolderMarks(QStringLiteral(R"(xmp:CreatorTool="Backup")"));
    const auto edit = [&](const char* sidecar, const char* change) {
        return exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QString::fromLatin1(change), at(sidecar)});
    };
    ASSERT_TRUE(edit("IMG_0001.xmp", "-XMP-xmp:Label="));
    ASSERT_TRUE(edit("IMG_0002.xmp", "-XMP-xmp:Rating="));
    ASSERT_TRUE(edit("IMG_0003.xmp", "-XMP-xmp:Label=To Do"));
    ASSERT_TRUE(edit("IMG_0004.JPG.xmp", "-XMP-xmp:Label="));
    // A backup of the sidecar from before the rating, with its old time.
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0005.xmp"), backup));
    {
        QFile restored(at("IMG_0005.xmp"));
        ASSERT_TRUE(restored.open(QIODevice::ReadWrite));
        ASSERT_TRUE(restored.setFileTime(QDateTime::currentDateTimeUtc().addDays(-30), QFileDevice::FileModificationTime));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 6));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "3/없음"}, {"IMG_0002.JPG", "0/파랑"}, {"IMG_0003.JPG", "0/없음"},
                          {"IMG_0004.JPG", "2/없음"}, {"IMG_0005.JPG", "0/없음"}});
        // A key elsewhere saves the folder.
        press(app, "IMG_0006.JPG", round == 0 ? Qt::Key_1 : Qt::Key_2);
        ASSERT_TRUE(app.settle());
        app.quit();
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("3/-"));
        EXPECT_EQ(sidecarMarks(at("IMG_0002.xmp")), QStringLiteral("-/Blue"));
        EXPECT_EQ(sidecarMarks(at("IMG_0003.xmp")), QStringLiteral("0/To Do"));
        // The photo's other sidecar stays as it is until the photographer marks the photo.
        EXPECT_EQ(sidecarMarks(at("IMG_0004.xmp")), QStringLiteral("2/Red"));
        EXPECT_EQ(sidecarMarks(at("IMG_0004.JPG.xmp")), QStringLiteral("2/-"));
        EXPECT_EQ(sidecarMarks(at("IMG_0005.xmp")), QStringLiteral("-/-"));
        // No label, or one kept as taken away.
        const auto noLabel = [](const QString& text) { return text.isEmpty() || text == QStringLiteral("없음"); };
        for (const char* base : {"IMG_0001", "IMG_0003", "IMG_0004"}) {
            EXPECT_TRUE(noLabel(selectionMember(folder, "colorLabels").value(QString::fromLatin1(base)).toString())) << base;
            EXPECT_TRUE(noLabel(settingsMemberSharedFolderMarks(StoredMarks::labelsKey, folder).value(QString::fromLatin1(base)).toString()))
                << base;
        }
        EXPECT_FALSE(selectionMember(folder, "ratings").value("IMG_0002").toInt() >= 1);
        EXPECT_FALSE(settingsMemberSharedFolderMarks(StoredMarks::ratingsKey, folder).value("IMG_0002").toInt() >= 1);
        EXPECT_FALSE(selectionMember(folder, "ratings").value("IMG_0005").toInt() >= 1);
    }
}

// Two sidecars of each photo that other programs change while Korvanel is closed, each in
// another mark: the screen shows what was changed, at every opening, and neither file is
// written without a key on the photo.
TEST(SharedFolderMarks, TwoSidecarsChangedWhileKorvanelIsClosedAreShownAndLeftAsTheyAre) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* name : {"IMG_0001.xmp", "IMG_0001.XMP"})
        ASSERT_TRUE(Fixtures::writeText(at(name), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Red")"))));
    for (const char* name : {"IMG_0002.xmp", "IMG_0002.JPG.xmp"})
        ASSERT_TRUE(Fixtures::writeText(at(name), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="5" xmp:Label="Green")"))));
    for (const char* name : {"IMG_0003.xmp", "IMG_0003.JPG.xmp"})
        ASSERT_TRUE(Fixtures::writeText(at(name), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Yellow")"))));
    const auto openAndQuit = [&](const SharedFolderMarksShown& expected) {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        expectShownSharedFolderMarks(app, expected);
        app.quit();
    };
    const auto edit = [&](const char* sidecar, const char* change) {
        return exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QString::fromLatin1(change), at(sidecar)});
    };
    const QStringList names{"IMG_0001.xmp", "IMG_0001.XMP", "IMG_0002.xmp", "IMG_0002.JPG.xmp", "IMG_0003.xmp", "IMG_0003.JPG.xmp"};
    const auto bytes = [&] {
        QList<QByteArray> out;
        for (const QString& name : names) out << Fixtures::readBytes(folder + QLatin1Char('/') + name);
        return out;
    };
    openAndQuit({{"IMG_0001.JPG", "3/빨강"}, {"IMG_0002.JPG", "5/초록"}, {"IMG_0003.JPG", "2/노랑"}});
    // The label changed in one file, the rating taken out of the other, written after it.
    ASSERT_TRUE(edit("IMG_0001.XMP", "-XMP-xmp:Label=Blue"));
    ASSERT_TRUE(edit("IMG_0001.xmp", "-XMP-xmp:Rating="));
    ASSERT_TRUE(edit("IMG_0002.JPG.xmp", "-XMP-xmp:Label=Red"));
    ASSERT_TRUE(edit("IMG_0002.xmp", "-XMP-xmp:Rating="));
    // A label that names no colour in one file: the colour goes.
    ASSERT_TRUE(edit("IMG_0003.JPG.xmp", "-XMP-xmp:Label=To Do"));
    QList<QByteArray> before = bytes();
    openAndQuit({{"IMG_0001.JPG", "0/파랑"}, {"IMG_0002.JPG", "0/빨강"}, {"IMG_0003.JPG", "2/없음"}});
    openAndQuit({{"IMG_0001.JPG", "0/파랑"}, {"IMG_0002.JPG", "0/빨강"}, {"IMG_0003.JPG", "2/없음"}});
    EXPECT_EQ(bytes(), before);
    ASSERT_TRUE(edit("IMG_0002.JPG.xmp", "-XMP-xmp:Label="));
    before = bytes();
    openAndQuit({{"IMG_0001.JPG", "0/파랑"}, {"IMG_0002.JPG", "0/없음"}});
    openAndQuit({{"IMG_0001.JPG", "0/파랑"}, {"IMG_0002.JPG", "0/없음"}});
    EXPECT_EQ(bytes(), before);
}

// A second sidecar another program puts beside the first (a backup copy with its old time, a copy
// that keeps its time, then an edit that keeps it too): while the folder is open and while it is
// closed, what it changed is shown, whatever its time, and the files stay as they are.
TEST(SharedFolderMarks, ASecondSidecarWithAnOldTimeIsAnotherProgramsChange) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const auto setBack = [&](const char* name) {
        QFile file(at(name));
        return file.open(QIODevice::ReadWrite) &&
               file.setFileTime(QDateTime::currentDateTimeUtc().addYears(-2), QFileDevice::FileModificationTime);
    };
    const auto keepTime = [&](const char* name, const char* change) {
        return exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-P"), QString::fromLatin1(change), at(name)});
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        for (const char* photo : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}) {
            press(app, QString::fromLatin1(photo), Qt::Key_3);
            press(app, QString::fromLatin1(photo), Qt::Key_7);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0003.xmp")) == QStringLiteral("3/Yellow"); }, 20000));
        ASSERT_TRUE(app.settle());
        ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Label="Red")"))));
        ASSERT_TRUE(setBack("IMG_0001.JPG.xmp"));
        ASSERT_TRUE(QFile::copy(at("IMG_0002.xmp"), at("IMG_0002.XMP")));
        ASSERT_TRUE(setBack("IMG_0002.XMP"));
        ASSERT_TRUE(keepTime("IMG_0002.XMP", "-XMP-xmp:Rating=5"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("3/빨강") &&
                                                  shownSharedFolderMarks(app, "IMG_0002.JPG") == QStringLiteral("5/노랑"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString() << " " << shownSharedFolderMarks(app, "IMG_0002.JPG").toStdString();
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    // Closed: two new sidecars of one photo, each changing another mark.
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="5" xmp:Label="Yellow")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.XMP"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Blue")"))));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "3/빨강"}, {"IMG_0002.JPG", "5/노랑"}, {"IMG_0003.JPG", "5/파랑"}});
        app.quit();
        // Each file as Korvanel or the other program left it: none is written without a key.
        const QList<QPair<const char*, const char*>> files{
            {"IMG_0001.xmp", "3/Yellow"}, {"IMG_0001.JPG.xmp", "-/Red"},  {"IMG_0002.xmp", "3/Yellow"},
            {"IMG_0002.XMP", "5/Yellow"}, {"IMG_0003.xmp", "3/Yellow"},   {"IMG_0003.JPG.xmp", "5/Yellow"},
            {"IMG_0003.XMP", "3/Blue"},
        };
        for (const auto& [name, marks] : files) EXPECT_EQ(sidecarMarks(at(name)), QString::fromLatin1(marks)) << name;
    }
}

// A folder whose selection file an older version wrote (it does not say what the sidecars held),
// opened and closed again without a key: nothing in the folder is written, yet the opening notes
// what the sidecars hold, so a label another program then deletes stays away.
TEST(SharedFolderMarks, AnOpeningWithoutAKeyNotesWhatTheSidecarsHold) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const QString sidecar = folder + QStringLiteral("/IMG_0001.xmp");
    ASSERT_TRUE(Fixtures::writeText(sidecar, packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    SelectionBackupFile::Marks marks;
    marks.ratings.insert(QStringLiteral("IMG_0001"), 3);
    marks.colorLabels.insert(QStringLiteral("IMG_0001"), QStringLiteral("초록"));
    ASSERT_TRUE(SelectionBackupFile::write(folder, marks));
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("none");
    };
    const QByteArray selection = bytes(SelectionBackupFile::filePath(folder)), held = bytes(sidecar);
    const auto openAndQuit = [&](const char* expected) {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", expected}});
        app.quit();
        EXPECT_EQ(bytes(SelectionBackupFile::filePath(folder)), selection);
        EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0001.xmp"}));
    };
    openAndQuit("3/초록");
    EXPECT_EQ(bytes(sidecar), held);
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Label="), sidecar}));
    openAndQuit("3/없음");
    openAndQuit("3/없음");
    EXPECT_EQ(sidecarMarks(sidecar), QStringLiteral("3/-"));
}

// Opening a folder only reads its marks: no sidecar, selection file or settings member appears
// or changes, whether the marks come from a selection file or another program's sidecar; beside
// namesakes only the note of which one keeps the base name is saved (no mark, no sidecar). The
// first key then writes the photo it marked and no other photo's sidecar.
TEST(SharedFolderMarks, OpeningWritesNothingAndTheFirstKeyWritesOnlyItsPhoto) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    const struct {
        const char* name;
        const char* selection;  // ratings/labels of the selection file, or none
        const char* sidecar;    // IMG_0001.xmp's attributes, or none
        bool namesake;          // IMG_0001.jpeg beside IMG_0001.JPG
        const char* shown;      // IMG_0001.JPG after the opening
        const char* sidecarsAfterKey;
    } cases[] = {
        {"selection file only", R"({"ratings":{"IMG_0001":3,"IMG_0002":5},"colorLabels":{"IMG_0001":"빨강"}})", nullptr, false,
         "3/빨강", "IMG_0003.xmp"},
        {"another program's sidecar", nullptr, R"(xmp:Rating="4")", false, "4/없음", "IMG_0001.xmp IMG_0003.xmp"},
        {"namesakes never marked", nullptr, nullptr, true, "0/없음", "IMG_0003.xmp"},
    };
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("none");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = MarksTest::makeShoot(dir.path(), 3);
        const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
        if (c.selection) {
            QJsonObject document = QJsonDocument::fromJson(QByteArray(c.selection)).object();
            document.insert(QStringLiteral("version"), 1);
            document.insert(QStringLiteral("savedAt"), QStringLiteral("2024-05-01T10:00:00Z"));
            document.insert(QStringLiteral("folder"), folder);
            document.insert(QStringLiteral("spPicks"), QJsonObject());
            ASSERT_TRUE(Fixtures::writeText(SelectionBackupFile::filePath(folder), QJsonDocument(document).toJson(QJsonDocument::Compact)));
        }
        if (c.sidecar) {
            ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QString::fromUtf8(c.sidecar))));
        }
        if (c.namesake) {
            ASSERT_TRUE(QFile::copy(at("IMG_0001.JPG"), at("IMG_0001.jpeg")));
        }
        const QByteArray selection = bytes(SelectionBackupFile::filePath(folder)), sidecar = bytes(at("IMG_0001.xmp"));
        const QStringList sidecars = sidecarsIn(folder);
        const auto storedFor = [&](const char* key) {
            UserDefaults::standard().synchronize();
            return UserDefaults(UserDefaults::standard().filePath())
                .dictionary(QString::fromLatin1(key))
                .value_or(QVariantMap())
                .contains(folder);
        };
        {
            App app;
            ASSERT_TRUE(openPastTheSaveDelay(app, folder, c.namesake ? 4 : 3));
            expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", c.shown}});
            app.quit();
        }
        EXPECT_EQ(sidecarsIn(folder), sidecars);
        EXPECT_EQ(bytes(at("IMG_0001.xmp")), sidecar);
        if (c.namesake) {
            const QJsonObject notes = selectionMember(folder, "ratings");
            EXPECT_EQ(notes.size(), 1);
            for (const QJsonValue& v : notes) EXPECT_EQ(v.toInt(-1), 0);
        } else {
            EXPECT_EQ(bytes(SelectionBackupFile::filePath(folder)), selection);
            // (The settings may note what another program's sidecars hold, for the next opening.)
            for (const char* key : {StoredMarks::ratingsKey, StoredMarks::labelsKey, StoredMarks::savedAtKey})
                EXPECT_FALSE(storedFor(key)) << key;
        }

        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, c.namesake ? 4 : 3));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", c.shown}});
        press(app, "IMG_0003.JPG", Qt::Key_1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0003.xmp")) == QStringLiteral("1/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
        EXPECT_EQ(sidecarsIn(folder).join(QLatin1Char(' ')), QString::fromLatin1(c.sidecarsAfterKey));
        EXPECT_EQ(bytes(at("IMG_0001.xmp")), sidecar);
        EXPECT_EQ(selectionMember(folder, "ratings").value(QStringLiteral("IMG_0003")).toInt(), 1);
    }
}

// Stars taken away are written as "0", which tells every other program the rating was cleared;
// the sidecar stays, also when its photo has no mark left, and a new one says "0" beside a label.
TEST(SharedFolderMarks, AClearedRatingIsWrittenAsZeroAndTheSidecarStays) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    const struct {
        const char* photo;
        int key;
        const char* sidecar;
        const char* shown;
    } steps[] = {
        {"IMG_0003.JPG", Qt::Key_4, "4/-", "4/없음"},       {"IMG_0003.JPG", Qt::Key_9, "4/Blue", "4/파랑"},
        {"IMG_0003.JPG", Qt::Key_0, "0/Blue", "0/파랑"},    {"IMG_0003.JPG", Qt::Key_9, "0/-", "0/없음"},
        {"IMG_0002.JPG", Qt::Key_7, "0/Yellow", "0/노랑"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.photo) + " key " + std::to_string(step.key - Qt::Key_0));
        press(app, QString::fromLatin1(step.photo), step.key);
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(shownSharedFolderMarks(app, QString::fromLatin1(step.photo)), QString::fromUtf8(step.shown));
        QString base = QString::fromLatin1(step.photo);
        base.chop(4);
        EXPECT_EQ(sidecarMarks(folder + QLatin1Char('/') + base + QStringLiteral(".xmp")), QString::fromLatin1(step.sidecar));
    }
    app.quit();
    EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0002.xmp", "IMG_0003.xmp"}));
    EXPECT_EQ(sidecarMarks(at("IMG_0003.xmp")), QStringLiteral("0/-"));
}

// What the sidecars held is known from the settings too: with the folder's selection file deleted
// while Korvanel is closed (a copy that leaves hidden files out), or put back from a copy older
// than the marks, a label or rating another program deletes then still stays away.
TEST(SharedFolderMarks, ADeletionWhileClosedStaysAwayWithoutTheSelectionFilesNote) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    for (const bool putBackOlder : {false, true}) {
        SCOPED_TRACE(putBackOlder ? "selection file from before the marks" : "selection file deleted");
        QTemporaryDir dir;
        const QString folder = MarksTest::makeShoot(dir.path(), 3);
        const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
        const auto session = [&](int key, const char* expected1, const char* expected2) {
            App app;
            ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
            expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", expected1}, {"IMG_0002.JPG", expected2}});
            press(app, "IMG_0003.JPG", key);
            ASSERT_TRUE(app.settle());
            app.quit();
        };
        session(Qt::Key_1, "0/없음", "0/없음");
        QFile selection(SelectionBackupFile::filePath(folder));
        ASSERT_TRUE(selection.open(QIODevice::ReadOnly));
        const QByteArray older = selection.readAll();
        selection.close();
        ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
        ASSERT_TRUE(Fixtures::writeText(at("IMG_0002.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Blue")"))));
        session(Qt::Key_2, "3/초록", "4/파랑");
        ASSERT_TRUE(QFile::remove(SelectionBackupFile::filePath(folder)));
        if (putBackOlder) {
            ASSERT_TRUE(Fixtures::writeText(SelectionBackupFile::filePath(folder), older));
        }
        ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Label="), at("IMG_0001.xmp")}));
        ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating="), at("IMG_0002.xmp")}));
        session(Qt::Key_3, "3/없음", "0/파랑");
        session(Qt::Key_4, "3/없음", "0/파랑");
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("3/-"));
        EXPECT_EQ(sidecarMarks(at("IMG_0002.xmp")), QStringLiteral("-/Blue"));
    }
}

// Another program deletes a sidecar while the folder is open and, once Korvanel has seen it gone,
// puts a file at its name that holds only the rating (a writer that deletes before it writes, or
// the sidecar made again): the label the deleted file held and the new one lacks was taken out.
TEST(SharedFolderMarks, ASidecarMadeAgainWhereOneWasDeletedCountsAsAnEditOfIt) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const QString sidecar = folder + QStringLiteral("/IMG_0001.xmp");
    ASSERT_TRUE(Fixtures::writeText(sidecar, packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3" xmp:Label="Green")"))));
    const auto logSays = [](const QString& line) {
        AppLogger::flush();
        QFile log(AppLogger::currentLogFile());
        return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(line);
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        ASSERT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("3/초록"));
        const QString seenGone = QStringLiteral("Sidecar deleted by another program, left so: ") + entry(app, "IMG_0001.JPG")->jpgURL;
        ASSERT_FALSE(logSays(seenGone));
        ASSERT_TRUE(QFile::remove(sidecar));
        ASSERT_TRUE(QTest::qWaitFor([&] { return logSays(seenGone); }, 20000));
        ASSERT_TRUE(Fixtures::writeText(sidecar, packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3")"))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("3/없음"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString();
        press(app, "IMG_0002.JPG", Qt::Key_4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(folder + QStringLiteral("/IMG_0002.xmp")) == QStringLiteral("4/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    EXPECT_EQ(sidecarMarks(sidecar), QStringLiteral("3/-"));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "3/없음"}, {"IMG_0002.JPG", "4/없음"}});
    app.quit();
}

// A folder carried between two computers whose clocks disagree, its sidecar read-only (the marks
// live in the selection file and the settings): the mark made on the computer whose clock is behind
// is the one the other computer shows next, not the older one of its own settings.
TEST(SharedFolderMarks, AMarkMadeOnAComputerWhoseClockIsBehindIsNotReverted) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const QString sidecar = folder + QStringLiteral("/IMG_0001.xmp");
    ASSERT_TRUE(Fixtures::writeText(sidecar, packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2")"))));
    ASSERT_TRUE(QFile::setPermissions(sidecar, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // The first computer, its clock three days ahead, left 4 stars in the selection file and in
    // its own settings (which keep milliseconds).
    QDateTime ahead = QDateTime::currentDateTimeUtc().addDays(3);
    ahead.setTime(QTime(ahead.time().hour(), ahead.time().minute(), ahead.time().second()));
    SelectionBackupFile::Marks first;
    first.ratings.insert(QStringLiteral("IMG_0001"), 4);
    ASSERT_TRUE(SelectionBackupFile::write(folder, first, ahead));
    // This computer knows nothing of the folder: 5 stars here.
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        ASSERT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("4/없음"));
        press(app, "IMG_0001.JPG", Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectionMember(folder, "ratings").value("IMG_0001").toInt() == 5; }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    // Back on the first computer, with its settings as it left them.
    UserDefaults& settings = UserDefaults::standard();
    settings.setDictionaryMembers(QString::fromLatin1(StoredMarks::ratingsKey), {{folder, QVariantMap{{QStringLiteral("IMG_0001"), 4}}}});
    settings.setDictionaryMembers(QString::fromLatin1(StoredMarks::savedAtKey), {{folder, StoredMarks::timeText(ahead.addMSecs(911))}});
    settings.synchronize();
    for (int round = 0; round < 2; ++round) {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("5/없음")) << round;
        app.quit();
    }
    EXPECT_EQ(selectionMember(folder, "ratings").value("IMG_0001").toInt(), 5);
    EXPECT_EQ(sidecarMarks(sidecar).left(1), QStringLiteral("2"));
}

// The RAW half of a pair is deleted by another program while the folder is open, with the pair's
// sidecar or leaving one named after the RAW (darktable's naming) behind. A key on the JPEG then
// writes every mark the photo shows into its sidecar, the label too.
TEST(SharedFolderMarks, AKeyAfterThePairsRawIsDeletedWritesAllItsMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 1);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* raw : {"IMG_0002.CR2", "IMG_0003.CR2"})
        ASSERT_TRUE(Fixtures::writeRaw(at(raw)));
    for (const char* jpg : {"IMG_0002.JPG", "IMG_0003.JPG"})
        ASSERT_TRUE(jpeg(at(jpg)));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0003.CR2.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3")"))));
    const auto paired = [](App& app, const char* name) {
        for (const PhotoItem& p : app.store().photos())
            if (QFileInfo(p.jpgURL).fileName() == QLatin1String(name)) return p.rawURL.has_value() && *p.rawURL != p.jpgURL;
        return false;
    };
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    press(app, "IMG_0002.JPG", Qt::Key_2);
    press(app, "IMG_0002.JPG", Qt::Key_9);
    press(app, "IMG_0003.JPG", Qt::Key_8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("2/Blue") &&
                                             sidecarMarks(at("IMG_0003.CR2.xmp")) == QStringLiteral("3/Green"); }, 20000));
    ASSERT_TRUE(app.settle());
    ASSERT_TRUE(QFile::remove(at("IMG_0002.CR2")));
    ASSERT_TRUE(QFile::remove(at("IMG_0002.xmp")));
    ASSERT_TRUE(QFile::remove(at("IMG_0003.CR2")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paired(app, "IMG_0002.JPG") && !paired(app, "IMG_0003.JPG"); }, 20000));
    ASSERT_TRUE(app.settle());
    expectShownSharedFolderMarks(app, {{"IMG_0002.JPG", "2/파랑"}, {"IMG_0003.JPG", "3/초록"}});
    press(app, "IMG_0002.JPG", Qt::Key_5);
    press(app, "IMG_0003.JPG", Qt::Key_4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("5/Blue") &&
                                              sidecarMarks(at("IMG_0003.xmp")) == QStringLiteral("4/Green"); }, 20000))
        << sidecarMarks(at("IMG_0002.xmp")).toStdString() << " " << sidecarMarks(at("IMG_0003.xmp")).toStdString();
    ASSERT_TRUE(app.settle());
    app.quit();
    EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral(R"({"IMG_0002":"파랑","IMG_0003":"초록"})"));
}

// A RAW copied in beside its JPEG while the folder is open (the second card slot, a later import)
// joins the JPEG's entry as at an opening: one photo, its marks kept, its sidecar the pair's.
TEST(SharedFolderMarks, ARawCopiedInBesideItsJpegJoinsIt) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const auto rawOf = [](App& app, const char* name) {
        for (const PhotoItem& p : app.store().photos())
            if (QFileInfo(p.jpgURL).fileName() == QLatin1String(name)) return p.rawURL.value_or(QString());
        return QString();
    };
    const auto listed = [](App& app) {
        return std::count_if(app.store().photos().cbegin(), app.store().photos().cend(),
                             [](const PhotoItem& p) { return !p.isFolder && !p.isParentFolder; });
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        press(app, "IMG_0001.JPG", Qt::Key_4);
        press(app, "IMG_0001.JPG", Qt::Key_7);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("4/Yellow"); }, 20000));
        ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0001.CR2")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return rawOf(app, "IMG_0001.JPG") == at("IMG_0001.CR2"); }, 20000));
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(listed(app), 2);
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("4/노랑"));
        press(app, "IMG_0001.JPG", Qt::Key_5);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("5/Yellow"); }, 20000))
            << sidecarMarks(at("IMG_0001.xmp")).toStdString();
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0001.xmp"}));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("5/노랑"));
    EXPECT_EQ(rawOf(app, "IMG_0001.JPG"), at("IMG_0001.CR2"));
    app.quit();
}

// A mark made just before another program renames the photo reaches the sidecar of its new
// name, not only the folder's other stores; nothing is left under the old name.
TEST(SharedFolderMarks, AMarkRightBeforeAnotherProgramRenamesThePhotoReachesItsSidecar) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    press(app, "IMG_0001.JPG", Qt::Key_4);
    press(app, "IMG_0001.JPG", Qt::Key_9);  // blue
    ASSERT_EQ(::rename(QFile::encodeName(at("IMG_0001.JPG")).constData(), QFile::encodeName(at("Wedding_0001.JPG")).constData()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("Wedding_0001.xmp")) == QStringLiteral("4/Blue"); }, 20000))
        << sidecarMarks(at("Wedding_0001.xmp")).toStdString();
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(shownSharedFolderMarks(app, "Wedding_0001.JPG"), QStringLiteral("4/파랑"));
    EXPECT_EQ(sidecarsIn(folder), QStringList({"Wedding_0001.xmp"}));
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"Wedding_0001":4})"));
    app.quit();
}

// A file manager renames a RAW+JPEG pair one file at a time, the second before the list has
// parted the first: the photo keeps its marks and sidecar under the new name, and nothing stays
// under the old one for a later file of that name.
TEST(SharedFolderMarks, APairRenamedOneFileAtATimeKeepsItsMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 1);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const auto rename = [&](const char* from, const char* to) {
        return ::rename(QFile::encodeName(at(from)).constData(), QFile::encodeName(at(to)).constData()) == 0;
    };
    const auto listed = [](App& app) {
        return std::count_if(app.store().photos().cbegin(), app.store().photos().cend(),
                             [](const PhotoItem& p) { return !p.isFolder && !p.isParentFolder; });
    };
    ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0004.CR2")));
    ASSERT_TRUE(jpeg(at("IMG_0004.JPG")));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    press(app, "IMG_0004.JPG", Qt::Key_5);
    press(app, "IMG_0004.JPG", Qt::Key_7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0004.xmp")) == QStringLiteral("5/Yellow"); }, 20000));
    ASSERT_TRUE(app.settle());
    ASSERT_TRUE(rename("IMG_0004.JPG", "Wedding_0004.JPG"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(app) == 3; }, 20000));  // the JPEG listed under its new name
    ASSERT_TRUE(rename("IMG_0004.CR2", "Wedding_0004.CR2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(app) == 2; }, 20000));  // paired again
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(shownSharedFolderMarks(app, "Wedding_0004.JPG"), QStringLiteral("5/노랑"));
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"Wedding_0004":5})"));
    EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), QStringLiteral(R"({"Wedding_0004":5})"));
    EXPECT_EQ(sidecarsIn(folder), QStringList({"Wedding_0004.xmp"}));
    EXPECT_EQ(sidecarMarks(at("Wedding_0004.xmp")), QStringLiteral("5/Yellow"));
    app.quit();
}

// Another program writes a rating and a label into the photos themselves while the folder is
// open: the rating shows at once, as the next opening would show it; a label inside the image is
// not taken. A photo the stores already give marks keeps them, also a mark made just before.
TEST(SharedFolderMarks, MarksAnotherProgramWritesIntoThePhotoWhileOpenShowAtOnce) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 4);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const auto writeInto = [&](const char* photo, const char* rating, const char* label) {
        return exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=") + QLatin1String(rating),
                         QStringLiteral("-XMP-xmp:Label=") + QLatin1String(label), at(photo)});
    };
    const SharedFolderMarksShown expected{{"IMG_0001.JPG", "4/없음"}, {"IMG_0002.JPG", "3/없음"}, {"IMG_0003.JPG", "2/없음"}, {"IMG_0004.JPG", "0/없음"}};
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
        press(app, "IMG_0002.JPG", Qt::Key_3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("3/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        ASSERT_TRUE(writeInto("IMG_0001.JPG", "4", "Blue"));
        ASSERT_TRUE(writeInto("IMG_0002.JPG", "5", "Green"));
        press(app, "IMG_0003.JPG", Qt::Key_2);
        ASSERT_TRUE(writeInto("IMG_0003.JPG", "5", "Purple"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("4/없음"); }, 20000))
            << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString();
        ASSERT_TRUE(app.settle());
        expectShownSharedFolderMarks(app, expected);
        app.quit();
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
    expectShownSharedFolderMarks(app, expected);
    app.quit();
    EXPECT_EQ(selectionMember(folder, "ratings").value("IMG_0003").toInt(), 2);
}

// A photo whose sidecar is named after the whole file ("IMG_0002.JPG.xmp") gets another extension
// or case from another program: the sidecar follows the new file name, and the next mark goes into
// that one sidecar.
TEST(SharedFolderMarks, ASidecarNamedAfterTheFileFollowsANewExtension) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="1" xmp:Label="Yellow")"))));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0002.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Green")"))));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "1/노랑"}, {"IMG_0002.JPG", "2/초록"}});
    for (const auto& [from, to] : {std::pair{"IMG_0001.JPG", "img_0001.jpg"}, std::pair{"IMG_0002.JPG", "Wed_0002.jpeg"}})
        ASSERT_EQ(::rename(QFile::encodeName(at(from)).constData(), QFile::encodeName(at(to)).constData()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "img_0001.jpg") == QStringLiteral("1/노랑") &&
                                             shownSharedFolderMarks(app, "Wed_0002.jpeg") == QStringLiteral("2/초록"); }, 20000));
    ASSERT_TRUE(app.settle());
    press(app, "img_0001.jpg", Qt::Key_5);
    press(app, "Wed_0002.jpeg", Qt::Key_3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("img_0001.jpg.xmp")) == QStringLiteral("5/Yellow") &&
                                             sidecarMarks(at("Wed_0002.jpeg.xmp")) == QStringLiteral("3/Green"); }, 20000))
        << sidecarMarks(at("img_0001.jpg.xmp")).toStdString() << " " << sidecarMarks(at("Wed_0002.jpeg.xmp")).toStdString();
    ASSERT_TRUE(app.settle());
    app.quit();
    EXPECT_EQ(sidecarsIn(folder), QStringList({"Wed_0002.jpeg.xmp", "img_0001.jpg.xmp"}));
}

// Another program renames the photo on screen, and the user presses keys before the list has
// followed: after the watcher saw the file leave, and again between following the rename and
// reading the folder anew. Every key marks that photo under its new name and the focus stays on it.
TEST(SharedFolderMarks, KeysRightAfterAnotherProgramRenamesThePhotoOnScreenMarkIt) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 4);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 4));
    const auto focused = [&] {
        const auto p = app.store().selectedPhoto();
        return p ? QFileInfo(p->jpgURL).fileName() : QString();
    };
    app.keys->setFocus();
    QTest::keyClick(app.keys, Qt::Key_Home);
    for (int i = 0; i < 4 && focused() != QStringLiteral("IMG_0002.JPG"); ++i) QTest::keyClick(app.keys, Qt::Key_Right);
    ASSERT_EQ(focused(), QStringLiteral("IMG_0002.JPG"));

    ASSERT_EQ(::rename(QFile::encodeName(at("IMG_0002.JPG")).constData(), QFile::encodeName(at("Wedding_0002.JPG")).constData()), 0);
    FolderWatcherService& watcher = app.parts->folders().folderWatcher();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.sawLeave(at("IMG_0002.JPG")); }, 20000));
    ASSERT_EQ(focused(), QStringLiteral("IMG_0002.JPG")) << "the rename is not followed yet";
    QTest::keyClick(app.keys, Qt::Key_4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(app, "Wedding_0002.JPG") != nullptr; }, 20000));
    QTest::keyClick(app.keys, Qt::Key_7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("Wedding_0002.xmp")) == QStringLiteral("4/Yellow"); }, 20000))
        << sidecarMarks(at("Wedding_0002.xmp")).toStdString();
    ASSERT_TRUE(app.settle());
    QTest::keyClick(app.keys, Qt::Key_0);
    QTest::keyClick(app.keys, Qt::Key_5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("Wedding_0002.xmp")) == QStringLiteral("5/Yellow"); }, 20000));
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(focused(), QStringLiteral("Wedding_0002.JPG"));
    expectShownSharedFolderMarks(app, {{"Wedding_0002.JPG", "5/노랑"}, {"IMG_0001.JPG", "0/없음"}, {"IMG_0003.JPG", "0/없음"}, {"IMG_0004.JPG", "0/없음"}});
    EXPECT_EQ(sidecarsIn(folder), QStringList({"Wedding_0002.xmp"}));
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"Wedding_0002":5})"));
    app.quit();
}

// Another program deletes one photo and renames another; a key on the deleted one reads the folder
// again before the watcher has followed the rename: the renamed photo keeps its marks.
TEST(SharedFolderMarks, AReloadRightAfterARenameKeepsTheRenamedPhotosMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    press(app, "IMG_0002.JPG", Qt::Key_3);
    press(app, "IMG_0002.JPG", Qt::Key_6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("3/Red"); }, 20000));
    ASSERT_TRUE(app.settle());

    ASSERT_TRUE(QFile::remove(at("IMG_0003.JPG")));
    ASSERT_EQ(::rename(QFile::encodeName(at("IMG_0002.JPG")).constData(), QFile::encodeName(at("Wedding_0002.JPG")).constData()), 0);
    FolderWatcherService& watcher = app.parts->folders().folderWatcher();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.sawLeave(at("IMG_0003.JPG")) && watcher.sawLeave(at("IMG_0002.JPG")); }, 20000));
    press(app, "IMG_0003.JPG", Qt::Key_5);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shownSharedFolderMarks(app, "Wedding_0002.JPG") == QStringLiteral("3/빨강") && shownSharedFolderMarks(app, "IMG_0003.JPG") == QStringLiteral("not listed");
    }, 20000)) << shownSharedFolderMarks(app, "Wedding_0002.JPG").toStdString();
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(sidecarsIn(folder), QStringList({"Wedding_0002.xmp"}));
    EXPECT_EQ(sidecarMarks(at("Wedding_0002.xmp")), QStringLiteral("3/Red"));
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"Wedding_0002":3})"));
    app.quit();
}

// Another program deletes a photo and renames another into its name: the moved photo shows its own
// marks and its own picture, not what was cached for the name.
TEST(SharedFolderMarks, APhotoRenamedIntoADeletedPhotosNameShowsItsOwnPicture) {
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    Fixtures::JpegSpec portrait;
    portrait.size = QSize(20, 40);
    ASSERT_TRUE(Fixtures::writeJpeg(at("IMG_0003.JPG"), portrait));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    press(app, "IMG_0001.JPG", Qt::Key_2);
    press(app, "IMG_0003.JPG", Qt::Key_5);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return ThumbnailCache::shared().contains(at("IMG_0001.JPG")) && ThumbnailCache::shared().contains(at("IMG_0003.JPG"));
    }, 20000));
    ASSERT_TRUE(app.settle());

    ASSERT_TRUE(QFile::remove(at("IMG_0001.JPG")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("not listed"); }, 20000));
    ASSERT_EQ(::rename(QFile::encodeName(at("IMG_0003.JPG")).constData(), QFile::encodeName(at("IMG_0001.JPG")).constData()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shownSharedFolderMarks(app, "IMG_0001.JPG") == QStringLiteral("5/없음") && shownSharedFolderMarks(app, "IMG_0003.JPG") == QStringLiteral("not listed");
    }, 20000)) << shownSharedFolderMarks(app, "IMG_0001.JPG").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QImage thumb = ThumbnailCache::shared().get(at("IMG_0001.JPG"));
        return !thumb.isNull() && thumb.height() > thumb.width();
    }, 20000)) << "the deleted photo's picture is shown for the moved one";
    ASSERT_TRUE(app.settle());
    app.quit();
}

// Another program deletes a photo (or moves it out of the folder, as a file manager's trash does)
// and renames another into its name, sidecar and all or leaving the sidecar: the name shows the
// moved photo with its own marks, once, and every store says so.
TEST(SharedFolderMarks, APhotoRenamedIntoTheNameOfADeletedOneBringsItsOwnMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    struct Case {
        const char* name;
        bool trash;         // moved out of the folder rather than deleted
        bool moveSidecar;   // the other program moves the sidecar too
    };
    for (const Case& c : {Case{"deleted, sidecar moved along", false, true}, Case{"deleted, sidecar left", false, false},
                          Case{"moved to the trash", true, true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = MarksTest::makeShoot(dir.path() + QStringLiteral("/shoot"), 3);
        const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        press(app, "IMG_0001.JPG", Qt::Key_2);
        press(app, "IMG_0001.JPG", Qt::Key_7);
        press(app, "IMG_0002.JPG", Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("2/Yellow") &&
                                                  sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("5/-"); }, 20000));
        ASSERT_TRUE(app.settle());

        const auto move = [](const QString& from, const QString& to) {
            return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
        ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/trash")));
        if (c.trash) ASSERT_TRUE(move(at("IMG_0001.JPG"), dir.path() + QStringLiteral("/trash/IMG_0001.JPG")));
        else ASSERT_TRUE(QFile::remove(at("IMG_0001.JPG")));
        ASSERT_TRUE(QFile::remove(at("IMG_0001.xmp")));
        ASSERT_TRUE(move(at("IMG_0002.JPG"), at("IMG_0001.JPG")));
        if (c.moveSidecar) {
            ASSERT_TRUE(move(at("IMG_0002.xmp"), at("IMG_0001.xmp")));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return shownSharedFolderMarks(app, "IMG_0002.JPG") == QStringLiteral("not listed") && app.store().photoCount() == 2;
        }, 20000));
        ASSERT_TRUE(app.settle());
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "5/없음"}, {"IMG_0003.JPG", "0/없음"}});
        EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0001.xmp"}));
        EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("5/-"));
        EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"IMG_0001":5})"));
        EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral("{}"));
        app.quit();
        App again;
        ASSERT_TRUE(openPastTheSaveDelay(again, folder, 2));
        expectShownSharedFolderMarks(again, {{"IMG_0001.JPG", "5/없음"}, {"IMG_0003.JPG", "0/없음"}});
        again.quit();
    }
}

// Another program deletes photos, and their sidecars, that have clips of their base names (one
// marked, one not): each clip keeps its own marks and never takes the photo's, the focus goes to a
// photo, and new photos of those names come in unmarked, taking neither the clip's marks nor the
// deleted photo's.
TEST(SharedFolderMarks, AClipWhosePhotoIsDeletedKeepsItsOwnMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* photo : {"IMG_0001.JPG", "IMG_0010.JPG", "IMG_0020.JPG"}) ASSERT_TRUE(jpeg(at(photo)));
    for (const char* clip : {"IMG_0010.MOV", "IMG_0020.MOV"}) ASSERT_TRUE(Fixtures::writeVideo(at(clip)));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 5));
    press(app, "IMG_0010.JPG", Qt::Key_4);
    press(app, "IMG_0010.JPG", Qt::Key_6);
    press(app, "IMG_0020.MOV", Qt::Key_1);
    press(app, "IMG_0020.JPG", Qt::Key_3);
    press(app, "IMG_0020.JPG", Qt::Key_9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0010.xmp")) == QStringLiteral("4/Red") &&
                                              sidecarMarks(at("IMG_0020.xmp")) == QStringLiteral("3/Blue") &&
                                              sidecarMarks(at("IMG_0020.MOV.xmp")) == QStringLiteral("1/-"); }, 20000));
    ASSERT_TRUE(app.settle());

    ASSERT_TRUE(QFile::remove(at("IMG_0010.JPG")));
    ASSERT_TRUE(QFile::remove(at("IMG_0010.xmp")));
    ASSERT_TRUE(QFile::remove(at("IMG_0020.JPG")));
    ASSERT_TRUE(QFile::remove(at("IMG_0020.xmp")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 3; }, 20000));
    ASSERT_TRUE(app.settle());
    const SharedFolderMarksShown clips{{"IMG_0010.MOV", "0/없음"}, {"IMG_0020.MOV", "1/없음"}};
    expectShownSharedFolderMarks(app, clips);
    EXPECT_EQ(sidecarMarks(at("IMG_0010.MOV.xmp")), QStringLiteral("none"));
    EXPECT_EQ(sidecarMarks(at("IMG_0020.MOV.xmp")), QStringLiteral("1/-"));
    EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral("{}"));

    ASSERT_TRUE(jpeg(at("IMG_0010.JPG")));
    ASSERT_TRUE(jpeg(at("IMG_0020.JPG")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 5; }, 20000)) << "the new photos are not listed";
    ASSERT_TRUE(app.settle());
    const SharedFolderMarksShown after{{"IMG_0010.JPG", "0/없음"}, {"IMG_0010.MOV", "0/없음"}, {"IMG_0020.JPG", "0/없음"}, {"IMG_0020.MOV", "1/없음"}};
    expectShownSharedFolderMarks(app, after);
    app.quit();
    App again;
    ASSERT_TRUE(openPastTheSaveDelay(again, folder, 5));
    expectShownSharedFolderMarks(again, after);
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"IMG_0020.MOV":1})"));
    EXPECT_EQ(sidecarMarks(at("IMG_0010.xmp")), QStringLiteral("none"));
    EXPECT_EQ(sidecarMarks(at("IMG_0020.xmp")), QStringLiteral("none"));
    again.quit();
}

// Another program renames a marked photo and its sidecar; the user marks it again once the list has
// followed, before the folder is read anew: the new marks stay, in every store.
TEST(SharedFolderMarks, AMarkRightAfterTheListFollowedARenameStays) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    press(app, "IMG_0001.JPG", Qt::Key_3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("3/-"); }, 20000));
    ASSERT_TRUE(app.settle());
    const auto move = [&](const char* from, const char* to) {
        return ::rename(QFile::encodeName(at(from)).constData(), QFile::encodeName(at(to)).constData()) == 0;
    };
    ASSERT_TRUE(move("IMG_0001.JPG", "Wedding_0001.JPG"));
    ASSERT_TRUE(move("IMG_0001.xmp", "Wedding_0001.xmp"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry(app, "Wedding_0001.JPG") != nullptr; }, 20000));
    QTest::keyClick(app.keys, Qt::Key_5);
    QTest::keyClick(app.keys, Qt::Key_8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("Wedding_0001.xmp")) == QStringLiteral("5/Green"); }, 20000));
    ASSERT_TRUE(app.settle());
    // Past the reading of the folder the rename asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.parts->folders().folderWatcher().sawLeave(at("IMG_0001.JPG")); }, 20000));
    ASSERT_TRUE(app.settle());
    EXPECT_EQ(shownSharedFolderMarks(app, "Wedding_0001.JPG"), QStringLiteral("5/초록"));
    EXPECT_EQ(sidecarMarks(at("Wedding_0001.xmp")), QStringLiteral("5/Green"));
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"Wedding_0001":5})"));
    app.quit();
}

// Another program deletes the RAW of the pair on screen, a clip of the pair's name beside it: the
// focus stays on the JPEG left, not on the clip.
TEST(SharedFolderMarks, APairsJpegKeepsTheFocusWhenItsRawIsDeletedBesideAClip) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(jpeg(at("IMG_0030.JPG")));
    ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0030.CR2")));
    ASSERT_TRUE(Fixtures::writeVideo(at("IMG_0030.MOV")));
    ASSERT_TRUE(jpeg(at("IMG_0040.JPG")));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    press(app, "IMG_0030.JPG", Qt::Key_2);
    ASSERT_TRUE(app.settle());
    ASSERT_TRUE(QFile::remove(at("IMG_0030.CR2")));
    ASSERT_TRUE(QTest::qWaitFor([&] { const PhotoItem* p = entry(app, "IMG_0030.JPG"); return p && !p->rawURL; }, 20000));
    ASSERT_TRUE(app.settle());
    ASSERT_NE(app.store().selectedPhoto(), std::nullopt);
    EXPECT_EQ(QFileInfo(app.store().selectedPhoto()->jpgURL).fileName(), QStringLiteral("IMG_0030.JPG"));
    EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0030.JPG"), QStringLiteral("2/없음"));
    app.quit();
}


namespace {

bool png(const QString& path) {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image.save(path, "PNG");
}

}  // namespace

// A camera's and a phone's photo whose names differ only in case, a ".jpg" beside a ".jpeg", two
// RAWs (one a JPEG's partner) and two PNGs of one name: every file is listed and keeps its own
// marks through a restart. The file whose name sorts last keeps the base name (as an older
// selection file has it); the others go by their file names in the stores and "<file>.xmp", also
// where another program already wrote one.
TEST(SharedFolderMarks, PhotosWhoseNamesDifferOnlyInCaseOrExtensionKeepTheirOwnMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* photo : {"IMG_0001.JPG", "IMG_0001.jpg", "IMG_0002.jpeg", "IMG_0002.jpg", "IMG_0003.JPG",
                              "IMG_0007.JPG", "IMG_0007.jpg", "IMG_0001.JPG.jpg"})
        ASSERT_TRUE(jpeg(at(photo)));
    for (const char* raw : {"IMG_0003.CR2", "IMG_0003.cr2"}) ASSERT_TRUE(Fixtures::writeRaw(at(raw)));
    for (const char* image : {"IMG_0004.PNG", "IMG_0004.png"}) ASSERT_TRUE(png(at(image)));
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Red")"))));
    // Another program's sidecar of the photo that keeps the name, beside an unmarked namesake.
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0007.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Blue")"))));
    ASSERT_TRUE(Fixtures::writeText(SelectionBackupFile::filePath(folder),
                                    R"({"colorLabels":{},"folder":"x","ratings":{"IMG_0001":4},)"
                                    R"("savedAt":"2020-01-01T00:00:00Z","spPicks":{},"version":1})"));
    const int entries = 11;
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, entries));
        expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "2/빨강"}, {"IMG_0001.jpg", "4/없음"}, {"IMG_0007.JPG", "0/없음"},
                          {"IMG_0007.jpg", "4/파랑"}, {"IMG_0001.JPG.jpg", "0/없음"}});
        // An export named after the camera file's whole name keeps apart from it.
        press(app, "IMG_0001.JPG.jpg", Qt::Key_1);
        ASSERT_NE(entry(app, "IMG_0003.JPG"), nullptr);
        EXPECT_EQ(entry(app, "IMG_0003.JPG")->rawURL.value_or(QString()), at("IMG_0003.cr2"));
        press(app, "IMG_0001.JPG", Qt::Key_5);
        press(app, "IMG_0002.jpeg", Qt::Key_3);
        press(app, "IMG_0002.jpeg", Qt::Key_8);
        press(app, "IMG_0002.jpg", Qt::Key_9);
        press(app, "IMG_0003.CR2", Qt::Key_1);
        press(app, "IMG_0004.PNG", Qt::Key_2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0004.PNG.xmp")) == QStringLiteral("2/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, entries));
    const SharedFolderMarksShown screen{
        {"IMG_0001.JPG", "5/빨강"}, {"IMG_0001.jpg", "4/없음"}, {"IMG_0002.jpeg", "3/초록"}, {"IMG_0002.jpg", "0/파랑"},
        {"IMG_0003.CR2", "1/없음"}, {"IMG_0003.JPG", "0/없음"}, {"IMG_0004.PNG", "2/없음"}, {"IMG_0004.png", "0/없음"},
        {"IMG_0007.JPG", "0/없음"}, {"IMG_0007.jpg", "4/파랑"}, {"IMG_0001.JPG.jpg", "1/없음"},
    };
    expectShownSharedFolderMarks(app, screen);
    const QString ratings =
        R"({"IMG_0001":4,"IMG_0001.JPG":5,"IMG_0001.JPG.jpg":1,"IMG_0002.jpeg":3,"IMG_0003.CR2":1,"IMG_0004.PNG":2,"IMG_0007":4,"IMG_0007.JPG":0})";
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), ratings);
    EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), ratings);
    EXPECT_EQ(compact(selectionMember(folder, "colorLabels")),
              QStringLiteral(R"({"IMG_0001.JPG":"빨강","IMG_0002":"파랑","IMG_0002.jpeg":"초록","IMG_0007":"파랑"})"));
    const QList<QPair<const char*, const char*>> sidecars{
        // IMG_0001.jpg shows the selection file's 4 but was never marked here: no sidecar is made.
        {"IMG_0001.JPG.xmp", "5/Red"}, {"IMG_0001.xmp", "none"},     {"IMG_0001.jpg.xmp", "none"},
        {"IMG_0002.jpeg.xmp", "3/Green"}, {"IMG_0002.xmp", "0/Blue"}, {"IMG_0003.CR2.xmp", "1/-"},
        {"IMG_0003.xmp", "none"},      {"IMG_0004.PNG.xmp", "2/-"},   {"IMG_0004.xmp", "none"},
        {"IMG_0007.xmp", "4/Blue"},    {"IMG_0007.JPG.xmp", "none"},  {"IMG_0001.JPG.jpg.xmp", "1/-"},
    };
    for (const auto& [file, marks] : sidecars) EXPECT_EQ(sidecarMarks(at(file)), QString::fromLatin1(marks)) << file;
    app.quit();
}

// While the folder is open another program deletes the photo that kept the base name (its sidecar
// stays), and copies in photos whose names differ from marked ones only in case: no photo takes
// another's marks, on screen, in the stores or in the sidecars, through a restart; the sidecar left
// behind goes by the name of the photo that left; marks made after the copy are kept.
TEST(SharedFolderMarks, ANamesakeDeletedOrCopiedInWhileOpenTakesNoOtherPhotosMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* photo : {"IMG_0001.JPG", "IMG_0001.jpg", "IMG_0005.JPG", "img_0006.jpg", "IMG_0008.JPG"})
        ASSERT_TRUE(jpeg(at(photo)));
    ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0008.CR2")));
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 5));
        press(app, "IMG_0001.JPG", Qt::Key_5);
        press(app, "IMG_0001.jpg", Qt::Key_2);
        press(app, "IMG_0001.jpg", Qt::Key_6);
        press(app, "IMG_0005.JPG", Qt::Key_3);
        press(app, "img_0006.jpg", Qt::Key_4);
        press(app, "IMG_0008.JPG", Qt::Key_2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0008.xmp")) == QStringLiteral("2/-"); }, 20000));
        ASSERT_TRUE(app.settle());

        ASSERT_TRUE(QFile::remove(at("IMG_0001.jpg")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 4; }, 20000));
        ASSERT_TRUE(app.settle());
        EXPECT_EQ(shownSharedFolderMarks(app, "IMG_0001.JPG"), QStringLiteral("5/없음"));
        ASSERT_TRUE(jpeg(at("IMG_0005.jpg")));  // sorts after the marked one
        ASSERT_TRUE(jpeg(at("IMG_0006.jpg")));  // sorts before it
        ASSERT_TRUE(jpeg(at("IMG_0008.jpg")));  // a phone's, beside a camera's RAW+JPEG pair
        EXPECT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 7; }, 20000)) << "the new photos are not listed";
        ASSERT_TRUE(app.settle());
        const SharedFolderMarksShown open{{"IMG_0001.JPG", "5/없음"}, {"IMG_0005.JPG", "3/없음"}, {"IMG_0005.jpg", "0/없음"},
                         {"IMG_0006.jpg", "0/없음"}, {"img_0006.jpg", "4/없음"}, {"IMG_0008.JPG", "2/없음"},
                         {"IMG_0008.jpg", "0/없음"}};
        expectShownSharedFolderMarks(app, open);
        press(app, "IMG_0001.JPG", Qt::Key_7);
        press(app, "IMG_0005.JPG", Qt::Key_4);
        press(app, "IMG_0005.JPG", Qt::Key_1);
        QTest::keyClick(app.keys, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0005.xmp")) == QStringLiteral("4/-") &&
                                                  !sidecarMarks(at("IMG_0001.JPG.xmp")).endsWith(QStringLiteral("/-")); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    const SharedFolderMarksShown screen{{"IMG_0001.JPG", "5/노랑"}, {"IMG_0005.JPG", "4/없음"}, {"IMG_0005.jpg", "0/없음"},
                       {"IMG_0006.jpg", "0/없음"}, {"img_0006.jpg", "4/없음"}, {"IMG_0008.JPG", "2/없음"},
                       {"IMG_0008.jpg", "0/없음"}};
    for (int round = 0; round < 2; ++round) {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 7));
        expectShownSharedFolderMarks(app, screen);
        ASSERT_NE(entry(app, "IMG_0008.JPG"), nullptr);
        EXPECT_EQ(entry(app, "IMG_0008.JPG")->rawURL.value_or(QString()), at("IMG_0008.CR2"));
        app.quit();
    }
    const QString ratings =
        R"({"IMG_0001":5,"IMG_0005":4,"IMG_0005.jpg":0,"IMG_0006.jpg":0,"IMG_0008":2,"IMG_0008.jpg":0,"img_0006":4})";
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), ratings);
    EXPECT_EQ(settingsText(StoredMarks::ratingsKey, folder), ratings);
    EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral(R"({"IMG_0001":"노랑"})"));
    for (const auto& [file, marks] : QList<QPair<const char*, const char*>>{
             {"IMG_0001.JPG.xmp", "5/Yellow"}, {"IMG_0001.xmp", "none"},     {"IMG_0001.jpg.xmp", "2/Red"},
             {"IMG_0005.xmp", "4/-"},          {"IMG_0005.JPG.xmp", "none"}, {"IMG_0005.jpg.xmp", "none"},
             {"img_0006.xmp", "4/-"},          {"IMG_0006.jpg.xmp", "none"}, {"IMG_0008.xmp", "2/-"},
             {"IMG_0008.jpg.xmp", "none"}})
        EXPECT_EQ(sidecarMarks(at(file)), QString::fromLatin1(marks)) << file;
}

// A phone's photo copied in beside a marked camera photo of its name while Korvanel is closed takes
// none of its marks, at that opening, the next, and in a copy of the whole folder made later.
TEST(SharedFolderMarks, ANamesakeCopiedInWhileClosedTakesNoMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/shoot");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(jpeg(at("IMG_0001.JPG")));
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 1));
        press(app, "IMG_0001.JPG", Qt::Key_3);
        press(app, "IMG_0001.JPG", Qt::Key_6);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("3/Red"); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    // Copied in once the clock has passed the save's time (a save may be dated a second ahead).
    const QDateTime saved = QDateTime::fromString(selectionFileText(folder, "savedAt"), Qt::ISODateWithMs);
    ASSERT_TRUE(saved.isValid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentDateTimeUtc() > saved.addMSecs(10); }, 5000));
    ASSERT_TRUE(jpeg(at("IMG_0001.jpg")));
    const SharedFolderMarksShown screen{{"IMG_0001.JPG", "3/빨강"}, {"IMG_0001.jpg", "0/없음"}};
    for (int round = 0; round < 2; ++round) {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        expectShownSharedFolderMarks(app, screen);
        app.quit();
    }
    EXPECT_EQ(compact(selectionMember(folder, "ratings")), QStringLiteral(R"({"IMG_0001":3,"IMG_0001.jpg":0})"));
    EXPECT_EQ(sidecarMarks(at("IMG_0001.xmp")), QStringLiteral("3/Red"));
    EXPECT_EQ(sidecarMarks(at("IMG_0001.jpg.xmp")), QStringLiteral("none"));
    // The whole folder copied elsewhere: every file new there, the selection file along.
    const QString copy = dir.path() + QStringLiteral("/copy");
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), folder, copy}), 0);
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, copy, 2));
    expectShownSharedFolderMarks(app, screen);
    app.quit();
}

// Another program renames a marked photo into the name of another, in another case, while the
// folder is open: each keeps its own marks, the renamed one's sidecar goes along under its file
// name, and a new photo of the old name starts unmarked.
TEST(SharedFolderMarks, APhotoRenamedIntoANamesakesNameTakesItsSidecarAlong) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 2);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    const SharedFolderMarksShown screen{{"IMG_0001.JPG", "3/빨강"}, {"IMG_0001.jpg", "5/파랑"}, {"IMG_0002.JPG", "0/없음"}};
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        press(app, "IMG_0001.JPG", Qt::Key_3);
        press(app, "IMG_0001.JPG", Qt::Key_6);
        press(app, "IMG_0002.JPG", Qt::Key_5);
        press(app, "IMG_0002.JPG", Qt::Key_9);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("5/Blue"); }, 20000));
        ASSERT_TRUE(app.settle());
        ASSERT_EQ(::rename(QFile::encodeName(at("IMG_0002.JPG")).constData(), QFile::encodeName(at("IMG_0001.jpg")).constData()), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return entry(app, "IMG_0001.jpg") != nullptr; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.jpg.xmp")) == QStringLiteral("5/Blue"); }, 20000));
        ASSERT_TRUE(jpeg(at("IMG_0002.JPG")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 3; }, 20000));
        ASSERT_TRUE(app.settle());
        expectShownSharedFolderMarks(app, screen);
        EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0001.jpg.xmp", "IMG_0001.xmp"}));
        app.quit();
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    expectShownSharedFolderMarks(app, screen);
    for (const auto& [file, marks] : QList<QPair<const char*, const char*>>{
             {"IMG_0001.xmp", "3/Red"}, {"IMG_0001.jpg.xmp", "5/Blue"}, {"IMG_0002.xmp", "none"}})
        EXPECT_EQ(sidecarMarks(at(file)), QString::fromLatin1(marks)) << file;
    app.quit();
}

// A JPEG copied in beside a PNG of its name while the folder is open is listed as an opening lists
// it: the JPEG alone, the PNG taken for its other format; the list is the same after a restart.
TEST(SharedFolderMarks, AJpegCopiedInBesideAPngOfItsNameIsListedAsAtAnOpening) {
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 1);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(png(at("IMG_0002.png")));
    const auto names = [](App& app) {
        QStringList out;
        for (const PhotoItem& p : app.store().photos())
            if (!p.isFolder && !p.isParentFolder) out << QFileInfo(p.jpgURL).fileName();
        out.sort();
        return out;
    };
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
        ASSERT_EQ(names(app), QStringList({"IMG_0001.JPG", "IMG_0002.png"}));
        press(app, "IMG_0002.png", Qt::Key_3);
        ASSERT_TRUE(app.settle());
        ASSERT_TRUE(Fixtures::writeJpeg(at("IMG_0002.JPG"), {}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return names(app) == QStringList({"IMG_0001.JPG", "IMG_0002.JPG"}); }, 20000))
            << names(app).join(' ').toStdString();
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 2));
    EXPECT_EQ(names(app), QStringList({"IMG_0001.JPG", "IMG_0002.JPG"}));
    app.quit();
}

// A camera's JPEG and a phone's HEIC, each with a clip of its name and both marked, and a JPEG
// whose clip is not marked; a file manager deletes the photos and leaves their sidecars, while the
// folder is open or while Korvanel is closed. Each clip keeps its own marks (none for the unmarked
// one), the sidecars left behind stay as they were, and a mark on a clip goes into its own
// sidecar only.
TEST(SharedFolderMarks, AClipNeverTakesTheMarksOfAPhotoDeletedBesideIt) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    for (const bool whileOpen : {true, false}) {
        SCOPED_TRACE(whileOpen ? "deleted while open" : "deleted while closed");
        QTemporaryDir dir;
        const QString folder = dir.path();
        const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
        for (const char* photo : {"IMG_0001.JPG", "IMG_0101.HEIC", "IMG_0201.JPG"}) ASSERT_TRUE(jpeg(at(photo)));
        for (const char* clip : {"IMG_0001.MOV", "IMG_0101.MOV", "IMG_0201.MOV"}) ASSERT_TRUE(Fixtures::writeVideo(at(clip)));
        const SharedFolderMarksShown clips{{"IMG_0001.MOV", "2/없음"}, {"IMG_0101.MOV", "5/없음"}, {"IMG_0201.MOV", "0/없음"}};
        QByteArray photoSidecar, heicSidecar, unmarkedClipsPhotoSidecar;
        {
            App app;
            ASSERT_TRUE(openPastTheSaveDelay(app, folder, 6));
            press(app, "IMG_0001.JPG", Qt::Key_5);
            press(app, "IMG_0001.JPG", Qt::Key_6);
            press(app, "IMG_0001.MOV", Qt::Key_2);
            press(app, "IMG_0101.HEIC", Qt::Key_1);
            press(app, "IMG_0101.HEIC", Qt::Key_9);
            press(app, "IMG_0101.MOV", Qt::Key_5);
            press(app, "IMG_0201.JPG", Qt::Key_3);
            press(app, "IMG_0201.JPG", Qt::Key_8);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.xmp")) == QStringLiteral("5/Red") &&
                                                      sidecarMarks(at("IMG_0101.xmp")) == QStringLiteral("1/Blue") &&
                                                      sidecarMarks(at("IMG_0101.MOV.xmp")) == QStringLiteral("5/-") &&
                                                      sidecarMarks(at("IMG_0201.xmp")) == QStringLiteral("3/Green"); }, 20000));
            ASSERT_TRUE(app.settle());
            photoSidecar = Fixtures::readBytes(at("IMG_0001.xmp"));
            heicSidecar = Fixtures::readBytes(at("IMG_0101.xmp"));
            unmarkedClipsPhotoSidecar = Fixtures::readBytes(at("IMG_0201.xmp"));
            if (whileOpen) {
                for (const char* photo : {"IMG_0001.JPG", "IMG_0101.HEIC", "IMG_0201.JPG"}) ASSERT_TRUE(QFile::remove(at(photo)));
                ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 3; }, 20000));
                ASSERT_TRUE(app.settle());
                expectShownSharedFolderMarks(app, clips);
                // A mark elsewhere saves the folder.
                press(app, "IMG_0101.MOV", Qt::Key_4);
                ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0101.MOV.xmp")) == QStringLiteral("4/-"); }, 20000));
                press(app, "IMG_0101.MOV", Qt::Key_5);
                ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0101.MOV.xmp")) == QStringLiteral("5/-"); }, 20000));
                ASSERT_TRUE(app.settle());
            }
            app.quit();
        }
        if (!whileOpen)
            for (const char* photo : {"IMG_0001.JPG", "IMG_0101.HEIC", "IMG_0201.JPG"}) ASSERT_TRUE(QFile::remove(at(photo)));
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        expectShownSharedFolderMarks(app, clips);
        press(app, "IMG_0001.MOV", Qt::Key_3);
        press(app, "IMG_0201.MOV", Qt::Key_4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.MOV.xmp")) == QStringLiteral("3/-") &&
                                                  sidecarMarks(at("IMG_0201.MOV.xmp")) == QStringLiteral("4/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        expectShownSharedFolderMarks(app, {{"IMG_0001.MOV", "3/없음"}, {"IMG_0101.MOV", "5/없음"}, {"IMG_0201.MOV", "4/없음"}});
        app.quit();
        App again;
        ASSERT_TRUE(openPastTheSaveDelay(again, folder, 3));
        expectShownSharedFolderMarks(again, {{"IMG_0001.MOV", "3/없음"}, {"IMG_0101.MOV", "5/없음"}, {"IMG_0201.MOV", "4/없음"}});
        again.quit();
        EXPECT_EQ(Fixtures::readBytes(at("IMG_0001.xmp")), photoSidecar) << sidecarMarks(at("IMG_0001.xmp")).toStdString();
        EXPECT_EQ(Fixtures::readBytes(at("IMG_0101.xmp")), heicSidecar) << sidecarMarks(at("IMG_0101.xmp")).toStdString();
        EXPECT_EQ(Fixtures::readBytes(at("IMG_0201.xmp")), unmarkedClipsPhotoSidecar) << sidecarMarks(at("IMG_0201.xmp")).toStdString();
        EXPECT_EQ(compact(selectionMember(folder, "colorLabels")), QStringLiteral("{}"));
    }
}

// Sidecars whose names differ from the photo's in case, as a card copied from a FAT disk or
// another computer leaves them on a disk that keeps case: they are the photo's, read and written
// where they are, and no second sidecar is made beside them. One that belongs to another file of
// that spelling stays that file's.
TEST(SharedFolderMarks, ASidecarNamedInAnotherCaseIsThePhotos) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = dir.path();
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* photo : {"IMG_0002.JPG", "IMG_0004.JPG", "IMG_0005.JPG"}) ASSERT_TRUE(jpeg(at(photo)));
    ASSERT_TRUE(Fixtures::writeVideo(at("img_0005.mov")));
    ASSERT_TRUE(Fixtures::writeText(at("img_0002.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Purple")"))));
    ASSERT_TRUE(Fixtures::writeText(at("Img_0004.XMP"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="2" xmp:Label="Yellow")"))));
    // Named after the clip, not the JPEG.
    ASSERT_TRUE(Fixtures::writeText(at("img_0005.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="1")"))));
    const QByteArray rawSidecar = Fixtures::readBytes(at("img_0005.xmp"));
    const int entries = 4;
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, entries));
        expectShownSharedFolderMarks(app, {{"IMG_0002.JPG", "4/보라"}, {"IMG_0004.JPG", "2/노랑"}, {"IMG_0005.JPG", "0/없음"}});
        press(app, "IMG_0002.JPG", Qt::Key_5);
        press(app, "IMG_0004.JPG", Qt::Key_8);
        press(app, "IMG_0005.JPG", Qt::Key_3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0005.xmp")) == QStringLiteral("3/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    EXPECT_EQ(sidecarMarks(at("img_0002.xmp")), QStringLiteral("5/Purple"));
    EXPECT_EQ(sidecarMarks(at("Img_0004.XMP")), QStringLiteral("2/Green"));
    EXPECT_EQ(Fixtures::readBytes(at("img_0005.xmp")), rawSidecar);
    EXPECT_EQ(sidecarsIn(folder), QStringList({"IMG_0005.xmp", "Img_0004.XMP", "img_0002.xmp", "img_0005.xmp"}));
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, entries));
    expectShownSharedFolderMarks(app, {{"IMG_0002.JPG", "5/보라"}, {"IMG_0004.JPG", "2/초록"}, {"IMG_0005.JPG", "3/없음"}});
    app.quit();
}

// darktable's sidecar of a RAW+JPEG pair's RAW and a newer one of its JPEG that disagree, and a
// photo whose two sidecars another program changes while Korvanel is closed: the screen shows one
// answer, and neither an opening, a mark on another photo, nor a later opening writes either file.
// Once the photographer marks the photo, its files take that mark and agree.
TEST(SharedFolderMarks, SidecarsThatDisagreeStayAsTheyAreUntilThePhotoIsMarked) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = MarksTest::makeShoot(dir.path(), 3);
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QString::fromLatin1(name); };
    ASSERT_TRUE(Fixtures::writeRaw(at("IMG_0001.DNG")));
    const QString history = QStringLiteral("<darktable:history_end>3</darktable:history_end>");
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.DNG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="3")"), history)));
    {
        QFile old(at("IMG_0001.DNG.xmp"));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(Fixtures::writeText(at("IMG_0001.JPG.xmp"), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="5" xmp:Label="Red")"))));
    for (const char* name : {"IMG_0002.xmp", "IMG_0002.JPG.xmp"})
        ASSERT_TRUE(Fixtures::writeText(at(name), packetSharedFolderMarks(QStringLiteral(R"(xmp:Rating="4" xmp:Label="Green")"))));
    const QStringList files{"IMG_0001.DNG.xmp", "IMG_0001.JPG.xmp", "IMG_0002.xmp", "IMG_0002.JPG.xmp"};
    const auto bytes = [&] {
        QStringList out;
        for (const QString& name : files) out << QString::fromUtf8(Fixtures::readBytes(folder + QLatin1Char('/') + name));
        return out;
    };
    const auto session = [&](const SharedFolderMarksShown& expected, int key) {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        expectShownSharedFolderMarks(app, expected);
        press(app, "IMG_0003.JPG", key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectionMember(folder, "ratings").value("IMG_0003").toInt() == key - Qt::Key_0; }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    };
    QStringList before = bytes();
    session({{"IMG_0001.JPG", "5/빨강"}, {"IMG_0002.JPG", "4/초록"}}, Qt::Key_1);
    EXPECT_EQ(bytes(), before);
    // Closed: the label changed in one file, the rating in the other, written after it.
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Label=Blue"), at("IMG_0002.JPG.xmp")}));
    ASSERT_TRUE(exiftoolSharedFolderMarks({QStringLiteral("-overwrite_original"), QStringLiteral("-XMP-xmp:Rating=2"), at("IMG_0002.xmp")}));
    before = bytes();
    const SharedFolderMarksShown screen{{"IMG_0001.JPG", "5/빨강"}, {"IMG_0002.JPG", "2/파랑"}};
    session(screen, Qt::Key_2);
    session(screen, Qt::Key_3);
    EXPECT_EQ(bytes(), before);

    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
    press(app, "IMG_0001.JPG", Qt::Key_2);
    press(app, "IMG_0002.JPG", Qt::Key_7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at("IMG_0001.DNG.xmp")) == QStringLiteral("2/Red") &&
                                              sidecarMarks(at("IMG_0002.xmp")) == QStringLiteral("2/Yellow"); }, 20000))
        << sidecarMarks(at("IMG_0001.DNG.xmp")).toStdString() << " " << sidecarMarks(at("IMG_0002.xmp")).toStdString();
    ASSERT_TRUE(app.settle());
    expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "2/빨강"}, {"IMG_0002.JPG", "2/노랑"}});
    app.quit();
    EXPECT_EQ(sidecarMarks(at("IMG_0001.JPG.xmp")), QStringLiteral("2/Red"));
    EXPECT_EQ(sidecarMarks(at("IMG_0002.JPG.xmp")), QStringLiteral("2/Yellow"));
    EXPECT_TRUE(Fixtures::readBytes(at("IMG_0001.DNG.xmp")).contains("history_end"));
}

// A photo rated in Korvanel and an export of its name rated after it, copied to a new folder
// without the hidden selection file (a copy or sync tool that leaves dot-files out), opened with
// settings that know nothing of it: each shows its own rating, and no sidecar is written. Beside
// them a rated photo and an export that carries its own rating in the file, never marked here:
// nothing in the copy tells whose "<base>.xmp" it is, so neither shows its marks, a key on
// either writes a sidecar of its own file name, and that one stays as it is, also at the next
// opening.
TEST(SharedFolderMarks, AFolderCopiedWithoutItsSelectionFileKeepsEachNamesakesMarks) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/shoot");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto at = [&](const QString& in, const char* name) { return in + QLatin1Char('/') + QString::fromLatin1(name); };
    for (const char* photo : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}) ASSERT_TRUE(jpeg(at(folder, photo)));
    Fixtures::JpegSpec rated;
    rated.size = QSize(48, 32);
    rated.meta.xmpRating = 5;
    {
        App app;
        ASSERT_TRUE(openPastTheSaveDelay(app, folder, 3));
        press(app, "IMG_0001.JPG", Qt::Key_3);
        press(app, "IMG_0003.JPG", Qt::Key_4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at(folder, "IMG_0001.xmp")) == QStringLiteral("3/-") &&
                                                  sidecarMarks(at(folder, "IMG_0003.xmp")) == QStringLiteral("4/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        ASSERT_TRUE(jpeg(at(folder, "IMG_0001.jpg")));
        ASSERT_TRUE(Fixtures::writeJpeg(at(folder, "IMG_0003.jpg"), rated));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 5; }, 20000));
        ASSERT_TRUE(app.settle());
        press(app, "IMG_0001.jpg", Qt::Key_5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at(folder, "IMG_0001.jpg.xmp")) == QStringLiteral("5/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        expectShownSharedFolderMarks(app, {{"IMG_0003.JPG", "4/없음"}, {"IMG_0003.jpg", "5/없음"}});
        app.quit();
    }
    const QString copy = dir.path() + QStringLiteral("/copy");
    ASSERT_TRUE(QDir().mkpath(copy));
    for (const QString& name : QDir(folder).entryList(QDir::Files))  // no hidden files
        ASSERT_TRUE(QFile::copy(folder + QLatin1Char('/') + name, copy + QLatin1Char('/') + name)) << name.toStdString();
    ASSERT_FALSE(QFileInfo::exists(SelectionBackupFile::filePath(copy)));
    ASSERT_FALSE(QFileInfo::exists(at(copy, "IMG_0003.JPG.xmp")) || QFileInfo::exists(at(copy, "IMG_0003.jpg.xmp")));
    const QByteArray camera = Fixtures::readBytes(at(copy, "IMG_0001.xmp"));
    const QByteArray exported = Fixtures::readBytes(at(copy, "IMG_0001.jpg.xmp"));
    const QByteArray untold = Fixtures::readBytes(at(copy, "IMG_0003.xmp"));
    const SharedFolderMarksShown screen{{"IMG_0001.JPG", "3/없음"}, {"IMG_0001.jpg", "5/없음"}, {"IMG_0003.JPG", "0/없음"}, {"IMG_0003.jpg", "5/없음"}};
    {
        App app;
        QStringList toasts;
        QObject::connect(&app.store(), &PhotoStore::sheetsChanged, &app.store(), [&] { toasts << app.store().toastMessage(); });
        ASSERT_TRUE(openPastTheSaveDelay(app, copy, 5));
        expectShownSharedFolderMarks(app, screen);
        // The photographer is told why that sidecar's marks show on neither.
        EXPECT_FALSE(toasts.filter(QStringLiteral("IMG_0003.JPG, IMG_0003.jpg")).filter(QStringLiteral("IMG_0003.xmp")).isEmpty())
            << toasts.join('\n').toStdString();
        press(app, "IMG_0002.JPG", Qt::Key_1);
        press(app, "IMG_0003.jpg", Qt::Key_2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidecarMarks(at(copy, "IMG_0002.xmp")) == QStringLiteral("1/-") &&
                                                  sidecarMarks(at(copy, "IMG_0003.jpg.xmp")) == QStringLiteral("2/-"); }, 20000));
        ASSERT_TRUE(app.settle());
        app.quit();
    }
    App app;
    ASSERT_TRUE(openPastTheSaveDelay(app, copy, 5));
    expectShownSharedFolderMarks(app, {{"IMG_0001.JPG", "3/없음"}, {"IMG_0001.jpg", "5/없음"}, {"IMG_0003.JPG", "0/없음"}, {"IMG_0003.jpg", "2/없음"}});
    app.quit();
    EXPECT_EQ(Fixtures::readBytes(at(copy, "IMG_0001.xmp")), camera) << sidecarMarks(at(copy, "IMG_0001.xmp")).toStdString();
    EXPECT_EQ(Fixtures::readBytes(at(copy, "IMG_0001.jpg.xmp")), exported);
    EXPECT_EQ(Fixtures::readBytes(at(copy, "IMG_0003.xmp")), untold) << sidecarMarks(at(copy, "IMG_0003.xmp")).toStdString();
    EXPECT_EQ(sidecarsIn(copy), QStringList({"IMG_0001.jpg.xmp", "IMG_0001.xmp", "IMG_0002.xmp", "IMG_0003.jpg.xmp", "IMG_0003.xmp"}));
}
