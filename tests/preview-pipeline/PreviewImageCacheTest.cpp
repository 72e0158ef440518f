#include <gtest/gtest.h>

#include "model/MemoryGuardService.h"
#include "model/NavigationPerformanceMonitor.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace {

QImage image(int w, int h, QColor c = Qt::gray) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// 100 x 100 RGB32: 40,000 bytes.
constexpr qint64 kCost = 40000;

}  // namespace

TEST(PreviewImageCache, EntryLimitEvictsLeastRecentlyUsed) {
    PreviewImageCache cache(QString(), 100 * kCost, 3);
    cache.setForTesting("a", image(100, 100));
    cache.setForTesting("b", image(100, 100));
    cache.setForTesting("c", image(100, 100));
    ASSERT_FALSE(cache.get("a").isNull());  // a becomes the newest
    cache.setForTesting("d", image(100, 100));
    EXPECT_EQ(cache.keysByRecencyForTesting(), (QStringList{"d", "a", "c"}));
    EXPECT_FALSE(cache.memoryContains("b"));
    EXPECT_EQ(cache.currentBytesForTesting(), 3 * kCost);
}

TEST(PreviewImageCache, ByteBudgetEvictsOldestAndRefusesOversizedImage) {
    PreviewImageCache cache(QString(), 2 * kCost + 10, 100);
    cache.setForTesting("a", image(100, 100));
    cache.setForTesting("b", image(100, 100));
    cache.setForTesting("c", image(100, 100));
    EXPECT_EQ(cache.keysByRecencyForTesting(), (QStringList{"c", "b"}));
    EXPECT_LE(cache.currentBytesForTesting(), cache.maxBytes());
    // One image above the whole budget would push everything out and still not fit.
    cache.setForTesting("huge", image(300, 300));
    EXPECT_FALSE(cache.memoryContains("huge"));
    EXPECT_EQ(cache.countForTesting(), 2);
    // Replacing a key counts its bytes once.
    cache.setForTesting("c", image(100, 100, Qt::red));
    EXPECT_EQ(cache.currentBytesForTesting(), 2 * kCost);
    // Lowering the limits evicts at once.
    cache.setMaxEntries(1);
    EXPECT_EQ(cache.keysByRecencyForTesting(), (QStringList{"c"}));
    EXPECT_EQ(cache.currentBytesForTesting(), kCost);
}

TEST(PreviewImageCache, ZeroLimitsStoreNothing) {
    QTemporaryDir dir;
    for (auto [bytes, entries] : {std::pair<qint64, int>{0, 10}, {10 * kCost, 0}}) {
        PreviewImageCache cache(dir.path(), bytes, entries);
        cache.setForTesting("a", image(100, 100));
        cache.waitForDiskWork();
        EXPECT_EQ(cache.countForTesting(), 0);
        EXPECT_FALSE(cache.diskFileExists("a"));
    }
}

TEST(PreviewImageCache, TrimOldestTruncatesAndClampsRatio) {
    struct Case {
        int entries;
        double ratio;
        int left;
    };
    const Case cases[] = {
        {9, 0.3, 7},  {3, 0.3, 3},  {10, 0.6, 4}, {10, 0.0, 10},  // 0 clamps to 0.05 -> 0
        {40, 0.0, 38}, {10, 1.0, 1}, {10, -2, 10}, {0, 0.5, 0},
    };
    for (const Case& c : cases) {
        PreviewImageCache cache(QString(), 1000 * kCost, 1000);
        for (int i = 0; i < c.entries; ++i) cache.setForTesting(QString::number(i), image(10, 10));
        cache.trimOldest(c.ratio);
        EXPECT_EQ(cache.countForTesting(), c.left) << c.entries << " " << c.ratio;
        if (c.left > 0 && c.left < c.entries) {
            // The newest survive.
            EXPECT_TRUE(cache.memoryContains(QString::number(c.entries - 1)));
            EXPECT_FALSE(cache.memoryContains("0"));
        }
    }
}

TEST(PreviewImageCache, DiskFileNamedByDjb2OfFileURL) {
    EXPECT_EQ(PreviewImageCache::djb2(""), 5381u);
    EXPECT_EQ(PreviewImageCache::djb2("a"), 5381u * 33 + 97);
    // Wraps around in 64 bits instead of failing on long keys.
    const QByteArray longKey(5000, 'z');
    EXPECT_NE(PreviewImageCache::djb2(longKey), 0u);
    const QString key = "/photos/My Trip/IMG 1.JPG.src-self-jpg.orig";
    const QByteArray url = "file:///photos/My%20Trip/IMG%201.JPG.src-self-jpg.orig";
    EXPECT_EQ(QUrl::fromLocalFile(key).toEncoded(), url);
    EXPECT_EQ(PreviewImageCache::diskFileName(key), QString::number(PreviewImageCache::djb2(url)) + ".jpg");
}

