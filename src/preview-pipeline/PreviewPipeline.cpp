#include "preview-pipeline/PreviewPipeline.h"

#include "model/FileMatchingService.h"
#include "model/PhotoItem.h"
#include "model/SystemSpec.h"
#include "platform/ProcessMemory.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewLoadingPolicy.h"
#include "preview-pipeline/PreviewOrientation.h"
#include "preview-pipeline/SourceFactsCache.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/ThumbnailVersion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPointer>

#include <algorithm>
#include <cmath>

PreviewRequest PreviewRequest::forPhoto(const PhotoItem& photo) {
    PreviewRequest r;
    r.itemURL = photo.jpgURL;
    r.sourceURL = PreviewLoadingPolicy::previewSourceURL(photo);
    r.modDate = photo.fileModDate;
    const auto size = PreviewLoadingPolicy::previewSizeFromSetting(
        UserDefaults::standard().string(QStringLiteral("previewMaxResolution")),
        PreviewImageCache::screenStageLongEdge());
    r.keyResolution = size.keyResolution;
    r.longEdge = size.longEdge;
    return r;
}

QString PreviewRequest::cacheKey() const {
    return PreviewLoadingPolicy::cacheKey(itemURL, keyResolution, sourceURL);
}

namespace {
std::atomic<PreviewPipeline*> sharedInstance{nullptr};
}  // namespace

PreviewPipeline& PreviewPipeline::shared() {
    static PreviewPipeline* instance = [] {
        auto* p = new PreviewPipeline(PreviewImageCache::shared(), HiResImageCache::shared(),
                                      &DiskThumbnailCache::shared(), &ThumbnailCache::shared());
        p->setDecodeObserver([](int running) { ThumbnailLoader::shared().setPreviewDecodes(running); });
        sharedInstance.store(p);
        // The pipeline itself is never destroyed, but what its decodes touch (the caches' statics,
        // the broken-file list) is, once main() returns: its work ends with the application object.
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                if (PreviewPipeline* pipeline = sharedInstance.load()) pipeline->shutdown();
            });
        return p;
    }();
    return *instance;
}

PreviewPipeline* PreviewPipeline::sharedIfMade() { return sharedInstance.load(); }

PreviewPipeline::PreviewPipeline(PreviewImageCache& cache, HiResImageCache& hiRes,
                                 DiskThumbnailCache* disk, ThumbnailCache* thumbs, int prefetchWidth)
    : cache_(cache),
      hiRes_(hiRes),
      disk_(disk),
      thumbs_(thumbs),
      waiters_(std::make_shared<Waiters>()),
      decode_(std::make_unique<PreviewDecodeScheduler>(QStringLiteral("com.korvanel.preview.decode"),
                                                       Qos::userInitiated)),
      hiResDecode_(std::make_unique<PreviewDecodeScheduler>(QStringLiteral("com.korvanel.hires.decode"),
                                                            Qos::userInitiated)),
      prefetch_(std::make_unique<PreviewPrefetchPool>(
          prefetchWidth > 0 ? prefetchWidth : PreviewPrefetchPool::widthFor(SystemSpec::shared().coreCount),
          [this](int running) {
              prefetchDecodes_.store(running);
              decodesChanged(0);
          })) {}

void PreviewPipeline::setDecoderForTesting(Decoder decoder) {
    std::lock_guard l(hooksLock_);
    decoder_ = std::move(decoder);
}

void PreviewPipeline::setDecodeObserver(std::function<void(int)> observer) {
    std::lock_guard l(hooksLock_);
    decodeObserver_ = std::move(observer);
}

QImage PreviewPipeline::decode(const QString& sourceURL, double longEdge) {
    Decoder custom;
    {
        std::lock_guard l(hooksLock_);
        custom = decoder_;
    }
    return custom ? custom(sourceURL, longEdge) : PreviewImageCache::loadOptimized(sourceURL, longEdge);
}

bool PreviewPipeline::largeEnough(const QImage& screen, const PreviewRequest& request) {
    return std::max(screen.width(), screen.height()) >= request.minimumLongEdge;
}

QImage PreviewPipeline::decodeFull(const QString& sourceURL) {
    Decoder custom;
    {
        std::lock_guard l(hooksLock_);
        custom = decoder_;
    }
    return custom ? custom(sourceURL, 0) : PreviewImageCache::loadFullResolution(sourceURL);
}

