// Files of other folders: the JPG/RAW match copy, the JPG+RAW links of the list and the path
// bar's folders.
#include "matching/BreadcrumbPath.h"
#include "matching/JpgRawLinker.h"
#include "matching/MatchCopyService.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(FileSync, MatchCopyNeverLosesASourceAndReplacesOnlyWithACompleteCopy) {
    QTemporaryDir dir;
    const QString jpg = dir.filePath("dest/JPG");   // the JPG folder is the destination's "JPG"
    const QString raw = dir.filePath("raws");
    for (const char* n : {"A.JPG", "B.jpeg", "b.jpg", "C.jpg", ".D.jpg", "notes.txt"})
        ASSERT_TRUE(Fixtures::writeText(jpg + "/" + n, QByteArray("jpg ") + n));
    for (const char* n : {"A.CR3", "A.DNG", "B.CR3", "E.NEF", ".D.CR3"})
        ASSERT_TRUE(Fixtures::writeText(raw + "/" + n, QByteArray("raw ") + n));
    ASSERT_TRUE(QDir().mkpath(raw + "/C.CR3"));  // a folder named like a RAW is no RAW
    // A stale copy already in the target: replaced by the new one.
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("dest/RAW/A.CR3"), "old"));

    QList<int> progress;
    const RawMatchResult r =
        MatchCopyService::perform(jpg, raw, dir.filePath("dest"), [&](int done, int) { progress.append(done); });
    // Hidden files count and are copied like the others.
    EXPECT_EQ(r.jpgCount, 5);
    EXPECT_EQ(r.rawCount, 5);
    EXPECT_EQ(r.matchedCount, 3);
    EXPECT_EQ(r.jpgOnlyNames, (QStringList{"C", "b"}));
    EXPECT_EQ(r.rawOnlyNames, (QStringList{"E"}));
    EXPECT_TRUE(r.failedNames.isEmpty());
    EXPECT_EQ(r.destFolder, dir.filePath("dest"));
    EXPECT_EQ(progress, (QList<int>{1, 2, 3, 4, 5, 6, 7}));  // .D.jpg, .D.CR3, A.JPG, A.CR3, A.DNG, B.jpeg, B.CR3

    // The JPGs stayed where they were (their target is the file itself), untouched.
    EXPECT_EQ(filesIn(jpg), (QStringList{".D.jpg", "A.JPG", "B.jpeg", "C.jpg", "b.jpg", "notes.txt"}));
    EXPECT_EQ(Fixtures::readBytes(jpg + "/A.JPG"), "jpg A.JPG");
    // Every RAW of a matched name, the stale copy replaced; no temporary file left behind.
    EXPECT_EQ(filesIn(dir.filePath("dest/RAW")), (QStringList{".D.CR3", "A.CR3", "A.DNG", "B.CR3"}));
    EXPECT_EQ(Fixtures::readBytes(dir.filePath("dest/RAW/A.CR3")), "raw A.CR3");
    EXPECT_EQ(Fixtures::readBytes(dir.filePath("dest/RAW/.D.CR3")), "raw .D.CR3");
    EXPECT_EQ(Fixtures::readBytes(raw + "/A.CR3"), "raw A.CR3");

    // A copy stopped half-way leaves the existing target as it was, and no partial file.
    ASSERT_TRUE(Fixtures::writeText(raw + "/A.CR3", QByteArray(3 << 20, 'n')));
    std::atomic<bool> cancel{false};
    const RawMatchResult stopped = MatchCopyService::perform(jpg, raw, dir.filePath("dest"),
                                                             [&](int, int) { cancel = true; }, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(Fixtures::readBytes(dir.filePath("dest/RAW/A.CR3")), "raw A.CR3");
    EXPECT_EQ(filesIn(dir.filePath("dest/RAW")), (QStringList{".D.CR3", "A.CR3", "A.DNG", "B.CR3"}));

    // A folder in a target's place is reported by the file's name and left alone.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("dest2/RAW/B.CR3")));
    const RawMatchResult blocked = MatchCopyService::perform(jpg, raw, dir.filePath("dest2"));
    ASSERT_EQ(blocked.failedNames.size(), 1);
    EXPECT_EQ(blocked.failedNames[0].first, QStringLiteral("B.CR3"));
    EXPECT_FALSE(blocked.failedNames[0].second.isEmpty());
    EXPECT_EQ(Fixtures::readBytes(dir.filePath("dest2/RAW/A.CR3")).size(), 3 << 20);

    // Folders that cannot be read count as empty.
    const RawMatchResult empty = MatchCopyService::perform(dir.filePath("x"), dir.filePath("y"), dir.filePath("z"));
    EXPECT_EQ(empty.jpgCount + empty.rawCount + empty.matchedCount, 0);
    EXPECT_TRUE(QFileInfo(dir.filePath("z/JPG")).isDir() && QFileInfo(dir.filePath("z/RAW")).isDir());
}

