#include "folders/FolderScan.h"
#include "app/QtPrinters.h"
#include "platform/NotificationCenter.h"
#include "support/SetupTools.h"
#include "thumbnails/ThumbnailSources.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace FileMatchingService;

namespace {

void makeFile(const QString& path, const QByteArray& content = {}) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

void setMTime(const QString& path, qint64 secs) {
    struct timeval tv[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), tv), 0);
}

// One line per entry, relative to the scanned folder:
// "[sub]" a folder row, "a.jpg + a.cr2" a pair, "RAW b.nef" a RAW alone, "c.png" anything else;
// " ~" after an entry that goes by its file name beside a namesake.
QStringList render(const QList<PhotoItem>& items, const QString& root) {
    QStringList out;
    const QDir dir(root);
    for (const PhotoItem& p : items) {
        const QString rel = dir.relativeFilePath(p.jpgURL);
        if (p.isFolder)
            out << "[" + rel + "]";
        else if (p.rawURL && *p.rawURL == p.jpgURL)
            out << "RAW " + rel;
        else if (p.rawURL)
            out << rel + " + " + dir.relativeFilePath(*p.rawURL);
        else
            out << rel;
        if (p.sharesBaseName)
            out.last() += " ~";
    }
    return out;
}

const QByteArray kJpegBytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");

}  // namespace

