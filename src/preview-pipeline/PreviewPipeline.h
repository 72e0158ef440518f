#pragma once

#include "platform/WorkQueue.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewDecodeScheduler.h"
#include "preview-pipeline/PreviewPrefetchPool.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct PhotoItem;
class PreviewImageCache;
class HiResImageCache;
class DiskThumbnailCache;
class ThumbnailCache;

// The stages in which a photo is shown: whatever small image is at hand, the screen-sized
// preview, and the full resolution once the user zooms in.
enum class PreviewStage { first, screen, full };

// What to load for one photo.
struct PreviewRequest {
    QString itemURL;          // the list entry's primary file (cache-key base, thumbnail key)
    QString sourceURL;        // the file decoded
    QDateTime modDate;        // of itemURL, for the disk thumbnail cache
    int keyResolution = 0;    // resolution tag of the cache key (0: "orig")
    int longEdge = 0;         // long edge of the screen stage
    // A cached screen image shorter than this is decoded again (the pane outgrew it).
    int minimumLongEdge = 0;

    // For a list entry: source by PreviewLoadingPolicy, size by "previewMaxResolution".
    static PreviewRequest forPhoto(const PhotoItem& photo);
    QString cacheKey() const;
};

// Staged preview loading over the shared caches. Requests come from the main thread; decoding
// runs on the named serial queues; results come back on the main thread, only for the latest
// request and only while the caller's context object lives.
class PreviewPipeline {
public:
    using Deliver = std::function<void(PreviewStage stage, const QImage& image)>;

    static PreviewPipeline& shared();
    // `disk` and `thumbs` may be null (no disk-thumbnail first image, no memory thumbnail).
    // `prefetchWidth` 0: PreviewPrefetchPool::widthFor the machine's cores.
    PreviewPipeline(PreviewImageCache& cache, HiResImageCache& hiRes, DiskThumbnailCache* disk,
                    ThumbnailCache* thumbs, int prefetchWidth = 0);
    ~PreviewPipeline();
    PreviewPipeline(const PreviewPipeline&) = delete;
    PreviewPipeline& operator=(const PreviewPipeline&) = delete;

    // Main thread. What memory holds is delivered before this returns (the screen image from the
    // preview cache, the full image from the high-resolution cache, else the memory thumbnail as
    // first image); the rest is decoded on "com.korvanel.preview.decode", cancelling the decodes
    // queued for other photos. Each context gets the results of its latest request only (a new
    // request of the same context replaces the old one); contexts waiting for the same photo
    // share one decode. A file that cannot be decoded is reported as a null screen image.
    // Returns the request's token.
    // `quick` (a keyboard navigation burst): only what is at hand, from memory or else the disk
    // thumbnail; nothing of the photo itself is decoded, and queued decodes are dropped. A
    // neighbour prefetch that lands for the photo meanwhile is delivered as its screen image. The
    // caller loads again without it once the burst is over. A full resolution decoded ahead for
    // another photo, which no zoom waits for, stops.
    quint64 load(const PreviewRequest& request, QObject* context, Deliver deliver, bool quick = false);
    // Main thread. Full resolution on "com.korvanel.hires.decode"; kept in the high-resolution
    // cache. Dropped when the context makes a new load() first.
    void loadFullResolution(const PreviewRequest& request, QObject* context, Deliver deliver);
    // Main thread. Decodes the full resolution into the high-resolution cache ahead of a zoom (the
    // photo the focus rests on), unless it is there or on its way; a loadFullResolution() of the
    // photo meanwhile waits for this decode. Replaces the warm-up of another photo, whose result is
    // not kept once a load() has moved on from it; a zoom waiting for another photo goes first.
    void warmFullResolution(const PreviewRequest& request);
    // Main thread. Lets go of a warm-up of `sourceURL` (decoded or on its way) that no zoom waits for.
    void forgetWarmFullResolution(const QString& sourceURL);
    // Main thread. The file changed (rewritten, turned): its full resolution goes, and a decode of
    // it under way delivers nothing; the next request decodes the file afresh.
    void forgetFullResolution(const QString& sourceURL);
    // Decodes the neighbours that neither cache tier holds, in the given order, several at once
    // (PreviewPrefetchPool); a new batch drops what the previous one still has queued. The
    // focused photo's decode goes first and takes over a running prefetch of the same photo.
    // Their disk copies are written once no decode has run for quietDiskCopySeconds.
    void prefetch(const QList<PreviewRequest>& neighbours);
    // A held navigation key: `focus` is the photo on screen (none: nothing to decode there),
    // `ahead` those in the direction of travel, nearest first, and the focus moves on every
    // `stepSeconds`. Only the photos whose decode can land in time are queued (reachableAhead,
    // with the decode time measured lately); decodes of photos left behind are dropped, those still
    // ahead go on, the nearest are kept in memory longest. Replaces what an earlier prefetch queued.
    void prefetchAhead(const std::optional<PreviewRequest>& focus, const QList<PreviewRequest>& ahead,
                       double stepSeconds);
    // Which photos of a held key's road to decode: photo i is reached i x stepSeconds from now,
    // and the one on screen (i = 0) counts when its decode lands within half a step. `ready` ones
    // need nothing, `running` ones are kept. A newly queued one starts when one of `workers` is
    // free (each taking decodeSeconds per photo, the running ones holding theirs). Indexes, in
    // order.
    static QList<int> reachableAhead(const QList<bool>& ready, const QList<bool>& running, double stepSeconds,
                                     double decodeSeconds, int workers);
    // Drops every queued decode and every result not yet delivered.
    void cancel();
    // Main thread. Drops what `context` waits for; the decodes go on for the others.
    void forget(QObject* context);
    void waitForIdle();
    // Main thread. cancel(), then waits for the decodes that run and for the disk copies queued so
    // far; deferred neighbour copies stay deferred. Nothing is delivered afterwards of what was
    // asked before. Later requests are served as usual.
    void cancelAndWait();
    // Main thread. cancelAndWait() for good: later requests get what memory holds, nothing is
    // decoded or written any more. The shared pipeline is shut down as the application object
    // ends, before the process's static objects (which its decodes use) are destroyed.
    void shutdown();
    bool isShutDown() const { return shutDown_.load(); }
    // The shared pipeline when something has made it, else null (shutdown paths that must not
    // start it).
    static PreviewPipeline* sharedIfMade();

