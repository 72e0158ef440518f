#pragma once

// Folder prewarm: when a folder is shown, produces the thumbnails around the focus, nearest first,
// into memory and the disk cache, in the loader's background lane (what is on screen always goes
// first). Also holds
// the pieces the other background passes share: the thumbnail caches as seen by a producer, the
// distance order and the mirror of the store's prefetch generation that worker threads may read.

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "model/PhotoItem.h"
#include "model/SystemSpec.h"

#include <atomic>
#include <functional>
#include <memory>

class ConcurrentQueue;
class DiskThumbnailCache;
class PhotoStore;
class ThumbnailCache;
class ThumbnailLoader;

// The thumbnail caches as a background producer uses them. Every member is safe on any thread.
struct ThumbnailProducer {
    std::function<bool(const QString& path)> inMemory;
    // A point in the memory cache's history of removals, taken before a picture is read or made;
    // storeInMemory refuses the picture when its photo was turned or changed since (`madeAfter`).
    std::function<quint64()> memoryMark;
    std::function<void(const QString& path, const QImage& image, quint64 madeAfter)> storeInMemory;
    // Null when already cached (a disk hit is copied into memory) or when nothing can be made.
    std::function<QImage(const QString& path)> generateSync;
    std::function<QImage(const QString& path)> diskByPath;
    // Runs a job of a pass over many photos, at most `width` at once, after every thumbnail a view
    // asked for (the loader's background lane). Empty: on the pass's own queue.
    std::function<void(std::function<void()> job, int width)> inBackground;

    quint64 markNow() const { return memoryMark ? memoryMark() : 0; }

    static ThumbnailProducer shared();
    static ThumbnailProducer on(ThumbnailCache& memory, ThumbnailLoader& loader, DiskThumbnailCache& disk);
};

namespace PrefetchOrder {
// Positions lo..hi-1 sorted by distance from f, nearest first; ties keep the lower position first
// (f, f-1, f+1, f-2, f+2, ...).
QVector<int> byDistance(int lo, int hi, int f);
// The non-folder entries of a list, in list order, and the focus position among them (0 when
// there is no focus or it is not among them).
struct Entries {
    QList<PhotoItem> items;
    int focus = 0;
};
Entries nonFolderEntries(const QList<PhotoItem>& list, const std::optional<QUuid>& focus);
}  // namespace PrefetchOrder

// The store's idlePrefetchGeneration as worker threads see it. The store writes the plain counter
// on the main thread; this mirror copies it there (on every call of the passes and whenever the
// store announces a list or progress change), so a worker never reads the store itself.
class PrefetchGeneration : public QObject {
    Q_OBJECT
public:
    // The one mirror of a store (created as a child of the store on first use). Main thread.
    static PrefetchGeneration& of(PhotoStore& store);
    // Copies the store's counter into the mirror and returns it. Main thread.
    int sync();
    // Increases the store's counter by one and returns the new value. Main thread.
    int bump();
    // The last copied value; any thread.
    int current() const { return value_->load(); }
    std::shared_ptr<const std::atomic<int>> token() const { return value_; }

private:
    explicit PrefetchGeneration(PhotoStore& store);
    PhotoStore& store_;
    std::shared_ptr<std::atomic<int>> value_ = std::make_shared<std::atomic<int>>(0);
};

class ThumbnailPrewarm {
public:
    // Half-width D of the prewarmed range.
    static int halfWidth(bool fastCullingOrScanning, bool networkStorage, bool slowDisk);
    // Thumbnails produced at once: one during fast culling or a recursive scan (the interface comes
    // first), else the thumbnail loader's width for the folder's storage (storageWidth, from
    // ThumbnailLoader::concurrencyFor).
    static int concurrency(bool fastCulling, bool recursiveScan, int storageWidth);

    struct Plan {
        QStringList paths;  // the range around the focus, in visiting order
        int entries = 0;    // photos in the list
        int halfWidth = 0;
        int concurrency = 1;
        int focus = 0;
    };
    static Plan plan(const QList<PhotoItem>& photos, const std::optional<QUuid>& focus, bool fastCulling,
                     bool recursiveScan, bool networkStorage, bool slowDisk, int storageWidth);

    // `storageWidth` empty: the shared thumbnail loader's width for the open folder's storage.
    ThumbnailPrewarm(PhotoStore& store, ThumbnailProducer producer = ThumbnailProducer::shared(),
                     std::function<bool()> isNetworkStorage = {}, std::function<int()> storageWidth = {});
    ~ThumbnailPrewarm();
    ThumbnailPrewarm(const ThumbnailPrewarm&) = delete;
    ThumbnailPrewarm& operator=(const ThumbnailPrewarm&) = delete;

    // Main thread; returns at once. thumbsTotal and thumbsLoaded both become the number of photos
    // (the whole list in recursive mode): the pass publishes no progress.
    void preloadAllThumbnails();
    // Waits until every submitted block has finished (tests, benchmarks).
    void waitForIdle();
    // True while a thumbnail the last pass asked for is still queued or being made (benchmarks).
    bool isWorking() const { return !pass_.expired(); }

private:
    QPointer<PhotoStore> store_;
    ThumbnailProducer producer_;
    std::function<bool()> isNetworkStorage_;
    std::function<int()> storageWidth_;
    std::unique_ptr<ConcurrentQueue> submitQueue_;
    std::unique_ptr<ConcurrentQueue> queue_;
    std::shared_ptr<std::atomic<quint64>> run_ = std::make_shared<std::atomic<quint64>>(0);
    // Held by the pass's queueing and by each of its jobs until it has run or been dropped.
    std::weak_ptr<const int> pass_;
};
