#include "thumbnails/ThumbnailPrewarm.h"

#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <algorithm>
#include <cstdlib>

// ---- producer -----------------------------------------------------------------------------------

ThumbnailProducer ThumbnailProducer::on(ThumbnailCache& memory, ThumbnailLoader& loader, DiskThumbnailCache& disk) {
    ThumbnailProducer p;
    p.inMemory = [&memory](const QString& path) { return memory.contains(path); };
    p.memoryMark = [&memory] { return memory.mark(); };
    p.storeInMemory = [&memory](const QString& path, const QImage& image, quint64 madeAfter) {
        memory.set(path, image, madeAfter);
    };
    p.generateSync = [&loader](const QString& path) { return loader.generateThumbnailSync(path); };
    p.diskByPath = [&disk](const QString& path) { return disk.getByPath(path); };
    p.inBackground = [&loader](std::function<void()> job, int width) {
        loader.setBackgroundWidth(width);
        loader.inBackground(std::move(job));
    };
    return p;
}

ThumbnailProducer ThumbnailProducer::shared() {
    return on(ThumbnailCache::shared(), ThumbnailLoader::shared(), DiskThumbnailCache::shared());
}

// ---- order --------------------------------------------------------------------------------------

QVector<int> PrefetchOrder::byDistance(int lo, int hi, int f) {
    QVector<int> order;
    if (hi <= lo) return order;
    order.reserve(hi - lo);
    for (int i = lo; i < hi; ++i) order.append(i);
    std::stable_sort(order.begin(), order.end(),
                     [f](int a, int b) { return std::abs(a - f) < std::abs(b - f); });
    return order;
}

PrefetchOrder::Entries PrefetchOrder::nonFolderEntries(const QList<PhotoItem>& list,
                                                       const std::optional<QUuid>& focus) {
    Entries result;
    result.items.reserve(list.size());
    for (const PhotoItem& item : list) {
        if (item.isFolder || item.isParentFolder) continue;
        if (focus && item.id == *focus) result.focus = int(result.items.size());
        result.items.append(item);
    }
    return result;
}

// ---- generation mirror --------------------------------------------------------------------------

PrefetchGeneration::PrefetchGeneration(PhotoStore& store) : QObject(&store), store_(store) {
    setObjectName(QStringLiteral("PrefetchGeneration"));
    value_->store(store.idlePrefetchGeneration);
    // A folder load raises the counter on the main thread and then announces list and progress
    // changes; copying then stops the previous folder's queued work soon after.
    connect(&store, &PhotoStore::listChanged, this, [this] { sync(); });
    connect(&store, &PhotoStore::progressChanged, this, [this] { sync(); });
}

PrefetchGeneration& PrefetchGeneration::of(PhotoStore& store) {
    if (auto* existing = store.findChild<PrefetchGeneration*>(QStringLiteral("PrefetchGeneration"),
                                                             Qt::FindDirectChildrenOnly))
        return *existing;
    return *new PrefetchGeneration(store);
}

int PrefetchGeneration::sync() {
    value_->store(store_.idlePrefetchGeneration);
    return store_.idlePrefetchGeneration;
}

int PrefetchGeneration::bump() {
    ++store_.idlePrefetchGeneration;
    return sync();
}

// ---- prewarm ------------------------------------------------------------------------------------

int ThumbnailPrewarm::halfWidth(bool fastCullingOrScanning, bool networkStorage, bool slowDisk) {
    if (fastCullingOrScanning) return networkStorage ? 10 : (slowDisk ? 24 : 18);
    return networkStorage ? 30 : (slowDisk ? 100 : 40);
}

int ThumbnailPrewarm::concurrency(bool fastCulling, bool recursiveScan, int storageWidth) {
    if (fastCulling || recursiveScan) return 1;
    return std::max(1, storageWidth);
}