void PreviewPipeline::decodesChanged(int delta) {
    // Focused and prefetch decodes report from their own threads: one at a time, each reading both
    // counts as they are then, so the last report is never an older total.
    std::lock_guard changes(decodesLock_);
    const int focused = focusedDecodes_.fetch_add(delta) + delta;
    const int running = focused + prefetchDecodes_.load();
    running_->store(running);
    // The neighbours' disk copies wait for a quiet moment, and stop when decoding starts again.
    if (running == 0 && !halted_->load()) {
        quietDiskCopies_.schedule(quietDiskCopySeconds, [cache = &cache_, busy = running_, halted = halted_] {
            if (halted->load()) return;
            // The decodes' freed buffers and the previews evicted meanwhile go back to the system.
            ProcessMemory::giveBackFreedPages();
            cache->writeDeferredDiskCopies([busy, halted] { return busy->load() > 0 || halted->load(); });
        });
    } else {
        quietDiskCopies_.cancel();
    }
    std::function<void(int)> observer;
    {
        std::lock_guard l(hooksLock_);
        observer = decodeObserver_;
    }
    if (observer) observer(running);
}

PreviewPipeline::~PreviewPipeline() { shutdown(); }

// Callers waiting for a stage, by context object; touched on the main thread only. Results are
// handed to every caller waiting for the same key, so two views of one photo share one decode.
struct PreviewPipeline::Waiters {
    struct Waiter {
        QPointer<QObject> context;
        QString key;
        quint64 token = 0;
        Deliver deliver;
    };
    QHash<QObject*, Waiter> screen;  // waiting for the first and screen stages
    QHash<QObject*, Waiter> full;    // waiting for the full resolution (key: the source file)
    QString screenInFlight;
    QString fullInFlight;
    quint64 fullDecode = 0;  // the full-resolution decode whose result counts (0: none)
    quint64 fullDecodes = 0;
    QString warmTarget;  // the photo whose full resolution is decoded ahead of a zoom

    static bool waitingFor(const QHash<QObject*, Waiter>& map, const QString& key) {
        for (const Waiter& w : map)
            if (w.context && w.key == key) return true;
        return false;
    }

    // Delivers to the waiters of `key`; `done` removes them afterwards.
    static void deliver(QHash<QObject*, Waiter>& map, const QString& key, PreviewStage stage, const QImage& image,
                        bool done) {
        QList<Waiter> hit;
        for (auto it = map.begin(); it != map.end();) {
            if (!it->context) {
                it = map.erase(it);
                continue;
            }
            if (it->key == key) {
                hit << *it;
                if (done) {
                    it = map.erase(it);
                    continue;
                }
            }
            ++it;
        }
        // Delivery may start a new request of the same context; the copies stay valid.
        for (const Waiter& w : hit)
            if (w.context) w.deliver(stage, image);
    }
};

