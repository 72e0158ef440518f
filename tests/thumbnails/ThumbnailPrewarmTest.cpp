#include "thumbnails/ThumbnailPrewarm.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include <utility>

#include "store/StoreFixture.h"
#include "thumbnails/FakeThumbnailCaches.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QSet>
#include <QTest>

#include <mutex>

TEST(PrefetchOrder, NearestFirstLowerPositionOnTies) {
    EXPECT_EQ(PrefetchOrder::byDistance(0, 7, 3), (QVector<int>{3, 2, 4, 1, 5, 0, 6}));
    EXPECT_EQ(PrefetchOrder::byDistance(0, 3, 0), (QVector<int>{0, 1, 2}));
    EXPECT_EQ(PrefetchOrder::byDistance(2, 5, 9), (QVector<int>{4, 3, 2}));
    EXPECT_TRUE(PrefetchOrder::byDistance(4, 4, 4).isEmpty());
}

TEST(ThumbnailPrewarm, HalfWidthAndConcurrencyTables) {
    struct Case { bool fastOrScan, network, slow; int d; };
    for (const Case c : {Case{true, true, true, 10}, Case{true, false, true, 24}, Case{true, false, false, 18},
                         Case{false, true, true, 30}, Case{false, false, true, 100}, Case{false, false, false, 40}})
        EXPECT_EQ(ThumbnailPrewarm::halfWidth(c.fastOrScan, c.network, c.slow), c.d);

    // The loader's width for the storage (one rule for both), one at a time while culling fast or
    // scanning.
    EXPECT_EQ(ThumbnailPrewarm::concurrency(true, false, 8), 1);
    EXPECT_EQ(ThumbnailPrewarm::concurrency(false, true, 8), 1);
    using S = ThumbnailLoader::StorageType;
    for (const S type : {S::localSSD, S::externalSSD, S::externalHDD, S::network, S::sdCard})
        EXPECT_EQ(ThumbnailPrewarm::concurrency(false, false, ThumbnailLoader::concurrencyFor(type, 8)),
                  ThumbnailLoader::concurrencyFor(type, 8));
    EXPECT_EQ(ThumbnailPrewarm::concurrency(false, false, 0), 1);
}

TEST(ThumbnailPrewarm, PlanCoversTheRangeAroundTheFocusNearestFirst) {
    // No focus, 500 entries: positions 0..39 ascending.
    const QList<PhotoItem> five = numberedPhotos(500);
    auto plan = ThumbnailPrewarm::plan(five, std::nullopt, false, false, false, false, 2);
    QVector<int> expected;
    for (int i = 0; i < 40; ++i) expected.append(i);
    EXPECT_EQ(positionsOf(plan.paths, five), expected);

    // Focus 50 of 200: 10..89 visited 50, 49, 51, ..., 11, 89, 10.
    const QList<PhotoItem> two = numberedPhotos(200);
    plan = ThumbnailPrewarm::plan(two, two[50].id, false, false, false, false, 2);
    const QVector<int> order = positionsOf(plan.paths, two);
    ASSERT_EQ(order.size(), 80);
    EXPECT_EQ(order.mid(0, 3), (QVector<int>{50, 49, 51}));
    EXPECT_EQ(order.mid(77), (QVector<int>{11, 89, 10}));

    // Focus 0 of 3: all three.
    const QList<PhotoItem> three = numberedPhotos(3);
    plan = ThumbnailPrewarm::plan(three, three[0].id, false, false, false, false, 2);
    EXPECT_EQ(positionsOf(plan.paths, three), (QVector<int>{0, 1, 2}));

    // Folder rows are not entries: the focus position counts photos only.
    QList<PhotoItem> mixed = {parentEntry(), folder(QStringLiteral("sub"))};
    mixed += numberedPhotos(5);
    plan = ThumbnailPrewarm::plan(mixed, mixed[4].id, true, false, true, false, 1);
    EXPECT_EQ(plan.focus, 2);
    EXPECT_EQ(plan.halfWidth, 10);
    EXPECT_EQ(plan.concurrency, 1);
    EXPECT_EQ(positionsOf(plan.paths, mixed), (QVector<int>{4, 3, 5, 2, 6}));
}

