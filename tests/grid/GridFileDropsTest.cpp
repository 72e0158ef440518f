#include "GridFixture.h"

#include "grid/FolderPreviewCache.h"
#include "grid/GridFileDrops.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(GridFileDrops, ImportTakesSupportedFilesNeverOverwritesThenReloads) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    const QString dest = fx.dir.filePath("shoot");
    write(dest + "/A.JPG", "old");
    write(fx.dir.filePath("in/A.JPG"), "new");
    write(fx.dir.filePath("in/readme.txt"), "t");
    store.folderURL = dest;
    // The open folder's picture is worked out first, so that forgetting it shows.
    FolderPreviewCache::shared().entry(dest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FolderPreviewCache::shared().entry(dest).has_value(); }, 5000));

    GridFileDrops::importFiles(store, {fx.dir.filePath("in/A.JPG"), fx.dir.filePath("in/readme.txt")}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.folders.loads.isEmpty(); }, 5000));
    EXPECT_EQ(fx.folders.loads.first(), qMakePair(dest, true));
    EXPECT_EQ(store.toastMessage.get(), QStringLiteral("1장 복사 완료"));
    EXPECT_EQ(read(dest + "/A.JPG"), QByteArray("old"));
    EXPECT_EQ(read(dest + "/A (1).JPG"), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(dest + "/readme.txt"));
    EXPECT_FALSE(FolderPreviewCache::shared().entry(dest).has_value());
}

TEST(GridFileDrops, ImportWithoutAFolderOpenAsksForOne) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    write(fx.dir.filePath("in/X.JPG"), "x");
    GridFileDrops::importFiles(store, {fx.dir.filePath("in/X.JPG")}, true);
    EXPECT_EQ(store.toastMessage.get(), QStringLiteral("먼저 폴더를 열어주세요"));
    EXPECT_TRUE(QFile::exists(fx.dir.filePath("in/X.JPG")));
}

TEST(GridFileDrops, MoveIntoAFolderLeavesATakenNameAlone) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    const QString dest = fx.dir.filePath("shoot/sub");
    write(fx.dir.filePath("in/A.JPG"), "a");
    write(fx.dir.filePath("in/B.JPG"), "new");
    write(dest + "/B.JPG", "old");
    GridFileDrops::moveFilesInto(store, {fx.dir.filePath("in/A.JPG"), fx.dir.filePath("in/B.JPG")}, dest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.fileMoveActive.get(); }, 5000));
    EXPECT_EQ(read(dest + "/A.JPG"), QByteArray("a"));
    EXPECT_FALSE(QFile::exists(fx.dir.filePath("in/A.JPG")));
    EXPECT_EQ(read(dest + "/B.JPG"), QByteArray("old"));  // skipped, never overwritten or renamed
    EXPECT_EQ(read(fx.dir.filePath("in/B.JPG")), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(dest + "/B_1.JPG"));
}
