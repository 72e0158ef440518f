#include "GridFixture.h"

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

TEST(GridFileDrops, CopiesWithoutOverwritingAndReportsFailures) {
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    const QString dest = dir.filePath("dest");
    write(src + "/A.JPG", "new");
    write(src + "/B.JPG", "b");
    write(dest + "/A.JPG", "old");
    write(dest + "/C.JPG", "c");
    const auto result = GridFileDrops::transfer(
        {src + "/A.JPG", src + "/B.JPG", src + "/missing.JPG", dest + "/C.JPG", src}, dest, false);
    EXPECT_EQ(result.transferred, 2);
    EXPECT_EQ(result.failed, (QStringList{src + "/missing.JPG", src}));
    EXPECT_EQ(read(dest + "/A.JPG"), QByteArray("old"));  // never overwritten
    EXPECT_EQ(read(dest + "/A_1.JPG"), QByteArray("new"));
    EXPECT_TRUE(QFile::exists(src + "/A.JPG"));          // a copy keeps the source
    EXPECT_EQ(read(dest + "/C.JPG"), QByteArray("c"));    // already there: left alone
}

TEST(GridFileDrops, MoveTakesTheSourceAway) {
    QTemporaryDir dir;
    write(dir.filePath("src/A.JPG"), "a");
    // Into a folder that does not exist: nothing moves, the source stays.
    const auto none = GridFileDrops::transfer({dir.filePath("src/A.JPG")}, dir.filePath("dest"), true);
    EXPECT_EQ(none.transferred, 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("src/A.JPG")));
    QDir().mkpath(dir.filePath("dest"));
    const auto again = GridFileDrops::transfer({dir.filePath("src/A.JPG")}, dir.filePath("dest"), true);
    EXPECT_EQ(again.transferred, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("src/A.JPG")));
    EXPECT_EQ(read(dir.filePath("dest/A.JPG")), QByteArray("a"));
}

TEST(GridFileDrops, ImportRunsInBackgroundThenTellsAndReloads) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    const QString dest = fx.dir.filePath("shoot");
    QDir().mkpath(dest);
    write(fx.dir.filePath("in/X.JPG"), "x");
    store.folderURL = dest;
    GridFileDrops::importFiles(store, {fx.dir.filePath("in/X.JPG"), fx.dir.filePath("in/none.JPG")}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.folders.loads.isEmpty(); }, 5000));
    EXPECT_EQ(fx.folders.loads.first(), qMakePair(dest, true));
    EXPECT_EQ(store.toastMessage.get(), QStringLiteral("1개 복사됨, 실패 1개"));
    EXPECT_TRUE(QFile::exists(dest + "/X.JPG"));
}
