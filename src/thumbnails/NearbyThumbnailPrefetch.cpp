#include "thumbnails/NearbyThumbnailPrefetch.h"

#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/ThumbnailLoader.h"

#include <algorithm>

NearbyThumbnailPrefetch::Sizes NearbyThumbnailPrefetch::sizes(bool recursiveMode, bool slowStorage, PerformanceTier tier) {
    if (recursiveMode) return {slowStorage ? 2 : 3, 4, 1};
    const int r = 6 + 2 * int(tier);
    return {r, 2 * r, tier == PerformanceTier::low ? 1 : 2};
}

QStringList NearbyThumbnailPrefetch::candidates(const QList<PhotoItem>& list, int p, const Sizes& sizes,
                                                const std::function<bool(const QString&)>& inMemory) {
    QStringList result;
    const int n = int(list.size());
    if (n == 0 || p < 0 || p >= n) return result;
    const int lo = std::max(p - sizes.radius, 0);
    const int hi = std::min(p + sizes.radius, n - 1);
    for (int i = lo; i <= hi && result.size() < sizes.keep; ++i) {
        const PhotoItem& item = list.at(i);
        if (item.isFolder || item.isParentFolder) continue;
        if (!inMemory(item.jpgURL)) result.append(item.jpgURL);
    }
    return result;
}

double NearbyThumbnailPrefetch::stepDelay(bool recursiveMode, double requested) {
    return (recursiveMode && requested <= 0.25) ? 0.25 : requested;
}

double NearbyThumbnailPrefetch::prefetchDelay(bool recursiveMode) {
    return recursiveMode ? 0.18 : 0.05;
}

NearbyThumbnailPrefetch::NearbyThumbnailPrefetch(PhotoStore& store, ThumbnailProducer producer,
                                                 std::function<bool()> isSlowStorage,
                                                 std::optional<PerformanceTier> tier)
    : store_(&store),
      producer_(std::move(producer)),
      isSlowStorage_(isSlowStorage ? std::move(isSlowStorage)
                                   : std::function<bool()>([] { return ThumbnailLoader::shared().isSlowDisk(); })),
      tier_(tier ? *tier : SystemSpec::shared().autoTier),
      queue_(std::make_unique<ConcurrentQueue>(QStringLiteral("thumb.nearby.prefetch"), 1, Qos::utility)) {}

NearbyThumbnailPrefetch::~NearbyThumbnailPrefetch() {
    if (store_) store_->prefetchWorkItem.cancel();
    queue_->waitForIdle();
}

void NearbyThumbnailPrefetch::waitForIdle() {
    queue_->waitForIdle();
}

void NearbyThumbnailPrefetch::scheduleNavigationIdlePrefetch(double delay) {
    PhotoStore* store = store_.data();
    if (!store) return;
    QPointer<PhotoStore> weak(store);
    store->prefetchWorkItem.schedule(stepDelay(store->isRecursiveMode, delay), [this, weak] {
        if (!weak || weak->isFastNavigation()) return;
        prefetchNearbyThumbnails();
    });
}

void NearbyThumbnailPrefetch::prefetchNearbyThumbnails() {
    PhotoStore* store = store_.data();
    if (!store) return;
    QPointer<PhotoStore> weak(store);
    store->prefetchWorkItem.schedule(prefetchDelay(store->isRecursiveMode), [this, weak] {
        if (weak) run();
    });
}

void NearbyThumbnailPrefetch::run() {
    PhotoStore* store = store_.data();
    if (!store || store->isFastNavigation()) return;
    const std::optional<QUuid> focus = store->selectedPhotoID.get();
    if (!focus) return;
    // The visible list and its index are read here, on the main thread, never from a worker.
    const QList<PhotoItem> list = store->filteredPhotos();
    store->ensureFilteredIndex();
    const auto found = store->filteredIndex().constFind(*focus);
    if (found == store->filteredIndex().constEnd()) return;
    const Sizes s = sizes(store->isRecursiveMode, isSlowStorage_(), tier_);
    lastSubmitted_ = candidates(list, found.value(), s, producer_.inMemory);
    if (lastSubmitted_.isEmpty()) return;

    queue_->setMaxConcurrency(s.concurrency);
    const ThumbnailProducer producer = producer_;
    for (const QString& path : lastSubmitted_) {
        queue_->async([producer, path] {
            if (producer.inMemory(path)) return;
            // Taken before the photo is read: a picture of a turn the photo no longer has stays out.
            const quint64 mark = producer.markNow();
            const QImage image = producer.generateSync(path);
            if (!image.isNull()) {
                producer.storeInMemory(path, image, mark);
                return;
            }
            if (producer.inMemory(path)) return;
            const QImage disk = producer.diskByPath(path);
            if (!disk.isNull()) producer.storeInMemory(path, disk, mark);
        });
    }
}