quint64 PreviewPipeline::load(const PreviewRequest& request, QObject* context, Deliver deliver, bool quick) {
    const quint64 token = generation_.next();
    const QString key = request.cacheKey();
    waiters_->screen.remove(context);
    waiters_->full.remove(context);
    if (waiters_->warmTarget != request.sourceURL) {
        waiters_->warmTarget.clear();
        dropUnwantedFullDecode();
    }
    updatePrefetchPause();

    if (const QImage full = hiRes_.get(request.sourceURL); !full.isNull()) {
        deliver(PreviewStage::full, full);
        return token;
    }
    // A cached preview is shown at once only when the photo's own size is known; otherwise the
    // decode queue reads the size first, or the preview would pass for the whole photo.
    if (cache_.memoryContains(key) && dimensionsKnown(request.sourceURL)) {
        if (const QImage screen = cache_.get(key); !screen.isNull() && largeEnough(screen, request)) {
            deliver(PreviewStage::screen, screen);
            return token;
        }
    }
    bool haveFirst = false;
    if (thumbs_) {
        if (const QImage thumb = thumbs_->get(request.itemURL); !thumb.isNull()) {
            deliver(PreviewStage::first, thumb);
            haveFirst = true;
        }
    }
    // Shut down: what memory held is all there is.
    if (shutDown_.load()) return token;
    if (quick) {
        // Scheduling drops the decodes queued for the photos passed over; the one that runs
        // clears its own mark, a dropped one cannot.
        waiters_->screenInFlight.clear();
        waiters_->screen.insert(context, Waiters::Waiter{context, key, token, std::move(deliver)});
        if (haveFirst || !disk_) {
            decode_->cancelAll();
            return token;
        }
        std::weak_ptr<Waiters> weak = waiters_;
        decode_->schedule([this, request, key, weak](const PreviewDecodeScheduler::IsCancelled& cancelled) {
            const QImage first = disk_->getByPath(request.itemURL);
            if (first.isNull() || cancelled()) return;
            MainQueue::async([weak, key, first] {
                if (const auto w = weak.lock()) Waiters::deliver(w->screen, key, PreviewStage::first, first, false);
            });
        });
        return token;
    }
    waiters_->screen.insert(context, Waiters::Waiter{context, key, token, std::move(deliver)});
    // A decode of the same key already under way serves this caller too.
    if (waiters_->screenInFlight == key) return token;
    waiters_->screenInFlight = key;

    std::weak_ptr<Waiters> weak = waiters_;
    // A null image reaches the waiters only as the news that the file cannot be decoded.
    auto post = [weak, key](PreviewStage stage, const QImage& image, bool done, bool failed = false) {
        MainQueue::async([weak, key, stage, image, done, failed] {
            const auto w = weak.lock();
            if (!w) return;
            if (done && w->screenInFlight == key) w->screenInFlight.clear();
            if (!image.isNull() || failed) Waiters::deliver(w->screen, key, stage, image, done);
        });
    };
    decode_->schedule([this, request, key, haveFirst, post](const PreviewDecodeScheduler::IsCancelled& cancelled) {
        if (!haveFirst) {
            QImage first = disk_ ? disk_->getByPath(request.itemURL) : QImage();
            if (first.isNull() && FileMatchingService::isJPGFile(request.sourceURL) && !cancelled())
                first = ThumbnailLoader::extractThumbnailFast(request.sourceURL, derivedThumbnailSide);
            if (!first.isNull() && !cancelled()) post(PreviewStage::first, first, false);
        }
        QImage screen;
        if (!cancelled()) {
            // The cores are the focused photo's: no new prefetch starts meanwhile, and one that
            // is decoding this very photo is waited for instead of decoding it twice.
            prefetch_->hold();
            decodesChanged(+1);
            rememberDimensions(request.sourceURL);
            prefetch_->waitFor(key);
            screen = cache_.get(key);
            if (!screen.isNull() && !largeEnough(screen, request)) screen = QImage();
            // A picture of the file as it was before it was deleted, replaced or turned meanwhile is
            // neither kept nor shown (a view that asked again joined this decode): the file is read
            // again, as it is now.
            for (int reading = 0; screen.isNull() && !cancelled(); ++reading) {
                const PreviewImageCache::Mark mark = cache_.mark();
                screen = decode(request.sourceURL, request.longEdge);
                // The last reading is shown, kept or not.
                if (screen.isNull() || cache_.set(key, screen, mark) || reading == 2) break;
                screen = QImage();
            }
            decodesChanged(-1);
            prefetch_->release();
            // The file may have changed on disk meanwhile, its dimensions forgotten: the photo's
            // size is known again when its picture arrives.
            if (!screen.isNull()) rememberDimensions(request.sourceURL);
        }
        // Also when cancelled or failed: the key is no longer in flight.
        const bool failed = !cancelled() && screen.isNull();
        post(PreviewStage::screen, cancelled() ? QImage() : screen, true, failed);
    });
    return token;
}

void PreviewPipeline::loadFullResolution(const PreviewRequest& request, QObject* context, Deliver deliver) {
    if (const QImage full = hiRes_.get(request.sourceURL); !full.isNull()) {
        deliver(PreviewStage::full, full);
        return;
    }
    if (shutDown_.load()) return;
    waiters_->full.insert(context, Waiters::Waiter{context, request.sourceURL, generation_.current(), std::move(deliver)});
    startFullDecode(request);
    updatePrefetchPause();
}

void PreviewPipeline::updatePrefetchPause() {
    const QString inFlight = waiters_->fullInFlight;
    zoomWaiting_.store(!inFlight.isEmpty() && waiters_->waitingFor(waiters_->full, inFlight));
    applyPrefetchPause();
}

void PreviewPipeline::applyPrefetchPause() {
    // The cores go to the full resolution a zoom waits for while it is decoded; the neighbours'
    // decodes queued meanwhile start once it is done.
    prefetch_->setPaused(zoomWaiting_.load() && fullRunning_.load());
}

