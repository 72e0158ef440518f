#include "support/BackgroundWork.h"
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

namespace {
QColor middle(const QImage& img) { return img.pixelColor(img.width() / 2, img.height() / 2); }
bool solidJpeg(const QString& path, const QColor& c) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(40, 30);
    spec.content = Fixtures::Content::solid;
    spec.color = c;
    return Fixtures::writeJpeg(path, spec);
}
} // namespace

TEST(FolderPreviewCache, PicksSpreadOverTheCandidates) {
    struct Case { int n; QList<int> picks; };
    for (const Case& c : {Case{0, {}}, Case{2, {0, 1}}, Case{4, {0, 1, 2, 3}}, Case{5, {0, 1, 2, 3}},
                          Case{8, {0, 2, 4, 6}}, Case{103, {0, 25, 50, 75}}})
        EXPECT_EQ(FolderPreviewCache::pickPositions(c.n), c.picks) << c.n;

    // Eight photos: the previews are those at 0, 2, 4 and 6, in that order.
    QTemporaryDir dir;
    const QString folder = dir.filePath("eight");
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(solidJpeg(folder + QStringLiteral("/P%1.jpg").arg(i), QColor::fromHsv(i * 40, 255, 255)));
    const auto e = FolderPreviewCache::compute(folder);
    ASSERT_EQ(e.images.size(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(middle(e.images[k]).hsvHue(), QColor::fromHsv(k * 2 * 40, 255, 255).hsvHue(), 12) << k;
    EXPECT_LE(std::max(e.images[0].width(), e.images[0].height()), 120);
}

TEST(FolderPreviewCache, BorrowsFromSubfoldersOnlyWithoutOwnMedia) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("events");
    // Five subfolders with photos; a note file is no media.
    for (int i = 0; i < 5; ++i) {
        const QString sub = folder + QStringLiteral("/day%1").arg(i);
        ASSERT_TRUE(Fixtures::writeText(sub + "/a.txt", "x"));
        ASSERT_TRUE(solidJpeg(sub + "/b.JPG", QColor::fromHsv(i * 60, 255, 255)));
        ASSERT_TRUE(solidJpeg(sub + "/c.JPG", Qt::black));
    }
    auto e = FolderPreviewCache::compute(folder);
    EXPECT_EQ(e.count, 0) << "borrowed previews are not counted";
    EXPECT_EQ(e.subfolders, 5);
    ASSERT_EQ(e.images.size(), 4);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(middle(e.images[k]).hsvHue(), k * 60, 12) << k;
    EXPECT_TRUE(FolderPreviewCache::statusLine(e, false).isEmpty());

    // With one photo of its own nothing is borrowed.
    ASSERT_TRUE(solidJpeg(folder + "/own.jpg", Qt::white));
    e = FolderPreviewCache::compute(folder);
    EXPECT_EQ(e.count, 1);
    ASSERT_EQ(e.images.size(), 1);
}

TEST(FolderPreviewCache, CountsAndLinesForFoldersWithoutPreviews) {
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + "/empty"));
    for (const char* sub : {"/three/a", "/three/b", "/three/c", "/one/only", "/one/.hidden"})
        ASSERT_TRUE(QDir().mkpath(root + sub));
    ASSERT_TRUE(Fixtures::writeText(root + "/one/.secret.JPG", "x"));
    ASSERT_TRUE(QDir().mkpath(root + "/odd/album.jpg"));  // a folder named like a photo
    ASSERT_TRUE(Fixtures::writeText(root + "/broken/X.NEF", "not a raw"));

    struct Case {
        const char* folder;
        int count, subfolders;
        const char* korean;
        const char* english;
    };
    const Case cases[] = {
        {"/empty", 0, 0, "파일 없음", "No files"},
        {"/three", 0, 3, "3개 폴더", "3 folders"},
        {"/one", 0, 1, "1개 폴더", "1 folders"},
        {"/odd", 1, 1, "1개 폴더", "1 folders"},
        {"/broken", 1, 0, "", ""},  // a media file without a picture: the badge only
        {"/missing", 0, 0, "파일 없음", "No files"},
    };
    for (const Case& c : cases) {
        const auto e = FolderPreviewCache::compute(root + c.folder);
        EXPECT_EQ(e.count, c.count) << c.folder;
        EXPECT_EQ(e.subfolders, c.subfolders) << c.folder;
        EXPECT_TRUE(e.images.isEmpty()) << c.folder;
        EXPECT_EQ(FolderPreviewCache::statusLine(e, false), QString::fromUtf8(c.korean)) << c.folder;
        EXPECT_EQ(FolderPreviewCache::statusLine(e, true), QString::fromUtf8(c.english)) << c.folder;
    }
    EXPECT_TRUE(FolderPreviewCache::compute(root + "/missing").unreadable);

    EXPECT_FALSE(FolderPreviewCache::englishTexts(std::nullopt));
    EXPECT_FALSE(FolderPreviewCache::englishTexts(QStringLiteral("ko")));
    EXPECT_TRUE(FolderPreviewCache::englishTexts(QStringLiteral("en")));
    EXPECT_TRUE(FolderPreviewCache::englishTexts(QStringLiteral("fr")));
}

TEST(FolderPreviewCache, UnreadableFolderIsNotCachedButNotListedOnEveryPaint) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("later");
    FolderPreviewCache cache;
    QSignalSpy ready(&cache, &FolderPreviewCache::entryReady);
    EXPECT_FALSE(cache.entry(folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 1; }, 5000));
    ASSERT_TRUE(cache.entry(folder));
    EXPECT_TRUE(cache.entry(folder)->unreadable);
    BackgroundWork::finish();
    EXPECT_EQ(ready.count(), 1) << "asking again does not list again";

    // The folder appears; a new list tries it again.
    ASSERT_TRUE(solidJpeg(folder + "/a.jpg", Qt::red));
    cache.forgetUnreadable();
    EXPECT_FALSE(cache.entry(folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 2; }, 5000));
    EXPECT_EQ(cache.entry(folder)->count, 1);
}
