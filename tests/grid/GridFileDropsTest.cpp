#include "GridFixture.h"

#include "grid/FolderPreviewCache.h"
#include "grid/GridFileDrops.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "support/Fixtures.h"

#include <gtest/gtest.h>

TEST(GridFileDrops, ImportTakesSupportedFilesNeverOverwritesThenReloads) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    const QString dest = fx.dir.filePath("shoot");
    EXPECT_TRUE(Fixtures::writeText(dest + "/A.JPG", "old"));
    EXPECT_TRUE(Fixtures::writeText(fx.dir.filePath("in/A.JPG"), "new"));
    EXPECT_TRUE(Fixtures::writeText(fx.dir.filePath("in/readme.txt"), "t"));
    store.folderURL = dest;
    // The open folder's picture is worked out first, so that forgetting it shows.
    FolderPreviewCache::shared().entry(dest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FolderPreviewCache::shared().entry(dest).has_value(); }, 5000));

    GridFileDrops::importFiles(store, {fx.dir.filePath("in/A.JPG"), fx.dir.filePath("in/readme.txt")}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.folders.loads.isEmpty(); }, 5000));
    EXPECT_EQ(fx.folders.loads.first(), qMakePair(dest, true));
    EXPECT_EQ(store.toastMessage.get(), QStringLiteral("1장 복사 완료"));
    EXPECT_EQ(Fixtures::readBytes(dest + "/A.JPG"), QByteArray("old"));
    EXPECT_EQ(Fixtures::readBytes(dest + "/A (1).JPG"), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(dest + "/readme.txt"));
    EXPECT_FALSE(FolderPreviewCache::shared().entry(dest).has_value());
}

TEST(GridFileDrops, ImportWithoutAFolderOpenAsksForOne) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    EXPECT_TRUE(Fixtures::writeText(fx.dir.filePath("in/X.JPG"), "x"));
    GridFileDrops::importFiles(store, {fx.dir.filePath("in/X.JPG")}, true);
    EXPECT_EQ(store.toastMessage.get(), QStringLiteral("먼저 폴더를 열어주세요"));
    EXPECT_TRUE(QFile::exists(fx.dir.filePath("in/X.JPG")));
}

TEST(GridFileDrops, MoveIntoAFolderLeavesATakenNameAlone) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    const QString dest = fx.dir.filePath("shoot/sub");
    EXPECT_TRUE(Fixtures::writeText(fx.dir.filePath("in/A.JPG"), "a"));
    EXPECT_TRUE(Fixtures::writeText(fx.dir.filePath("in/B.JPG"), "new"));
    EXPECT_TRUE(Fixtures::writeText(dest + "/B.JPG", "old"));
    GridFileDrops::moveFilesInto(store, {fx.dir.filePath("in/A.JPG"), fx.dir.filePath("in/B.JPG")}, dest);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.fileMoveActive.get(); }, 5000));
    EXPECT_EQ(Fixtures::readBytes(dest + "/A.JPG"), QByteArray("a"));
    EXPECT_FALSE(QFile::exists(fx.dir.filePath("in/A.JPG")));
    EXPECT_EQ(Fixtures::readBytes(dest + "/B.JPG"), QByteArray("old"));  // skipped, never overwritten or renamed
    EXPECT_EQ(Fixtures::readBytes(fx.dir.filePath("in/B.JPG")), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(dest + "/B_1.JPG"));
}