TEST(PreviewImageCache, DiskTierSurvivesMemoryAndIsRemovedWithTheKey) {
    QTemporaryDir dir;
    const QString key = "/p/x.jpg.src-self-jpg.orig";
    {
        PreviewImageCache cache(dir.path(), 100 * kCost, 10);
        cache.setForTesting(key, image(100, 80, QColor(200, 30, 30)));
        cache.waitForDiskWork();
        EXPECT_TRUE(cache.diskFileExists(key));
        EXPECT_TRUE(QFile::exists(dir.path() + "/" + PreviewImageCache::diskFileName(key)));
    }
    PreviewImageCache fresh(dir.path(), 100 * kCost, 10);
    EXPECT_FALSE(fresh.memoryContains(key));
    const QImage back = fresh.get(key);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(100, 80));
    EXPECT_NEAR(qRed(back.pixel(50, 40)), 200, 8);
    EXPECT_TRUE(fresh.memoryContains(key));

    fresh.remove(key);
    fresh.waitForDiskWork();
    EXPECT_FALSE(fresh.memoryContains(key));
    EXPECT_FALSE(fresh.diskFileExists(key));
    EXPECT_TRUE(fresh.get(key).isNull());
    EXPECT_EQ(fresh.currentBytesForTesting(), 0);
}

