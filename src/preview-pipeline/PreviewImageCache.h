#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QString>

#include "platform/NotificationCenter.h"
#include "thumbnails/RemovalMarks.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

class SerialQueue;
class UserDefaults;

// Which decoder one bounded decode used (benchmarks and diagnostics).
struct PreviewLoadTrace {
    // "jpeg", "jpeg-preview" (a JPEG's own large preview), "jpeg-bands" (decoded in bands between
    // restart markers), "raw-embedded", "raw-full", "heif", "image", "video"
    QString source;
};

// The process-wide cache of decoded previews, keyed by PreviewLoadingPolicy::cacheKey.
//
// Memory tier: least recently used first out, bounded by a byte budget and an entry count (both 0
// switch it off). Disk tier: every stored preview is also written, on the "previewcache.evict"
// queue, as "<djb2 of the key's file URL>.jpg" in the private temporary folder "korvanel_cache";
// a memory miss that finds the file there decodes it and puts it back into memory. A preview
// fetched ahead of the user gets its disk copy only once decoding has gone quiet, if memory still
// holds it then (writeDeferredDiskCopies).
// Every operation is thread-safe; the lock is never held while decoding, encoding or posting.
class PreviewImageCache {
public:
    static PreviewImageCache& shared();
    // An independent cache (tests, benchmarks). An empty folder disables the disk tier.
    PreviewImageCache(const QString& diskCacheDir, qint64 maxBytes, int maxEntries);
    ~PreviewImageCache();
    PreviewImageCache(const PreviewImageCache&) = delete;
    PreviewImageCache& operator=(const PreviewImageCache&) = delete;

    // Memory (refreshing the entry's age), else the disk tier (then back into memory); null when
    // neither holds the key.
    QImage get(const QString& key);
    // When a stored preview's disk copy is written: at once (the photo on screen), or when the
    // decoding has gone quiet (neighbours fetched ahead: a held arrow key passes most of them, and
    // their encodes would take cores from the decodes). A deferred copy is dropped when its entry
    // leaves memory first.
    enum class DiskCopy { now, whenIdle };
    // Stores in memory within the limits, evicting the oldest, and queues or defers the disk copy.
    // Does nothing while either limit is 0 or for a null image.
    void setForTesting(const QString& key, const QImage& image, DiskCopy disk = DiskCopy::now);
    // A point in the history of removals. A decode takes one before it reads the file; the set()
    // that passes it refuses the preview when the key or its file was removed since (the file was
    // deleted, replaced or turned while it was decoded): a picture of the file as it was never
    // lands after the removal, nor its disk copy. False when refused.
    using Mark = RemovalMarks::Mark;
    Mark mark() const;
    bool set(const QString& key, const QImage& image, Mark madeAfter, DiskCopy disk = DiskCopy::now);
    // Writes the deferred disk copies of what memory still holds, newest first, on the eviction
    // queue; stops, leaving the rest deferred, as soon as `busy` says decoding started again.
    void writeDeferredDiskCopies(std::function<bool()> busy = {});
    int deferredDiskCopiesForTesting() const;
    // Drops the key from memory and deletes its disk file (a failed delete is ignored).
    void remove(const QString& key);
    // Every stage of one file: the memory keys starting with "<itemURL>." and the disk files of
    // the keys the preview and the multi-preview cells make for it (sources: the item itself and
    // `sourceURLs`; resolutions "orig" and the usual long edges). For a file that was turned,
    // replaced or deleted.
    void removeFile(const QString& itemURL, const QStringList& sourceURLs = {});
    // Empties memory now; deletes and recreates the disk folder on the eviction queue.
    void clearCache();
    // Empties memory only.
    void clearMemory();
    // Evicts trunc(clamp(ratio, 0.05, 0.95) x entries) of the oldest memory entries.
    void trimOldest(double ratio);

    // Makes the keys memory holds the most recently used, the first of them most of all; the
    // others are left alone. What a held key is about to reach then outlives what it passed.
    void touch(const QStringList& keys);
    // Whether memory holds the key, without touching its age.
    bool memoryContains(const QString& key) const;
    bool diskFileExists(const QString& key) const;
    QString diskFilePath(const QString& key) const;
    QString diskCacheDir() const { return diskDir_; }

    qint64 maxBytes() const;
    int maxEntries() const;
    void setMaxEntries(int entries);
    qint64 currentBytesForTesting() const;
    int countForTesting() const;
    // Keys in memory, most recently used first.
    QStringList keysByRecencyForTesting() const;

