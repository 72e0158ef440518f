#include "thumbnails/IdlePreviewPrefetch.h"

#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <mutex>

namespace {

// A preview cache and decoder in memory; decoded previews are 1200 x 800.
struct FakePreviews {
    std::mutex lock;
    QHash<QString, QImage> stored;
    QStringList decoded;
    QHash<QString, QImage> thumbnails;

    PreviewCachePort port() {
        PreviewCachePort p;
        p.cacheKey = [](const QString& item, int resolution, const QString& source) {
            return item + QStringLiteral(".src-self-") + source.section(QLatin1Char('.'), -1).toLower() +
                   (resolution < 1 ? QStringLiteral(".orig") : QStringLiteral(".r%1").arg(resolution));
        };
        p.get = [this](const QString& key) {
            std::lock_guard<std::mutex> g(lock);
            return stored.value(key);
        };
        p.memoryContains = [this](const QString& key) {
            std::lock_guard<std::mutex> g(lock);
            return stored.contains(key);
        };
        p.diskFileExists = [](const QString&) { return false; };
        p.set = [this](const QString& key, const QImage& image, quint64) {
            std::lock_guard<std::mutex> g(lock);
            stored.insert(key, image);
        };
        p.maxBytes = [] { return qint64(1) << 30; };
        p.loadOptimized = [this](const QString& url, double) {
            std::lock_guard<std::mutex> g(lock);
            decoded.append(url);
            QImage image(1200, 800, QImage::Format_RGB32);
            image.fill(Qt::darkGray);
            return image;
        };
        p.optimalPreviewSize = [] { return 1584; };
        return p;
    }
    ThumbnailProducer thumbs() {
        ThumbnailProducer t;
        t.inMemory = [this](const QString& path) {
            std::lock_guard<std::mutex> g(lock);
            return thumbnails.contains(path);
        };
        t.storeInMemory = [this](const QString& path, const QImage& image, quint64) {
            std::lock_guard<std::mutex> g(lock);
            thumbnails.insert(path, image);
        };
        t.generateSync = [](const QString&) { return QImage(); };
        t.diskByPath = [](const QString&) { return QImage(); };
        return t;
    }
};

QList<PhotoItem> photosIdlePreviewPrefetch(int n) {
    QList<PhotoItem> list;
    for (int i = 0; i < n; ++i) list.append(photo(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))));
    return list;
}

}  // namespace

TEST(IdlePreviewPrefetch, BatchesOfThreeOneSecondApartNearestFirst) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.photos = photosIdlePreviewPrefetch(7);
    store.selectedPhotoID = store.photos->at(3).id;
    FakePreviews previews;
    IdlePreviewPrefetch prefetch(store, previews.port(), previews.thumbs(), [] { return 0.1; });

    prefetch.startIdlePreviewPrefetch();
    prefetch.waitForIdle();
    EXPECT_EQ(previews.decoded.size(), 3);
    f.clock.advanceForTesting(0.9);
    prefetch.waitForIdle();
    EXPECT_EQ(previews.decoded.size(), 3);
    f.clock.advanceForTesting(0.1);
    prefetch.waitForIdle();
    EXPECT_EQ(previews.decoded.size(), 6);
    f.clock.advanceForTesting(1.0);
    prefetch.waitForIdle();
    f.clock.advanceForTesting(1.0);
    prefetch.waitForIdle();
    EXPECT_EQ(previews.decoded.size(), 7);
    QStringList names;
    for (const QString& p : previews.decoded) names << p.section(QLatin1Char('/'), -1);
    EXPECT_EQ(names, (QStringList{"IMG_0003.JPG", "IMG_0002.JPG", "IMG_0004.JPG", "IMG_0001.JPG", "IMG_0005.JPG",
                                  "IMG_0000.JPG", "IMG_0006.JPG"}));
    // The thumbnail memory cache gets a small copy, never the preview itself.
    for (const QImage& thumb : previews.thumbnails)
        EXPECT_LE(std::max(thumb.width(), thumb.height()), IdlePreviewPrefetch::thumbnailCopyMaxPixel);
    EXPECT_EQ(previews.thumbnails.size(), 7);
    EXPECT_TRUE(previews.stored.contains(store.photos->at(0).jpgURL + QStringLiteral(".src-self-jpg.orig")));
}

TEST(IdlePreviewPrefetch, MemoryGateHoldsTheBatchAndRetriesEveryTenSeconds) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.photos = photosIdlePreviewPrefetch(4);
    FakePreviews previews;
    std::atomic<double> ratio{0.35};
    IdlePreviewPrefetch prefetch(store, previews.port(), previews.thumbs(), [&] { return ratio.load(); });

    prefetch.startIdlePreviewPrefetch();
    f.clock.advanceForTesting(9.9);
    prefetch.waitForIdle();
    EXPECT_TRUE(previews.decoded.isEmpty());
    f.clock.advanceForTesting(0.1);  // retried, still gated
    prefetch.waitForIdle();
    EXPECT_TRUE(previews.decoded.isEmpty());
    ratio = 0.29;
    f.clock.advanceForTesting(10);
    prefetch.waitForIdle();
    EXPECT_EQ(previews.decoded.size(), 3);
}

TEST(IdlePreviewPrefetch, SkipsCachedPreviewsAndStopsOnANewGeneration) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.photos = photosIdlePreviewPrefetch(6);
    FakePreviews previews;
    previews.stored.insert(store.photos->at(0).jpgURL + QStringLiteral(".src-self-jpg.orig"), QImage(2, 2, QImage::Format_RGB32));
    IdlePreviewPrefetch prefetch(store, previews.port(), previews.thumbs(), [] { return 0.0; });

    prefetch.startIdlePreviewPrefetch();
    prefetch.waitForIdle();
    EXPECT_EQ(previews.decoded.size(), 2);  // position 0 was cached
    ++store.idlePrefetchGeneration;  // a folder load
    f.clock.advanceForTesting(5);
    prefetch.waitForIdle();
    EXPECT_EQ(previews.decoded.size(), 2);  // no second batch
}

TEST(IdlePreviewPrefetch, DoesNotStartInFastCullingRecursiveModeOrForAnEmptyFolder) {
    StoreFixture f;
    PhotoStore& store = f.make();
    FakePreviews previews;
    IdlePreviewPrefetch prefetch(store, previews.port(), previews.thumbs(), [] { return 0.0; });
    prefetch.startIdlePreviewPrefetch();  // empty
    store.photos = photosIdlePreviewPrefetch(3);
    store.fastCullingMode = true;
    prefetch.startIdlePreviewPrefetch();
    store.fastCullingMode = false;
    store.isRecursiveMode = true;
    prefetch.startIdlePreviewPrefetch();
    f.clock.advanceForTesting(5);
    prefetch.waitForIdle();
    EXPECT_TRUE(previews.decoded.isEmpty());
}

TEST(MemoryGate, LiveRatioIsAFractionOfPhysicalMemory) {
    const double ratio = MemoryGate::liveResidentRatio();
    EXPECT_GT(ratio, 0.0);
    EXPECT_LT(ratio, MemoryGate::limit);
}
