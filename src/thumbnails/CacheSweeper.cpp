#include "thumbnails/CacheSweeper.h"

#include "platform/UserDefaults.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QSet>
#include <QThread>

#include <algorithm>

namespace {
constexpr double kIdleFast = 2.0;
constexpr double kIdleSlow = 5.0;
constexpr double kIdleAggressive = 0.1;
constexpr double kQuietFast = 1.8;
constexpr double kQuietSlow = 4.5;
constexpr double kSlowDiskPerItemDelay = 0.15;
constexpr double kLivePollInterval = 0.1;
}  // namespace

struct CacheSweeper::Run {
    WorkItem::Ptr token;  // cancelled by activity or cancel()
    bool aggressive = false;
    bool slowDisk = false;
    PerformanceTier tier = PerformanceTier::standard;
    bool previewPass = false;
    QList<PreviewJob> previews;
    int longEdge = 0;
    quint64 previewsVersion = 0;
    bool cancelled() const { return token->isCancelled(); }
};

// ---- rules --------------------------------------------------------------------------------------

double CacheSweeper::idleDelay(bool aggressive, bool slowDisk) {
    if (aggressive) return kIdleAggressive;
    return slowDisk ? kIdleSlow : kIdleFast;
}

double CacheSweeper::quietTime(bool slowDisk) {
    return slowDisk ? kQuietSlow : kQuietFast;
}

int CacheSweeper::thumbnailOperations(PerformanceTier tier) {
    static constexpr int byTier[] = {2, 3, 4, 6};
    return byTier[int(tier)];
}

int CacheSweeper::previewOperations(bool aggressive, bool slowDisk, PerformanceTier tier) {
    if (aggressive) return thumbnailOperations(tier);
    return (slowDisk || tier == PerformanceTier::low) ? 1 : 2;
}

int CacheSweeper::previewWindow(PerformanceTier tier) {
    return 16 * (int(tier) + 1);
}

std::pair<int, int> CacheSweeper::windowRange(int count, int focus, int halfWidth) {
    const int first = std::max(0, focus - halfWidth);
    const int end = std::min(count, focus + halfWidth);
    return {first, std::max(first, end)};
}

CacheSweeper::PreviewSize CacheSweeper::previewSize(const std::optional<QString>& setting, int optimalLongEdge) {
    const QString text = setting.value_or(QStringLiteral("original"));
    if (text.isEmpty() || text == QLatin1String("original")) return {0, optimalLongEdge};
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok) return {0, optimalLongEdge};
    return {n, n >= 1 ? n : optimalLongEdge};
}

// ---- object -------------------------------------------------------------------------------------

CacheSweeper::Deps CacheSweeper::Deps::live() {
    Deps d;
    d.hasThumb = [](const QString& path) { return DiskThumbnailCache::shared().hasThumb(path); };
    // On the loader's threads, after what is on screen, into the disk and memory caches (the
    // memory cache's own limits bound what it keeps).
    d.generateThumbnailSync = [](const QString& path) { return ThumbnailLoader::shared().generateInBackground(path); };
    d.previewMaxResolution = [] { return UserDefaults::standard().string(QStringLiteral("previewMaxResolution")); };
    d.sleep = [](double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); };
    d.tier = SystemSpec::shared().autoTier;
    return d;
}

CacheSweeper& CacheSweeper::shared() {
    static CacheSweeper* instance = new CacheSweeper(Deps::live());
    return *instance;
}

