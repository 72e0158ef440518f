#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include "model/SystemSpec.h"
#include "platform/NotificationCenter.h"
#include "platform/WorkQueue.h"
#include "thumbnails/RemovalMarks.h"

#include <list>
#include <mutex>

// The process-wide memory store of thumbnails, keyed by file path, bounded by a byte budget and an
// item count (least recently used entries go first). Every operation is thread-safe; the limits
// change on the main thread only.
class ThumbnailCache {
public:
    static constexpr const char* insertedNotification = "Korvanel.ThumbnailCacheInserted";
    // Longest side of a stored thumbnail: the largest grid cell (250 points) on a 2x screen.
    static constexpr int maxThumbnailSide = 512;

    struct Limits {
        qint64 totalCost = 0;
        int count = 0;
        bool operator==(const Limits&) const = default;
    };

    static ThumbnailCache& shared();
    // An independent cache (tests). `observeSettings` re-applies the limits on "SettingsChanged".
    explicit ThumbnailCache(bool observeSettings = false);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // Null image when absent.
    QImage get(const QString& path) const;
    bool contains(const QString& path) const;
    // Stores (replacing any entry of the path), scaled down to maxThumbnailSide, then posts
    // insertedNotification with the path as object on the calling thread, once per call.
    void setForTesting(const QString& path, const QImage& image);
    // A point in the history of removals. A producer takes one before it reads a photo; the set()
    // that passes it refuses the picture when the path was removed since (the photo changed or was
    // turned while the picture was being made), so a stale picture never lands after the removal.
    using Mark = RemovalMarks::Mark;
    Mark mark() const;
    // setForTesting(path, image) unless `path` was removed after `madeAfter` was taken; true when stored.
    bool set(const QString& path, const QImage& image, Mark madeAfter);
    // Whether set(path, ..., madeAfter) would store now: the path was not removed since.
    bool stillCurrent(const QString& path, Mark madeAfter) const;
    // set(path, image, madeAfter) that also refuses, from now on, every picture of the path made
    // before it (as remove() then set() would): a better picture is not undone by an older one.
    bool supersede(const QString& path, const QImage& image, Mark madeAfter);
    // Drops the path's entry because its photo changed: pictures made before count as stale.
    void remove(const QString& path);
    // Drops the entries of `paths` (a grid's rows far off screen, whose thumbnails the disk cache
    // gives back quickly); returns how many it held.
    int release(const QStringList& paths);
    // Drops every entry; pictures made before count as stale, as after remove() of each path.
    void removeAll();

    // Reads "thumbnailCacheMaxGB" (or the machine tier) and sets both limits and baseCountLimit.
    void applyCacheLimits();
    // System memory pressure (main thread): lowers the count limit (never raises it) and restores
    // baseCountLimit 5 s (critical) or 8 s (warning) after the last event.
    void handleMemoryPressure(bool critical);

    qint64 totalCostLimitForTesting() const;
    int countLimit() const;
    int baseCountLimit() const;
    int countForTesting() const;
    qint64 totalCostForTesting() const;
    bool recoveryPending() const { return recovery_.isPending(); }

    // Decoded bytes of an image (bytes per line x height), at least 1.
    static qint64 costOf(const QImage& image);
    // The limits for a "thumbnailCacheMaxGB" value: the tier's budget, lowered by a setting below it.
    static Limits limitsFor(double maxGB, PerformanceTier tier);

private:
    struct Entry {
        QString path;
        QImage image;
        qint64 cost;
    };
    void setCountLimit(int n);
    void trimLocked();
    bool store(const QString& path, const QImage& image, const Mark* madeAfter, bool supersede = false);
    bool currentLocked(const QString& path, Mark madeAfter) const;

    mutable std::mutex mutex_;
    mutable std::list<Entry> lru_;  // front = most recently used
    QHash<QString, std::list<Entry>::iterator> index_;
    qint64 totalCost_ = 0;
    qint64 costLimit_ = 0;
    int countLimit_ = 0;
    int baseCountLimit_ = 10000;
    RemovalMarks removals_;  // of paths
    WorkSlot recovery_;
    ObserverToken settingsToken_ = 0;
};
