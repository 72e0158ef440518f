#include "thumbnails/ThumbnailLoader.h"

#include "model/AppLogger.h"
#include "model/FileMatchingService.h"
#include "model/RotationService.h"
#include "model/SystemSpec.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include <QFileInfo>

#include <algorithm>

namespace {

bool verboseLog() {
    return UserDefaults::standard().boolValue(QStringLiteral("korvanelVerboseNavigationLog"));
}

QImage withRotationOverride(const QString& path, const QImage& image) {
    const int degrees = ThumbnailLoader::rotationOverride(path);
    return degrees % 360 == 0 ? image : RotationService::rotateImage(image, degrees);
}


}  // namespace

ThumbnailLoader& ThumbnailLoader::shared() {
    static ThumbnailLoader* instance =
        new ThumbnailLoader(ThumbnailCache::shared(), DiskThumbnailCache::shared());
    return *instance;
}

ThumbnailLoader::ThumbnailLoader(ThumbnailCache& memory, DiskThumbnailCache& disk)
    : memory_(memory),
      disk_(disk),
      queue_(std::make_unique<ConcurrentQueue>(QStringLiteral("thumbnail-loader"), 4,
                                               Qos::userInitiated)),
      writeQueue_(std::make_unique<ConcurrentQueue>(QStringLiteral("thumbnail-loader.disk-writes"),
                                                    2, Qos::utility)) {}

ThumbnailLoader::~ThumbnailLoader() {
    cancelAll();
    queue_->waitForIdle();
    writeQueue_->waitForIdle();
}

void ThumbnailLoader::waitForIdle() {
    queue_->waitForIdle();
    writeQueue_->waitForIdle();
}

quint64 ThumbnailLoader::generation() const {
    std::lock_guard g(genLock_);
    return generation_;
}

int ThumbnailLoader::pendingCount() const {
    std::lock_guard l(lock_);
    return int(pendingCallbacks_.size());
}

int ThumbnailLoader::thumbnailSize() const {
    if (throttled_.load() || normalConcurrency_.load() == 1) return 90;
    if (isNetworkMode_.load() || isExternalHDD_.load()) return 100;
    return 140;
}

void ThumbnailLoader::forgetChangedFiles(const QStringList& paths) {
    for (const QString& path : paths)
        if (disk_.dropIfChanged(path)) memory_.remove(path);
}

// ---- wanted set and cancellation -------------------------------------------------------------

void ThumbnailLoader::bumpGeneration() {
    std::lock_guard g(genLock_);
    ++generation_;
}

void ThumbnailLoader::setActiveURLs(const QSet<QString>& paths) {
    std::lock_guard g(genLock_);
    activeURLs_ = paths;
}

bool ThumbnailLoader::shouldDeliver(const QString& path, quint64 gen) const {
    std::lock_guard g(genLock_);
    if (!activeURLs_.isEmpty()) return activeURLs_.contains(path);
    return gen == generation_;
}

void ThumbnailLoader::cancelPending() {
    ++cancelEpoch_;
    {
        std::lock_guard l(lock_);
        pendingCallbacks_.clear();
    }
    std::lock_guard g(genLock_);
    ++generation_;
}

void ThumbnailLoader::cancelPending(const QSet<QString>& keeping) {
    {
        std::lock_guard g(genLock_);
        ++generation_;
        activeURLs_ = keeping;
    }
    std::lock_guard l(lock_);
    for (auto it = pendingCallbacks_.begin(); it != pendingCallbacks_.end();) {
        if (keeping.contains(it.key())) ++it;
        else it = pendingCallbacks_.erase(it);
    }
}

void ThumbnailLoader::cancelAll() {
    ++cancelEpoch_;
    std::lock_guard l(lock_);
    pendingCallbacks_.clear();
}

void ThumbnailLoader::applyConcurrency() {
    std::lock_guard c(concurrencyLock_);
    const int n = throttled_.load() ? 1 : std::max(1, normalConcurrency_.load() - previewDecodes_.load());
    currentConcurrency_.store(n);
    queue_->setMaxConcurrency(n);
}

void ThumbnailLoader::throttle() {
    throttled_.store(true);
    applyConcurrency();
}

void ThumbnailLoader::unthrottle() {
    throttled_.store(false);
    applyConcurrency();
}

void ThumbnailLoader::setPreviewDecodes(int running) {
    if (previewDecodes_.exchange(std::max(0, running)) == std::max(0, running)) return;
    applyConcurrency();
}

