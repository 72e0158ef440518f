#include "thumbnails/IdlePreviewPrefetch.h"

#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/HWJPEGDecoder.h"

#include <QFile>

#include <unistd.h>

double MemoryGate::liveResidentRatio() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2) return 0;
    bool ok = false;
    const double pages = fields.at(1).toDouble(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const double physical = double(SystemSpec::shared().physicalMemoryBytes);
    if (!ok || pageSize <= 0 || physical <= 0) return 0;
    return pages * double(pageSize) / physical;
}

struct IdlePreviewPrefetch::Chain {
    QStringList order;  // jpgURL by visiting order
    int generation = 0;
    std::shared_ptr<const std::atomic<int>> token;
};

IdlePreviewPrefetch::IdlePreviewPrefetch(PhotoStore& store, PreviewCachePort previews, ThumbnailProducer thumbnails,
                                         std::function<double()> residentRatio)
    : store_(&store),
      previews_(std::move(previews)),
      thumbnails_(std::move(thumbnails)),
      residentRatio_(std::move(residentRatio)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("idle.preview.prefetch"), Qos::background)) {
    PrefetchGeneration::of(store);
}

IdlePreviewPrefetch::~IdlePreviewPrefetch() {
    queue_->waitForIdle();
}

void IdlePreviewPrefetch::waitForIdle() {
    queue_->waitForIdle();
}

void IdlePreviewPrefetch::startIdlePreviewPrefetch() {
    PhotoStore* store = store_.data();
    if (!store || !previews_.isConnected()) return;
    if (store->fastCullingMode || store->isRecursiveScanInProgress || store->isRecursiveMode) return;
    PrefetchGeneration& mirror = PrefetchGeneration::of(*store);
    auto chain = std::make_shared<Chain>();
    chain->generation = mirror.bump();
    chain->token = mirror.token();
    const PrefetchOrder::Entries entries = PrefetchOrder::nonFolderEntries(store->photos, store->selectedPhotoID.get());
    const int n = int(entries.items.size());
    if (n == 0) return;
    for (int position : PrefetchOrder::byDistance(0, n, entries.focus))
        chain->order.append(entries.items.at(position).jpgURL);
    prefetchBatch(chain, 0);
}

void IdlePreviewPrefetch::prefetchBatch(const std::shared_ptr<Chain>& chain, int start) {
    PhotoStore* store = store_.data();
    const int n = int(chain->order.size());
    if (!store || start >= n || store->idlePrefetchGeneration != chain->generation) return;
    QPointer<PhotoStore> weak(store);

    if (residentRatio_() >= MemoryGate::limit) {
        MainQueue::asyncAfter(gateRetry, [this, alive = std::weak_ptr<int>(alive_), weak, chain, start] {
            if (alive.lock() && weak && weak->idlePrefetchGeneration == chain->generation) prefetchBatch(chain, start);
        });
        return;
    }

    const int end = std::min(start + batchSize, n);
    queue_->async([this, alive = std::weak_ptr<int>(alive_), weak, chain, start, end, previews = previews_, thumbnails = thumbnails_] {
        int next = end;
        for (int k = start; k < end; ++k) {
            if (chain->token->load() != chain->generation) continue;
            // A navigating photographer's decodes come first: the rest waits for a quiet moment.
            if (PhotoStore::navigationBusy.load()) {
                next = k;
                break;
            }
            const QString url = chain->order.at(k);
            const QString key = previews.cacheKey(url, 0, url);
            if (!previews.get(key).isNull()) continue;
            const quint64 mark = thumbnails.markNow();
            const quint64 previewMark = previews.mark ? previews.mark() : 0;
            const QImage preview = previews.loadOptimized(url, previews.optimalPreviewSize());
            if (preview.isNull()) continue;
            previews.set(key, preview, previewMark);
            if (!thumbnails.inMemory(url))
                thumbnails.storeInMemory(url, HWJPEGDecoder::downsample(preview, thumbnailCopyMaxPixel), mark);
        }
        MainQueue::asyncAfter(batchPause, [this, alive, weak, chain, next] {
            if (alive.lock() && weak && weak->idlePrefetchGeneration == chain->generation) prefetchBatch(chain, next);
        });
    });
}