void PreviewPipeline::warmFullResolution(const PreviewRequest& request) {
    if (shutDown_.load()) return;
    waiters_->warmTarget = request.sourceURL;
    if (hiRes_.contains(request.sourceURL)) return;
    // A zoom still waiting for another photo's full resolution keeps its decode.
    const QString inFlight = waiters_->fullInFlight;
    if (!inFlight.isEmpty() && inFlight != request.sourceURL && waiters_->waitingFor(waiters_->full, inFlight)) return;
    startFullDecode(request);
}

void PreviewPipeline::dropUnwantedFullDecode() {
    const QString inFlight = waiters_->fullInFlight;
    if (inFlight.isEmpty() || inFlight == waiters_->warmTarget || waiters_->waitingFor(waiters_->full, inFlight)) return;
    // A warm-up of a photo the focus has left: its result would not be kept, and a held arrow
    // needs the cores it takes (it spreads over all of them) now.
    waiters_->fullInFlight.clear();
    waiters_->fullDecode = 0;
    hiResDecode_->cancelAll();
}

void PreviewPipeline::forgetWarmFullResolution(const QString& sourceURL) {
    if (waiters_->warmTarget == sourceURL) waiters_->warmTarget.clear();
    if (waiters_->waitingFor(waiters_->full, sourceURL)) return;
    hiRes_.remove(sourceURL);
    // A photo left unzoomed gives its whole sensor's pixels back, the spare kept for the next
    // full decode with them.
    HWJPEGDecoder::releaseSparePixels();
}

void PreviewPipeline::forgetFullResolution(const QString& sourceURL) {
    hiRes_.remove(sourceURL);
    // A decode under way read the file as it was: its result must not be kept.
    if (waiters_->fullInFlight != sourceURL) return;
    waiters_->fullInFlight.clear();
    waiters_->fullDecode = 0;
    updatePrefetchPause();
}

void PreviewPipeline::startFullDecode(const PreviewRequest& request) {
    const QString key = request.sourceURL;
    if (waiters_->fullInFlight == key) return;
    waiters_->fullInFlight = key;
    const quint64 token = ++waiters_->fullDecodes;
    waiters_->fullDecode = token;
    std::weak_ptr<Waiters> weak = waiters_;
    HiResImageCache* hiRes = &hiRes_;
    hiResDecode_->schedule([this, request, key, token, weak, hiRes](const PreviewDecodeScheduler::IsCancelled& cancelled) {
        QImage full;
        if (!cancelled()) {
            // A decode overtaken by another photo's stops where it is: the one wanted now starts.
            const HWJPEGDecoder::CancelScope scope(cancelled);
            decodesChanged(+1);
            fullRunning_.store(true);
            applyPrefetchPause();
            full = decodeFull(request.sourceURL);
            fullRunning_.store(false);
            applyPrefetchPause();
            decodesChanged(-1);
        }
        // A file that cannot be decoded is news for the zoom waiting; an overtaken decode is not.
        const bool failed = !cancelled() && full.isNull();
        const QImage delivered = cancelled() ? QImage() : full;
        MainQueue::async([this, weak, key, token, delivered, failed, hiRes] {
            const auto w = weak.lock();
            if (!w || w->fullDecode != token) return;  // overtaken, or the file changed meanwhile
            w->fullInFlight.clear();
            w->fullDecode = 0;
            updatePrefetchPause();
            // A warm-up the focus has left meanwhile is not kept.
            if (!w->waitingFor(w->full, key) && w->warmTarget != key) return;
            if (!delivered.isNull()) hiRes->insert(key, delivered);
            if (!delivered.isNull() || failed) Waiters::deliver(w->full, key, PreviewStage::full, delivered, true);
        });
        // After the hand-over: the zoom waits for nothing else.
        if (!full.isNull()) storeDerivedThumbnail(request, full);
    });
}

void PreviewPipeline::prefetch(const QList<PreviewRequest>& neighbours) {
    if (shutDown_.load()) return;
    QList<PreviewRequest> todo;
    for (const PreviewRequest& r : neighbours)
        if (!cache_.memoryContains(r.cacheKey()) || !dimensionsKnown(r.sourceURL)) todo << r;
    prefetch_->submit(prefetchTasks(todo));
}