int ThumbnailLoader::concurrencyFor(StorageType type, int cores) {
    switch (type) {
    case StorageType::externalHDD: return 2;
    case StorageType::sdCard: return 1;
    case StorageType::network: return 2;
    case StorageType::localSSD:
    case StorageType::externalSSD: break;
    }
    return std::max(1, cores);
}

void ThumbnailLoader::applyStorageType(StorageType type) {
    isNetworkMode_.store(type == StorageType::network);
    isExternalHDD_.store(type == StorageType::externalHDD || type == StorageType::sdCard);
    normalConcurrency_.store(concurrencyFor(type, SystemSpec::shared().coreCount));
    applyConcurrency();
}

void ThumbnailLoader::optimizeForPath(const QString& folder) {
    const StorageType type = detectStorageType(folder);
    applyStorageType(type);
    const int n = normalConcurrency_.load();
    QString line;
    switch (type) {
    case StorageType::localSSD: line = QStringLiteral("Local SSD: concurrency=%1").arg(n); break;
    case StorageType::externalSSD: line = QStringLiteral("External SSD: concurrency=%1").arg(n); break;
    case StorageType::network:
        line = QStringLiteral("NAS/Network: concurrency=2 (UI headroom), thumbSize=100 for %1").arg(folder);
        break;
    default:
        line = QStringLiteral("%1: concurrency=%2, thumbSize=100 for %3")
                   .arg(storageTypeName(type)).arg(n).arg(folder);
        break;
    }
    AppLogger::log(LogCategory::performance, line);
}

// ---- loading ---------------------------------------------------------------------------------

void ThumbnailLoader::load(const QString& path, Completion completion) {
    if (QImage img = memory_.get(path); !img.isNull()) {
        if (verboseLog())
            AppLogger::log(LogCategory::cache,
                           QStringLiteral("thumbnail cache HIT: ") + QFileInfo(path).fileName());
        if (completion) completion(img);
        return;
    }
    if (QImage img = disk_.getByPath(path); !img.isNull()) {
        memory_.set(path, img);
        if (completion) completion(img);
        return;
    }
    std::unique_lock l(lock_);
    quint64 gen = 0;
    {
        std::lock_guard g(genLock_);
        if (!activeURLs_.isEmpty() && !activeURLs_.contains(path)) return;
        gen = generation_;
    }
    if (QImage img = memory_.get(path); !img.isNull()) {
        l.unlock();
        if (completion) completion(img);
        return;
    }
    auto it = pendingCallbacks_.find(path);
    if (it != pendingCallbacks_.end()) {
        // Join the owed extraction, unless that one was queued under an older generation and will
        // drop its result: then a fresh extraction takes over (the old one finds itself replaced).
        if (it->generation == gen || !activeURLs_.isEmpty()) {
            if (completion) it->completions.append(std::move(completion));
            return;
        }
    }
    Pending p;
    p.opId = ++nextOpId_;
    p.generation = gen;
    if (completion) p.completions.append(std::move(completion));
    const quint64 opId = p.opId;
    pendingCallbacks_.insert(path, std::move(p));
    l.unlock();

    const quint64 epoch = cancelEpoch_.load();
    std::weak_ptr<int> alive = alive_;
    queue_->async([this, alive, path, gen, opId, epoch] {
        if (alive.expired()) return;
        runExtraction(path, gen, opId, epoch);
    });
}

QVector<ThumbnailLoader::Completion> ThumbnailLoader::takeCompletions(const QString& path,
                                                                      quint64 opId) {
    std::lock_guard l(lock_);
    auto it = pendingCallbacks_.find(path);
    if (it == pendingCallbacks_.end() || it->opId != opId) return {};
    QVector<Completion> list = std::move(it->completions);
    pendingCallbacks_.erase(it);
    return list;
}

void ThumbnailLoader::deliver(QVector<Completion> completions, const QImage& image) {
    if (completions.isEmpty()) return;
    std::weak_ptr<int> alive = alive_;
    MainQueue::async([alive, completions = std::move(completions), image] {
        if (alive.expired()) return;
        for (const Completion& c : completions)
            if (c) c(image);
    });
}

void ThumbnailLoader::setExtractorForTesting(Extractor extractor) {
    std::lock_guard l(extractorLock_);
    extractor_ = std::move(extractor);
}

QImage ThumbnailLoader::extractFor(const QString& path, bool slow) {
    const int S = thumbnailSize();
    Extractor custom;
    {
        std::lock_guard l(extractorLock_);
        custom = extractor_;
    }
    if (custom) return custom(path, slow, S);
    if (!slow) return extractThumbnail(path, S, false);
    QImage img = extractThumbnailFast(path, S);
    if (!img.isNull()) return img;
    // A full RAW decode is never tried on slow storage.
    if (FileMatchingService::isRAWFile(path)) return {};
    return extractThumbnail(path, S, isNetworkMode_.load());
}