CacheSweeper::CacheSweeper(Deps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      lastActivity_(Clock::current().now()),
      sweepQueue_(std::make_unique<SerialQueue>(QStringLiteral("cache.sweeper"), Qos::utility)) {
    if (!deps_.sleep) deps_.sleep = [](double seconds) { QThread::usleep(static_cast<unsigned long>(seconds * 1e6)); };
}

CacheSweeper::~CacheSweeper() {
    if (sweepWork_) sweepWork_->cancel();
    sweepQueue_->waitForIdle();
}

void CacheSweeper::waitForRun() {
    sweepQueue_->waitForIdle();
}

void CacheSweeper::setState(bool sweeping, const QString& message) {
    isSweeping_ = sweeping;
    sweepMessage_ = message;
    emit stateChanged();
}

void CacheSweeper::notifyActivity() {
    const double now = Clock::current().now();
    lastActivity_ = now;
    const bool scrolling = ask(isScrollingProvider);
    if (!ask(aggressiveModeProvider) || scrolling) {
        if (sweepWork_) sweepWork_->cancel();
        sweepWork_.reset();
        if (isSweeping_)
            setState(false, scrolling ? QStringLiteral("스크롤 중 sweep 중단") : QStringLiteral("사용자 활동으로 sweep 중단"));
    }
    if (lastReschedule_ && now - *lastReschedule_ < rearmSpacing) return;
    lastReschedule_ = now;
    rescheduleIdleTimer();
}

void CacheSweeper::rescheduleIdleTimer() {
    idleTimer_.schedule(idleDelay(ask(aggressiveModeProvider), ask(isSlowDiskProvider)),
                        [this] { startSweepIfIdle(); });
}

void CacheSweeper::cancel() {
    if (sweepWork_) sweepWork_->cancel();
    sweepWork_.reset();
    idleTimer_.cancel();
    livePoll_.cancel();
    if (isSweeping_) {
        isSweeping_ = false;
        emit stateChanged();
    }
}

void CacheSweeper::prepareForFolder(const QString& /*folder*/, const QStringList& files) {
    if (recursiveModeActive || ask(isRecursiveModeProvider)) {
        {
            std::lock_guard<std::mutex> guard(sweepLock_);
            pendingThumbnails_.clear();
            pendingPreviews_.clear();
            ++previewsVersion_;
        }
        cancel();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(sweepLock_);
        pendingThumbnails_.clear();
        for (const QString& file : files)
            if (!deps_.hasThumb || !deps_.hasThumb(file)) pendingThumbnails_.append(file);
        pendingPreviews_ = files;
        ++previewsVersion_;
    }
    rescheduleIdleTimer();
}

void CacheSweeper::pollLiveState() {
    if (!isSweeping_) return;
    busyNow_ = ask(isBusyProvider);
    livePoll_.schedule(kLivePollInterval, [this] { pollLiveState(); });
}

void CacheSweeper::startSweepIfIdle() {
    const bool scrolling = ask(isScrollingProvider);
    if (scrolling || ask(isRecursiveScanProvider)) return;
    const bool aggressive = ask(aggressiveModeProvider);
    const bool slowDisk = ask(isSlowDiskProvider);
    const bool busy = ask(isBusyProvider);
    if (!aggressive && (Clock::current().now() - lastActivity_ < quietTime(slowDisk) || busy)) return;
    if (isSweeping_ || (sweepWork_ && !sweepWork_->isCancelled())) return;

    auto run = std::make_shared<Run>();
    run->token = WorkItem::create([] {});
    run->aggressive = aggressive;
    run->slowDisk = slowDisk;
    run->tier = deps_.tier;
    {
        std::lock_guard<std::mutex> guard(sweepLock_);
        if (pendingThumbnails_.isEmpty() && pendingPreviews_.isEmpty()) return;
        run->previewsVersion = previewsVersion_;
        // The preview plan is made here, on the main thread: window, decode sources and keys.
        const PreviewCachePort& previews = deps_.previews;
        run->previewPass = previews.isConnected() && previews.memoryContains && previews.diskFileExists &&
                           (!previews.maxBytes || previews.maxBytes() != 0);
        if (run->previewPass) {
            int first = 0, end = int(pendingPreviews_.size());
            if (!aggressive) {
                int focus = 0;
                if (selectedURLProvider)
                    if (const std::optional<QString> selected = selectedURLProvider())
                        focus = std::max(0, int(pendingPreviews_.indexOf(*selected)));
                std::tie(first, end) = windowRange(end, focus, previewWindow(deps_.tier));
            }
            const PreviewSize size = previewSize(deps_.previewMaxResolution ? deps_.previewMaxResolution() : std::nullopt,
                                                 previews.optimalPreviewSize());
            run->longEdge = size.longEdge;
            for (int i = first; i < end; ++i) {
                const QString& file = pendingPreviews_.at(i);
                QString source = file;
                if (resolveDecodeURLProvider)
                    if (const std::optional<QString> resolved = resolveDecodeURLProvider(file)) source = *resolved;
                run->previews.append({file, source, previews.cacheKey(file, size.resolution, source)});
            }
        }
    }

    busyNow_ = busy;
    setState(true, QStringLiteral("idle sweep 시작"));
    sweepWork_ = run->token;
    livePoll_.schedule(kLivePollInterval, [this] { pollLiveState(); });
    sweepQueue_->async([this, run] { runSweep(run); });
}

void CacheSweeper::generateIfMissing(const QString& file) {
    // The disk cache may have got the thumbnail since the folder was listed (the grid made it):
    // copying it into memory would only fill memory with thumbnails no one is looking at.
    if (deps_.hasThumb && deps_.hasThumb(file)) return;
    deps_.generateThumbnailSync(file);
}

void CacheSweeper::runSweep(const std::shared_ptr<Run>& run) {
    const double pause = run->aggressive ? 0 : (run->slowDisk ? kSlowDiskPerItemDelay : 0);
    // Normal mode gives way to foreground work; aggressive mode only to scrolling (via activity).
    auto yields = [this, run] { return run->cancelled() || (!run->aggressive && busyNow_.load()); };
    int thumbsDone = 0;
    int previewsQueued = 0;
    int previewsSkipped = 0;

    if (run->aggressive) {
        QStringList files;
        {
            std::lock_guard<std::mutex> guard(sweepLock_);
            files.swap(pendingThumbnails_);
        }
        std::mutex doneLock;
        QSet<QString> done;
        {
            ConcurrentQueue ops(QStringLiteral("cache.sweeper.thumbs"), thumbnailOperations(run->tier), Qos::utility);
            for (const QString& file : files) {
                if (run->cancelled()) break;
                ops.async([this, run, file, &doneLock, &done] {
                    if (run->cancelled()) return;
                    generateIfMissing(file);
                    std::lock_guard<std::mutex> guard(doneLock);
                    done.insert(file);
                });
            }
            ops.waitForIdle();
        }
        thumbsDone = int(done.size());
        // Files a cancelled run did not reach stay pending, in their order.
        QStringList rest;
        for (const QString& file : files)
            if (!done.contains(file)) rest.append(file);
        if (!rest.isEmpty()) {
            std::lock_guard<std::mutex> guard(sweepLock_);
            pendingThumbnails_ = rest + pendingThumbnails_;
        }
    } else {
        while (!run->cancelled()) {
            QString file;
            {
                std::lock_guard<std::mutex> guard(sweepLock_);
                if (pendingThumbnails_.isEmpty()) break;
                file = pendingThumbnails_.takeFirst();
            }
            if (busyNow_.load()) {
                std::lock_guard<std::mutex> guard(sweepLock_);
                pendingThumbnails_.prepend(file);
                break;
            }
            generateIfMissing(file);
            ++thumbsDone;
            if (pause > 0) deps_.sleep(pause);
        }
    }

    if (run->previewPass && !run->cancelled()) {
        const PreviewCachePort previews = deps_.previews;
        ConcurrentQueue ops(QStringLiteral("cache.sweeper.previews"),
                            previewOperations(run->aggressive, run->slowDisk, run->tier), Qos::utility);
        for (const PreviewJob& job : run->previews) {
            if (yields()) break;
            if (previews.memoryContains(job.key) || previews.diskFileExists(job.key)) {
                ++previewsSkipped;
                continue;
            }
            ops.async([run, job, previews] {
                if (run->cancelled()) return;
                const quint64 mark = previews.mark ? previews.mark() : 0;
                const QImage image = previews.loadOptimized(job.source, run->longEdge);
                if (image.isNull()) return;
                previews.set(job.key, image, mark);
            });
            ++previewsQueued;
            if (pause > 0) deps_.sleep(pause);
        }
        ops.waitForIdle();
        if (previewsQueued == 0 && previewsSkipped > 0) {
            std::lock_guard<std::mutex> guard(sweepLock_);
            if (previewsVersion_ == run->previewsVersion) pendingPreviews_.clear();
        }
    }

    const QString message = QStringLiteral("sweep 완료 thumbs=%1 previews=%2").arg(thumbsDone).arg(previewsQueued);
    MainQueue::async(this, [this, run, message] {
        // Only the current run (or none) may end the sweeping state; a newer run keeps it.
        if (sweepWork_ && sweepWork_ != run->token) return;
        sweepWork_.reset();
        livePoll_.cancel();
        setState(false, message);
    });
}