    // Replaces the decodes (tests): source file and long edge to image, 0 for the full
    // resolution. nullptr restores PreviewImageCache::loadOptimized and loadFullResolution.
    using Decoder = std::function<QImage(const QString& sourceURL, double longEdge)>;
    void setDecoderForTesting(Decoder decoder);
    // A screen-sized decode of the source, through that replacement when one is set. Any thread;
    // the background preview passes decode through it too.
    QImage decode(const QString& sourceURL, double longEdge);
    // Told the number of screen-sized decodes running (focused and prefetch) after each change,
    // on the thread that changed it. The shared pipeline lends that many cores of the thumbnail
    // loader.
    void setDecodeObserver(std::function<void(int running)> observer);
    int prefetchWidth() const { return prefetch_->width(); }

    // Neighbours prefetched on each side: "previewPrefetchDepth" when positive (at most 30),
    // else 10; at most 3 under memory warning (guard level 2) and none in an emergency (level 3).
    static int prefetchDepth(int guardLayer, double settingDepth);
    // Positions around `focus` in a list of `count`, nearest first, the next before the previous:
    // focus+1, focus-1, focus+2, ... at most `depth` on each side and `limit` in all. With a
    // direction of travel (+1 forward, -1 back) two ahead come before each one behind.
    static QList<int> neighbourOrder(int focus, int count, int depth, int limit, int direction = 0);

    static constexpr int maxPrefetchDepth = 30;
    static constexpr int defaultPrefetchDepth = 10;
    static constexpr int warningPrefetchDepth = 3;
    static constexpr double quietDiskCopySeconds = 1.0;
    // Long side of the thumbnails derived from full decodes for the disk thumbnail cache.
    static constexpr int derivedThumbnailSide = 320;

    // The source's stored pixel size (a RAW file's developed size, not its preview's) and
    // orientation; nothing when unreadable. Any thread; reads the file's head unless SourceFactsCache
    // holds what the decoders read of it.
    static std::optional<ImageDimensionCache::Dimensions> readDimensions(const QString& sourceURL);
    // Reads them into ImageDimensionCache once. Every producer of preview images calls it, so a
    // preview taken from a cache is never mistaken for the photo's full size.
    static void rememberDimensions(const QString& sourceURL);
    static bool dimensionsKnown(const QString& sourceURL);

private:
    void storeDerivedThumbnail(const PreviewRequest& request, const QImage& image);
    void startFullDecode(const PreviewRequest& request);
    // Main thread. Stops the full decode under way when no zoom waits for it and it is no longer the
    // warm-up target.
    void dropUnwantedFullDecode();
    QImage decodeFull(const QString& sourceURL);
    static bool largeEnough(const QImage& screen, const PreviewRequest& request);
    void decodesChanged(int delta);
    // Main thread.
    void updatePrefetchPause();
    // Any thread: the neighbours wait while a zoom waits for a full decode that runs.
    void applyPrefetchPause();
    std::atomic<bool> zoomWaiting_{false};
    std::atomic<bool> fullRunning_{false};

    PreviewImageCache& cache_;
    HiResImageCache& hiRes_;
    DiskThumbnailCache* disk_;
    ThumbnailCache* thumbs_;
    struct Waiters;
    Generation generation_;
    std::shared_ptr<Waiters> waiters_;
    std::unique_ptr<PreviewDecodeScheduler> decode_;
    std::unique_ptr<PreviewDecodeScheduler> hiResDecode_;
    std::mutex hooksLock_;
    std::mutex decodesLock_;
    Decoder decoder_;
    std::function<void(int)> decodeObserver_;
    void noteDecodeSeconds(double seconds);
    QList<PreviewPrefetchPool::Task> prefetchTasks(const QList<PreviewRequest>& requests);

    std::atomic<double> decodeSeconds_{0.15};
    std::atomic<int> focusedDecodes_{0};
    std::atomic<int> prefetchDecodes_{0};
    // Screen-sized decodes running (focused and prefetch); shared with the deferred disk writes.
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
    // Set while cancelAndWait() runs and for good after shutdown(): no deferred disk copies start
    // and a running series of them stops after its current file.
    std::shared_ptr<std::atomic<bool>> halted_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> shutDown_{false};
    WorkSlot quietDiskCopies_;
    std::unique_ptr<PreviewPrefetchPool> prefetch_;
};
