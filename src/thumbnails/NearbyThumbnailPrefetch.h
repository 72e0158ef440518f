#pragma once

// Once the focus has settled, produces the thumbnails missing from the memory cache around the
// focused entry of the visible list, one or two at a time. The store's `prefetchWorkItem` slot
// holds the pending step, so the store's focus handling cancels it during navigation. The visible
// list is read on the main thread; only the per-file work runs on the prefetch queue.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "model/PhotoItem.h"
#include "model/SystemSpec.h"
#include "thumbnails/ThumbnailPrewarm.h"

#include <functional>
#include <memory>
#include <optional>

class ConcurrentQueue;
class PhotoStore;

class NearbyThumbnailPrefetch {
public:
    struct Sizes {
        int radius = 0;
        int keep = 0;         // files kept at most
        int concurrency = 1;  // files produced at once
        bool operator==(const Sizes&) const = default;
    };
    static Sizes sizes(bool recursiveMode, bool slowStorage, PerformanceTier tier);
    // The files to produce for focus position p of `list`, in window order: the window
    // max(p - r, 0) .. min(p + r, n - 1), folders and the parent row left out, only files the
    // memory cache lacks, at most `keep`.
    static QStringList candidates(const QList<PhotoItem>& list, int p, const Sizes& sizes,
                                  const std::function<bool(const QString&)>& inMemory);

    // Delays of the two steps.
    static double stepDelay(bool recursiveMode, double requested);  // scheduleNavigationIdlePrefetch
    static double prefetchDelay(bool recursiveMode);                // prefetchNearbyThumbnails

    NearbyThumbnailPrefetch(PhotoStore& store, ThumbnailProducer producer = ThumbnailProducer::shared(),
                            std::function<bool()> isSlowStorage = {},
                            std::optional<PerformanceTier> tier = std::nullopt);
    ~NearbyThumbnailPrefetch();
    NearbyThumbnailPrefetch(const NearbyThumbnailPrefetch&) = delete;
    NearbyThumbnailPrefetch& operator=(const NearbyThumbnailPrefetch&) = delete;

    // Main thread.
    void scheduleNavigationIdlePrefetch(double delay);
    void prefetchNearbyThumbnails();
    // Waits for the submitted per-file work (tests, benchmarks).
    void waitForIdle();
    // The files the last run submitted, in order (tests).
    QStringList lastSubmitted() const { return lastSubmitted_; }

private:
    void run();

    QPointer<PhotoStore> store_;
    ThumbnailProducer producer_;
    std::function<bool()> isSlowStorage_;
    PerformanceTier tier_;
    std::unique_ptr<ConcurrentQueue> queue_;
    QStringList lastSubmitted_;
};