    // Re-reads "previewCacheSize": a positive whole part becomes maxEntries; otherwise unchanged.
    void applySettingsChanged(const UserDefaults& defaults);
    // Waits for queued disk writes and folder resets (tests, benchmarks, shutdown).
    void waitForDiskWork();

    // ---- rules (stateless) ----
    // 64-bit djb2 over the bytes: h = 5381; h = h * 33 + byte.
    static quint64 djb2(const QByteArray& bytes);
    // "<decimal djb2 of the key's absolute file URL string>.jpg"
    static QString diskFileName(const QString& key);
    // Decoded bytes of an image (bytes per line x height), at least 1.
    static qint64 costOf(const QImage& image);
    // Byte budget from the installed memory: 1/16 of it, within 256 MiB .. 2 GiB.
    static qint64 defaultMaxBytes(quint64 physicalMemoryBytes);
    // Entry limit: a positive whole part of "previewCacheSize", else 2 x tier + 3.
    static int defaultMaxEntries(double previewCacheSize, int tierIndex);

    // The preview long edge: backing scale (2 without a screen) x screen width in points (1440
    // without a screen) x 0.55, at most 3000. The screen is read on the main thread; other threads
    // get the value last read there.
    static int optimalPreviewSize();
    static int optimalPreviewSize(double backingScale, double screenWidthPoints);
    // The long edge the screen stage is made at: optimalPreviewSize(), or the preview pane's long
    // side in device pixels where that is larger (a smaller stage would send the pane to the full
    // resolution at fit), at most 3000. Any thread.
    static int screenStageLongEdge();
    // The long side, in device pixels, of the preview pane on screen (the preview tells it).
    static void setPaneLongEdge(int devicePixels);

    // Decodes `url` with its longer side at most maxPixel (<= 0: full size), display orientation
    // and the user's rotation override applied, in the colour space of "colorProfile". RAW files
    // use the embedded preview, or LibRaw's full decode when "rawPreviewMode" is "ciraw". A JPEG
    // whose camera stored a large preview of the same shape (a Multi-Picture second image) that
    // reaches maxPixel is shown from it; one with restart markers is decoded on every core. Stores
    // nothing. Null when the file cannot be decoded. Any thread, synchronous.
    static QImage loadOptimized(const QString& url, double maxPixel, PreviewLoadTrace* trace = nullptr);
    // The photo at its full resolution: loadOptimized at full size, except that a RAW file whose
    // embedded preview is smaller than its sensor is developed by LibRaw.
    static QImage loadFullResolution(const QString& url, PreviewLoadTrace* trace = nullptr);

    static constexpr double minTrimRatio = 0.05;
    static constexpr double maxTrimRatio = 0.95;
    static constexpr int maxPendingDiskWrites = 6;
    static constexpr qint64 diskBudgetBytes = 2LL * 1024 * 1024 * 1024;

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 cost = 0;
    };
    void insertLocked(const QString& key, const QImage& image, qint64 cost);
    void eraseLocked(const QString& key);
    void evictLocked();
    void queueDiskWrite(const QString& key, const QImage& image, std::optional<Mark> madeAfter = {});
    void store(const QString& key, const QImage& image, DiskCopy disk, std::optional<Mark> madeAfter, bool* stored);
    // Whether neither the key nor the file it belongs to (a prefix of it ending before a '.') was
    // removed after `madeAfter`.
    bool currentLocked(const QString& key, Mark madeAfter) const;
    void writeDiskCopy(const QString& path, const QImage& image);
    void trimDiskTier();

    const QString diskDir_;
    mutable std::mutex lock_;
    std::list<Entry> lru_;  // front = most recently used
    QHash<QString, std::list<Entry>::iterator> index_;
    QSet<QString> deferred_;  // keys in memory whose disk copy waits for a quiet moment
    qint64 currentBytes_ = 0;
    qint64 maxBytes_ = 0;
    int maxEntries_ = 0;
    RemovalMarks removals_;  // of keys and of files (removeFile)
    std::atomic<int> pendingWrites_{0};
    std::atomic<qint64> diskBytesWritten_{0};
    std::unique_ptr<SerialQueue> evictQueue_;
    ObserverToken settingsToken_ = 0;
    friend struct PreviewImageCacheSharedInit;
};
