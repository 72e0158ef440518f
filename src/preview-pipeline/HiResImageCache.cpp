#include "preview-pipeline/HiResImageCache.h"

#include "model/MemoryGuardService.h"

HiResImageCache& HiResImageCache::shared() {
    static HiResImageCache* instance = [] {
        auto* cache = new HiResImageCache();
        auto& guard = MemoryGuardService::shared();
        for (const auto level : {MemoryGuardService::Level::warning, MemoryGuardService::Level::emergency})
            guard.registerReleaseHandler(level, MemoryCaches::hiResCache, [cache] { cache->removeAll(); });
        return cache;
    }();
    return *instance;
}

HiResImageCache::HiResImageCache(int maxEntries) : maxEntries_(std::max(1, maxEntries)) {}

QImage HiResImageCache::get(const QString& url) const {
    std::lock_guard g(lock_);
    return images_.value(url);
}

void HiResImageCache::insert(const QString& url, const QImage& image) {
    if (image.isNull()) return;
    std::lock_guard g(lock_);
    order_.removeAll(url);
    images_.insert(url, image);
    order_.append(url);
    while (order_.size() > maxEntries_) images_.remove(order_.takeFirst());
}

void HiResImageCache::remove(const QString& url) {
    std::lock_guard g(lock_);
    images_.remove(url);
    order_.removeAll(url);
}

void HiResImageCache::removeAll() {
    std::lock_guard g(lock_);
    images_.clear();
    order_.clear();
}

int HiResImageCache::count() const {
    std::lock_guard g(lock_);
    return int(images_.size());
}

QStringList HiResImageCache::order() const {
    std::lock_guard g(lock_);
    return order_;
}

ImageDimensionCache& ImageDimensionCache::shared() {
    static ImageDimensionCache instance;
    return instance;
}

std::optional<ImageDimensionCache::Dimensions> ImageDimensionCache::get(const QString& url) const {
    std::lock_guard g(lock_);
    const auto it = map_.constFind(url);
    if (it == map_.constEnd()) return std::nullopt;
    return *it;
}

void ImageDimensionCache::set(const QString& url, Dimensions dims) {
    std::lock_guard g(lock_);
    map_.insert(url, dims);
}

void ImageDimensionCache::remove(const QString& url) {
    std::lock_guard g(lock_);
    map_.remove(url);
}

void ImageDimensionCache::removeAll() {
    std::lock_guard g(lock_);
    map_.clear();
}