void ThumbnailLoader::runExtraction(const QString& path, quint64 gen, quint64 opId, quint64 epoch) {
    auto cancelled = [&] { return cancelEpoch_.load() != epoch; };
    if (cancelled()) return;
    if (!shouldDeliver(path, gen)) {
        takeCompletions(path, opId);
        return;
    }
    const bool slow = isSlowDisk();
    const QDateTime modDate = slow ? distantPast() : fileModDate(path);
    QImage cached = slow ? disk_.getByPath(path) : disk_.get(path, modDate);
    if (!cached.isNull()) {
        if (verboseLog())
            AppLogger::log(LogCategory::cache,
                           QStringLiteral("disk cache HIT: ") + QFileInfo(path).fileName());
        memory_.set(path, cached);
        QVector<Completion> list = takeCompletions(path, opId);
        if (!shouldDeliver(path, gen)) return;
        deliver(std::move(list), cached);
        return;
    }
    if (cancelled()) return;
    // A file that failed before is not read again until it changes.
    if (BrokenFiles::shared().stillBroken(path)) {
        takeCompletions(path, opId);
        return;
    }
    QImage img = extractFor(path, slow);
    // On slow storage a RAW file without an embedded preview is skipped on purpose, not broken.
    if (img.isNull() && !cancelled() && !(slow && FileMatchingService::isRAWFile(path)))
        BrokenFiles::shared().markBroken(path);
    if (!img.isNull()) {
        img = withRotationOverride(path, img);
        memory_.set(path, img);
        if (slow) {
            queueDiskWrite(path, img);
        } else {
            std::weak_ptr<int> alive = alive_;
            writeQueue_->async([this, alive, path, modDate, img] {
                if (!alive.expired()) disk_.set(path, modDate, img);
            });
        }
    }
    QVector<Completion> list = takeCompletions(path, opId);
    if (cancelled() || img.isNull() || !shouldDeliver(path, gen)) return;
    deliver(std::move(list), img);
}

QImage ThumbnailLoader::generateThumbnailSync(const QString& path) {
    if (memory_.contains(path)) return {};
    if (QImage img = disk_.getByPath(path); !img.isNull()) {
        memory_.set(path, img);
        return {};
    }
    if (BrokenFiles::shared().stillBroken(path)) return {};
    const int S = thumbnailSize();
    QImage img = extractThumbnailFast(path, S);
    if (img.isNull()) img = extractThumbnail(path, S, isNetworkMode_.load());
    if (img.isNull()) {
        BrokenFiles::shared().markBroken(path);
        return {};
    }
    img = withRotationOverride(path, img);
    memory_.set(path, img);
    disk_.set(path, fileModDate(path), img);
    return img;
}

// ---- batched disk writes on slow storage ---------------------------------------------------

void ThumbnailLoader::queueDiskWrite(const QString& path, const QImage& image) {
    {
        std::lock_guard w(diskCacheWriteLock_);
        pendingDiskCacheWrites_.append({path, image});
    }
    flushDiskCacheIfNeeded();
}

void ThumbnailLoader::flushDiskCacheIfNeeded() {
    std::unique_lock w(diskCacheWriteLock_);
    std::weak_ptr<int> alive = alive_;
    if (pendingDiskCacheWrites_.size() >= 10) {
        QVector<QPair<QString, QImage>> batch;
        batch.swap(pendingDiskCacheWrites_);
        w.unlock();
        writeQueue_->async([this, alive, batch] {
            if (!alive.expired()) writeBatch(batch);
        });
        return;
    }
    if (diskCacheFlushScheduled_) return;
    diskCacheFlushScheduled_ = true;
    w.unlock();
    MainQueue::asyncAfter(2.0, [this, alive] {
        if (alive.expired()) return;
        writeQueue_->async([this, alive] {
            if (alive.expired()) return;
            QVector<QPair<QString, QImage>> batch;
            {
                std::lock_guard w2(diskCacheWriteLock_);
                batch.swap(pendingDiskCacheWrites_);
                diskCacheFlushScheduled_ = false;
            }
            writeBatch(batch);
        });
    });
}

void ThumbnailLoader::writeBatch(const QVector<QPair<QString, QImage>>& batch) {
    for (const auto& [path, image] : batch) disk_.set(path, fileModDate(path), image);
}