ThumbnailPrewarm::Plan ThumbnailPrewarm::plan(const QList<PhotoItem>& photos, const std::optional<QUuid>& focus,
                                              bool fastCulling, bool recursiveScan, bool networkStorage,
                                              bool slowDisk, int storageWidth) {
    Plan plan;
    const PrefetchOrder::Entries entries = PrefetchOrder::nonFolderEntries(photos, focus);
    const int n = int(entries.items.size());
    plan.entries = n;
    plan.focus = entries.focus;
    plan.halfWidth = halfWidth(fastCulling || recursiveScan, networkStorage, slowDisk);
    plan.concurrency = concurrency(fastCulling, recursiveScan, storageWidth);
    const int lo = std::max(plan.focus - plan.halfWidth, 0);
    const int hi = std::min(plan.focus + plan.halfWidth, n);
    for (int position : PrefetchOrder::byDistance(lo, hi, plan.focus))
        plan.paths.append(entries.items.at(position).jpgURL);
    return plan;
}

ThumbnailPrewarm::ThumbnailPrewarm(PhotoStore& store, ThumbnailProducer producer,
                                   std::function<bool()> isNetworkStorage, std::function<int()> storageWidth)
    : store_(&store),
      producer_(std::move(producer)),
      isNetworkStorage_(isNetworkStorage ? std::move(isNetworkStorage)
                                         : std::function<bool()>([] { return ThumbnailLoader::shared().isNetworkMode(); })),
      storageWidth_(storageWidth ? std::move(storageWidth)
                                 : std::function<int()>([] { return ThumbnailLoader::shared().normalConcurrency(); })),
      submitQueue_(std::make_unique<ConcurrentQueue>(QStringLiteral("preview.thumb.prewarm.submit"), 1, Qos::utility)),
      queue_(std::make_unique<ConcurrentQueue>(QStringLiteral("preview.thumb.prewarm"), 1, Qos::utility)) {
    PrefetchGeneration::of(store);
}

ThumbnailPrewarm::~ThumbnailPrewarm() {
    run_->fetch_add(1);
    waitForIdle();
}

void ThumbnailPrewarm::waitForIdle() {
    submitQueue_->waitForIdle();
    queue_->waitForIdle();
}

void ThumbnailPrewarm::preloadAllThumbnails() {
    PhotoStore* store = store_.data();
    if (!store) return;
    const quint64 run = run_->fetch_add(1) + 1;

    if (store->isRecursiveMode) {
        // Recursive listings are filled by their own scan; nothing is produced here.
        const int total = int(store->photos->size());
        store->thumbsTotal = total;
        store->thumbsLoaded = total;
        return;
    }

    const Plan plan = ThumbnailPrewarm::plan(store->photos, store->selectedPhotoID.get(), store->fastCullingMode,
                                             store->isRecursiveScanInProgress, isNetworkStorage_(),
                                             store->currentFolderIsSlowDisk, storageWidth_());
    // The toolbar's thumbnail progress reads complete from here: this pass works around the focus
    // only and is not something to wait for.
    store->thumbsTotal = plan.entries;
    store->thumbsLoaded = plan.entries;
    if (plan.paths.isEmpty()) return;

    PrefetchGeneration& mirror = PrefetchGeneration::of(*store);
    const int generation = mirror.sync();
    auto token = mirror.token();
    auto runs = run_;
    const ThumbnailProducer producer = producer_;
    ConcurrentQueue* queue = queue_.get();
    queue->setMaxConcurrency(plan.concurrency);

    auto submit = [producer, queue, width = plan.concurrency](std::function<void()> job) {
        if (producer.inBackground) producer.inBackground(std::move(job), width);
        else queue->async(std::move(job));
    };

    auto pass = std::make_shared<const int>(0);
    pass_ = pass;
    // Queueing happens off the main thread so that a large folder never holds the interface.
    submitQueue_->async([paths = plan.paths, submit, producer, token, generation, runs, run, pass] {
        auto current = [token, generation, runs, run] { return token->load() == generation && runs->load() == run; };
        for (const QString& path : paths) {
            submit([path, producer, current, pass] {
                if (!current() || producer.inMemory(path)) return;
                const quint64 mark = producer.markNow();
                const QImage image = producer.generateSync(path);
                if (!image.isNull()) producer.storeInMemory(path, image, mark);
            });
        }
    });
}
