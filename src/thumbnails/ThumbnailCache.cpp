#include "thumbnails/ThumbnailCache.h"

#include "model/MemoryGuardService.h"
#include "platform/UserDefaults.h"
#include "thumbnails/ImageShrink.h"

#include <QVariant>

#include <cmath>
#include <limits>

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache* instance = [] {
        auto* cache = new ThumbnailCache(true);
        // The memory guard lives in a lower area, so the cache hands it its own release steps.
        auto& guard = MemoryGuardService::shared();
        guard.registerReleaseHandler(MemoryGuardService::Level::emergency, MemoryCaches::thumbnailCache,
                                     [cache] { cache->removeAll(); });
        guard.addPressureObserver([cache](MemoryGuardService::Level level) {
            cache->handleMemoryPressure(level == MemoryGuardService::Level::emergency);
        });
        return cache;
    }();
    return *instance;
}

ThumbnailCache::ThumbnailCache(bool observeSettings) {
    applyCacheLimits();
    if (observeSettings) {
        settingsToken_ = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("SettingsChanged"), Delivery::MainThread,
            [this](const Notification&) { applyCacheLimits(); });
    }
}

ThumbnailCache::~ThumbnailCache() {
    if (settingsToken_) NotificationCenter::defaultCenter().removeObserver(settingsToken_);
    recovery_.cancel();
}

qint64 ThumbnailCache::costOf(const QImage& image) {
    if (image.isNull()) return 1;
    return std::max<qint64>(1, qint64(image.bytesPerLine()) * image.height());
}

ThumbnailCache::Limits ThumbnailCache::limitsFor(double maxGB, PerformanceTier tier) {
    Limits byTier{67108864, 2000};
    switch (tier) {
    case PerformanceTier::low: byTier = {67108864, 2000}; break;
    case PerformanceTier::standard: byTier = {100663296, 5000}; break;
    case PerformanceTier::high: byTier = {188743680, 10000}; break;
    case PerformanceTier::extreme: byTier = {335544320, 20000}; break;
    }
    if (!(maxGB > 0)) return byTier;
    // The setting is the disk cache's size in gigabytes (what first-launch tuning writes is several):
    // it may make the memory tier smaller, never larger than the machine's budget for it.
    const double bytes = maxGB * 1024.0 * 1024.0 * 1024.0;
    const qint64 cost = bytes >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(bytes);
    const int count = maxGB >= 2 ? 20000 : maxGB >= 1 ? 10000 : maxGB >= 0.5 ? 5000 : 2000;
    return {std::min(cost, byTier.totalCost), std::min(count, byTier.count)};
}

void ThumbnailCache::applyCacheLimits() {
    const double maxGB = UserDefaults::standard().doubleValue(QStringLiteral("thumbnailCacheMaxGB"));
    const Limits l = limitsFor(maxGB, SystemSpec::shared().autoTier);
    std::lock_guard lock(mutex_);
    costLimit_ = l.totalCost;
    countLimit_ = l.count;
    baseCountLimit_ = l.count;
    trimLocked();
}

void ThumbnailCache::setCountLimit(int n) {
    std::lock_guard lock(mutex_);
    countLimit_ = n;
    trimLocked();
}

void ThumbnailCache::handleMemoryPressure(bool critical) {
    using Level = MemoryGuardService::Level;
    setCountLimit(MemoryGuardService::pressureCountLimit(countLimit(), critical ? Level::emergency : Level::warning));
    recovery_.schedule(critical ? 5.0 : 8.0, [this] { setCountLimit(baseCountLimit()); });
}

void ThumbnailCache::trimLocked() {
    while (!lru_.empty() && (int(lru_.size()) > countLimit_ || totalCost_ > costLimit_)) {
        const Entry& victim = lru_.back();
        totalCost_ -= victim.cost;
        index_.remove(victim.path);
        lru_.pop_back();
    }
}