// A preview decoded before its key or its file was removed (the file deleted, replaced or turned)
// is refused, in memory and on disk, whatever size it was made at; one of another file, or decoded
// after the removal, is kept.
TEST(PreviewImageCache, APreviewMadeBeforeItsFileWasRemovedIsRefused) {
    const QString key = "/p/IMG_0001.JPG.src-self-jpg.r1234";  // a size removeFile does not list
    struct Case {
        const char* name;
        std::function<void(PreviewImageCache&)> remove;
        bool kept;
    };
    const Case cases[] = {
        {"its key", [&](PreviewImageCache& c) { c.remove(key); }, false},
        {"its file", [](PreviewImageCache& c) { c.removeFile("/p/IMG_0001.JPG"); }, false},
        {"another file", [](PreviewImageCache& c) { c.removeFile("/p/IMG_0002.JPG"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        PreviewImageCache cache(dir.path(), 100 * kCost, 10);
        const PreviewImageCache::Mark before = cache.mark();
        c.remove(cache);
        EXPECT_EQ(cache.set(key, image(100, 80), before), c.kept);
        cache.waitForDiskWork();
        EXPECT_EQ(cache.memoryContains(key), c.kept);
        EXPECT_EQ(cache.diskFileExists(key), c.kept);
        EXPECT_TRUE(cache.set(key, image(100, 80), cache.mark()));
    }
}

// A neighbour's disk copy waits: written newest first when asked, not when the entry left memory
// before, and not while decoding is busy (those stay deferred for the next quiet moment).
TEST(PreviewImageCache, DeferredDiskCopiesWaitForAQuietMoment) {
    QTemporaryDir dir;
    PreviewImageCache cache(dir.path(), 100 * kCost, 3);
    for (const char* key : {"/p/a", "/p/b", "/p/c", "/p/d"})
        cache.setForTesting(key, image(40, 30, QColor(20, 200, 20)), PreviewImageCache::DiskCopy::whenIdle);
    cache.setForTesting("/p/now", image(40, 30, QColor(20, 200, 20)));
    cache.waitForDiskWork();
    EXPECT_TRUE(cache.diskFileExists("/p/now"));
    // "/p/a" and "/p/b" left memory (three entries) before any quiet moment: no copy, no debt.
    EXPECT_EQ(cache.deferredDiskCopiesForTesting(), 2);
    for (const char* key : {"/p/a", "/p/b", "/p/c", "/p/d"}) EXPECT_FALSE(cache.diskFileExists(key)) << key;

    bool busy = false;
    int asked = 0;
    cache.writeDeferredDiskCopies([&] { return ++asked > 1 && (busy = true); });
    cache.waitForDiskWork();
    EXPECT_TRUE(busy);
    EXPECT_TRUE(cache.diskFileExists("/p/d"));  // the newest went first
    EXPECT_FALSE(cache.diskFileExists("/p/c"));
    EXPECT_EQ(cache.deferredDiskCopiesForTesting(), 1);

    cache.writeDeferredDiskCopies();
    cache.waitForDiskWork();
    EXPECT_TRUE(cache.diskFileExists("/p/c"));
    EXPECT_EQ(cache.deferredDiskCopiesForTesting(), 0);
    EXPECT_FALSE(cache.diskFileExists("/p/a"));
}

TEST(PreviewImageCache, RemoveFileDropsEveryStageOfThatFileOnly) {
    QTemporaryDir dir;
    PreviewImageCache cache(dir.path(), 100 * kCost, 50);
    const QStringList mine = {"/p/a.jpg.src-self-jpg.orig", "/p/a.jpg.src-raw-cr2.r2000", "/p/a.jpg.r1600"};
    const QStringList others = {"/p/a.jpg2.src-self-jpg2.orig", "/p/ab.jpg.src-self-jpg.orig"};
    for (const QString& k : mine + others) cache.setForTesting(k, image(10, 10));
    cache.waitForDiskWork();
    cache.removeFile("/p/a.jpg", {"/p/a.cr2"});
    cache.waitForDiskWork();
    for (const QString& k : mine) {
        EXPECT_FALSE(cache.memoryContains(k)) << qPrintable(k);
        EXPECT_FALSE(cache.diskFileExists(k)) << qPrintable(k);
    }
    for (const QString& k : others) EXPECT_TRUE(cache.memoryContains(k) && cache.diskFileExists(k)) << qPrintable(k);
    // Keys only on disk (an earlier session) go too.
    PreviewImageCache later(dir.path(), 100 * kCost, 50);
    later.setForTesting("/p/b.jpg.src-self-jpg.r1600", image(10, 10));
    later.waitForDiskWork();
    PreviewImageCache fresh(dir.path(), 100 * kCost, 50);
    fresh.removeFile("/p/b.jpg");
    fresh.waitForDiskWork();
    EXPECT_FALSE(fresh.diskFileExists("/p/b.jpg.src-self-jpg.r1600"));
}

TEST(PreviewImageCache, ClearCacheEmptiesMemoryAndRecreatesFolder) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/korvanel_cache";
    PreviewImageCache cache(folder, 100 * kCost, 10);
    cache.setForTesting("a", image(20, 20));
    cache.setForTesting("b", image(20, 20));
    cache.waitForDiskWork();
    ASSERT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    cache.clearCache();
    EXPECT_EQ(cache.countForTesting(), 0);
    EXPECT_EQ(cache.currentBytesForTesting(), 0);
    cache.waitForDiskWork();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(cache.get("a").isNull());
}

// A memory emergency and the navigation cache flush empty the preview cache whole: memory, and
// the disk folder, which is there again, empty. A warning trims memory only.
TEST(PreviewImageCache, EmergencyAndFlushEmptyMemoryAndTheDiskFolder) {
    PreviewImageCache& cache = PreviewImageCache::shared();
    const QString key = QStringLiteral("/p/a.jpg.src-self-jpg.r1600");
    const std::function<void()> releases[] = {
        [] { NavigationPerformanceMonitor::shared().forceFlushAllCaches(); },
        [] { MemoryGuardService::shared().runReleaseHandlers(MemoryGuardService::Level::emergency, {MemoryCaches::previewCache}); },
    };
    for (const auto& release : releases) {
        cache.setForTesting(key, image(20, 20));
        cache.waitForDiskWork();
        ASSERT_TRUE(cache.diskFileExists(key));
        MemoryGuardService::shared().runReleaseHandlers(MemoryGuardService::Level::warning, {MemoryCaches::previewCache});
        cache.waitForDiskWork();
        EXPECT_TRUE(cache.diskFileExists(key));
        release();
        cache.waitForDiskWork();
        EXPECT_EQ(cache.countForTesting(), 0);
        EXPECT_FALSE(cache.diskFileExists(key));
        EXPECT_TRUE(QDir(cache.diskCacheDir()).exists());
        EXPECT_TRUE(QDir(cache.diskCacheDir()).isEmpty());
    }
}

TEST(PreviewImageCache, EntryLimitFromSettings) {
    EXPECT_EQ(PreviewImageCache::defaultMaxEntries(50, 0), 50);
    EXPECT_EQ(PreviewImageCache::defaultMaxEntries(12.9, 3), 12);
    EXPECT_EQ(PreviewImageCache::defaultMaxEntries(0, 0), 3);
    EXPECT_EQ(PreviewImageCache::defaultMaxEntries(0.5, 3), 9);
    EXPECT_EQ(PreviewImageCache::defaultMaxEntries(-4, 1), 5);

    PreviewImageCache cache(QString(), 100 * kCost, 7);
    UserDefaults defaults(QDir::temp().filePath("preview-cache-settings-test.json"));
    defaults.setDouble("previewCacheSize", 0.4);
    cache.applySettingsChanged(defaults);
    EXPECT_EQ(cache.maxEntries(), 7);  // no positive whole part: unchanged
    defaults.setDouble("previewCacheSize", 25.7);
    cache.applySettingsChanged(defaults);
    EXPECT_EQ(cache.maxEntries(), 25);
}

TEST(PreviewImageCache, SharedCacheFollowsSettingsChanged) {
    PreviewImageCache& cache = PreviewImageCache::shared();
    UserDefaults::standard().setDouble("previewCacheSize", 42);
    NotificationCenter::defaultCenter().post("SettingsChanged");
    EXPECT_EQ(cache.maxEntries(), 42);
    // The disk tier lives in the owner-only cache folder, not in a temporary folder.
    EXPECT_EQ(cache.diskCacheDir(), AppPaths::cacheDir() + "/previews");
    UserDefaults::standard().removeObject("previewCacheSize");
}

TEST(PreviewImageCache, OptimalPreviewSize) {
    EXPECT_EQ(PreviewImageCache::optimalPreviewSize(2, 1440), 1584);
    EXPECT_EQ(PreviewImageCache::optimalPreviewSize(1, 1920), 1056);
    EXPECT_EQ(PreviewImageCache::optimalPreviewSize(2, 3008), 3000);
    EXPECT_GT(PreviewImageCache::optimalPreviewSize(), 0);
}
