#include "thumbnails/NearbyThumbnailPrefetch.h"

#include "store/StoreFixture.h"
#include "thumbnails/FakeThumbnailCaches.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTest>

#include <mutex>

namespace {

const auto none = [](const QString&) { return false; };

}  // namespace

TEST(NearbyThumbnailPrefetch, SizesByModeStorageAndTier) {
    using S = NearbyThumbnailPrefetch::Sizes;
    EXPECT_EQ(NearbyThumbnailPrefetch::sizes(true, true, PerformanceTier::extreme), (S{2, 4, 1}));
    EXPECT_EQ(NearbyThumbnailPrefetch::sizes(true, false, PerformanceTier::extreme), (S{3, 4, 1}));
    EXPECT_EQ(NearbyThumbnailPrefetch::sizes(false, true, PerformanceTier::low), (S{6, 12, 1}));
    EXPECT_EQ(NearbyThumbnailPrefetch::sizes(false, false, PerformanceTier::standard), (S{8, 16, 2}));
    EXPECT_EQ(NearbyThumbnailPrefetch::sizes(false, false, PerformanceTier::high), (S{10, 20, 2}));
    EXPECT_EQ(NearbyThumbnailPrefetch::sizes(false, false, PerformanceTier::extreme), (S{12, 24, 2}));
}

TEST(NearbyThumbnailPrefetch, CandidateWindow) {
    const auto standard = NearbyThumbnailPrefetch::sizes(false, false, PerformanceTier::standard);
    const QList<PhotoItem> twenty = numberedPhotos(20);
    // Focus 0 of 20: positions 0..8.
    EXPECT_EQ(positionsOf(NearbyThumbnailPrefetch::candidates(twenty, 0, standard, none), twenty),
              (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // A list of one.
    const QList<PhotoItem> one = numberedPhotos(1);
    EXPECT_EQ(NearbyThumbnailPrefetch::candidates(one, 0, standard, none).size(), 1);

    // Tier low, all 13 missing: p-6 .. p+5, not p+6.
    const QList<PhotoItem> forty = numberedPhotos(40);
    const auto low = NearbyThumbnailPrefetch::sizes(false, false, PerformanceTier::low);
    QVector<int> expected;
    for (int i = 14; i <= 25; ++i) expected.append(i);
    EXPECT_EQ(positionsOf(NearbyThumbnailPrefetch::candidates(forty, 20, low, none), forty), expected);

    // Cached files and folder rows are left out; recursive mode keeps four.
    QList<PhotoItem> mixed = numberedPhotos(10);
    mixed.insert(4, folder(QStringLiteral("sub")));
    const QString cached = mixed[5].jpgURL;
    const auto inMemory = [&](const QString& p) { return p == cached; };
    const auto recursive = NearbyThumbnailPrefetch::sizes(true, false, PerformanceTier::high);
    EXPECT_EQ(positionsOf(NearbyThumbnailPrefetch::candidates(mixed, 5, recursive, inMemory), mixed),
              (QVector<int>{2, 3, 6, 7}));

    // Everything cached: nothing.
    EXPECT_TRUE(NearbyThumbnailPrefetch::candidates(twenty, 5, standard, [](const QString&) { return true; }).isEmpty());
}

TEST(NearbyThumbnailPrefetch, StepDelays) {
    EXPECT_DOUBLE_EQ(NearbyThumbnailPrefetch::stepDelay(true, 0), 0.25);
    EXPECT_DOUBLE_EQ(NearbyThumbnailPrefetch::stepDelay(true, 0.4), 0.4);
    EXPECT_DOUBLE_EQ(NearbyThumbnailPrefetch::stepDelay(false, 0), 0);
    EXPECT_DOUBLE_EQ(NearbyThumbnailPrefetch::prefetchDelay(true), 0.18);
    EXPECT_DOUBLE_EQ(NearbyThumbnailPrefetch::prefetchDelay(false), 0.05);
}

TEST(NearbyThumbnailPrefetch, RunsAfterBothStepsAndProducesAroundTheVisibleFocus) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.sortMode = SortMode::nameAsc;
    store.photos = numberedPhotos(30);
    const QList<PhotoItem> visible = store.filteredPhotos();
    store.selectedPhotoID = visible[10].id;
    FakeThumbnailCaches caches;
    caches.disk.insert(visible[9].jpgURL);
    NearbyThumbnailPrefetch prefetch(store, caches.producer(), [] { return false; }, PerformanceTier::low);

    prefetch.scheduleNavigationIdlePrefetch(0);
    f.clock.advanceForTesting(0.01);
    EXPECT_TRUE(prefetch.lastSubmitted().isEmpty());  // the second step waits 0.05 s
    f.clock.advanceForTesting(0.05);
    prefetch.waitForIdle();
    EXPECT_EQ(positionsOf(prefetch.lastSubmitted(), visible), (QVector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(caches.produced.size(), 12);
    EXPECT_TRUE(caches.memory.contains(visible[9].jpgURL));  // disk hit copied by the loader
}

TEST(NearbyThumbnailPrefetch, NavigationAndHiddenFocusStopIt) {
    StoreFixture f;
    PhotoStore& store = f.make();
    store.photos = numberedPhotos(10);
    FakeThumbnailCaches caches;
    NearbyThumbnailPrefetch prefetch(store, caches.producer(), [] { return false; }, PerformanceTier::standard);

    // During a navigation burst the step does nothing.
    store.selectedPhotoID = store.photos->at(3).id;
    store.isNavigationBurst = true;
    prefetch.scheduleNavigationIdlePrefetch(0);
    f.clock.advanceForTesting(1);
    EXPECT_TRUE(prefetch.lastSubmitted().isEmpty());
    store.isNavigationBurst = false;

    // A focus hidden by the filters: nothing.
    store.showOnlySelected = true;
    store.selectedPhotoIDs = QSet<QUuid>{store.photos->at(5).id};
    store.selectedPhotoID = store.photos->at(3).id;
    store.selectedPhotoIDs = QSet<QUuid>{store.photos->at(5).id};
    store.invalidateFilterCache();
    prefetch.scheduleNavigationIdlePrefetch(0);
    f.clock.advanceForTesting(1);
    prefetch.waitForIdle();
    EXPECT_TRUE(caches.produced.isEmpty());

    // A later schedule replaces the pending step.
    store.showOnlySelected = false;
    prefetch.scheduleNavigationIdlePrefetch(0.5);
    store.prefetchWorkItem.cancel();  // what the store's focus handling does during navigation
    f.clock.advanceForTesting(1);
    prefetch.waitForIdle();
    EXPECT_TRUE(caches.produced.isEmpty());
}