// Only the range around the focus is made, and the progress reads complete at once: the pass
// publishes none while it works.
TEST(ThumbnailPrewarm, ProducesTheRangeAroundTheFocusWithTheProgressCompleteAtOnce) {
    StoreFixture f;
    PhotoStore& store = f.make();
    QList<PhotoItem> list = {parentEntry(), folder(QStringLiteral("sub"))};
    list += numberedPhotos(200);
    store.photos = list;
    store.selectedPhotoID = store.photos->at(2 + 50).id;
    FakeThumbnailCaches caches;
    caches.generatedGoesToMemory = true;
    caches.memory.insert(store.photos->at(2 + 50).jpgURL);  // already cached: not produced again
    std::mutex gate;
    gate.lock();
    ThumbnailProducer producer = caches.producer();
    auto generate = producer.generateSync;
    producer.generateSync = [&, generate](const QString& path) {
        gate.lock();  // nothing is made until the counters have been read
        gate.unlock();
        return generate(path);
    };
    ThumbnailPrewarm prewarm(store, producer, [] { return false; }, [] { return 1; });

    prewarm.preloadAllThumbnails();
    EXPECT_EQ(store.thumbsTotal.get(), 200);
    EXPECT_EQ(store.thumbsLoaded.get(), 200);
    EXPECT_FALSE(store.isPreloadingThumbs());
    // The counters read done, but the work is still told, for whoever waits for it.
    EXPECT_TRUE(prewarm.isWorking());
    gate.unlock();
    prewarm.waitForIdle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prewarm.isWorking(); }, 10000));
    EXPECT_EQ(store.thumbsLoaded.get(), 200);
    // Positions 10..89 among the photos, but the cached one, once each.
    QVector<int> positions = positionsOf(caches.produced, store.photos);
    std::sort(positions.begin(), positions.end());
    QVector<int> expected;
    for (int i = 10; i < 90; ++i)
        if (i != 50) expected.append(2 + i);
    EXPECT_EQ(positions, expected);
}

TEST(ThumbnailPrewarm, RecursiveModeAndEmptyFolder) {
    StoreFixture f;
    PhotoStore& store = f.make();
    FakeThumbnailCaches caches;
    caches.generatedGoesToMemory = true;
    ThumbnailPrewarm prewarm(store, caches.producer(), [] { return false; }, [] { return 2; });

    store.isRecursiveMode = true;
    QList<PhotoItem> list = {folder(QStringLiteral("a"))};
    list += numberedPhotos(4);
    store.photos = list;
    prewarm.preloadAllThumbnails();
    EXPECT_EQ(store.thumbsTotal.get(), 5);
    EXPECT_EQ(store.thumbsLoaded.get(), 5);

    store.isRecursiveMode = false;
    store.photos = QList<PhotoItem>{};
    prewarm.preloadAllThumbnails();
    prewarm.waitForIdle();
    EXPECT_EQ(store.thumbsTotal.get(), 0);
    EXPECT_EQ(store.thumbsLoaded.get(), 0);
    EXPECT_TRUE(caches.produced.isEmpty());
}

TEST(ThumbnailPrewarm, ANewFolderStopsTheQueuedWorkOfTheOldOne) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.photos = numberedPhotos(30);
    FakeThumbnailCaches caches;
    caches.generatedGoesToMemory = true;
    std::mutex gate;
    gate.lock();
    ThumbnailProducer producer = caches.producer();
    auto generate = producer.generateSync;
    std::atomic<bool> first{true}, started{false};
    producer.generateSync = [&, generate](const QString& path) {
        if (first.exchange(false)) {
            started = true;
            gate.lock();  // hold the first block until the folder has changed
            gate.unlock();
        }
        return generate(path);
    };
    ThumbnailPrewarm prewarm(store, producer, [] { return false; }, [] { return 1; });
    prewarm.preloadAllThumbnails();
    QTRY_VERIFY(started.load());

    PrefetchGeneration::of(store).bump();  // what a folder load does first
    gate.unlock();
    prewarm.waitForIdle();
    EXPECT_EQ(caches.produced.size(), 1);
    EXPECT_EQ(store.thumbsLoaded.get(), 30);
}

// A photo turned while the pass makes its picture: the picture (of the old turn) stays out of the
// memory cache the grid draws from, while the other photos' pictures land.
TEST(ThumbnailPrewarm, APictureMadeBeforeATurnNeverLandsInMemory) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.photos = numberedPhotos(4);
    const QString turned = store.photos->at(1).jpgURL;
    ThumbnailCache memory;
    ThumbnailProducer producer = ThumbnailProducer::on(memory, ThumbnailLoader::shared(), DiskThumbnailCache::shared());
    producer.inBackground = nullptr;
    producer.generateSync = [&](const QString& path) {
        if (path == turned) memory.remove(path);  // the turn lands while the file is read
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    };
    ThumbnailPrewarm prewarm(store, producer, [] { return false; }, [] { return 1; });
    prewarm.preloadAllThumbnails();
    prewarm.waitForIdle();
    for (const PhotoItem& p : store.photos.get())
        EXPECT_EQ(memory.contains(p.jpgURL), p.jpgURL != turned) << qPrintable(p.jpgURL);
}