QImage ThumbnailCache::get(const QString& path) const {
    std::lock_guard lock(mutex_);
    const auto it = index_.constFind(path);
    if (it == index_.constEnd()) return {};
    lru_.splice(lru_.begin(), lru_, *it);
    return (*it)->image;
}

bool ThumbnailCache::contains(const QString& path) const {
    std::lock_guard lock(mutex_);
    return index_.contains(path);
}

void ThumbnailCache::setForTesting(const QString& path, const QImage& original) { store(path, original, nullptr); }

ThumbnailCache::Mark ThumbnailCache::mark() const {
    std::lock_guard lock(mutex_);
    return removals_.current();
}

bool ThumbnailCache::set(const QString& path, const QImage& image, Mark madeAfter) {
    return store(path, image, &madeAfter);
}

bool ThumbnailCache::stillCurrent(const QString& path, Mark madeAfter) const {
    std::lock_guard lock(mutex_);
    return currentLocked(path, madeAfter);
}

bool ThumbnailCache::currentLocked(const QString& path, Mark madeAfter) const {
    return !removals_.refuses(path, madeAfter);
}

bool ThumbnailCache::supersede(const QString& path, const QImage& image, Mark madeAfter) {
    return store(path, image, &madeAfter, true);
}

bool ThumbnailCache::store(const QString& path, const QImage& original, const Mark* madeAfter, bool supersede) {
    // Thumbnails only: a larger picture (a prewarm's preview) is scaled to the largest grid cell.
    const QImage image =
        std::max(original.width(), original.height()) > maxThumbnailSide
            ? ImageShrink::toSize(original, original.size().scaled(maxThumbnailSide, maxThumbnailSide, Qt::KeepAspectRatio))
            : original;
    {
        std::lock_guard lock(mutex_);
        if (madeAfter && !currentLocked(path, *madeAfter)) return false;
        if (supersede) removals_.note(path);
        if (const auto it = index_.find(path); it != index_.end()) {
            totalCost_ -= (*it)->cost;
            lru_.erase(*it);
            index_.erase(it);
        }
        const qint64 cost = costOf(image);
        lru_.push_front(Entry{path, image, cost});
        index_.insert(path, lru_.begin());
        totalCost_ += cost;
        trimLocked();
    }
    NotificationCenter::defaultCenter().post(QString::fromLatin1(insertedNotification), path);
    return true;
}

void ThumbnailCache::remove(const QString& path) {
    std::lock_guard lock(mutex_);
    removals_.note(path);
    if (const auto it = index_.find(path); it != index_.end()) {
        totalCost_ -= (*it)->cost;
        lru_.erase(*it);
        index_.erase(it);
    }
}

int ThumbnailCache::release(const QStringList& paths) {
    std::lock_guard lock(mutex_);
    int released = 0;
    for (const QString& path : paths) {
        if (const auto it = index_.find(path); it != index_.end()) {
            totalCost_ -= (*it)->cost;
            lru_.erase(*it);
            index_.erase(it);
            ++released;
        }
    }
    return released;
}

void ThumbnailCache::removeAll() {
    std::lock_guard lock(mutex_);
    lru_.clear();
    index_.clear();
    totalCost_ = 0;
    // As if every path were removed: a picture being made now is not put back after the release,
    // where no check of its photo would find it any more.
    removals_.noteAll();
}

qint64 ThumbnailCache::totalCostLimitForTesting() const {
    std::lock_guard lock(mutex_);
    return costLimit_;
}
int ThumbnailCache::countLimit() const {
    std::lock_guard lock(mutex_);
    return countLimit_;
}
int ThumbnailCache::baseCountLimit() const {
    std::lock_guard lock(mutex_);
    return baseCountLimit_;
}
int ThumbnailCache::countForTesting() const {
    std::lock_guard lock(mutex_);
    return int(lru_.size());
}
qint64 ThumbnailCache::totalCostForTesting() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
}