TEST(FileSync, LinksRawsToJpgsAndJpgsToRawsByExactBaseName) {
    QTemporaryDir dir;
    const QString other = dir.filePath("other");
    for (const char* n : {"IMG_0001.CR3", "img_0002.cr3", "IMG_0003.JPG", "IMG_0003.CR3", "IMG_0004.CR3",
                          "IMG_0009.JPG", ".IMG_0001.CR3", "notes.txt"})
        ASSERT_TRUE(Fixtures::writeText(other + "/" + n, "12345"));
    QList<PhotoItem> photos{
        PhotoItem{.jpgURL = "/shoot/IMG_0001.JPG"},                                      // gets IMG_0001.CR3
        PhotoItem{.jpgURL = "/shoot/IMG_0002.JPG"},                                      // case differs: no link
        PhotoItem{.jpgURL = "/shoot/IMG_0003.CR3", .rawURL = "/shoot/IMG_0003.CR3"},     // RAW alone gets the JPG
        PhotoItem{.jpgURL = "/shoot/IMG_0004.JPG", .rawURL = "/shoot/IMG_0004.NEF"},     // has its RAW already
        PhotoItem{.jpgURL = "/shoot/IMG_0001", .isFolder = true},  // folders take no file,
        PhotoItem{.jpgURL = "/shoot/IMG_0009", .isFolder = true},  // but their names are on the list
    };
    const JpgRawLinker::FoundFiles found = JpgRawLinker::scan(other);
    EXPECT_EQ(found.bases.size(), 5);  // IMG_0003.JPG and IMG_0003.CR3 are one name
    const JpgRawLinker::Plan plan = JpgRawLinker::plan(photos, found);
    ASSERT_EQ(plan.links.size(), 2);
    EXPECT_EQ(plan.links[0].id, photos[0].id);
    EXPECT_TRUE(plan.links[0].attachesRaw);
    EXPECT_EQ(plan.links[1].id, photos[2].id);
    EXPECT_FALSE(plan.links[1].attachesRaw);
    EXPECT_EQ(plan.unmatched, QStringList{"img_0002"});

    JpgRawLinker::apply(photos[0], plan.links[0]);
    EXPECT_EQ(photos[0].rawURL, other + "/IMG_0001.CR3");
    EXPECT_EQ(photos[0].rawFileSize, 5);
    JpgRawLinker::apply(photos[2], plan.links[1]);
    EXPECT_EQ(photos[2].jpgURL, other + "/IMG_0003.JPG");
    EXPECT_EQ(photos[2].rawURL, QStringLiteral("/shoot/IMG_0003.CR3"));
    EXPECT_EQ(photos[2].jpgFileSize, 5);
    EXPECT_EQ(JpgRawLinker::message(1, "other", 5), QStringLiteral("매칭 완료: 1개 연결됨 (폴더: other, 총 5개 파일)"));
}

TEST(FileSync, PathBarNamesAndTheirFolders) {
    struct Case {
        QString path, home;
        QStringList names;
        QStringList folders;
    };
    const QList<Case> cases{
        {"/home/kim/Pictures/2024", "/home/kim", {"~", "Pictures", "2024"},
         {"/home/kim", "/home/kim/Pictures", "/home/kim/Pictures/2024"}},
        {"/home/kim", "/home/kim", {"~"}, {"/home/kim"}},
        {"/home/kimlee/x", "/home/kim", {"home", "kimlee", "x"}, {"/home", "/home/kimlee", "/home/kimlee/x"}},
        {"/media/kim/CARD/DCIM", "/home/kim", {"media", "kim", "CARD", "DCIM"},
         {"/media", "/media/kim", "/media/kim/CARD", "/media/kim/CARD/DCIM"}},
        {"/", "/home/kim", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BreadcrumbPath::components(c.path, c.home), c.names) << c.path.toStdString();
        for (int i = 0; i < c.folders.size(); ++i)
            EXPECT_EQ(BreadcrumbPath::folderAt(c.path, c.home, i), c.folders[i]) << c.path.toStdString() << " " << i;
    }
    QTemporaryDir dir;
    EXPECT_TRUE(BreadcrumbPath::isOpenable(dir.path(), "kim"));
    EXPECT_FALSE(BreadcrumbPath::isOpenable(dir.filePath("gone"), "kim"));
    for (const char* p : {"/", "/usr", "/proc", "/media", "/mnt", "/run/media"})
        EXPECT_FALSE(BreadcrumbPath::isOpenable(p, "kim")) << p;
    EXPECT_FALSE(BreadcrumbPath::isOpenable("/media/kim", "kim"));
}
