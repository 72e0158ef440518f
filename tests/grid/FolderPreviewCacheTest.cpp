#include "grid/FolderPreviewCache.h"

#include "support/Fixtures.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(FolderPreviewCache, CountsMediaAndSubfoldersAndMakesAtMostFourPreviews) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("f");
    for (int i = 0; i < 5; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(200, 150);
        ASSERT_TRUE(Fixtures::writeJpeg(folder + QStringLiteral("/IMG_%1.JPG").arg(i), spec));
    }
    ASSERT_TRUE(Fixtures::writeText(folder + "/notes.txt", "x"));
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/.hidden.JPG"));
    QDir().mkpath(folder + "/sub");
    QDir().mkpath(folder + "/.cache");
    const auto e = FolderPreviewCache::compute(folder);
    EXPECT_EQ(e.count, 5);
    EXPECT_EQ(e.subfolders, 1);
    EXPECT_EQ(e.images.size(), 4);
    const auto empty = FolderPreviewCache::compute(folder + "/sub");
    EXPECT_EQ(empty.count, 0);
    EXPECT_TRUE(empty.images.isEmpty());

    FolderPreviewCache cache;
    QSignalSpy ready(&cache, &FolderPreviewCache::entryReady);
    EXPECT_FALSE(cache.entry(folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, 5000));
    ASSERT_TRUE(cache.entry(folder));
    EXPECT_EQ(cache.entry(folder)->count, 5);
}