void PreviewPipeline::prefetchAhead(const std::optional<PreviewRequest>& focus, const QList<PreviewRequest>& ahead,
                                    double stepSeconds) {
    if (shutDown_.load()) return;
    // The road from the focus; a focus with nothing to decode counts as ready.
    QList<PreviewRequest> road;
    QList<bool> ready, running;
    QStringList keys;
    auto add = [&](const PreviewRequest& r) {
        road << r;
        keys << r.cacheKey();
        ready << (cache_.memoryContains(keys.last()) && dimensionsKnown(r.sourceURL));
        running << prefetch_->isRunning(keys.last());
    };
    if (focus) {
        add(*focus);
    } else {
        road << PreviewRequest();
        ready << true;
        running << false;
    }
    for (const PreviewRequest& r : ahead) add(r);
    QList<PreviewRequest> chosen;
    for (const int i : reachableAhead(ready, running, stepSeconds, decodeSeconds_.load(), prefetch_->width()))
        chosen << road.at(i);
    prefetch_->submit(prefetchTasks(chosen));
    // The photos ahead stay in memory, the nearest longest; those passed go first.
    cache_.touch(keys);
}

QList<int> PreviewPipeline::reachableAhead(const QList<bool>& ready, const QList<bool>& running, double stepSeconds,
                                           double decodeSeconds, int workers) {
    QList<int> out;
    const int busy = int(std::count(running.begin(), running.end(), true));
    workers = std::max(1, workers);
    int queued = 0;
    for (int i = 0; i < ready.size(); ++i) {
        if (ready.at(i)) continue;
        if (running.value(i)) {
            out << i;
            continue;
        }
        // Started once the decodes before it have freed a worker; landed a decode later.
        const double lands = double((queued + busy) / workers + 1) * decodeSeconds;
        const double needed = i == 0 ? stepSeconds / 2 : i * stepSeconds;
        if (needed < lands) continue;
        out << i;
        ++queued;
    }
    return out;
}

void PreviewPipeline::noteDecodeSeconds(double seconds) {
    // Recent decodes count most: the machine's load changes while a key is held.
    double old = decodeSeconds_.load();
    while (!decodeSeconds_.compare_exchange_weak(old, 0.7 * old + 0.3 * seconds)) {
    }
}

QList<PreviewPrefetchPool::Task> PreviewPipeline::prefetchTasks(const QList<PreviewRequest>& requests) {
    QList<PreviewPrefetchPool::Task> tasks;
    std::weak_ptr<Waiters> weak = waiters_;
    for (const PreviewRequest& r : requests) {
        const QString key = r.cacheKey();
        tasks.append({key, [this, r, key, weak](const PreviewPrefetchPool::IsCancelled& cancelled) {
                          if (cancelled()) return;
                          rememberDimensions(r.sourceURL);
                          if (cache_.memoryContains(key)) return;
                          QImage img = cache_.get(key);  // disk tier, then back in memory
                          if (img.isNull()) {
                              if (cancelled()) return;
                              QElapsedTimer took;
                              took.start();
                              const PreviewImageCache::Mark mark = cache_.mark();
                              img = decode(r.sourceURL, r.longEdge);
                              if (img.isNull()) return;
                              noteDecodeSeconds(took.nsecsElapsed() / 1e9);
                              // Kept even when overtaken: the decode is paid for and the cache
                              // bounds what it holds. Not when the file went or changed meanwhile.
                              if (!cache_.set(key, img, mark, PreviewImageCache::DiskCopy::whenIdle)) return;
                              storeDerivedThumbnail(r, img);
                          }
                          // A view that passed over this photo quickly gets it at screen size now.
                          MainQueue::async([weak, key, img] {
                              if (const auto w = weak.lock())
                                  Waiters::deliver(w->screen, key, PreviewStage::screen, img, true);
                          });
                      }});
    }
    return tasks;
}