// The walk (W), classification (C), pairing (P) and order (O) over generated folders.
TEST(FolderScan, PairingRules) {
    struct Case {
        const char* rule;
        QStringList files;  // relative paths; a trailing "/" makes a folder
        bool recursive;
        bool byNumber;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"P3 pair ignores case", {"IMG_0001.JPG", "img_0001.cr3"}, false, false, {"IMG_0001.JPG + img_0001.cr3"}},
        {"W5 two JPEGs of one name: both listed, the later name keeps it", {"IMG_0001.jpg", "IMG_0001.jpeg"}, false,
         false, {"IMG_0001.jpeg ~", "IMG_0001.jpg"}},
        {"names in two cases with a RAW each: the pair is the later names'",
         {"IMG_0001.JPG", "IMG_0001.jpg", "IMG_0001.CR2", "IMG_0001.cr2"}, false, false,
         {"IMG_0001.JPG ~", "IMG_0001.jpg + IMG_0001.cr2", "RAW IMG_0001.CR2 ~"}},
        {"a camera's pair keeps its RAW beside a phone's JPEG of its name", {"IMG_0001.jpg", "IMG_0001.JPG", "IMG_0001.CR2"},
         false, false, {"IMG_0001.JPG + IMG_0001.CR2", "IMG_0001.jpg ~"}},
        {"an export named after a whole file name goes by its own", {"IMG_0001.JPG", "IMG_0001.JPG.jpg", "IMG_0002.MOV.png", "IMG_0002.MOV"},
         false, false, {"IMG_0001.JPG", "IMG_0001.JPG.jpg ~", "IMG_0002.MOV.png ~", "IMG_0002.MOV"}},
        {"namesakes of every kind", {"a.MOV", "a.mov", "b.PNG", "b.png", "c.jpg", "c.PNG", "c.png", "d.NEF", "d.nef"},
         false, false, {"c.jpg", "RAW d.NEF ~", "RAW d.nef", "b.PNG ~", "b.png", "a.MOV ~", "a.mov"}},
        {"P6 other image hidden by JPEG or RAW, video kept",
         {"IMG_0001.jpg", "IMG_0001.heic", "IMG_0002.cr2", "IMG_0002.heic", "IMG_0001.mov", "IMG_0003.png"},
         false, false, {"IMG_0001.jpg", "RAW IMG_0002.cr2", "IMG_0003.png", "IMG_0001.mov"}},
        {"P4 RAW alone", {"DSC_0042.ARW"}, false, false, {"RAW DSC_0042.ARW"}},
        {"P1 by number off", {"IMG_1234-Edit.jpg", "IMG_1234.CR2"}, false, false,
         {"IMG_1234-Edit.jpg", "RAW IMG_1234.CR2"}},
        {"P1 by number on", {"IMG_1234-Edit.jpg", "IMG_1234.CR2"}, false, true,
         {"IMG_1234-Edit.jpg + IMG_1234.CR2"}},
        {"P3 one RAW for two JPEGs", {"img_0001.jpg", "img_0001-2.jpg", "img_0001.cr2"}, false, true,
         {"img_0001.jpg + img_0001.cr2", "img_0001-2.jpg + img_0001.cr2"}},
        {"P5 RAW kept when its number's JPEG has its own RAW",
         {"a_0005.jpg", "a_0005.nef", "b_0005.nef"}, false, true, {"a_0005.jpg + a_0005.nef", "RAW b_0005.nef"}},
        {"W1 hidden files and folders never appear", {".DS_Store", "._IMG_1.jpg", ".hidden/", "IMG_1.jpg"},
         false, false, {"IMG_1.jpg"}},
        {"C unsupported types", {"notes.txt", "IMG_0001.xmp", "image.svg", "clip.mkv", "MVI_1.THM", "a.jpe"},
         false, false, {"a.jpe"}},
        {"O1 groups and O2 plain order",
         {"v.mp4", "z.png", "img_9.jpg", "img_10.jpg", "b.dng", "Sub/"}, false, false,
         {"[Sub]", "img_10.jpg", "img_9.jpg", "RAW b.dng", "z.png", "v.mp4"}},
        {"O3 folder rows case-sensitive", {"B/", "a/", "C/"}, false, false, {"[B]", "[C]", "[a]"}},
        {"W3 packages not entered, still listed",
         {"Library.photoslibrary/x.jpg", "Tool.app/y.jpg", "day/z.jpg"}, true, false,
         {"[Library.photoslibrary]", "[Tool.app]", "[day]", "day/z.jpg"}},
        {"W flat scan does not descend", {"day/z.jpg", "top.jpg"}, false, false, {"[day]", "top.jpg"}},
        {"same names in two card folders both listed",
         {"100CANON/IMG_0001.JPG", "100CANON/IMG_0001.CR3", "101CANON/IMG_0001.JPG", "101CANON/IMG_0001.CR3"},
         true, false,
         {"[100CANON]", "[101CANON]", "100CANON/IMG_0001.JPG + 100CANON/IMG_0001.CR3",
          "101CANON/IMG_0001.JPG + 101CANON/IMG_0001.CR3"}},
        {"pairs never cross folders", {"a/IMG_1.jpg", "b/IMG_1.cr2"}, true, true,
         {"[a]", "[b]", "a/IMG_1.jpg", "RAW b/IMG_1.cr2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        QTemporaryDir dir;
        for (const QString& f : c.files) {
            if (f.endsWith('/'))
                QDir().mkpath(dir.filePath(f));
            else
                makeFile(dir.filePath(f));
        }
        const auto items = scanAndMatch(dir.path(), c.recursive, ScanOptions{c.byNumber});
        EXPECT_EQ(render(items, dir.path()), c.expected);
    }
}

// Which of two photos of one name keeps it, by what the folder's record tells (ownNames: the
// names it noted as gone by; nothing at all: a copy made without it).
TEST(FolderScan, ANamesakeTakesTheBaseNameOnlyWhereSomethingTellsItWasItsOwn) {
    struct Case {
        const char* rule;
        QStringList files;
        std::optional<QSet<QString>> record;  // nothing: the folder has none
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"no record, no sidecar: the later name", {"IMG_1.JPG", "IMG_1.jpg"}, std::nullopt, {"IMG_1.JPG ~", "IMG_1.jpg"}},
        {"no record, a sidecar of a file name: the other", {"IMG_1.JPG", "IMG_1.jpg", "IMG_1.xmp", "IMG_1.jpg.xmp"},
         std::nullopt, {"IMG_1.JPG", "IMG_1.jpg ~"}},
        {"no record, only the base name's sidecar: none", {"IMG_1.JPG", "IMG_1.jpg", "img_1.XMP"}, std::nullopt,
         {"IMG_1.JPG ~", "IMG_1.jpg ~"}},
        {"a PNG's too", {"a.PNG", "a.png", "a.xmp"}, std::nullopt, {"a.PNG ~", "a.png ~"}},
        {"a RAW's JPEG keeps it", {"IMG_1.JPG", "IMG_1.jpg", "IMG_1.CR2", "IMG_1.xmp"}, std::nullopt,
         {"IMG_1.JPG + IMG_1.CR2", "IMG_1.jpg ~"}},
        {"the record tells", {"IMG_1.JPG", "IMG_1.jpg", "IMG_1.xmp"}, QSet<QString>{"IMG_1.jpg"}, {"IMG_1.JPG", "IMG_1.jpg ~"}},
        {"the record noted both by their names", {"IMG_1.JPG", "IMG_1.jpg", "IMG_1.xmp"},
         QSet<QString>{"IMG_1.JPG", "IMG_1.jpg"}, {"IMG_1.JPG ~", "IMG_1.jpg ~"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        QTemporaryDir dir;
        for (const QString& f : c.files) makeFile(dir.filePath(f));
        ScanOptions options;
        options.namesakes = [&c] {
            ScanOptions::Namesakes hints;
            if (c.record) {
                hints.ownNames = *c.record;
                hints.savedAtMs = QDateTime::currentMSecsSinceEpoch() + 60000;
            }
            return hints;
        };
        EXPECT_EQ(render(scanAndMatch(dir.path(), false, options), dir.path()), c.expected);
    }
}

TEST(FolderScan, EntryFieldsFollowTheirKind) {
    QTemporaryDir dir;
    makeFile(dir.filePath("A.jpg"), QByteArray(100, 'j'));
    makeFile(dir.filePath("A.cr2"), QByteArray(300, 'r'));
    makeFile(dir.filePath("B.nef"), QByteArray(50, 'r'));
    makeFile(dir.filePath("C.mov"), QByteArray(70, 'v'));
    QDir().mkpath(dir.filePath("Sub"));
    setMTime(dir.filePath("A.jpg"), 1'600'000'000);
    setMTime(dir.filePath("A.cr2"), 1'700'000'000);
    setMTime(dir.filePath("B.nef"), 1'500'000'000);

    const auto items = scanAndMatch(dir.path(), false, ScanOptions{false});
    ASSERT_EQ(items.size(), 4);
    const PhotoItem& folder = items[0];
    EXPECT_TRUE(folder.isFolder);
    EXPECT_FALSE(folder.isParentFolder);
    EXPECT_EQ(folder.jpgFileSize + folder.rawFileSize, 0);
    EXPECT_EQ(folder.fileModDate, PhotoItem::distantPast());

    const PhotoItem& pair = items[1];
    EXPECT_EQ(pair.jpgURL, dir.filePath("A.jpg"));
    EXPECT_EQ(pair.rawURL, dir.filePath("A.cr2"));
    EXPECT_EQ(pair.jpgFileSize, 100);
    EXPECT_EQ(pair.rawFileSize, 300);
    EXPECT_EQ(pair.fileModDate.toSecsSinceEpoch(), 1'600'000'000);  // the JPEG's date

    const PhotoItem& raw = items[2];
    EXPECT_EQ(raw.rawURL, raw.jpgURL);
    EXPECT_EQ(raw.jpgFileSize, 0);
    EXPECT_EQ(raw.rawFileSize, 50);
    EXPECT_EQ(raw.fileModDate.toSecsSinceEpoch(), 1'500'000'000);

    const PhotoItem& video = items[3];
    EXPECT_FALSE(video.rawURL.has_value());
    EXPECT_EQ(video.jpgFileSize, 70);
    EXPECT_TRUE(video.isVideoFile());
    EXPECT_FALSE(video.videoDuration.has_value());

    // Every scan gives fresh ids.
    const auto again = scanAndMatch(dir.path(), false, ScanOptions{false});
    EXPECT_NE(again[1].id, pair.id);
    EXPECT_FALSE(again[1] == pair);
}

TEST(FolderScan, UnreadableAndOddEntries) {
    EXPECT_TRUE(scanAndMatch("/nonexistent/korvanel/folder", false).isEmpty());
    EXPECT_TRUE(scanAndMatch("/nonexistent/korvanel/folder", true).isEmpty());

    QTemporaryDir dir;
    makeFile(dir.filePath("real.jpg"));
    QFile::link(dir.filePath("real.jpg"), dir.filePath("link.jpg"));
    QDir().mkpath(dir.filePath("target"));
    QFile::link(dir.filePath("target"), dir.filePath("linkdir"));
    // A JPEG with no extension at all is recognised by its content.
    makeFile(dir.filePath("scan0001"), kJpegBytes);
    makeFile(dir.filePath("readme"), "just text");
    EXPECT_EQ(render(scanAndMatch(dir.path(), false, ScanOptions{false}), dir.path()),
              QStringList({"[target]", "real.jpg", "scan0001"}));
}

// A name that is not valid UTF-8 ("caf\xe9.jpg" from an old Latin-1 camera card) decodes to a
// different name; the file could not be opened under it and a sidecar would get a third name.
// Such files and folders are skipped and the scan says so; every other file is listed as usual.
TEST(FolderScan, NamesThatAreNotUtf8AreSkippedAndReported) {
    QTemporaryDir dir;
    makeFile(dir.filePath("good.jpg"), kJpegBytes);
    makeFile(dir.filePath("한글.jpg"), kJpegBytes);
    const QByteArray root = QFile::encodeName(dir.path());
    for (const QByteArray& name : {QByteArray("caf\xe9.jpg"), QByteArray("\xff\xfe.CR2")}) {
        const int fd = ::open((root + '/' + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, kJpegBytes.constData(), size_t(kJpegBytes.size())), kJpegBytes.size());
        ::close(fd);
    }
    ASSERT_EQ(::mkdir((root + "/d\xe9j\xe0").constData(), 0755), 0);
    ASSERT_EQ(::close(::open((root + "/d\xe9j\xe0/inside.jpg").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)), 0);

    int reported = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(skippedEntriesNotification), Delivery::Direct, [&](const Notification& n) {
            reported += n.userInfo.value("count").toInt();
            EXPECT_EQ(n.object.toString(), dir.path());
        });
    EXPECT_EQ(render(scanAndMatch(dir.path(), true, ScanOptions{false}), dir.path()),
              QStringList({"good.jpg", "한글.jpg"}));
    EXPECT_EQ(reported, 3);
    for (const PhotoItem& p : scanAndMatch(dir.path(), false, ScanOptions{false}))
        EXPECT_TRUE(QFileInfo::exists(p.jpgURL)) << p.jpgURL.toStdString();
    NotificationCenter::defaultCenter().removeObserver(token);
}

// Each file lands in the list by its kind: JPEGs, RAWs alone, other images, videos; the type the
// system names wins over the extension, and only a file without one is judged by its content.
TEST(FolderScan, KindsByTypeThenExtension) {
    QTemporaryDir dir;
    const std::vector<std::pair<const char*, QByteArray>> files = {
        {"j1.JPG", {}},  {"j2.jpe", {}},  {"r1.CR3", {}},   {"r2.gpr", {}},   {"r3.dng", {}},      {"o1.heic", {}},
        {"o2.hdr", {}},  {"v1.MOV", {}},  {"u1.svg", {}},   {"u2.txt", {}},   {"noext", kJpegBytes}, {"noext2", "text"},
    };
    for (const auto& [name, content] : files) makeFile(dir.filePath(name), content);
    EXPECT_EQ(render(scanAndMatch(dir.path(), false, ScanOptions{false}), dir.path()),
              (QStringList{"j1.JPG", "j2.jpe", "noext", "RAW r1.CR3", "RAW r2.gpr", "RAW r3.dng", "o1.heic", "o2.hdr",
                           "v1.MOV"}));
}

TEST(FolderScan, TrailingFileNumbers) {
    const std::vector<std::pair<QString, std::optional<qint64>>> cases = {
        {"img_1234", 1234},
        {"img_1234-edit", 1234},
        {"_mg_01234", 1234},
        {"dsc01234 (2)", 1234},
        {"a_100_200_12", 200},
        {"burst_123456_7", 123456},
        {"a7r_01", 1},
        {"photo", std::nullopt},
        {QString::fromUtf8("x\u00bd\u00b2"), std::nullopt},          // fraction and superscript only
        {"n_99999999999999999999", std::nullopt},                  // too large
        {QString::fromUtf8("IMG_0042\u00bd"), std::nullopt},        // the run holds a fraction
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(extractTrailingNumber(name), expected);
    }
}

TEST(FolderScan, ExtensionUnions) {
    EXPECT_EQ(allImageExtensions().size(), 2 + 26 + 27);
    EXPECT_EQ(allMediaExtensions().size(), 2 + 26 + 27 + 4);
    EXPECT_TRUE(allMediaExtensions().contains("m4v"));
}

TEST(FolderScan, VideoThumbnailOfTheFirstFrame) {
    const QString sample = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";
    REQUIRE_INSTALLED(QFileInfo::exists(sample), "the sample video (opencv-doc)");
    const QImage image = ThumbnailSources::videoFirstFrame(sample, 400);
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(std::max(image.width(), image.height()), 400);
    EXPECT_GT(image.width(), 0);

    QTemporaryDir dir;
    makeFile(dir.filePath("broken.mov"), "not a video");
    EXPECT_TRUE(ThumbnailSources::videoFirstFrame(dir.filePath("broken.mov"), 400).isNull());
    EXPECT_TRUE(ThumbnailSources::videoFirstFrame(dir.filePath("missing.mp4"), 400).isNull());
}
