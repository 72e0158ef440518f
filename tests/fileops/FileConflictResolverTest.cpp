#include "fileops/FileConflictResolver.h"

#include "support/Fixtures.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace FileConflictResolver;

class FileConflictResolverTest : public ::testing::Test {
protected:
    QString path(const QString& rel) const { return dir.filePath(rel); }
    QString make(const QString& rel, const QByteArray& bytes) {
        const QString p = path(rel);
        EXPECT_TRUE(Fixtures::writeText(p, bytes));
        return p;
    }
    QString mkdir(const QString& rel) {
        QDir().mkpath(path(rel));
        return path(rel);
    }
    QByteArray read(const QString& rel) const {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QByteArray readAbs(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

TEST_F(FileConflictResolverTest, DetectsExistingNamesButNotItemsAlreadyInPlace) {
    const QString dest = mkdir("dest");
    const QString inPlace = make("dest/here.jpg", "x");
    const QString file = make("src/IMG.JPG", "new");
    make("dest/IMG.JPG", "old");
    const QString folder = mkdir("src/Shoot");
    mkdir("dest/Shoot");
    const QString fileOnFolder = make("src/Mixed", "file");
    mkdir("dest/Mixed");
    const QString fresh = make("src/fresh.jpg", "f");

    EXPECT_TRUE(detectConflicts({}, dest).isEmpty());
    const QList<FileConflict> c = detectConflicts({inPlace, file, folder, fresh, fileOnFolder}, dest + "/./");
    ASSERT_EQ(c.size(), 3);
    EXPECT_EQ(c[0].source, file);
    EXPECT_EQ(QDir::cleanPath(c[0].dest), path("dest/IMG.JPG"));
    EXPECT_FALSE(c[0].isFolder);
    EXPECT_EQ(c[1].source, folder);
    EXPECT_TRUE(c[1].isFolder);
    EXPECT_EQ(c[2].source, fileOnFolder);
    EXPECT_TRUE(c[2].isFolder); // the kind of what is already there
}

TEST_F(FileConflictResolverTest, UniqueDestinationNumbersFromOne) {
    const QString dest = mkdir("dest");
    make("dest/IMG_0001.CR3", "");
    make("dest/IMG_0001_1.CR3", "");
    mkdir("dest/Shoot");
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"IMG_0001.CR3", "IMG_0001_2.CR3"},
        {"Shoot", "Shoot_1"},
        {"archive.tar.gz", "archive.tar_1.gz"},
        {"NOEXT", "NOEXT_1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uniqueDestination(path(QString("src/") + c.name), dest), QDir(dest).filePath(c.expected)) << c.name;
}

TEST_F(FileConflictResolverTest, UniqueDestinationStopsAfter9999Candidates) {
    const QString dest = mkdir("dest");
    for (int n = 1; n <= 9999; ++n) QFile(QDir(dest).filePath(QString("a_%1").arg(n))).open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueDestination("a", dest), QDir(dest).filePath("a_9999"));
}

TEST_F(FileConflictResolverTest, MergeWithSkipKeepsExistingAndFillsTheRest) {
    make("src/Shoot/a.jpg", "new a");
    make("src/Shoot/b.jpg", "new b!");
    make("src/Shoot/sub/c.jpg", "new c");
    make("src/Shoot/.hidden", "h");
    make("dest/Shoot/a.jpg", "old a");
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        QList<QString> progress;
        const MergeResult r = mergeFolders(path("src/Shoot"), path("dest/Shoot"), cut, SubFileConflictMode::skip,
                                           [&](const QString& item, qint64) { progress << item; });
        if (!cut) {
            EXPECT_EQ(r.success, 3);
            EXPECT_EQ(r.skipped, 1);
            EXPECT_EQ(r.bytes, 5 + 6 + 5 + 1);
            EXPECT_EQ(progress.size(), 4);
            EXPECT_EQ(r.transferred.size(), 3);
            EXPECT_TRUE(r.setAside.isEmpty());
            EXPECT_EQ(read("src/Shoot/b.jpg"), "new b!");
        } else {
            // The copies made above are in the way now: everything is skipped and nothing moves.
            EXPECT_EQ(r.success, 0);
            EXPECT_EQ(r.skipped, 4);
        }
        EXPECT_EQ(read("dest/Shoot/a.jpg"), "old a");
        EXPECT_EQ(read("dest/Shoot/b.jpg"), "new b!");
        EXPECT_EQ(read("dest/Shoot/sub/c.jpg"), "new c");
        EXPECT_EQ(read("dest/Shoot/.hidden"), "h");
        EXPECT_TRUE(QFileInfo::exists(path("src/Shoot/a.jpg")));
    }
}

TEST_F(FileConflictResolverTest, CutMergeWithSkipKeepsTheSourceOfWhatStayed) {
    make("src/Shoot/a.jpg", "new a");
    make("src/Shoot/b.jpg", "b");
    make("src/Shoot/sub/c.jpg", "c");
    make("dest/Shoot/a.jpg", "old a");
    const MergeResult r = mergeFolders(path("src/Shoot"), path("dest/Shoot"), true, SubFileConflictMode::skip);
    EXPECT_EQ(r.success, 2);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(read("src/Shoot/a.jpg"), "new a");
    EXPECT_FALSE(QFileInfo::exists(path("src/Shoot/b.jpg")));
    EXPECT_FALSE(QFileInfo::exists(path("src/Shoot/sub"))); // emptied, removed
    EXPECT_EQ(read("dest/Shoot/sub/c.jpg"), "c");
    EXPECT_EQ(r.createdFolders, QStringList{path("dest/Shoot/sub")});
}

TEST_F(FileConflictResolverTest, OverwriteSetsReplacedItemsAsideInTheTrash) {
    make("src/Shoot/a.jpg", "new a");
    make("src/Shoot/Folder", "a file meeting a folder");
    make("src/Shoot/File/x.jpg", "x");
    make("src/Shoot/File/y/z.jpg", "z");
    make("dest/Shoot/a.jpg", "old a");
    make("dest/Shoot/Folder/kept.jpg", "old folder content");
    make("dest/Shoot/File", "old file");
    const MergeResult r = mergeFolders(path("src/Shoot"), path("dest/Shoot"), false, SubFileConflictMode::overwrite);
    EXPECT_EQ(r.success, 3); // the folder meeting a file goes as one item
    EXPECT_EQ(read("dest/Shoot/a.jpg"), "new a");
    EXPECT_EQ(read("dest/Shoot/Folder"), "a file meeting a folder");
    EXPECT_EQ(read("dest/Shoot/File/y/z.jpg"), "z");
    ASSERT_EQ(r.setAside.size(), 3);
    QHash<QString, QString> trashed;
    for (const FileTransferPair& p : r.setAside) trashed.insert(p.source, p.dest);
    EXPECT_EQ(readAbs(trashed.value(path("dest/Shoot/a.jpg"))), "old a");
    EXPECT_EQ(readAbs(trashed.value(path("dest/Shoot/Folder")) + "/kept.jpg"), "old folder content");
    EXPECT_EQ(readAbs(trashed.value(path("dest/Shoot/File"))), "old file");
}

TEST_F(FileConflictResolverTest, CancelStopsAtTheNextItemAndKeepsWhatWasDone) {
    for (int i = 0; i < 5; ++i) make(QString("src/Shoot/%1.jpg").arg(i), "x");
    int calls = 0;
    const MergeResult r = mergeFolders(path("src/Shoot"), path("dest/Shoot"), true, SubFileConflictMode::overwrite,
                                       [&](const QString&, qint64) { ++calls; }, [&] { return calls >= 2; });
    EXPECT_EQ(r.success, 2);
    ASSERT_EQ(r.transferred.size(), 2);
    for (const FileTransferPair& p : r.transferred) {
        EXPECT_FALSE(QFileInfo::exists(p.source));
        EXPECT_EQ(readAbs(p.dest), "x");
    }
    EXPECT_EQ(QDir(path("src/Shoot")).entryList(QDir::Files).size(), 3); // not empty, so it stays
}

TEST_F(FileConflictResolverTest, NeverMergesAFolderIntoItselfOrItsOwnSubfolder) {
    make("src/Shoot/a.jpg", "a");
    mkdir("src/Shoot/sub");
    for (const QString& target : {path("src/Shoot"), path("src/Shoot/./"), path("src/Shoot/sub"), path("src/Shoot/sub/deeper")}) {
        const MergeResult r = mergeFolders(path("src/Shoot"), target, true, SubFileConflictMode::overwrite);
        EXPECT_EQ(r.success, 0);
        EXPECT_TRUE(r.transferred.isEmpty());
        EXPECT_EQ(r.bytes, 0);
    }
    EXPECT_EQ(read("src/Shoot/a.jpg"), "a");
    EXPECT_FALSE(QFileInfo::exists(path("src/Shoot/sub/deeper")));
}

TEST_F(FileConflictResolverTest, ItemSizeCountsHiddenFilesAndMissingIsZero) {
    make("f/a", "12345");
    make("f/.h", "123");
    make("f/sub/b", "12");
    EXPECT_EQ(itemSize(path("f")), 10);
    EXPECT_EQ(itemSize(path("f/a")), 5);
    EXPECT_EQ(itemSize(path("missing")), 0);
}

// A folder moved to another disk while things are written into it (a file manager, a sidecar being
// saved): what appeared or changed meanwhile goes with it, a file that never stops changing stays
// where it was, and nothing is deleted uncopied.
TEST_F(FileConflictResolverTest, AFolderMovedAcrossDisksTakesWhatWasWrittenIntoItMeanwhile) {
    const QString card = mkdir("card");
    MOUNT_SMALL_DISK(disk, card, "size=1m");
    for (const char* name : {"A.JPG", "B.JPG", "Sub/C.JPG", "Live.JPG"})
        make("Roll/" + QString::fromLatin1(name), QByteArray(name).left(1));
    int files = 0;
    const bool moved = Files::moveItem(path("Roll"), card + "/Roll", [&] {
        ++files;
        if (files == 1) {
            make("Roll/NEW.JPG", "new");
            make("Roll/Sub/NEW.xmp", "xmp");
        }
        if (files == 3) make("Roll/B.JPG", "b2");
        make("Roll/Live.JPG", QByteArray::number(files));
    });
    EXPECT_TRUE(moved);
    const QHash<QString, QByteArray> arrived{
        {"A.JPG", "A"}, {"B.JPG", "b2"}, {"Sub/C.JPG", "S"}, {"NEW.JPG", "new"}, {"Sub/NEW.xmp", "xmp"}};
    for (auto it = arrived.cbegin(); it != arrived.cend(); ++it)
        EXPECT_EQ(readAbs(card + "/Roll/" + it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(QDir(path("Roll")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Live.JPG"});
    EXPECT_EQ(read("Roll/Live.JPG"), QByteArray::number(files));
}

} // namespace