std::optional<ImageDimensionCache::Dimensions> PreviewPipeline::readDimensions(const QString& sourceURL) {
    // RAW files: the sensor's developed size; their TIFF header describes the embedded preview.
    if (FileMatchingService::isRAWFile(sourceURL)) {
        if (const auto raw = SourceFactsCache::shared().raw(sourceURL); raw && !raw->storedSize.isEmpty())
            return ImageDimensionCache::Dimensions{raw->storedSize, raw->orientation};
    }
    const auto facts = PreviewOrientation::readFacts(sourceURL);
    if (facts && facts->pixelSize.isValid() && !facts->pixelSize.isEmpty())
        return ImageDimensionCache::Dimensions{facts->pixelSize, facts->orientation};
    // PNG, TIFF, WebP ...: the reader knows the stored size without decoding.
    QImageReader reader(sourceURL);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty())
        return ImageDimensionCache::Dimensions{size, facts ? facts->orientation : 1};
    return std::nullopt;
}

void PreviewPipeline::rememberDimensions(const QString& sourceURL) {
    auto& dims = ImageDimensionCache::shared();
    if (dims.get(sourceURL)) return;
    if (const auto read = readDimensions(sourceURL)) dims.set(sourceURL, *read);
}

bool PreviewPipeline::dimensionsKnown(const QString& sourceURL) {
    return ImageDimensionCache::shared().get(sourceURL).has_value();
}

void PreviewPipeline::storeDerivedThumbnail(const PreviewRequest& request, const QImage& image) {
    if (!disk_ || disk_->hasCurrentThumb(request.itemURL)) return;
    // Only while the file is still the one the request was made for: a preview of a file changed
    // since is no thumbnail of the file as it is.
    const auto version = ThumbnailVersion::of(request.itemURL);
    if (!version || (request.modDate.isValid() && version->file.modifiedNs / 1000000 != request.modDate.toMSecsSinceEpoch()))
        return;
    disk_->set(request.itemURL, *version, HWJPEGDecoder::downsample(image, derivedThumbnailSide));
}

void PreviewPipeline::cancel() {
    generation_.next();
    waiters_->screen.clear();
    waiters_->full.clear();
    waiters_->screenInFlight.clear();
    waiters_->fullInFlight.clear();
    waiters_->fullDecode = 0;
    waiters_->warmTarget.clear();
    decode_->cancelAll();
    hiResDecode_->cancelAll();
    prefetch_->cancelAll();
    zoomWaiting_.store(false);
    prefetch_->setPaused(false);
}

void PreviewPipeline::forget(QObject* context) {
    waiters_->screen.remove(context);
    waiters_->full.remove(context);
    updatePrefetchPause();
}

void PreviewPipeline::waitForIdle() {
    decode_->waitForIdle();
    hiResDecode_->waitForIdle();
    prefetch_->waitForIdle();
}

void PreviewPipeline::cancelAndWait() {
    halted_->store(true);
    quietDiskCopies_.cancel();
    cancel();
    waitForIdle();
    // Deferred copies were held off above; what the decodes queued to be written now is written.
    quietDiskCopies_.cancel();
    cache_.waitForDiskWork();
    halted_->store(shutDown_.load());
}

void PreviewPipeline::shutdown() {
    shutDown_.store(true);
    cancelAndWait();
}

int PreviewPipeline::prefetchDepth(int guardLayer, double settingDepth) {
    const double whole = std::trunc(settingDepth);
    int depth = whole >= 1 ? int(std::min<double>(whole, maxPrefetchDepth)) : defaultPrefetchDepth;
    if (guardLayer >= 3) return 0;
    if (guardLayer == 2) depth = std::min(depth, warningPrefetchDepth);
    return depth;
}

QList<int> PreviewPipeline::neighbourOrder(int focus, int count, int depth, int limit, int direction) {
    QList<int> out;
    if (focus < 0 || focus >= count) return out;
    if (direction == 0) {
        for (int d = 1; d <= depth && out.size() < limit; ++d) {
            if (focus + d < count) out << focus + d;
            if (out.size() < limit && focus - d >= 0) out << focus - d;
        }
        return out;
    }
    const int step = direction > 0 ? 1 : -1;
    auto inList = [&](int d, int sign) {
        const int i = focus + sign * step * d;
        return d <= depth && i >= 0 && i < count;
    };
    int ahead = 1, behind = 1;
    while (out.size() < limit && (inList(ahead, 1) || inList(behind, -1))) {
        for (int k = 0; k < 2 && out.size() < limit && inList(ahead, 1); ++k, ++ahead) out << focus + step * ahead;
        if (out.size() < limit && inList(behind, -1)) out << focus - step * behind++;
        // Past the list's end on one side the other side goes on alone.
        if (!inList(ahead, 1) && !inList(behind, -1)) break;
    }
    return out;
}
